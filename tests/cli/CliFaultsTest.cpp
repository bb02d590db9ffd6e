// Link faults put into kestrane-cli's bus work against gateway-sim, over Modbus-TCP, Modbus-RTU
// and the USB programmer: during the device search, the reading of the devices and the emergency
// gear's read, for save, diff, report and emergency. Each run either gives what a run without
// the fault gives (the bus as the simulator holds it), or fails with exit 2, names the addresses
// it could not settle, and writes nothing.
#include "tests/cli/CliFixture.h"
#include "tests/fixtures/sim/RequireSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Two luminaires and an emergency gear, the last address of the three far up the bus.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6, "min": 150, "max": 200, "groups": [1, 9], "scenes": {"0": 100} },
    { "address": 4, "type": 6, "groups": [0, 8] },
    { "address": 30, "type": 1, "emergency": { "lampEmergencyHours": 12 } }
  ] }
})";

enum class Via { Tcp, Rtu, Usb };
enum class Cmd { Save, Diff, Report, Emergency };

constexpr int typeQuery(int a) { return (2 * a + 1) << 8 | 153; }
constexpr int minQuery(int a) { return (2 * a + 1) << 8 | 162; }
constexpr int kEnableType1 = 0xC101;

struct Row {
    const char* name;
    Via via;
    Cmd cmd;
    const char* fault;  // control command, sent once `frame` has reached the bus
    int frame;
    bool mustFail;      // past every retry: the run cannot come to the right result
};

const Row kRows[] = {
    // The search.
    {"SaveTcpDelayBeyondTimeout", Via::Tcp, Cmd::Save, "linkfault delay 1 700", typeQuery(1), false},
    {"SaveTcpAnswersLost", Via::Tcp, Cmd::Save, "regfault 26 9", typeQuery(2), true},
    {"SaveRtuCrc", Via::Rtu, Cmd::Save, "linkfault crc 3", typeQuery(4), false},
    {"SaveUsbReplyLost", Via::Usb, Cmd::Save, "linkfault reset 1", typeQuery(1), false},
    {"ReportTcpDrop", Via::Tcp, Cmd::Report, "linkfault drop 3", typeQuery(30), false},
    {"ReportUsbDelayBeyondTimeout", Via::Usb, Cmd::Report, "linkfault delay 1 2500", typeQuery(4), false},
    // The reading of the devices.
    {"SaveTcpReadAnswersLost", Via::Tcp, Cmd::Save, "regfault 26 30", minQuery(1), true},
    {"SaveUsbReadDrop", Via::Usb, Cmd::Save, "linkfault drop 2", minQuery(4), false},
    {"DiffRtuReadDelayBeyondTimeout", Via::Rtu, Cmd::Diff, "linkfault delay 1 2500", minQuery(1), false},
    {"ReportTcpEmergencyAnswersLost", Via::Tcp, Cmd::Report, "regfault 26 30", kEnableType1, true},
    // The emergency gear: found, then read.
    {"EmergencyTcpDelayBeyondTimeout", Via::Tcp, Cmd::Emergency, "linkfault delay 1 700", typeQuery(30), false},
    {"EmergencyTcpAnswersLost", Via::Tcp, Cmd::Emergency, "regfault 26 30", kEnableType1, true},
    {"EmergencyUsbCrc", Via::Usb, Cmd::Emergency, "linkfault crc 3", typeQuery(30), false},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What one run leaves: its exit code, standard output and the file it was to write.
struct Outcome {
    int exitCode = -1;
    QString out;
    QByteArray file;
    bool fileExists = false;
    QString err;
};

class CliFaults : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { dir_ = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        sims_.clear();
        baselines_.clear();
        delete dir_;
        dir_ = nullptr;
    }

    // One simulator per way of reaching it, shared by the rows; null when it does not start.
    static kt::SimProcess* simFor(Via via)
    {
        auto& sim = sims_[via];
        if (sim)
            return sim.get();
        const QString file = dir_->filePath(QStringLiteral("scenario.json"));
        QFile f(file);
        if (!f.exists() && (!f.open(QIODevice::WriteOnly) || f.write(kScenario) <= 0))
            return nullptr;
        f.close();
        kt::SimOptions o;
        o.scenario = file;
        o.rtu = via == Via::Rtu;
        o.usb = via == Via::Usb;
        if (o.usb)
            o.model = QStringLiteral("DALI-OKTA");
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            sim.reset();
        }
        return sim.get();
    }

    static QStringList connection(Via via, const kt::SimProcess& sim)
    {
        switch (via) {
        case Via::Tcp: return {"--tcp", kt::TcpOf(sim)};
        case Via::Rtu: return {"--rtu", sim.serialPath(), "--baud", "19200", "--slave", "21"};
        case Via::Usb: return {"--usb", sim.serialPath()};
        }
        return {};
    }

    static QString target(Cmd cmd)
    {
        switch (cmd) {
        case Cmd::Save: return dir_->filePath(QStringLiteral("out.dnp"));
        case Cmd::Report: return dir_->filePath(QStringLiteral("out.csv"));
        case Cmd::Diff:
        case Cmd::Emergency: break;
        }
        return {};
    }

    // The command, with the fault put in once its frame has reached the bus (none: no fault).
    static Outcome run(Via via, Cmd cmd, kt::SimProcess& sim, const Row* fault)
    {
        const QString file = target(cmd);
        if (!file.isEmpty())
            QFile::remove(file);
        QStringList args;
        const QStringList conn = connection(via, sim);
        switch (cmd) {
        case Cmd::Save: args = QStringList {"save"} + conn + QStringList {"-o", file}; break;
        case Cmd::Diff: args = QStringList {"diff"} + conn + QStringList {baselineProfile(via)}; break;
        case Cmd::Report: args = QStringList {"report"} + conn + QStringList {"-o", file}; break;
        case Cmd::Emergency: args = QStringList {"emergency"} + conn + QStringList {"--json"}; break;
        }
        sim.clearFrameLog();
        std::function<bool()> during;
        if (fault)
            during = [&sim, fault] {
                for (const QJsonValue& v : sim.frameLog().array())
                    if (v.toObject().value("frame").toInt() == fault->frame) {
                        EXPECT_TRUE(sim.control(QString::fromLatin1(fault->fault)).startsWith("OK"));
                        return true;
                    }
                return false;
            };
        const kt::CliRun r = kt::RunKestraneCli(args, during);
        Outcome o {r.exitCode, r.out, {}, false, r.err};
        if (!file.isEmpty()) {
            o.fileExists = QFileInfo::exists(file);
            o.file = readBytes(file);
        }
        return o;
    }

    // The profile a clean save wrote, which the diff rows compare the bus with.
    static QString baselineProfile(Via via)
    {
        return dir_->filePath(QStringLiteral("baseline-%1.dnp").arg(int(via)));
    }

    // What the command gives without a fault.
    static const Outcome* baseline(Via via, Cmd cmd, kt::SimProcess& sim)
    {
        const auto key = std::make_pair(via, cmd);
        auto it = baselines_.find(key);
        if (it != baselines_.end())
            return &it->second;
        if (cmd == Cmd::Diff && !baseline(via, Cmd::Save, sim))
            return nullptr;
        Outcome o = run(via, cmd, sim, nullptr);
        if (o.exitCode != 0) {
            ADD_FAILURE() << "the run without a fault failed: " << o.err.toStdString();
            return nullptr;
        }
        if (cmd == Cmd::Save) {
            QFile::remove(baselineProfile(via));
            if (!QFile::copy(target(cmd), baselineProfile(via)))
                return nullptr;
        }
        return &(baselines_[key] = o);
    }

    static QTemporaryDir* dir_;
    static std::map<Via, std::unique_ptr<kt::SimProcess>> sims_;
    static std::map<std::pair<Via, Cmd>, Outcome> baselines_;
};

QTemporaryDir* CliFaults::dir_ = nullptr;
std::map<Via, std::unique_ptr<kt::SimProcess>> CliFaults::sims_;
std::map<std::pair<Via, Cmd>, Outcome> CliFaults::baselines_;

TEST_P(CliFaults, RightOrFailsNamingTheAddressesAndWritesNothing)
{
    REQUIRE_SIM();
    const Row& row = GetParam();
    if (row.via != Via::Tcp && QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "socat is missing";
        GTEST_SKIP() << "socat is missing";
    }
    kt::SimProcess* sim = simFor(row.via);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->control(QStringLiteral("linkfault clear")).startsWith("OK"));
    const Outcome* clean = baseline(row.via, row.cmd, *sim);
    ASSERT_TRUE(clean);

    const Outcome got = run(row.via, row.cmd, *sim, &row);
    ASSERT_TRUE(sim->control(QStringLiteral("linkfault clear")).startsWith("OK"));
    if (got.exitCode == 2) {
        EXPECT_TRUE(got.err.contains(QRegularExpression(QStringLiteral("\\bA\\d+"))))
            << "no address named: " << got.err.toStdString();
        EXPECT_FALSE(got.fileExists);
        EXPECT_TRUE(got.out.isEmpty()) << got.out.toStdString();
    } else {
        EXPECT_FALSE(row.mustFail) << "exit " << got.exitCode << ": " << got.err.toStdString();
        EXPECT_EQ(got.exitCode, clean->exitCode) << got.err.toStdString();
        EXPECT_EQ(got.out, clean->out) << got.err.toStdString();
        EXPECT_EQ(got.file, clean->file);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
