// Mirovel under a flood: a local TCP source sends N monitor lines as fast as it can. Reports
// lines per second (against socat copying the same stream to a file), memory per row, the
// longest event-loop stall while receiving, and the time to save the log. Not a test.
//
//   mirovel_bench [LINES]      (default 1000000; runs offscreen unless QT_QPA_PLATFORM is set)
#include "mirovel/MonitorModel.h"
#include "mirovel/Unit1.h"
#include "mirovel/Unit2.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// Accepts one connection per run and writes the whole stream to it, then closes.
class Source {
public:
    explicit Source(const QByteArray& stream) : stream_(stream) {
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
            ::close(c);
        });
    }
    std::atomic<qsizetype> sent{0};

private:
    const QByteArray& stream_;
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
    QApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;

    const QByteArray stream = makeStream(lines);
    Source src(stream);
    const double socatRate = socatLinesPerSecond(src, lines, tmp.path());

    testing::ScriptedPrompts prompts;
    mirovel::TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    auto* f2 = form.connectionWindow();
    const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
    const char* octets[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i) f2->findChild<QLineEdit*>(QString::fromLatin1(names[i]))->setText(QString::fromLatin1(octets[i]));
    f2->findChild<QLineEdit*>(QStringLiteral("ePort"))->setText(QString::number(src.port()));
    QCoreApplication::processEvents();

    const long rssBefore = rssBytes();
    const std::size_t storeBefore = form.model()->store().memoryUsed();

    // The longest gap between two ticks of a 1 ms heartbeat is the longest event-loop stall.
    QElapsedTimer clock;
    qint64 lastBeat = 0, longestGapNs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastBeat) longestGapNs = std::max(longestGapNs, now - lastBeat);
        lastBeat = now;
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
    while (form.RxLineCount() < lines && rx.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents);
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
    const double textPerRow = double(store.textBytes()) / double(store.size());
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
    std::printf("longest loop stall    %.1f ms\n", longestGapNs / 1e6);
    std::printf("save log              %.3f s (%lld bytes)\n", saveSeconds,
                static_cast<long long>(QFileInfo(logPath).size()));
    form.close();
    return bad == 0 && form.RxLineCount() == lines ? 0 : 2;
}
