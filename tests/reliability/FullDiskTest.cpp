// A full disk, without root: the writer runs with files limited to a few bytes (RLIMIT_FSIZE,
// SIGXFSZ ignored), so its writes fail with EFBIG as they would with ENOSPC. For every file kind
// the old file stays as it was, the user is told why, and the command line exits with 2. A full
// standard output fails the command the same way.
#include "model/ProfileJson.h"
#include "tests/cli/CliFixture.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/reliability/SavedContents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

constexpr rlim_t kLimit = 24;  // smaller than every file written below
// The reason expected for EFBIG. A device that is really full gives ENOSPC and a different text,
// which the /dev/full test below looks for.
const QString kFull = QStringLiteral("файл слишком велик");
const QByteArray kOld = "the old file, whole";

// A file that is gone or cannot be opened reads as "<missing>", which equals none of the old
// contents, so the comparison fails and its message shows the cause.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // The settings cases live in a Kestrane subfolder that a new temporary folder does not have
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Must be called before start(). The modifier runs in the new process between fork and exec, so
// the test's own writes stay unlimited, while the ignored signal and the limit both survive the
// exec. kLimit is a constant, so the lambda captures nothing.
void limitFiles(QProcess& p)
{
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l {kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &l);
    });
}

// Each round puts an old file in place, lets the child save over it under the limit, then checks
// the child's output and the file's bytes. A new kind needs a branch in the child and a row here
// with the path the child writes to.
TEST(FullDisk, EveryFileKindOfTheWindowsKeepsTheOldFileAndSaysWhy)
{
    struct Case {
        const char* kind;
        const char* file;      // relative to the child's folder
        QByteArray old;        // what is there before
        const char* told;      // the start of what the user is told
    };
    const QByteArray profile = reliability::profileBytes(false);
    const Case cases[] = {
        {"config", "Kestrane/config.dat", QByteArray(112, '\x01'), "Не удалось сохранить настройки устройства: "},
        {"mconfig", "Kestrane/mconfig.dat", QByteArray(40, '\x02'), "Не удалось сохранить настройки устройства: "},
        {"log", "dali_log.txt", kOld, "Не удалось создать/сохранить файл лога: "},
        {"profile", "network.dnp", kOld, ""},
        {"bls", "led.bls", kOld, ""},
        {"backup", "bckp.tmp", profile, ""},
        {"report", "report.csv", kOld, "не удалось записать файл "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new folder for each case: the check at the end counts the files beside the saved one
        // and expects exactly one.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeBytes(path, c.old);
        QProcess p;
        // The child's standard error passes through to the test's own, which leaves standard
        // output with just the lines parsed below.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is capped twice: here from its first instruction, and again by its own
        // limitFiles with the LIMIT argument. Both use 24, so the second call does not try to
        // raise the hard limit.
        limitFiles(p);
        p.start(QStringLiteral(KES_FULL_DISK),
                {QString::fromLatin1(c.kind), dir.path(), QString::number(kLimit)});
        ASSERT_TRUE(p.waitForFinished(120000));
        // 0 only says that the child ran to its end; whether the save failed is read from its
        // output.
        ASSERT_EQ(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("result: failed"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("told: ") + QString::fromUtf8(c.told)))
            << out.toStdString();
        EXPECT_TRUE(out.contains(kFull)) << out.toStdString();
        EXPECT_EQ(readBytes(path), c.old);
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1u);
    }
}

// Runs the command line once and collects its exit code and output. With stdoutFile set, standard
// output goes to that file and r.out stays empty. limited puts the command under the same file
// limit as above.
kt::CliRun runCli(const QStringList& args, bool limited, const QString& stdoutFile = {})
{
    QProcess p;
    if (limited)
        limitFiles(p);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    // With the null device as input, a command that asks something reads end of file at once
    // instead of waiting for the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KESTRANE_CLI), args);
    kt::CliRun r;
    if (!p.waitForFinished(300000)) {
        // The second wait lets the killed process be reaped before QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        // ADD_FAILURE records the failure and goes on; the ASSERT macros return without a value
        // and cannot be used in a function that returns a CliRun.
        ADD_FAILURE() << "kestrane-cli did not finish";
        return r;
    }
    // A crash is turned into -1, so it cannot pass for the exit code 2 the tests expect.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Two gear with groups, one of them with a scene level, served by the simulator to the tests below
// that read a network over TCP.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6, "groups": [1], "scenes": {"0": 100} },
    { "address": 4, "type": 6, "groups": [0, 8] }
  ] }
})";

// The inputs, a profile and a monitor log, are prepared without a limit, so that only the output
// of the command under test can fail.
TEST(FullDisk, TheCommandLineKeepsTheOldFileAndExitsWithTwo)
{
    REQUIRE_SIM();
    QTemporaryDir dir;
    auto sim = kt::StartSimOn(dir, kScenario);
    ASSERT_TRUE(sim);
    const QString dnp = dir.filePath(QStringLiteral("in.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(dnp, reliability::profileBytes(true)));
    // A capture as Mirovel saves it, for the monitor's decoder.
    QProcess log;
    // The child insists on a LIMIT argument, so it gets 100000000 bytes, far more than its 200
    // rows need.
    log.start(QStringLiteral(KES_FULL_DISK), {QStringLiteral("log"), dir.path(), QStringLiteral("100000000")});
    ASSERT_TRUE(log.waitForFinished(120000));
    ASSERT_TRUE(log.readAllStandardOutput().contains("result: ok"));
    const QString capture = dir.filePath(QStringLiteral("dali_log.txt"));
    struct Case {
        const char* name;
        const char* file;
        QStringList args;  // %F: the file
        const char* told;  // %1 the file, %2 the reason
    };
    const char* const file = "не удалось записать файл %1: %2";
    const Case cases[] = {
        {"save", "net.dnp", {"save", "--tcp", kt::TcpOf(*sim), "-o", "%F"}, file},
        {"report csv", "r.csv", {"report", dnp, "-o", "%F"}, file},
        {"report html", "r.html", {"report", dnp, "-o", "%F"}, file},
        {"monitor capture", "m.csv", {"monitor", "--decode", capture, "-o", "%F"}, "не удалось записать %1: %2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeBytes(path, kOld);
        QStringList args = c.args;
        // The output path is known only once the folder exists, so it is put in here, on a copy of
        // the row's arguments.
        args.replaceInStrings(QStringLiteral("%F"), path);
        // The limit touches regular files only: the TCP talk with the simulator and the output
        // pipes go on working, and the -o file is what fails.
        const kt::CliRun r = runCli(args, true);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        // arg() with two strings fills both places in one pass, so a percent sign in the path is
        // not taken for a place. For "save" the text is the file message with the path of net.dnp,
        // a colon and kFull.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.told).arg(path, kFull)))
            << r.err.toStdString();
        // A failed save must not also announce success.
        EXPECT_FALSE(r.out.contains(QStringLiteral("сохранён"))) << r.out.toStdString();
        EXPECT_EQ(readBytes(path), kOld);
    }
}

// /dev/full accepts the open and fails each write with ENOSPC, so the failure shows only when
// output is written or flushed. Even commands that just print, such as --help, must notice it.
TEST(FullDisk, AFullStandardOutputEndsWithTwoAndAMessage)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.dnp"));
    const QString b = dir.filePath(QStringLiteral("b.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(a, reliability::profileBytes(false)));
    ASSERT_TRUE(model::profile::WriteWhole(b, reliability::profileBytes(true)));
    const QStringList cases[] = {
        {"--help"},
        {"--version"},
        {"diff", "--json", a, b},
        {"diff", a, b},
        {"report", a, "-o", dir.filePath(QStringLiteral("r.csv"))},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // No file limit here: it could stop the report's r.csv first, and the message would then
        // be about that file instead of standard output.
        const kt::CliRun r = runCli(args, false, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("Ошибка: не удалось записать в стандартный вывод: нет места на диске")))
            << r.err.toStdString();
    }
}

// The simulator is running and reachable, so a command that skipped the folder check could
// connect. That is what gives the last check its meaning: the connection message must be absent
// although a connection was possible.
TEST(FullDisk, AnOutputFolderThatCannotBeWrittenFailsBeforeTheBusIsAsked)
{
    REQUIRE_SIM();
    QTemporaryDir dir;
    auto sim = kt::StartSimOn(dir, kScenario);
    ASSERT_TRUE(sim);
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString list = dir.filePath(QStringLiteral("gateways.txt"));
    // One gateway to a line: a name, then its connection options. The --gateways case takes a
    // folder after -o, where the others take a file.
    writeBytes(list, QStringLiteral("hall --tcp %1\n").arg(kt::TcpOf(*sim)).toUtf8());
    const QString readOnly = QStringLiteral("/proc/kestrane");  // nobody, root included, writes here
    struct Case {
        QStringList args;
        QString folder;
        QString why;
    };
    const Case cases[] = {
        {{"save", "--tcp", kt::TcpOf(*sim), "-o", missing + "/x.dnp"}, missing, "папка не существует"},
        {{"report", "--tcp", kt::TcpOf(*sim), "-o", missing + "/r.csv"}, missing, "папка не существует"},
        {{"save", "--tcp", kt::TcpOf(*sim), "-o", "/proc/x.dnp"}, "/proc", ""},
        {{"save", "--gateways", list, "-o", readOnly}, readOnly, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Run without the file limit, so the folder alone can be the cause of the failure.
        const kt::CliRun r = runCli(c.args, false);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Ошибка: не удалось "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.folder)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.why)) << r.err.toStdString();
        // Nothing was asked of the gateway: no connection was even begun.
        EXPECT_FALSE(r.err.contains(QStringLiteral("подключение к"))) << r.err.toStdString();
    }
}

}  // namespace
