#pragma once
// The emergency part of self-contained emergency control gear (IEC 62386-202, device type 1): a
// battery that carries the emergency lamp while the mains is off, function and duration tests
// (started by command or by their intervals, pending while they cannot run), inhibit, rest,
// identification, and the status, failure and mode bytes that report all of it.
//
// Time is the bus's virtual milliseconds. Long times (days, hours, the rated duration, the
// 15-minute inhibit and execution time-out) are divided by `timeScale`, so a scenario can make a
// three-hour duration test last a few seconds; the function test takes `functionTestMs` as is.
#include "sim/bus/Unit.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace dalicfg::sim {

class Emergency {
public:
    // Settings (scenario) -------------------------------------------------------------------
    std::uint8_t features = 0x19;  // integral, auto-test capable, adjustable emergency level
    std::uint8_t level = 200, minLevel = 50, maxLevel = 254;  // emergency level and its limits
    std::uint8_t ratedDuration = 90;       // 2-minute units (3 h)
    double batteryCapacity = 1.0;          // share of the rated duration the battery holds
    double timeScale = 1.0;
    double functionTestMs = 5000;
    double rechargeHours = 24;
    std::uint8_t functionInterval = 7;     // days, 0 = off
    std::uint8_t durationInterval = 52;    // weeks, 0 = off
    std::uint8_t executionTimeout = 7;     // days, 0 = 15 minutes
    std::uint8_t prolongTime = 0;          // 30-second units
    std::uint16_t testDelay = 0;           // quarters of an hour before the first automatic test
    std::uint8_t lampEmergencyHours = 0;
    std::uint8_t lampTotalTime = 0;        // 4-hour units
    std::uint8_t durationResult = 0;       // 2-minute units, 255 = that or longer
    bool hardwiredInhibit = false;

    // Physical state (scenario and control channel) ------------------------------------------
    bool batteryUnknown = false;
    double charge = 254;                   // 0 deep discharge .. 254 full
    bool batteryFailure = false;
    bool lampFailure = false;
    bool circuitFailure = false;
    bool mains = true;

    // Reported state --------------------------------------------------------------------------
    bool functionDone = false, durationDone = false;
    bool functionFailed = false, durationFailed = false, batteryDurationFailure = false;
    bool functionPending = false, durationPending = false;
    bool functionOverdue = false, durationOverdue = false;  // max delay exceeded

    // Brings the state up to nowMs: tests end or start, the battery charges or runs down.
    void advance(double nowMs);
    // A device-type 1 command after ENABLE DEVICE TYPE 1 (the caller checks the repeat rule:
    // `repeated` tells whether this is the second frame of a pair). dtr0/dtr1 as the unit holds
    // them; a high-byte timing query puts the low byte in dtr1.
    Answer command(std::uint8_t cmd, bool repeated, std::uint8_t dtr0, std::uint8_t* dtr1,
                   double nowMs);
    // Frames that must come twice for type 1.
    static bool sentTwice(std::uint8_t cmd) { return (cmd >= 224 && cmd <= 240) || cmd == 254; }

    std::uint8_t mode(double nowMs) const;
    std::uint8_t failureStatus() const;
    std::uint8_t emergencyStatus(double nowMs) const;
    std::uint8_t batteryCharge() const;

    // Scenario in, state out; `set` is the control channel's "reading" for emergency values.
    void load(const nlohmann::json& j, const std::string& path);  // throws std::runtime_error
    nlohmann::json dump(double nowMs) const;
    bool set(const std::string& what, double value, double nowMs, std::string* error);

private:
    enum class Test { None, Function, Duration };
    double scaledMs(double realMs) const { return realMs / timeScale; }
    double ratedMs() const { return scaledMs(ratedDuration * 120000.0); }
    double timeoutMs() const;
    void request(Test t, double nowMs);
    bool canStart(Test t) const;
    void start(Test t, double nowMs);
    void finish(double nowMs, bool stopped);
    bool lit() const;  // the emergency lamp draws on the battery
    void schedule(double nowMs);
    std::uint16_t quartersUntil(double atMs, double nowMs) const;

    bool started_ = false;        // advance() has run once (the schedule starts there)
    double lastMs_ = 0;
    Test running_ = Test::None;
    double runStartMs_ = 0;
    double functionPendingSince_ = 0, durationPendingSince_ = 0;
    double nextFunctionMs_ = -1, nextDurationMs_ = -1;
    double inhibitUntil_ = -1;
    double identifyUntil_ = -1;
    double extendedUntil_ = -1;
    bool rest_ = false;
};

}  // namespace dalicfg::sim
