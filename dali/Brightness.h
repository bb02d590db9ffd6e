#pragma once
// DALI arc power levels against the light they give: the logarithmic dimming curve of
// IEC 62386-102, in tenths of a percent, with the conversions the windows show.
#include <array>

namespace dalicfg::dali {

// Entry n: the light of level n in tenths of a percent (entry 255 is never looked up).
const std::array<int, 256>& RealBrightnessTable();

// Whole percent of light for a level 0..254 (0..100, remainder dropped); 0 outside that range.
int LevelToPercent(int level);
// The level 1..254 whose light is nearest to percent; on equal distances the higher level.
int PercentToLevel(int percent);

}  // namespace dalicfg::dali
