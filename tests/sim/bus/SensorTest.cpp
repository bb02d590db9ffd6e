// The multi-sensor's two channels and their vocabulary.
#include "BusBench.h"
#include "sim/bus/Sensor.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

// Drives one simulated sensor as a bus master would: frames go in through BusBench, and answers,
// memory bytes and the JSON dump are compared. The sensor appears as two devices, motion at M and
// light at L, which share some state, such as the locate flag, and keep other state apart, such as
// ignored queries. Tests copy kSensor, change the keys they need and build their own bench from
// it. Time passes by adding milliseconds to the bench's t, which is how hold times and timeouts
// are reached without waiting.
constexpr int M = 10, L = 11;

// The last three serial bytes, 28 06 0C, are darkNoise 40, riseDelay 6 and fallDelay 12. Change
// them together: a load with a serial number that disagrees with these keys is refused.
const json kSensor = {{"motionAddress", M}, {"lightAddress", L}, {"groups", {2}}, {"illuminance", 350},
                      {"motion", 0},        {"noise", 30},       {"threshold", 100}, {"serial", "0011-2233-4428-060C"},
                      {"firmware", "3.7"},  {"bootloader", "1.2"}, {"imVersion", "4.5"}, {"model", "ZI2"},
                      {"lens", "elliptic"}, {"darkNoise", 40},  {"riseDelay", 6},   {"fallDelay", 12},
                      {"brightness1", 1000}, {"brightness2", 700}};

// json::array keeps the single sensor a one-element list, where bare braces around one value could
// be taken as a copy of it. With no gear given, the bus holds just the two channels.
json withSensor(json sensor, json gear = json::array()) {
    return {{"sensors", json::array({std::move(sensor)})}, {"gear", std::move(gear)}};
}

TEST(SensorTest, TwoChannelsIdentifyThemselvesAndEachOther) {
    BusBench b(withSensor(kSensor));
    EXPECT_EQ(b.query(M, 153), 126);
    EXPECT_EQ(b.query(L, 153), 127);
    EXPECT_EQ(b.query(M, 206), L);
    EXPECT_EQ(b.query(L, 206), M);
    struct Case { int addr; int offset; int value; };
    // Values wider than a byte are stored high byte first: brightness1 is 1000 = 0x03E8, so bytes
    // 16 and 17 of the light channel read 3 and 232. The motion channel has other contents at the
    // same offsets, the end of its serial number, which starts at byte 11.
    const Case bank[] = {
        {M, 255, 61}, {L, 255, 61}, {M, 9, 3},    {M, 10, 7},    {M, 11, 0x00}, {M, 15, 0x44},
        {M, 128, 2},  {M, 129, 2},  {M, 130, 2},  {M, 131, 1},   {M, 132, 2},   {M, 133, 4},
        {M, 134, 5},  {M, 16, 0x28}, {M, 17, 0x06}, {M, 18, 0x0C}, {L, 16, 1000 >> 8},
        {L, 17, 1000 & 0xFF},       {L, 18, 700 >> 8},           {L, 19, 700 & 0xFF},
    };
    for (const Case& c : bank)
        EXPECT_EQ(b.readMemory(c.addr, 0, c.offset), c.value) << "A" << c.addr << " byte " << c.offset;
    // The diagnostics read three and four bytes in a row.
    b.readMemory(L, 0, 16);
    // Query 197 is the bare read command. Reading byte 16 moved the offset on, so this returns
    // byte 17 without setting it again.
    EXPECT_EQ(b.query(L, 197), 1000 & 0xFF);
    std::string error;
    // The light channel has to report its partner's new address, so the link must follow a change
    // made after loading.
    ASSERT_TRUE(b.bus.readdress(M, 20, &error)) << error;
    EXPECT_EQ(b.query(L, 206), 20);
}

TEST(SensorTest, SerialNumberStaysWhatTheScenarioSays) {
    // The motion channel's diagnostic bytes are the serial number's bytes 5-7, so reading the
    // number back gives the configured text whatever the other settings are.
    json sensor = kSensor;
    // Left in, these keys would contradict the new serial number and the load would fail.
    sensor.erase("darkNoise");
    sensor.erase("riseDelay");
    sensor.erase("fallDelay");
    sensor["serial"] = "0123-4567-89AB-CDEF";
    BusBench b(withSensor(sensor));
    std::string text;
    char hex[4];
    // Eight bytes from offset 11 are read. The two-digit format keeps leading zeros, so 0x01
    // becomes "01".
    for (int i = 0; i < 8; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", b.readMemory(M, 0, 11 + i));
        text += hex;
    }
    EXPECT_EQ(text, "0123456789ABCDEF");
    EXPECT_EQ(b.bus.dump()["sensors"][0]["serial"], "0123-4567-89AB-CDEF");
    EXPECT_EQ(b.bus.dump()["sensors"][0]["darkNoise"], 0xAB);

    // The diagnostic keys alone set those bytes; given with a serial number they must agree.
    sensor.erase("serial");
    // 50 is 0x32, byte 5 of the generated number. The 05 and 0A after it are the delays used when
    // neither key is given.
    sensor["darkNoise"] = 50;
    BusBench alone(withSensor(sensor));
    EXPECT_EQ(alone.readMemory(M, 0, 16), 50);
    EXPECT_EQ(alone.bus.dump()["sensors"][0]["serial"], "4B56-0000-0032-050A");
    sensor["serial"] = "0123-4567-89AB-CDEF";
    sim::DaliBus bus;
    try {
        bus.load(withSensor(sensor));
        ADD_FAILURE() << "conflicting serial and darkNoise accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bus.sensors[0].darkNoise: is byte 5 of \"serial\", which gives 171, got 50");
    }
}

TEST(SensorTest, ChannelCanIgnoreQueries) {
    BusBench b(withSensor(kSensor));
    std::string error;
    ASSERT_TRUE(b.bus.ignoreCommand(M, 153, &error)) << error;
    EXPECT_EQ(b.query(M, 153), kNone);
    EXPECT_EQ(b.query(M, 206), L) << "other queries are answered";
    EXPECT_EQ(b.query(L, 153), 127) << "the other channel is not affected";
    ASSERT_TRUE(b.bus.ignoreCommand(M, 144, &error)) << error;
    EXPECT_EQ(b.query(M, 144), kNone);
    EXPECT_EQ(b.query(M, 153), kNone) << "both are ignored";
    // -1 is no command number: it ends the ignoring, so 153 is answered again.
    ASSERT_TRUE(b.bus.ignoreCommand(M, -1, &error)) << error;
    EXPECT_EQ(b.query(M, 153), 126);
    EXPECT_FALSE(b.bus.ignoreCommand(40, 153, &error));
    EXPECT_EQ(error, "no device at short address 40");
}

TEST(SensorTest, CommandsAndQueries) {
    struct Step { const char* what; int frame; int value; };  // value >= 0: DTR0 and config twice
    struct Case { std::vector<Step> steps; int addr; int query; int answer; };
    // Command address bytes: 2 * 10 + 1 = 0x15 for M, so m | 42 is 0x152A. 0x85 addresses group 2,
    // which both channels belong to.
    const int m = (2 * M + 1) << 8, l = (2 * L + 1) << 8, g2 = 0x8500;
    // Query 144 returns flags whose meaning depends on the channel: 0x08 is constant light on L
    // and test mode on M. Locate is common to both, and sending 200 again to either turns it off.
    // Query 165 on M packs fade time in the high four bits and hold time in the low four, so fade
    // 5 with hold 8 gives 0x58. Light levels travel in steps of 4 lx, so 600 lx is 150.
    const Case cases[] = {
        {{}, M, 144, 0x01},
        {{}, L, 144, 0x01},
        {{{"disable motion", m | 42, 0}}, M, 144, 0x00},
        {{{"disable motion", m | 42, 0}, {"enable", m | 42, 254}}, M, 144, 0x01},
        {{{"disable light", l | 42, 0}}, L, 161, 0},
        {{{"constant light", l | 43, 254}}, L, 144, 0x09},
        {{{"constant light", l | 43, 254}, {"threshold mode", l | 43, 0}}, L, 144, 0x01},
        {{{"motion threshold", m | 45, 77}}, M, 163, 77},
        {{{"target 600 lx", l | 45, 150}}, L, 163, 150},
        {{{"group fade time", g2 | 46, 5}}, M, 165, 0x58},
        {{{"hold time 1 min", m | 47, 2}}, M, 165, 0x02},
        {{{"correction rate", l | 47, 6}}, L, 165, 0x06},
        {{{"level on motion", m | 79, 200}}, M, 191, 200},
        {{{"join group 3", l | 99, 0}}, L, 192, 0x0C},
        {{{"leave group 2", m | 114, 0}}, M, 192, 0x00},
        {{{"locate", m | 200, -1}}, L, 144, 0x03},
        {{{"locate", m | 200, -1}, {"locate off", l | 200, -1}}, M, 144, 0x01},
        {{{"sound", m | 201, -1}}, M, 144, 0x05},
        {{{"test mode", m | 202, -1}}, M, 144, 0x09},
        {{}, M, 203, 30},
        {{}, M, 15, 0},
        {{}, L, 160, 70},  // uncalibrated raw value: 350 lx at 0.2 per lux
        {{}, M, 207, 0x00},
        {{{"disable motion", m | 42, 0}}, M, 207, 0x23},
        {{}, L, 207, kNone},
        {{}, L, 203, kNone},
    };
    for (const Case& c : cases) {
        // A new bench for each case keeps the settings of one out of the next.
        BusBench b(withSensor(kSensor));
        std::string label;
        for (const Step& s : c.steps) {
            label += std::string(s.what) + "; ";
            if (s.value >= 0) {
                // DTR0 must hold the value before the command that stores it, and configuration
                // commands take effect only when received twice.
                b.send(0xA300 | s.value);
                b.twice(s.frame);
            } else {
                b.send(s.frame);
            }
        }
        EXPECT_EQ(b.query(c.addr, c.query), c.answer) << label << "query " << c.query << " to A" << c.addr;
    }
}

TEST(SensorTest, MotionDrivesTheLightControlState) {
    json sensor = kSensor;
    sensor["holdTime"] = 0;  // 30 s
    BusBench b(withSensor(sensor));
    std::string error;
    // The reading belongs to the sensor as a whole, so it can be set through the light channel's
    // address and read from the motion channel. 180 is above the threshold of 100.
    ASSERT_TRUE(b.bus.setReading(L, "motion", 180, &error)) << error;
    EXPECT_EQ(b.query(M, 160), 180);
    EXPECT_EQ(b.query(M, 15), 180);
    EXPECT_EQ(b.query(M, 207), 0x20) << "light on";
    b.send(0xA3FE);
    b.twice((2 * L + 1) << 8 | 43);
    EXPECT_EQ(b.query(M, 207), 0x22) << "constant light";
    ASSERT_TRUE(b.bus.setReading(M, "motion", 20, &error)) << error;
    // Motion is now 20, below the threshold, and 31 s exceeds the 30 s hold time.
    b.t += 31000;
    EXPECT_EQ(b.query(M, 207), 0x32) << "switching off after the hold time";
    b.t += 5000;
    EXPECT_EQ(b.query(M, 207), 0x02) << "waiting, constant light";
    EXPECT_FALSE(b.bus.setReading(M, "temperature", 1, &error));
    EXPECT_EQ(error, "unknown sensor reading \"temperature\" (motion, noise, illuminance, lampLux, darkNoise, "
                     "riseDelay, fallDelay, brightness1, brightness2)");
    EXPECT_FALSE(b.bus.setReading(M, "motion", 300, &error));
    EXPECT_FALSE(b.bus.setReading(40, "motion", 3, &error));
    EXPECT_EQ(error, "no device at short address 40");
}

TEST(SensorTest, CalibrationAtTwoPoints) {
    // The sensor's group 2 holds one luminaire that adds 800 lx at full output.
    json sensor = kSensor;
    sensor["illuminance"] = 100;
    sensor["lampLux"] = 800;
    const json gear = {{{"address", 1}, {"groups", {2}}, {"dimmingCurve", 1}, {"level", 254}}};
    BusBench b(withSensor(sensor, gear));
    EXPECT_EQ(b.query(L, 160), 180) << "raw: 900 lx at 0.2 per lux";
    // On the light channel 201 starts a calibration; on the motion channel the same number is the
    // sound command.
    b.command(L, 201);
    b.arc(L, 900 / 4);  // high point, as read from a lux meter
    // Level 127 of 254 on the linear curve gives 400 of the 800 lx, so with 100 lx of daylight the
    // sensor sees 500.
    b.send(0x8400 | 127);  // group 2 to half output
    b.arc(L, 500 / 4);  // low point
    EXPECT_EQ(b.query(L, 144) & 0x04, 0x04) << "calibrated";
    // The raw values 180 and 100 were matched to 225 and 125, a slope of 1.25. The tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(b.query(L, 160), 500 / 4, 1);
    b.send(0x8400 | 254);
    EXPECT_NEAR(b.query(L, 160), 900 / 4, 1);
    sim::DaliBus reloaded;
    reloaded.load(b.bus.dump());
    EXPECT_EQ(reloaded.dump()["sensors"][0]["state"]["illuminanceAnswer"], b.query(L, 160));

    // A calibration whose two points read the same light fails.
    b.command(L, 201);
    // The lamp is not dimmed between the two levels, so one raw value gets two references and no
    // slope can be found.
    b.arc(L, 250);
    b.arc(L, 50);
    EXPECT_EQ(b.query(L, 144) & 0x04, 0) << "not calibrated";
    // A direct arc level outside a calibration changes nothing.
    b.arc(L, 10);
    EXPECT_EQ(b.query(L, 144) & 0x04, 0);
}

TEST(SensorTest, CalibrationStartsAfreshAndTimesOut) {
    json sensor = kSensor;
    sensor["illuminance"] = 100;
    sensor["lampLux"] = 800;
    sensor["calibrated"] = true;
    const json gear = {{{"address", 1}, {"groups", {2}}, {"dimmingCurve", 1}, {"level", 254}}};
    BusBench b(withSensor(sensor, gear));
    ASSERT_EQ(b.query(L, 144) & 0x04, 0x04);
    // Starting a calibration drops the old one: a status read now tells nothing old.
    b.command(L, 201);
    EXPECT_EQ(b.query(L, 144) & 0x04, 0) << "an earlier calibration still shows";
    // Abandoned: levels sent long after are not taken as its references.
    b.t += sim::Sensor::kCalibrationTimeoutMs + 1;
    b.arc(L, 900 / 4);
    b.send(0x8400 | 127);
    b.arc(L, 500 / 4);
    EXPECT_EQ(b.query(L, 144) & 0x04, 0) << "a stray level completed an abandoned calibration";
    EXPECT_EQ(b.bus.dump()["sensors"][0]["state"]["calibrationStep"], 0);
}

TEST(SensorTest, DiagnosticValuesFollowTheControlChannel) {
    BusBench b(withSensor(kSensor));
    std::string error;
    const std::pair<const char*, int> readings[] = {
        {"darkNoise", 19}, {"riseDelay", 7}, {"fallDelay", 16}, {"brightness1", 0x1234}, {"brightness2", 150}};
    for (const auto& [what, value] : readings) ASSERT_TRUE(b.bus.setReading(M, what, value, &error)) << error;
    struct Case { int addr; int offset; int value; };
    const Case bank[] = {{M, 16, 19}, {M, 17, 7}, {M, 18, 16}, {L, 16, 0x12}, {L, 17, 0x34}, {L, 18, 0}, {L, 19, 150}};
    for (const Case& c : bank)
        EXPECT_EQ(b.readMemory(c.addr, 0, c.offset), c.value) << "A" << c.addr << " byte " << c.offset;
    EXPECT_EQ(b.bus.dump()["sensors"][0]["darkNoise"], 19);
    // fallDelay is kept in a single memory byte, so 256 does not fit.
    EXPECT_FALSE(b.bus.setReading(M, "fallDelay", 256, &error));
}

TEST(SensorTest, BothChannelsTakePartInTheSearch) {
    json sensor = kSensor;
    sensor["motionAddress"] = nullptr;
    sensor["lightAddress"] = nullptr;
    BusBench b(withSensor(sensor));
    EXPECT_EQ(b.query(M, 153), kNone);
    // 0xFD addresses devices without a short address. Both channels answer at once, which the
    // bench reports as a collision.
    EXPECT_EQ(b.send(0xFD00 | 153), kCollision) << "two channels without an address";
    b.twice(0xA5FF);
    b.twice(0xA700);
    // After INITIALISE and RANDOMISE the search address is still at its highest, so both channels
    // answer COMPARE.
    EXPECT_EQ(b.send(0xA900), kCollision);
    EXPECT_EQ(b.bus.deviceCount(), 2);
}

}  // namespace
}  // namespace dalicfg::testing
