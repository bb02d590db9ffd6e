// "Файл" -> "Отчёт о сети…" in Kestrane: the report of a network edited in editor mode (with the
// settings of the working backup) and of a network found on the simulated bus (with the
// gateway's identity), in each format; refused names and a cancelled dialog write nothing.
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/ProfileThreads.h"
#include "model/ProfileJson.h"
#include "report/Report.h"
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/kestrane/ShellFixture.h"
#include "tests/report/ReportCheck.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// A missing or unreadable file comes back as empty bytes, so a report that was never written fails
// the content checks of the calling test.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drives the report menu item through the shell fixture's scripted prompts. Files go into home_,
// so the last check of the editor test can count what was written there.
class ReportMenuTest : public kt::ShellFixture {
protected:
    QString path(const QString& name) const { return home_.filePath(name); }
    QAction* item() { return main().mFileReport; }

    void startEditor()
    {
        start();
        show();
        state().forms.Form3->EditorStart();
        ASSERT_EQ(state().link.LinkState, link::kEditor);
    }

    // The network the tables hold, as the report must show it.
    std::vector<model::ProfileRecord> tableRecords()
    {
        // The index in the tables is the short address, and absent entries are skipped. Only
        // address, type, name and groups are copied; the other fields keep their defaults. The
        // 16-bit group mask is split into two bytes: 0x0104 gives groupsLo 4 (group 2) and
        // groupsHi 1 (group 8).
        std::vector<model::ProfileRecord> out;
        const model::dev_struct& t = state().network.net_devices;
        for (int a = 0; a < model::kAddressCount; ++a) {
            if (!t.present[a])
                continue;
            model::ProfileRecord r;
            r.addr = a;
            r.type = t.dev_type[a];
            r.name = t.name[a];
            r.groupsLo = t.group_mask[a] & 0xFF;
            r.groupsHi = t.group_mask[a] >> 8;
            out.push_back(r);
        }
        return out;
    }

    // Runs the menu item once, with `file` as the answer to the save dialog; an empty name stands
    // for cancelling. The item may be disabled while the program is busy, hence the wait. The last
    // check also covers prompts queued by the caller, so an expected error box that never appears
    // fails here. A failed ASSERT leaves only this helper, and the test goes on.
    void report(const QString& file)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return item()->isEnabled(); }, 20000));
        // The answer must be queued before trigger(), because the dialog is asked for while the
        // action runs.
        prompts_.expectSaveFile(file);
        item()->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(prompts_.pending().isEmpty());
    }

    // Pictures go beside the test binary instead of into home_, which keeps them apart from the
    // reports under test.
    static QString pictures()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("report-pictures"));
    }
};

TEST_F(ReportMenuTest, EditorModeReportHoldsTheBackupsSettingsInEachFormat)
{
    // Names and a group name from a file: markup in them stays text.
    std::vector<model::ProfileRecord> recs;
    // Addresses 9 and 10 get types 126 and 127, the others type 6, so the report has to show more
    // than one kind of device. The position in recs differs from the address: recs[1] is address
    // 5.
    for (int a : {2, 5, 9, 10}) {
        model::ProfileRecord r;
        r.addr = a;
        r.type = a == 9 ? 126 : a == 10 ? 127 : 6;
        r.name = QStringLiteral("Устройство <i>%1</i> & \"Б\"").arg(a);
        // The minimum depends on the address, so a row mixed up with another one shows: address 5
        // has 10 + 5 = 15, address 9 has 19.
        r.fadeTime = 4; r.fadeRate = 7; r.min = 10 + a; r.max = 254; r.sysFailure = 200;
        // The low byte puts addresses 2 and 10 in group 2, 5 in group 5 and 9 in group 1 (9 % 8 =
        // 1); the high byte puts all four in group 8. Both groups named below are therefore in
        // use.
        r.powerOn = 100; r.physMin = 1; r.groupsLo = 1 << (a % 8); r.groupsHi = 1;
        // 255 marks a scene the device takes no part in. Only scene 3 has a level, so the scenes
        // cell must read "3: 77" and nothing else.
        r.scenes.fill(255);
        r.scenes[3] = 77;
        recs.push_back(r);
    }
    std::array<QString, 16> groups {};
    groups[2] = QStringLiteral("Склад <№2> & Co");
    groups[8] = QStringLiteral("Все");
    const QString in = path(QStringLiteral("in.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(in, model::BuildProfileFile(recs, groups)));

    startEditor();
    prompts_.expectOpenFile(in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().mFileOpen->isEnabled(); }, 20000));
    main().mFileOpen->trigger();
    ui::ProfileFiles& files = *main().profileFiles();
    // Opening carries on after trigger() has returned. The tables may be looked at only once
    // running() is false and the queued events have been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.running(); }, 60000));
    QApplication::processEvents();
    ASSERT_EQ(state().network.net_devices.name[5], recs[1].name);

    // The menu item, as the user sees it.
    QMenu* file = main().findChild<QMenu*>(QStringLiteral("mFile"));
    ASSERT_TRUE(file);
    // popup() returns at once, whereas exec() would block here until the menu was closed and leave
    // no chance to grab it.
    file->popup(main().mapToGlobal(QPoint(0, main().menuBar()->height())));
    QApplication::processEvents();
    QDir().mkpath(pictures());
    EXPECT_TRUE(file->grab().save(QDir(pictures()).filePath(QStringLiteral("kestrane-file-menu.png"))));
    // The item must be at least as wide as its text in the menu's font, otherwise the label would
    // be cut off.
    EXPECT_GE(file->actionGeometry(item()).width(),
        file->fontMetrics().horizontalAdvance(item()->text()));
    file->hide();

    // The base name of the chosen file becomes the object's name in the report, checked below; the
    // space and the Cyrillic letters must survive that.
    const QString html = path(QStringLiteral("Склад 2.html"));
    report(html);
    const QString page = QString::fromUtf8(readBytes(html));
    kt::ExpectHtmlShows(page, recs, groups);
    const kt::HtmlPage read = kt::ReadHtml(page);
    EXPECT_EQ(kt::InfoValue(read, QStringLiteral("Объект")), QStringLiteral("Склад 2"));
    EXPECT_EQ(kt::InfoValue(read, QStringLiteral("Источник")), QStringLiteral("Редактор профилей"));
    // The levels and scenes come from the working backup.
    const QStringList row = kt::HtmlDeviceRow(read, 5);
    // The size is asserted before indexing, as row[10] needs at least 11 cells.
    ASSERT_GE(row.size(), 11);
    EXPECT_EQ(row[4], QStringLiteral("15"));
    EXPECT_EQ(row[6], QStringLiteral("200"));
    EXPECT_EQ(row[10], QStringLiteral("3: 77"));
    const QStringList motion = kt::HtmlDeviceRow(read, 9);
    ASSERT_GE(motion.size(), 6);
    // 100 was set only as powerOn; for type 126 the report shows that value as a trigger
    // threshold.
    EXPECT_TRUE(motion[5].contains(QStringLiteral("порог срабатывания: 100"))) << motion[5].toStdString();

    const QString csv = path(QStringLiteral("r.csv"));
    report(csv);
    kt::ExpectCsvShows(readBytes(csv), recs, groups);

    const QString pdf = path(QStringLiteral("r.pdf"));
    report(pdf);
    // The signature is checked everywhere; the contents only where the PDF tools are installed.
    EXPECT_TRUE(readBytes(pdf).startsWith("%PDF-"));
    if (kt::HavePdfTools()) {
        kt::ExpectPdfShows(pdf, recs, groups);
        kt::SavePictures(page, pdf, pictures(), QStringLiteral("kestrane-editor"));
    }

    // A name without a known extension is refused; a cancelled dialog does nothing.
    const QString txt = path(QStringLiteral("r.txt"));
    // The error box is queued before report(), which queues the file name after it and then
    // requires both to be used up.
    prompts_.expectBox(QStringLiteral(".html, .pdf или .csv"), platform::Answer::Ok,
        platform::Icon::Error);
    report(txt);
    EXPECT_FALSE(QFileInfo::exists(txt));
    report(QString());
    // The two files are r.csv and r.pdf. The HTML report has another name, and an r.txt would make
    // three.
    EXPECT_EQ(QDir(home_.path()).entryList({"r.*"}, QDir::Files).size(), 2);
}

// Goes the user's way from connecting over TCP to searching the bus and saving the report, then
// compares the page with the tables the search filled.
TEST_F(ReportMenuTest, BusReportNamesTheGatewayAndTheFoundNetwork)
{
    // Without the simulator the test is skipped on a developer's machine but fails in CI, where a
    // skip could go unnoticed.
    if (!QFileInfo(kt::SimProcess::executable()).isExecutable()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "gateway-sim is missing";
        GTEST_SKIP() << "gateway-sim is missing";
    }
    kt::SimOptions o;
    o.scenario = QStringLiteral("demo");
    kt::SimProcess sim(o);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    start();
    show();
    ui::TForm3& con = *state().forms.Form3;
    kt::fillTcpFields(con, sim.tcpPort());
    QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    // The link state must already be set when the click returns; only the page is waited for.
    ASSERT_EQ(state().link.LinkState, link::kTcp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    ui::NetworkPage& net = *main().networkPage();
    // A click on a disabled button is ignored, so the search would never start without this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.bDevSearch->isEnabled(); }, 20000));
    QTest::mouseClick(net.bDevSearch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 60000));
    QApplication::processEvents();
    const std::vector<model::ProfileRecord> recs = tableRecords();
    // Guards the comparison below: an empty table and an empty report would agree with each other.
    ASSERT_EQ(recs.size(), 30u);

    const QString html = path(QStringLiteral("bus.html"));
    report(html);
    const QString page = QString::fromUtf8(readBytes(html));
    kt::ExpectHtmlShows(page, recs, state().network.group_list.group_name);
    const kt::HtmlPage read = kt::ReadHtml(page);
    EXPECT_TRUE(kt::InfoValue(read, QStringLiteral("Устройство связи")).startsWith("ZI1"));
    EXPECT_EQ(kt::InfoValue(read, QStringLiteral("Версия прошивки")), QStringLiteral("v2.9"));
    EXPECT_EQ(kt::InfoValue(read, QStringLiteral("IP-адрес")), QStringLiteral("10.0.6.1"));
    EXPECT_EQ(kt::InfoValue(read, QStringLiteral("Источник")), QStringLiteral("Modbus-TCP 127.0.0.1"));
    // The tables hold no levels and no status: they are shown as unknown, never made up.
    const QStringList row = kt::HtmlDeviceRow(read, 0);
    ASSERT_GE(row.size(), 12);
    EXPECT_EQ(row[4], QStringLiteral("—"));
    EXPECT_EQ(row[11], QStringLiteral("—"));
    kt::SavePictures(page, QString(), pictures(), QStringLiteral("kestrane-bus"));
}

}  // namespace
