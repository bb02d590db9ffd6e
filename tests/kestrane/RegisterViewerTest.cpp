// The register viewer against gateway-sim: the grid, a changed register in its cell by the next
// refresh with nothing else rewritten, skipped ticks while a bus process runs, stopping on a
// failed read, and no reads once closed.
#include "GatewayFixture.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fRegs.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

using namespace dalicfg;
using namespace dalicfg::testing;

namespace {

class RegisterViewer : public GatewayFixture {
protected:
    ui::TForm17& form() { return *state().forms.Form17; }
    QString cell(int reg) { return form().sgRegs->item(reg % 16, 2 * (reg / 16) + 1)->text(); }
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

    // One register changes: only its cell is rewritten, by the next refresh.
    QSignalSpy changed(f.sgRegs->model(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(sim->control("register 33 1234").startsWith("OK"));
    ASSERT_TRUE(sim->control("register 27 1").startsWith("OK"));
    f.tUpd->stop();
    f.tUpdTimer();
    EXPECT_EQ(cell(33), QStringLiteral("1234"));
    EXPECT_EQ(f.sgRegs->item(11, 3)->text(), QStringLiteral("1"));
    QSet<QPair<int, int>> cells;
    for (const QList<QVariant>& call : changed) {
        const QModelIndex i = call[0].value<QModelIndex>();
        cells.insert({i.row(), i.column()});
    }
    EXPECT_EQ(cells, (QSet<QPair<int, int>>{{1, 5}, {11, 3}}));
    f.tUpd->start();
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/register-viewer.png"));

    // While a bus process runs the tick reads nothing.
    state().dali.MainDaliFlags.busy = true;
    auto before = state().link.transactionCounter();
    f.tUpdTimer();
    EXPECT_EQ(state().link.transactionCounter(), before);
    state().dali.MainDaliFlags.busy = false;

    // Closed: no more reads.
    QTest::mouseClick(f.bOk, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.tUpd->isActive());
    before = state().link.transactionCounter();
    QTest::qWait(600);
    EXPECT_EQ(state().link.transactionCounter(), before);
}

TEST_F(RegisterViewer, AFailedReadStopsTheUpdatesAndMarksTheGridStale)
{
    REQUIRE_SIM();
    connectToSim();
    quickFailures();
    ui::TForm17& f = form();
    f.show();
    ASSERT_TRUE(f.tUpd->isActive());
    const QString shown = cell(1);
    ASSERT_TRUE(sim->control("linkfault drop 1000").startsWith("OK"));
    f.tUpdTimer();
    sim->control("linkfault clear");
    EXPECT_FALSE(f.tUpd->isActive());
    EXPECT_TRUE(f.stale());
    EXPECT_TRUE(f.lStale->isVisible());
    EXPECT_EQ(cell(1), shown);
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/register-viewer-stale.png"));

    // Reopening reads afresh.
    f.close();
    f.show();
    EXPECT_FALSE(f.stale());
    EXPECT_TRUE(f.tUpd->isActive());
    f.close();
}

}  // namespace
