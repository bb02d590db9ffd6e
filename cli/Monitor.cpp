/*
 * Listens to DALI traffic from a gateway over TCP or USB, or turns a saved capture into CSV.
 * RunMonitor parses the options and then calls decodeFile or hands over to a Session, whose event
 * loop runs until SIGINT or SIGTERM. Received bytes pass through take and the line assembler into
 * cap_, from which standard output, the growing file, the whole file and the statistics are all
 * made. A query still waiting for its answer holds back the incremental outputs, because the
 * answer changes its row. A lost link starts a retry timer and the session goes on.
 */
#include "cli/Monitor.h"

#include "cli/Cli.h"
#include "cli/Console.h"
#include "mirovel/Capture.h"
#include "mirovel/LineAssembler.h"
#include "mirovel/RowClock.h"
#include "platform/SafeWrite.h"
#include "platform/SerialDevice.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dalicfg::cli {

namespace {

using mirovel::Capture;
using mirovel::CaptureStats;

// After parseOptions succeeds, exactly one of host, usb and decode is non-empty, and that selects
// the source. rotateBytes has a meaning with BySize alone.
struct Options {
    QString host;
    quint16 port = 5000;
    QString usb;
    QString out;
    bool csv = false;
    enum { NoRotation, Daily, BySize } rotate = NoRotation;
    qint64 rotateBytes = 0;
    bool stats = false;
    QString decode;
};

// Consumes its own copy of args from the front and returns an empty string on success, otherwise
// the message to show. Combinations are checked after the loop, so the order of the options does
// not matter.
QString parseOptions(QStringList args, Options* o) {
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // Takes the next argument whatever it looks like, even another option's name; false means
        // the list has ended.
        auto value = [&](QString* v) {
            if (args.isEmpty()) return false;
            *v = args.takeFirst();
            return true;
        };
        QString v;
        if (a == QLatin1String("--tcp")) {
            if (!value(&v)) return QStringLiteral("--tcp: нужен АДРЕС[:ПОРТ]");
            const qsizetype colon = v.lastIndexOf(QLatin1Char(':'));
            o->host = colon < 0 ? v : v.left(colon);
            if (colon >= 0) {
                bool ok = false;
                const uint p = v.mid(colon + 1).toUInt(&ok);
                if (!ok || p < 1 || p > 65535) return QStringLiteral("--tcp: неверный порт: ") + v.mid(colon + 1);
                o->port = quint16(p);
            }
            if (o->host.isEmpty()) return QStringLiteral("--tcp: нужен адрес");
        } else if (a == QLatin1String("--usb")) {
            if (!value(&o->usb)) return QStringLiteral("--usb: нужно УСТРОЙСТВО");
        } else if (a == QLatin1String("-o")) {
            if (!value(&o->out)) return QStringLiteral("-o: нужен ФАЙЛ");
        } else if (a == QLatin1String("--csv")) {
            o->csv = true;
        } else if (a == QLatin1String("--stats")) {
            o->stats = true;
        } else if (a == QLatin1String("--decode")) {
            if (!value(&o->decode)) return QStringLiteral("--decode: нужен ФАЙЛ");
        } else if (a == QLatin1String("--rotate")) {
            if (!value(&v)) return QStringLiteral("--rotate: нужно daily или РАЗМЕР");
            if (v == QLatin1String("daily")) {
                o->rotate = Options::Daily;
            } else {
                qint64 unit = 1;
                QString n = v;
                // A K, M or G in either case is a power of 1024 and is cut off before parsing:
                // "10M" gives 10 * 1048576 = 10485760 bytes. An empty value matches no suffix and
                // then fails as a number.
                const QChar last = n.isEmpty() ? QChar() : n.back().toUpper();
                if (last == QLatin1Char('K')) unit = 1024;
                else if (last == QLatin1Char('M')) unit = 1024 * 1024;
                else if (last == QLatin1Char('G')) unit = 1024LL * 1024 * 1024;
                if (unit > 1) n.chop(1);
                bool ok = false;
                const qint64 size = n.toLongLong(&ok);
                if (!ok || size <= 0) return QStringLiteral("--rotate: неверный размер: ") + v;
                o->rotate = Options::BySize;
                o->rotateBytes = size * unit;
            }
        } else {
            return QStringLiteral("monitor: неизвестный параметр: ") + a;
        }
    }
    const int sources = int(!o->host.isEmpty()) + int(!o->usb.isEmpty()) + int(!o->decode.isEmpty());
    if (sources != 1) return QStringLiteral("monitor: нужен ровно один из --tcp, --usb, --decode");
    if (o->rotate != Options::NoRotation && o->out.isEmpty())
        return QStringLiteral("--rotate: нужен -o ФАЙЛ");
    return {};
}

void printStats(Console& console, CaptureStats& stats, const Capture& c) {
    // Brings the statistics up to the newest row, so a report asked for between two ticks does not
    // lag behind the capture.
    stats.update(c);
    console.line(stats.summary());
    console.line(QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
                     .arg(QStringLiteral("адрес"), -10)
                     .arg(QStringLiteral("команды"), 9)
                     .arg(QStringLiteral("запросы"), 9)
                     .arg(QStringLiteral("ответы"), 9)
                     .arg(QStringLiteral("нет ответа"), 10)
                     .arg(QStringLiteral("ошибки"), 7)
                     .arg(QStringLiteral("последний")));
    for (int k = 0; k < CaptureStats::kTargets; ++k) {
        const CaptureStats::Target& t = stats.target(k);
        // Targets without a last-seen time had no traffic and are left out of the table.
        if (!t.lastSeen) continue;
        console.line(QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
                         .arg(Capture::targetKeyText(k), -10)
                         .arg(t.commands, 9)
                         .arg(t.queries, 9)
                         .arg(t.answers, 9)
                         .arg(t.noAnswers, 10)
                         .arg(t.errors, 7)
                         .arg(mirovel::CsvTime(t.lastSeen)));
    }
}

// The row as the monitor's log has it: "text time date".
QByteArray logRow(const Capture& c, std::size_t i, mirovel::RowClock& clock) {
    QByteArray b = c.cut(i) ? QByteArray(mirovel::kCutMark) : QByteArray();
    b += c.text(i).toUtf8();
    const std::int64_t ms = c.msecs(i);
    return b + ' ' + clock.timeUtf8(ms) + ' ' + clock.dateUtf8(ms) + "\r\n";
}

// The result is CSV whether or not --csv was given. Without -o a failed write does not change the
// exit code here; WriteOutput keeps it for OutputFailure to report.
int decodeFile(const Options& o, Console& console, std::FILE* out) {
    Capture c;
    QString error;
    if (!mirovel::LoadCaptureFile(o.decode, c, &error)) {
        console.line(QStringLiteral("Ошибка: %1: %2").arg(o.decode, error));
        return kExitFailure;
    }
    QByteArray csv = mirovel::CsvHeader();
    for (std::size_t i = 0; i < c.size(); ++i) csv += mirovel::CsvRow(c, i);
    if (o.out.isEmpty()) {
        WriteOutput(out, csv);
    } else {
        if (const platform::WriteResult r = platform::WriteFileWhole(o.out, csv); !r) {
            console.line(QStringLiteral("Ошибка: не удалось записать %1: %2").arg(o.out, r.reason));
            return kExitFailure;
        }
    }
    if (o.stats) {
        CaptureStats stats;
        printStats(console, stats, c);
    }
    return kExitOk;
}

// Global because a signal handler is given no context. run opens both ends, so just one session
// may run at a time.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte, the signal number, since printing or touching the capture is
// not allowed inside a signal handler. The pipe is non-blocking, so when it is full the byte is
// dropped and the program does not hang.
extern "C" void onSignal(int sig) {
    const char b = char(sig);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &b, 1);
}

// The user reads why the link broke in Russian; Qt's own text only where no better one is known.
QString socketErrorText(QAbstractSocket::SocketError e, const QString& qtText) {
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("шлюз отклонил соединение");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("соединение закрыто шлюзом");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("адрес шлюза не найден");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("шлюз не отвечает");
    case QAbstractSocket::NetworkError: return QStringLiteral("соединение сброшено или сеть недоступна");
    default: return qtText;
    }
}

class Session : public QObject {
public:
    // Connects the events before anything is opened. One broken TCP connection can raise both
    // errorOccurred and disconnected, so lost has to cope with being called twice for it.
    Session(const Options& o, Console& console, std::FILE* out) : o_(o), console_(console), out_(out) {
        reconnect_.setSingleShot(true);
        connect(&reconnect_, &QTimer::timeout, this, &Session::open);
        tick_.setInterval(1000);
        connect(&tick_, &QTimer::timeout, this, &Session::tick);
        connect(&tcp_, &QTcpSocket::connected, this, &Session::linked);
        connect(&tcp_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray b = tcp_.readAll();
            take(b.constData(), std::size_t(b.size()));
        });
        connect(&tcp_, &QTcpSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError e) { lost(socketErrorText(e, tcp_.errorString())); });
        connect(&tcp_, &QTcpSocket::disconnected, this, [this] { lost(QStringLiteral("соединение закрыто шлюзом")); });
    }

    int run() {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            console_.line(QStringLiteral("Ошибка: pipe"));
            return kExitFailure;
        }
        // Brings the signals back into the event loop, where printing and file work are allowed.
        // It reads until the pipe is empty, so signals that arrived together are all served.
        QSocketNotifier sigNote(signalPipe[0], QSocketNotifier::Read);
        connect(&sigNote, &QSocketNotifier::activated, this, [this] {
            char b;
            while (::read(signalPipe[0], &b, 1) == 1) {
                if (b == SIGUSR1) printStats(console_, stats_, cap_);
                else finish();
            }
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaction(s, &sa, nullptr);
        // The start time, file and CSV header are in place before open, which for USB can add the
        // first row at once.
        startFile();
        if (o_.csv && o_.out.isEmpty()) WriteOutput(out_, mirovel::CsvHeader());
        open();
        tick_.start();
        loop_.exec();
        // Default handling returns before the pipe closes; otherwise a late signal would write to
        // a descriptor that is closed or already reused.
        for (int s : {SIGINT, SIGTERM, SIGUSR1}) std::signal(s, SIG_DFL);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        return exit_;
    }

private:
    // A note is stored as a row among the received lines, so the written log itself shows where
    // the link was down.
    void note(const QString& text) {
        const QByteArray u = text.toUtf8();
        cap_.append(std::string_view(u.constData(), std::size_t(u.size())), mirovel::RowClock::now(), false, true);
        console_.line(text);
    }

    // TCP connects in the background: this returns at once, and linked or lost follows from the
    // socket's signals. A serial device gives its result immediately, so those methods are called
    // directly. abort discards what is left of the previous attempt.
    void open() {
        if (!o_.host.isEmpty()) {
            tcp_.abort();
            tcp_.connectToHost(o_.host, o_.port);
            return;
        }
        if (!serial_.open(o_.usb) || !serial_.applySettings({115200, platform::Parity::None, 1})) {
            serial_.close();
            lost(QStringLiteral("не удалось открыть %1").arg(o_.usb));
            return;
        }
        serialNote_ = std::make_unique<QSocketNotifier>(serial_.fd(), QSocketNotifier::Read);
        connect(serialNote_.get(), &QSocketNotifier::activated, this, [this] {
            char buf[16384];
            for (;;) {
                const ssize_t n = ::read(serial_.fd(), buf, sizeof buf);
                if (n > 0) take(buf, std::size_t(n));
                // A full buffer may mean more is waiting, so it reads again. A shorter read ends
                // the loop, and so do EAGAIN and EINTR, after which the next notification
                // continues.
                if (n > 0 && n == ssize_t(sizeof buf)) continue;
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    serialNote_.reset();
                    serial_.close();
                    lost(QStringLiteral("устройство %1 пропало").arg(o_.usb));
                }
                break;
            }
        });
        linked();
    }

    void linked() {
        // Success puts the retry delay back to one second. A non-zero lostAt_ means a break or
        // failed first attempts, and the note gives the length: 12300 ms shows as 12.3.
        backoffMs_ = 1000;
        if (lostAt_) {
            note(QStringLiteral("Монитор работает (перерыв %1 с)")
                     .arg(double(mirovel::RowClock::now() - lostAt_) / 1000.0, 0, 'f', 1));
            lostAt_ = 0;
        } else {
            note(QStringLiteral("Монитор работает"));
        }
        connected_ = true;
    }

    void lost(const QString& why) {
        // finish aborts the socket, and the signals from that must not be noted as a break or
        // start a retry.
        if (finishing_) return;
        if (connected_) {
            // What the line held before it broke is kept as it was; the pending part too.
            if (!rx_.RxLine.isEmpty()) {
                cap_.append(std::string_view(rx_.RxLine.constData(), std::size_t(rx_.RxLine.size())),
                            mirovel::RowClock::now(), true);
                rx_.RxLine.clear();
            }
            note(QStringLiteral("Монитор отключен: %1").arg(why));
            lostAt_ = mirovel::RowClock::now();
            connected_ = false;
        } else if (!lostAt_) {
            // Before the first success the failure is told once: lostAt_ is set here, so further
            // failed attempts stay silent.
            console_.line(QStringLiteral("Нет связи: %1").arg(why));
            lostAt_ = mirovel::RowClock::now();
        }
        // The test keeps a second signal for the same break from doubling the delay again. The
        // delays run 1, 2, 4, 8 and 16 seconds and then stay at 30, since 32 is capped.
        if (!reconnect_.isActive()) {
            reconnect_.start(backoffMs_);
            backoffMs_ = std::min(backoffMs_ * 2, 30000);
        }
    }

    void take(const char* data, std::size_t len) {
        rx_.feed(reinterpret_cast<const std::uint8_t*>(data), len, false, [this](std::string_view line, bool cut) {
            cap_.append(line, mirovel::RowClock::now(), cut);
            // An estimate for rotation by size: the line's length plus a flat 40, so a line of 20
            // bytes counts as 60. Notes are not counted.
            fileBytes_ += qint64(line.size()) + 40;
        });
        streamSettled(false);
    }

    // A row is open while it is a forward frame that expects an answer and has kAnswerNone. Other
    // rows count as final once appended.
    static bool settled(const Capture& c, std::size_t i) {
        return !(c.type(i) == dali::LineType::Forward && c.expectsAnswer(i) && c.answer(i) == dali::kAnswerNone);
    }

    // Without -o the rows go to standard output as soon as nothing can change them; a failed
    // write there is kept and ends the command with a failure.
    void streamSettled(bool all) {
        if (!o_.out.isEmpty()) return;
        QByteArray b;
        // Stops at the first open row even if later ones are settled, which keeps the order; all
        // overrides this at the end. printed_ needs no reset at rotation, because rotation
        // requires -o and then this method returns early.
        for (; printed_ < cap_.size() && (all || settled(cap_, printed_)); ++printed_)
            b += o_.csv ? mirovel::CsvRow(cap_, printed_) : logRow(cap_, printed_, clock_);
        if (!b.isEmpty()) WriteOutput(out_, b);
    }

    void startFile() {
        fileStart_ = QDateTime::currentDateTime();
        // Fixed once per file, so the growing file and the whole file that replaces it show the
        // same start time.
        fileStartLine_ = QStringLiteral("Начало мониторинга: ") + nowText() + QStringLiteral("\n\r");
        fileBytes_ = 0;
        if (!o_.out.isEmpty()) openGrowing();
    }

    QString nowText() {
        const std::int64_t now = mirovel::RowClock::now();
        return clock_.time(now) + QLatin1Char(' ') + clock_.date(now);
    }

    QString filePath() const {
        if (o_.rotate == Options::NoRotation) return o_.out;
        const QFileInfo fi(o_.out);
        const QString stamp = fileStart_.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // QFileInfo gives "." as the path of a bare name. It is dropped, so log.txt becomes
        // log-STAMP.txt, while a typed ./log.txt keeps its prefix.
        const QString dir = fi.path() == QLatin1String(".") && !o_.out.startsWith(QLatin1String("./"))
                                ? QString()
                                : fi.path() + QLatin1Char('/');
        const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
        // Two files begun within one second get a number rather than replace one another.
        QString path = dir + fi.completeBaseName() + QLatin1Char('-') + stamp + suffix;
        // written_ is the name this part of the capture already holds. Excepting it lets writeFile
        // replace the growing file and not move on to the next number.
        for (int n = 2; QFileInfo::exists(path) && path != written_; ++n)
            path = dir + fi.completeBaseName() + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n) + suffix;
        return path;
    }

    // The rows of this file, whole; on failure they stay for the next attempt.
    bool writeFile() {
        const QString path = filePath();
        written_ = path;
        const platform::WriteResult r = platform::WriteFileBy(path, [this](QIODevice& f) {
            if (!o_.csv) {
                long long received = 0;
                for (std::size_t i = 0; i < cap_.size(); ++i) received += !cap_.utf8(i);
                return mirovel::WriteMonitorLog(f, cap_, fileStartLine_,
                                                QStringLiteral("Окончание мониторинга: ") + nowText() + QStringLiteral("\n\r"),
                                                received, clock_);
            }
            QByteArray b = mirovel::CsvHeader();
            for (std::size_t i = 0; i < cap_.size(); ++i) {
                b += mirovel::CsvRow(cap_, i);
                // Passes the text on in pieces of about 1 MiB, so a long capture is not held a
                // second time as one CSV string. A short write makes the whole attempt fail.
                if (b.size() >= (1 << 20)) {
                    if (f.write(b) != b.size()) return false;
                    b.clear();
                }
            }
            return f.write(b) == b.size();
        });
        if (!r) {
            console_.line(QStringLiteral("Ошибка: не удалось записать %1: %2").arg(path, r.reason));
            return false;
        }
        growing_.close();  // replaced by the whole file
        return true;
    }

    // The file being filled: every settled row is added and pushed to the disk each second, so a
    // power cut loses at most the last second. Its head has the title and the start line; the
    // end line and the count come when the file is written whole at rotation or at the end.
    void openGrowing() {
        growing_.close();
        appended_ = 0;
        growingFailed_ = false;
        // Emptied before filePath runs, so with rotation a file that already exists, the previous
        // part included, is not taken for this one. The name found is then kept for writeFile.
        written_.clear();
        growing_.setFileName(filePath());
        written_ = growing_.fileName();
        // Cleared so that growingReason can tell a system error from a failure that set no errno,
        // for which Qt's own text is used.
        errno = 0;
        if (!growing_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            growingFailed(growingReason());
            return;
        }
        const QByteArray crLf("\r\n", 2);
        const QByteArray head =
            o_.csv ? mirovel::CsvHeader()
                   : QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r").toUtf8() + crLf +
                         fileStartLine_.toUtf8() + crLf +
                         QStringLiteral("*******************************************\n\r").toUtf8() + crLf +
                         QByteArray("\n\r") + crLf;
        errno = 0;
        if (growing_.write(head) != head.size()) growingFailed(growingReason());
    }

    // Read right after the failed call, while errno still holds the system's reason.
    QString growingReason() const {
        return errno != 0 ? platform::WriteErrorText(errno) : growing_.errorString();
    }

    void growingFailed(const QString& why) {
        // The rows stay in memory for the whole file written at rotation or at the end.
        if (!growingFailed_)
            console_.line(QStringLiteral("Ошибка: не удалось дописать %1: %2").arg(growing_.fileName(), why));
        // The message comes once per file, as openGrowing resets the flag. With the file closed,
        // appendSettled returns at once until then.
        growingFailed_ = true;
        growing_.close();
    }

    void appendSettled() {
        if (!growing_.isOpen()) return;
        QByteArray b;
        // appended_ moves forward as the text is built, so a row is added once. An open row stops
        // the loop and is taken up at a later tick, answer included.
        for (; appended_ < cap_.size() && settled(cap_, appended_); ++appended_)
            b += o_.csv ? mirovel::CsvRow(cap_, appended_) : logRow(cap_, appended_, clock_);
        errno = 0;
        if (!b.isEmpty() && growing_.write(b) != b.size()) return growingFailed(growingReason());
        // flush hands Qt's buffer to the system and fdatasync makes the system store it; without
        // the second step a power cut could still lose the rows.
        if (!growing_.flush() || ::fdatasync(growing_.handle()) != 0) growingFailed(growingReason());
    }

    void tick() {
        appendSettled();
        stats_.update(cap_);
        // Rotation waits while the last row is open, or the answer would arrive after its query
        // had left the capture. An empty capture is not rotated.
        if (o_.rotate == Options::NoRotation || cap_.size() == 0 || !settled(cap_, cap_.size() - 1)) return;
        const bool due = o_.rotate == Options::Daily ? QDate::currentDate() != fileStart_.date()
                                                     : fileBytes_ >= o_.rotateBytes;
        // A failed write leaves the capture and the start time alone, so the file is still due and
        // the next tick tries again.
        if (!due || !writeFile()) return;
        // Rows must be counted before clear drops them. startFile comes last: it opens the next
        // file and sets appended_ back to 0 to match the emptied capture.
        stats_.update(cap_);
        cap_.clear();
        stats_.restart();
        startFile();
    }

    void finish() {
        if (finishing_) return;
        // Set before the abort below, as lost checks it. Once the sources are closed no more rows
        // arrive, so the remaining ones can be written out even with answers open, and the loop is
        // left last.
        finishing_ = true;
        reconnect_.stop();
        tick_.stop();
        tcp_.abort();
        serialNote_.reset();
        serial_.close();
        streamSettled(true);
        if (!o_.out.isEmpty() && !writeFile()) exit_ = kExitFailure;
        if (o_.stats) printStats(console_, stats_, cap_);
        loop_.quit();
    }

    Options o_;
    Console& console_;
    std::FILE* out_;
    QEventLoop loop_;
    QTimer reconnect_, tick_;
    QTcpSocket tcp_;
    platform::SerialDevice serial_;
    std::unique_ptr<QSocketNotifier> serialNote_;
    mirovel::LineAssembler rx_;
    mirovel::RowClock clock_;
    // Holds the rows since the current file began, or since the session began when there is no
    // rotation. printed_ and appended_ are positions in it.
    Capture cap_;
    CaptureStats stats_;
    std::size_t printed_ = 0;
    QDateTime fileStart_;
    QString fileStartLine_;
    QString written_;  // the file this part of the capture goes to
    QFile growing_;
    std::size_t appended_ = 0;  // rows of cap_ in growing_
    bool growingFailed_ = false;
    qint64 fileBytes_ = 0;
    int backoffMs_ = 1000;
    // Time of the break or of the first failed attempt, 0 when there is none to report.
    std::int64_t lostAt_ = 0;
    bool connected_ = false;
    bool finishing_ = false;
    int exit_ = kExitOk;
};

}  // namespace

int RunMonitor(const QStringList& args, Console& console, std::FILE* out) {
    Options o;
    if (const QString error = parseOptions(args, &o); !error.isEmpty()) {
        console.line(QStringLiteral("Ошибка: ") + error);
        return kExitFailure;
    }
    // A capture that could not be kept is found out before the bus is listened to, not at the end.
    if (!o.out.isEmpty()) {
        if (const QString why = platform::FolderWriteProblemFor(o.out); !why.isEmpty()) {
            console.line(QStringLiteral("Ошибка: не удалось записать %1: %2").arg(o.out, why));
            return kExitFailure;
        }
    }
    // Decoding works on a finished file and needs no event loop, so no Session is made for it.
    if (!o.decode.isEmpty()) return decodeFile(o, console, out);
    Session s(o, console, out);
    return s.run();
}

}  // namespace dalicfg::cli
