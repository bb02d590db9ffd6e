// Benchmark of the luminaire tab (not a test): reading one luminaire and saving one (the save
// includes reading the luminaire back), and opening the colour page of a colour (type 8) gear, through the real windows over Modbus-TCP against
// gateway-sim with realistic 1200 baud bus timing. Reported as wall time and as the ratio to the
// pauses the link must make: 25 ms after every frame written to the mailbox and 25 ms before
// every look at the DALI status of a query. Target ratio at most 1.05.
// Usage: kestrane_led_page_bench [rounds]   (GATEWAY_SIM overrides the simulator path)
// KES_BENCH_SLEEP_PROBE=1 also times 40 idle 25 ms waits of the window; KES_BENCH_NO_UI_SLEEP=1
// runs the link's waits without the window's event loop, which separates the tab's own cost
// from the cost of keeping the window painting. KES_BENCH_DUMP=DIR writes each round's frame log
// (the simulator's times of every frame) there, to see which gaps run over their pauses.
#include "kestrane/AppState.h"
#include "kestrane/ColourPage.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "kestrane/PanelButton.h"
#include "model/DeviceSearch.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dalicfg;

namespace {

constexpr double kPauseMs = 25.0;

const char* const kScenario = R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [
  {"address": 0, "type": 6, "maker": true, "firmware": "2.15", "groups": [0, 9],
   "scenes": {"0": 100}},
  {"address": 1, "type": 6},
  {"address": 2, "type": 8, "scenes": {"0": 100, "3": 200},
   "colour": {"colour": {"tc": 250}, "sceneColours": {"0": {"tc": 300}}}}]}})";

struct Round {
    double ms = 0;
    double mandatedMs = 0;
};

// Pauses the frames of the log demand: one per frame, one more per query (its status look).
double mandatedMs(const QJsonArray& log)
{
    double ms = 0;
    for (const QJsonValue& v : log) {
        const QJsonObject o = v.toObject();
        if (o.value("source").toString() != QLatin1String("gateway"))
            continue;
        const int frame = o.value("frame").toInt();
        const int address = frame >> 8, data = frame & 0xFF;
        const bool addressedCommand = address < 0xA0 && (address & 1);
        const bool query = addressedCommand && (data >= 144 && data != 224 && data != 225 &&
                                                data != 227 && data != 229);
        ms += kPauseMs * (query ? 2 : 1);
    }
    return ms;
}

void dumpLog(testing::SimProcess& sim, const QString& name)
{
    if (!qEnvironmentVariableIsSet("KES_BENCH_DUMP"))
        return;
    QFile d(qEnvironmentVariable("KES_BENCH_DUMP") + QLatin1Char('/') + name);
    if (d.open(QIODevice::WriteOnly))
        d.write(QJsonDocument(sim.frameLog().array()).toJson());
}

bool waitIdle(ui::AppState& state, ui::LedPage& p)
{
    return QTest::qWaitFor(
        [&] {
            return !state.dali.MainDaliFlags.busy && p.pLEDUpdate->isHidden() &&
                   !p.tLEDUpdate->isActive() && !p.tLEDSave->isActive();
        },
        120000);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());  // the settings file may fall back to the current folder
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const QString scenario = home.filePath("bench.json");
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScenario) < 0)
        return 1;
    f.close();
    testing::SimOptions options;
    options.scenario = scenario;
    options.fastBus = false;
    testing::SimProcess sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kestrane_led_page_bench: %s\n", qPrintable(error));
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
        std::fprintf(stderr, "kestrane_led_page_bench: no connection\n");
        return 1;
    }
    ui::NetworkPage& net = *main.networkPage();
    if (!QTest::qWaitFor([&] { return net.bDevSearch->isEnabled(); }, 5000))
        return 1;
    net.bDevSearchClick();
    if (!QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 120000))
        return 1;
    ui::LedPage& p = *main.ledPage();
    main.PageControl1->setCurrentWidget(&p);
    if (p.lbLEDList->count() < 2) {
        std::fprintf(stderr, "kestrane_led_page_bench: luminaires not found\n");
        return 1;
    }

    if (qEnvironmentVariableIsSet("KES_BENCH_SLEEP_PROBE") && state.link.sleep) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 40; ++i)
            state.link.sleep(25);
        std::printf("40 UI waits of 25 ms: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    }
    if (qEnvironmentVariableIsSet("KES_BENCH_NO_UI_SLEEP")) {
        state.link.sleep = nullptr;
        state.link.sleepUntil = nullptr;
    }
    std::vector<double> readMs, readRatio, saveMs, saveRatio;
    for (int r = 0; r < rounds; ++r) {
        // Read: from the timer's tick (the 500 ms the window gives itself to paint the overlay is
        // not bus work) to the end of the read.
        p.lbLEDList->setCurrentRow(-1);
        p.lbLEDList->setCurrentRow(r % 2);
        p.tLEDUpdate->stop();
        sim.clearFrameLog();
        QElapsedTimer t;
        t.start();
        p.tLEDUpdateTimer();
        waitIdle(state, p);
        const double read = double(t.nsecsElapsed()) / 1e6;
        const double readMandated = mandatedMs(sim.frameLog().array());
        dumpLog(sim, QStringLiteral("read%1.json").arg(r));

        p.tbMaxLevel->setValue(250 - r);
        p.eScene[2]->setText(QString::number(100 + r));
        p.bLEDSaveClick();
        p.tLEDSave->stop();
        sim.clearFrameLog();
        t.restart();
        p.tLEDSaveTimer();
        waitIdle(state, p);
        const double save = double(t.nsecsElapsed()) / 1e6;
        const double saveMandated = mandatedMs(sim.frameLog().array());
        dumpLog(sim, QStringLiteral("save%1.json").arg(r));

        readMs.push_back(read);
        readRatio.push_back(read / readMandated);
        saveMs.push_back(save);
        saveRatio.push_back(save / saveMandated);
        std::printf("round %d: read %.0f ms (pauses %.0f ms, ratio %.3f); save and read back %.0f ms "
                    "(pauses %.0f ms, ratio %.3f)\n",
                    r + 1, read, readMandated, read / readMandated, save, saveMandated,
                    save / saveMandated);
    }
    std::printf("median: read %.0f ms, ratio %.3f; save %.0f ms, ratio %.3f; target ratio <= 1.05\n",
                median(readMs), median(readRatio), median(saveMs), median(saveRatio));

    // The colour page: opening it reads the gear's features, limits, colour in force and the
    // colours stored with power-on, system-failure and scene levels.
    p.lbLEDList->setCurrentRow(2);
    waitIdle(state, p);
    std::vector<double> colourMs, colourRatio;
    for (int r = 0; r < rounds; ++r) {
        p.pcCGSettings->setCurrentIndex(0);
        sim.clearFrameLog();
        QElapsedTimer t;
        t.start();
        p.pcCGSettings->setCurrentWidget(p.tsCGColour);
        waitIdle(state, p);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double mandated = mandatedMs(sim.frameLog().array());
        colourMs.push_back(ms);
        colourRatio.push_back(ms / mandated);
        std::printf("colour page round %d: %.0f ms (pauses %.0f ms, ratio %.3f)%s\n", r + 1, ms,
                    mandated, ms / mandated, p.tsCGColour->address() == 2 ? "" : " NOT READ");
    }
    std::printf("median: colour page %.0f ms, ratio %.3f; target ratio <= 1.05\n", median(colourMs),
                median(colourRatio));
    std::printf("boxes shown: %d\n", int(prompts.calls().size()));
    return 0;
}
