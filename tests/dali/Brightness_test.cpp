// Levels against light: every level against the IEC 62386-102 logarithmic curve, the two entries
// of the published table that differ from plain rounding, and the conversions both ways.
#include "dali/Brightness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace dalicfg::dali;

namespace {

// Tenths of a percent of level n, from the curve X(n) = 10^((n - 1) / (253 / 3) - 1) %.
int curve(int n)
{
    if (n == 0)
        return 0;
    if (n == 214)
        return 336;
    if (n == 228)
        return 491;
    return int(std::lround(10.0 * std::pow(10.0, (n - 1) * 3.0 / 253.0 - 1.0)));
}

TEST(Brightness, EveryLevelFollowsTheCurveAndEveryPercentFindsTheNearestLevel)
{
    const auto& table = RealBrightnessTable();
    for (int n = 0; n <= 254; ++n) {
        EXPECT_EQ(table[std::size_t(n)], curve(n)) << "level " << n;
        EXPECT_EQ(LevelToPercent(n), std::min(100, curve(n) / 10)) << "level " << n;
    }
    for (int p = 0; p <= 100; ++p) {
        const int level = PercentToLevel(p);
        ASSERT_GE(level, 1);
        ASSERT_LE(level, 254);
        const int d = std::abs(curve(level) - 10 * p);
        for (int i = 1; i <= 254; ++i) {
            const int other = std::abs(curve(i) - 10 * p);
            EXPECT_TRUE(other > d || (other == d && i <= level))
                << p << "% gave level " << level << ", level " << i << " is as near or nearer";
        }
    }

    const struct { int level; int entry; int percent; } levels[] = {
        {0, 0, 0},     {1, 1, 0},      {15, 1, 0},     {16, 2, 0},     {86, 10, 1},
        {127, 31, 3},  {170, 101, 10}, {200, 229, 22}, {214, 336, 33}, {228, 491, 49},
        {229, 505, 50}, {234, 579, 57}, {253, 973, 97}, {254, 1000, 100},
    };
    for (const auto& c : levels) {
        EXPECT_EQ(table[std::size_t(c.level)], c.entry) << "level " << c.level;
        EXPECT_EQ(LevelToPercent(c.level), c.percent) << "level " << c.level;
    }
    const struct { int percent; int level; } percents[] = {
        {0, 15}, {1, 87}, {10, 170}, {11, 173}, {12, 176}, {22, 199}, {34, 214}, {50, 229},
        {99, 254}, {100, 254},
    };
    for (const auto& c : percents)
        EXPECT_EQ(PercentToLevel(c.percent), c.level) << c.percent << "%";
}

}  // namespace
