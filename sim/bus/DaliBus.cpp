/*
 * Simulates a lighting bus: it holds gear and two-part sensors, delivers each 16-bit frame to the
 * units on it and merges their answers into one reply. A bus is loaded from JSON as a whole, then
 * changed by frames through transmit and by the control calls that add, remove, readdress or
 * adjust devices. Frame memory, random generator and clock live in one shared Impl, so the outcome
 * of a frame depends on the frames before it. The control calls report failure through a false
 * result and an optional error text, while load throws.
 */
#include "sim/bus/DaliBus.h"

#include "sim/bus/Scenario.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace dalicfg::sim {

using nlohmann::json;

namespace {
constexpr double kRepeatWindowMs = 100.0;
constexpr std::uint32_t kDefaultRandomStart = 1;
}  // namespace

// Sensors keep a callback holding this object's address, so an Impl must stay where it was
// allocated; load moves the owning pointer, never the object.
struct DaliBus::Impl {
    std::uint32_t randomSeed = kDefaultRandomStart;
    std::mt19937 rng{kDefaultRandomStart};
    std::vector<std::unique_ptr<Gear>> gear;
    std::vector<std::unique_ptr<Sensor>> sensors;

    // The repeat rule and ENABLE DEVICE TYPE look at the frame before; every unit sees the same
    // frames, so the bus keeps that memory once for all of them.
    bool haveLast = false;
    std::uint16_t lastFrame = 0;
    double lastMs = 0;
    bool lastWasRepeat = false;
    // The type the previous frame ran under, kept so that the second frame of a pair can run under
    // it too; enabledType is the one waiting for the next frame. In both, -1 means none.
    int lastEnabledType = -1;
    int enabledType = -1;
    double nowMs = 0;

    // Gear come first, then each sensor's motion and light parts. The pointers are borrowed and
    // are good only until a device is removed or the bus is loaded again.
    std::vector<Unit*> units() const {
        std::vector<Unit*> out;
        out.reserve(gear.size() + 2 * sensors.size());
        for (const auto& g : gear) out.push_back(g.get());
        for (const auto& s : sensors) {
            out.push_back(&s->motion);
            out.push_back(&s->light);
        }
        return out;
    }

    void attach(Sensor& s) {
        // The gear list is read at call time, so gear added or removed later is taken into
        // account. A gear sharing several of the asked groups counts once: outputs 40 and 80 give
        // 60, and no match gives 0.
        s.groupOutput = [this](std::uint16_t groups, double now) {
            double sum = 0;
            int n = 0;
            for (const auto& g : gear) {
                if ((g->groups & groups) == 0) continue;
                sum += g->output(now);
                ++n;
            }
            return n == 0 ? 0.0 : sum / n;
        };
    }
};

DaliBus::DaliBus() : d_(std::make_unique<Impl>()) {}
// Defined here because destroying the owned Impl needs its complete type.
DaliBus::~DaliBus() = default;

void DaliBus::load(const json& bus) {
    // Everything is built in a separate Impl and swapped in at the end, so a throw on the way
    // leaves the running bus as it was.
    auto fresh = std::make_unique<Impl>();
    if (!bus.is_object()) throw std::runtime_error("bus: expected an object with \"gear\" and \"sensors\"");
    for (auto it = bus.begin(); it != bus.end(); ++it)
        if (it.key() != "randomSeed" && it.key() != "gear" && it.key() != "sensors")
            throw std::runtime_error("bus: unknown key \"" + it.key() + "\"");
    if (bus.contains("randomSeed")) {
        const json& s = bus["randomSeed"];
        // The sign and range are checked in 64 bits before narrowing, since the later 32-bit read
        // would wrap silently.
        if (!s.is_number_integer() || s.get<std::int64_t>() < 0 || s.get<std::int64_t>() > 0xFFFFFFFFll)
            throw std::runtime_error("bus.randomSeed: expected an integer 0..4294967295, got " + s.dump());
        fresh->randomSeed = s.get<std::uint32_t>();
    }
    fresh->rng = std::mt19937(fresh->randomSeed);
    // Returns null for an absent key, which leaves that list empty; a key that is present but not
    // an array is an error.
    auto list = [&](const char* key) -> const json* {
        if (!bus.contains(key)) return nullptr;
        const json& a = bus[key];
        if (!a.is_array()) throw std::runtime_error(std::string("bus.") + key + ": expected an array");
        return &a;
    };
    if (const json* g = list("gear"))
        for (std::size_t i = 0; i < g->size(); ++i)
            fresh->gear.push_back(parseGear((*g)[i], "bus.gear[" + std::to_string(i) + "]"));
    if (const json* s = list("sensors"))
        for (std::size_t i = 0; i < s->size(); ++i)
            fresh->sensors.push_back(parseSensor((*s)[i], "bus.sensors[" + std::to_string(i) + "]"));
    // A sensor takes two units: 100 gear and 78 sensors make exactly 256 and still load.
    if (fresh->gear.size() + 2 * fresh->sensors.size() > 256)
        throw std::runtime_error("bus: more than 256 units on one bus");
    for (auto& s : fresh->sensors) fresh->attach(*s);
    d_ = std::move(fresh);
}

BusReply DaliBus::transmit(std::uint16_t frame, double nowMs) {
    Impl& d = *d_;
    // A repeat cannot start another pair. The same frame at 0, 50, 90 and 120 ms gives false,
    // true, false, true. A clock that steps back also breaks the pair.
    const bool repeated = d.haveLast && frame == d.lastFrame && !d.lastWasRepeat &&
                          nowMs - d.lastMs <= kRepeatWindowMs && nowMs >= d.lastMs;
    Frame f;
    f.address = std::uint8_t(frame >> 8);
    f.data = std::uint8_t(frame & 0xFF);
    f.repeated = repeated;
    // ENABLE DEVICE TYPE covers the next command only; the second frame of a device-type
    // configuration command (EDT, CMD, CMD) belongs to that command, a repeated query does not.
    // Emergency gear (type 1) takes its control commands in pairs as well; colour gear (type 8)
    // pairs only its stores.
    const bool pairedData = repeated && d.lastEnabledType == 1   ? Emergency::sentTwice(f.data)
                            : repeated && d.lastEnabledType == 8 ? Colour::sentTwice(f.data)
                                                                 : f.data >= 224 && f.data <= 236;
    // The low address bit marks a command, so 0x0B can qualify and 0x0A cannot; 0xA0 to 0xFB are
    // not unit addresses and are left out.
    const bool extendedConfig = (f.address < 0xA0 || f.address >= 0xFC) && (f.address & 1) &&
                                pairedData;
    // With frames C108, 0BF0, 0BF0, the second takes type 8 from enabledType. By the third that is
    // back to -1, but command 240 is sent twice for type 8, so the type comes from
    // lastEnabledType.
    f.enabledType = repeated && extendedConfig ? d.lastEnabledType : d.enabledType;
    f.nowMs = nowMs;

    // Sensors observe before any unit receives the frame, so gear output they read here does not
    // yet show its effect.
    for (auto& s : d.sensors) s->observe(nowMs);
    BusReply reply;
    int answers = 0;
    for (Unit* u : d.units()) {
        const Answer a = u->receive(f, d.rng);
        if (!a) continue;
        ++answers;
        reply.value = *a;
    }
    // Two or more answers are a collision even when their values agree, and the value is then 0.
    // With no answer the reply keeps its default state.
    if (answers == 1) reply.kind = BusReply::Answer;
    else if (answers > 1) reply = BusReply{BusReply::Collision, 0};

    d.haveLast = true;
    d.lastFrame = frame;
    d.lastMs = nowMs;
    d.lastWasRepeat = repeated;
    d.lastEnabledType = f.enabledType;
    // Each frame rewrites this, so an enabled type lasts for one following frame, whatever that
    // frame is.
    d.enabledType = f.address == 0xC1 ? f.data : -1;
    // This clock never runs backwards; setReading and the dump without a time use it as the
    // present.
    d.nowMs = std::max(d.nowMs, nowMs);
    return reply;
}

// Parsing comes before the insertion, so an entry that is refused leaves the bus unchanged.
bool DaliBus::addDevice(const json& device, std::string* error) {
    try {
        if (isSensorEntry(device)) {
            auto s = parseSensor(device, "device");
            d_->attach(*s);
            d_->sensors.push_back(std::move(s));
        } else {
            d_->gear.push_back(parseGear(device, "device"));
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

namespace {
bool checkAddress(int a, std::string* error) {
    if (a >= 0 && a <= 63) return true;
    if (error) *error = "short address " + std::to_string(a) + " is outside 0..63";
    return false;
}
}  // namespace

bool DaliBus::removeDevice(int shortAddress, std::string* error) {
    if (!checkAddress(shortAddress, error)) return false;
    Impl& d = *d_;
    const auto before = d.gear.size() + d.sensors.size();
    std::erase_if(d.gear, [&](const auto& g) { return g->shortAddress == shortAddress; });
    // A sensor goes as a whole when either of its parts has the address. Several devices sharing
    // the address are all removed.
    std::erase_if(d.sensors, [&](const auto& s) {
        return s->motion.shortAddress == shortAddress || s->light.shortAddress == shortAddress;
    });
    if (d.gear.size() + d.sensors.size() == before) {
        if (error) *error = "no device at short address " + std::to_string(shortAddress);
        return false;
    }
    return true;
}

// Works per unit, so the two parts of a sensor can move separately. A target of -1 takes the
// address away. The target may already be in use, in which case the units share it.
bool DaliBus::readdress(int from, int to, std::string* error) {
    if (!checkAddress(from, error)) return false;
    if (to != -1 && !checkAddress(to, error)) return false;
    int moved = 0;
    for (Unit* u : d_->units())
        if (u->shortAddress == from) {
            u->shortAddress = to == -1 ? kNoAddress : to;
            ++moved;
        }
    if (moved == 0 && error) *error = "no device at short address " + std::to_string(from);
    return moved > 0;
}

bool DaliBus::ignoreCommand(int shortAddress, int cmd, std::string* error) {
    if (!checkAddress(shortAddress, error)) return false;
    int hit = 0;
    for (Unit* u : d_->units())
        if (u->shortAddress == shortAddress) {
            // A negative command clears the whole ignore set; otherwise the low 8 bits pick the
            // command, so 261 means 5.
            if (cmd < 0) u->ignored.reset();
            else u->ignored.set(std::size_t(cmd & 0xFF));
            ++hit;
        }
    if (hit == 0 && error) *error = "no device at short address " + std::to_string(shortAddress);
    return hit > 0;
}

// Either address of a sensor reaches the whole sensor. Values are range-checked before they are
// rounded and narrowed.
bool DaliBus::setReading(int shortAddress, const std::string& what, double value, std::string* error) {
    if (!checkAddress(shortAddress, error)) return false;
    auto bad = [&](const std::string& msg) {
        if (error) *error = msg;
        return false;
    };
    if (!std::isfinite(value)) return bad(what + ": the value must be a number");
    bool found = false;
    for (auto& s : d_->sensors) {
        if (s->motion.shortAddress != shortAddress && s->light.shortAddress != shortAddress) continue;
        found = true;
        if (what == "motion" || what == "noise") {
            if (value < 0 || value > 255) return bad(what + ": expected 0..255");
            if (what == "motion") s->motionSignal = std::round(value);
            else s->noise = std::uint8_t(std::lround(value));
        } else if (what == "illuminance" || what == "lampLux") {
            if (value < 0 || value > 100000) return bad(what + ": expected 0..100000 lux");
            (what == "illuminance" ? s->illuminance : s->lampLux) = value;
        } else if (what == "darkNoise" || what == "riseDelay" || what == "fallDelay") {
            if (value < 0 || value > 255) return bad(what + ": expected 0..255");
            // Motion bank 0 bytes 16-18, which are the serial number's bytes 5-7.
            const int i = what == "darkNoise" ? 0 : what == "riseDelay" ? 1 : 2;
            const auto v = std::uint8_t(std::lround(value));
            // The value is kept twice, in the serial number and in the memory bank, where the
            // serial starts at byte 11. Both must change together: riseDelay goes to serial byte 6
            // and bank byte 17.
            s->serial[std::size_t(Sensor::kDiagnosticSerialByte + i)] = v;
            s->motion.bank0[std::size_t(11 + Sensor::kDiagnosticSerialByte + i)] = v;
        } else if (what == "brightness1" || what == "brightness2") {
            if (value < 0 || value > 65535) return bad(what + ": expected 0..65535");
            const auto v = std::uint16_t(std::lround(value));
            const std::size_t at = what == "brightness1" ? 16 : 18;
            (what == "brightness1" ? s->brightness1 : s->brightness2) = v;
            // The bank holds the high byte first: brightness1 of 1000 puts 3 in byte 16 and 232 in
            // byte 17.
            s->light.bank0[at] = std::uint8_t(v >> 8);
            s->light.bank0[at + 1] = std::uint8_t(v);
        } else {
            return bad("unknown sensor reading \"" + what +
                       "\" (motion, noise, illuminance, lampLux, darkNoise, riseDelay, fallDelay, "
                       "brightness1, brightness2)");
        }
    }
    for (auto& g : d_->gear) {
        if (g->shortAddress != shortAddress) continue;
        found = true;
        std::string why;
        // A part returns true when it took the reading. False with a text in why means it refused
        // the value, and false with an empty why passes the name on to the next part and then to
        // the plain gear readings.
        if (g->emergency && g->emergency->set(what, value, d_->nowMs, &why)) continue;
        if (!why.empty()) return bad(why);
        if (g->colour && g->colour->set(what, value, d_->nowMs, &why)) continue;
        if (!why.empty()) return bad(why);
        if (what == "lampFailure" || what == "powerFailure" || what == "gearFailure") {
            (what == "lampFailure" ? g->lampFailure
             : what == "powerFailure" ? g->powerFailure : g->gearFailure) = value != 0;
        } else if (what == "ignore" || what == "answer") {
            // Here the value is a query number, not a quantity: "ignore" sets its bit and "answer"
            // clears it, in the same set that ignoreCommand changes.
            if (value < 144 || value > 255) return bad(what + ": expected a query number 144..255");
            g->ignored.set(std::size_t(std::lround(value)), what == "ignore");
        } else if (what == "level") {
            if (value < 0 || value > 254) return bad("level: expected 0..254");
            const auto level = std::uint8_t(std::lround(value));
            // Zero means off and must bypass the clamp, which would otherwise raise it to
            // minLevel. With a minimum of 85, level 10 becomes 85 but 0 stays 0.
            g->setLevelNow(level == 0 ? 0 : std::clamp(level, g->minLevel, g->maxLevel));
        } else if (what == "loadRating" || what == "rmsLoadCurrent") {
            if (value < 0 || value > 255) return bad(what + ": expected 0..255");
            (what == "loadRating" ? g->loadRating : g->rmsLoadCurrent) = std::uint8_t(std::lround(value));
        } else {
            return bad("unknown gear reading \"" + what +
                       "\" (level, lampFailure, powerFailure, gearFailure, loadRating, rmsLoadCurrent, ignore, answer; "
                       "emergency gear: mains, battery, batteryCapacity, batteryFailure, "
                       "emergencyLampFailure, circuitFailure; colour gear: tc)");
        }
    }
    if (!found) return bad("no device at short address " + std::to_string(shortAddress));
    return true;
}

json DaliBus::dump() const { return dump(d_->nowMs); }

json DaliBus::dump(double nowMs) const {
    json gear = json::array();
    for (const auto& g : d_->gear) gear.push_back(dumpGear(*g, nowMs));
    json sensors = json::array();
    for (const auto& s : d_->sensors) sensors.push_back(dumpSensor(*s, nowMs));
    // The seed written is the starting one, not the generator's progress, and the memory of
    // earlier frames is not included. A bus loaded from this begins its random sequence anew with
    // no type enabled.
    return {{"randomSeed", d_->randomSeed}, {"gear", gear}, {"sensors", sensors}};
}

// Counts units, not entries: one gear and one sensor give 3.
int DaliBus::deviceCount() const { return int(d_->gear.size() + 2 * d_->sensors.size()); }

}  // namespace dalicfg::sim
