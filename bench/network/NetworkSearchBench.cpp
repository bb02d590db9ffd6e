// A full device search (64 addresses) of the demo network against gateway-sim at 1200 baud,
// driven by a 10 ms timer on the UI thread with the program's own painting wait. Reports the
// wall time and its ratio to the sum of the fixed pauses (25 ms around each mailbox exchange)
// and the 10 ms tick intervals, the time a search cannot go below.
//
//   network_search_bench [runs] [scenario]
#include "dali/Dali.h"
#include "kestrane/KestraneApp.h"
#include "link/Lexic.h"
#include "model/DeviceSearch.h"
#include "model/Network.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dalicfg;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString scenario = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("demo");

    testing::ScriptedPrompts prompts;
    testing::RecordingStatusSink status;
    testing::SimOptions o;
    o.scenario = scenario;
    o.fastBus = false;
    testing::SimProcess sim(o);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "gateway-sim: %s\n", qPrintable(error));
        return 1;
    }

    link::Link link;
    dali::Dali dali{link};
    if (link.tcp().connectTo("127.0.0.1", sim.tcpPort()) != platform::TcpError::None) {
        std::fprintf(stderr, "no TCP connection to gateway-sim\n");
        return 1;
    }
    link.LinkState = link::kTcp;
    auto waitFilter = ui::installUiWait(link);
    struct FixedPauses {  // ms of 25 ms mailbox pauses since the last reset
        link::Link& link;
        long from = 0;
        FixedPauses& operator=(int) { from = link.busPauses; return *this; }
        operator long() const { return 25 * (link.busPauses - from); }
    } fixedPauses{link};

    model::NetworkModel net;
    model::DeviceSearch search(net, dali);
    std::printf("scenario %s, realistic bus timing, %d run(s)\n", qPrintable(scenario), runs);
    std::printf("%-4s %8s %10s %8s %7s %6s\n", "run", "devices", "wall ms", "fixed ms", "ticks",
                "ratio");
    std::vector<double> ratios;
    for (int r = 1; r <= runs; ++r) {
        fixedPauses = 0;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(model::DeviceSearch::kTickMs);
        QEventLoop loop;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            if (!search.Tick()) {
                timer.stop();
                loop.quit();
            }
        });
        QElapsedTimer wall;
        wall.start();
        if (!search.Start()) {
            std::fprintf(stderr, "search did not start\n");
            return 1;
        }
        timer.start();
        loop.exec();
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        int devices = 0;
        for (int a = 0; a < model::kAddressCount; ++a)
            devices += net.net_devices.present[a];
        const double floor = double(fixedPauses + long(ticks) * model::DeviceSearch::kTickMs);
        ratios.push_back(ms / floor);
        std::printf("%-4d %8d %10.0f %8.0f %7d %6.3f\n", r, devices, ms, floor, ticks, ms / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.3f (target <= 1.15)\n", ratios[ratios.size() / 2]);
    if (!prompts.unexpected().isEmpty())
        std::printf("message boxes: %s\n", qPrintable(prompts.unexpected().join("; ")));
    return 0;
}
