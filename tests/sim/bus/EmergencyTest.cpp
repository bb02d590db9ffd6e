// Emergency control gear (device type 1) on the simulated bus: what it reports, its tests, the
// battery, mains failure, inhibit and rest, and the pairs its commands must come in.
#include "BusBench.h"

#include <gtest/gtest.h>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

constexpr int kA = 9;

// A three-hour battery, with time 3600 times faster: the rated duration passes in 3 s.
json emergencyGear(json emergency)
{
    json e = {{"ratedDuration", 90}, {"timeScale", 3600}, {"functionTestSeconds", 2},
              {"functionInterval", 0}, {"durationInterval", 0}};
    for (auto it = emergency.begin(); it != emergency.end(); ++it) e[it.key()] = it.value();
    return {{"gear", json::array({{{"address", kA}, {"type", 1}, {"emergency", e}}})}};
}

struct Type1 {
    BusBench b;
    explicit Type1(json emergency = json::object()) : b(emergencyGear(std::move(emergency))) {}
    int query(int cmd)
    {
        b.send(0xC101);
        return b.query(kA, cmd);
    }
    void command(int cmd)  // ENABLE DEVICE TYPE 1, the command twice
    {
        b.send(0xC101);
        b.config(kA, cmd);
    }
    void store(int cmd, int value)
    {
        b.send(0xA300 | value);
        command(cmd);
    }
    void wait(double ms) { b.t += ms; }
};

TEST(EmergencyTest, ReportsWhatTheScenarioSays)
{
    struct Case {
        const char* what;
        json emergency;
        int query;
        int answer;
    };
    const Case cases[] = {
        {"device type", json::object(), -153, 1},
        {"battery full", json::object(), 241, 254},
        {"battery unknown", {{"battery", nullptr}}, 241, 255},
        {"battery half", {{"battery", 127}}, 241, 127},
        {"rated duration", json::object(), 249, 90},
        {"normal mode", json::object(), 250, 0x02},
        {"features", {{"features", 0x0D}}, 251, 0x0D},
        {"healthy", json::object(), 252, 0x00},
        {"battery failure", {{"batteryFailure", true}}, 252, 0x04},
        {"lamp and circuit", {{"lampFailure", true}, {"circuitFailure", true}}, 252, 0x09},
        // Overdue stays while the test cannot run (here: a battery not yet full).
        {"overdue duration test", {{"durationTestOverdue", true}, {"battery", 100}}, 252, 0x20},
        {"status: full battery", json::object(), 253, 0x08},
        {"status: done flags, pending", {{"functionTestDone", true}, {"durationTestOverdue", true},
                                         {"battery", 100}}, 253, 0x02 | 0x20},
        {"emergency level", {{"level", 180}, {"min", 60}, {"max", 230}}, 246, 180},
        {"emergency min", {{"level", 180}, {"min", 60}, {"max", 230}}, 247, 60},
        {"emergency max", {{"level", 180}, {"min", 60}, {"max", 230}}, 248, 230},
        {"last duration result", {{"durationResult", 88}}, 243, 88},
        {"lamp emergency time", {{"lampEmergencyHours", 12}}, 244, 12},
        {"extended version", json::object(), 255, 1},
    };
    for (const Case& c : cases) {
        Type1 g(c.emergency);
        const int got = c.query < 0 ? g.b.query(kA, -c.query) : g.query(c.query);
        EXPECT_EQ(got, c.answer) << c.what;
    }
    // Without ENABLE DEVICE TYPE 1 the emergency queries are reserved.
    Type1 g;
    EXPECT_EQ(g.b.query(kA, 241), kNone);
}

TEST(EmergencyTest, FunctionAndDurationTestsRunAndReport)
{
    Type1 g;
    g.command(227);  // START FUNCTION TEST
    EXPECT_EQ(g.query(250) & 0x10, 0x10) << "function test running";
    g.wait(2500);
    EXPECT_EQ(g.query(250), 0x02);
    EXPECT_EQ(g.query(253) & 0x02, 0x02) << "function test done";
    EXPECT_EQ(g.query(252), 0);

    g.command(228);  // START DURATION TEST
    EXPECT_EQ(g.query(250) & 0x20, 0x20);
    g.wait(1500);
    const int half = g.query(241);
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 154);  // about half of the battery in half of the rated duration
    g.wait(2000);
    EXPECT_EQ(g.query(250), 0x02);
    EXPECT_EQ(g.query(253) & 0x04, 0x04) << "duration test done";
    EXPECT_EQ(g.query(252), 0) << "a healthy battery lasts its rated duration";
    EXPECT_EQ(g.query(243), 90) << "result in 2-minute units";

    g.command(230);  // RESET FUNCTION TEST DONE FLAG
    g.command(231);
    EXPECT_EQ(g.query(253) & 0x06, 0);
}

TEST(EmergencyTest, AWeakOrFailedBatteryFailsItsTests)
{
    Type1 weak(json {{"batteryCapacity", 0.5}});
    weak.command(228);
    weak.wait(4000);
    EXPECT_EQ(weak.query(252), 0x80 | 0x02) << "duration test failed, battery duration failure";
    EXPECT_EQ(weak.query(243), 45) << "lasted half of the rated duration";

    Type1 failed;
    failed.b.bus.setReading(kA, "batteryFailure", 1, nullptr);
    failed.command(227);
    failed.wait(2500);
    EXPECT_EQ(failed.query(252), 0x40 | 0x04) << "function test failed, battery failure";
}

TEST(EmergencyTest, PendingTestsWaitAndBecomeOverdue)
{
    // A duration test waits for a full battery; past the execution time-out (0 = 15 minutes,
    // here a quarter of a second) it is overdue and still pending.
    Type1 g(json {{"battery", 200}, {"executionTimeout", 0}, {"rechargeHours", 1000}});
    g.command(228);
    EXPECT_EQ(g.query(253) & 0x20, 0x20);
    EXPECT_EQ(g.query(250) & 0x20, 0);
    g.wait(400);
    EXPECT_EQ(g.query(252) & 0x20, 0x20) << "duration test max delay exceeded";
    g.command(229);  // STOP TEST clears what is pending
    EXPECT_EQ(g.query(253) & 0x30, 0);
}

TEST(EmergencyTest, MainsFailureInhibitRestAndRelight)
{
    Type1 g;
    std::string why;
    ASSERT_TRUE(g.b.bus.setReading(kA, "mains", 0, &why)) << why;
    g.wait(10);
    EXPECT_EQ(g.query(250), 0x04) << "emergency mode";
    g.command(224);  // REST
    EXPECT_EQ(g.query(250), 0x01) << "rest mode";
    g.command(226);  // RE-LIGHT
    EXPECT_EQ(g.query(250), 0x04);
    g.wait(1000);
    EXPECT_LT(g.query(241), 254) << "the lamp runs from the battery";
    ASSERT_TRUE(g.b.bus.setReading(kA, "mains", 1, &why));
    g.command(225);  // INHIBIT: a mains failure within 15 minutes gives rest, not light
    EXPECT_EQ(g.query(253) & 0x01, 0x01);
    ASSERT_TRUE(g.b.bus.setReading(kA, "mains", 0, &why));
    EXPECT_EQ(g.query(250), 0x01);
    g.wait(300);  // 15 minutes scaled
    EXPECT_EQ(g.query(250), 0x04);
}

TEST(EmergencyTest, SettingsStoreInPairsAndTimingQueriesSplitTheirBytes)
{
    Type1 g(json {{"level", 180}, {"min", 60}, {"max", 230}});
    // Once is not enough.
    g.b.send(0xA300 | 100);
    g.b.send(0xC101);
    g.b.command(kA, 233);
    EXPECT_EQ(g.query(246), 180);
    g.store(233, 100);
    EXPECT_EQ(g.query(246), 100);
    g.store(233, 250);
    EXPECT_EQ(g.query(246), 230) << "kept within min..max";
    g.store(236, 7);  // function test every 7 days
    g.store(238, 3);
    g.b.send(0xA300 | 4);
    EXPECT_EQ(g.query(242), 7);
    g.b.send(0xA300 | 6);
    EXPECT_EQ(g.query(242), 3);
    // Next function test in a little under 7 days = 672 quarters: the high byte is answered, the
    // low byte left in DTR1.
    g.b.send(0xA300 | 0);
    const int high = g.query(242);
    const int low = g.b.query(kA, 156);  // QUERY CONTENT DTR1
    EXPECT_GE((high << 8) | low, 668);
    EXPECT_LE((high << 8) | low, 672);
    g.b.send(0xA300 | 1);
    EXPECT_NEAR(g.query(242), low, 1) << "the low byte asked for itself (time runs on)";
    g.command(240);  // START IDENTIFICATION
    EXPECT_EQ(g.query(253) & 0x40, 0x40);
}

}  // namespace
}  // namespace dalicfg::testing
