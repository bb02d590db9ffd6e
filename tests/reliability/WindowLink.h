#pragma once
// The configurator connected to gateway-sim through its connection window as a user does, over
// Modbus-TCP or as the USB programmer, with short link time-outs so that a lost reply costs
// little: N 3, P 20, T 500, S 400, R 500.
#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/kestrane/ShellFixture.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace dalicfg::testing {

enum class Via { Tcp, Usb };

inline SimOptions simOptions(const QString& scenario, Via via)
{
    SimOptions o;
    o.scenario = scenario;
    if (via == Via::Usb) {
        o.model = QStringLiteral("DALI-OKTA");
        o.usb = true;
    }
    return o;
}

// The simulator on a scenario written into dir; null, with the failure reported, when it does
// not start.
inline std::unique_ptr<SimProcess> startSim(const QTemporaryDir& dir, const QByteArray& scenario, Via via)
{
    const QString path = dir.filePath(QStringLiteral("bus.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(scenario) != scenario.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return nullptr;
    }
    f.close();
    auto sim = std::make_unique<SimProcess>(simOptions(path, via));
    QString error;
    if (!sim->start(&error)) {
        ADD_FAILURE() << "simulator: " << error.toStdString();
        return nullptr;
    }
    return sim;
}

// Connects (again, after a lost link) and waits for the tabs.
inline bool connectThroughWindow(ui::AppState& app, SimProcess& sim, Via via)
{
    ui::TForm1& main = *app.forms.Form1;
    ui::TForm3& con = *app.forms.Form3;
    if (via == Via::Usb) {
        main.pUSBConStatusClick();
        qputenv("KES_SERIAL_LINKS", sim.serialPath().toUtf8());
        con.RefreshPortLists();
        con.cbCOMNumUSB->setCurrentIndex(con.cbCOMNumUSB->findText(sim.serialPath()));
        QTest::mouseClick(con.bUSBConn, Qt::LeftButton);
    } else {
        main.bConnClick();
        fillTcpFields(con, sim.tcpPort());
        QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    }
    con.close();
    // The window read the settings file when it opened; the time-outs are set after it.
    ui::SettingsRecord& s = app.settings;
    s.retryCount = 3;
    s.retryWait = 20;
    s.tcpTimeout = 500;
    s.rtuSendTimeout = 400;
    s.rtuReplyTimeout = 500;
    if (app.link.LinkState != (via == Via::Usb ? link::kUsb : link::kTcp))
        return false;
    return QTest::qWaitFor([&] { return main.PageControl1->isVisible(); }, 20000);
}

}  // namespace dalicfg::testing
