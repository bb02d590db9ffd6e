// kestrane-cli emergency against gateway-sim: the state of every emergency gear as the simulator
// holds it, tests started and followed to their results, a silent gear, and many gateways.
#include "tests/cli/CliFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// A luminaire and four emergency gear: healthy, a weak battery (half its rated duration), an
// overdue duration test with an unknown battery, a failed lamp. Time runs 3600 times faster, so
// a three-hour duration test takes three seconds.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6 },
    { "address": 30, "type": 1, "emergency": { "timeScale": 3600, "functionTestSeconds": 2,
      "lampEmergencyHours": 12, "durationResult": 90 } },
    { "address": 31, "type": 1, "groups": [3], "emergency": { "timeScale": 3600,
      "batteryCapacity": 0.5, "functionTestSeconds": 2 } },
    { "address": 32, "type": 1, "emergency": { "battery": null, "durationTestOverdue": true } },
    { "address": 33, "type": 1, "emergency": { "lampFailure": true } }
  ] }
})";

// The counterpart to kScenario: one emergency gear with no fault set, for the runs that must exit
// with 0 or report a gateway without failures.
const char* const kHealthy = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [ { "address": 5, "type": 1, "emergency": { "functionTestSeconds": 1 } } ] }
})";

class EmergencyCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    static kt::CliRun cli(const QStringList& args) { return kt::RunKestraneCli(args); }
    // The result can be null, so each test checks it before use. Simulators started in one test
    // share the fixture's directory.
    std::unique_ptr<kt::SimProcess> startSim(const char* scenario) { return kt::StartSimOn(dir_, scenario); }
    static QString tcp(const kt::SimProcess& sim) { return kt::TcpOf(sim); }

    // Indexes the "gear" array of a report by short address. Text that is not JSON gives an empty
    // map, and two entries with one address would merge into the later one, so callers check the
    // size or the key before they look at fields.
    static std::map<int, QJsonObject> gearByAddress(const QString& json)
    {
        std::map<int, QJsonObject> out;
        const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
        for (const QJsonValue& v : doc.value("gear").toArray())
            out[v.toObject().value("address").toInt()] = v.toObject();
        return out;
    }

    // The frames the simulator's bus got with this data byte right after ENABLE DEVICE TYPE 1.
    static int type1Frames(kt::SimProcess& sim, int data)
    {
        const QJsonArray log = sim.frameLog().array();
        int n = 0;
        bool enabled = false;
        for (const QJsonValue& v : log) {
            const int frame = v.toObject().value("frame").toInt();
            // The low byte is the command and the high byte the address. Short addresses and
            // groups lie below 0xA0; special commands such as DTR0 (0xA3) lie above and must not
            // count, since their low byte is plain data.
            if (enabled && (frame & 0xFF) == data && (frame >> 8) < 0xA0)
                ++n;
            enabled = frame == 0xC101 || (enabled && (frame & 0xFF) == data);
        }
        return n;
    }

    QTemporaryDir dir_;
};

TEST_F(EmergencyCliTest, EveryGearAsTheSimulatorHoldsItAndFailuresExitOne)
{
    REQUIRE_SIM();
    auto sim = startSim(kScenario);
    ASSERT_TRUE(sim);
    const kt::CliRun r = cli({"emergency", "--tcp", tcp(*sim), "--json"});
    // The command itself worked. Exit code 1 says that gear needs attention, here A32 with its
    // overdue test and A33 with its lamp.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const auto gear = gearByAddress(r.out);
    ASSERT_EQ(gear.size(), 4u) << r.out.toStdString();  // the luminaire is not emergency gear

    struct Case {
        int address;
        const char* health;
        QJsonValue battery;
        int failure;
    };
    // A31 counts as healthy with 100 percent although its battery has half the capacity: the
    // weakness shows only when a duration test runs. In the failure byte the overdue duration test
    // is bit 5 (0x20) and the failed lamp is bit 3 (0x08).
    const Case cases[] = {
        {30, "healthy", 100, 0x00},
        {31, "healthy", 100, 0x00},
        {32, "overdue", QJsonValue::Null, 0x20},
        {33, "failure", 100, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QJsonObject g = gear.at(c.address);
        EXPECT_EQ(g.value("health").toString(), c.health);
        // An absent key would be an undefined value, which does not equal null, so the report has
        // to name the battery even when its charge is unknown.
        EXPECT_EQ(g.value("batteryPercent"), c.battery) << "unknown is null, never a number";
        EXPECT_EQ(g.value("failure").toInt(), c.failure);
        EXPECT_EQ(g.value("ratedMinutes").toInt(), 180);
    }
    EXPECT_EQ(gear.at(30).value("lampEmergencyHours").toInt(), 12);
    // The scenario holds a result of 90 and the report shows 180, because the gear counts the
    // duration in steps of two minutes.
    EXPECT_EQ(gear.at(30).value("lastDurationTestMinutes").toInt(), 180);

    const kt::CliRun text = cli({"emergency", "--tcp", tcp(*sim)});
    EXPECT_EQ(text.exitCode, 1);
    for (const char* line : {"A32: ТЕСТ ПРОСРОЧЕН", "тест продолжительности просрочен",
                             "батарея: неизвестно", "A33: ОТКАЗ", "отказ аварийной лампы",
                             "Исправно: 2, отказ: 1, тест просрочен: 1, нет ответа: 0"})
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(line))) << line << "\n"
                                                                << text.out.toStdString();

    // The exit code 0 needs a bus without a single fault, which kScenario cannot give.
    auto healthy = startSim(kHealthy);
    ASSERT_TRUE(healthy);
    EXPECT_EQ(cli({"emergency", "--tcp", tcp(*healthy)}).exitCode, 0);
}

TEST_F(EmergencyCliTest, TestsStartedAndFollowedToTheSimulatedResult)
{
    REQUIRE_SIM();
    auto sim = startSim(kScenario);
    ASSERT_TRUE(sim);
    // A function test on the healthy gear passes.
    const kt::CliRun function
        = cli({"emergency", "--tcp", tcp(*sim), "--start", "function", "--address", "30", "--yes", "--wait"});
    // The exit code covers only the gear that was addressed: A32 and A33 on the same bus still
    // have their faults, and they must not turn this into 1.
    EXPECT_EQ(function.exitCode, 0) << function.out.toStdString() << function.err.toStdString();
    EXPECT_TRUE(function.out.contains(QStringLiteral("функциональный тест выполнен")))
        << function.out.toStdString();
    // Counted over all short addresses, so exactly 2 also shows that no other gear was told to
    // start.
    EXPECT_EQ(type1Frames(*sim, 227), 2) << "START FUNCTION TEST twice after ENABLE DEVICE TYPE 1";

    // A duration test on group 3 (the weak battery) fails after half its rated duration.
    const kt::CliRun duration
        = cli({"emergency", "--tcp", tcp(*sim), "--start", "duration", "--group", "3", "--yes", "--wait"});
    EXPECT_EQ(duration.exitCode, 1) << duration.out.toStdString() << duration.err.toStdString();
    EXPECT_TRUE(duration.out.contains(QStringLiteral("A31: ОТКАЗ"))) << duration.out.toStdString();
    EXPECT_TRUE(duration.out.contains(QStringLiteral("тест продолжительности не пройден")));
    // Half of the rated 180 minutes is 90, or 1 h 30 min. At 3600 times the speed this takes about
    // a second and a half, so --wait stays short.
    EXPECT_TRUE(duration.out.contains(QStringLiteral("последний тест продолжительности 1 ч 30 мин")))
        << duration.out.toStdString();
    EXPECT_FALSE(duration.out.contains(QStringLiteral("A30"))) << "only the group was tested";
}

TEST_F(EmergencyCliTest, RefusalsAndFailuresSendNoTest)
{
    REQUIRE_SIM();
    auto sim = startSim(kScenario);
    ASSERT_TRUE(sim);
    // Starts the log afresh, so the count after the loop covers the refused commands alone.
    ASSERT_TRUE(sim->control("clearlog").startsWith("OK"));
    // Not confirmed (no terminal to ask on), or asked wrongly: nothing starts.
    const QList<QStringList> refused = {
        {"emergency", "--tcp", tcp(*sim), "--start", "function"},
        {"emergency", "--tcp", tcp(*sim), "--start", "soon", "--yes"},
        {"emergency", "--tcp", tcp(*sim), "--start", "function", "--address", "64", "--yes"},
        {"emergency", "--tcp", tcp(*sim), "--start", "function", "--address", "1", "--group", "2", "--yes"},
        {"emergency", "--tcp", tcp(*sim), "--wait"},
    };
    for (const QStringList& args : refused) {
        const kt::CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Ошибка:"))) << r.err.toStdString();
    }
    EXPECT_EQ(type1Frames(*sim, 227), 0);

    // A gear that stops answering its failure status is unknown: exit 2, never "healthy".
    ASSERT_TRUE(sim->control("reading 30 ignore 252").startsWith("OK"));
    const kt::CliRun silent = cli({"emergency", "--tcp", tcp(*sim), "--json"});
    // A32 and A33 alone would give 1. A gear whose state could not be read ranks higher, so the
    // run ends with 2.
    EXPECT_EQ(silent.exitCode, 2);
    const auto gear = gearByAddress(silent.out);
    // Checked first because at() throws on an absent key. The silent gear has to stay in the
    // report rather than be left out of it.
    ASSERT_TRUE(gear.count(30)) << silent.out.toStdString();
    EXPECT_EQ(gear.at(30).value("health").toString(), "unknown");
    // isNull() is false for an absent key, so the field must be present and explicitly null; a 0
    // here would read as "no failures".
    EXPECT_TRUE(gear.at(30).value("failure").isNull());

    // No gateway at all.
    const kt::CliRun dead = cli({"emergency", "--tcp", QStringLiteral("127.0.0.1:%1").arg(kt::freeTcpPort())});
    EXPECT_EQ(dead.exitCode, 2);
    EXPECT_TRUE(dead.err.contains(QStringLiteral("не удалось подключиться"))) << dead.err.toStdString();
}

TEST_F(EmergencyCliTest, ManyGatewaysInParallelWithASummaryEach)
{
    REQUIRE_SIM();
    auto a = startSim(kScenario);
    auto b = startSim(kHealthy);
    ASSERT_TRUE(a && b);
    const QString list = dir_.filePath(QStringLiteral("gateways.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first arg() fills %1 and %2, the second the remaining %3 with a port on which the
    // connection is expected to fail.
    f.write(QStringLiteral("hall-1 --tcp %1\nhall-2 --tcp %2\ncellar --tcp 127.0.0.1:%3\n")
                .arg(tcp(*a), tcp(*b))
                .arg(kt::freeTcpPort())
                .toUtf8());
    f.close();
    const QString out = dir_.filePath(QStringLiteral("reports"));
    const kt::CliRun r = cli({"emergency", "--gateways", list, "-o", out});
    // The unreachable cellar decides the exit code: hall-1 with its faults would give only 1. Both
    // halls must still be reported in full.
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("hall-1: аварийных светильников: 4, исправно: 2, отказ: 1, "
                                              "тест просрочен: 1, нет ответа: 0")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("hall-2: аварийных светильников: 1, исправно: 1")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("cellar: ОШИБКА"))) << r.out.toStdString();
    QFile report(QDir(out).filePath(QStringLiteral("hall-1.json")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The file for each gateway has the same "gear" array as the --json output, so the same helper
    // reads it. Four entries, as the luminaire is left out here too.
    EXPECT_EQ(gearByAddress(QString::fromUtf8(report.readAll())).size(), 4u);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("cellar.json"))));
}

// Failed test results alone, with no lamp, circuit or battery fault: failures in the report and
// in the exit code.
TEST_F(EmergencyCliTest, FailedTestResultsAloneAreFailures)
{
    REQUIRE_SIM();
    auto sim = startSim(R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 43, "type": 1, "emergency": { "functionTestFailed": true } },
    { "address": 44, "type": 1, "emergency": { "durationTestFailed": true } }
  ] }
})");
    ASSERT_TRUE(sim);
    // No address or group is given, so the summary must count both gear, with neither of them
    // healthy.
    const kt::CliRun r = cli({"emergency", "--tcp", tcp(*sim)});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    for (const char* line : {"A43: ОТКАЗ", "функциональный тест не пройден", "A44: ОТКАЗ",
                             "тест продолжительности не пройден",
                             "Исправно: 0, отказ: 2, тест просрочен: 0, нет ответа: 0"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r.out.toStdString();
}

}  // namespace

// As the tests run the command through QProcess, the application object has to exist before
// RUN_ALL_TESTS() and stay alive until it returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
