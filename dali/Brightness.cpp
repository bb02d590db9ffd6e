/*
 * Builds the level-to-light table once, on first use, and answers both conversions from it, so
 * they share the same rounding.
 */
#include "dali/Brightness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dalicfg::dali {

const std::array<int, 256>& RealBrightnessTable()
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int n = 1; n <= 254; ++n)
            t[std::size_t(n)] = int(std::lround(10.0 * std::pow(10.0, (n - 1) / (253.0 / 3.0) - 1.0)));
        // The table the gear makers publish differs from the plain rounding here.
        t[214] = 336;
        t[228] = 491;
        return t;
    }();
    return table;
}

int LevelToPercent(int level)
{
    if (level < 0 || level > 254)
        return 0;
    // Level 1 holds 1 (0.1 %), so the lowest levels show as 0 percent.
    return std::min(100, RealBrightnessTable()[std::size_t(level)] / 10);
}

int PercentToLevel(int percent)
{
    const auto& t = RealBrightnessTable();
    const int target = percent * 10;
    int best = 254;
    // Left without abs: above 100 percent it is negative, no distance beats it and 254 stays.
    int bestDistance = t[254] - target;
    for (int i = 254; i >= 1; --i) {
        const int distance = std::abs(t[std::size_t(i)] - target);
        // Percent 0 gives level 15, the highest whose entry still rounds to 1.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace dalicfg::dali
