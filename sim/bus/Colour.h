#pragma once
// The colour part of colour control gear (IEC 62386-209, device type 8): tunable white (Tc in
// mirek), xy coordinates and RGBWAF channels. A temporary colour is set first and takes effect
// with ACTIVATE (fading with the gear's fade time) or is stored with a level: STORE DTR0 AS
// SCENE / POWER ON / SYSTEM FAILURE keep the temporary colour beside the level, and GO TO SCENE
// brings it back. The level queries load the "report" colour that QUERY COLOUR VALUE reads
// (actual level: the actual colour; a scene level: that scene's colour).
#include "sim/bus/Unit.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace dalicfg::sim {

class Colour {
public:
    static constexpr std::uint16_t kUnknown = 0xFFFF;  // MASK of a 16-bit value

    // One colour as the gear keeps it; `type` holds the colour-status bit of the active kind.
    struct Point {
        enum Type : std::uint8_t { None = 0, Xy = 0x10, Tc = 0x20, Rgbwaf = 0x80 };
        std::uint8_t type = None;
        std::uint16_t x = kUnknown, y = kUnknown, tc = kUnknown;
        std::array<std::uint8_t, 6> rgbwaf{kMask, kMask, kMask, kMask, kMask, kMask};
        bool operator==(const Point&) const = default;
    };

    // Features (scenario) ---------------------------------------------------------------------
    bool xyCapable = false;
    bool tcCapable = true;
    int primaries = 0;      // 0..6
    int channels = 0;       // RGBWAF channels 0..6
    std::uint16_t physicalCoolest = 153, physicalWarmest = 370;  // mirek
    std::uint16_t coolest = 153, warmest = 370;
    std::uint8_t gearFeatures = 0;   // 247: bit 0 automatic activation
    std::uint8_t rgbwafControl = 0;  // 251

    // State -------------------------------------------------------------------------------------
    Point temporary;
    std::array<Point, 16> scenes{};
    Point powerOn, systemFailure;
    bool xyOutOfRange = false, tcOutOfRange = false;

    std::uint8_t typeFeatures() const;
    std::uint8_t status(double nowMs) const;
    Point actual(double nowMs) const;
    void setActualNow(const Point& p);

    // A device-type 8 command after ENABLE DEVICE TYPE 8 (the caller applies the repeat rule;
    // `repeated` is the second frame of a pair). A 16-bit answer leaves its low byte in dtr0.
    Answer command(std::uint8_t cmd, bool repeated, std::uint8_t* dtr0, std::uint8_t dtr1,
                   std::uint8_t dtr2, double nowMs, double fadeMs);
    static bool sentTwice(std::uint8_t cmd)
    {
        return cmd == 240 || cmd == 241 || cmd == 242 || cmd == 243 || cmd == 245;
    }

    // Hooks of the 102 part of the gear.
    void loadReport(const Point& p) { report_ = p; }
    void recall(const Point& p, double nowMs, double fadeMs);  // GO TO SCENE
    void reset();

    // Scenario in, state out; `set` is the control channel's reading ("tc": the actual Tc now).
    void load(const nlohmann::json& j, const std::string& path);  // throws std::runtime_error
    nlohmann::json dump(double nowMs) const;
    bool set(const std::string& what, double value, double nowMs, std::string* error);

    static nlohmann::json pointJson(const Point& p);
    static Point pointFrom(const nlohmann::json& j, const std::string& path);

private:
    void activate(double nowMs, double fadeMs);
    void startFade(const Point& to, double nowMs, double fadeMs);
    std::uint16_t clampTc(std::uint16_t mirek) const;
    std::uint16_t value(std::uint8_t selector, bool* wide) const;  // for QUERY COLOUR VALUE

    Point from_, target_;
    double fadeStartMs_ = 0, fadeEndMs_ = 0;
    Point report_;
    double lastNowMs_ = 0;
};

}  // namespace dalicfg::sim
