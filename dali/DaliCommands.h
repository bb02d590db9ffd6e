#pragma once
// IEC 62386 command and query numbers (the data byte of an addressed S = 1 frame) and the
// special-command address bytes, under their standard names. Every layer uses these names.
#include <QString>
#include <cstdint>
#include <QStringList>

namespace dalicfg::dali {

// IEC 62386-102 commands.
inline constexpr int Off = 0;
inline constexpr int RecallMaxLevel = 5;
inline constexpr int RecallMinLevel = 6;
inline constexpr int StoreDtrAsMaxLevel = 42;
inline constexpr int StoreDtrAsMinLevel = 43;
inline constexpr int StoreDtrAsSystemFailureLevel = 44;
inline constexpr int StoreDtrAsPowerOnLevel = 45;
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int StoreDtrAsFadeRate = 47;
inline constexpr int StoreDtrAsScene0 = 64;     // + scene number
inline constexpr int AddToGroup0 = 96;          // + group number
inline constexpr int RemoveFromGroup0 = 112;    // + group number
inline constexpr int QueryStatus = 144;
inline constexpr int QueryContentDtr0 = 152;
inline constexpr int QueryDeviceType = 153;
inline constexpr int QueryPhysicalMinimumLevel = 154;
inline constexpr int QueryActualLevel = 160;
inline constexpr int QueryMaxLevel = 161;
inline constexpr int QueryMinLevel = 162;
inline constexpr int QueryPowerOnLevel = 163;
inline constexpr int QuerySystemFailureLevel = 164;
inline constexpr int QueryFadeTimeFadeRate = 165;
inline constexpr int QuerySceneLevel0 = 176;    // + scene number
inline constexpr int QueryGroups0To7 = 192;
inline constexpr int QueryGroups8To15 = 193;
inline constexpr int ReadMemoryLocation = 197;
inline constexpr int StoreDtrAsShortAddress = 128;

// Application extended commands of device types 4 (dimmer), 5 (converter) and 6 (LED module),
// valid only right after ENABLE DEVICE TYPE.
inline constexpr int Dt5SetOutputRange1To10V = 224;
inline constexpr int Dt4SelectDimmingCurve = 225;
inline constexpr int Dt5SetOutputRange0To10V = 225;
inline constexpr int Dt6SelectDimmingCurve = 227;
inline constexpr int Dt5SelectDimmingCurve = 229;
inline constexpr int QueryDimmingCurve = 238;
inline constexpr int Dt4QueryRmsLoadCurrent = 246;
inline constexpr int Dt4QueryLoadRating = 248;

// Special-command address bytes (the data byte is the operand).
inline constexpr int SpecialDtr0 = 0xA3;
inline constexpr int SpecialEnableDeviceType = 0xC1;
inline constexpr int SpecialDtr1 = 0xC3;
inline constexpr int SpecialDtr2 = 0xC5;

// Address bytes of the broadcast forms.
inline constexpr int BroadcastCommand = 0xFF;
inline constexpr int BroadcastArcPower = 0xFE;

// DTR0 value that STORE DTR AS SHORT ADDRESS takes as "no address".
inline constexpr int NoShortAddress = 0xFF;

// Forward frames: address byte (hi) and data byte (lo) as register 25 carries them.
inline constexpr int CommandAddressByte(int addr) { return 2 * addr + 1; }
inline constexpr int GroupCommandAddressByte(int group) { return 0x81 + 2 * group; }

// IEC 62386-102 commands driven by hand (luminaire test).
inline constexpr int Up = 1;
inline constexpr int Down = 2;
inline constexpr int StepUp = 3;
inline constexpr int StepDown = 4;
inline constexpr int GoToScene0 = 16;  // + scene number

// Command manager numbering: -1 direct arc power, 0..255 commands, 256..275 special commands.
bool DaliCommandTakesValue(int n);
bool DaliCommandSentTwice(int n);

// The command manager's list: entry 0 is "[999] DIRECT ARC POWER", entry i > 0 stands for
// command number i - 1 as "[nnn] NAME".
inline constexpr int kDaliCommandListSize = 277;
const QStringList& DaliCommandList();
// The bare name of command n (-1 direct arc power, 0..275); "Command n" for unnamed numbers.
QString DaliCommandName(int n);

// What an addressed command (S = 1) does on the bus.
enum class CommandKind : std::uint8_t { Command, Query, Configuration };

// The IEC 62386 name of addressed command number cmd (0..255), the numbers 224..254 and 255 read
// for device type deviceType (1, 4, 5, 6, 8; -1 when no ENABLE DEVICE TYPE came before):
// "QUERY ACTUAL LEVEL", "STORE DTR AS SCENE 3", "START FUNCTION TEST". Unassigned numbers are
// "COMMAND n", device-type numbers without a known type "EXTENDED COMMAND n".
QString IecCommandName(int cmd, int deviceType = -1);
CommandKind IecCommandKind(int cmd, int deviceType = -1);

// Emergency lighting (device type 1), after ENABLE DEVICE TYPE 1. Control and configuration
// commands are sent twice; configuration takes DTR0 first.
namespace dt1 {
inline constexpr int Rest = 224;
inline constexpr int Inhibit = 225;
inline constexpr int ReLightResetInhibit = 226;
inline constexpr int StartFunctionTest = 227;
inline constexpr int StartDurationTest = 228;
inline constexpr int StopTest = 229;
inline constexpr int ResetFunctionTestDoneFlag = 230;
inline constexpr int ResetDurationTestDoneFlag = 231;
inline constexpr int ResetLampTime = 232;
inline constexpr int StoreDtrAsEmergencyLevel = 233;
inline constexpr int StoreFunctionTestInterval = 236;
inline constexpr int StoreDurationTestInterval = 237;
inline constexpr int StoreTestExecutionTimeout = 238;
inline constexpr int StoreProlongTime = 239;
inline constexpr int StartIdentification = 240;
inline constexpr int QueryBatteryCharge = 241;
inline constexpr int QueryTestTiming = 242;  // DTR0 selects
inline constexpr int QueryDurationTestResult = 243;
inline constexpr int QueryLampEmergencyTime = 244;
inline constexpr int QueryLampTotalOperationTime = 245;
inline constexpr int QueryEmergencyLevel = 246;
inline constexpr int QueryEmergencyMinLevel = 247;
inline constexpr int QueryEmergencyMaxLevel = 248;
inline constexpr int QueryRatedDuration = 249;
inline constexpr int QueryEmergencyMode = 250;
inline constexpr int QueryFeatures = 251;
inline constexpr int QueryFailureStatus = 252;
inline constexpr int QueryEmergencyStatus = 253;
}  // namespace dt1

// Colour control (device type 8), after ENABLE DEVICE TYPE 8. 16-bit values go as DTR1 (high)
// and DTR0 (low); the stores are sent twice. Scene, power-on and system-failure stores of the
// 102 set keep the temporary colour beside the level.
namespace dt8 {
inline constexpr int SetTemporaryX = 224;
inline constexpr int SetTemporaryY = 225;
inline constexpr int Activate = 226;
inline constexpr int SetTemporaryColourTemperature = 231;  // mirek
inline constexpr int ColourTemperatureStepCooler = 232;
inline constexpr int ColourTemperatureStepWarmer = 233;
inline constexpr int SetTemporaryRgbDimlevel = 235;        // DTR0 R, DTR1 G, DTR2 B
inline constexpr int SetTemporaryWafDimlevel = 236;        // DTR0 W, DTR1 A, DTR2 F
inline constexpr int CopyReportToTemporary = 238;
inline constexpr int StoreColourTemperatureLimit = 242;    // DTR2 selects the limit
inline constexpr int QueryGearFeaturesStatus = 247;
inline constexpr int QueryColourStatus = 248;
inline constexpr int QueryColourTypeFeatures = 249;
inline constexpr int QueryColourValue = 250;               // DTR0 selects

// STORE COLOUR TEMPERATURE Tc LIMIT: DTR2.
inline constexpr int LimitCoolest = 0;
inline constexpr int LimitWarmest = 1;
inline constexpr int LimitPhysicalCoolest = 2;
inline constexpr int LimitPhysicalWarmest = 3;

// QUERY COLOUR VALUE: DTR0. The temporary and report sets follow the actual one at +192, +224.
inline constexpr int ValueX = 0;
inline constexpr int ValueY = 1;
inline constexpr int ValueColourTemperature = 2;
inline constexpr int ValueRed = 9;  // then green, blue, white, amber, free colour
inline constexpr int ValueColourType = 16;
inline constexpr int ValueCoolest = 128;
inline constexpr int ValuePhysicalCoolest = 129;
inline constexpr int ValueWarmest = 130;
inline constexpr int ValuePhysicalWarmest = 131;
inline constexpr int TemporaryBase = 192;
inline constexpr int ReportBase = 224;

// Colour status and colour type bits.
inline constexpr int StatusTcOutOfRange = 0x02;
inline constexpr int TypeXy = 0x10;
inline constexpr int TypeTc = 0x20;
inline constexpr int TypeRgbwaf = 0x80;
// Colour type features.
inline constexpr int FeatureXy = 0x01;
inline constexpr int FeatureTc = 0x02;
inline constexpr int FeatureChannelsShift = 5;

inline constexpr int kMask16 = 0xFFFF;
}  // namespace dt8

}  // namespace dalicfg::dali
