#pragma once
// Control gear after IEC 62386-102 with the device-type extensions 1 (emergency lighting),
// 4 (dimmer), 5 (1-10 V converter), 6 (LED module) and 8 (colour control).
#include "sim/bus/Colour.h"
#include "sim/bus/Emergency.h"
#include "sim/bus/Unit.h"

#include <bitset>
#include <memory>
#include <string>

namespace dalicfg::sim {

class Gear : public Unit {
public:
    Gear();

    // Factory values of the 102 variables (short address, memory and device-type data stay).
    void resetVariables();
    std::uint8_t actualLevel(double nowMs) const;
    bool fading(double nowMs) const { return nowMs < fadeEndMs_ && from_ != target_; }
    std::uint8_t status(double nowMs) const;
    // Light output as a fraction of full power, following the selected dimming curve.
    double output(double nowMs) const;
    // Puts the gear at a level without a fade (scenario start, control channel).
    void setLevelNow(std::uint8_t level) { from_ = target_ = level; fadeStartMs_ = fadeEndMs_ = 0; }

    std::string name;
    int deviceType = 6;           // answer to QUERY DEVICE TYPE (255: several)
    std::vector<int> types{6};    // device types whose extended commands are understood
    bool maker = false;
    int version = 1;
    std::uint8_t physicalMin = 1;
    std::uint8_t maxLevel = 254, minLevel = 1;
    std::uint8_t powerOnLevel = 254, systemFailureLevel = 254;
    std::uint8_t fadeTime = 0, fadeRate = 7;
    std::array<std::uint8_t, 16> scenes{};
    bool gearFailure = false;     // status bit 0
    bool lampFailure = false;
    bool powerFailure = true;     // no arc power command since power-on
    bool limitError = false;
    // Device-type data.
    std::uint8_t dimmingCurve = 0;  // 0 logarithmic, 1 linear
    std::uint8_t outputRange = 0;   // type 5: 0 = 0-10 V, 1 = 1-10 V
    bool pullUp = true;             // type 5 internal pull-up
    bool currentProtector = true;   // type 6
    std::uint8_t loadRating = 0;    // type 4: units of 150 mA
    std::uint8_t rmsLoadCurrent = 0;// type 4: units of 0.5 %
    std::unique_ptr<Emergency> emergency;  // type 1
    std::unique_ptr<Colour> colour;        // type 8

protected:
    Answer arcPower(std::uint8_t level, const Frame& f) override;
    Answer command(std::uint8_t cmd, const Frame& f) override;

private:
    Answer extended(std::uint8_t cmd, const Frame& f);
    bool understands(int type) const;
    void goTo(std::uint8_t level, double nowMs, double fadeMs);  // clamps, sets limit error
    void setImmediate(std::uint8_t level, double nowMs) { goTo(level, nowMs, 0); }
    void stopFade(double nowMs);
    void step(int delta, double nowMs);
    void keepWithinLimits(double nowMs);
    double fadeTimeMs() const;

    std::uint8_t from_ = 0, target_ = 0;
    double fadeStartMs_ = 0, fadeEndMs_ = 0;
};

}  // namespace dalicfg::sim
