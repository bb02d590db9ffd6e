// Benchmark of "Установить текущие настройки всем" on a full bus (not a test): 64 LED drivers
// (the sixty-four scenario with short addresses 0..63), through the real windows over Modbus-TCP
// against gateway-sim with realistic 1200 baud bus timing. Reported as wall time and as the ratio
// to the pauses the run must make: 25 ms after every frame written to the mailbox and 50 ms after
// each luminaire and once more at the end. Target ratio at most 1.05.
// Usage: kestrane_led_apply_all_bench   (GATEWAY_SIM overrides the simulator path)
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "model/DeviceSearch.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace dalicfg;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());

    // The full bus with its addresses given.
    QFile source(testing::SimProcess::scenarioPath("sixty-four.json"));
    if (!source.open(QIODevice::ReadOnly))
        return 1;
    QJsonObject doc = QJsonDocument::fromJson(source.readAll()).object();
    QJsonObject bus = doc["bus"].toObject();
    QJsonArray gear = bus["gear"].toArray();
    for (int i = 0; i < gear.size(); ++i) {
        QJsonObject g = gear[i].toObject();
        g["address"] = i;
        gear[i] = g;
    }
    bus["gear"] = gear;
    doc["bus"] = bus;
    const QString scenario = home.filePath("bench.json");
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) < 0)
        return 1;
    f.close();

    testing::SimOptions options;
    options.scenario = scenario;
    options.fastBus = false;
    testing::SimProcess sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kestrane_led_apply_all_bench: %s\n", qPrintable(error));
        return 1;
    }

    testing::ScriptedPrompts prompts;
    ui::AppState state;
    ui::KestraneApp windows(state);
    ui::TForm1& main = windows.mainWindow();
    main.show();
    QApplication::processEvents();
    main.bConnClick();
    ui::TForm3& con = *state.forms.Form3;
    con.eIP3->setText("127");
    con.eIP2->setText("0");
    con.eIP1->setText("0");
    con.eIP0->setText("1");
    con.EPort_gw->setText(QString::number(sim.tcpPort()));
    con.eSlaveID->setText("1");
    QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    if (state.link.LinkState != link::kTcp ||
        !QTest::qWaitFor([&] { return main.PageControl1->isVisible(); }, 5000)) {
        std::fprintf(stderr, "kestrane_led_apply_all_bench: no connection\n");
        return 1;
    }
    ui::NetworkPage& net = *main.networkPage();
    if (!QTest::qWaitFor([&] { return net.bDevSearch->isEnabled(); }, 5000))
        return 1;
    net.bDevSearchClick();
    if (!QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 600000))
        return 1;
    ui::LedPage& p = *main.ledPage();
    main.PageControl1->setCurrentWidget(&p);
    if (p.lbLEDList->count() != 64) {
        std::fprintf(stderr, "kestrane_led_apply_all_bench: %d luminaires found\n",
                     p.lbLEDList->count());
        return 1;
    }
    auto idle = [&] {
        return !state.dali.MainDaliFlags.busy && p.pLEDUpdate->isHidden() &&
               !p.tLEDUpdate->isActive() && !p.tLEDSaveOther->isActive();
    };
    // Read the first luminaire as "Обновить" does, once the views have settled.
    for (int attempt = 0; attempt < 5 && p.ReadLEDAddress() != 0; ++attempt) {
        QTest::qWait(500);
        if (!QTest::qWaitFor(idle, 120000))
            return 1;
        p.lbLEDList->setCurrentRow(0);
        p.bLEDRefreshClick();
        if (!QTest::qWaitFor(idle, 120000))
            return 1;
    }

    if (p.ReadLEDAddress() != 0) {
        std::fprintf(stderr, "kestrane_led_apply_all_bench: the first luminaire was not read\n");
        return 1;
    }
    // The main window clears the list's selection when it draws its tabs; the row read stays.
    p.lbLEDList->setCurrentRow(0);
    prompts.expectBox("Вы уверены", platform::Answer::Ok);
    p.N14->trigger();
    // From the timer's tick (its 100 ms let the window paint the overlay) to the end of the run.
    if (!p.tLEDSaveOther->isActive()) {
        std::fprintf(stderr, "kestrane_led_apply_all_bench: the run did not start\n");
        return 1;
    }
    p.tLEDSaveOther->stop();
    sim.clearFrameLog();
    QElapsedTimer t;
    t.start();
    p.tLEDSaveOtherTimer();
    if (!QTest::qWaitFor(idle, 1200000))
        return 1;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    int frames = 0;
    for (const QJsonValue& v : sim.frameLog().array())
        if (v.toObject().value("source").toString() == QLatin1String("gateway"))
            ++frames;
    const double mandated = frames * 25.0 + 64 * 50.0 + 50.0;
    std::printf("apply to all, 64 luminaires: %.0f ms, %d frames (%.1f per luminaire); pauses "
                "%.0f ms; ratio %.3f (target <= 1.05)\n",
                ms, frames, frames / 64.0, mandated, ms / mandated);
    std::printf("boxes shown: %d\n", int(prompts.calls().size()));
    return 0;
}
