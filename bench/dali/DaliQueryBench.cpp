// DALI query benchmark (not a test): median time of DaliQuery and DaliQueryWithResend over
// Modbus-TCP loopback against gateway-sim with fast bus timing, and its ratio to the 50 ms of
// pauses every query must make (25 ms after the frame write, 25 ms before the status read).
// Usage: dali_query_bench [queries]   (GATEWAY_SIM overrides the simulator path)
#include "dali/Dali.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace dalicfg;

namespace {

constexpr double kMandatedMs = 50.0;

// The max of 200 is the answer main expects from its queries, so the two values must change
// together.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [ { "name": "LED", "address": 2, "type": 6, "maker": true, "max": 200 } ] }
})";

// Times each call separately and returns the middle sample; count must be at least 1. Mismatches
// are added to *wrong without resetting it, so one counter can serve several runs.
double medianMs(int count, const std::function<int()>& query, int expected, int* wrong) {
    std::vector<double> ms;
    ms.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const int answer = query();
        const auto t1 = std::chrono::steady_clock::now();
        if (answer != expected)
            ++*wrong;
        // A wrong answer is still timed, so the median covers all count calls.
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // Only the middle element has to be in its sorted place, so a full sort isn't needed. For 200
    // samples this is index 100, the upper of the two middle values.
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(5, atoi(argv[1])) : 200;

    QTemporaryDir dir;
    const QString scenario = dir.filePath("bench.json");
    QFile f(scenario);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScenario) < 0)
        return 1;
    // Closing flushes the scenario to disk before the simulator is started with it.
    f.close();

    testing::SimOptions options;
    options.scenario = scenario;
    options.fastBus = true;
    testing::SimProcess sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "dali_query_bench: %s\n", qPrintable(error));
        return 1;
    }

    link::Link link;
    if (link.tcp().connectTo("127.0.0.1", sim.tcpPort()) != platform::TcpError::None) {
        std::fprintf(stderr, "dali_query_bench: cannot connect to gateway-sim\n");
        return 1;
    }
    // The socket was opened directly through link.tcp(), so the link state is set by hand before
    // the first query.
    link.LinkState = link::kTcp;
    dali::Dali dali(link);
    auto& flags = dali.MainDaliFlags;

    int wrong = 0;
    // The median is thrown away, but wrong answers here still count towards the exit code.
    medianMs(5, [&] { return dali.DaliQuery(2, 161, flags); }, 200, &wrong);  // warm-up
    const double query = medianMs(count, [&] { return dali.DaliQuery(2, 161, flags); }, 200, &wrong);
    const double resend =
        medianMs(count, [&] { return dali.DaliQueryWithResend(2, 161, flags); }, 200, &wrong);

    std::printf("DaliQuery            median %7.2f ms per query, ratio %.3f to %.0f ms of pauses\n",
                query, query / kMandatedMs, kMandatedMs);
    std::printf("DaliQueryWithResend  median %7.2f ms per query, ratio %.3f to %.0f ms of pauses\n",
                resend, resend / kMandatedMs, kMandatedMs);
    std::printf("queries per kind %d, wrong answers %d, target ratio <= 1.05\n", count, wrong);
    // Exit code 2 means wrong answers and 1 a failed setup; a ratio above the target still exits
    // with 0.
    return wrong == 0 ? 0 : 2;
}
