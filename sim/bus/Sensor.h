#pragma once
// The maker's multi-sensor: one housing, two logical units (the motion channel, device type
// 126, and the light channel, device type 127) with their own reading of the storing commands
// and a few commands and queries from the unassigned numbers (15, 200-207).
#include "sim/bus/Unit.h"

#include <bitset>
#include <functional>
#include <limits>
#include <string>

namespace dalicfg::sim {

class Sensor;

class SensorChannel : public Unit {
public:
    SensorChannel(Sensor* owner, bool light) : sensor_(owner), light_(light) {}
    bool isLight() const { return light_; }
    std::uint8_t status(double nowMs) const;

    bool enabled = true;

protected:
    Answer arcPower(std::uint8_t level, const Frame& f) override;
    Answer command(std::uint8_t cmd, const Frame& f) override;

private:
    Sensor* sensor_;
    bool light_;
};

class Sensor {
public:
    Sensor();
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Called with every frame, before the channels see it: motion detection follows time.
    void observe(double nowMs);
    double measuredLux(double nowMs) const;  // ambient plus the sensor's luminaires
    double raw(double nowMs) const { return measuredLux(nowMs) * rawGain; }
    std::uint8_t illuminanceAnswer(double nowMs) const;  // query 160 to the light channel
    std::uint8_t lightState(double nowMs) const;         // query 207
    bool lightsOn(double nowMs) const;
    // Fills both channels' memory bank 0 from the identity fields below.
    void buildBanks();
    // Two calibration points taken: keep them when they make a usable line.
    void finishCalibration();

    SensorChannel motion{this, false};
    SensorChannel light{this, true};

    std::string name;
    // Readings.
    double illuminance = 300;  // ambient light at the sensor, lux
    double lampLux = 0;        // added by its group's luminaires at full output
    double rawGain = 0.2;      // raw units per lux before calibration
    double motionSignal = 0;   // 0..255
    std::uint8_t noise = 20;
    // Settings.
    bool locate = false, sound = false, testMode = false, constantLight = false;
    std::uint8_t threshold = 235, target = 100, holdCode = 8, correctionCode = 8;
    std::uint8_t fadeTime = 0, groupLevel = 254;
    int forcedState = -1;      // fixed answer to query 207, -1 = worked out from motion
    // Calibration: reference lux/4 and raw reading at the high and low points.
    bool calibrated = false;
    int calibrationStep = 0;   // 0 idle, 1 waiting for the high point, 2 for the low point
    double calibrationStartMs = 0;
    // A calibration left unfinished this long is abandoned: a later level is no reference.
    static constexpr double kCalibrationTimeoutMs = 10 * 60 * 1000;
    double calRawHigh = 0, calRawLow = 0;
    std::uint8_t calRefHigh = 0, calRefLow = 0;
    // Identity.
    std::array<std::uint8_t, 8> serial{};
    std::uint8_t fwMajor = 1, fwMinor = 4, bootMajor = 1, bootMinor = 0, imMajor = 1, imMinor = 2;
    bool modelZI2 = true, lensCircular = true;
    // The motion channel's dark noise, rise and fall delay are bytes 5-7 of the serial number.
    static constexpr int kDiagnosticSerialByte = 5;
    std::uint16_t brightness1 = 1200, brightness2 = 900;

    // Mean light output (0..1) of the gear in any of the given groups; set by the bus.
    std::function<double(std::uint16_t groups, double nowMs)> groupOutput;

private:
    double holdMs() const;
    double lastMotionMs_ = -std::numeric_limits<double>::infinity();
    double onSinceMs_ = -std::numeric_limits<double>::infinity();
};

}  // namespace dalicfg::sim
