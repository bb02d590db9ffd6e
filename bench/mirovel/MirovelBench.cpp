// Mirovel under a flood: a local TCP source sends N monitor lines as fast as it can. Reports
// lines per second (against socat copying the same stream to a file), memory per row, the
// longest event-loop stall while receiving, and the time to save the log. Then the CPU a quiet
// connected monitor uses (TCP and a serial line), and the time to paint the grid while it shows
// one very long line. Not a test.
//
//   mirovel_bench [LINES] [LONG_LINE_MB] [analyser]
//       (defaults 1000000 and 20; runs offscreen unless QT_QPA_PLATFORM is set). With
//       "analyser" the analyser window is open during the flood, and afterwards a filter is
//       set on what was received.
#include "mirovel/FormAnalyser.h"
#include "mirovel/FrameModel.h"
#include "mirovel/MonGrid.h"
#include "mirovel/MonitorModel.h"
#include "mirovel/Unit1.h"
#include "mirovel/Unit2.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <thread>

using namespace dalicfg;

namespace {

QByteArray lineText(int i) {
    return "FWD CTL 0190 A00 QUERY STATUS #" + QByteArray::number(i).rightJustified(7, '0');
}

QByteArray makeStream(int lines) {
    QByteArray s;
    s.reserve(qsizetype(lines) * 40);
    for (int i = 0; i < lines; ++i) s += lineText(i) + '\r';
    return s;
}

// Accepts one connection per run and writes the whole stream to it, then closes, or with hold
// set keeps the connection open (and quiet) until the monitor closes it.
class Source {
public:
    explicit Source(const QByteArray& stream, bool hold = false) : stream_(stream), hold_(hold) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Source() {
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    quint16 port() const { return port_; }
    void serveOnce() {
        if (thread_.joinable()) thread_.join();
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            qsizetype done = 0;
            while (done < stream_.size()) {
                const ssize_t n = ::send(c, stream_.constData() + done, std::size_t(stream_.size() - done), MSG_NOSIGNAL);
                if (n <= 0) break;
                done += n;
            }
            sent = done;
            char b;
            if (hold_)
                while (::recv(c, &b, 1, 0) > 0) {}
            ::close(c);
        });
    }
    std::atomic<qsizetype> sent{0};

private:
    const QByteArray& stream_;
    bool hold_ = false;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

long rssBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

double socatLinesPerSecond(Source& src, int lines, const QString& dir) {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) return -1;
    src.serveOnce();
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(socat, {QStringLiteral("-u"), QStringLiteral("TCP:127.0.0.1:%1").arg(src.port()),
                    QStringLiteral("OPEN:%1/socat.out,creat,trunc").arg(dir)});
    p.waitForFinished(120000);
    const double s = t.nsecsElapsed() / 1e9;
    return lines / s;
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms and returns the share of one core the process used meanwhile.
double idleCpuShare(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    QElapsedTimer t;
    t.start();
    loop.exec();
    return (cpuSeconds() - before) / (t.nsecsElapsed() / 1e9);
}

void setAddress(mirovel::TForm2* f2, quint16 port) {
    const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
    const char* octets[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i) f2->findChild<QLineEdit*>(QString::fromLatin1(names[i]))->setText(QString::fromLatin1(octets[i]));
    f2->findChild<QLineEdit*>(QStringLiteral("ePort"))->setText(QString::number(port));
}

void disconnectAll(mirovel::TForm1& form) {
    if (form.link().MonLinkState == 1) form.connectionWindow()->MonDisconnectTCP();
    if (form.link().MonLinkState == 3) form.connectionWindow()->MonDisconnectUSB();
}

// Connected to a TCP source that says nothing after its first line.
double idleTcp(mirovel::TForm1& form, int ms) {
    disconnectAll(form);
    const QByteArray hello = lineText(0) + '\r';
    Source quiet(hello, true);
    quiet.serveOnce();
    setAddress(form.connectionWindow(), quiet.port());
    form.connectionWindow()->MonConnectTCP();
    if (form.link().MonLinkState != 1) return -1;
    const int before = form.RxLineCount();
    QElapsedTimer t;
    t.start();
    while (form.RxLineCount() == before && t.elapsed() < 5000) QCoreApplication::processEvents();
    const double share = idleCpuShare(ms);
    form.connectionWindow()->MonDisconnectTCP();
    return share;
}

// Connected to a pseudo-terminal nobody writes to.
double idleUsb(mirovel::TForm1& form, const QString& link, int ms) {
    disconnectAll(form);
    auto* kind = form.connectionWindow()->findChild<QComboBox*>(QStringLiteral("cbConnType"));
    kind->setCurrentIndex(1);
    auto* ports = form.connectionWindow()->findChild<QComboBox*>(QStringLiteral("cbCOMNumUSB"));
    ports->setCurrentIndex(ports->findText(link));
    form.connectionWindow()->MonConnectUSB();
    if (form.link().MonLinkState != 3) return -1;
    idleCpuShare(100);
    const double share = idleCpuShare(ms);
    form.connectionWindow()->MonDisconnectUSB();
    kind->setCurrentIndex(0);
    return share;
}

struct PaintTimes {
    double receiveSeconds = -1;
    double firstMs = 0, worstMs = 0, meanMs = 0;
    double tooltipMs = -1;
    long rssGrowth = 0;
};

// Receives a few short lines around one line of megabytes bytes, then repaints the grid that
// shows it.
PaintTimes longLinePaint(mirovel::TForm1& form, int megabytes) {
    PaintTimes r;
    disconnectAll(form);
    form.ClearMonitor();
    QByteArray stream;
    for (int i = 0; i < 5; ++i) stream += lineText(i) + '\r';
    stream += QByteArray(qsizetype(megabytes) << 20, 'A') + '\r';
    for (int i = 5; i < 10; ++i) stream += lineText(i) + '\r';
    const long rssBefore = rssBytes();
    Source src(stream);
    src.serveOnce();
    setAddress(form.connectionWindow(), src.port());
    const int before = form.RxLineCount();
    QElapsedTimer t;
    t.start();
    form.connectionWindow()->MonConnectTCP();
    if (form.link().MonLinkState != 1) return r;
    while (form.RxLineCount() < before + 11 && t.elapsed() < 120000) QCoreApplication::processEvents();
    r.receiveSeconds = t.nsecsElapsed() / 1e9;
    if (form.RxLineCount() < before + 11) return r;

    auto* grid = form.findChild<mirovel::MonGrid*>(QStringLiteral("StringGrid1"));
    constexpr int kPaints = 5;
    double total = 0;
    for (int i = 0; i < kPaints; ++i) {
        QElapsedTimer p;
        p.start();
        grid->viewport()->repaint();
        const double ms = p.nsecsElapsed() / 1e6;
        if (i == 0) r.firstMs = ms;
        r.worstMs = std::max(r.worstMs, ms);
        total += ms;
    }
    r.meanMs = total / kPaints;

    // Hovering the long line shows its tooltip; time until the tooltip has painted.
    const QModelIndex longCell = grid->model()->index(7, 0);  // "Монитор работает", 5 lines, the long one
    const QRect cellRect = grid->visualRect(longCell);
    if (cellRect.isValid()) {
        QElapsedTimer p;
        p.start();
        QHelpEvent help(QEvent::ToolTip, cellRect.center(), grid->viewport()->mapToGlobal(cellRect.center()));
        QCoreApplication::sendEvent(grid->viewport(), &help);
        QCoreApplication::processEvents();
        r.tooltipMs = p.nsecsElapsed() / 1e6;
        QToolTip::hideText();
    }
    r.rssGrowth = rssBytes() - rssBefore;
    form.connectionWindow()->MonDisconnectTCP();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
    // A pseudo-terminal stands in for the programmer's serial line in the idle case.
    int ptyMaster = -1, ptySlave = -1;
    char ptyName[256] = {};
    const QString ptyLink = tmp.filePath(QStringLiteral("okta"));
    if (openpty(&ptyMaster, &ptySlave, ptyName, nullptr, nullptr) == 0 &&
        QFile::link(QString::fromLocal8Bit(ptyName), ptyLink))
        qputenv("KES_SERIAL_LINKS", QFile::encodeName(ptyLink));
    QApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const int longLineMb = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const bool withAnalyser = argc > 3 && QByteArray(argv[3]) == "analyser";

    const QByteArray stream = makeStream(lines);
    Source src(stream);
    const double socatRate = socatLinesPerSecond(src, lines, tmp.path());

    testing::ScriptedPrompts prompts;
    mirovel::TForm1 form;
    form.show();
    if (withAnalyser) form.analyser()->show();
    QCoreApplication::processEvents();
    auto* f2 = form.connectionWindow();
    setAddress(f2, src.port());
    QCoreApplication::processEvents();

    const long rssBefore = rssBytes();
    const std::size_t storeBefore = form.model()->store().memoryUsed();

    // The longest gap between two ticks of a 1 ms heartbeat is the longest event-loop stall. On
    // a shared machine part of a gap can be time the system ran other work; the thread's own CPU
    // time within the gap tells what the window itself spent.
    QElapsedTimer clock;
    qint64 lastBeat = 0, longestGapNs = 0, lastCpu = 0, longestCpuNs = 0, cpuOfLongestGap = 0;
    int gapsOver16 = 0, cpuGapsOver16 = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (lastBeat) {
            const qint64 gap = now - lastBeat, used = cpu - lastCpu;
            if (gap > longestGapNs) {
                longestGapNs = gap;
                cpuOfLongestGap = used;
            }
            longestCpuNs = std::max(longestCpuNs, used);
            gapsOver16 += gap > 16000000;
            cpuGapsOver16 += used > 16000000;
        }
        lastBeat = now;
        lastCpu = cpu;
    });

    src.serveOnce();
    clock.start();
    f2->bTCPConClick();
    if (form.link().MonLinkState != 1) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    heartbeat.start();
    QElapsedTimer rx;
    rx.start();
    // Sleeps between events as the window's own loop does; spinning would take the CPU the
    // sender and the receiver need.
    while (form.RxLineCount() < lines && rx.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double rxSeconds = rx.nsecsElapsed() / 1e9;
    heartbeat.stop();

    // Every line arrived, once, in order.
    const auto& store = form.model()->store();
    int bad = 0;
    const std::size_t first = 1;  // row 1 in the store is "Монитор работает"
    for (int i = 0; i < lines && first + std::size_t(i) < store.size(); ++i) {
        const QByteArray want = lineText(i);
        const auto got = store.bytes(first + std::size_t(i));
        if (got != std::string_view(want.constData(), std::size_t(want.size()))) ++bad;
    }
    const std::size_t rows = store.size() - 1;
    const long rssAfter = rssBytes();
    // Every line of this stream is different, so each row carries its whole text.
    const double textPerRow = double(lineText(lines / 2).size());
    const double storePerRow = double(store.memoryUsed() - storeBefore) / double(rows) - textPerRow;
    const double rssPerRow = double(rssAfter - rssBefore) / double(rows) - textPerRow;

    const QString logPath = tmp.filePath(QStringLiteral("bench_log.txt"));
    prompts.expectSaveFile(logPath);
    QElapsedTimer save;
    save.start();
    form.SaveLog();
    const double saveSeconds = save.nsecsElapsed() / 1e9;

    std::printf("lines sent            %d (%lld bytes)\n", lines, static_cast<long long>(stream.size()));
    std::printf("lines received        %d, rows %zu, wrong or missing %d\n", form.RxLineCount(), rows,
                bad + int(lines - std::min<std::size_t>(rows, std::size_t(lines))));
    std::printf("mirovel               %.0f lines/s (%.2f s)\n", lines / rxSeconds, rxSeconds);
    if (socatRate > 0) std::printf("socat to a file       %.0f lines/s\n", socatRate);
    else std::printf("socat to a file       (socat not installed)\n");
    std::printf("text per row          %.1f bytes\n", textPerRow);
    std::printf("row store beyond text %.1f bytes/row\n", storePerRow);
    std::printf("process RSS growth    %.1f bytes/row beyond the text (whole program, view included)\n", rssPerRow);
    std::printf("longest loop stall    %.1f ms (the window's thread ran %.1f ms of it); %d gaps over 16 ms\n",
                longestGapNs / 1e6, cpuOfLongestGap / 1e6, gapsOver16);
    std::printf("longest own work      %.1f ms of CPU between two heartbeats; %d over 16 ms\n", longestCpuNs / 1e6,
                cpuGapsOver16);
    if (socatRate > 0) std::printf("ratio to socat        %.2f\n", lines / rxSeconds / socatRate);
    std::printf("save log              %.3f s (%lld bytes)\n", saveSeconds,
                static_cast<long long>(QFileInfo(logPath).size()));

    if (withAnalyser) {
        // The frame list takes the rows in slices; then a filter goes over all of them.
        mirovel::TFormAnalyser* a = form.analyser();
        QElapsedTimer t;
        t.start();
        while (!a->model()->settled() && t.elapsed() < 600000) QCoreApplication::processEvents();
        std::printf("analyser caught up   %.2f s after the last line\n", t.nsecsElapsed() / 1e9);
        lastBeat = longestGapNs = longestCpuNs = cpuOfLongestGap = 0;
        gapsOver16 = cpuGapsOver16 = 0;
        heartbeat.start();
        t.start();
        a->findChild<QCheckBox*>(QStringLiteral("cbProblems"))->setChecked(true);
        while (!a->model()->settled() && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double filterSeconds = t.nsecsElapsed() / 1e9;
        heartbeat.stop();
        std::printf("filter over %zu rows %.2f s; longest loop stall %.1f ms (thread ran %.1f ms); %d gaps over 16 ms\n",
                    store.size(), filterSeconds, longestGapNs / 1e6, cpuOfLongestGap / 1e6, gapsOver16);
    }

    const bool ok = bad == 0 && form.RxLineCount() == lines;
    form.ClearMonitor();
    constexpr int kIdleMs = 5000;
    const double tcpIdle = idleTcp(form, kIdleMs);
    if (tcpIdle >= 0) std::printf("idle CPU, TCP          %.2f %% of a core (connected, quiet, %d s)\n", 100 * tcpIdle, kIdleMs / 1000);
    else std::printf("idle CPU, TCP          (could not connect)\n");
    const double usbIdle = ptyMaster >= 0 ? idleUsb(form, ptyLink, kIdleMs) : -1;
    if (usbIdle >= 0) std::printf("idle CPU, serial line  %.2f %% of a core (connected, quiet, %d s)\n", 100 * usbIdle, kIdleMs / 1000);
    else std::printf("idle CPU, serial line  (no pseudo-terminal)\n");

    if (longLineMb > 0) {
        const PaintTimes p = longLinePaint(form, longLineMb);
        if (p.receiveSeconds < 0) std::printf("long line             (not received)\n");
        else
            std::printf("long line of %d MB     received in %.2f s; grid repaint first %.1f ms, mean %.1f ms, "
                        "worst %.1f ms; RSS growth %.0f MB\n",
                        longLineMb, p.receiveSeconds, p.firstMs, p.meanMs, p.worstMs, p.rssGrowth / 1048576.0);
        if (p.tooltipMs >= 0) std::printf("long line tooltip     shown in %.1f ms\n", p.tooltipMs);
    }
    form.close();
    if (ptyMaster >= 0) {
        ::close(ptySlave);
        ::close(ptyMaster);
    }
    return ok ? 0 : 2;
}
