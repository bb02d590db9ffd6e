// From "Начать сбор сети" to the filled device list, on the demo network against gateway-sim at
// 1200 baud, through the configurator's own windows and timers. The floor is what the devices
// need anyway: the simulator's commissioning time (first to last commissioning frame in its
// frame log) plus a device search on its own, measured right after. The overhead is the rest:
// the 500 ms poll catching the end, its reads, and the hand-over to the search.
//
//   network_compilation_bench [runs] [scenario]
#include "kestrane/KestraneApp.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/fMainForm.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace dalicfg;

namespace {

// Milliseconds between the first and the last frame the gateway sent for its commissioning.
double commissioningSpan(testing::SimProcess& sim)
{
    double first = -1, last = -1;
    for (const QJsonValue& v : sim.frameLog().array()) {
        const QJsonObject e = v.toObject();
        if (e.value("source").toString() != QStringLiteral("commissioning"))
            continue;
        const double t = e.value("t").toDouble();
        if (first < 0)
            first = t;
        last = t;
    }
    return first < 0 ? 0 : last - first;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and the working backup go to a folder of the run's own.
    QTemporaryDir home;
    QDir().mkpath(home.filePath("data"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QDir::setCurrent(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    const QString scenario = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("demo");

    testing::ScriptedPrompts prompts;
    prompts.allow(QStringLiteral("запустить сбор сети"), platform::Answer::Ok);
    testing::SimOptions o;
    o.scenario = scenario;
    o.fastBus = false;
    testing::SimProcess sim(o);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "gateway-sim: %s\n", qPrintable(error));
        return 1;
    }

    ui::AppState state;
    ui::KestraneApp windows(state);
    ui::TForm1& main = windows.mainWindow();
    main.show();
    QApplication::processEvents();
    if (state.link.tcp().connectTo("127.0.0.1", sim.tcpPort()) != platform::TcpError::None) {
        std::fprintf(stderr, "no TCP connection to gateway-sim\n");
        return 1;
    }
    state.link.LinkState = link::kTcp;
    state.link.DeviceTypeCode = link::devtype::ZI1;
    QTest::qWait(500);  // the connection watch shows the pages
    ui::NetworkPage& page = *main.networkPage();

    std::printf("scenario %s, realistic bus timing, %d run(s)\n", qPrintable(scenario), runs);
    std::printf("%-4s %8s %10s %10s %10s %10s %10s\n", "run", "devices", "total ms", "comm ms",
                "search ms", "floor ms", "overhead");
    for (int r = 1; r <= runs; ++r) {
        sim.clearFrameLog();
        QElapsedTimer wall;
        wall.start();
        page.StartFullCompilation();
        if (!page.compilationRunning()) {
            std::fprintf(stderr, "the compilation did not start\n");
            return 1;
        }
        while (page.compilationRunning() || page.deviceSearch().running())
            QTest::qWait(5);
        const double total = double(wall.nsecsElapsed()) / 1e6;
        const double comm = commissioningSpan(sim);
        const int devices = page.lbDevList->count();

        QTest::qWait(200);
        wall.restart();
        page.bDevSearchClick();
        while (page.deviceSearch().running())
            QTest::qWait(5);
        const double search = double(wall.nsecsElapsed()) / 1e6;
        const double floor = comm + search;
        std::printf("%-4d %8d %10.0f %10.0f %10.0f %10.0f %9.0f ms (%.1f%%)\n", r, devices, total,
                    comm, search, floor, total - floor, 100.0 * (total - floor) / floor);
        QTest::qWait(200);
    }
    if (!prompts.unexpected().isEmpty())
        std::printf("message boxes: %s\n", qPrintable(prompts.unexpected().join("; ")));
    return 0;
}
