// Benchmark of the configurator as a user starts it:
//  1. time from process start to the first shown main window (median of several starts);
//  2. CPU use of an idle Kestrane connected over TCP to gateway-sim, over 10 s.
// Targets: under 300 ms, and under 1 % of one core.
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/Settings.h"
#include "kestrane/fMainForm.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace dalicfg;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock on Linux counts from a point common to all processes, so the child's printed
// time can be subtracted from the parent's t0. It also ignores changes to the wall clock.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Child: the program's own start-up, reporting the moment its main window is exposed.
int childStartup(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::AppState state;
    ui::KestraneApp windows(state);
    ui::TForm1& main = windows.mainWindow();
    main.show();
    // The native window handle may not exist at first, so it is tested before isExposed(). Events
    // must be processed here or the window would never become exposed.
    while (!main.windowHandle() || !main.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    // The parent parses the child's whole standard output as one number, so nothing else may be
    // printed there.
    std::printf("%lld\n", nowNs());
    return 0;
}

// Works on a copy, so the caller's samples keep their order; v must not be empty. Six samples give
// index 3, the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sum of user and kernel time of the process in clock ticks, or -1 when its stat file cannot be
// opened.
long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The process name stands in parentheses and may itself contain spaces, so splitting starts
    // after the last one. "42 (a b) S 1" becomes "S 1", with the state at index 0.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields after the name: state is index 0, utime 11, stime 12.
    return fields.value(11).toLong() + fields.value(12).toLong();
}

// Tells from the kernel's IPv4 socket table whether a connection to this remote port is
// established, so the connection can be seen without asking the program under test.
bool establishedTo(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The table writes ports as four upper-case hex digits: 502 becomes ":01F6".
    const QString want = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList cols = QString::fromLatin1(raw).simplified().split(' ');
        // Column 2 is the remote end and 3 the state, where 01 means established. The simulator's
        // listening socket has the port in the local column, so it does not match. The size test
        // skips the empty last line.
        if (cols.size() > 3 && cols[2].endsWith(want) && cols[3] == QLatin1String("01"))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // This comes before the application object below, because a process may have only one and the
    // child needs a QApplication.
    if (argc > 1 && qstrcmp(argv[1], "--child-startup") == 0)
        return childStartup(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    QDir().mkpath(data + QStringLiteral("/Kestrane"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // 1. Start-up time.
    std::vector<double> startMs;
    // Seven starts with the first dropped leave six samples.
    for (int run = 0; run < 7; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(home.path());
        // Taken before start(), so creating the process and loading its libraries count as
        // start-up time.
        const long long t0 = nowNs();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-startup")});
        if (!child.waitForFinished(20000)) {
            std::fprintf(stderr, "start-up run did not finish\n");
            return 1;
        }
        const long long shown = child.readAllStandardOutput().trimmed().toLongLong();
        if (run > 0)  // the first start warms the file cache
            startMs.push_back((shown - t0) / 1e6);
    }
    std::printf("startup_to_first_window_ms median=%.1f max=%.1f runs=%zu target<300\n",
                median(startMs), *std::max_element(startMs.begin(), startMs.end()), startMs.size());

    // 2. Idle CPU while connected.
    qputenv("GATEWAY_SIM", KES_GATEWAY_SIM_EXE);
    testing::SimOptions o;
    o.scenario = QStringLiteral("demo.json");
    testing::SimProcess sim(o);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    // These settings replace the clicks in the connection window: the program is started with the
    // simulator's loopback address and port already stored and auto-connect on.
    ui::SettingsRecord s;
    s.applyDefaults();
    s.ip3 = 127;
    s.ip2 = 0;
    s.ip1 = 0;
    s.ip0 = 1;
    s.tcpPort = sim.tcpPort();
    s.tcpAutoConnect = 1;
    s.tcpLastUsed = 1;
    QFile cfg(data + QStringLiteral("/Kestrane/config.dat"));
    // A short write counts as a failure too, since the record must have exactly its fixed size.
    if (!cfg.open(QIODevice::WriteOnly) || cfg.write(s.toBytes()) != ui::SettingsRecord::kFileSize) {
        std::fprintf(stderr, "cannot write the settings file\n");
        return 1;
    }
    cfg.close();
    QProcess kes;
    kes.setProcessEnvironment(env);
    kes.setWorkingDirectory(home.path());
    kes.start(QStringLiteral(KES_KESTRANE_EXE), {});
    if (!kes.waitForStarted(5000)) {
        std::fprintf(stderr, "kestrane did not start\n");
        return 1;
    }
    bool connected = false;
    // Polls every 100 ms, for about 10 s at most.
    for (int i = 0; i < 100 && !connected; ++i) {
        QThread::msleep(100);
        connected = establishedTo(sim.tcpPort());
    }
    if (!connected) {
        std::fprintf(stderr, "kestrane did not connect to the simulator\n");
        kes.kill();
        return 1;
    }
    QThread::msleep(2000);  // the first-tick work after connecting is over
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long before = cpuTicks(kes.processId());
    const auto w0 = Clock::now();
    QThread::msleep(10000);
    const long after = cpuTicks(kes.processId());
    // Divides by the measured time, as a sleep can last longer than asked. At 100 ticks per
    // second, 5 ticks over 10 s are 0.05 s of CPU, or 0.5 %.
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    const double cpuSeconds = double(after - before) / double(ticksPerSecond);
    std::printf("idle_connected_cpu_percent=%.2f over %.1f s (cpu %.3f s) target<1\n",
                100.0 * cpuSeconds / wall, wall, cpuSeconds);
    // Asks the program to quit first and kills it only if it is still running after 3 s.
    kes.terminate();
    if (!kes.waitForFinished(3000))
        kes.kill();
    return 0;
}
