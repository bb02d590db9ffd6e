/*
 * Models one piece of control gear: its lamp level with fades, its stored settings and its answers
 * to addressed frames. A level is not stepped along as time passes; it is held as a start, a
 * target and two times, and actualLevel() works out the value for any moment. arcPower() and
 * command() change it through goTo() and its helpers, which read the present level first so that a
 * new fade continues from where the old one is. Commands for an enabled device type go to
 * extended(), which passes types 1 and 8 on to their own objects where the gear has them.
 */
#include "sim/bus/Gear.h"

#include <algorithm>
#include <cmath>

namespace dalicfg::sim {

Gear::Gear() {
    resetVariables();
    // New gear starts switched off, whereas the RESET command puts the lamp at the maximum.
    from_ = target_ = 0;
}

// These defaults are repeated in status(), which compares against them for the reset-state bit;
// change both together. The lamp level and the failure flags are left to the caller.
void Gear::resetVariables() {
    maxLevel = 254;
    minLevel = physicalMin;
    powerOnLevel = 254;
    systemFailureLevel = 254;
    fadeTime = 0;
    fadeRate = 7;
    scenes.fill(kMask);
    groups = 0;
    resetAddressing();
}

double Gear::fadeTimeMs() const {
    // Each step lengthens the fade by the square root of two: 1 gives about 707 ms, 4 gives 2000
    // ms. 0 means no fade at all.
    return fadeTime == 0 ? 0.0 : 500.0 * std::sqrt(std::pow(2.0, fadeTime));
}

std::uint8_t Gear::actualLevel(double nowMs) const {
    // Also covers a fade of zero length, which would otherwise divide by zero below.
    if (nowMs >= fadeEndMs_ || fadeEndMs_ <= fadeStartMs_) return target_;
    // A fade runs linearly in arc power steps; a lamp fading out stays lit at the minimum
    // until the fade ends, a lamp fading in starts from the minimum.
    const double from = from_ == 0 ? minLevel : from_;
    const double to = target_ == 0 ? minLevel : target_;
    const double t = (nowMs - fadeStartMs_) / (fadeEndMs_ - fadeStartMs_);
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}

// Light output as a share from 0 to 1. The linear curve gives 0.5 at 127; the logarithmic one
// spans three decades, from 0.001 at level 1 to 1.0 at 254.
double Gear::output(double nowMs) const {
    const int n = actualLevel(nowMs);
    if (n == 0) return 0.0;
    if (dimmingCurve == 1) return n / 254.0;
    return std::pow(10.0, (n - 1) / (253.0 / 3.0) - 1.0) / 100.0;
}

void Gear::goTo(std::uint8_t level, double nowMs, double fadeMs) {
    // Level 0 means off and bypasses the limits. Others are clamped and the adjustment remembered:
    // with a minimum of 85, a request for 50 goes to 85 and sets limitError.
    if (level != 0) {
        limitError = level < minLevel || level > maxLevel;
        level = std::clamp(level, minLevel, maxLevel);
    } else {
        limitError = false;
    }
    // Must be read before the fields below are overwritten, because actualLevel() computes from
    // them.
    from_ = actualLevel(nowMs);
    target_ = level;
    fadeStartMs_ = nowMs;
    fadeEndMs_ = nowMs + fadeMs;
    powerFailure = false;
}

void Gear::stopFade(double nowMs) {
    const std::uint8_t now = actualLevel(nowMs);
    from_ = target_ = now;
    fadeStartMs_ = fadeEndMs_ = nowMs;
}

void Gear::step(int delta, double nowMs) {
    const int level = actualLevel(nowMs);
    // The clamp keeps a step from wrapping the byte or switching the lamp off; the callers compare
    // with the gear's own limits first.
    setImmediate(static_cast<std::uint8_t>(std::clamp(level + delta, 1, 254)), nowMs);
}

void Gear::keepWithinLimits(double nowMs) {
    const std::uint8_t level = actualLevel(nowMs);
    // A lamp that is off stays off, even though 0 lies below the minimum.
    if (level == 0) return;
    if (level > maxLevel || level < minLevel) {
        from_ = target_ = std::clamp(level, minLevel, maxLevel);
        fadeStartMs_ = fadeEndMs_ = nowMs;
    }
}

std::uint8_t Gear::status(double nowMs) const {
    const std::uint8_t level = actualLevel(nowMs);
    bool resetState = maxLevel == 254 && minLevel == physicalMin && powerOnLevel == 254 &&
                      systemFailureLevel == 254 && fadeTime == 0 && fadeRate == 7 && groups == 0 &&
                      randomAddress == kResetRandom && searchAddress == kResetRandom;
    for (auto s : scenes) resetState = resetState && s == kMask;
    std::uint8_t st = 0;
    if (gearFailure) st |= 0x01;
    if (lampFailure) st |= 0x02;
    // A failed lamp is not reported as on, whatever its level. Other bits simply add up: gear that
    // is off, in reset state and without a short address reads 0x20 + 0x40 = 0x60.
    if (level > 0 && !lampFailure) st |= 0x04;
    if (limitError) st |= 0x08;
    if (fading(nowMs)) st |= 0x10;
    if (resetState) st |= 0x20;
    if (shortAddress == kNoAddress) st |= 0x40;
    if (powerFailure) st |= 0x80;
    return st;
}

Answer Gear::arcPower(std::uint8_t level, const Frame& f) {
    // The mask is not a level: it halts a running fade where it stands.
    if (level == kMask) {
        stopFade(f.nowMs);
        return {};
    }
    goTo(level, f.nowMs, fadeTimeMs());
    return {};
}

bool Gear::understands(int type) const {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Sorted by number: extended commands of an enabled type, level commands up to 31, configuration
// up to 129, then queries. The first test must come first, or those numbers would be treated as
// queries.
Answer Gear::command(std::uint8_t cmd, const Frame& f) {
    const double now = f.nowMs;
    if (f.enabledType >= 0 && cmd >= 224) return extended(cmd, f);
    if (cmd <= 31) {
        const std::uint8_t level = actualLevel(now);
        // Steps per second for the fade rate, of which 200 ms are used. Rate 7 gives about 44.7,
        // so 9 steps: UP takes level 100 to 109.
        const double rateSteps = 506.0 / std::sqrt(std::pow(2.0, fadeRate));
        const int upDownSteps = std::max(1, static_cast<int>(std::lround(rateSteps * 0.2)));
        switch (cmd) {
        case 0: setImmediate(0, now); break;                                   // OFF
        case 1:                                                                  // UP (200 ms)
            // UP does not light a lamp that is off; ON AND STEP UP does, at the minimum.
            if (level > 0) {
                const int to = std::min<int>(level + upDownSteps, maxLevel);
                goTo(static_cast<std::uint8_t>(std::max<int>(to, level)), now, 200);
            }
            break;
        case 2:                                                                  // DOWN
            if (level > 0) {
                const int to = std::max<int>(level - upDownSteps, minLevel);
                goTo(static_cast<std::uint8_t>(std::min<int>(to, level)), now, 200);
            }
            break;
        case 3: if (level > 0 && level < maxLevel) step(+1, now); break;       // STEP UP
        case 4: if (level > minLevel) step(-1, now); break;                    // STEP DOWN
        case 5: setImmediate(maxLevel, now); break;                            // RECALL MAX
        case 6: setImmediate(minLevel, now); break;                            // RECALL MIN
        case 7: if (level <= minLevel) setImmediate(0, now); else step(-1, now); break;
        case 8: if (level == 0) setImmediate(minLevel, now); else if (level < maxLevel) step(+1, now); break;
        case 9: break;  // ENABLE DAPC SEQUENCE: fades are not cut short here
        default:
            // The lower bound also keeps 10 to 15 from indexing before the scene table. A masked
            // scene leaves the level as it is.
            if (cmd >= 16 && scenes[cmd - 16] != kMask) {
                goTo(scenes[cmd - 16], now, fadeTimeMs());
                if (colour) colour->recall(colour->scenes[cmd - 16], now, fadeTimeMs());
            }
            break;
        }
        return {};
    }
    if (cmd <= 129) {
        if (commonConfig(cmd, f) || !f.repeated) return {};
        switch (cmd) {
        case 32: {  // RESET
            resetVariables();
            powerFailure = false;
            limitError = false;
            // RESET jumps to the restored maximum without a fade, so this has to follow
            // resetVariables().
            from_ = target_ = maxLevel;
            fadeStartMs_ = fadeEndMs_ = now;
            if (colour) colour->reset();
            return {};
        }
        case 33: dtr0 = actualLevel(now); return {};
        case 42:
            // This and the next command keep physicalMin <= minLevel <= maxLevel, which std::clamp
            // needs elsewhere. With a minimum of 100, a DTR0 of 50 stores 100.
            maxLevel = std::max<std::uint8_t>(std::min<std::uint8_t>(dtr0, 254), minLevel);
            keepWithinLimits(now);
            return {};
        case 43:
            minLevel = std::max<std::uint8_t>(std::min<std::uint8_t>(dtr0, maxLevel), physicalMin);
            keepWithinLimits(now);
            return {};
        // Colour gear keeps the temporary colour beside a stored level.
        case 44:
            systemFailureLevel = dtr0;
            if (colour) colour->systemFailure = colour->temporary;
            return {};
        case 45:
            powerOnLevel = dtr0;
            if (colour) colour->powerOn = colour->temporary;
            return {};
        // Both fade settings are held to four bits, since query 165 packs them into one byte: time
        // 4 and rate 7 read 0x47.
        case 46: fadeTime = std::min<std::uint8_t>(dtr0, 15); return {};
        case 47: fadeRate = std::clamp<std::uint8_t>(dtr0, 1, 15); return {};
        default: break;
        }
        if (cmd >= 64 && cmd <= 79) {
            scenes[cmd - 64] = dtr0;
            // Storing the mask takes the gear out of the scene, so its colour is cleared too, as
            // with REMOVE FROM SCENE.
            if (colour) colour->scenes[cmd - 64] = dtr0 == kMask ? Colour::Point{} : colour->temporary;
        } else if (cmd >= 80 && cmd <= 95) {
            scenes[cmd - 80] = kMask;
            if (colour) colour->scenes[cmd - 80] = Colour::Point{};
        }
        return {};
    }
    bool handled = false;
    Answer common = commonQuery(cmd, &handled);
    if (handled) return common;
    const std::uint8_t level = actualLevel(now);
    const std::uint8_t st = status(now);
    if (colour) {  // a level query also loads the colour QUERY COLOUR VALUE reports
        if (cmd == 160) colour->loadReport(colour->actual(now));
        else if (cmd == 163) colour->loadReport(colour->powerOn);
        else if (cmd == 164) colour->loadReport(colour->systemFailure);
        else if (cmd >= 176 && cmd <= 191) colour->loadReport(colour->scenes[cmd - 176]);
    }
    // "No" is silence on the bus, not a frame with another value.
    auto yesNo = [](bool b) { return b ? Answer{kYes} : Answer{}; };
    switch (cmd) {
    case 144: return st;
    case 146: return yesNo(lampFailure);
    case 147: return yesNo(st & 0x04);
    case 148: return yesNo(limitError);
    case 149: return yesNo(st & 0x20);
    case 151: return std::uint8_t(version);
    case 153: return std::uint8_t(deviceType);
    case 154: return physicalMin;
    case 155: return yesNo(powerFailure);
    case 160: return level;
    case 161: return maxLevel;
    case 162: return minLevel;
    case 163: return powerOnLevel;
    case 164: return systemFailureLevel;
    case 165: return std::uint8_t((fadeTime << 4) | fadeRate);
    default: break;
    }
    if (cmd >= 176 && cmd <= 191) return scenes[cmd - 176];
    return {};  // reserved numbers, and extended commands without ENABLE DEVICE TYPE
}

Answer Gear::extended(std::uint8_t cmd, const Frame& f) {
    const int type = f.enabledType;
    if (!understands(type)) return {};
    // These types apply their own repeat rule, so they get the flag and must be reached before the
    // check below.
    if (type == 1 && emergency) return emergency->command(cmd, f.repeated, dtr0, &dtr1, f.nowMs);
    if (type == 8 && colour) return colour->command(cmd, f.repeated, &dtr0, dtr1, dtr2, f.nowMs, fadeTimeMs());
    if (cmd == 255) return std::uint8_t(1);  // QUERY EXTENDED VERSION NUMBER
    if (cmd <= 236) {                         // configuration part: sent twice
        if (!f.repeated) return {};
        // The same number means different things per type: 225 selects the curve for type 4, the
        // output range for type 5 and the protector for type 6. A curve above 1 in DTR0 is
        // ignored.
        switch (type) {
        case 4:
            if (cmd == 225 && dtr0 <= 1) dimmingCurve = dtr0;
            break;
        case 5:
            if (cmd == 224) outputRange = 1;
            else if (cmd == 225) outputRange = 0;
            else if (cmd == 226) pullUp = true;
            else if (cmd == 227) pullUp = false;
            else if (cmd == 229 && dtr0 <= 1) dimmingCurve = dtr0;
            break;
        case 6:
            if (cmd == 225) currentProtector = true;
            else if (cmd == 226) currentProtector = false;
            else if (cmd == 227 && dtr0 <= 1) dimmingCurve = dtr0;
            break;
        default: break;
        }
        return {};
    }
    switch (type) {
    case 4:
        if (cmd == 238) return dimmingCurve;
        if (cmd == 246) return rmsLoadCurrent;
        if (cmd == 248) return loadRating;
        break;
    case 5:
        if (cmd == 238) return dimmingCurve;
        break;
    case 6:
        if (cmd == 238) return dimmingCurve;
        break;
    default: break;
    }
    return {};
}

}  // namespace dalicfg::sim
