#pragma once
// IEC 62386-102 command and query numbers (the data byte of a frame with S = 1), by their
// standard names. Every layer names commands through these, never by bare numbers.
namespace dalicfg::dali::cmd {

inline constexpr int StoreDtrAsMaxLevel = 42;
inline constexpr int StoreDtrAsMinLevel = 43;
inline constexpr int StoreDtrAsPowerOnLevel = 45;
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int StoreDtrAsFadeRate = 47;
inline constexpr int StoreDtrAsScene0 = 64;       // + scene 0..15
inline constexpr int AddToGroup0 = 96;            // + group 0..15
inline constexpr int RemoveFromGroup0 = 112;      // + group 0..15

inline constexpr int QueryStatus = 144;
inline constexpr int QueryDeviceType = 153;
inline constexpr int QueryActualLevel = 160;
inline constexpr int QueryPowerOnLevel = 163;
inline constexpr int QueryFadeTimeFadeRate = 165;
inline constexpr int QuerySceneLevel0 = 176;      // + scene 0..15
inline constexpr int QueryGroups0To7 = 192;
inline constexpr int QueryGroups8To15 = 193;
inline constexpr int ReadMemoryLocation = 197;

// Address bytes of the special commands that load the data transfer registers.
inline constexpr int SetDtr0 = 0xA3;
inline constexpr int SetDtr1 = 0xC3;

}  // namespace dalicfg::dali::cmd
