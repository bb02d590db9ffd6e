// Levels against light: entries of the IEC 62386-102 table, among them the two that differ from
// plain rounding of the curve, and the conversions both ways.
#include "dali/Brightness.h"

#include <gtest/gtest.h>

using namespace dalicfg::dali;

namespace {

// Values read from the IEC 62386-102 level table (tenths of a percent), not computed here: a copy
// of the formula would share any fault of the code.
TEST(Brightness, LevelsAndPercentsMatchThePublishedTable)
{
    const auto& table = RealBrightnessTable();
    const struct { int level; int entry; int percent; } levels[] = {
        {0, 0, 0},     {1, 1, 0},      {15, 1, 0},     {16, 2, 0},     {86, 10, 1},
        {127, 31, 3},  {170, 101, 10}, {200, 229, 22}, {214, 336, 33}, {228, 491, 49},
        {229, 505, 50}, {234, 579, 57}, {253, 973, 97}, {254, 1000, 100},
    };
    for (const auto& c : levels) {
        EXPECT_EQ(table[std::size_t(c.level)], c.entry) << "level " << c.level;
        EXPECT_EQ(LevelToPercent(c.level), c.percent) << "level " << c.level;
    }
    // More level is never less light.
    for (std::size_t n = 1; n <= 254; ++n)
        EXPECT_GE(table[n], table[n - 1]) << "level " << n;
    const struct { int percent; int level; } percents[] = {
        {0, 15}, {1, 87}, {10, 170}, {11, 173}, {12, 176}, {22, 199}, {34, 214}, {50, 229},
        {99, 254}, {100, 254},
    };
    for (const auto& c : percents)
        EXPECT_EQ(PercentToLevel(c.percent), c.level) << c.percent << "%";
}

}  // namespace
