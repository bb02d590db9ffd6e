// The sensor record against gateway-sim over Modbus-TCP: identification, group, state text and
// the identity read, checked by the frames that reached the simulated bus and by the texts of
// the simulated sensor. Missing answers come from the simulator's "ignore" command.
#include "korvis/Korvis.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Sensor 10/11 (motion/light) in groups 5 and 9; sensor 20/21 in no group, a ZU1.
const char* const kScenario = R"({
  "bus": {
    "gear": [ { "address": 0, "type": 6 } ],
    "sensors": [
      { "motionAddress": 10, "lightAddress": 11, "groups": [5, 9], "serial": "0123-4567-89AB-CDEF",
        "firmware": "3.7", "bootloader": "1.2", "imVersion": "4.5", "model": "ZI2", "lens": "elliptic",
        "lightState": 34 },
      { "motionAddress": 20, "lightAddress": 21, "model": "ZU1", "lens": "circular" }
    ]
  }
})";

// Builds the 16-bit frame of a DALI command to a short address: the address sits above the lowest
// bit of the first byte, and that bit set to 1 marks a command rather than a direct level. Q(10,
// 153) is 21 << 8 | 153 = 0x1599.
int Q(int addr, int cmd) { return (2 * addr + 1) << 8 | cmd; }

// Each test gets its own simulator process and a fresh sensor record, so ignored answers and
// identified addresses do not carry over to the next test. Tests act through the sensor and then
// compare what frames() returns.
class KorvisOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        const QString path = dir.filePath("scenario.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kScenario) > 0);
        // Closing flushes the scenario to disk before the simulator is started with its path.
        f.close();
        kt::SimOptions o;
        o.scenario = path;
        sim = std::make_unique<kt::SimProcess>(o);
        if (!sim->start(&error)) {
            // A simulator that cannot start is a failure where CI is "true" and a skip elsewhere.
            // Either way the test body does not run.
            if (qEnvironmentVariable("CI") == "true")
                FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        link.timings = [] { return link::LinkTimings{3, 20, 500, 400, 500}; };
        ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
        // The socket is connected directly here, so the link is told by hand that it now works
        // over TCP.
        link.LinkState = link::kTcp;
        sensor.SetProcessState = [this](bool busy, const QString& name) {
            processLog << QStringLiteral("%1 %2").arg(busy).arg(name);
        };
        // Drops whatever was logged up to this point, so the first frames() of a test holds only
        // that test's traffic.
        sim->clearFrameLog();
    }

    void TearDown() override
    {
        EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join("; ").toStdString();
    }

    // Reading also empties the log, so each call returns the frames since the previous one. A bare
    // frames() call in a test throws away the identification traffic before the step being
    // checked.
    std::vector<int> frames()
    {
        std::vector<int> out;
        for (const QJsonValue& e : sim->frameLog().array())
            out.push_back(e.toObject().value("frame").toInt());
        sim->clearFrameLog();
        return out;
    }

    // Makes the simulated device at addr stay silent to one query number. It must return void
    // because ASSERT_EQ leaves the function with a plain return.
    void ignore(int addr, int query)
    {
        ASSERT_EQ(sim->control(QStringLiteral("ignore %1 %2").arg(addr).arg(query)), "OK");
    }

    QTemporaryDir dir;
    std::unique_ptr<kt::SimProcess> sim;
    kt::ScriptedPrompts prompts;
    kt::RecordingStatusSink status;
    // Keep this order: dali holds on to link and sensor is built on dali, so each must be
    // constructed before its user and destroyed after it.
    link::Link link;
    dali::Dali dali{link};
    korvis::KorvisClass sensor{dali};
    QStringList processLog;
};

TEST_F(KorvisOnSim, IdentifyPairsEitherChannelWithItsPartner)
{
    struct Case { int addr; bool found; int pir, light; };
    // Either channel's address must give the same pair: 10 and 11 both end as motion 10, light 11.
    // Address 0 is a luminaire, so nothing is found and both addresses become 255, the unknown
    // mark.
    const Case cases[] = {{10, true, 10, 11}, {21, true, 20, 21}, {11, true, 10, 11}, {0, false, 255, 255}};
    for (const Case& c : cases) {
        sensor.Identify(c.addr);
        // Both queries go to the address asked about, even when it turns out not to be a sensor.
        EXPECT_EQ(frames(), std::vector<int>({Q(c.addr, 153), Q(c.addr, 206)})) << c.addr;
        EXPECT_EQ(sensor.Found, c.found) << c.addr;
        EXPECT_EQ(sensor.PIRAddr, c.pir) << c.addr;
        EXPECT_EQ(sensor.LightAddr, c.light) << c.addr;
    }
    // A partner that does not answer is unknown.
    ignore(20, 206);
    sensor.Identify(20);
    EXPECT_TRUE(sensor.Found);
    EXPECT_EQ(sensor.PIRAddr, 20);
    EXPECT_EQ(sensor.LightAddr, 255);
}

TEST_F(KorvisOnSim, UnansweredIdentificationForgetsThePreviousSensor)
{
    sensor.Identify(10);
    ASSERT_TRUE(sensor.Found);
    // Query 153 decides whether there is a sensor at all, unlike 206, whose loss costs only the
    // partner's address.
    ignore(21, 153);
    sensor.Identify(21);
    EXPECT_FALSE(sensor.Found);
    EXPECT_EQ(sensor.PIRAddr, 255) << "still naming the sensor identified before";
    EXPECT_EQ(sensor.LightAddr, 255);

    // Nothing is read from address 0 (a luminaire) in its place.
    frames();
    sensor.ReadInfo();
    EXPECT_TRUE(frames().empty());
    for (const QString* f : {&sensor.Model, &sensor.Modif, &sensor.BootVer, &sensor.FWVer, &sensor.IMVer,
                             &sensor.SN})
        EXPECT_EQ(*f, "--");
    EXPECT_EQ(sensor.StateText(), "");
    EXPECT_TRUE(frames().empty());
}

TEST_F(KorvisOnSim, FirstGroupIsUnknownWithoutAnAnswer)
{
    sensor.Identify(11);
    frames();
    // Sensor 10 is in groups 5 and 9. Group 5 is already in the answer to 192, so 193 is not sent;
    // sensor 20 has no groups and needs both queries.
    EXPECT_EQ(sensor.FirstGroup(), 5);
    EXPECT_EQ(frames(), std::vector<int>({Q(10, 192)}));
    sensor.Identify(20);
    frames();
    EXPECT_EQ(sensor.FirstGroup(), korvis::kNoGroup);
    EXPECT_EQ(frames(), std::vector<int>({Q(20, 192), Q(20, 193)}));
    ignore(20, 192);
    EXPECT_EQ(sensor.FirstGroup(), korvis::kGroupUnknown) << "not group 0";
}

TEST_F(KorvisOnSim, StateTextFollowsTheMotionChannel)
{
    sensor.Identify(11);
    frames();
    // The scenario's lightState 34 is 0x22. Identification started from light channel 11, yet the
    // query goes to motion channel 10.
    EXPECT_EQ(sensor.StateText(), "Режим Constant Light");
    EXPECT_EQ(frames(), std::vector<int>({Q(10, 207)}));
    dali.KorvisDaliFlags.SetBusy();  // a tuning window is open
    EXPECT_EQ(sensor.StateText(), "");
    EXPECT_TRUE(frames().empty());
    // The busy flag must be cleared first, otherwise the last check would pass because of it and
    // not because of the missing answer.
    dali.KorvisDaliFlags.ClearBusy();
    ignore(10, 207);
    EXPECT_EQ(sensor.StateText(), "");
}

TEST_F(KorvisOnSim, ReadInfoReadsTheMotionChannelsBank)
{
    sensor.Identify(11);
    frames();
    sensor.ReadInfo();
    const int m = Q(10, 197);
    // One memory read: 0xC300 puts bank 0 into DTR1, 0xA300 | offset puts the offset into DTR0,
    // and m asks the motion channel for the byte there.
    auto at = [m](int offset) { return std::vector<int>{0xC300, 0xA300 | offset, m}; };
    std::vector<int> want;
    for (int offset : {128, 129, 130}) {
        const auto f = at(offset);
        want.insert(want.end(), f.begin(), f.end());
    }
    // These are two-byte versions. The second byte needs only another m, since DALI advances the
    // offset after a read.
    for (int offset : {131, 9, 133}) {
        const auto f = at(offset);
        want.insert(want.end(), f.begin(), f.end());
        want.push_back(m);
    }
    const auto s = at(11);
    want.insert(want.end(), s.begin(), s.end());
    // The serial has eight bytes: one read comes with at(11), and seven more follow without
    // setting the offset again.
    want.insert(want.end(), 7, m);
    EXPECT_EQ(frames(), want);
    EXPECT_EQ(sensor.Model, "ZI2");
    EXPECT_EQ(sensor.Modif, "Эллиптический");
    EXPECT_EQ(sensor.BootVer, "v1.2");
    EXPECT_EQ(sensor.FWVer, "v3.7");
    EXPECT_EQ(sensor.IMVer, "v4.5");
    EXPECT_EQ(sensor.SN, "0123-4567-89AB-CDEF");
    // Checked before the second ReadInfo, which would add its own entries. Busy is reported once
    // with a text and released once with an empty one.
    EXPECT_EQ(processLog, QStringList({"1 Получение информации о датчике", "0 "}));

    sensor.Identify(20);
    sensor.ReadInfo();
    EXPECT_EQ(sensor.Model, "ZU1");
    EXPECT_EQ(sensor.Modif, "--") << "a ZU1 has no lens choice";
}

}  // namespace
