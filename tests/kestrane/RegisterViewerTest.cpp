// The register viewer against gateway-sim: the grid, a changed register in its cell by the next
// refresh with nothing else rewritten, a grid marked as not current while a bus process runs or
// reads fail and catching up by itself afterwards, and no reads once closed.
#include "GatewayFixture.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fRegs.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <functional>

using namespace dalicfg;
using namespace dalicfg::testing;

namespace {

class RegisterViewer : public GatewayFixture {
protected:
    ui::TForm17& form() { return *state().forms.Form17; }
    QString cell(int reg) { return form().sgRegs->item(reg % 16, 2 * (reg / 16) + 1)->text(); }
    // Whole-image reads that reached the simulator since `from` (a position in its log), served
    // or lost on the way in (only they are lost here: the fault is set on register 0).
    int imageReadsSince(qsizetype from)
    {
        const QString log = sim->logText().mid(from);
        return int(log.count(QStringLiteral("read 0 x64")) + log.count(QStringLiteral("tcp request: dropped")));
    }
    void screenshot(const char* name)
    {
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            form().grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }
};

TEST_F(RegisterViewer, ShowsChangesOnlyInTheirCellsAndStopsWhenClosed)
{
    REQUIRE_SIM();
    connectToSim();
    // Opened from the picture on the gateway tab.
    QTest::mouseClick(page().Image5, Qt::LeftButton);
    ui::TForm17& f = form();
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.size(), QSize(537, 416));
    EXPECT_EQ(f.sgRegs->item(11, 2)->text(), QStringLiteral("27"));
    const QJsonArray regs = simRegisters();
    for (int r : {0, 1, 2, 15, 16})
        EXPECT_EQ(cell(r), QString::number(regs[r].toInt())) << r;
    EXPECT_TRUE(f.tUpd->isActive());
    EXPECT_FALSE(f.stale());
    EXPECT_FALSE(f.lStale->isVisible());

    // One register changes: only its cell is rewritten, by the next refresh.
    QSignalSpy changed(f.sgRegs->model(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(sim->control("register 33 1234").startsWith("OK"));
    ASSERT_TRUE(sim->control("register 27 1").startsWith("OK"));
    f.tUpd->stop();
    f.RefreshRegisterGrid();
    EXPECT_EQ(cell(33), QStringLiteral("1234"));
    EXPECT_EQ(f.sgRegs->item(11, 3)->text(), QStringLiteral("1"));
    QSet<QPair<int, int>> cells;
    for (const QList<QVariant>& call : changed) {
        const QModelIndex i = call[0].value<QModelIndex>();
        cells.insert({i.row(), i.column()});
    }
    EXPECT_EQ(cells, (QSet<QPair<int, int>>{{1, 5}, {11, 3}}));
    f.tUpd->start();
    screenshot("register-viewer.png");

    // Closed: no more reads, also once the gateway watch has read the link several times, so
    // that any tick held back meanwhile has been delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imageReadsSince(0) >= 2; }, 20000));  // the timer's own reads
    QTest::mouseClick(f.bOk, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.tUpd->isActive());
    const qsizetype closedAt = logMark();
    ASSERT_TRUE(ticks(main().tRegUpdTimer, 3));
    EXPECT_EQ(imageReadsSince(closedAt), 0);
}

// Each way the grid can fall behind: marked with its reason while it lasts (the timer still
// running), nothing in the grid changed meanwhile, and current again by itself afterwards.
TEST_F(RegisterViewer, AGridThatCannotBeCurrentIsMarkedAndCatchesUpByItself)
{
    REQUIRE_SIM();
    connectToSim();
    quickFailures();
    ui::TForm17& f = form();
    f.show();
    ASSERT_TRUE(f.tUpd->isActive());
    ASSERT_FALSE(f.stale());
    using Mark = ui::TForm17::Mark;
    const struct {
        const char* name;
        std::function<void()> begin, end;
        Mark mark;
        const char* text;
        bool reads;  // whether image reads go on meanwhile
        const char* shot;
    } cases[] = {
        {"a bus process runs", [&] { state().SetProcessState(true, QStringLiteral("Поиск"), false); },
         [&] { state().SetProcessState(false, QString(), false); }, Mark::Paused,
         "Идет процесс на шине: обновление приостановлено, показаны прежние данные", false,
         "register-viewer-paused.png"},
        {"image reads are lost", [&] { ASSERT_TRUE(sim->control("regfault 0 100000").startsWith("OK")); },
         [&] { ASSERT_TRUE(sim->control("regfault clear").startsWith("OK")); }, Mark::ReadFailed,
         "Ошибка чтения регистров: показаны устаревшие данные. Чтение повторяется", true,
         "register-viewer-stale.png"},
    };
    int value = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = cell(33);
        c.begin();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.mark() == c.mark; }, 20000));
        EXPECT_TRUE(f.stale());
        EXPECT_TRUE(f.lStale->isVisible());
        EXPECT_EQ(f.lStale->text(), QString::fromUtf8(c.text));
        screenshot(c.shot);

        // Meanwhile the register changes; the grid keeps its last values and its mark.
        ASSERT_TRUE(sim->control(QStringLiteral("register 33 %1").arg(++value)).startsWith("OK"));
        const qsizetype from = logMark();
        ASSERT_TRUE(ticks(f.tUpd, 8));  // long enough for a retry of a failed read
        EXPECT_EQ(imageReadsSince(from) > 0, c.reads);
        EXPECT_EQ(cell(33), shown);
        EXPECT_EQ(f.mark(), c.mark);
        EXPECT_TRUE(f.tUpd->isActive());

        c.end();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cell(33) == QString::number(value); }, 20000));
        EXPECT_FALSE(f.stale());
        EXPECT_FALSE(f.lStale->isVisible());
        EXPECT_TRUE(f.tUpd->isActive());
    }

    // Reopening reads afresh.
    f.close();
    ASSERT_TRUE(sim->control("register 33 7").startsWith("OK"));
    f.show();
    EXPECT_EQ(cell(33), QStringLiteral("7"));
    EXPECT_FALSE(f.stale());
    f.close();
}

}  // namespace
