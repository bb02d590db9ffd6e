// Mirovel's windows without a data source: start-up, the grid, pause, scrolling aids, the log
// file, the settings fields and the auto-connect rule.
#include "MirovelFixture.h"

#include "mirovel/MonGrid.h"
#include "mirovel/Panels.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include <cstdlib>

using namespace dalicfg::mirovel;
using dalicfg::testing::fill;
using dalicfg::platform::Answer;
using dalicfg::platform::Icon;

namespace {
// Runs during static initialisation, so the environment is registered before RUN_ALL_TESTS and set
// up ahead of the first test. GoogleTest takes ownership of the object; it must not be deleted
// here.
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new dalicfg::testing::QtApp);

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

// An unopenable path gives the same empty array as an empty file, so a caller that needs to tell
// them apart must check the contents it expects. The file is opened without the Text flag, which
// keeps each CR and LF as written; the log tests compare those bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// Tests call start() themselves instead of finding a window ready, which lets them store settings
// or change the environment before the window reads them.
class Mirovel : public dalicfg::testing::MirovelTest {
protected:
    // Sends one event of 120 units, a single wheel notch, per step, because the window counts
    // steps and a single large delta would not exercise that. Qt's angle delta is negative when
    // scrolling down, hence the inverted sign. sendEvent delivers synchronously, so the window's
    // state can be checked straight after the call.
    void wheel(int steps) {  // positive: towards the newest rows
        auto* grid = find<MonGrid>("StringGrid1");
        for (int i = 0; i < std::abs(steps); ++i) {
            const QPoint at = grid->viewport()->rect().center();
            QWheelEvent ev(at, grid->viewport()->mapToGlobal(at), QPoint(),
                           QPoint(0, steps > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(grid->viewport(), &ev);
        }
    }
    void addRows(int n) {
        for (int i = 1; i <= n; ++i) form->AddMonRow(QStringLiteral("line %1").arg(i));
    }
    // Saves the log through the scripted dialog and returns the file's bytes.
    QByteArray saveLog(const QString& chosen, const QString& written) {
        // The answer has to be queued before SaveLog asks for a name. The path read back is passed
        // separately because SaveLog may add a suffix to the chosen one.
        prompts.expectSaveFile(chosen);
        form->SaveLog();
        return readAll(written);
    }
};

TEST_F(Mirovel, StartsWithOneEmptyRowAndTheConnectionWindow) {
    start();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mirovel"));
    // The empty row stays at index 0 and messages go below it: the first AddMonRow lands in row 1,
    // and the row count is the number of messages plus one.
    EXPECT_EQ(form->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QString());
    EXPECT_EQ(find<PanelButton>("bPause")->text(), QStringLiteral("Пауза"));
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(fill(find<ColorPanel>("pConStatus")), rgb(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(find<PanelButton>("bUp")->isVisible());
    EXPECT_FALSE(find<PanelButton>("bDown")->isVisible());
    EXPECT_TRUE(form->MonStartText().startsWith(QStringLiteral("Начало мониторинга: ")));
    EXPECT_TRUE(form->MonStartText().endsWith(QStringLiteral("\n\r")));

    auto* form2 = find<TForm2>("Form2");
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("Подключение к монитору"));
    // The octet fields are numbered from the right: eIP3 holds the leading 10 and eIP0 the final
    // 1.
    EXPECT_EQ(find<QLineEdit>("eIP3")->text() + "." + find<QLineEdit>("eIP2")->text() + "." +
                  find<QLineEdit>("eIP1")->text() + "." + find<QLineEdit>("eIP0")->text(),
              QStringLiteral("10.0.6.1"));
    EXPECT_EQ(find<QLineEdit>("ePort")->text(), QStringLiteral("5000"));
    EXPECT_TRUE(find<QWidget>("gbTCPCon")->isVisible());
    EXPECT_FALSE(find<QWidget>("gbUSBCon")->isVisible());
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));

    form->AddMonRow(QStringLiteral("first"));
    form->AddMonRow(QStringLiteral("second"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("first"));
    EXPECT_FALSE(cell(1, 1).isEmpty());
    EXPECT_FALSE(cell(1, 2).isEmpty());
    // Asks the model for the colour instead of sampling pixels, so neither scrolling nor selection
    // affects it. If the role returned nothing, the default brush would be black and match neither
    // expected colour.
    const auto bg = [&](int row) {
        return form->model()->data(form->model()->index(row, 0), Qt::BackgroundRole).value<QBrush>().color();
    };
    EXPECT_EQ(bg(1), rgb(0xEC, 0xF5, 0xFF));
    EXPECT_EQ(bg(2), rgb(0xFF, 0xFF, 0xFF));

    find<QAction>("mAbout")->trigger();
    EXPECT_EQ(find<QLabel>("lProgVer")->text(), QStringLiteral("2.04"));
    auto* about = find<QWidget>("Form3");
    EXPECT_TRUE(about->isVisible());
    // "Ok" sits in the middle of the window.
    const QRect ok = find<PanelButton>("bOk")->geometry();
    // QRect::right() is left + width - 1, hence the extra -1 in the right margin. In a window 200
    // wide, a button 80 wide at 60 has right() = 139 and a margin of 200 - 139 - 1 = 60. One pixel
    // of difference is allowed for an odd remainder.
    EXPECT_LE(std::abs(ok.left() - (about->width() - ok.right() - 1)), 1) << ok.left() << " " << ok.right();
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        about->grab().save(dir + QStringLiteral("/mirovel-about-opened.png"));
}

TEST_F(Mirovel, NewestTwentyFiveRowsStayInView) {
    start();
    struct Step {
        int add;
        int top;
    };
    // The top row is max(0, rowCount - 25), counting the empty row. Adding 10 and 14 gives 11 and
    // 25 rows, which still fit; one more makes 26 and moves the top to 1, the next to 2, and 74
    // more make 101 rows with top 76.
    for (const Step& s : {Step{10, 0}, Step{14, 0}, Step{1, 1}, Step{1, 2}, Step{74, 76}}) {
        addRows(s.add);
        EXPECT_EQ(form->TopRow(), s.top) << "rows " << form->rowCount();
    }
    form->ClearMonitor();
    EXPECT_EQ(form->rowCount(), 1);
    EXPECT_EQ(form->TopRow(), 0);
}

TEST_F(Mirovel, PauseAddsUncountedRowsAndRecolours) {
    start();
    auto* bPause = find<PanelButton>("bPause");
    form->PauseToggle();
    EXPECT_TRUE(form->MonPaused());
    EXPECT_EQ(bPause->text(), QStringLiteral("На паузе"));
    EXPECT_EQ(fill(bPause), rgb(0xC6, 0x18, 0x00));
    find<QAction>("pmPause")->trigger();  // the pop-up item does the same
    EXPECT_FALSE(form->MonPaused());
    EXPECT_EQ(bPause->text(), QStringLiteral("Пауза"));
    EXPECT_EQ(fill(bPause), rgb(0xC0, 0xC0, 0xC0));
    // The empty row plus one row for each toggle. The log saved below still reports 0 commands, so
    // these notices are written out but left out of the total.
    ASSERT_EQ(form->rowCount(), 3);
    EXPECT_EQ(cell(1, 0), QStringLiteral("Монитор на паузе"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("Монитор работает"));
    EXPECT_FALSE(cell(2, 1).isEmpty());

    const QString path = tmp.filePath(QStringLiteral("pause.txt"));
    const QByteArray log = saveLog(path, path);
    EXPECT_TRUE(log.contains(QStringLiteral("Общее количество команд: 0\r\n").toUtf8()));
    EXPECT_TRUE(log.contains(QStringLiteral("Монитор на паузе ").toUtf8()));
}

TEST_F(Mirovel, LogOfAnEmptyGridIsTheSixHeaderLines) {
    start();
    form->AddMonRow(QStringLiteral("gone after clearing"));
    find<QAction>("mClear")->trigger();
    const QString path = tmp.filePath(QStringLiteral("empty.txt"));
    const QByteArray log = saveLog(path, path);
    const QList<QByteArray> lines = log.split('\n');
    // The header texts carry their own LF CR and the line ending CR LF follows, which gives the
    // unusual bytes \n\r\r\n. Tidying either part would change the file format checked here.
    const QByteArray expected =
        QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r\r\n").toUtf8() +
        form->MonStartText().toUtf8() + "\r\n";
    // Must be an ASSERT: the remainder is cut off by the length of this prefix and would be
    // meaningless if the prefix did not match.
    ASSERT_TRUE(log.startsWith(expected)) << log.toStdString();
    const QByteArray rest = log.mid(expected.size());
    // The closing time is not known to the test, so only the text before it and the exact bytes
    // after it are compared.
    EXPECT_TRUE(rest.startsWith(QStringLiteral("Окончание мониторинга: ").toUtf8()));
    const QByteArray tail = QStringLiteral("\n\r\r\nОбщее количество команд: 0\r\n"
                                           "*******************************************\n\r\r\n"
                                           "\n\r\r\n").toUtf8();
    EXPECT_TRUE(rest.endsWith(tail)) << rest.toStdString();
    // One CR LF each for the title, start, end, total, row of asterisks and closing blank line.
    // The LF CR pairs inside the texts do not add to the count.
    EXPECT_EQ(log.count("\r\n"), 6);
    EXPECT_FALSE(log.startsWith("\xEF\xBB\xBF"));
}

TEST_F(Mirovel, LogNameGetsLowerCaseTxtUnlessItHasIt) {
    start();
    form->AddMonRow(QStringLiteral("row"));
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The suffix comparison is case-sensitive and looks only for ".txt": "b.TXT" and "d.log" both
    // get it appended, and the existing extension is kept.
    for (const Case& c : {Case{"a.txt", "a.txt"}, Case{"b.TXT", "b.TXT.txt"}, Case{"c", "c.txt"},
                          Case{"d.log", "d.log.txt"}}) {
        SCOPED_TRACE(c.chosen);
        const QByteArray log = saveLog(tmp.filePath(QString::fromLatin1(c.chosen)),
                                       tmp.filePath(QString::fromLatin1(c.written)));
        EXPECT_TRUE(log.contains("\r\nrow ")) << log.toStdString();
        // Where a suffix was added, the name as chosen must not exist as a second file. The
        // QByteArray makes this a comparison of contents, not of two pointers.
        if (QByteArray(c.chosen) != c.written) {
            EXPECT_FALSE(QFile::exists(tmp.filePath(QString::fromLatin1(c.chosen))));
        }
    }
    // Cancelled: nothing written, nothing said.
    prompts.expectSaveFile(QString());
    form->SaveLog();
    EXPECT_TRUE(prompts.unexpected().isEmpty());
}

TEST_F(Mirovel, UnwritableLogShowsTheErrorBox) {
    start();
    form->AddMonRow(QStringLiteral("kept"));
    prompts.expectBox(QStringLiteral("Не удалось создать/сохранить файл лога"), Answer::Ok, Icon::Error);
    // The parent folders do not exist, so the file cannot be created. There is nothing to read
    // back, hence the empty second path and the ignored result.
    saveLog(tmp.filePath(QStringLiteral("no/such/folder/log")), QString());
    EXPECT_EQ(prompts.count(QStringLiteral("Ошибка сохранения")), 1);
    EXPECT_TRUE(prompts.pending().isEmpty());
    EXPECT_EQ(form->rowCount(), 2) << "the grid keeps its contents";
}

TEST_F(Mirovel, WheelRulesAndScrollingAids) {
    struct Case {
        int rows;
        bool aids;
    };
    // Both lists get the same wheel steps; only the longer one may show the buttons, so the 40-row
    // case proves that length matters as well as the step count.
    for (const Case& c : {Case{40, false}, Case{60, true}}) {
        SCOPED_TRACE(c.rows);
        start();
        addRows(c.rows);
        auto* bUp = find<PanelButton>("bUp");
        auto* bDown = find<PanelButton>("bDown");
        // The empty row counts too: 40 added rows make 41 and a top of 16, 60 make 61 and a top of
        // 36.
        const int newestTop = form->rowCount() - 25;

        // Without the reset by the single step up, the two runs of 15 would add up to 30 and the
        // button would already show. With it the count stands at 15 again, one short.
        wheel(+15);
        wheel(-1);  // a step the other way starts the count again
        wheel(+15);
        EXPECT_FALSE(bDown->isVisible());
        EXPECT_EQ(form->TopRow(), newestTop);
        wheel(+1);  // the 16th step down in a row
        EXPECT_EQ(bDown->isVisible(), c.aids);
        EXPECT_FALSE(bUp->isVisible());

        wheel(-100);  // never above row 1
        EXPECT_EQ(form->TopRow(), 1);
        EXPECT_EQ(bUp->isVisible(), c.aids);
        EXPECT_FALSE(bDown->isVisible());
        if (c.aids) {
            // The button goes one row further than the wheel: it reaches the empty row 0, while
            // the wheel stopped at row 1.
            form->bUpClick();
            EXPECT_EQ(form->TopRow(), 0);
            form->bDownClick();
            EXPECT_EQ(form->TopRow(), newestTop);
            QTimer* hide = form->findChild<QTimer*>(QStringLiteral("tButtonHide"));
            ASSERT_TRUE(hide->isActive());
            EXPECT_EQ(hide->interval(), 1000);
            // Waits for the real one-second timer. It must also have stopped itself by then, or it
            // would keep firing with nothing left to hide.
            ASSERT_TRUE(dalicfg::testing::waitUntil([&] { return !bUp->isVisible(); }));
            EXPECT_FALSE(hide->isActive());
        }
        // Destroys this window before the next start(), so each case begins with fresh step counts
        // and hidden buttons.
        form.reset();
    }
}

// The grid keeps no row state of its own: where a row is drawn, which cell the mouse finds and
// what a sweep of the mouse selects follow from the row height alone, also far down the list.
TEST_F(Mirovel, GridFindsAndSelectsTheCellsUnderTheMouse) {
    start();
    addRows(2000);
    auto* grid = find<MonGrid>("StringGrid1");
    const QAbstractItemModel* m = grid->model();
    const int rows = form->rowCount();
    const int newestTop = rows - 25;
    ASSERT_EQ(form->TopRow(), newestTop);
    // The newest row ends on the grid's bottom edge, 3 columns of the set widths.
    const QRect newest = grid->visualRect(m->index(rows - 1, 2));
    // The newest row is the 25th in view, so 24 full rows lie above it. Its third column starts
    // after the first two, 265 and 71 pixels wide.
    EXPECT_EQ(newest.top(), 24 * MonGrid::kRowHeight);
    EXPECT_EQ(newest.left(), 265 + 71);
    EXPECT_EQ(grid->viewport()->height(), 25 * MonGrid::kRowHeight);

    // Gives viewport coordinates for the current scroll position. The points in the table below
    // are computed once, which is why each sweep also checks that the top row has not moved.
    const auto at = [&](int row, int column) { return grid->visualRect(m->index(row, column)).center(); };
    const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, p, grid->viewport()->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &e);
    };
    struct Sweep {
        int fromRow, fromColumn;
        QPoint to;  // in the viewport
        int top, bottom, left, right;  // the cells selected
    };
    const int r = newestTop + 3;
    // A plain click, a sweep down and right, one up and left, and one ending on the newest row.
    // The third starts at row r + 4, column 2 and ends at r + 1, column 1, yet must select rows r
    // + 1 to r + 4 and columns 1 to 2: the rectangle is the same whichever corner came first.
    for (const Sweep& s : {Sweep{r, 0, at(r, 0), r, r, 0, 0}, Sweep{r, 0, at(r + 2, 1), r, r + 2, 0, 1},
                           Sweep{r + 4, 2, at(r + 1, 1), r + 1, r + 4, 1, 2},
                           Sweep{r + 20, 1, at(rows - 1, 2), r + 20, rows - 1, 1, 2}}) {
        SCOPED_TRACE(s.to.y());
        EXPECT_EQ(grid->indexAt(at(s.fromRow, s.fromColumn)), m->index(s.fromRow, s.fromColumn));
        mouse(QEvent::MouseButtonPress, at(s.fromRow, s.fromColumn), Qt::LeftButton);
        mouse(QEvent::MouseMove, s.to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, s.to, Qt::NoButton);
        QModelIndexList got = grid->selectionModel()->selectedIndexes();
        // The selection model promises no order. QModelIndex sorts by row, then column, the order
        // in which the expected list is built.
        std::sort(got.begin(), got.end());
        QModelIndexList want;
        for (int row = s.top; row <= s.bottom; ++row)
            for (int column = s.left; column <= s.right; ++column) want << m->index(row, column);
        EXPECT_EQ(got, want);
        EXPECT_EQ(form->TopRow(), newestTop) << "a click does not scroll";
    }
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-rows-selected.png"));

    // The keys walk the cells.
    grid->setFocus();
    // Starts on the top visible row so that Up has to leave the view.
    grid->setCurrentIndex(m->index(newestTop, 0));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentIndex(), m->index(newestTop - 1, 0));
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex(), m->index(newestTop - 1, 1));
    // A page is 25 rows and the column is kept: from newestTop - 1 to newestTop + 24, which is
    // also the last row. Ctrl+End below therefore only has to move to the last column.
    QTest::keyClick(grid, Qt::Key_PageDown);
    EXPECT_EQ(grid->currentIndex(), m->index(newestTop + 24, 1));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex(), m->index(rows - 1, 2));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex(), m->index(0, 0));
    form->bUpClick();
    EXPECT_EQ(grid->indexAt(QPoint(1, 1)), m->index(0, 0));
}

TEST_F(Mirovel, StoredOutOfRangeValuesAreClampedOnLoad) {
    // Settings are read at start-up, so the record must be stored before start(). 256 is the first
    // value beyond an octet's range; 300 and 70000 lie well outside.
    MonSettingsRecord s = MonSettingsRecord::defaults();
    s.IP0 = 300;
    s.IP3 = 256;
    s.Port = 70000;
    writeSettings(s);
    start();
    EXPECT_EQ(find<QLineEdit>("eIP0")->text(), QStringLiteral("255"));
    EXPECT_EQ(find<QLineEdit>("eIP3")->text(), QStringLiteral("255"));
    EXPECT_EQ(find<QLineEdit>("ePort")->text(), QStringLiteral("65535"));
    // The link must hold the clamped port too, not just the text field, since the two could
    // otherwise disagree.
    EXPECT_EQ(form->link().MonSettings.Port, 65535);
}

TEST_F(Mirovel, FieldChecksReplaceOutOfRangeValues) {
    start();
    struct Case {
        const char* field;
        const char* typed;
        const char* message;
        const char* result;
    };
    // The replacement differs by field: an octet that is too large becomes its maximum, 255, while
    // a port that is too large goes back to 5000. A null message means the value is at the limit
    // and accepted. The cases share one window and run in order.
    const Case cases[] = {
        {"eIP1", "256", "Введите корректное значение: 0...255", "255"},
        {"eIP3", "255", nullptr, "255"},
        {"ePort", "65536", "Введите корректное значение: 0...65535", "5000"},
        {"ePort", "65535", nullptr, "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The check runs while typing, so the message must be expected before the keys are sent.
        // For "256" it is the third key that takes the value out of range.
        if (c.message) prompts.expectMessage(QString::fromUtf8(c.message));
        auto* e = find<QLineEdit>(c.field);
        e->clear();
        QTest::keyClicks(e, QString::fromLatin1(c.typed));
        EXPECT_EQ(e->text(), QString::fromLatin1(c.result));
        EXPECT_TRUE(prompts.pending().isEmpty());
    }
}

TEST_F(Mirovel, AutoConnectFollowsTheLastAttempt) {
    struct Case {
        const char* name;
        int tcpAuto, tcpOk, usbAuto, usbOk;
        bool timerStarts;
    };
    // In the third case the timer starts because USB was asked for and last succeeded, but when it
    // fires TCP takes precedence and its last attempt failed, so neither link is tried. That is
    // why the checks after the wait are the same for every case.
    const Case cases[] = {
        {"nothing asked", 0, 0, 0, 0, false},
        {"TCP asked, last TCP attempt failed", 1, 0, 0, 0, false},
        // TCP auto-connect wins over USB even when it is skipped.
        {"TCP asked and failed, USB asked and ok", 1, 0, 1, 1, true},
        {"USB asked, last USB attempt failed", 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonSettingsRecord s = MonSettingsRecord::defaults();
        s.TCPAutoConnect = c.tcpAuto;
        s.TCPLastOk = c.tcpOk;
        s.USBAutoConnect = c.usbAuto;
        s.USBLastOk = c.usbOk;
        writeSettings(s);
        start();
        EXPECT_EQ(find<QCheckBox>("cbTCPAutoConnect")->isChecked(), c.tcpAuto != 0);
        EXPECT_EQ(find<QCheckBox>("cbUSBAutoConnect")->isChecked(), c.usbAuto != 0);
        QTimer* tAutoCon = form->connectionWindow()->autoConnectTimer();
        EXPECT_EQ(tAutoCon->isActive(), c.timerStarts);
        // Returns at once where the timer never started; otherwise it lets the timer run out, so
        // the checks below see the result of its firing.
        ASSERT_TRUE(dalicfg::testing::waitUntil([&] { return !tAutoCon->isActive(); }));
        EXPECT_EQ(form->link().MonLinkState, 0);
        EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
        EXPECT_EQ(readSettings(), s) << "nothing attempted, nothing stored";
        form.reset();
    }
}

TEST_F(Mirovel, AutoConnectCheckBoxesAreStoredAtOnce) {
    start();
    find<QCheckBox>("cbTCPAutoConnect")->click();
    // Reads the stored record while the window is still open, so a save made only on closing would
    // fail here. The second click on the TCP box below shows that clearing it is stored as well.
    EXPECT_EQ(readSettings().TCPAutoConnect, 1);
    find<QCheckBox>("cbUSBAutoConnect")->click();
    EXPECT_EQ(readSettings().USBAutoConnect, 1);
    find<QCheckBox>("cbTCPAutoConnect")->click();
    EXPECT_EQ(readSettings().TCPAutoConnect, 0);
}

TEST_F(Mirovel, StartsWithZeroFieldsAndSaysSoWhenTheDataFolderCannotBeMade) {
    // A file where the data home should be: nobody, root included, can make the folder there.
    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    QFile block(blocked);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // Has to be set before start(), which is when the data folder is looked up and created.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    prompts.expectBox(QStringLiteral("Папка данных"), Answer::Ok, Icon::Error);
    start();
    EXPECT_TRUE(prompts.pending().isEmpty());
    EXPECT_TRUE(find<QWidget>("Form2")->isVisible());
    for (const char* f : {"eIP0", "eIP1", "eIP2", "eIP3", "ePort"})
        EXPECT_EQ(find<QLineEdit>(f)->text(), QStringLiteral("0")) << f;
}
