// Profile save and load of a 64-gear network against gateway-sim at 1200 baud, the bus work as
// the profile threads do it (plain sleeps, off the UI thread). Reports wall times and their ratio
// to the sum of the mandated 25 ms pauses around each mailbox exchange.
//
//   profile_bench [runs] [scenario]   (default: 64 addressed LED gear)
#include "dali/Dali.h"
#include "link/Lexic.h"
#include "model/DeviceSearch.h"
#include "model/Network.h"
#include "model/TDALIProfile.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace dalicfg;

// Searches the network once, untimed, then in each run reads the bus into an in-memory profile
// file and writes that same file back, timing the two halves separately. A failure to start,
// connect or parse ends the program with 1; read errors and mismatches are just printed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max lifts that to 1, so the medians below
    // have at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // Declared before the simulator, so it is destroyed after it and the generated scenario file
    // outlives the process that reads it.
    QTemporaryDir dir;
    QString scenario = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (scenario.isEmpty()) {
        // 64 addressed gear with groups on both halves and a few scenes each.
        QByteArray gear;
        // Address 0 has no leading comma and gets min 1, groups 0 and 8 and scene 3 at 100;
        // address 63 gets min 64, groups 7 and 15 and scene 3 at 163. The varying values make each
        // gear's record different.
        for (int a = 0; a < 64; ++a)
            gear += QStringLiteral(R"(%1{"address": %2, "type": 6, "min": %3, "groups": [%4, %5],)"
                                   R"( "scenes": {"0": 200, "3": %6}})")
                        .arg(a ? "," : "")
                        .arg(a)
                        .arg(1 + a)
                        .arg(a % 8)
                        .arg(8 + a % 8)
                        .arg(100 + a)
                        .toUtf8();
        scenario = dir.filePath(QStringLiteral("gear64.json"));
        // The file object closes at the end of this block, which flushes the text to disk before
        // the simulator is started on it.
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [)" + gear + "]}}") <= 0) {
            std::fprintf(stderr, "cannot write the scenario\n");
            return 1;
        }
    }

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
    // As on the profile threads: the pauses sleep to their deadlines, replies are waited for.
    link.sleepPaints = [] { return false; };
    // Assigning any int stores the current pause count as the new zero point; the assigned value
    // itself is ignored. Reading converts the pauses since then to milliseconds, so a count going
    // from 100 to 140 reads as 1000.
    struct FixedPauses {
        link::Link& link;
        long from = 0;
        FixedPauses& operator=(int) { from = link.busPauses; return *this; }
        operator long() const { return 25 * (link.busPauses - from); }
    } fixedPauses{link};

    model::NetworkModel net;
    model::DeviceSearch search(net, dali);
    // The search supplies the types and names that every save needs. It runs before the first
    // reset of the pauses, so it adds nothing to the results.
    search.RunToEnd([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    std::array<int, model::kAddressCount> types{};
    std::array<QString, model::kAddressCount> names{};
    int devices = 0;
    for (int a = 0; a < model::kAddressCount; ++a) {
        types[a] = net.net_devices.dev_type[a];
        names[a] = net.net_devices.name[a];
        // A type of -1 marks an address without a device; the comparison adds 0 or 1.
        devices += types[a] != -1;
    }
    std::printf("scenario %s, %d devices, realistic bus timing, %d run(s)\n", qPrintable(scenario),
                devices, runs);
    std::printf("%-4s %-5s %10s %10s %7s\n", "run", "what", "wall ms", "pauses ms", "ratio");
    std::vector<double> saveRatios, loadRatios;
    dali::DaliBusState& flags = dali.KorvisDaliFlags;
    for (int r = 1; r <= runs; ++r) {
        // Pauses and clock are reset together, so both cover the same stretch of work.
        fixedPauses = 0;
        QElapsedTimer wall;
        wall.start();
        const model::ProfileReadResult read = model::ReadProfileFromBus(dali, flags, types, names, {});
        const QByteArray file = model::BuildProfileFile(read.records, net.group_list.group_name);
        double ms = double(wall.nsecsElapsed()) / 1e6;
        saveRatios.push_back(ms / double(fixedPauses));
        std::printf("%-4d %-5s %10.0f %10ld %7.3f  (%d errors)\n", r, "save", ms, long(fixedPauses),
                    saveRatios.back(), read.errors);

        // Without this second reset the load would be divided by the save's pauses as well, and
        // its ratio would come out too low.
        fixedPauses = 0;
        wall.restart();
        // Parsing is inside the timed part, as building the file is for the save. The profile is
        // dereferenced below, so a refused file has to end the run here.
        const model::ProfileParse parsed = model::ParseProfileFile(file);
        if (!parsed.profile) {
            std::fprintf(stderr, "own file refused: %s\n", qPrintable(parsed.error));
            return 1;
        }
        const model::ProfileWriteResult w = model::WriteProfileToBus(dali, flags, *parsed.profile, {});
        ms = double(wall.nsecsElapsed()) / 1e6;
        loadRatios.push_back(ms / double(fixedPauses));
        std::printf("%-4d %-5s %10.0f %10ld %7.3f  (%d written, %lld mismatches)\n", r, "load", ms,
                    long(fixedPauses), loadRatios.back(), w.written, static_cast<long long>(w.mismatches.size()));
    }
    // After sorting, size / 2 picks the middle: index 1 of 3 runs, or the upper of the two middle
    // values for an even count.
    std::sort(saveRatios.begin(), saveRatios.end());
    std::sort(loadRatios.begin(), loadRatios.end());
    std::printf("median ratio save %.3f, load %.3f (target <= 1.05)\n",
                saveRatios[saveRatios.size() / 2], loadRatios[loadRatios.size() / 2]);
    if (!prompts.unexpected().isEmpty())
        std::printf("message boxes: %s\n", qPrintable(prompts.unexpected().join("; ")));
    return 0;
}
