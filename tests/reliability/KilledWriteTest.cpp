// A program killed while it writes its settings, its log, a network profile or a luminaire's
// settings leaves the previous file whole: a child saves the file in a loop through the
// programs' own code and is killed at random moments; after each kill the file must be one of
// the contents it was writing, whole.
#include "kestrane/Settings.h"
#include "mirovel/MonSettings.h"
#include "tests/reliability/SavedContents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace dalicfg;

namespace {

struct Case {
    const char* mode;
    const char* file;  // relative to the child's folder
    std::function<bool(const QByteArray&)> whole;
};

QByteArray configBytes(bool second)
{
    ui::SettingsRecord r;
    r.applyDefaults();
    if (second) {
        r.ip0 = 77;
        r.tcpPort = 1502;
        r.retryCount = 7;
    }
    return r.toBytes();
}

QByteArray mconfigBytes(bool second)
{
    mirovel::MonSettingsRecord r = mirovel::MonSettingsRecord::defaults();
    if (second) {
        r.IP0 = 77;
        r.Port = 5001;
        r.COMIndex = 3;
    }
    return r.encode();
}

bool wholeLog(const QByteArray& b)
{
    // The header, every row, and the last row's line ended.
    return b.startsWith("******** ") && b.contains("\r\nFIRST ROW ") && b.count('\n') >= 20008
           && b.lastIndexOf("\r\nLAST ROW ") > b.size() - 60 && b.endsWith("\r\n");
}

const Case kCases[] = {
    {"config", "Kestrane/config.dat",
     [](const QByteArray& b) { return b == configBytes(false) || b == configBytes(true); }},
    {"mconfig", "Kestrane/mconfig.dat",
     [](const QByteArray& b) { return b == mconfigBytes(false) || b == mconfigBytes(true); }},
    {"log", "dali_log.txt", wholeLog},
    {"profile", "network.dnp",
     [](const QByteArray& b) {
         return b == reliability::profileBytes(false) || b == reliability::profileBytes(true);
     }},
    {"bls", "led.bls",
     [](const QByteArray& b) {
         return b == model::FormatLEDSettingsFile(reliability::ledSettings(false))
                || b == model::FormatLEDSettingsFile(reliability::ledSettings(true));
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.mode; }

class KilledWrite : public ::testing::TestWithParam<Case> {};

TEST_P(KilledWrite, LeavesTheFileWhole)
{
    const Case& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Kestrane")));
    const QString child = QStringLiteral(KES_SAVE_LOOP);
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    constexpr int kKills = 12;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(child, {QString::fromLatin1(c.mode), dir.path()});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(p.waitForReadyRead(60000)) << "the child never saved";
        ASSERT_EQ(p.readAll().trimmed(), QByteArray("ready"));
        QThread::msleep(QRandomGenerator::global()->bounded(1, 120));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the child ended by itself";

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "kill " << kill << ": the file is gone";
        const QByteArray bytes = f.readAll();
        ASSERT_TRUE(c.whole(bytes)) << "kill " << kill << ": " << bytes.size() << " bytes, not whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KilledWrite, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
