// Colour control gear (device type 8) on the simulated bus: features and limits, the temporary
// colour and ACTIVATE, steps, 16-bit values split across the answer and DTR0, and colours stored
// beside scene, power-on and system-failure levels.
#include "BusBench.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

constexpr int kA = 12;

json colourGear(json colour, json extra = json::object())
{
    json g = {{"address", kA}, {"type", 8}, {"colour", std::move(colour)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) g[it.key()] = it.value();
    return {{"gear", json::array({g})}};
}

const json kTunable = {{"tc", true}, {"physicalCoolest", 153}, {"physicalWarmest", 370},
                       {"coolest", 160}, {"warmest", 350}, {"colour", {{"tc", 250}}}};
const json kRgbwaf = {{"tc", false}, {"channels", 4}, {"colour", {{"rgbwaf", {10, 20, 30, 40}}}}};

struct Type8 {
    BusBench b;
    explicit Type8(json colour, json extra = json::object()) : b(colourGear(std::move(colour), std::move(extra))) {}
    int query(int cmd)
    {
        b.send(0xC108);
        return b.query(kA, cmd);
    }
    void command(int cmd)
    {
        b.send(0xC108);
        b.command(kA, cmd);
    }
    void store(int cmd)  // ENABLE DEVICE TYPE 8, the store twice
    {
        b.send(0xC108);
        b.config(kA, cmd);
    }
    void dtr16(int value)
    {
        b.send(0xC300 | (value >> 8));
        b.send(0xA300 | (value & 0xFF));
    }
    // QUERY COLOUR VALUE: high byte answered, the low byte read back from DTR0.
    int colourValue(int selector)
    {
        b.send(0xA300 | selector);
        const int high = query(250);
        if (high < 0) return high;
        const int low = b.query(kA, 152);
        return (high << 8) | low;
    }
    int colourByte(int selector)
    {
        b.send(0xA300 | selector);
        return query(250);
    }
    void temporaryTc(int mirek)
    {
        dtr16(mirek);
        command(231);
    }
    json state() const { return b.bus.dump()["gear"][0]["colour"]; }
};

TEST(ColourTest, ReportsFeaturesLimitsAndColour)
{
    struct Case {
        const char* what;
        json colour;
        int selector;  // -1: a plain query, cmd below
        int cmd;
        int answer;
    };
    const Case cases[] = {
        {"device type", kTunable, -1, -153, 8},
        {"Tc capable", kTunable, -1, 249, 0x02},
        {"four RGBWAF channels", kRgbwaf, -1, 249, 4 << 5},
        {"xy and Tc", {{"xy", true}, {"tc", true}}, -1, 249, 0x03},
        {"Tc active", kTunable, -1, 248, 0x20},
        {"RGBWAF active", kRgbwaf, -1, 248, 0x80},
        {"actual Tc", kTunable, 2, 0, 250},
        {"coolest", kTunable, 128, 0, 160},
        {"physical coolest", kTunable, 129, 0, 153},
        {"warmest", kTunable, 130, 0, 350},
        {"physical warmest", kTunable, 131, 0, 370},
        {"Tc of RGBWAF gear is unknown", kRgbwaf, 2, 0, 0xFFFF},
        {"no temporary colour yet", kTunable, 194, 0, 0xFFFF},
        {"extended version", kTunable, -1, 255, 2},
    };
    for (const Case& c : cases) {
        Type8 g(c.colour);
        int got = 0;
        if (c.selector >= 0) got = g.colourValue(c.selector);
        else if (c.cmd < 0) got = g.b.query(kA, -c.cmd);
        else got = g.query(c.cmd);
        EXPECT_EQ(got, c.answer) << c.what;
    }
    Type8 rgb(kRgbwaf);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rgb.colourByte(9 + i), 10 * (i + 1)) << "channel " << i;
    EXPECT_EQ(rgb.colourByte(13), 255) << "a fifth channel it does not have";
    // Without ENABLE DEVICE TYPE 8 the colour queries are reserved.
    Type8 g(kTunable);
    EXPECT_EQ(g.b.query(kA, 249), kNone);
}

TEST(ColourTest, ActivateFadesToTheTemporaryColourWithinTheLimits)
{
    struct Case {
        const char* what;
        int mirek;
        int actual;
        bool outOfRange;
    };
    const Case cases[] = {
        {"within the limits", 300, 300, false},
        {"cooler than coolest", 120, 160, true},
        {"warmer than warmest", 400, 350, true},
    };
    for (const Case& c : cases) {
        Type8 g(kTunable);
        g.temporaryTc(c.mirek);
        EXPECT_EQ(g.colourValue(2), 250) << c.what << ": nothing moves before ACTIVATE";
        EXPECT_EQ(g.colourValue(194), c.mirek) << c.what << ": temporary Tc";
        g.command(226);
        EXPECT_EQ(g.colourValue(2), c.actual) << c.what;
        EXPECT_EQ(g.query(248) & 0x02, c.outOfRange ? 0x02 : 0) << c.what;
        EXPECT_EQ(g.colourValue(194), 0xFFFF) << c.what << ": ACTIVATE uses up the temporary colour";
    }
    // With a fade time the colour travels: half-way after half the fade.
    Type8 f(kTunable, {{"fadeTime", 4}});  // 2.0 s
    f.temporaryTc(350);
    f.command(226);
    f.b.t += 1000 - 4 * 30;  // the four frames of the query below take their 30 ms each
    const int half = f.colourValue(2);
    EXPECT_GT(half, 280);
    EXPECT_LT(half, 320);
    f.b.t += 2000;
    EXPECT_EQ(f.colourValue(2), 350);

    // RGBWAF: RGB and WAF from DTR0/DTR1/DTR2; a MASK channel keeps its level.
    Type8 rgb(kRgbwaf);
    rgb.b.send(0xC300 | 200);
    rgb.b.send(0xC500 | 255);
    rgb.b.send(0xA300 | 100);
    rgb.command(235);
    rgb.b.send(0xA300 | 77);
    rgb.command(236);
    rgb.command(226);
    EXPECT_EQ(rgb.state()["colour"], (json {{"rgbwaf", {100, 200, 30, 77, 255, 255}}}));
}

TEST(ColourTest, StepsAndLimitsClamp)
{
    Type8 g(kTunable);
    g.temporaryTc(161);
    g.command(226);
    g.command(232);  // Tc STEP COOLER
    EXPECT_EQ(g.colourValue(2), 160);
    g.command(232);
    EXPECT_EQ(g.colourValue(2), 160) << "never past the coolest limit";
    g.command(233);  // Tc STEP WARMER
    EXPECT_EQ(g.colourValue(2), 161);

    struct Case {
        const char* what;
        int value;
        int which;  // DTR2
        int selector;
        int expect;
    };
    const Case cases[] = {
        {"coolest", 200, 0, 128, 200},
        {"coolest below the physical limit", 100, 0, 128, 153},
        {"coolest beyond warmest", 360, 0, 128, 350},
        {"warmest", 300, 1, 130, 300},
        {"warmest beyond the physical limit", 500, 1, 130, 370},
        {"warmest MASK: back to physical", 0xFFFF, 1, 130, 370},
    };
    for (const Case& c : cases) {
        Type8 t(kTunable);
        t.dtr16(c.value);
        t.b.send(0xC500 | c.which);
        t.b.send(0xC108);
        t.b.command(kA, 242);  // once is not enough
        EXPECT_EQ(t.colourValue(c.selector), c.which == 0 ? 160 : 350) << c.what;
        t.dtr16(c.value);
        t.b.send(0xC500 | c.which);
        t.store(242);
        EXPECT_EQ(t.colourValue(c.selector), c.expect) << c.what;
    }
    // The colour in force moves inside new limits.
    Type8 inside(kTunable);
    inside.dtr16(200);
    inside.b.send(0xC500 | 1);
    inside.store(242);
    EXPECT_EQ(inside.colourValue(2), 200);
}

TEST(ColourTest, StoredLevelsKeepTheTemporaryColourAndRecallIt)
{
    Type8 g(kTunable);
    // Scene 3 at 180 with 300 mirek; power on with 200 mirek; system failure with 340.
    struct Store {
        int level;
        int cmd;
        int mirek;
        int query;
    };
    const Store stores[] = {{180, 64 + 3, 300, 176 + 3}, {254, 45, 200, 163}, {100, 44, 340, 164}};
    for (const Store& s : stores) {
        g.temporaryTc(s.mirek);
        g.b.configValue(kA, s.cmd, s.level);
    }
    for (const Store& s : stores) {
        EXPECT_EQ(g.b.query(kA, s.query), s.level);
        EXPECT_EQ(g.colourValue(226), s.mirek) << "the reported colour of query " << s.query;
    }
    EXPECT_EQ(g.b.query(kA, 160), 254);
    EXPECT_EQ(g.colourValue(226), 250) << "QUERY ACTUAL LEVEL reports the actual colour";
    EXPECT_EQ(g.state()["sceneColours"]["3"], (json {{"tc", 300}}));

    g.b.command(kA, 16 + 3);  // GO TO SCENE 3
    EXPECT_EQ(g.b.query(kA, 160), 180);
    EXPECT_EQ(g.colourValue(2), 300);

    // COPY REPORT TO TEMPORARY, then ACTIVATE: the power-on colour now.
    g.b.query(kA, 163);
    g.command(238);
    g.command(226);
    EXPECT_EQ(g.colourValue(2), 200);

    g.b.configValue(kA, 64 + 3, 255);  // out of the scene: its colour goes too
    EXPECT_FALSE(g.state()["sceneColours"].contains("3"));
    g.b.config(kA, 32);  // RESET
    EXPECT_EQ(g.state()["powerOnColour"], nullptr);
}

TEST(ColourTest, ScenarioErrorsNameTheEntry)
{
    const std::pair<json, const char*> bad[] = {
        {{{"type", 6}, {"colour", {{"tc", true}}}}, "only colour gear"},
        {{{"type", 8}, {"colour", {{"tint", 3}}}}, "tint"},
        {{{"type", 8}, {"colour", {{"coolest", 100}}}}, "coolest"},
        {{{"type", 8}, {"colour", {{"colour", {{"tc", 500}}}}}}, "limits"},
        {{{"type", 8}, {"colour", {{"tc", false}}}}, "at least one"},
    };
    for (const auto& [entry, needle] : bad) {
        sim::DaliBus bus;
        try {
            bus.load({{"gear", json::array({entry})}});
            ADD_FAILURE() << entry.dump() << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
        }
    }
    // The control channel's "add" takes colour gear too: tunable white 153..370 mirek by default.
    {
        BusBench b(json {{"gear", json::array()}});
        std::string why;
        ASSERT_TRUE(b.bus.addDevice({{"address", 5}, {"type", 8}}, &why)) << why;
        b.send(0xC108);
        EXPECT_EQ(b.query(5, 249), 0x02);
        EXPECT_EQ(b.bus.dump()["gear"][0]["colour"]["colour"], (json {{"tc", 370}}));
    }
    // A dump loads back to the same colour gear.
    Type8 g(kRgbwaf);
    const json dumped = g.b.bus.dump();
    sim::DaliBus again;
    again.load(dumped);
    EXPECT_EQ(again.dump()["gear"][0]["colour"], dumped["gear"][0]["colour"]);
}

}  // namespace
}  // namespace dalicfg::testing
