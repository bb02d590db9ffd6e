#pragma once
// The network tab against gateway-sim: a configurator connected over TCP to a simulator running
// a scenario, with helpers to search and read the lists.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

namespace dalicfg::testing {

namespace kt = dalicfg::testing;


class NetworkFixture : public ShellFixture {
protected:
    ui::NetworkPage& page() { return *main().networkPage(); }
    QTabWidget& tabs() { return *main().PageControl1; }
    bool tabShown(QWidget* w) { return tabs().isTabVisible(tabs().indexOf(w)); }

    // Starts the simulator and connects to it over TCP as a user does; waits for the pages.
    bool connectTo(const QString& scenario)
    {
        kt::SimOptions o;
        o.scenario = scenario;
        sim_ = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim_->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            return false;
        }
        start();
        show();
        main().bConnClick();
        ui::TForm3& con = *state().forms.Form3;
        fillTcpFields(con, sim_->tcpPort());
        QTest::mouseClick(con.bGWConn, Qt::LeftButton);
        if (state().link.LinkState != link::kTcp) {
            ADD_FAILURE() << "no TCP link";
            return false;
        }
        return QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000);
    }

    // Clicks "Обновить" and waits for the search to end.
    void search()
    {
        // The gating timer re-enables the button within 100 ms of the last bus process.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page().bDevSearch->isEnabled(); }, 20000));
        QTest::mouseClick(page().bDevSearch, Qt::LeftButton);
        ASSERT_TRUE(page().deviceSearch().running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
        QApplication::processEvents();
    }

    QStringList items(QListWidget* l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }

    QStringList counters()
    {
        return {page().lDLTotal->text(), page().lDLLeds->text(), page().lDLPirs->text(),
                page().lDLLights->text()};
    }

    std::unique_ptr<kt::SimProcess> sim_;
};

}  // namespace dalicfg::testing
