// Our hand-made Modbus framing against Qt SerialBus's Modbus servers, an independent stack.
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "tests/fixtures/modbus/PtyPair.h"
#include "tests/fixtures/modbus/QtModbusServer.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;
using kt::PtyPair;
using kt::QtModbusServer;

namespace {

// The same conversation over either link: single reads, verified writes, the DALI frame, the
// whole image and the identification probe.
void converse(kt::LinkRig& rig, QtModbusServer& server, bool serial)
{
    Link& link = rig.link;
    // Register r holds r * 1000 + 7, so a value tells which register it came from: 7 gives 7007
    // and 63 gives 63007, which still fits in 16 bits.
    for (int r = 0; r < 64; ++r)
        server.setRegister(r, static_cast<std::uint16_t>(r * 1000 + 7));
    // Register 0 leaves that pattern because the probe at the end is expected to store its value
    // in DeviceTypeCode.
    server.setRegister(0, 0x0201);

    EXPECT_EQ(link.ReadRegister(7), 7007);
    EXPECT_EQ(link.ReadRegister(63), 63007);
    link.WriteRegister(27, 0xBEEF, true);
    EXPECT_EQ(server.registerValue(27), 0xBEEF);
    link.WriteRegister(25, 0x03A1, true);
    EXPECT_EQ(server.registerValue(25), 0x03A1);
    link.ReadRegisterImage();
    // Starts at 1 because register 0 does not follow the pattern; 25 and 27 must show the values
    // written above.
    for (int r = 1; r < 64; ++r) {
        const int expected = r == 27 ? 0xBEEF : r == 25 ? 0x03A1 : r * 1000 + 7;
        EXPECT_EQ(link.RegisterImage[r], expected) << r;
    }
    // Cleared so that the 0x0201 checked below has to come from the probe.
    link.DeviceTypeCode = 0;
    EXPECT_TRUE(link.ProbeDeviceType(1, serial));
    EXPECT_EQ(link.DeviceTypeCode, 0x0201);
    EXPECT_TRUE(rig.status.entries().isEmpty()) << rig.status.texts().join('\n').toStdString();
    EXPECT_TRUE(rig.prompts.calls().isEmpty());
}

}  // namespace

TEST(IndependentModbus, TcpAgainstQtServer)
{
    QtModbusServer server;
    QString why;
    ASSERT_TRUE(server.startTcp(&why)) << why.toStdString();
    kt::LinkRig rig;
    ASSERT_EQ(rig.link.tcp().connectTo("127.0.0.1", server.port()), platform::TcpError::None);
    // connectTo opens the socket directly, so the test selects the TCP transport itself before any
    // register call.
    rig.link.LinkState = kTcp;
    converse(rig, server, false);
}

TEST(IndependentModbus, RtuAgainstQtServerOnAPty)
{
    PtyPair pty;
    QString why;
    if (!pty.start(&why)) {
        if (PtyPair::mayskip())
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    QtModbusServer server;
    // The server takes one end of the pair and the link the other, both at 115200 baud.
    ASSERT_TRUE(server.startRtu(pty.b(), 115200, &why)) << why.toStdString();
    kt::LinkRig rig;
    ASSERT_TRUE(OpenSerialPort(rig.link, pty.a(), {115200, platform::Parity::None, 1}, false));
    rig.link.LinkState = kRtu;
    converse(rig, server, true);
    CloseSerialPort(rig.link);
}
