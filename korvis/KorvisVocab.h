#pragma once
// The Korvis multi-sensor's own reading of the DALI vocabulary: which standard command or query
// means what on its motion and light channels, the maker's commands and queries from the
// unassigned numbers, and the locations of memory bank 0 it keeps its identity in.
#include "dali/DaliCommands.h"

namespace dalicfg::korvis {

// Answers to QUERY DEVICE TYPE.
inline constexpr int kMotionChannel = 126;
inline constexpr int kLightChannel = 127;
// Short address of a channel that is not known.
inline constexpr int kNoAddress = 255;

namespace sns {
// Storing commands, sent with the value in DTR0 and twice.
inline constexpr int SetEnabled = dali::StoreDtrAsMaxLevel;       // 254 on, 0 off
inline constexpr int SetLightMode = dali::StoreDtrAsMinLevel;     // light: 254 Constant Light, 0 threshold
inline constexpr int SetThreshold = dali::StoreDtrAsPowerOnLevel; // motion threshold; light target lx / 4
inline constexpr int SetFadeTime = dali::StoreDtrAsFadeTime;      // to the group: fade time code
inline constexpr int SetRateCode = dali::StoreDtrAsFadeRate;      // hold-time or correction-rate code
inline constexpr int SetGroupLevel = dali::StoreDtrAsScene0 + 15; // motion: level on motion
inline constexpr int AddToGroup0 = dali::AddToGroup0;
inline constexpr int RemoveFromGroup0 = dali::RemoveFromGroup0;
// The maker's plain commands.
inline constexpr int Locate = 200;            // both channels: beep and blink
inline constexpr int SoundOrCalibrate = 201;  // motion: sound on motion; light: start calibration
inline constexpr int TestMode = 202;          // motion only

// Queries.
inline constexpr int Status = dali::QueryStatus;
inline constexpr int DeviceType = dali::QueryDeviceType;
inline constexpr int Level = dali::QueryActualLevel;        // light: lx / 4; motion: signal
inline constexpr int Threshold = dali::QueryPowerOnLevel;   // threshold or target lx / 4
inline constexpr int RateCodes = dali::QueryFadeTimeFadeRate;
inline constexpr int GroupLevel = dali::QuerySceneLevel0 + 15;
inline constexpr int GroupsLow = dali::QueryGroups0To7;
inline constexpr int GroupsHigh = dali::QueryGroups8To15;
inline constexpr int LiveLevel = 15;     // motion: live detector level
inline constexpr int Noise = 203;        // motion: noise level
inline constexpr int Partner = 206;      // short address of the other channel
inline constexpr int LightState = 207;   // motion: light-control state
}  // namespace sns

// Status bits (answer of QUERY STATUS).
namespace bit {
inline constexpr int Enabled = 0x01;
inline constexpr int Locate = 0x02;
inline constexpr int SoundOrCalibrated = 0x04;  // motion: sound on motion; light: calibrated
inline constexpr int TestOrConstant = 0x08;     // motion: test mode; light: Constant Light
inline constexpr int Correcting = 0x20;         // light: brightness correction running
}  // namespace bit

// Memory bank 0 of the motion channel.
namespace mem {
inline constexpr int FirmwareVersion = 9;  // major, minor
inline constexpr int Serial = 11;          // 8 bytes, most significant first
inline constexpr int SerialLength = 8;
inline constexpr int Family = 128;         // 2: a sensor whose model is known
inline constexpr int Model = 129;          // 2: ZI2
inline constexpr int Lens = 130;           // 1: circular
inline constexpr int BootVersion = 131;    // major, minor
inline constexpr int ImVersion = 133;      // major, minor
inline constexpr int KnownFamily = 2;
inline constexpr int ModelZI2 = 2;
inline constexpr int LensCircular = 1;
}  // namespace mem

// Values written with sns::SetEnabled and sns::SetLightMode.
inline constexpr int kOn = 254;
inline constexpr int kOff = 0;

}  // namespace dalicfg::korvis
