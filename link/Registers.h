#pragma once
// The gateway's holding registers and the texts the gateway information block shows for them.
#include <QString>
#include <array>
#include <cstdint>

namespace dalicfg::link {

namespace reg {
inline constexpr int DeviceType = 0;
inline constexpr int HardwareVersion = 1;
inline constexpr int FirmwareVersion = 2;
inline constexpr int Mac0 = 4, Mac1 = 5, Mac2 = 6;
inline constexpr int Ip0 = 7, Ip1 = 8;
inline constexpr int Mask0 = 9, Mask1 = 10;
inline constexpr int Gateway0 = 11, Gateway1 = 12;
inline constexpr int TcpSlaveId = 14;
inline constexpr int TcpPort = 15;
inline constexpr int MonitorPort = 16;
inline constexpr int StoreSettings = 17;
inline constexpr int MonitorMode = 18;
inline constexpr int RtuSlaveId = 19;
inline constexpr int RtuBaud = 20;
inline constexpr int RtuParity = 21;
inline constexpr int RtuStopBits = 22;
inline constexpr int RtuDelay = 23;
inline constexpr int DaliStatus = 24;
inline constexpr int DaliFrame = 25;
inline constexpr int DaliAnswer = 26;
inline constexpr int Relay1 = 27, Relay2 = 28;
inline constexpr int BusFault = 29;
inline constexpr int Commissioning = 30;
inline constexpr int CommissionCount = 31;
inline constexpr int Restart = 32;
inline constexpr int Count = 64;

inline constexpr int DaliStatusAnswer = 3;
inline constexpr int DaliStatusNoAnswer = 1;
inline constexpr int DaliStatusBusy = 2;          // the exchange is still running
inline constexpr int DaliStatusFramingError = 4;  // a backward frame that could not be read
inline constexpr int RestartCode = 85;
}  // namespace reg

namespace devtype {
inline constexpr int ZI1 = 0x0201;
inline constexpr int DI2 = 0x0202;
inline constexpr int DaliOkta = 0x0301;
inline constexpr int Editor = 61;
}  // namespace devtype

inline bool isGateway(int typeCode) { return typeCode == devtype::ZI1 || typeCode == devtype::DI2; }
QString deviceKindText(int typeCode);  // "Modbus-DALI шлюз", "Программатор", "Оффлайн", ...
QString deviceNameText(int typeCode);  // "ZI1", "DI2", "DALI-OKTA", "редактор", "--"

using RegisterImageArray = std::array<int, reg::Count>;

// Label formats of the gateway information block; each is a pure function of the image.
QString firmwareVersionText(int reg2);              // "v" + hi + "." + lo
QString hardwareVersionText(int reg1);              // "v" + reg1
QString macText(const RegisterImageArray& img);     // "0A:1B:..." (17 characters)
QString dottedText(int hiReg, int loReg);           // "10.0.6.1" from two registers
QString baudText(int reg20);                        // "19200", or "--" outside 0..10
int baudFromIndex(int index);                       // 600 .. 115200, or -1
// Parity label for lo21; an empty result means "leave the label as it is" (values above 2).
QString parityText(int reg21);
QString stopBitsText(int reg22);                    // "1" / "2"
QString monitorModeText(int reg18);                 // "Полный" / "Простой"
QString relayText(int value);                       // "Разомкнуто" / "Замкнуто"
// The k-th DALI VEXA port label (k = 1..5): reg15 + k, or "--" when it equals the monitor port
// or exceeds 65535.
QString vexaPortText(const RegisterImageArray& img, int k);

}  // namespace dalicfg::link
