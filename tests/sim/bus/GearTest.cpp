// Control gear: queries, levels, the repeat rule, storing rules, memory banks, device types.
#include "BusBench.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

// These tests run simulated DALI control gear built from JSON, drive it with 16-bit frames through
// BusBench and compare the backward answers. The high byte of a frame selects a short address,
// group, broadcast or special command, and the low byte carries a level, command or data value.
// Table tests that change state build a new bench for each row, so no row inherits levels or
// registers from another. The other tests keep one bench on purpose: DTR contents, write enable,
// device type enable and the clock carry over from frame to frame, so the order of their sends
// matters.
json oneGear(json gear) { return {{"gear", json::array({std::move(gear)})}}; }

// The limits and stored values differ from one another, so an answer taken from the wrong field
// shows up. Tests that need another setup change a copy.
const json kLuminaire = {{"address", 5},  {"type", 6},       {"maker", true},    {"physicalMin", 10},
                         {"min", 20},     {"max", 200},      {"powerOn", 150},   {"systemFailure", 255},
                         {"fadeTime", 4}, {"fadeRate", 9},   {"groups", {1, 9}}, {"scenes", {{"0", 100}, {"15", 30}}},
                         {"level", 120},  {"firmware", "2.15"}, {"serial", "0123-4567-89AB-CDEF"}};

TEST(GearTest, AnswersTheStandardQueries) {
    BusBench b(oneGear(kLuminaire));
    struct Case { int cmd; int answer; };
    // Packed answers: 165 holds the fade time in the high nibble and the fade rate in the low one,
    // so 4 and 9 give 0x49. Group 1 is bit 1 of 192 and group 9 is bit 1 of 193, hence 0x02 twice.
    // Scene 1 is not configured and reads 255.
    const Case cases[] = {
        {144, 0x80 | 0x04},  // power failure since start, lamp on
        {145, 0xFF}, {146, kNone}, {147, 0xFF}, {148, kNone}, {149, kNone}, {150, kNone},
        {151, 1},    {153, 6},     {154, 10},   {155, 0xFF},
        {160, 120},  {161, 200},   {162, 20},   {163, 150}, {164, 255}, {165, 0x49},
        {176, 100},  {177, 255},   {191, 30},
        {192, 0x02}, {193, 0x02},
        {194, 0xFF}, {195, 0xFF},  {196, 0xFF},
        {158, kNone}, {198, kNone}, {238, kNone}, {255, kNone},  // reserved, or needs ENABLE DEVICE TYPE
    };
    for (const Case& c : cases) EXPECT_EQ(b.query(5, c.cmd), c.answer) << "query " << c.cmd;
    EXPECT_EQ(b.query(6, 160), kNone) << "nobody at A06";
    // A group address byte is 0x80 | group << 1, with the lowest bit set for a command: group 1
    // gives 0x83.
    EXPECT_EQ(b.send(0x8300 | 160), 120) << "group 1";
    EXPECT_EQ(b.send(0xFF00 | 161), 200) << "broadcast";
    // 0xA3, 0xC3 and 0xC5 load DTR0, DTR1 and DTR2. Three different values show a mix-up between
    // the registers that 152, 156 and 157 read back.
    b.send(0xA300 | 77);
    b.send(0xC300 | 78);
    b.send(0xC500 | 79);
    EXPECT_EQ(b.query(5, 152), 77);
    EXPECT_EQ(b.query(5, 156), 78);
    EXPECT_EQ(b.query(5, 157), 79);
}

TEST(GearTest, ConfigurationCommandsActOnlyWhenRepeatedAtOnce) {
    struct Case { const char* what; std::vector<std::pair<int, double>> frames; int max; };
    // Short address 5 with the command bit gives 11, so the frame is 0x0B2A: command 42, which
    // stores DTR0 as the max level.
    const int store = (2 * 5 + 1) << 8 | 42;
    // A max of 180 means the command acted, 200 that it did not. The gap comes before its frame,
    // so the first gap of a row does not separate a pair. The DTR0 frame in between loads the same
    // 180, so only the interruption can stop the store.
    const Case cases[] = {
        {"once", {{store, 30}}, 200},
        {"twice", {{store, 30}, {store, 30}}, 180},
        {"twice, 150 ms apart", {{store, 30}, {store, 150}}, 200},
        {"twice with a query between", {{store, 30}, {0x0BA0, 30}, {store, 30}}, 200},
        {"twice with DTR0 between", {{store, 30}, {0xA300 | 180, 30}, {store, 30}}, 200},
        {"three times", {{store, 30}, {store, 30}, {store, 30}}, 180},
    };
    for (const Case& c : cases) {
        BusBench b(oneGear(kLuminaire));
        b.send(0xA300 | 180);
        for (auto [frame, gap] : c.frames) b.send(frame, gap);
        EXPECT_EQ(b.query(5, 161), c.max) << c.what;
    }
}

// A third identical frame starts a new pair, it does not act again. RANDOMISE shows it: every
// time it acts the gear draws a new random address, and a fresh gear draws the same ones.
TEST(GearTest, AThirdIdenticalFrameIsANewFirst) {
    // Returns the 24-bit random address after the given number of RANDOMISE frames, joined from
    // its high, middle and low bytes. It reads 0xFFFFFF until a pair has acted.
    auto randomAfter = [](int times) {
        BusBench b(oneGear(kLuminaire));
        b.twice(0xA500);  // INITIALISE, all gear
        for (int i = 0; i < times; ++i) b.send(0xA700);
        return b.query(5, 194) << 16 | b.query(5, 195) << 8 | b.query(5, 196);
    };
    const int once = randomAfter(2);
    EXPECT_NE(once, 0xFFFFFF) << "a pair acts";
    EXPECT_EQ(randomAfter(1), 0xFFFFFF) << "a single frame does not";
    // If the third frame also paired with the second, the gear would draw a second address and
    // this would differ from the result of one pair.
    EXPECT_EQ(randomAfter(3), once) << "three frames act once";
    EXPECT_NE(randomAfter(4), once) << "four frames act twice";
}

TEST(GearTest, StoringFollowsTheLimits) {
    // Gear: physical minimum 10, min 20, max 200, level 120.
    struct Case { int cmd; int dtr0; int query; int answer; };
    // Each row loads DTR0, runs one command and reads back one value, which need not be the one
    // stored: lowering max to 100 is checked through the level, which drops from 120. Fade rows
    // keep the other nibble, so fade time 20 gives 0xF9 with rate 9 untouched. Adding group 4 to
    // group 1 gives 0x10 | 0x02 = 0x12.
    const Case cases[] = {
        {42, 15, 161, 20},    // max below min stores min
        {42, 255, 161, 254},  // MASK as max stores 254
        {42, 100, 160, 100},  // the level moves under the new max
        {43, 230, 162, 200},  // min above max stores max
        {43, 5, 162, 10},     // min below the physical minimum
        {43, 150, 160, 150},  // the level moves over the new min
        {44, 255, 164, 255},
        {45, 0, 163, 0},
        {46, 20, 165, 0xF9},  // fade time at most 15
        {47, 0, 165, 0x41},   // fade rate at least 1
        {47, 99, 165, 0x4F},
        {64 + 3, 77, 176 + 3, 77},
        {64 + 0, 255, 176 + 0, 255},  // 255 takes the gear out of the scene
        {80 + 15, 0, 176 + 15, 255},  // REMOVE FROM SCENE
        {96 + 4, 0, 192, 0x12},       // ADD TO GROUP
        {112 + 9, 0, 193, 0x00},      // REMOVE FROM GROUP
        {33, 0, 152, 120},            // STORE ACTUAL LEVEL IN DTR0
    };
    for (const Case& c : cases) {
        BusBench b(oneGear(kLuminaire));
        b.configValue(5, c.cmd, c.dtr0);
        EXPECT_EQ(b.query(5, c.query), c.answer) << "command " << c.cmd << " with DTR0 " << c.dtr0;
    }
}

TEST(GearTest, LevelCommands) {
    // Fade time 0, fade rate 7 (45 steps/s: UP and DOWN move 9 steps), min 20, max 200.
    json gear = kLuminaire;
    // With no fade time, direct levels and scenes are reached at once; UP and DOWN still fade, at
    // the fade rate.
    gear["fadeTime"] = 0;
    gear["fadeRate"] = 7;
    struct Case { const char* what; std::vector<int> frames; int level; int status; };
    const int A = 2 * 5 + 1;
    // Status bits: 0x04 lamp on, 0x08 limit error, 0x10 fade running, 0x80 power failure. Rows
    // that give the gear no new level (MASK, a group it is not in) keep 0x84; the others clear
    // 0x80. UP covers 45 steps/s for 0.2 s, so 120 becomes 129. Address byte 0x92 is group 9, 0x84
    // is group 2.
    const Case cases[] = {
        {"DAPC", {0x0A00 | 77}, 77, 0x04},
        {"DAPC above max", {0x0A00 | 250}, 200, 0x0C},
        {"DAPC below min", {0x0A00 | 2}, 20, 0x0C},
        {"DAPC MASK keeps the level", {0x0A00 | 255}, 120, 0x84},
        {"DAPC 0", {0x0A00}, 0, 0x00},
        {"OFF", {A << 8 | 0}, 0, 0x00},
        {"UP", {A << 8 | 1}, 129, 0x14},
        {"DOWN", {A << 8 | 2}, 111, 0x14},
        {"UP when off stays off", {A << 8 | 0, A << 8 | 1}, 0, 0x00},
        {"STEP UP", {A << 8 | 3}, 121, 0x04},
        {"STEP DOWN", {A << 8 | 4}, 119, 0x04},
        {"RECALL MAX", {A << 8 | 5}, 200, 0x04},
        {"RECALL MIN", {A << 8 | 6}, 20, 0x04},
        {"STEP DOWN AND OFF at min", {A << 8 | 6, A << 8 | 7}, 0, 0x00},
        {"ON AND STEP UP when off", {A << 8 | 0, A << 8 | 8}, 20, 0x04},
        {"GO TO SCENE 0", {A << 8 | 16}, 100, 0x04},
        {"GO TO SCENE 1 (MASK)", {A << 8 | 17}, 120, 0x84},
        {"GO TO SCENE 15", {A << 8 | 31}, 30, 0x04},
        {"group DAPC", {0x9200 | 66}, 66, 0x04},
        {"broadcast DAPC", {0xFE00 | 66}, 66, 0x04},
        {"other group", {0x8400 | 66}, 120, 0x84},
    };
    for (const Case& c : cases) {
        BusBench b(oneGear(gear));
        for (int f : c.frames) b.send(f);
        b.t += 300;  // UP and DOWN fade over 200 ms
        EXPECT_EQ(b.query(5, 160), c.level) << c.what;
        // The table lists the status during the fade; by now the fade has ended, so its bit is
        // taken out of the expected value.
        EXPECT_EQ(b.query(5, 144), c.status & ~0x10) << c.what;
    }
}

TEST(GearTest, FadeRunsOverTheFadeTime) {
    json gear = kLuminaire;
    gear["fadeTime"] = 4;  // 2.0 s
    gear["level"] = 0;
    BusBench b(oneGear(gear));
    b.arc(5, 200);
    EXPECT_TRUE(b.query(5, 144) & 0x10) << "fade running";
    // Halfway through the 2 s fade. Only the range is checked, so the test does not depend on the
    // shape of the curve.
    b.t += 1000;
    const int mid = b.query(5, 160);
    EXPECT_GT(mid, 20);
    EXPECT_LT(mid, 200);
    // Together with the first second this makes 2100 ms, just past the end of the fade.
    b.t += 1100;
    EXPECT_EQ(b.query(5, 160), 200);
    EXPECT_FALSE(b.query(5, 144) & 0x10);
}

TEST(GearTest, ResetRestoresFactoryValuesButKeepsTheAddress) {
    json gear = kLuminaire;
    gear["dimmingCurve"] = 1;
    BusBench b(oneGear(gear));
    b.config(5, 32);
    struct Case { int cmd; int answer; };
    // Min returns to the physical minimum 10, not to a fixed value. 0x07 is fade time 0 with rate
    // 7, and 0x24 is lamp on plus the reset state bit. That address 5 answers at all shows the
    // address was kept.
    const Case cases[] = {{161, 254}, {162, 10}, {163, 254}, {164, 254}, {165, 0x07}, {176, 255},
                          {191, 255}, {192, 0},  {193, 0},   {160, 254}, {144, 0x24}};
    for (const Case& c : cases) EXPECT_EQ(b.query(5, c.cmd), c.answer) << "query " << c.cmd;
    b.send(0xC106);
    EXPECT_EQ(b.query(5, 238), 1) << "the dimming curve survives RESET";
}

TEST(GearTest, MemoryBankZeroReadsAdvanceDtr0) {
    json plain = kLuminaire;
    plain["maker"] = false;
    plain["address"] = 6;
    BusBench b(json{{"gear", {kLuminaire, plain}}});
    // Locations 9 and 10 hold the firmware version, 2 and 15 for "2.15". Every read moves DTR0 on
    // by one, so the plain 197 queries below continue at 10 and then walk through the serial
    // number at 11 to 18. Another read or DTR0 load in between would shift them.
    EXPECT_EQ(b.readMemory(5, 0, 9), 2);
    EXPECT_EQ(b.query(5, 197), 15) << "DTR0 advanced to 10";
    const int serial[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.query(5, 197), serial[i]) << "serial byte " << i;
    EXPECT_EQ(b.query(5, 152), 19);
    EXPECT_EQ(b.readMemory(5, 0, 0), 0xFF) << "last location";
    EXPECT_EQ(b.readMemory(5, 0, 255), 60) << "the maker's LED driver";
    EXPECT_EQ(b.query(5, 152), 255) << "DTR0 stops at 255";
    EXPECT_EQ(b.readMemory(6, 0, 255), kNone) << "beyond the last location of another maker's gear";
    EXPECT_EQ(b.readMemory(6, 0, 9), 2);
    EXPECT_EQ(b.readMemory(5, 7, 0), kNone) << "no bank 7";
}

TEST(GearTest, WriteMemoryNeedsEnableAndAWritableLocation) {
    BusBench b(oneGear(kLuminaire));
    b.send(0xC301);
    b.send(0xA305);
    EXPECT_EQ(b.send(0xC700 | 0x42), kNone) << "not enabled";
    b.config(5, 129);
    // Select location 5 again: DTR1 still holds bank 1 from above.
    b.send(0xA305);
    EXPECT_EQ(b.send(0xC700 | 0x42), 0x42);
    // The write before moved DTR0 to 6, so 0x43 lands there; the read of location 5 followed by
    // 197 finds both bytes.
    EXPECT_EQ(b.send(0xC900 | 0x43), kNone) << "no answer, still written";
    EXPECT_EQ(b.readMemory(5, 1, 5), 0x42);
    EXPECT_EQ(b.query(5, 197), 0x43);
    b.send(0xA305);
    EXPECT_EQ(b.send(0xC700 | 0x44), kNone) << "the read ended the write enable";
    // Enabled anew, so the refusal below comes from the bank and not from a missing enable.
    b.config(5, 129);
    b.send(0xC300);
    b.send(0xA309);
    EXPECT_EQ(b.send(0xC700 | 0x44), kNone) << "bank 0 is read-only";
}

TEST(GearTest, DeviceTypeCommandsNeedEnableDeviceTypeJustBefore) {
    const json bus = {{"gear",
                       {{{"address", 1}, {"type", 4}, {"loadRating", 3}, {"rmsLoadCurrent", 120}},
                        {{"address", 2}, {"type", 5}, {"dimmingCurve", 1}},
                        {{"address", 3}, {"type", 6}},
                        {{"address", 4}, {"type", 255}, {"types", {6, 8}}},
                        {{"address", 7}, {"type", 1}}}}};
    BusBench b(bus);
    EXPECT_EQ(b.query(1, 248), kNone) << "without ENABLE DEVICE TYPE";
    struct Case { int type; int addr; int cmd; int answer; };
    const Case cases[] = {
        {4, 1, 238, 0}, {4, 1, 248, 3}, {4, 1, 246, 120}, {4, 1, 255, 1},
        {5, 2, 238, 1}, {6, 3, 238, 0}, {6, 4, 238, 0},   {8, 4, 255, 2},  // colour control is at version 2
        {6, 1, 238, kNone},  // a dimmer is no LED module
        {4, 3, 248, kNone}, {1, 7, 255, 1}, {6, 7, 238, kNone},
    };
    for (const Case& c : cases) {
        // The enable covers one command only, so each query needs its own.
        b.send(0xC100 | c.type);
        EXPECT_EQ(b.query(c.addr, c.cmd), c.answer) << "type " << c.type << " A" << c.addr << " cmd " << c.cmd;
    }
    EXPECT_EQ(b.query(4, 153), 255) << "several device types";

    // Dimming curve to linear: DTR0, EDT, command twice; the repeat keeps the enable.
    const std::pair<int, int> curve[] = {{1, 225}, {2, 229}, {3, 227}};
    for (auto [addr, cmd] : curve) {
        // The addresses were chosen so that A1, A2 and A3 carry types 4, 5 and 6.
        const int type = addr + 3;
        b.send(0xA301);
        b.send(0xC100 | type);
        b.config(addr, cmd);
        b.send(0xC100 | type);
        EXPECT_EQ(b.query(addr, 238), 1) << "A" << addr;
        // DTR0 now holds 0, so if the command below acted, the curve would go back from 1 to 0.
        b.send(0xA300);
        b.send(0xC100 | type);
        b.send(0xA300);  // something between the enable and the command
        b.config(addr, cmd);
        b.send(0xC100 | type);
        EXPECT_EQ(b.query(addr, 238), 1) << "A" << addr << " unchanged without the enable right before";
    }
    // Output range of the converter.
    b.send(0xC105);
    // Under type 5, command 225 selects the output range, while under type 4 the same number
    // stored the dimming curve above.
    b.config(2, 225);
    EXPECT_EQ(b.bus.dump()["gear"][1]["outputRange"], "0-10V");
    b.send(0xC105);
    b.config(2, 224);
    EXPECT_EQ(b.bus.dump()["gear"][1]["outputRange"], "1-10V");
}

TEST(GearTest, EnableDeviceTypeCoversOneQueryEvenWhenTheQueryIsRepeated) {
    BusBench b(oneGear({{"address", 3}, {"type", 6}, {"dimmingCurve", 1}}));
    b.send(0xC106);
    EXPECT_EQ(b.query(3, 238), 1);
    // Unlike a repeated configuration command, a repeated query does not keep the enable.
    EXPECT_EQ(b.query(3, 238), kNone) << "the same query again at once, without the enable";
    b.send(0xC106);
    EXPECT_EQ(b.query(3, 238), 1);
}

TEST(GearTest, GearFailureBitAndIgnoredQueries) {
    BusBench b(oneGear({{"address", 2}, {"gearFailure", true}, {"ignore", {162, 192}}, {"level", 0}}));
    EXPECT_EQ(b.query(2, 144) & 0x01, 0x01);
    EXPECT_EQ(b.query(2, 162), kNone);
    EXPECT_EQ(b.query(2, 192), kNone);
    EXPECT_EQ(b.query(2, 161), 254);
    std::string why;
    // "answer" takes a query off the ignore list again and "ignore" adds one, so the dump at the
    // end shows 165 and 192, in ascending order.
    ASSERT_TRUE(b.bus.setReading(2, "answer", 162, &why)) << why;
    ASSERT_TRUE(b.bus.setReading(2, "gearFailure", 0, &why)) << why;
    ASSERT_TRUE(b.bus.setReading(2, "ignore", 165, &why)) << why;
    EXPECT_EQ(b.query(2, 162), 1);
    EXPECT_EQ(b.query(2, 165), kNone);
    EXPECT_EQ(b.query(2, 144) & 0x01, 0);
    EXPECT_FALSE(b.bus.setReading(2, "ignore", 42, &why)) << "only queries can be ignored";
    EXPECT_EQ(b.bus.dump()["gear"][0]["ignore"], json({165, 192}));
}

TEST(GearTest, DevicesSharingAnAddressAnswerTogether) {
    const json bus = {{"gear", {{{"address", 3}}, {{"address", 3}}, {{"address", 4}}}}};
    BusBench b(bus);
    // Both devices would give the same answer, yet two answering at once count as a collision.
    EXPECT_EQ(b.query(3, 153), kCollision);
    EXPECT_EQ(b.query(4, 153), 6);
    EXPECT_EQ(b.send(0xFF00 | 153), kCollision);
    std::string error;
    ASSERT_TRUE(b.bus.readdress(4, 3, &error)) << error;
    // Three devices share address 3 by now, and one call removes them together, which the count of
    // 0 confirms.
    ASSERT_TRUE(b.bus.removeDevice(3, &error)) << error;
    EXPECT_EQ(b.bus.deviceCount(), 0);
    EXPECT_FALSE(b.bus.removeDevice(3, &error));
    EXPECT_EQ(error, "no device at short address 3");
    ASSERT_TRUE(b.bus.addDevice({{"address", 9}, {"type", 4}}, &error)) << error;
    EXPECT_EQ(b.query(9, 153), 4);
    EXPECT_FALSE(b.bus.addDevice({{"address", 64}}, &error));
    EXPECT_EQ(error, "device.address: expected an integer 0..63 or null, got 64");
}

}  // namespace
}  // namespace dalicfg::testing
