/*
 * Turns a selection of short addresses, groups and broadcast into a line of digits, and into list
 * rows that can be edited back into the selection. The selection struct is the only state, passed
 * in by the caller. Row texts are the link between VexaProfileRows() and VexaDeleteRow(), so their
 * prefixes and two-digit numbers must stay the same in both.
 */
#include "model/Dali_devices.h"

#include "link/Crc.h"

namespace dalicfg::model {

namespace {

// Pads with zeros but never cuts: 80 at width 5 gives "00080", while a value too wide would shift
// all later positions.
void appendNumber(QByteArray& out, int value, int width) {
    out += QByteArray::number(value).rightJustified(width, '0');
}

}  // namespace

QByteArray VexaCode(int port, const std::array<int, 4>& ip, const VexaSelection& sel) {
    QByteArray code = "61";
    appendNumber(code, port, 5);
    for (int octet : ip)
        appendNumber(code, octet & 0xFF, 3);
    std::array<std::uint8_t, 11> payload{};
    // Lowest addresses first: address 9 alone sets bit 1 of payload[1], written as "002" before
    // substitution.
    for (int i = 0; i < 8; ++i)
        payload[i] = static_cast<std::uint8_t>(sel.VexaAddrMask >> (8 * i));
    payload[8] = static_cast<std::uint8_t>(sel.VexaGroupMask & 0xFF);
    payload[9] = static_cast<std::uint8_t>(sel.VexaGroupMask >> 8);
    payload[10] = sel.VexaBroadcast ? 97 : 168;
    for (std::uint8_t b : payload)
        appendNumber(code, b, 3);
    // Must run before the CRC is appended, since those digits stay plain. The leading "61" becomes
    // "83". Each character must be a digit, so port must not be negative.
    for (char& c : code)  // positions 0..51
        c = kVexaDigitMap[c - '0'];
    // Taken over the raw payload bytes, without port and IP, and written low byte first: 0x1234
    // gives "052018".
    const std::uint16_t crc = link::Crc16Modbus(payload.data(), payload.size());
    appendNumber(code, crc & 0xFF, 3);
    appendNumber(code, crc >> 8, 3);
    code += "000000";
    return code;
}

QByteArray BuildVexaCode(const link::RegisterImageArray& image, const VexaSelection& sel) {
    // Each register holds two octets, the first in the high byte: 0xC0A8 is 192 and 168.
    const int ip0 = image[link::reg::Ip0];
    const int ip1 = image[link::reg::Ip1];
    return VexaCode(image[link::reg::TcpPort], {ip0 >> 8, ip0 & 0xFF, ip1 >> 8, ip1 & 0xFF}, sel);
}

QStringList VexaProfileRows(const VexaSelection& sel) {
    if (sel.VexaBroadcast)
        return {QStringLiteral("Все устройства сети DALI")};
    if (sel.VexaAddrMask == 0 && sel.VexaGroupMask == 0)
        return {QStringLiteral("Устройства не выбраны")};
    QStringList rows;
    for (int a = 0; a < 64; ++a)
        if (sel.VexaAddrMask >> a & 1)
            rows << QStringLiteral("Короткий адрес ") + QStringLiteral("%1").arg(a, 2, 10, QChar('0'));
    if (!rows.isEmpty())
        rows << QString();
    for (int g = 0; g < 16; ++g)
        if (sel.VexaGroupMask >> g & 1)
            rows << QStringLiteral("Группа ") + QStringLiteral("%1").arg(g, 2, 10, QChar('0'));
    return rows;
}

// Takes one or two digits closed by a bracket: "[A7]" gives 7. "[A99]" gives 99, so the caller
// checks the range.
int VexaAddressFromRow(const QString& row) {
    if (!row.startsWith(QStringLiteral("[A")))
        return -1;
    auto digit = [&](int i) { return i < row.size() && row[i].isDigit(); };
    if (digit(2) && row.size() > 3 && row[3] == ']')
        return row[2].digitValue();
    if (digit(2) && digit(3) && row.size() > 4 && row[4] == ']')
        return row[2].digitValue() * 10 + row[3].digitValue();
    return -1;
}

void VexaAddFromRow(VexaSelection& sel, const QString& row) {
    const int a = VexaAddressFromRow(row);
    if (a < 0 || a >= 64)
        return;
    sel.VexaAddedMask |= std::uint64_t{1} << a;
    sel.VexaAddrMask |= std::uint64_t{1} << a;
}

void VexaDeleteRow(VexaSelection& sel, const QString& row) {
    bool ok = false;
    const QString addr = QStringLiteral("Короткий адрес ");
    const QString group = QStringLiteral("Группа ");
    if (row.startsWith(addr)) {
        const int a = row.mid(addr.size(), 2).toInt(&ok);
        if (ok && a >= 0 && a < 64) {
            sel.VexaAddrMask &= ~(std::uint64_t{1} << a);
            sel.VexaAddedMask &= ~(std::uint64_t{1} << a);
        }
    } else if (row.startsWith(group)) {
        const int g = row.mid(group.size(), 2).toInt(&ok);
        if (ok && g >= 0 && g < 16)
            sel.VexaGroupMask = static_cast<std::uint16_t>(sel.VexaGroupMask & ~(1u << g));
    }
}

}  // namespace dalicfg::model
