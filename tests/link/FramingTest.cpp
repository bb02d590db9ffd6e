// Frames, CRC, register labels and the transaction counter.
#include "link/Crc.h"
#include "link/Lexic.h"
#include "link/Registers.h"
#include "tests/fixtures/modbus/ScriptedModbusPeer.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;

namespace {

// Checks how requests are laid out as bytes, how register values become labels, and how
// transaction numbers advance. The frame and label tests call the functions directly with fixed
// inputs, and block labels read from a register image filled by hand. Only the last test opens a
// connection, to a scripted peer that records the requests it receives. Frames are turned into
// byte arrays and compared as hex, so a mismatch prints readably.
template <std::size_t N>
QByteArray bytes(const std::array<std::uint8_t, N>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), N);
}

}  // namespace

TEST(Crc, CheckValueAndWholeFrameResidue)
{
    const char* check = "123456789";
    // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits.
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const std::uint8_t*>(check), 9), 0x4B37);
    const auto frame = Link::BuildRtuRequest(1, 3, 0, 1);
    // With its own CRC appended low byte first, a frame always sums to zero, so a swapped CRC
    // order would show here. Empty input leaves the start value 0xFFFF.
    EXPECT_EQ(Crc16Modbus(frame.data(), frame.size()), 0);
    EXPECT_EQ(Crc16Modbus(nullptr, 0), 0xFFFF);
}

// value is the register count for function 3 and the value to write for function 6. reg is one
// byte here but takes two on the wire, the high one zero: 0x6B is sent as 00 6B.
struct RtuCase {
    std::uint8_t slave, function, reg;
    std::uint16_t value;
    QByteArray wire;
};

TEST(Frames, RtuRequestsMatchPublishedFrames)
{
    const std::vector<RtuCase> cases = {
        {0x01, 3, 0x00, 0x0001, QByteArray::fromHex("010300000001840A")},
        {0x01, 6, 0x01, 0x0003, QByteArray::fromHex("010600010003980B")},
        {0x11, 3, 0x6B, 0x0003, QByteArray::fromHex("1103006B00037687")},
    };
    for (const RtuCase& c : cases)
        EXPECT_EQ(bytes(Link::BuildRtuRequest(c.slave, c.function, c.reg, c.value)).toHex(),
                  c.wire.toHex());
}

TEST(Frames, TcpRequestLayout)
{
    // The bytes are transaction 1234, protocol 0000, length 0006, unit 05, function 06, register
    // 0019 (25) and value ABCD. The length counts the six bytes after it, and there is no CRC over
    // TCP.
    EXPECT_EQ(bytes(Link::BuildTcpRequest(0x1234, 5, 6, 25, 0xABCD)).toHex(),
              QByteArray("123400000006050600 19abcd").replace(' ', ""));
    EXPECT_EQ(bytes(Link::BuildTcpRequest(0xFFFF, 1, 3, 0, 64)).toHex(),
              QByteArray("ffff00000006010300000040"));
}

TEST(Labels, DeviceKindsAndNames)
{
    struct Case { int code; const char* kind; const char* name; };
    // 0x0203 lies right after two known gateway codes and must still be unknown, so the high byte
    // alone does not make a gateway.
    const Case cases[] = {
        {0x0201, "Modbus-DALI шлюз", "ZI1"},
        {0x0202, "Modbus-DALI шлюз", "DI2"},
        {0x0301, "Программатор", "DALI-OKTA"},
        {61, "Оффлайн", "редактор"},
        {0x0203, "Неизвестное устройство", "--"},
        {0, "Неизвестное устройство", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceKindText(c.code), QString::fromUtf8(c.kind)) << c.code;
        EXPECT_EQ(deviceNameText(c.code), QString::fromUtf8(c.name)) << c.code;
    }
    EXPECT_TRUE(isGateway(0x0202));
    EXPECT_FALSE(isGateway(0x0301));
}

TEST(Labels, GatewayInformationBlock)
{
    RegisterImageArray img{};
    // Registers are filled by index as the gateway would report them. Two-part values keep the
    // first part in the high byte: 0x0109 reads as v1.9, and registers 7 and 8 hold 10, 0 and 6, 1
    // for 10.0.6.1. The MAC takes registers 4 to 6, high byte first.
    img[1] = 3;
    img[2] = 0x0109;
    img[4] = 0x0A1B;
    img[5] = 0x2C3D;
    img[6] = 0x00FF;
    img[7] = (10 << 8) | 0;
    img[8] = (6 << 8) | 1;
    EXPECT_EQ(hardwareVersionText(img[1]), "v3");
    EXPECT_EQ(firmwareVersionText(img[2]), "v1.9");
    EXPECT_EQ(macText(img), "0A:1B:2C:3D:00:FF");
    EXPECT_EQ(dottedText(img[7], img[8]), "10.0.6.1");
    EXPECT_EQ(dottedText(0xFFFF, 0xFF00), "255.255.255.0");

    // The register holds an index into the speed list, not a speed. 10 is the last valid one, and
    // 11 and -1 must not reach outside the list.
    const std::pair<int, const char*> bauds[] = {{0, "600"}, {5, "14400"}, {9, "56000"},
                                                 {10, "115200"}, {11, "--"}, {-1, "--"}};
    for (auto [idx, text] : bauds)
        EXPECT_EQ(baudText(idx), QString::fromLatin1(text)) << idx;

    EXPECT_EQ(parityText(0), QString::fromUtf8("Нет"));
    EXPECT_EQ(parityText(1), QString::fromUtf8("Четн."));
    EXPECT_EQ(parityText(0x0102), QString::fromUtf8("Нечетн."));  // lo byte only
    EXPECT_TRUE(parityText(3).isEmpty());                            // label left as it was
    EXPECT_EQ(stopBitsText(0), "1");
    EXPECT_EQ(stopBitsText(7), "2");
    EXPECT_EQ(monitorModeText(0), QString::fromUtf8("Полный"));
    EXPECT_EQ(monitorModeText(1), QString::fromUtf8("Простой"));
    EXPECT_EQ(relayText(0), QString::fromUtf8("Разомкнуто"));
    EXPECT_EQ(relayText(1), QString::fromUtf8("Замкнуто"));
}

TEST(Labels, VexaPorts)
{
    struct Case { int modbusPort, monitorPort; const char* expected[5]; };
    // Port k is the Modbus port plus k. From 65533, k = 3 would be 65536, beyond the port range,
    // so it shows "--". A port equal to the monitor port is also blanked, and the rest do not move
    // up: with monitor port 504, k = 2 is "--" and k = 3 stays 505.
    const Case cases[] = {
        {502, 5000, {"503", "504", "505", "506", "507"}},
        {65533, 5000, {"65534", "65535", "--", "--", "--"}},
        {502, 504, {"503", "--", "505", "506", "507"}},
    };
    for (const Case& c : cases) {
        RegisterImageArray img{};
        img[reg::TcpPort] = c.modbusPort;
        img[reg::MonitorPort] = c.monitorPort;
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(vexaPortText(img, k), QString::fromLatin1(c.expected[k - 1]))
                << c.modbusPort << " k=" << k;
    }
}

TEST(TransactionIds, WrapAfter65535AndSurviveReconnect)
{
    kt::ModbusTcpPeer peer;
    ASSERT_TRUE(peer.start());
    kt::LinkRig rig;
    Link& link = rig.link;
    EXPECT_EQ(link.transactionCounter(), 1u);
    ASSERT_EQ(link.tcp().connectTo("127.0.0.1", peer.port()), platform::TcpError::None);
    link.LinkState = kTcp;
    // The counter holds the number the next request will use. Starting at 65534 makes two reads
    // reach the 16-bit limit before the reconnect.
    link.setTransactionCounter(65534);
    link.ReadRegister(3);
    link.ReadRegister(3);
    link.tcp().disconnect();
    ASSERT_EQ(link.tcp().connectTo("127.0.0.1", peer.port()), platform::TcpError::None);
    link.ReadRegister(3);
    link.ReadRegister(3);
    QList<int> ids;
    for (const auto& r : peer.requests())
        ids << r.transactionId;
    // The number after 65535 is 0, and the new connection continues the count because it belongs
    // to the link, not the socket. Exactly four entries also show that no read was sent twice.
    EXPECT_EQ(ids, (QList<int>{65534, 65535, 0, 1}));
    EXPECT_TRUE(rig.prompts.unexpected().isEmpty());
}
