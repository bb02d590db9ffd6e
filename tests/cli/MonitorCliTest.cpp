// kestrane-cli monitor against gateway-sim: the decoded rows equal what the simulator says it
// sent, across a restart of the gateway and a reset of the connection (the gaps are noted);
// rotated files hold every line once; rows reach the file as they come, so a kill loses none of
// them; SIGTERM ends with the last file whole and the statistics printed.
#include "tests/fixtures/sim/SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using dalicfg::testing::SimOptions;
using dalicfg::testing::SimProcess;

namespace {

struct SimFrame {
    QString hex, reply;
};

std::vector<SimFrame> simFrames(const QString& log) {
    // The third group is greedy, so with several arrows in a line the last one separates the
    // reply. Lines that do not match are other log entries and are skipped.
    static const QRegularExpression re(QStringLiteral("dali (\\S+) ([0-9A-F]{4}) (.*) -> (.*)$"));
    std::vector<SimFrame> out;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (const auto m = re.match(line.trimmed()); m.hasMatch()) out.push_back({m.captured(2), m.captured(4)});
    return out;
}

// CSV records of the cli's output (the decoder's own rows carry no commas or quotes).
std::vector<QStringList> csvRows(const QByteArray& csv) {
    // Records end in CRLF and the loop starts at 1 to leave out the header. Output without any
    // record gives an empty list.
    std::vector<QStringList> rows;
    const QStringList lines = QString::fromUtf8(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) rows.push_back(lines[i].split(QLatin1Char(',')));
    return rows;
}

class MonitorCli : public ::testing::Test {
protected:
    static SimOptions gateway() {
        SimOptions o;
        o.scenario = QStringLiteral("small.json");
        o.extraArgs << QStringLiteral("--verbose");
        return o;
    }
    void startSim(SimOptions o = gateway()) {
        ASSERT_TRUE(tmp.isValid());
        sim = std::make_unique<SimProcess>(std::move(o));
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    void startCli(const QStringList& args, bool usb = false) {
        cli.setProgram(QStringLiteral(KESTRANE_CLI));
        // The monitor stream has a TCP port of its own, apart from the one the other commands use;
        // the USB programmer sends it over its serial device.
        const QStringList source = usb ? QStringList{QStringLiteral("--usb"), sim->serialPath()}
                                       : QStringList{QStringLiteral("--tcp"),
                                                     QStringLiteral("127.0.0.1:%1").arg(sim->monitorPort())};
        cli.setArguments(QStringList{QStringLiteral("monitor")} + source + args);
        cli.start();
        ASSERT_TRUE(cli.waitForStarted(30000));
    }
    // Reads the cli's output until pred holds for what came so far.
    template <class Pred>
    bool waitFor(Pred pred, int ms = 60000) {
        // Both channels are drained before the condition is tested, so it sees all output up to
        // now. The 100 ms limit lets a condition that watches files or the simulator be tested
        // again although the cli prints nothing.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            out += cli.readAllStandardOutput();
            err += cli.readAllStandardError();
            if (pred()) return true;
            cli.waitForReadyRead(100);
        }
        return pred();
    }
    void send(const char* hex) {
        const QString r = sim->control(QStringLiteral("send ") + QLatin1String(hex));
        ASSERT_TRUE(r.startsWith(QStringLiteral("OK"))) << r.toStdString();
    }
    int terminate() {
        ::kill(pid_t(cli.processId()), SIGTERM);
        EXPECT_TRUE(cli.waitForFinished(60000));
        // What the cli prints on its way out, the statistics among it, is still to be read after
        // it has exited.
        out += cli.readAllStandardOutput();
        err += cli.readAllStandardError();
        // A process ended by the signal itself counts as a crash and yields -1, so 0 proves that
        // the cli handled SIGTERM.
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir tmp;
    // Declared after sim and tmp and so destroyed before them: a cli still running after a failed
    // assertion is killed first, while its gateway and directory exist.
    QProcess cli;
    QByteArray out, err;
};

TEST_F(MonitorCli, DecodesEveryFrameAcrossAGatewayRestartAndAReset) {
    startSim();
    startCli({QStringLiteral("--csv"), QStringLiteral("--stats")});
    ASSERT_TRUE(waitFor([&] { return err.contains("Монитор работает"); })) << err.toStdString();
    const qsizetype from = sim->logText().size();
    for (const char* f : {"01A0", "7FA0", "0305", "C106", "01EE", "FFA0", "8100"}) send(f);
    ASSERT_EQ(sim->control(QStringLiteral("restart")), QStringLiteral("OK"));
    // The next frames wait for the gap to be noted; sent while the link is down, they would be
    // missing from the output and upset the count.
    ASSERT_TRUE(waitFor([&] { return err.contains("перерыв"); })) << err.toStdString();
    for (const char* f : {"0190", "0161"}) send(f);
    // The gateway resets the monitor connection (once the new one has been taken).
    ASSERT_TRUE(waitFor([&] { return sim->control(QStringLiteral("monitor reset")) == QStringLiteral("OK 1"); }));
    ASSERT_TRUE(waitFor([&] { return err.count("перерыв") >= 2; })) << err.toStdString();
    for (const char* f : {"0161", "FF00"}) send(f);
    // FF00 is the last frame sent and serves as the end mark: once its row is there, the earlier
    // ones are too.
    ASSERT_TRUE(waitFor([&] { return out.contains("FWD CTL FF00 BC OFF\r\n"); })) << out.toStdString();
    EXPECT_EQ(terminate(), 0) << err.toStdString();

    const auto sent = simFrames(sim->logText().mid(from));
    std::vector<QStringList> frames;
    // Keeps the rows of frames; the notes about gaps lack some of these fields.
    for (const QStringList& r : csvRows(out))
        if (r.size() == 6 && !r[2].isEmpty() && !r[3].isEmpty()) frames.push_back(r);
    ASSERT_EQ(frames.size(), sent.size()) << out.toStdString();
    for (std::size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE(sent[k].hex.toStdString());
        const QStringList& r = frames[k];
        // "FWD CTL " and the four digits make 12 characters. The rest is taken from the row
        // itself, so only these 12 are compared and the decoded name is left open.
        EXPECT_EQ(r[5], QStringLiteral("FWD CTL ") + sent[k].hex + r[5].mid(12));
        EXPECT_EQ(r[1], QStringLiteral("CTL"));
        if (sent[k].reply.startsWith(QLatin1String("answer "))) {
            EXPECT_TRUE(r[4].startsWith(sent[k].reply.mid(7) + QStringLiteral(" ("))) << r[4].toStdString();
        } else if (sent[k].reply == QLatin1String("framing error")) {
            EXPECT_EQ(r[4], QStringLiteral("ошибка кадра"));
        }
    }
    // The gap is in the capture; the statistics came at the end.
    EXPECT_TRUE(out.contains("Монитор отключен")) << out.toStdString();
    // Why the link broke is told in the user's language, not in the socket library's.
    static const QRegularExpression reason(QStringLiteral("Монитор отключен: ([^\\r\\n\"]*)"));
    for (auto m = reason.globalMatch(err); m.hasNext();) {
        const QString why = m.next().captured(1);
        EXPECT_FALSE(why.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << why.toStdString();
    }
    // 7FA0 was addressed to 2 * 63 + 1 = 0x7F, so the statistics have to name A63. They go to
    // stderr and leave the CSV on stdout alone.
    EXPECT_TRUE(err.contains("A63")) << err.toStdString();
    EXPECT_TRUE(err.contains("загрузка шины")) << err.toStdString();
}

TEST_F(MonitorCli, RotatedFilesHoldEveryLineOnceAndDecodeOffline) {
    startSim();
    ASSERT_EQ(sim->control(QStringLiteral("register 18 1")), QStringLiteral("OK 1"));  // simple mode
    const QString base = tmp.filePath(QStringLiteral("bus.txt"));
    startCli({QStringLiteral("-o"), base, QStringLiteral("--rotate"), QStringLiteral("1K")});
    ASSERT_TRUE(waitFor([&] { return err.contains("Монитор работает"); })) << err.toStdString();
    QStringList sentHex;
    auto files = [&] { return QDir(tmp.path()).entryList({QStringLiteral("bus-*.txt")}, QDir::Files, QDir::Name); };
    // A file the capture has moved on from is whole: its head has the end line.
    auto wholeFiles = [&] {
        int n = 0;
        for (const QString& name : files()) {
            QFile f(tmp.filePath(name));
            n += f.open(QIODevice::ReadOnly) && f.read(4096).contains("Окончание мониторинга");
        }
        return n;
    };
    // Frames until the capture has moved on to new files twice (a file holds some 20 lines).
    int i = 0;
    auto sendNext = [&] {
        const int frame = ((2 * (i++ % 64) + 1) << 8) | 0x05;
        const QString hex = QStringLiteral("%1").arg(frame, 4, 16, QLatin1Char('0')).toUpper();
        send(hex.toLatin1().constData());
        sentHex << hex;
    };
    for (int part = 1; part <= 2; ++part) {
        for (int k = 0; k < 40; ++k) sendNext();
        ASSERT_TRUE(waitFor([&] { return wholeFiles() >= part; })) << err.toStdString();
    }
    // A few rows a second after that, far below 1K: they stay in one file, however many seconds
    // they are spread over (the new file counts its own bytes, not those of the files before).
    auto filesNow = [&] {
        const QStringList names = files();
        qint64 bytes = 0;
        for (const QString& name : names) bytes += QFileInfo(tmp.filePath(name)).size();
        return std::make_pair(names.size(), bytes);
    };
    for (int burst = 0; burst < 3; ++burst) {
        const auto before = filesNow();
        sendNext();
        sendNext();
        ASSERT_TRUE(waitFor([&] { return filesNow() != before; })) << err.toStdString();
    }
    EXPECT_EQ(terminate(), 0) << err.toStdString();
    const QStringList all = files();
    ASSERT_GE(all.size(), 3) << "the last part is written at the end";
    EXPECT_EQ(wholeFiles(), all.size()) << "SIGTERM leaves the last file whole";

    QStringList got;
    std::vector<int> perFile;
    for (const QString& name : all) {
        const qsizetype before = got.size();
        QProcess decode;
        decode.start(QStringLiteral(KESTRANE_CLI), {QStringLiteral("monitor"), QStringLiteral("--decode"),
                                                    tmp.filePath(name)});
        ASSERT_TRUE(decode.waitForFinished(60000));
        ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
        for (const QStringList& r : csvRows(decode.readAllStandardOutput()))
            if (r.size() == 6 && r[5].size() == 4) got << r[5];
        perFile.push_back(int(got.size() - before));
    }
    EXPECT_EQ(got, sentHex);
    // A new file starts its size count afresh: every file but the last is filled to 1K (counted
    // at 40 bytes plus the line, a short frame line), never cut after a row or two.
    for (std::size_t f = 0; f + 1 < perFile.size(); ++f)
        EXPECT_GE(perFile[f], 8) << all[qsizetype(f)].toStdString();
    EXPECT_LE(all.size(), 3) << "two full files and the rows after them";
}

// A capture left running adds the rows to its current file as they come: killed without warning
// (as by a power cut), the file holds every row that came before, and decodes.
TEST_F(MonitorCli, RowsReachTheFileAsTheyComeSoAKillLosesNone) {
    struct Case {
        const char* name;
        QStringList args;
        const char* pattern;  // the file
    };
    const Case cases[] = {
        {"log", {QStringLiteral("-o"), QStringLiteral("live.txt")}, "live.txt"},
        {"CSV rotated by size",
         {QStringLiteral("-o"), QStringLiteral("rotated.csv"), QStringLiteral("--csv"), QStringLiteral("--rotate"),
          QStringLiteral("1M")},
         "rotated-*.csv"},
    };
    startSim();
    // The relative file names in the table land in the temporary directory because of this.
    cli.setWorkingDirectory(tmp.path());
    const char* frames[] = {"01A0", "0190", "C106", "01EE", "0305", "FF00"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous run's start message must go, or the wait below would pass before the new
        // process is listening.
        out.clear();
        err.clear();
        startCli(c.args);
        ASSERT_TRUE(waitFor([&] { return err.contains("Монитор работает"); })) << err.toStdString();
        QStringList sent;
        for (const char* f : frames) {
            send(f);
            sent << QString::fromLatin1(f);
        }
        auto file = [&] {
            const QStringList names =
                QDir(tmp.path()).entryList({QString::fromLatin1(c.pattern)}, QDir::Files, QDir::Name);
            // An empty name stands for no file yet or more than one. Opening it fails, so the wait
            // goes on; six rows stay far below the 1M limit, so one file is expected.
            return names.size() == 1 ? tmp.filePath(names[0]) : QString();
        };
        auto holdsLast = [&] {
            QFile f(file());
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("FWD CTL FF00 BC OFF");
        };
        // The last row has to be on disk while the cli still runs. SIGKILL then gives it no chance
        // to write anything more.
        ASSERT_TRUE(waitFor(holdsLast)) << err.toStdString();
        ::kill(pid_t(cli.processId()), SIGKILL);
        ASSERT_TRUE(cli.waitForFinished(60000));

        QProcess decode;
        decode.start(QStringLiteral(KESTRANE_CLI), {QStringLiteral("monitor"), QStringLiteral("--decode"), file()});
        ASSERT_TRUE(decode.waitForFinished(60000));
        ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
        QStringList got;
        for (const QStringList& r : csvRows(decode.readAllStandardOutput()))
            if (r.size() == 6 && r[5].startsWith(QLatin1String("FWD CTL "))) got << r[5].mid(8, 4);
        EXPECT_EQ(got, sent);
    }
}

// The programmer's serial line carries the same stream.
TEST_F(MonitorCli, ReadsTheProgrammersSerialLine) {
    // On CI the test is not skipped even if socat is missing, so its absence cannot go unnoticed
    // there.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty() && qgetenv("CI") != "true")
        GTEST_SKIP() << "socat is not installed (scripts/deps installs it)";
    SimOptions o = gateway();
    o.model = QStringLiteral("DALI-OKTA");
    o.usb = true;
    o.extraArgs << QStringLiteral("--usb-monitor");
    startSim(o);
    startCli({}, true);
    ASSERT_TRUE(waitFor([&] { return err.contains("Монитор работает"); })) << err.toStdString();
    send("01A0");
    send("FF00");
    // Here a space follows the text, where a CSV row would end in CRLF, because this run has no
    // --csv.
    ASSERT_TRUE(waitFor([&] { return out.contains("FWD CTL FF00 BC OFF "); })) << out.toStdString();
    EXPECT_EQ(terminate(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("FWD CTL 01A0 A00 QUERY ACTUAL LEVEL ")) << out.toStdString();
}

}  // namespace
