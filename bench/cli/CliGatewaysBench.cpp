// kestrane-cli save of several gateways at once against one gateway alone: gateway-sim
// instances with 64 addressed gear each and realistic (1200 baud) bus timing. The parallel run
// should last about as long as the single one (target: at most 1.2 times).
//
//   cli_gateways_bench [gateways]   (default 256, a large site's nightly backup)
#include "tests/fixtures/sim/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace dalicfg;

namespace {

// Wall time of one kestrane-cli run in ms, or -1 when it failed.
double timed(const QStringList& args)
{
    QElapsedTimer wall;
    wall.start();
    QProcess p;
    // With an empty standard input, a read in the child gets end of file instead of waiting on the
    // bench's terminal.
    p.setStandardInputFile(QProcess::nullDevice());
    // The child's errors appear live on the bench's own stderr, which leaves only its standard
    // output to be collected and printed on failure.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KESTRANE_CLI), args);
    // The wait has no time limit, since a save at real bus speed may be long. It also returns
    // false when the program could not be started.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "kestrane-cli failed: %s\n%s\n", qPrintable(args.join(' ')),
            p.readAllStandardOutput().constData());
        return -1;
    }
    return double(wall.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 256;
    // Each simulator holds a few descriptors here and each gateway a socket in the CLI (which
    // inherits the limit): hundreds of gateways need more than the usual soft limit of 1024.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QTemporaryDir dir;
    QByteArray gear;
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
    const QString scenario = dir.filePath(QStringLiteral("gear64.json"));
    {
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [)" + gear + "]}}") <= 0) {
            std::fprintf(stderr, "cannot write the scenario\n");
            return 1;
        }
    }
    std::vector<std::unique_ptr<testing::SimProcess>> sims;
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        testing::SimOptions o;
        o.scenario = scenario;
        o.fastBus = false;
        sims.push_back(std::make_unique<testing::SimProcess>(o));
        QString error;
        if (!sims.back()->start(&error)) {
            std::fprintf(stderr, "gateway-sim: %s\n", qPrintable(error));
            return 1;
        }
        list += QStringLiteral("gw%1 --tcp 127.0.0.1:%2\n")
                    .arg(i + 1)
                    .arg(sims.back()->tcpPort())
                    .toUtf8();
    }
    const QString listFile = dir.filePath(QStringLiteral("gateways.txt"));
    {
        QFile f(listFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(list) <= 0)
            return 1;
    }
    std::printf("%d gateways, 64 gear each, realistic bus timing\n", count);
    const double one
        = timed({"save", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sims[0]->tcpPort()), "-o",
            dir.filePath(QStringLiteral("one.dnp"))});
    if (one < 0)
        return 1;
    std::printf("one gateway   %10.0f ms\n", one);
    const double all
        = timed({"save", "--gateways", listFile, "-o", dir.filePath(QStringLiteral("all"))});
    if (all < 0)
        return 1;
    std::printf("%d gateways   %10.0f ms\n", count, all);
    std::printf("ratio %.3f (target <= 1.2)\n", all / one);
    return 0;
}
