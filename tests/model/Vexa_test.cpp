// VEXA destination profiles: the 64 digits decoded back by a reader of the format, the profile
// list rows and the rows the device list hands over.
#include "link/Crc.h"
#include "model/Dali_devices.h"

#include <gtest/gtest.h>

using namespace dalicfg;
using model::VexaSelection;

namespace {

// What the multi-port device reads out of a line.
struct Decoded {
    // Starts at a value no valid line can give, so a port that was never read does not look like a
    // real one.
    int port = -1;
    std::array<int, 4> ip{};
    // Bit n is short address n.
    std::uint64_t addrs = 0;
    int groups = 0;
    // 97 for a broadcast selection, 168 otherwise.
    int marker = 0;
    bool crcOk = false;
    QByteArray tail;
};

// Undoes the digit substitution, then cuts the line at fixed positions: "61" at 0, port at 2, four
// IP octets at 7, eleven payload bytes at 19, CRC at 52 and tail at 58.
Decoded decode(const QByteArray& code) {
    EXPECT_EQ(code.size(), 64);
    QByteArray plain = code;
    // Only the first 52 digits are substituted. The CRC and the tail are read as they stand.
    for (int i = 0; i < 52; ++i) {
        // The map goes from plain digit to code digit, so the position where a code digit is found
        // is the plain digit.
        const auto* at = std::find(model::kVexaDigitMap.begin(), model::kVexaDigitMap.end(), code[i]);
        EXPECT_NE(at, model::kVexaDigitMap.end()) << i;
        plain[i] = static_cast<char>('0' + (at - model::kVexaDigitMap.begin()));
    }
    // toInt works in base 10 by default, so leading zeros are harmless: "00502" gives 502.
    auto num = [&](int pos, int width) { return plain.mid(pos, width).toInt(); };
    Decoded d;
    EXPECT_EQ(plain.left(2), "61");
    d.port = num(2, 5);
    for (int i = 0; i < 4; ++i) d.ip[i] = num(7 + 3 * i, 3);
    std::array<std::uint8_t, 11> payload{};
    for (int i = 0; i < 11; ++i) payload[i] = static_cast<std::uint8_t>(num(19 + 3 * i, 3));
    // Lowest byte first. Address 17 is bit 1 of payload[2], written as "002". The widening to 64
    // bits must come before the shift, which reaches 56.
    for (int i = 0; i < 8; ++i) d.addrs |= std::uint64_t{payload[i]} << (8 * i);
    d.groups = payload[8] | payload[9] << 8;
    d.marker = payload[10];
    // Two three-digit decimals, low byte first. The CRC covers the eleven payload bytes only, not
    // the port or the IP address.
    const int crc = num(52, 3) | num(55, 3) << 8;
    d.crcOk = crc == link::Crc16Modbus(payload.data(), payload.size());
    d.tail = plain.mid(58);
    return d;
}

}  // namespace

TEST(Vexa, DigitMapIsOneToOneAndMovesEveryDigit) {
    std::array<bool, 10> seen{};
    for (int d = 0; d < 10; ++d) {
        const int to = model::kVexaDigitMap[d] - '0';
        // Must stop the test here, because the value is used as an index into seen.
        ASSERT_TRUE(to >= 0 && to <= 9);
        // A digit used twice would leave decode() unable to tell which plain digit was meant.
        EXPECT_FALSE(seen[to]);
        seen[to] = true;
    }
}

TEST(Vexa, SelectionsDecodeBackWithTheirCrc) {
    struct Case {
        const char* what;
        std::uint64_t addrs;
        int groups;
        bool broadcast;
        int port;
        std::array<int, 4> ip;
    };
    // The limits are included: bit 63, port 65535 filling all five digits, and octets of 255. The
    // last case shows that broadcast changes the marker but leaves both masks in the line.
    const Case cases[] = {
        {"address 0 only", 1, 0, false, 502, {192, 168, 0, 100}},
        {"addresses 5, 17, 63", (1ull << 5) | (1ull << 17) | (1ull << 63), 0, false, 1502, {10, 0, 6, 1}},
        {"groups 2 and 15", 0, (1 << 2) | (1 << 15), false, 65535, {255, 255, 255, 255}},
        {"broadcast", 0, 0, true, 502, {10, 0, 6, 1}},
        {"everything", ~0ull, 0xFFFF, true, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        VexaSelection s;
        s.VexaAddrMask = c.addrs;
        s.VexaGroupMask = static_cast<std::uint16_t>(c.groups);
        s.VexaBroadcast = c.broadcast;
        const Decoded d = decode(model::VexaCode(c.port, c.ip, s));
        EXPECT_EQ(d.port, c.port) << c.what;
        EXPECT_EQ(d.ip, c.ip) << c.what;
        EXPECT_EQ(d.addrs, c.addrs) << c.what;
        EXPECT_EQ(d.groups, c.groups) << c.what;
        EXPECT_EQ(d.marker, c.broadcast ? 97 : 168) << c.what;
        EXPECT_TRUE(d.crcOk) << c.what;
        EXPECT_EQ(d.tail, "000000") << c.what;
    }
}

TEST(Vexa, CodeBeforeTheSubstitutionStartsWithPortAddressAndMask) {
    link::RegisterImageArray image{};
    image[link::reg::TcpPort] = 502;
    // Each register holds two octets, the first in the high byte.
    image[link::reg::Ip0] = 192 << 8 | 168;
    image[link::reg::Ip1] = 0 << 8 | 100;
    VexaSelection s;
    s.VexaAddrMask = 1;
    const QByteArray code = model::BuildVexaCode(image, s);
    QByteArray plain;
    // 43 digits are prefix 2, port 5, IP 12 and address mask 24, which stops just before the
    // groups.
    for (int i = 0; i < 43; ++i)
        plain += static_cast<char>(
            '0' + (std::find(model::kVexaDigitMap.begin(), model::kVexaDigitMap.end(), code[i]) -
                   model::kVexaDigitMap.begin()));
    EXPECT_EQ(plain, "61" "00502" "192168000100" "001" "000000000000000000000");
}

TEST(Vexa, ProfileRowsAndDeviceListRows) {
    VexaSelection s;
    // An empty selection still gives one row, a notice, not an empty list.
    EXPECT_EQ(model::VexaProfileRows(s), QStringList{"Устройства не выбраны"});
    s.VexaAddrMask = 1ull << 5;
    s.VexaGroupMask = 1 << 2;
    EXPECT_EQ(model::VexaProfileRows(s),
              QStringList({"Короткий адрес 05", "", "Группа 02"}));
    // Both masks are still set, but broadcast replaces their rows with a single one.
    s.VexaBroadcast = true;
    EXPECT_EQ(model::VexaProfileRows(s), QStringList{"Все устройства сети DALI"});

    EXPECT_EQ(model::VexaAddressFromRow("[A5] [LED] x"), 5);
    EXPECT_EQ(model::VexaAddressFromRow("[A17] [LED] x"), 17);
    // Without a number after the A there is no address, and -1 keeps that apart from the valid
    // address 0.
    EXPECT_EQ(model::VexaAddressFromRow("[A] x"), -1);
    EXPECT_EQ(model::VexaAddressFromRow("Группа 01"), -1);
    VexaSelection t;
    model::VexaAddFromRow(t, "[A17] [LED] LED-светильник");
    EXPECT_EQ(t.VexaAddedMask, 1ull << 17);
    EXPECT_EQ(t.VexaAddrMask, 1ull << 17);
    // Deletion takes the text of a profile row, not of the device list row that added it, and
    // clears the bit in both masks.
    model::VexaDeleteRow(t, "Короткий адрес 17");
    EXPECT_EQ(t.VexaAddrMask, 0u);
    EXPECT_EQ(t.VexaAddedMask, 0u);
}
