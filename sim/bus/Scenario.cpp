/*
 * Turns JSON scenario entries into Gear and Sensor objects, and turns live objects back into
 * entries with the same key names. Parsing wraps the entry in an Obj, which checks type and range
 * as each key is read and remembers the key, so a parser has to read every key it accepts before
 * it calls done(). A value that fails a check here raises std::runtime_error with a message that
 * starts with the path of the offending key. Order matters inside the parsers: limits come before
 * the values they bound, and memory bank overrides come after the bytes built from other settings.
 * The dump functions take a time in milliseconds, because levels, fades and status depend on it,
 * and put run-time values under "state", which the parsers accept but don't read back.
 */
#include "sim/bus/Scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace dalicfg::sim {

using nlohmann::json;

namespace {

// The noreturn mark lets choice() end in a call to this without a return statement after it.
[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// Keeps a value quoted in an error message to at most 40 bytes: longer text is cut to 37 and gets
// three dots.
std::string shown(const json& v) {
    std::string s = v.dump();
    return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

// One JSON object being read: every key read is remembered so that a misspelt key is an error
// instead of a silently ignored setting.
class Obj {
public:
    // Only a reference to the JSON is kept, so the JSON must outlive this object. The message uses
    // path_ because the path parameter has already been moved from.
    Obj(const json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) fail(path_ + ": expected an object, got " + shown(j_));
    }
    const std::string& path() const { return path_; }
    std::string at(const std::string& key) const { return path_ + "." + key; }
    // Asking for a key also counts as reading it, so done() will accept it afterwards.
    bool has(const std::string& key) {
        used_.insert(key);
        return j_.contains(key);
    }
    // A missing key gives nullptr, while an explicit JSON null gives a pointer to a null value.
    // The typed readers below therefore reject null, except address(), which tests for it. The
    // pointer refers into the JSON being read, not to a copy.
    const json* get(const std::string& key) {
        used_.insert(key);
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }
    // The range applies only to a value found in the JSON; def is returned unchecked, so the
    // caller must pass one that fits.
    long integer(const std::string& key, long lo, long hi, long def) {
        const json* v = get(key);
        return v ? intValue(*v, at(key), lo, hi) : def;
    }
    // The type is tested before the range, because get<double>() on a string or an object would
    // throw the JSON library's own error without the path.
    double number(const std::string& key, double lo, double hi, double def) {
        const json* v = get(key);
        if (!v) return def;
        if (!v->is_number() || v->get<double>() < lo || v->get<double>() > hi)
            fail(at(key) + ": expected a number " + fmt(lo) + ".." + fmt(hi) + ", got " + shown(*v));
        return v->get<double>();
    }
    bool boolean(const std::string& key, bool def) {
        const json* v = get(key);
        if (!v) return def;
        if (!v->is_boolean()) fail(at(key) + ": expected true or false, got " + shown(*v));
        return v->get<bool>();
    }
    std::string text(const std::string& key, const std::string& def) {
        const json* v = get(key);
        if (!v) return def;
        if (!v->is_string()) fail(at(key) + ": expected a string, got " + shown(*v));
        return v->get<std::string>();
    }
    // A short address 0..63, or null / missing for none.
    int address(const std::string& key) {
        const json* v = get(key);
        if (!v || v->is_null()) return kNoAddress;
        return int(intValue(*v, at(key), 0, 63, " or null"));
    }
    // A default goes through the same comparison as a given value, so def must be one of the
    // options or a missing key fails too.
    std::string choice(const std::string& key, std::initializer_list<const char*> options,
                       const std::string& def) {
        const std::string s = text(key, def);
        std::string list;
        for (const char* o : options) {
            if (s == o) return s;
            list += std::string(list.empty() ? "" : ", ") + "\"" + o + "\"";
        }
        fail(at(key) + ": expected one of " + list + ", got \"" + s + "\"");
    }
    // Call this last: a key that is read only afterwards would be reported here as unknown.
    void done() const {
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!used_.count(it.key())) fail(path_ + ": unknown key \"" + it.key() + "\"");
    }

    // Accepts a floating-point number without a fraction, so 5.0 reads as 5 and 5.5 is an error.
    // The comparison is done in double and before the cast, so a number too large for long is
    // refused instead of being converted. The extra text is added after the range in the message,
    // as address() does with " or null".
    static long intValue(const json& v, const std::string& where, long lo, long hi,
                         const char* extra = "") {
        const bool integral = v.is_number_integer() ||
                              (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
        if (!integral || v.get<double>() < lo || v.get<double>() > hi)
            fail(where + ": expected an integer " + std::to_string(lo) + ".." + std::to_string(hi) +
                 extra + ", got " + shown(v));
        return static_cast<long>(v.get<double>());
    }

private:
    // The %g format keeps limits short in messages: 0.001 stays 0.001 and 1e9 becomes 1e+09, where
    // std::to_string would print six decimals.
    static std::string fmt(double d) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
    const json& j_;
    std::string path_;
    std::set<std::string> used_;
};

// Bit n of the result stands for group n, so [0, 3] gives 0x0009. A group listed twice changes
// nothing, and an empty array means no groups instead of the default.
std::uint16_t readGroups(Obj& o, const std::string& key, std::uint16_t def) {
    const json* v = o.get(key);
    if (!v) return def;
    if (!v->is_array()) fail(o.at(key) + ": expected an array of group numbers 0..15, got " + shown(*v));
    std::uint16_t g = 0;
    for (std::size_t i = 0; i < v->size(); ++i)
        g |= std::uint16_t(1u << Obj::intValue((*v)[i], o.at(key) + "[" + std::to_string(i) + "]", 0, 15));
    return g;
}

// {"offset": byte, ...} written over a memory bank.
template <typename Bank>
void readBank(Obj& o, const std::string& key, Bank& bank, std::size_t size) {
    // Only the listed offsets are written; the other bytes keep what the bank held, so the caller
    // fills in the defaults first.
    const json* v = o.get(key);
    if (!v) return;
    if (!v->is_object()) fail(o.at(key) + ": expected an object of \"offset\": byte, got " + shown(*v));
    for (auto it = v->begin(); it != v->end(); ++it) {
        const std::string where = o.at(key) + "." + it.key();
        std::size_t pos = 0;
        long offset = -1;
        try {
            // Offsets are decimal. A key such as "12x" stops at position 2 of 3 and fails the
            // length comparison below, as does "0x10", which stops after the 0. For an empty key
            // stol throws and position 0 equals the length, so it is the initial offset of -1 that
            // gets it refused.
            offset = std::stol(it.key(), &pos);
        } catch (const std::exception&) {
            pos = 0;
        }
        if (pos != it.key().size() || offset < 0 || offset >= long(size))
            fail(where + ": the offset must be a number 0.." + std::to_string(size - 1));
        bank[std::size_t(offset)] = std::uint8_t(Obj::intValue(it.value(), where, 0, 255));
    }
}

// Dashes and spaces may stand anywhere in the text, since they are dropped before the digits are
// counted. A value that isn't a string leaves hex empty and fails the same length test.
std::array<std::uint8_t, 8> readSerial(Obj& o, const std::array<std::uint8_t, 8>& def) {
    const json* v = o.get("serial");
    if (!v) return def;
    std::string hex;
    if (v->is_string())
        for (char c : v->get<std::string>())
            if (c != '-' && c != ' ') hex += c;
    bool ok = hex.size() == 16 && std::all_of(hex.begin(), hex.end(), [](char c) {
        // The cast is needed because isxdigit is undefined for negative char values, which
        // non-ASCII text can produce.
        return std::isxdigit(static_cast<unsigned char>(c));
    });
    if (!ok) fail(o.at("serial") + ": expected 16 hexadecimal digits such as \"0123-4567-89AB-CDEF\", got " + shown(*v));
    std::array<std::uint8_t, 8> out{};
    // Each pair of digits makes one byte, first pair first: "0123..." gives 0x01, then 0x23.
    for (int i = 0; i < 8; ++i) out[i] = std::uint8_t(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return out;
}

// "major.minor", each 0..255.
std::pair<std::uint8_t, std::uint8_t> readVersion(Obj& o, const std::string& key,
                                                  std::pair<std::uint8_t, std::uint8_t> def) {
    const json* v = o.get(key);
    if (!v) return def;
    unsigned major = 0, minor = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "1.2" converts two fields, "1.2b" converts three and
    // is refused, and "1" converts only one.
    if (!v->is_string() || std::sscanf(v->get<std::string>().c_str(), "%u.%u%c", &major, &minor, &tail) != 2 ||
        major > 255 || minor > 255)
        fail(o.at(key) + ": expected \"major.minor\" with numbers 0..255, got " + shown(*v));
    return {std::uint8_t(major), std::uint8_t(minor)};
}

// Writes the grouped form that readSerial() accepts: 16 digits and three dashes, which with the
// terminator take 20 of the 24 bytes.
std::string serialText(const std::array<std::uint8_t, 8>& s) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02X%02X-%02X%02X-%02X%02X-%02X%02X", s[0], s[1], s[2], s[3], s[4],
                  s[5], s[6], s[7]);
    return buf;
}

std::string versionText(std::uint8_t a, std::uint8_t b) { return std::to_string(a) + "." + std::to_string(b); }

// The reverse of readGroups(): 0x0009 becomes [0, 3].
json groupList(std::uint16_t g) {
    json a = json::array();
    for (int i = 0; i < 16; ++i)
        if ((g >> i) & 1) a.push_back(i);
    return a;
}

// No address is written as null, which Obj::address() reads back as kNoAddress.
json addressValue(int a) { return a == kNoAddress ? json(nullptr) : json(a); }

template <typename Bank>
json bankObject(const Bank& bank, std::size_t size) {
    // Offsets become decimal string keys, the form readBank() parses.
    json o = json::object();
    for (std::size_t i = 0; i < size; ++i)
        if (bank[i] != 0) o[std::to_string(i)] = bank[i];
    return o;
}

// Run-time values that gear and both sensor channels have in common. The dumps place them under
// "state", so they don't affect a later parse.
json unitState(const Unit& u, double nowMs) {
    return {{"dtr0", u.dtr0},
            {"dtr1", u.dtr1},
            {"dtr2", u.dtr2},
            {"randomAddress", u.randomAddress},
            {"searchAddress", u.searchAddress},
            {"initialised", u.initialised(nowMs)},
            {"withdrawn", u.withdrawn},
            {"writeEnabled", u.writeEnabled}};
}

}  // namespace

// An entry without "kind" still counts as a sensor when it has either channel address. The
// contains() test must come before j["kind"], because looking up a missing key in a const object
// is undefined. An entry of kind "gear" that carries "motionAddress" also gives true here, and
// parseSensor() then refuses its kind.
bool isSensorEntry(const json& j) {
    return j.is_object() && ((j.contains("kind") && j["kind"] == "sensor") || j.contains("motionAddress") ||
                             j.contains("lightAddress"));
}

std::unique_ptr<Gear> parseGear(const json& j, const std::string& path) {
    Obj o(j, path);
    auto g = std::make_unique<Gear>();
    // The result isn't needed: the call refuses another kind and marks the key as read.
    o.choice("kind", {"gear"}, "gear");
    g->name = o.text("name", "");
    g->shortAddress = o.address("address");
    g->deviceType = int(o.integer("type", 0, 255, 6));
    g->types.clear();
    // Without a "types" list the gear understands just its own device type. 255 means several
    // types and names none, so such an entry has an empty list unless "types" supplies one.
    if (g->deviceType != 255) g->types.push_back(g->deviceType);
    if (const json* t = o.get("types")) {
        if (!t->is_array()) fail(o.at("types") + ": expected an array of device types, got " + shown(*t));
        // An explicit list replaces the default instead of adding to it, so it must repeat "type"
        // if that type's commands are to be understood.
        g->types.clear();
        for (std::size_t i = 0; i < t->size(); ++i)
            g->types.push_back(int(Obj::intValue((*t)[i], o.at("types") + "[" + std::to_string(i) + "]", 0, 254)));
    }
    g->maker = o.boolean("maker", false);
    g->version = int(o.integer("version", 0, 255, 1));
    // Must be read before "max" and "min", since it is the lower bound of both and the default of
    // "min". With physicalMin 85, a "min" of 80 is an error and a missing one becomes 85.
    g->physicalMin = std::uint8_t(o.integer("physicalMin", 1, 254, 1));
    g->maxLevel = std::uint8_t(o.integer("max", g->physicalMin, 254, 254));
    g->minLevel = std::uint8_t(o.integer("min", g->physicalMin, 254, g->physicalMin));
    if (g->minLevel > g->maxLevel)
        fail(o.at("min") + ": " + std::to_string(g->minLevel) + " is above max " + std::to_string(g->maxLevel));
    g->powerOnLevel = std::uint8_t(o.integer("powerOn", 0, 255, 254));
    g->systemFailureLevel = std::uint8_t(o.integer("systemFailure", 0, 255, 254));
    g->fadeTime = std::uint8_t(o.integer("fadeTime", 0, 15, 0));
    g->fadeRate = std::uint8_t(o.integer("fadeRate", 1, 15, 7));
    // Two forms are accepted: in an array the position is the scene number, so [254, 128] sets
    // scenes 0 and 1; in an object the key is. Scenes not mentioned keep the value the Gear
    // constructor left.
    if (const json* s = o.get("scenes")) {
        if (s->is_array()) {
            if (s->size() > 16) fail(o.at("scenes") + ": at most 16 scene levels");
            for (std::size_t i = 0; i < s->size(); ++i)
                g->scenes[i] = std::uint8_t(Obj::intValue((*s)[i], o.at("scenes") + "[" + std::to_string(i) + "]", 0, 255));
        } else if (s->is_object()) {
            for (auto it = s->begin(); it != s->end(); ++it) {
                const std::string where = o.at("scenes") + "." + it.key();
                int n = -1;
                // The tests for length and digits make sure stoi() can't throw: "07" is scene 7,
                // while "16" converts and is refused by the range test. The test for an empty key
                // is needed because all_of() is true for an empty range.
                if (it.key().size() <= 2 && std::all_of(it.key().begin(), it.key().end(), ::isdigit) && !it.key().empty())
                    n = std::stoi(it.key());
                if (n < 0 || n > 15) fail(where + ": scene numbers are 0..15");
                g->scenes[std::size_t(n)] = std::uint8_t(Obj::intValue(it.value(), where, 0, 255));
            }
        } else {
            fail(o.at("scenes") + ": expected an object {\"scene\": level} or an array of levels, got " + shown(*s));
        }
    }
    g->groups = readGroups(o, "groups", 0);
    g->gearFailure = o.boolean("gearFailure", false);
    g->lampFailure = o.boolean("lampFailure", false);
    g->powerFailure = o.boolean("powerFailure", true);
    g->dimmingCurve = std::uint8_t(o.integer("dimmingCurve", 0, 1, 0));
    // A missing key selects 1-10 V here, whereas the member's own initial value is 0, for 0-10 V.
    g->outputRange = o.choice("outputRange", {"0-10V", "1-10V"}, "1-10V") == "1-10V" ? 1 : 0;
    g->pullUp = o.boolean("pullUp", true);
    g->currentProtector = o.boolean("currentProtector", true);
    g->loadRating = std::uint8_t(o.integer("loadRating", 0, 255, 0));
    g->rmsLoadCurrent = std::uint8_t(o.integer("rmsLoadCurrent", 0, 255, 0));
    g->randomAddress = std::uint32_t(o.integer("randomAddress", 0, 0xFFFFFF, kResetRandom));
    // Only the numbers 144..255 can be listed, the same range that dumpGear() scans when it writes
    // the key.
    if (const json* q = o.get("ignore")) {
        if (!q->is_array()) fail(o.at("ignore") + ": expected an array of query numbers, got " + shown(*q));
        for (std::size_t i = 0; i < q->size(); ++i)
            g->ignored.set(std::size_t(Obj::intValue((*q)[i], o.at("ignore") + "[" + std::to_string(i) + "]", 144, 255)));
    }

    // Memory bank 0: the standard layout, then whatever the entry overrides.
    auto& b = g->bank0;
    b.fill(0);
    b[0] = g->maker ? 0xFF : 0x1A;
    b[2] = 1;  // bank 1 is there
    const auto fw = readVersion(o, "firmware", {1, 0});
    // Firmware goes to offsets 9 and 10 and the serial number to 11..18; dumpGear() reads both
    // back from these places, so the two functions must change together.
    b[9] = fw.first;
    b[10] = fw.second;
    const auto serial = readSerial(o, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    std::copy(serial.begin(), serial.end(), b.begin() + 11);
    b[0x16] = std::uint8_t(g->version);
    b[0x19] = 1;  // one logical control gear unit
    if (g->maker) b[255] = 60;
    // Byte 0 holds the last offset, 0x0F for these 16 bytes. The size set here also limits the
    // offsets that "bank1" may name below.
    g->bank1.assign(16, 0xFF);
    g->bank1[0] = 0x0F;
    g->bank1[1] = 0;
    // The overrides come last and win: a "bank0" entry for offset 9 replaces the major number
    // taken from "firmware".
    readBank(o, "bank0", g->bank0, 256);
    readBank(o, "bank1", g->bank1, g->bank1.size());

    // The emergency part exists only when type 1 is in the list, so code using the pointer must
    // test it. Settings given without that type get their own message instead of being reported as
    // an unknown key.
    if (std::find(g->types.begin(), g->types.end(), 1) != g->types.end()) {
        g->emergency = std::make_unique<Emergency>();
        if (const json* e = o.get("emergency")) g->emergency->load(*e, o.at("emergency"));
    } else if (o.get("emergency")) {
        fail(o.at("emergency") + ": only emergency gear (device type 1) has emergency settings");
    }
    if (std::find(g->types.begin(), g->types.end(), 8) != g->types.end()) {
        g->colour = std::make_unique<Colour>();
        if (const json* c = o.get("colour")) g->colour->load(*c, o.at("colour"));
        else g->colour->load(json::object(), o.at("colour"));
    } else if (o.get("colour")) {
        fail(o.at("colour") + ": only colour gear (device type 8) has colour settings");
    }

    // Without "level" the gear starts at its power-on level, or at 0 when that is kMask, which is
    // no level to go to.
    const long level = o.integer("level", 0, 254, g->powerOnLevel == kMask ? 0 : g->powerOnLevel);
    // Level 0 means off and is allowed whatever the minimum is. Only a level written in the entry
    // can fail here; a default outside the limits is clamped below, so powerOn 254 with max 200
    // starts at 200.
    if (level != 0 && (level < g->minLevel || level > g->maxLevel)) {
        if (o.has("level"))
            fail(o.at("level") + ": " + std::to_string(level) + " is outside min..max (" +
                 std::to_string(g->minLevel) + ".." + std::to_string(g->maxLevel) + ")");
    }
    g->setLevelNow(level == 0 ? 0 : std::clamp<std::uint8_t>(std::uint8_t(level), g->minLevel, g->maxLevel));
    o.get("state");  // live state written by a dump; not read back
    o.done();
    return g;
}

// One entry describes two bus units, motion and light, each with its own short address, groups and
// enabled flag.
std::unique_ptr<Sensor> parseSensor(const json& j, const std::string& path) {
    Obj o(j, path);
    auto s = std::make_unique<Sensor>();
    o.choice("kind", {"sensor"}, "sensor");
    s->name = o.text("name", "");
    s->motion.shortAddress = o.address("motionAddress");
    s->light.shortAddress = o.address("lightAddress");
    // "groups" is the default for both channels, and a channel's own key replaces it without
    // merging. With groups [1] and motionGroups [2], motion is in group 2 only and light in group
    // 1. "enabled" below works the same way.
    const std::uint16_t both = readGroups(o, "groups", 0);
    s->motion.groups = readGroups(o, "motionGroups", both);
    s->light.groups = readGroups(o, "lightGroups", both);
    const bool enabled = o.boolean("enabled", true);
    s->motion.enabled = o.boolean("motionEnabled", enabled);
    s->light.enabled = o.boolean("lightEnabled", enabled);
    s->threshold = std::uint8_t(o.integer("threshold", 0, 255, 235));
    // Stored in steps of 4 lux, which lets 1020 fit a byte as 255. The division drops the
    // remainder: 402 is stored as 100 and dumped as 400.
    s->target = std::uint8_t(o.integer("targetLux", 0, 1020, 400) / 4);
    s->holdCode = std::uint8_t(o.integer("holdTime", 0, 15, 8));
    s->correctionCode = std::uint8_t(o.integer("correctionRate", 0, 15, 8));
    s->fadeTime = std::uint8_t(o.integer("fadeTime", 0, 15, 0));
    s->groupLevel = std::uint8_t(o.integer("groupLevel", 1, 254, 254));
    s->constantLight = o.choice("mode", {"threshold", "constantLight"}, "threshold") == "constantLight";
    s->calibrated = o.boolean("calibrated", false);
    if (const json* c = o.get("calibration")) {
        // The two points of an earlier calibration, as a dump writes them.
        Obj p(*c, o.at("calibration"));
        s->calRefHigh = std::uint8_t(p.integer("highRef", 0, 255, 0));
        s->calRefLow = std::uint8_t(p.integer("lowRef", 0, 255, 0));
        s->calRawHigh = p.number("highRaw", 0, 1e9, 0);
        s->calRawLow = p.number("lowRaw", 0, 1e9, 0);
        p.done();
    }
    s->sound = o.boolean("sound", false);
    s->testMode = o.boolean("testMode", false);
    s->locate = o.boolean("locate", false);
    s->illuminance = o.number("illuminance", 0, 100000, 300);
    s->lampLux = o.number("lampLux", 0, 100000, 0);
    s->rawGain = o.number("rawGain", 0.001, 1000, 0.2);
    s->motionSignal = double(o.integer("motion", 0, 255, 0));
    s->noise = std::uint8_t(o.integer("noise", 0, 255, 20));
    // -1 means no forced state; dumpSensor() writes the key only for values from 0 up.
    s->forcedState = int(o.integer("lightState", -1, 255, -1));
    // Noted separately because readSerial() returns the same kind of value for a given serial
    // number and for the default, and the check below applies only to a given one.
    const bool serialGiven = o.get("serial") != nullptr;
    s->serial = readSerial(o, s->serial);
    // The motion channel's diagnostic bytes are the serial number's bytes 5-7: either key may
    // set them, but both must tell the same.
    const char* diagnostic[] = {"darkNoise", "riseDelay", "fallDelay"};
    for (int i = 0; i < 3; ++i) {
        // A missing key must be skipped here, or the default 0 passed to integer() would overwrite
        // the serial byte.
        if (!o.get(diagnostic[i])) continue;
        const int at = Sensor::kDiagnosticSerialByte + i;
        const auto v = std::uint8_t(o.integer(diagnostic[i], 0, 255, 0));
        if (serialGiven && v != s->serial[at])
            fail(o.at(diagnostic[i]) + ": is byte " + std::to_string(at) + " of \"serial\", which gives " +
                 std::to_string(s->serial[at]) + ", got " + std::to_string(v));
        s->serial[at] = v;
    }
    // The sensor's present numbers serve as the default, so a missing key changes nothing; the
    // other versions and the brightness values below do the same.
    auto fw = readVersion(o, "firmware", {s->fwMajor, s->fwMinor});
    s->fwMajor = fw.first;
    s->fwMinor = fw.second;
    auto boot = readVersion(o, "bootloader", {s->bootMajor, s->bootMinor});
    s->bootMajor = boot.first;
    s->bootMinor = boot.second;
    auto im = readVersion(o, "imVersion", {s->imMajor, s->imMinor});
    s->imMajor = im.first;
    s->imMinor = im.second;
    s->modelZI2 = o.choice("model", {"ZI2", "ZU1"}, "ZI2") == "ZI2";
    s->lensCircular = o.choice("lens", {"circular", "elliptic"}, "circular") == "circular";
    s->brightness1 = std::uint16_t(o.integer("brightness1", 0, 65535, s->brightness1));
    s->brightness2 = std::uint16_t(o.integer("brightness2", 0, 65535, s->brightness2));
    // Runs once the fields above are final; the bank overrides follow so that they stay on top of
    // what it builds.
    s->buildBanks();
    readBank(o, "motionBank0", s->motion.bank0, 256);
    readBank(o, "lightBank0", s->light.bank0, 256);
    // Marks the key as read, so that done() accepts an entry written by dumpSensor().
    o.get("state");
    o.done();
    return s;
}

// A dump taken during a fade records the level at nowMs. parseGear() sets that level without a
// fade, so a reloaded gear stays there and doesn't finish the fade.
json dumpGear(const Gear& g, double nowMs) {
    json scenes = json::object();
    // Keyed by scene number, so leaving out the scenes at kMask doesn't shift the others, as it
    // would in an array.
    for (int i = 0; i < 16; ++i)
        if (g.scenes[i] != kMask) scenes[std::to_string(i)] = g.scenes[i];
    json j = {{"kind", "gear"},
              {"address", addressValue(g.shortAddress)},
              {"type", g.deviceType},
              {"types", g.types},
              {"maker", g.maker},
              {"version", g.version},
              {"physicalMin", g.physicalMin},
              {"max", g.maxLevel},
              {"min", g.minLevel},
              {"powerOn", g.powerOnLevel},
              {"systemFailure", g.systemFailureLevel},
              {"fadeTime", g.fadeTime},
              {"fadeRate", g.fadeRate},
              {"scenes", scenes},
              {"groups", groupList(g.groups)},
              {"level", g.actualLevel(nowMs)},
              {"gearFailure", g.gearFailure},
              {"lampFailure", g.lampFailure},
              {"powerFailure", g.powerFailure},
              {"dimmingCurve", g.dimmingCurve},
              {"outputRange", g.outputRange ? "1-10V" : "0-10V"},
              {"pullUp", g.pullUp},
              {"currentProtector", g.currentProtector},
              {"loadRating", g.loadRating},
              {"rmsLoadCurrent", g.rmsLoadCurrent},
              {"randomAddress", g.randomAddress},
              {"firmware", versionText(g.bank0[9], g.bank0[10])},
              {"serial", serialText({g.bank0[11], g.bank0[12], g.bank0[13], g.bank0[14], g.bank0[15],
                                     g.bank0[16], g.bank0[17], g.bank0[18]})},
              {"bank0", bankObject(g.bank0, 256)},
              {"bank1", bankObject(g.bank1, g.bank1.size())}};
    if (!g.name.empty()) j["name"] = g.name;
    // Written only when the part exists, which for parsed gear means the type is listed, so
    // parseGear() will accept the key again.
    if (g.emergency) j["emergency"] = g.emergency->dump(nowMs);
    if (g.colour) j["colour"] = g.colour->dump(nowMs);
    json ignore = json::array();
    for (int q = 144; q < 256; ++q)
        if (g.ignored.test(std::size_t(q))) ignore.push_back(q);
    j["ignore"] = ignore;
    json state = unitState(g, nowMs);
    state["status"] = g.status(nowMs);
    state["fading"] = g.fading(nowMs);
    state["limitError"] = g.limitError;
    j["state"] = state;
    return j;
}

// Groups and enabled flags are written per channel, so the shared keys "groups" and "enabled"
// aren't needed. The three diagnostic keys come from the same serial bytes as "serial" and so pass
// the consistency check in parseSensor().
json dumpSensor(const Sensor& s, double nowMs) {
    json j = {{"kind", "sensor"},
              {"motionAddress", addressValue(s.motion.shortAddress)},
              {"lightAddress", addressValue(s.light.shortAddress)},
              {"motionGroups", groupList(s.motion.groups)},
              {"lightGroups", groupList(s.light.groups)},
              {"motionEnabled", s.motion.enabled},
              {"lightEnabled", s.light.enabled},
              {"threshold", s.threshold},
              {"targetLux", s.target * 4},
              {"holdTime", s.holdCode},
              {"correctionRate", s.correctionCode},
              {"fadeTime", s.fadeTime},
              {"groupLevel", s.groupLevel},
              {"mode", s.constantLight ? "constantLight" : "threshold"},
              {"calibrated", s.calibrated},
              {"sound", s.sound},
              {"testMode", s.testMode},
              {"locate", s.locate},
              {"illuminance", s.illuminance},
              {"lampLux", s.lampLux},
              {"rawGain", s.rawGain},
              {"motion", s.motionSignal},
              {"noise", s.noise},
              {"serial", serialText(s.serial)},
              {"firmware", versionText(s.fwMajor, s.fwMinor)},
              {"bootloader", versionText(s.bootMajor, s.bootMinor)},
              {"imVersion", versionText(s.imMajor, s.imMinor)},
              {"model", s.modelZI2 ? "ZI2" : "ZU1"},
              {"lens", s.lensCircular ? "circular" : "elliptic"},
              {"darkNoise", s.serial[Sensor::kDiagnosticSerialByte]},
              {"riseDelay", s.serial[Sensor::kDiagnosticSerialByte + 1]},
              {"fallDelay", s.serial[Sensor::kDiagnosticSerialByte + 2]},
              {"brightness1", s.brightness1},
              {"brightness2", s.brightness2}};
    if (s.forcedState >= 0) j["lightState"] = s.forcedState;
    // Two points with the same raw value, such as 0 and 0, are left out.
    if (s.calRawHigh != s.calRawLow)
        j["calibration"] = {{"highRef", s.calRefHigh}, {"highRaw", s.calRawHigh},
                            {"lowRef", s.calRefLow}, {"lowRaw", s.calRawLow}};
    if (!s.name.empty()) j["name"] = s.name;
    // Each channel reports its own run-time values and status, while the measured values beside
    // them belong to the sensor as a whole.
    json motion = unitState(s.motion, nowMs);
    motion["status"] = s.motion.status(nowMs);
    json light = unitState(s.light, nowMs);
    light["status"] = s.light.status(nowMs);
    j["state"] = {{"motion", motion},
                  {"light", light},
                  {"measuredLux", s.measuredLux(nowMs)},
                  {"illuminanceAnswer", s.illuminanceAnswer(nowMs)},
                  {"lightState", s.lightState(nowMs)},
                  {"calibrationStep", s.calibrationStep}};
    return j;
}

}  // namespace dalicfg::sim
