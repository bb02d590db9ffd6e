// Modbus-RTU and the USB programmer against gateway-sim over a pty pair: replies the simulator
// holds back past the time-out give failures, never another request's value.
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;

namespace {

TEST(SerialLateReplies, DelayedRepliesGiveFailuresNeverAWrongValue)
{
    if (kt::SimProcess::executable().isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "gateway-sim is missing";
        GTEST_SKIP() << "gateway-sim is missing";
    }
    struct Case {
        const char* what;
        bool usb;
    };
    const Case cases[] = {{"RTU", false}, {"USB", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::SimOptions o;
        o.rtu = !c.usb;
        o.usb = c.usb;
        if (c.usb)
            o.model = QStringLiteral("DALI-OKTA");
        kt::SimProcess sim(o);
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        ASSERT_TRUE(sim.control(QStringLiteral("register 40 1111")).startsWith("OK"));
        ASSERT_TRUE(sim.control(QStringLiteral("register 41 2222")).startsWith("OK"));

        kt::LinkRig rig;
        rig.timings.retryCount = 1;  // a late reply fails its read and lands in the next one
        const platform::LineSettings line{c.usb ? 115200 : 19200, platform::Parity::None, 1};
        ASSERT_TRUE(OpenSerialPort(rig.link, sim.serialPath(), line, c.usb));
        rig.link.LinkState = c.usb ? kUsb : kRtu;
        rig.link.serialSlaveId = 21;  // the simulated gateway's RTU address; USB frames carry 1
        ASSERT_EQ(rig.link.ReadRegister(40), 1111);

        int failures = 0;
        for (int i = 0; i < 12; ++i) {
            const int reg = 40 + i % 2;
            // Every third reply comes 100 to 250 ms after the 300 ms time-out. (A reply is waited
            // for, and dropped, until twice the time-out after its request went out.)
            if (i % 3 == 0)
                ASSERT_TRUE(sim.control(QStringLiteral("linkfault delay 1 %1").arg(400 + 25 * (i % 7)))
                                .startsWith("OK"));
            const std::optional<int> v = rig.link.ReadRegisterChecked(reg);
            if (v)
                EXPECT_EQ(*v, reg == 40 ? 1111 : 2222) << "read " << i;
            else
                ++failures;
        }
        EXPECT_GE(failures, 1);  // the delays took effect
        sim.control(QStringLiteral("linkfault clear"));
        EXPECT_EQ(rig.link.ReadRegister(41), 2222);
        CloseSerialPort(rig.link);
    }
}

}  // namespace
