// Colour control gear (device type 8) read and written through the DALI layer against
// gateway-sim: what is read, the frames each write puts on the bus (ENABLE DEVICE TYPE 8 right
// before each type-8 command, DTR1 before DTR0, stores twice), and unanswered values left unknown.
#include "dali/Dali.h"
#include "dali/DaliCommands.h"
#include "link/Lexic.h"
#include "model/Colour.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace dalicfg;
namespace kt = dalicfg::testing;
namespace dt8 = dalicfg::dali::dt8;
using model::ColourValue;

namespace {

// Gear 0 is tunable white with set limits (160 to 350) narrower than the physical ones (153 to
// 370), so a mix-up between the two pairs shows in the read test. Gear 1 has four channels and no
// colour temperature. Gear 2 ignores opcode 250, which is what leaves its colour values
// unanswered.
const char* const kScenario = R"({
  "bus": { "gear": [
    { "address": 0, "type": 8, "scenes": {"2": 100}, "powerOn": 200,
      "colour": { "tc": true, "physicalCoolest": 153, "physicalWarmest": 370, "coolest": 160,
                  "warmest": 350, "colour": {"tc": 250}, "sceneColours": {"2": {"tc": 300}},
                  "powerOnColour": {"tc": 200} } },
    { "address": 1, "type": 8,
      "colour": { "tc": false, "channels": 4, "colour": {"rgbwaf": [10, 20, 30, 40]} } },
    { "address": 2, "type": 8, "ignore": [250] }
  ] }
})";

// Declaration order matters: dali holds a reference to link, so link must be built before it.
// Destruction runs in reverse, so the simulator goes first and the directory with its scenario
// file outlives it.
struct Rig {
    kt::ScriptedPrompts prompts;
    QTemporaryDir dir;
    link::Link link;
    dali::Dali dali{link};
    std::unique_ptr<kt::SimProcess> sim;

    // Returns false at the first step that fails, so callers wrap it in ASSERT_TRUE. A simulator
    // that does not start also records its own error text as a test failure.
    bool start()
    {
        prompts.allow(QString());
        const QString file = dir.filePath(QStringLiteral("scenario.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(kScenario) <= 0)
            return false;
        // Closing flushes the buffered text, so the simulator process finds the complete scenario
        // when it opens the file.
        f.close();
        kt::SimOptions o;
        o.scenario = file;
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (link.tcp().connectTo("127.0.0.1", sim->tcpPort()) != platform::TcpError::None)
            return false;
        // The socket was opened directly, so the test itself has to record that the link is up
        // over TCP.
        link.LinkState = link::kTcp;
        return true;
    }
    // Returns the logged frames in bus order, so a comparison checks order and count as well as
    // values. An entry without a "frame" number would show up as 0 instead of being dropped.
    std::vector<int> frames()
    {
        std::vector<int> out;
        for (const QJsonValue& v : sim->frameLog().array())
            out.push_back(v.toObject().value(QStringLiteral("frame")).toInt());
        return out;
    }
    // The argument is a position in the simulator's gear array. It doubles as the short address
    // because the scenario lists addresses 0, 1 and 2 in that order.
    QJsonObject colour(int gear)
    {
        return sim->busState().object()[QStringLiteral("gear")].toArray()[gear].toObject()
            [QStringLiteral("colour")].toObject();
    }
};

}  // namespace

TEST(ColourModel, ReadsFeaturesLimitsAndColoursAndLeavesTheUnansweredUnknown)
{
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.start());
    auto& flags = rig.dali.MainDaliFlags;

    const model::ColourGear tw = model::ReadColourGear(rig.dali, 0, flags);
    EXPECT_EQ(tw.typeFeatures, 0x02);
    EXPECT_TRUE(tw.tcCapable());
    EXPECT_EQ(tw.coolest, 160);
    EXPECT_EQ(tw.warmest, 350);
    EXPECT_EQ(tw.physicalCoolest, 153);
    EXPECT_EQ(tw.physicalWarmest, 370);
    EXPECT_EQ(tw.actual, ColourValue::temperature(250));
    EXPECT_EQ(tw.powerOn, ColourValue::temperature(200));
    EXPECT_EQ(tw.scenes[2], ColourValue::temperature(300));
    // Comparing an optional with a plain value fails when the optional is empty. This therefore
    // checks that the scene is known to have no colour, which is a different result from an
    // unanswered query.
    EXPECT_EQ(tw.scenes[3], ColourValue{}) << "not in the scene: no colour";
    EXPECT_EQ(tw.systemFailure, ColourValue{}) << "nothing stored";

    const model::ColourGear rgb = model::ReadColourGear(rig.dali, 1, flags, false);
    EXPECT_EQ(rgb.channels(), 4);
    EXPECT_FALSE(rgb.coolest.has_value());
    ASSERT_TRUE(rgb.actual.has_value());
    EXPECT_EQ(rgb.actual->kind, ColourValue::Rgbwaf);
    // The gear has four channels, so the last two entries stay at -1 and the text below names four
    // letters.
    EXPECT_EQ(rgb.actual->rgbwaf, (std::array<int, 6>{10, 20, 30, 40, -1, -1}));
    EXPECT_EQ(model::ColourText(rgb.actual), QStringLiteral("R 10 G 20 B 30 W 40"));

    // A2 leaves QUERY COLOUR VALUE unanswered: features known, values unknown (never 0).
    const model::ColourGear mute = model::ReadColourGear(rig.dali, 2, flags);
    EXPECT_EQ(mute.typeFeatures, 0x02);
    EXPECT_FALSE(mute.coolest.has_value());
    EXPECT_FALSE(mute.actual.has_value());
    EXPECT_FALSE(mute.powerOn.has_value());
    EXPECT_EQ(mute.scenes[0], ColourValue{}) << "not in the scene: known to have no colour";
    EXPECT_EQ(model::ColourText(mute.actual), QStringLiteral("неизвестно"));
}

TEST(ColourModel, WritesPutTheirFramesInOrderAndTheGearFollows)
{
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.start());
    auto& flags = rig.dali.MainDaliFlags;
    constexpr int kEdt8 = 0xC108;
    // The address byte of a command to short address n is 2n + 1, so address 0 gives 0x01 and
    // address 1 gives the 0x0300 used in the last case.
    const int a0 = 0x0100;  // commands to short address 0

    struct Case {
        const char* what;
        // The lambdas run inside the loop, after the log is cleared, and not while the table is
        // built. They capture the rig by reference.
        std::function<dali::DaliResult()> write;
        // Must not be empty, and must end with a command to the gear under test: the loop takes
        // the target from the last frame.
        std::vector<int> frames;
        const char* key;      // in the simulator's colour state
        QJsonValue expect;
    };
    const QJsonObject tc300{{QStringLiteral("tc"), 300}};
    // The cases share one simulator, so state carries over from one to the next. 300 mirek is
    // 0x012C, sent as 0x01 in DTR1 (0xC301) and 0x2C in DTR0 (0xA32C). The request for 100 mirek
    // goes out unchanged as 0x0064, and it is the gear that ends at its limit of 160. A limit
    // store also loads DTR2 (0xC501) to select the limit, and one ENABLE DEVICE TYPE covers both
    // copies of command 242.
    const Case cases[] = {
        {"apply 300 mirek", [&] { return model::ApplyColour(rig.dali, 0, ColourValue::temperature(300), flags); },
         {0xC301, 0xA32C, kEdt8, a0 | dt8::SetTemporaryColourTemperature, kEdt8, a0 | dt8::Activate},
         "colour", tc300},
        {"apply beyond the coolest limit clamps",
         [&] { return model::ApplyColour(rig.dali, 0, ColourValue::temperature(100), flags); },
         {0xC300, 0xA364, kEdt8, a0 | 231, kEdt8, a0 | 226}, "colour",
         QJsonObject{{QStringLiteral("tc"), 160}}},
        {"warmest limit 330",
         [&] { return model::StoreColourTemperatureLimit(rig.dali, 0, dt8::LimitWarmest, 330, flags); },
         {0xC301, 0xA34A, 0xC501, kEdt8, a0 | 242, a0 | 242}, "warmest", 330},
        {"scene 5 at 120 with 320 mirek",
         [&] {
             // The colour, 320 = 0x0140, goes first as a temporary colour without Activate. DTR0
             // is then reloaded with the level, 120 = 0x78, and command 64 + 5 = 69 is sent twice.
             // The level has to come second because both values pass through DTR0.
             return model::StoreLevelWithColour(rig.dali, 0, dali::StoreDtrAsScene0 + 5, 120,
                                                ColourValue::temperature(320), flags);
         },
         {0xC301, 0xA340, kEdt8, a0 | 231, 0xA378, a0 | 69, a0 | 69}, "sceneColours",
         QJsonObject{{QStringLiteral("2"), tc300},
                     {QStringLiteral("5"), QJsonObject{{QStringLiteral("tc"), 320}}}}},
        {"RGBWAF colour", [&] {
             ColourValue c;
             c.kind = ColourValue::Rgbwaf;
             // Six channels need two rounds of three registers: 1, 2, 3 with command 235, then 4
             // and the two unset channels with command 236. A channel at -1 travels as 0xFF, which
             // the simulator reports as 255.
             c.rgbwaf = {1, 2, 3, 4, -1, -1};
             return model::ApplyColour(rig.dali, 1, c, flags);
         },
         {0xA301, 0xC302, 0xC503, kEdt8, 0x0300 | 235, 0xA304, 0xC3FF, 0xC5FF, kEdt8, 0x0300 | 236,
          kEdt8, 0x0300 | 226},
         "colour", QJsonObject{{QStringLiteral("rgbwaf"), QJsonArray{1, 2, 3, 4, 255, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the log would still hold the frames of the previous case and of the
        // start-up.
        ASSERT_TRUE(rig.sim->control(QStringLiteral("clearlog")).startsWith(QLatin1String("OK")));
        const dali::DaliResult r = c.write();
        EXPECT_TRUE(r.sent());
        EXPECT_EQ(rig.frames(), c.frames);
        // A high byte of 0x03 is a command to short address 1; the other cases all end with a
        // frame to address 0.
        const int gear = c.frames.back() >> 8 == 0x03 ? 1 : 0;
        EXPECT_EQ(rig.colour(gear).value(QString::fromLatin1(c.key)), c.expect);
    }
    // What was stored reads back.
    EXPECT_EQ(model::ReadReportedColour(rig.dali, 0, dali::QuerySceneLevel0 + 5, 0, flags),
              ColourValue::temperature(320));
    EXPECT_EQ(model::ReadColourGear(rig.dali, 0, flags, false).warmest, 330);
}

// No simulator is needed, because the link is never connected. The write reports that it was not
// sent, and the read returns empty optionals instead of zeros.
TEST(ColourModel, NothingGoesOutWithoutALink)
{
    link::Link link;
    dali::Dali dl{link};
    const dali::DaliResult r = model::ApplyColour(dl, 0, ColourValue::temperature(300), dl.MainDaliFlags);
    EXPECT_FALSE(r.sent());
    const model::ColourGear g = model::ReadColourGear(dl, 0, dl.MainDaliFlags);
    EXPECT_FALSE(g.typeFeatures.has_value());
    EXPECT_FALSE(g.actual.has_value());
    // Mirek and kelvin convert through 1,000,000 / x: 250 gives 4000, and 2700 gives 370.37, which
    // becomes 370.
    EXPECT_EQ(model::KelvinFromMirek(250), 4000);
    EXPECT_EQ(model::MirekFromKelvin(2700), 370);
}
