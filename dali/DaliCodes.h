/*
 * Opcode bytes for the data half of a DALI frame: those up to 127 change the device, those from
 * 153 ask it.
 */
#pragma once
// IEC 62386-102 command and query numbers, by their standard names.
namespace dalicfg::dali::cmd {

// Stores what DTR0 holds, so DTR0 goes first, then the command twice.
inline constexpr int StoreDtrAsMaxLevel = 42;
inline constexpr int StoreDtrAsMinLevel = 43;
inline constexpr int StoreDtrAsSystemFailureLevel = 44;
inline constexpr int StoreDtrAsPowerOnLevel = 45;
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int StoreDtrAsFadeRate = 47;
inline constexpr int StoreDtrAsScene0 = 64;      // + scene 0..15
inline constexpr int AddToGroup0 = 96;           // + group 0..15
inline constexpr int RemoveFromGroup0 = 112;     // + group 0..15
inline constexpr int QueryDeviceType = 153;
inline constexpr int QueryPhysicalMinimum = 154;
inline constexpr int QueryMaxLevel = 161;
inline constexpr int QueryMinLevel = 162;
inline constexpr int QueryPowerOnLevel = 163;
inline constexpr int QuerySystemFailureLevel = 164;
// One answer byte packs both: fade time in the high four bits, fade rate in the low.
inline constexpr int QueryFadeTimeFadeRate = 165;
inline constexpr int QuerySceneLevel0 = 176;     // + scene 0..15
// One bit per group, bit 0 for group 0.
inline constexpr int QueryGroups0To7 = 192;
inline constexpr int QueryGroups8To15 = 193;

}  // namespace dalicfg::dali::cmd
