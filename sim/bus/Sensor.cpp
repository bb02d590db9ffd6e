/*
 * Simulates a sensor whose motion and light channels are separate bus units sharing one Sensor's
 * settings and readings. observe must run before the channels handle a frame: it turns the motion
 * signal into two timestamps, from which lightsOn and lightState work out the lamp phase without a
 * timer. Light readings go from lux to raw units to a one-byte answer, along a fitted line once
 * calibrated. Command 201 starts a calibration, two direct levels supply its points and
 * finishCalibration decides whether they are usable.
 */
#include "sim/bus/Sensor.h"

#include <algorithm>
#include <cmath>

namespace dalicfg::sim {

namespace {

// Indexed by holdCode. Codes 0 to 13 share a time in pairs, 14 gives 3600 s and 15 drops back to
// 300 s, so the table does not simply ascend.
constexpr double kHoldSeconds[16] = {30,  30,  60,  60,  120,  120,  300,  300,
                                     600, 600, 900, 900, 1800, 1800, 3600, 300};
constexpr double kSwitchOffMs = 2000;  // a switch-off fade as seen from the state query

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Sensor::Sensor() {
    serial = {0x4B, 0x56, 0x00, 0x00, 0x00, 0x2D, 0x05, 0x0A};
    buildBanks();
}

// The banks hold copies, so a changed identity or brightness field shows up only after another
// call, which also wipes whatever else was stored there.
void Sensor::buildBanks() {
    for (SensorChannel* ch : {&motion, &light}) {
        auto& b = ch->bank0;
        b.fill(0);
        b[0] = 0xFF;  // last location: the product code lives at 255
        b[2] = 0;     // bank 0 only
        b[9] = fwMajor;
        b[10] = fwMinor;
        std::copy(serial.begin(), serial.end(), b.begin() + 11);
        b[128] = 2;
        b[129] = modelZI2 ? 2 : 1;
        b[130] = lensCircular ? 1 : 2;
        b[131] = bootMajor;
        b[132] = bootMinor;
        b[133] = imMajor;
        b[134] = imMinor;
        b[255] = 61;
    }
    // The motion channel's diagnostic bytes 16-18 are the identification number's own bytes;
    // the light channel keeps its brightness readings over the number's tail.
    light.bank0[16] = std::uint8_t(brightness1 >> 8);
    // For 1200, which is 0x04B0, location 16 holds 0x04 and this one 0xB0.
    light.bank0[17] = std::uint8_t(brightness1);
    light.bank0[18] = std::uint8_t(brightness2 >> 8);
    light.bank0[19] = std::uint8_t(brightness2);
}

double Sensor::holdMs() const { return kHoldSeconds[holdCode & 0x0F] * 1000.0; }

void Sensor::observe(double nowMs) {
    if (!motion.enabled || motionSignal <= threshold) return;
    // This test must come before lastMotionMs_ moves. Once that equals nowMs, any nonzero hold
    // makes the light count as already on, and the start of a new fade would be missed.
    if (!lightsOn(nowMs)) onSinceMs_ = nowMs;
    lastMotionMs_ = nowMs;
}

bool Sensor::lightsOn(double nowMs) const {
    const double hold = testMode ? 0.0 : holdMs();
    return nowMs - lastMotionMs_ < hold || (testMode && motion.enabled && motionSignal > threshold);
}

std::uint8_t Sensor::lightState(double nowMs) const {
    if (forcedState >= 0) return std::uint8_t(forcedState);
    if (!motion.enabled) return 0x23;  // not controlling the light
    const std::uint8_t mode = (light.enabled && constantLight) ? 2 : 0;
    // Fade code 4 gives 500 * sqrt(16) = 2000 ms; code 0 skips phase 1 altogether.
    const double fadeMs = fadeTime == 0 ? 0.0 : 500.0 * std::sqrt(std::pow(2.0, fadeTime));
    std::uint8_t phase = 0;
    if (lightsOn(nowMs)) {
        phase = nowMs - onSinceMs_ < fadeMs ? 1 : 2;
    } else {
        const double hold = testMode ? 0.0 : holdMs();
        // With a 600 s hold, phase 3 lasts from 600 s to 602 s after the last motion. Before any
        // motion the difference is infinite, so the phase stays 0.
        if (nowMs - lastMotionMs_ < hold + kSwitchOffMs) phase = 3;
    }
    return std::uint8_t((phase << 4) | mode);
}

double Sensor::measuredLux(double nowMs) const {
    double lux = illuminance;
    const std::uint16_t g = std::uint16_t(motion.groups | light.groups);
    // The groups of both channels count. An unset groupOutput must not be called, as an empty
    // std::function throws.
    if (lampLux > 0 && g != 0 && groupOutput) lux += lampLux * groupOutput(g, nowMs);
    return lux;
}

std::uint8_t Sensor::illuminanceAnswer(double nowMs) const {
    const double r = raw(nowMs);
    if (!calibrated) return clampByte(r);
    if (calRawHigh == calRawLow) return clampByte(r / rawGain / 4.0);
    // With references 200 and 50 taken at raw 100 and 40, the slope is 2.5, so raw 60 answers 50 +
    // 20 * 2.5 = 100. The equal-points case above keeps this from dividing by zero.
    const double perRaw = (double(calRefHigh) - calRefLow) / (calRawHigh - calRawLow);
    return clampByte(calRefLow + (r - calRawLow) * perRaw);
}

void Sensor::finishCalibration() {
    calibrationStep = 0;
    // A usable line needs two distinct points that rise together.
    calibrated = calRefHigh > calRefLow && calRawHigh - calRawLow >= 1.0;
}

std::uint8_t SensorChannel::status(double nowMs) const {
    const Sensor& s = *sensor_;
    std::uint8_t st = 0;
    if (enabled) st |= 0x01;
    if (s.locate) st |= 0x02;
    if (light_) {
        if (s.calibrated) st |= 0x04;
        if (s.constantLight) st |= 0x08;
        if (enabled && s.constantLight && s.calibrated && s.lightsOn(nowMs)) st |= 0x20;
    } else {
        if (s.sound) st |= 0x04;
        if (s.testMode) st |= 0x08;
    }
    if (shortAddress == kNoAddress) st |= 0x40;
    return st;
}

Answer SensorChannel::arcPower(std::uint8_t level, const Frame& f) {
    Sensor& s = *sensor_;
    // Only a level sent to the channel's own address is a reference; group and broadcast levels
    // meant for the luminaires during calibration pass it by.
    if (!light_ || s.calibrationStep == 0 || level == kMask || f.address > 0x7F) return {};
    // The timeout is noticed only when a level arrives; until then the step stays set. The late
    // level is dropped, and a new command 201 is needed.
    if (f.nowMs - s.calibrationStartMs > Sensor::kCalibrationTimeoutMs) {
        s.calibrationStep = 0;
        return {};
    }
    if (s.calibrationStep == 1) {
        s.calRefHigh = level;
        s.calRawHigh = s.raw(f.nowMs);
        s.calibrationStep = 2;
    } else {
        s.calRefLow = level;
        s.calRawLow = s.raw(f.nowMs);
        s.finishCalibration();
    }
    return {};
}

Answer SensorChannel::command(std::uint8_t cmd, const Frame& f) {
    Sensor& s = *sensor_;
    const double now = f.nowMs;
    if (cmd >= 32 && cmd <= 129) {
        // commonConfig goes first because it claims its commands even on an unrepeated frame. What
        // is left here takes effect only on the repeated frame, with dtr0 as its operand.
        if (commonConfig(cmd, f) || !f.repeated) return {};
        switch (cmd) {
        case 32: resetAddressing(); break;  // the sensor keeps its own settings
        case 42: enabled = dtr0 != 0; break;
        case 43: if (light_) s.constantLight = dtr0 != 0; break;
        case 45: (light_ ? s.target : s.threshold) = dtr0; break;
        case 46: if (!light_) s.fadeTime = std::min<std::uint8_t>(dtr0, 15); break;
        case 47: (light_ ? s.correctionCode : s.holdCode) = std::min<std::uint8_t>(dtr0, 15); break;
        case 79: if (!light_ && dtr0 >= 1 && dtr0 <= 254) s.groupLevel = dtr0; break;
        default: break;
        }
        return {};
    }
    bool handled = false;
    // The flag is needed because an empty answer can be a real result: query 150 stays silent when
    // the unit has an address.
    Answer common = commonQuery(cmd, &handled);
    if (handled) return common;
    const SensorChannel& partner = light_ ? s.motion : s.light;
    switch (cmd) {
    case 15: if (!light_) return clampByte(s.motionSignal); return {};
    case 144: return status(now);
    case 151: return std::uint8_t(1);
    case 153: return std::uint8_t(light_ ? 127 : 126);
    case 154: return std::uint8_t(1);
    case 160: return light_ ? s.illuminanceAnswer(now) : clampByte(s.motionSignal);
    case 161: return std::uint8_t(enabled ? 254 : 0);
    case 162: return std::uint8_t(light_ && s.constantLight ? 254 : 0);
    case 163: return light_ ? s.target : s.threshold;
    case 164: return std::uint8_t(254);
    // Commands 46 and 47 cap both codes at 15, so each fits four bits: fade 3 and hold 8 answer
    // 0x38.
    case 165: return light_ ? s.correctionCode : std::uint8_t((s.fadeTime << 4) | s.holdCode);
    case 191: return light_ ? kMask : s.groupLevel;
    case 200: s.locate = !s.locate; return {};
    case 201:
        if (light_) {
            // A new calibration starts from nothing: the old one no longer holds.
            s.calibrationStep = 1;
            s.calibrationStartMs = now;
            s.calibrated = false;
        } else {
            s.sound = !s.sound;
        }
        return {};
    case 202: if (!light_) s.testMode = !s.testMode; return {};
    case 203: if (!light_) return s.noise; return {};
    case 206: return std::uint8_t(partner.shortAddress);
    case 207: if (!light_) return s.lightState(now); return {};
    default: break;
    }
    if (cmd >= 176 && cmd <= 190) return kMask;
    return {};
}

}  // namespace dalicfg::sim
