/*
 * Turns raw register values into the display strings of the gateway information block. Packed
 * registers are split by the two byte helpers, high byte first, while coded ones go through a
 * switch, a table or a zero test. Values without a meaning here yield a placeholder, or an empty
 * string for parity. Nothing is stored, so the functions can be called in any order.
 */
#include "link/Registers.h"

#include <QStringList>
#include <iterator>

namespace dalicfg::link {

namespace {
// The mask keeps the result within 0..255 even if the int holds more than 16 bits.
int hi(int v) { return (v >> 8) & 0xFF; }
int lo(int v) { return v & 0xFF; }
}  // namespace

QString deviceKindText(int typeCode)
{
    switch (typeCode) {
    case devtype::ZI1:
    case devtype::DI2: return QStringLiteral("Modbus-DALI шлюз");
    case devtype::DaliOkta: return QStringLiteral("Программатор");
    case devtype::Editor: return QStringLiteral("Оффлайн");
    default: return QStringLiteral("Неизвестное устройство");
    }
}

QString deviceNameText(int typeCode)
{
    switch (typeCode) {
    case devtype::ZI1: return QStringLiteral("ZI1");
    case devtype::DI2: return QStringLiteral("DI2");
    case devtype::DaliOkta: return QStringLiteral("DALI-OKTA");
    case devtype::Editor: return QStringLiteral("редактор");
    default: return QStringLiteral("--");
    }
}

QString firmwareVersionText(int reg2)
{
    return QStringLiteral("v%1.%2").arg(hi(reg2)).arg(lo(reg2));
}

QString hardwareVersionText(int reg1)
{
    return QStringLiteral("v%1").arg(reg1);
}

QString macText(const RegisterImageArray& img)
{
    QStringList parts;
    // Three registers give six bytes; zero padding keeps each at two digits, so 0x0A05 becomes
    // 0A:05.
    for (int r = reg::Mac0; r <= reg::Mac2; ++r) {
        parts << QStringLiteral("%1").arg(hi(img[r]), 2, 16, QLatin1Char('0')).toUpper();
        parts << QStringLiteral("%1").arg(lo(img[r]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return parts.join(':');
}

QString dottedText(int hiReg, int loReg)
{
    return QStringLiteral("%1.%2.%3.%4").arg(hi(hiReg)).arg(lo(hiReg)).arg(hi(loReg)).arg(lo(loReg));
}

int baudFromIndex(int index)
{
    // The position in this table is the register's code, so the order must stay: 4 gives 9600, 6
    // gives 19200.
    static constexpr int rates[] = {600, 1200, 2400, 4800, 9600, 14400,
                                    19200, 28800, 38400, 56000, 115200};
    if (index < 0 || index >= static_cast<int>(std::size(rates)))
        return -1;
    return rates[index];
}

QString baudText(int reg20)
{
    const int baud = baudFromIndex(reg20);
    return baud < 0 ? QStringLiteral("--") : QString::number(baud);
}

QString parityText(int reg21)
{
    // Only the low byte selects the parity; 0x0102 reads as 2.
    switch (lo(reg21)) {
    case 0: return QStringLiteral("Нет");
    case 1: return QStringLiteral("Четн.");
    case 2: return QStringLiteral("Нечетн.");
    default: return {};
    }
}

QString stopBitsText(int reg22)
{
    return reg22 != 0 ? QStringLiteral("2") : QStringLiteral("1");
}

QString monitorModeText(int reg18)
{
    return reg18 != 0 ? QStringLiteral("Простой") : QStringLiteral("Полный");
}

QString relayText(int value)
{
    return value != 0 ? QStringLiteral("Замкнуто") : QStringLiteral("Разомкнуто");
}

QString vexaPortText(const RegisterImageArray& img, int k)
{
    // The sum is an int, so a base near 65535 exceeds the limit instead of wrapping. With base 502
    // and monitor port 505, k = 3 gives the placeholder and k = 4 gives 506.
    const int port = img[reg::TcpPort] + k;
    if (port == img[reg::MonitorPort] || port > 65535)
        return QStringLiteral("--");
    return QString::number(port);
}

}  // namespace dalicfg::link
