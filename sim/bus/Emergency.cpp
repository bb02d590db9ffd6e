/*
 * Simulates battery, tests and timers of an emergency unit without a clock of its own: advance()
 * moves the state from the last time seen to the caller's time. command() and set() call it before
 * they act, so they work on current state. Tests go through request(), which starts them or marks
 * them pending; advance() later starts pending ones, and finish() turns a run into results. The
 * status functions and dump() are const and read what the last advance() left. Timers and planned
 * tests hold an absolute time, with -1 for not set.
 */
#include "sim/bus/Emergency.h"
#include "sim/bus/SettingsJson.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dalicfg::sim {

namespace {

constexpr double kMinute = 60000.0;
constexpr double kQuarter = 15 * kMinute;
constexpr double kDay = 24 * 60 * kMinute;
// Used as bus time as it is, not divided by timeScale.
constexpr double kIdentifyMs = 10000.0;

}  // namespace

// How long a test may stay pending before it counts as overdue. A setting of 0 stands for 15
// minutes, not for no limit; 7 gives seven days, which at a timeScale of 1000 is 604800 ms of bus
// time.
double Emergency::timeoutMs() const
{
    return scaledMs(executionTimeout == 0 ? 15 * kMinute : executionTimeout * kDay);
}

// Decides whether advance() drains the battery. A duration test counts even with the mains on and
// regardless of rest or inhibit; otherwise the mains must be off with neither of them in force.
bool Emergency::lit() const
{
    // A function test's few seconds are left out: next to hours of battery they are nothing, and
    // with a shortened rated duration they would empty it.
    const bool inhibited = inhibitUntil_ >= 0 || hardwiredInhibit;
    return running_ == Test::Duration || (!mains && !rest_ && !inhibited);
}

bool Emergency::canStart(Test t) const
{
    if (running_ != Test::None || !mains)
        return false;
    // A duration test measures a full battery.
    return t == Test::Function || (!batteryUnknown && charge >= 254);
}

// Starts the test at once if possible, otherwise leaves it pending for advance() to pick up.
void Emergency::request(Test t, double nowMs)
{
    if (canStart(t)) {
        start(t, nowMs);
        return;
    }
    // A second request for a test that is already pending keeps the first time stamp; otherwise
    // repeated requests would keep pushing the overdue moment away.
    bool& pending = t == Test::Function ? functionPending : durationPending;
    if (!pending)
        (t == Test::Function ? functionPendingSince_ : durationPendingSince_) = nowMs;
    pending = true;
}

void Emergency::start(Test t, double nowMs)
{
    running_ = t;
    runStartMs_ = nowMs;
    (t == Test::Function ? functionPending : durationPending) = false;
    (t == Test::Function ? functionOverdue : durationOverdue) = false;
}

// Ends the running test at nowMs, which may lie before the caller's current time. A stopped test
// returns before any result is written, so done, failed and duration values stay as the previous
// test left them.
void Emergency::finish(double nowMs, bool stopped)
{
    const Test t = running_;
    running_ = Test::None;
    if (stopped)
        return;
    const bool broken = lampFailure || circuitFailure || batteryFailure;
    if (t == Test::Function) {
        functionDone = true;
        functionFailed = broken;
        return;
    }
    // The bus time is multiplied back into real minutes, since results are reported in real units.
    // With a rated duration of 90 (three hours) and a capacity of 0.5 the test lasts 90 real
    // minutes: the result is 45, and the battery duration failure is set.
    const double lasted = nowMs - runStartMs_;
    const double realMinutes = lasted * timeScale / kMinute;
    durationResult = std::uint8_t(std::min(255.0, std::floor(realMinutes / 2.0)));
    durationDone = true;
    // The small tolerance absorbs floating-point rounding: the end was computed as start plus
    // duration and the start is subtracted again here, so a full run could otherwise come out a
    // hair short and fail.
    batteryDurationFailure = lasted + 1e-6 < ratedMs();
    durationFailed = broken || batteryDurationFailure;
    // The counter is in whole hours and stops at 255; a three-hour test adds 3.
    lampEmergencyHours = std::uint8_t(std::min(255.0, lampEmergencyHours + realMinutes / 60.0));
}

// Plans the next automatic tests, but only where no date is set. A date already planned survives
// the call, so a caller that changes an interval must first put the date to -1. With a testDelay
// of 4 and a functionInterval of 7 the first function test comes after seven days and one hour,
// divided by timeScale.
void Emergency::schedule(double nowMs)
{
    if (!(features & 0x08))
        return;  // no automatic tests
    if (functionInterval == 0)
        nextFunctionMs_ = -1;
    else if (nextFunctionMs_ < 0)
        nextFunctionMs_ = nowMs + scaledMs(testDelay * kQuarter + functionInterval * kDay);
    if (durationInterval == 0)
        nextDurationMs_ = -1;
    else if (nextDurationMs_ < 0)
        nextDurationMs_ = nowMs + scaledMs(testDelay * kQuarter + durationInterval * 7 * kDay);
}

// The order matters: the battery is settled first with the state that held since the last call,
// then running tests end, timers lapse, due tests are requested and pending ones start. Calling it
// again with the same time is useful, because changed inputs then take effect with no battery time
// passing.
void Emergency::advance(double nowMs)
{
    // The schedule counts from the first time seen, as the caller's clock may start anywhere.
    if (!started_) {
        started_ = true;
        lastMs_ = nowMs;
        schedule(nowMs);
    }
    // Time never runs backwards here; an earlier time leaves everything as it is.
    if (nowMs < lastMs_)
        return;
    // The battery over the time since the last look (the lamp drawing it, or the mains charging).
    const double dt = nowMs - lastMs_;
    lastMs_ = nowMs;
    // An unknown or failed battery keeps its charge value unchanged, neither drained nor filled.
    if (!batteryUnknown && !batteryFailure) {
        if (lit()) {
            // A full charge of 254 lasts for the capacity's share of the rated duration. With
            // three hours rated, capacity 1 and a timeScale of 1000 that is 10800 ms, so 5400 ms
            // of light take 127. The lower bound of 1 ms keeps the divisor from getting near zero.
            const double lasts = std::max(1.0, batteryCapacity * ratedMs());
            charge = std::max(0.0, charge - 254.0 * dt / lasts);
        } else if (mains) {
            // The cap brings the charge to exactly 254, the value canStart() waits for before a
            // duration test.
            charge = std::min(254.0, charge + 254.0 * dt / scaledMs(rechargeHours * 60 * kMinute));
        }
    }
    // A running test ends at its time, or when the battery gives out.
    if (running_ == Test::Function && nowMs - runStartMs_ >= functionTestMs)
        finish(runStartMs_ + functionTestMs, false);
    if (running_ == Test::Duration) {
        // Finishing at the computed end rather than at nowMs keeps the result independent of how
        // late this call comes. A failure has no such computed moment, so it ends the test at
        // nowMs.
        const double end = runStartMs_ + std::min(ratedMs(), batteryCapacity * ratedMs());
        if (batteryFailure || lampFailure || circuitFailure)
            finish(nowMs, false);
        else if (nowMs >= end)
            finish(end, false);
    }
    // Putting lapsed timers back to -1 is what ends an inhibit, because lit() and the status bytes
    // test it by its sign.
    if (inhibitUntil_ >= 0 && nowMs >= inhibitUntil_)
        inhibitUntil_ = -1;
    if (identifyUntil_ >= 0 && nowMs >= identifyUntil_)
        identifyUntil_ = -1;
    if (extendedUntil_ >= 0 && nowMs >= extendedUntil_)
        extendedUntil_ = -1;
    if (mains)
        rest_ = false;
    // Automatic tests when their interval has passed.
    if (nextFunctionMs_ >= 0 && nowMs >= nextFunctionMs_) {
        // The next date counts from now, not from the date that was due, so a jump over several
        // intervals asks for one test instead of a burst.
        nextFunctionMs_ = nowMs + scaledMs(functionInterval * kDay);
        request(Test::Function, nowMs);
    }
    if (nextDurationMs_ >= 0 && nowMs >= nextDurationMs_) {
        nextDurationMs_ = nowMs + scaledMs(durationInterval * 7 * kDay);
        request(Test::Duration, nowMs);
    }
    // Pending tests start once they can; past the execution time-out they are overdue.
    if (durationPending && canStart(Test::Duration))
        start(Test::Duration, nowMs);
    if (functionPending && canStart(Test::Function))
        start(Test::Function, nowMs);
    // Checked after the attempts to start, so a test that has just begun is no longer pending and
    // is not marked overdue.
    if (functionPending && nowMs - functionPendingSince_ >= timeoutMs())
        functionOverdue = true;
    if (durationPending && nowMs - durationPendingSince_ >= timeoutMs())
        durationOverdue = true;
}

std::uint8_t Emergency::batteryCharge() const
{
    if (batteryUnknown)
        return 255;
    // Rounds down, so 253.9 reads 253 and 254 appears only when the battery is really full, in
    // step with canStart() and the full bit in emergencyStatus().
    return std::uint8_t(std::clamp(std::floor(charge), 0.0, 254.0));
}

std::uint8_t Emergency::mode(double nowMs) const
{
    std::uint8_t m = 0;
    const bool inhibited = inhibitUntil_ >= 0 || hardwiredInhibit;
    // Exactly one of the four low bits is set: resting or inhibited, emergency, prolonged after
    // the mains came back, or normal. The bits further down are added to it, so a duration test on
    // the mains reads 0x02 + 0x20 = 0x22.
    if (!mains && (rest_ || inhibited))
        m |= 0x01;
    else if (!mains)
        m |= 0x04;
    else if (extendedUntil_ > nowMs)
        m |= 0x08;
    else
        m |= 0x02;
    if (running_ == Test::Function)
        m |= 0x10;
    if (running_ == Test::Duration)
        m |= 0x20;
    if (hardwiredInhibit)
        m |= 0x40;
    return m;
}

std::uint8_t Emergency::failureStatus() const
{
    std::uint8_t f = 0;
    if (circuitFailure) f |= 0x01;
    // This bit comes from a duration test that ended early, bit 0x04 from the battery fault
    // itself. A test cut short by low capacity alone sets 0x02 and 0x80.
    if (batteryDurationFailure) f |= 0x02;
    if (batteryFailure) f |= 0x04;
    if (lampFailure) f |= 0x08;
    if (functionOverdue) f |= 0x10;
    if (durationOverdue) f |= 0x20;
    if (functionFailed) f |= 0x40;
    if (durationFailed) f |= 0x80;
    return f;
}

std::uint8_t Emergency::emergencyStatus(double nowMs) const
{
    std::uint8_t s = 0;
    if (inhibitUntil_ >= 0 || hardwiredInhibit) s |= 0x01;
    if (functionDone) s |= 0x02;
    if (durationDone) s |= 0x04;
    // The same condition canStart() uses, so this bit tells a master that the battery would allow
    // a duration test.
    if (!batteryUnknown && charge >= 254) s |= 0x08;
    if (functionPending) s |= 0x10;
    if (durationPending) s |= 0x20;
    if (identifyUntil_ > nowMs) s |= 0x40;
    return s;
}

// Undoes timeScale and rounds up, so a test still ahead never reads 0 quarters; 0 means due now or
// not planned. Seven days give 672.
std::uint16_t Emergency::quartersUntil(double atMs, double nowMs) const
{
    if (atMs < 0)
        return 0;
    const double quarters = std::ceil(std::max(0.0, atMs - nowMs) * timeScale / kQuarter);
    return std::uint16_t(std::min(65535.0, quarters));
}

Answer Emergency::command(std::uint8_t cmd, bool repeated, std::uint8_t dtr0, std::uint8_t* dtr1,
                          double nowMs)
{
    // Brings tests, timers and battery up to date first, so that answers and changes refer to
    // nowMs.
    advance(nowMs);
    if (cmd == 255)
        return std::uint8_t(1);  // QUERY EXTENDED VERSION NUMBER
    if (sentTwice(cmd)) {
        // The first frame of a pair has no effect and gets no answer; the action runs on the
        // second.
        if (!repeated)
            return {};
        switch (cmd) {
        case 224:  // REST
            // Rest only applies to a unit running on its battery; with the mains on the command
            // does nothing.
            if (!mains)
                rest_ = true;
            break;
        case 225:  // INHIBIT
            inhibitUntil_ = nowMs + scaledMs(15 * kMinute);
            break;
        case 226:  // RE-LIGHT / RESET INHIBIT
            inhibitUntil_ = -1;
            rest_ = false;
            break;
        case 227: request(Test::Function, nowMs); break;
        case 228: request(Test::Duration, nowMs); break;
        case 229:  // STOP TEST: the running one and the pending ones
            if (running_ != Test::None)
                finish(nowMs, true);
            functionPending = durationPending = false;
            break;
        case 230: functionDone = functionFailed = false; break;
        case 231: durationDone = durationFailed = batteryDurationFailure = false; break;
        case 232: lampEmergencyHours = 0; break;
        case 233:
            if (features & 0x10)
                level = std::clamp(dtr0, minLevel, maxLevel);
            break;
        // The delay arrives as two separate bytes, each command keeping the other half: 1 here and
        // 4 with the next command give 0x0104, 260 quarters or 65 hours. Dates already planned do
        // not move.
        case 234: testDelay = std::uint16_t((testDelay & 0x00FF) | (dtr0 << 8)); break;
        case 235: testDelay = std::uint16_t((testDelay & 0xFF00) | dtr0); break;
        case 236:
            functionInterval = dtr0;
            // Without this, schedule() would keep the date planned with the old interval.
            nextFunctionMs_ = -1;
            schedule(nowMs);
            break;
        case 237:
            // 97 weeks is the longest interval whose quarters of an hour fit 16 bits: 97 * 672 is
            // 65184, while 98 weeks would need 65856.
            durationInterval = std::min<std::uint8_t>(dtr0, 97);
            nextDurationMs_ = -1;
            schedule(nowMs);
            break;
        case 238: executionTimeout = dtr0; break;
        case 239: prolongTime = dtr0; break;
        case 240: identifyUntil_ = nowMs + kIdentifyMs; break;
        case 254:  // PERFORM DTR0 SELECTED FUNCTION: 0 restores the factory settings
            if (dtr0 == 0) {
                level = maxLevel;
                functionInterval = 7;
                durationInterval = 52;
                executionTimeout = 7;
                prolongTime = 0;
                testDelay = 0;
                nextFunctionMs_ = nextDurationMs_ = -1;
                schedule(nowMs);
            }
            break;
        default: break;
        }
        return {};
    }
    switch (cmd) {
    case 241: return batteryCharge();
    case 242: {
        // High bytes leave the low byte in DTR1.
        auto split = [&](std::uint16_t v, bool high) -> Answer {
            if (!high)
                return std::uint8_t(v & 0xFF);
            *dtr1 = std::uint8_t(v & 0xFF);
            return std::uint8_t(v >> 8);
        };
        switch (dtr0) {
        // One query hands over both halves of the same moment: 672 quarters is 0x02A0, so the
        // answer is 2 and DTR1 becomes 160.
        case 0: return split(quartersUntil(nextFunctionMs_, nowMs), true);
        case 1: return split(quartersUntil(nextFunctionMs_, nowMs), false);
        case 2: return split(quartersUntil(nextDurationMs_, nowMs), true);
        case 3: return split(quartersUntil(nextDurationMs_, nowMs), false);
        case 4: return functionInterval;
        case 5: return durationInterval;
        case 6: return executionTimeout;
        case 7: return prolongTime;
        default: return {};
        }
    }
    case 243: return durationResult;
    case 244: return lampEmergencyHours;
    case 245: return lampTotalTime;
    case 246: return level;
    case 247: return minLevel;
    case 248: return maxLevel;
    case 249: return ratedDuration;
    case 250: return mode(nowMs);
    case 251: return features;
    case 252: return failureStatus();
    case 253: return emergencyStatus(nowMs);
    default: return {};
    }
}

bool Emergency::set(const std::string& what, double value, double nowMs, std::string* error)
{
    // Settles the time up to now under the old values; otherwise the change would apply backwards
    // to the whole interval since the last call.
    advance(nowMs);
    auto bad = [&](const std::string& msg) {
        if (error)
            *error = msg;
        return false;
    };
    const bool on = value != 0;
    if (what == "mains") {
        if (mains && !on && running_ != Test::None) {
            // A test cut short by a mains failure runs again once the mains is back.
            const Test t = running_;
            finish(nowMs, true);
            request(t, nowMs);
        }
        // The prolong time starts when the mains returns and is not divided by timeScale. With a
        // prolongTime of 0 it ends at once, and mode() goes straight to normal.
        if (!mains && on)
            extendedUntil_ = nowMs + prolongTime * 30000.0;
        mains = on;
        rest_ = false;
    } else if (what == "batteryFailure") {
        batteryFailure = on;
    } else if (what == "emergencyLampFailure") {
        lampFailure = on;
    } else if (what == "circuitFailure") {
        circuitFailure = on;
    } else if (what == "battery") {
        if (value < 0 || value > 255)
            return bad("battery: expected 0..254, 255 unknown");
        batteryUnknown = value >= 255;
        if (!batteryUnknown)
            charge = value;
    } else if (what == "batteryCapacity") {
        if (value <= 0 || value > 1)
            return bad("batteryCapacity: expected a share above 0 and at most 1");
        batteryCapacity = value;
    } else {
        // An unknown name returns false but leaves the error text alone, unlike a bad value, so a
        // caller can tell the two apart.
        return false;
    }
    // Runs at the same time as the first call, so no battery time passes. It lets the new value
    // act at once: a failure ends a running duration test, a full battery starts a pending one.
    advance(nowMs);
    return true;
}

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

}  // namespace

// Keys that are absent keep the value the member has now. "state" is accepted but not read, which
// lets the output of dump() be loaded again.
void Emergency::load(const nlohmann::json& j, const std::string& path)
{
    settings::requireKnownKeys(j, path, {"features", "level", "min", "max", "ratedDuration",
        "batteryCapacity", "timeScale", "functionTestSeconds", "rechargeHours", "functionInterval",
        "durationInterval", "executionTimeout", "prolongTime", "testDelay", "lampEmergencyHours",
        "lampTotalTime", "durationResult", "hardwiredInhibit", "battery", "batteryFailure",
        "lampFailure", "circuitFailure", "mains", "functionTestDone", "durationTestDone",
        "functionTestFailed", "durationTestFailed", "functionTestOverdue", "durationTestOverdue",
        "state"},
                               "an emergency setting");
    auto number = [&](const char* key, double lo, double hi, double def) {
        if (!j.contains(key))
            return def;
        const auto& v = j[key];
        if (!v.is_number() || v.get<double>() < lo || v.get<double>() > hi)
            fail(path + "." + key + ": expected a number " + std::to_string(lo) + ".."
                 + std::to_string(hi));
        return v.get<double>();
    };
    auto flag = [&](const char* key, bool def) { return settings::readFlag(j, path, key, def); };
    features = std::uint8_t(number("features", 0, 255, features));
    minLevel = std::uint8_t(number("min", 0, 254, minLevel));
    maxLevel = std::uint8_t(number("max", minLevel, 254, maxLevel));
    // The limits must be read before the level, as they are its range. A level that is not given
    // is pulled into them: with a min of 210, the default 200 becomes 210.
    level = std::uint8_t(number("level", minLevel, maxLevel, std::clamp(level, minLevel, maxLevel)));
    ratedDuration = std::uint8_t(number("ratedDuration", 1, 255, ratedDuration));
    batteryCapacity = number("batteryCapacity", 0.001, 1, batteryCapacity);
    timeScale = number("timeScale", 1, 1e7, timeScale);
    functionTestMs = 1000 * number("functionTestSeconds", 0.1, 600, functionTestMs / 1000);
    rechargeHours = number("rechargeHours", 0.001, 1000, rechargeHours);
    functionInterval = std::uint8_t(number("functionInterval", 0, 255, functionInterval));
    durationInterval = std::uint8_t(number("durationInterval", 0, 97, durationInterval));
    executionTimeout = std::uint8_t(number("executionTimeout", 0, 255, executionTimeout));
    prolongTime = std::uint8_t(number("prolongTime", 0, 255, prolongTime));
    testDelay = std::uint16_t(number("testDelay", 0, 65535, testDelay));
    lampEmergencyHours = std::uint8_t(number("lampEmergencyHours", 0, 255, lampEmergencyHours));
    lampTotalTime = std::uint8_t(number("lampTotalTime", 0, 255, lampTotalTime));
    durationResult = std::uint8_t(number("durationResult", 0, 255, durationResult));
    hardwiredInhibit = flag("hardwiredInhibit", hardwiredInhibit);
    // Null stands for an unknown charge, the form dump() writes.
    if (j.contains("battery") && j["battery"].is_null()) {
        batteryUnknown = true;
    } else {
        charge = number("battery", 0, 254, charge);
    }
    batteryFailure = flag("batteryFailure", batteryFailure);
    lampFailure = flag("lampFailure", lampFailure);
    circuitFailure = flag("circuitFailure", circuitFailure);
    mains = flag("mains", mains);
    functionDone = flag("functionTestDone", functionDone);
    durationDone = flag("durationTestDone", durationDone);
    functionFailed = flag("functionTestFailed", functionFailed);
    durationFailed = flag("durationTestFailed", durationFailed);
    functionOverdue = flag("functionTestOverdue", functionOverdue);
    durationOverdue = flag("durationTestOverdue", durationOverdue);
    // An overdue test is one still waiting; it starts (and stops being overdue) once it can.
    functionPending = functionOverdue;
    durationPending = durationOverdue;
}

// Does not call advance(), so charge and tests are those of the last one; nowMs only serves the
// timers that mode() and emergencyStatus() compare with it.
nlohmann::json Emergency::dump(double nowMs) const
{
    nlohmann::json j = {{"features", features}, {"level", level}, {"min", minLevel},
        {"max", maxLevel}, {"ratedDuration", ratedDuration}, {"batteryCapacity", batteryCapacity},
        {"timeScale", timeScale}, {"functionTestSeconds", functionTestMs / 1000},
        {"rechargeHours", rechargeHours}, {"functionInterval", functionInterval},
        {"durationInterval", durationInterval}, {"executionTimeout", executionTimeout},
        {"prolongTime", prolongTime}, {"testDelay", testDelay},
        {"lampEmergencyHours", lampEmergencyHours}, {"lampTotalTime", lampTotalTime},
        {"durationResult", durationResult}, {"hardwiredInhibit", hardwiredInhibit},
        {"batteryFailure", batteryFailure}, {"lampFailure", lampFailure},
        {"circuitFailure", circuitFailure}, {"mains", mains}, {"functionTestDone", functionDone},
        {"durationTestDone", durationDone}, {"functionTestFailed", functionFailed},
        {"durationTestFailed", durationFailed}, {"functionTestOverdue", functionOverdue},
        {"durationTestOverdue", durationOverdue}};
    j["battery"] = batteryUnknown ? nlohmann::json(nullptr) : nlohmann::json(batteryCharge());
    j["state"] = {{"mode", mode(nowMs)}, {"failureStatus", failureStatus()},
        {"emergencyStatus", emergencyStatus(nowMs)},
        {"running", running_ == Test::Function ? "function"
                : running_ == Test::Duration   ? "duration"
                                               : "none"}};
    return j;
}

}  // namespace dalicfg::sim
