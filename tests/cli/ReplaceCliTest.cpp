// kestrane-cli replace against gateway-sim: a failed gear, a sensor and two gear replaced at
// once take their old addresses and the profile's settings (a following diff finds nothing);
// the refusals change nothing on the bus.
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/cli/CliFixture.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Settings away from the factory values, so that a new gear holds them only when written.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 0, "type": 6, "min": 20, "max": 200, "groups": [0, 9], "fadeTime": 3,
      "fadeRate": 5, "powerOn": 150, "systemFailure": 120, "scenes": {"0": 100, "3": 50} },
    { "address": 1, "type": 6, "min": 30, "max": 180, "groups": [1, 12], "scenes": {"1": 77},
      "fadeTime": 6 },
    { "address": 2, "type": 4, "physicalMin": 40, "min": 60, "max": 220, "groups": [15],
      "powerOn": 200 }
  ],
  "sensors": [
    { "motionAddress": 10, "lightAddress": 11, "groups": [2], "threshold": 150, "holdTime": 4,
      "targetLux": 600 }
  ] }
})";

using kt::CliRun;

class ReplaceCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        profile_ = dir_.filePath(QStringLiteral("hall.dnp"));
    }

    static kt::CliRun cli(const QStringList& args) { return kt::RunKestraneCli(args); }

    // Starts the simulator and saves its network as the profile.
    void startAndSave()
    {
        const QString file = dir_.filePath(QStringLiteral("scenario.json"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kScenario) > 0);
        f.close();
        kt::SimOptions o;
        o.scenario = file;
        sim_ = std::make_unique<kt::SimProcess>(o);
        QString error;
        ASSERT_TRUE(sim_->start(&error)) << error.toStdString();
        const CliRun save = cli({"save", "--tcp", tcp(), "-o", profile_});
        ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    }

    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(sim_->tcpPort()); }

    void control(const QString& line)
    {
        const QString r = sim_->control(line);
        ASSERT_TRUE(r.startsWith(QLatin1String("OK"))) << line.toStdString() << ": " << r.toStdString();
    }

    CliRun replace(const QStringList& extra) { return cli(QStringList{"replace", "--tcp", tcp(), profile_} + extra); }

    // The simulated gear (not sensors) by short address.
    QJsonObject gearAt(int addr)
    {
        for (const QJsonValue& v : sim_->busState().object().value("gear").toArray())
            if (v.toObject().value("address").toInt(-1) == addr)
                return v.toObject();
        return {};
    }

    // Frames of the configurator that store settings in a device (levels, scenes, groups): none
    // may reach the bus when a replacement is refused. Giving new gear an address is not one.
    QStringList storingFrames()
    {
        QStringList out;
        for (const QJsonValue& v : sim_->frameLog().array()) {
            const QJsonObject f = v.toObject();
            if (f.value("source").toString() != QLatin1String("gateway"))
                continue;
            const int frame = f.value("frame").toInt();
            const int hi = frame >> 8, lo = frame & 0xFF;
            if (hi < 0xA0 && (hi & 1) && lo >= 32 && lo <= 127)
                out << f.value("hex").toString();
        }
        return out;
    }

    QTemporaryDir dir_;
    QString profile_;
    std::unique_ptr<kt::SimProcess> sim_;
};

TEST_F(ReplaceCliTest, NewGearTakesTheMissingAddressAndTheProfilesSettings)
{
    REQUIRE_SIM();
    ASSERT_NO_FATAL_FAILURE(startAndSave());
    control(QStringLiteral("remove 1"));
    control(QStringLiteral(R"(add {"type": 6})"));  // factory settings, no short address

    const CliRun run = replace({"--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("заменено, настройки записаны и проверены")))
        << run.out.toStdString();
    const QJsonObject g = gearAt(1);
    EXPECT_EQ(g.value("min").toInt(), 30);
    EXPECT_EQ(g.value("max").toInt(), 180);
    EXPECT_EQ(g.value("groups").toArray(), (QJsonArray{1, 12}));

    const CliRun diff = cli({"diff", "--tcp", tcp(), profile_});
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString();
    // Done once, there is nothing left to replace.
    const CliRun again = replace({"--yes"});
    EXPECT_EQ(again.exitCode, 1) << again.out.toStdString() << again.err.toStdString();
}

TEST_F(ReplaceCliTest, SensorsTwoChannelsAndTwoGearAtOnce)
{
    REQUIRE_SIM();
    ASSERT_NO_FATAL_FAILURE(startAndSave());
    struct Case {
        const char* what;
        QStringList setup;
        QStringList expectPlan;
    };
    const std::vector<Case> cases = {
        // A new sensor gets the two lowest free addresses first, then moves as a pair.
        {"sensor", {"remove 10", R"(add {"kind": "sensor"})"}, {"→ A10", "→ A11"}},
        // The dimmer without an address is given A1 (the lowest free) by the gateway and moves
        // on to a free address outside the profile; the LED gear fitted with address 3 takes A1.
        {"two gear",
         {"remove 1", "remove 2", R"(add {"type": 6, "address": 3})",
          R"(add {"type": 4, "physicalMin": 40})"},
         {"A3 → A1", "A63 → A2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& line : c.setup)
            control(line);
        const CliRun run = replace({"--yes"});
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        for (const QString& step : c.expectPlan)
            EXPECT_TRUE(run.out.contains(step)) << step.toStdString() << "\n" << run.out.toStdString();
        const CliRun diff = cli({"diff", "--tcp", tcp(), profile_});
        EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString();
    }
}

TEST_F(ReplaceCliTest, RefusalsNameTheProblemAndWriteNothing)
{
    REQUIRE_SIM();
    ASSERT_NO_FATAL_FAILURE(startAndSave());
    // A profile of another installation: none of its addresses answers with its type.
    const QString foreign = dir_.filePath(QStringLiteral("foreign.dnp"));
    {
        model::ProfileRecord r;
        r.addr = 40;
        r.type = 6;
        r.name = QStringLiteral("Чужой");
        ASSERT_TRUE(model::profile::WriteWhole(foreign, model::BuildProfileFile({r}, {})));
    }
    struct Case {
        const char* what;
        QStringList setup;  // applied once, on top of the cases before
        QStringList args;
        int exitCode;
        const char* message;
    };
    // After "remove 1" the new dimmer is put on A1 by the gateway and moved on to A63.
    const std::vector<Case> cases = {
        {"nothing missing", {}, {"--yes"}, 1, "Заменять нечего"},
        {"other type, not proposed", {"remove 1", R"(add {"type": 4, "physicalMin": 40})"}, {"--yes"}, 2,
         "однозначно сопоставить"},
        {"other type, not confirmed", {}, {"--map", "63=1"}, 2, "другой тип устройства"},
        {"two new gear for one address", {R"(add {"type": 6, "address": 5})"},
         {"--yes", "--map", "63=1", "--map", "5=1"}, 2, "несколько новых устройств"},
        {"an address that answers", {}, {"--yes", "--map", "5=0"}, 2, "не входит в число отсутствующих"},
        {"not a new gear", {}, {"--yes", "--map", "2=1"}, 2, "нет нового устройства"},
        {"bad map", {}, {"--yes", "--map", "5-1"}, 2, "НОВЫЙ=СТАРЫЙ"},
        {"foreign profile", {}, {"--yes", "--foreign"}, 2, "не подходит к этой сети"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& line : c.setup)
            control(line);
        sim_->clearFrameLog();
        QStringList args = c.args;
        CliRun run;
        if (args.removeAll(QStringLiteral("--foreign")) > 0)
            run = cli(QStringList{"replace", "--tcp", tcp(), foreign} + args);
        else
            run = replace(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.message)))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(storingFrames(), QStringList{});
    }
    // The dimmer was given an address and nothing else; A1 stays free.
    EXPECT_EQ(gearAt(63).value("type").toInt(), 4);
    EXPECT_EQ(gearAt(63).value("min").toInt(), 40);
    EXPECT_TRUE(gearAt(1).isEmpty());
}

}  // namespace
