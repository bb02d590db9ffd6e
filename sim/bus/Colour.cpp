/*
 * Keeps the colour state of one piece of DALI colour gear: chromaticity (xy), colour temperature
 * (Tc) or channel levels (RGBWAF). Commands first collect a colour in temporary; activate() checks
 * it against the gear's abilities and starts a fade to it. No timer runs: a fade is two end points
 * and two times, and actual() works out the colour for whatever moment the caller passes in.
 * Steps, limit changes and set() bypass the fade through setActualNow(). load() and dump()
 * exchange the same state as JSON, and load() throws on bad settings.
 */
#include "sim/bus/Colour.h"
#include "sim/bus/SettingsJson.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dalicfg::sim {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// In raw 16-bit coordinate units: one step up takes 20500 to 20756.
constexpr std::uint16_t kXyStep = 256;

// Linear from a at t = 0 to b at t = 1: 200 to 300 at 0.25 gives 225. With an unknown end there is
// nothing to interpolate, so the result is the target at once.
std::uint16_t mix16(std::uint16_t a, std::uint16_t b, double t)
{
    if (a == Colour::kUnknown || b == Colour::kUnknown)
        return b;
    return std::uint16_t(std::lround(a + (double(b) - a) * t));
}

// The same blend for a channel level, where MASK at either end means jumping to the target.
std::uint8_t mix8(std::uint8_t a, std::uint8_t b, double t)
{
    if (a == kMask || b == kMask)
        return b;
    return std::uint8_t(std::lround(a + (double(b) - a) * t));
}

}  // namespace

// Bit 0 is xy, bit 1 is Tc, bits 2 to 4 hold the number of primaries and bits 5 to 7 the number of
// channels. Tc gear with 3 channels answers 2 + 3 * 32 = 98.
std::uint8_t Colour::typeFeatures() const
{
    return std::uint8_t((xyCapable ? 0x01 : 0) | (tcCapable ? 0x02 : 0) | ((primaries & 7) << 2)
                        | ((channels & 7) << 5));
}

Colour::Point Colour::actual(double nowMs) const
{
    // The second test covers fades of no length and prevents a division by zero below.
    if (nowMs >= fadeEndMs_ || fadeEndMs_ <= fadeStartMs_)
        return target_;
    // For a fade from 1000 to 3000 ms, t at 1500 ms is 0.25. The point starts as a copy of the
    // target, so the colour type is already the new one while the numbers are still moving.
    const double t = (nowMs - fadeStartMs_) / (fadeEndMs_ - fadeStartMs_);
    Point p = target_;
    p.x = mix16(from_.x, target_.x, t);
    p.y = mix16(from_.y, target_.y, t);
    p.tc = mix16(from_.tc, target_.tc, t);
    for (std::size_t i = 0; i < p.rgbwaf.size(); ++i)
        p.rgbwaf[i] = mix8(from_.rgbwaf[i], target_.rgbwaf[i], t);
    return p;
}

// Making both ends equal and the time window empty also ends any fade in progress.
void Colour::setActualNow(const Point& p)
{
    from_ = target_ = p;
    fadeStartMs_ = fadeEndMs_ = 0;
}

std::uint8_t Colour::status(double nowMs) const
{
    // The type's numeric value goes into the answer unchanged, so the values in Point's
    // enumeration are part of the bus protocol and cannot be renumbered freely.
    return std::uint8_t((xyOutOfRange ? 0x01 : 0) | (tcOutOfRange ? 0x02 : 0) | actual(nowMs).type);
}

// Mirek falls as the light gets cooler, so coolest is the lower bound. std::clamp needs coolest <=
// warmest, an order that load(), reset() and command 242 all keep.
std::uint16_t Colour::clampTc(std::uint16_t mirek) const
{
    return std::clamp(mirek, coolest, warmest);
}

void Colour::startFade(const Point& to, double nowMs, double fadeMs)
{
    // Must be sampled before the fields below change, because actual() reads them. A fade that
    // interrupts another therefore starts from the colour reached so far.
    from_ = actual(nowMs);
    target_ = to;
    fadeStartMs_ = nowMs;
    fadeEndMs_ = nowMs + fadeMs;
}

// Moves the temporary colour into force. If the gear lacks that kind of control, or a Tc is
// unknown, it returns early: the colour stays and temporary is not cleared.
void Colour::activate(double nowMs, double fadeMs)
{
    const Point now = actual(nowMs);
    // Starting from the present colour keeps each component that the request does not mention.
    Point to = now;
    switch (temporary.type) {
    case Point::Tc:
        if (!tcCapable || temporary.tc == kUnknown)
            return;
        // The request is clamped and flagged, not refused: with limits 153..370, asking for 500
        // gives 370 and sets tcOutOfRange.
        tcOutOfRange = clampTc(temporary.tc) != temporary.tc;
        to.tc = clampTc(temporary.tc);
        break;
    case Point::Xy:
        if (!xyCapable)
            return;
        // A coordinate left at MASK keeps the one in force.
        if (temporary.x != kUnknown)
            to.x = temporary.x;
        if (temporary.y != kUnknown)
            to.y = temporary.y;
        xyOutOfRange = false;
        break;
    case Point::Rgbwaf:
        if (channels == 0)
            return;
        // Levels beyond the gear's channel count are ignored, and MASK keeps the present level of
        // a channel.
        for (int i = 0; i < channels; ++i)
            if (temporary.rgbwaf[std::size_t(i)] != kMask)
                to.rgbwaf[std::size_t(i)] = temporary.rgbwaf[std::size_t(i)];
        break;
    default:
        return;
    }
    to.type = temporary.type;
    startFade(to, nowMs, fadeMs);
    // The request is used up, so a second activation without new values changes nothing.
    temporary = Point {};
}

// Sends a stored colour through activate(), so it gets the same capability checks and clamping as
// one set over the bus. An empty stored colour leaves the light as it is.
void Colour::recall(const Point& p, double nowMs, double fadeMs)
{
    if (p.type == Point::None)
        return;
    // activate() reads and clears temporary, so a colour still being prepared by bus commands is
    // put aside and restored afterwards.
    const Point saved = temporary;
    temporary = p;
    activate(nowMs, fadeMs);
    temporary = saved;
}

// The colour in force, the physical limits and rgbwafControl are left alone; of gearFeatures just
// bit 0 is cleared.
void Colour::reset()
{
    temporary = Point {};
    scenes.fill(Point {});
    powerOn = systemFailure = Point {};
    coolest = physicalCoolest;
    warmest = physicalWarmest;
    xyOutOfRange = tcOutOfRange = false;
    gearFeatures &= std::uint8_t(~0x01);
}

// The selector is a bank plus an item number. Banks start at 0 for the colour in force, 192 for
// temporary and 224 for the report, so 194 is the Tc in temporary. Items 0 to 2 are x, y and Tc, 9
// to 14 the channels, 15 the control byte and 16 the type. wide tells the caller that the result
// has 16 bits; unsupported items give MASK or the unknown value.
std::uint16_t Colour::value(std::uint8_t selector, bool* wide) const
{
    *wide = false;
    auto of = [&](const Point& p, int i) -> std::uint16_t {
        if (i <= 2) {
            *wide = true;
            const bool ok = i == 2 ? tcCapable : xyCapable;
            return !ok ? kUnknown : i == 0 ? p.x : i == 1 ? p.y : p.tc;
        }
        if (i >= 9 && i <= 14)
            return i - 9 < channels ? p.rgbwaf[std::size_t(i - 9)] : kMask;
        if (i == 15)
            return channels > 0 ? rgbwafControl : kMask;
        if (i == 16)
            return p.type;
        return kMask;  // primary N: not modelled
    };
    // The time comes from the last command(), since this method is given none.
    if (selector <= 15)
        return of(actual(lastNowMs_), selector);
    if (selector >= 128 && selector <= 131) {
        *wide = true;
        if (!tcCapable)
            return kUnknown;
        // Selectors 128 to 131 index this table, so the order of its entries matters.
        const std::uint16_t v[] = {coolest, physicalCoolest, warmest, physicalWarmest};
        return v[selector - 128];
    }
    if (selector >= 192 && selector <= 208)
        return of(temporary, selector - 192);
    if (selector >= 224 && selector <= 240)
        return of(report_, selector - 224);
    return kMask;
}

// Carries out one colour command; an empty Answer means the gear stays silent. dtr0 is a pointer
// because command 250 writes a result back to it.
Answer Colour::command(std::uint8_t cmd, bool repeated, std::uint8_t* dtr0, std::uint8_t dtr1,
                       std::uint8_t dtr2, double nowMs, double fadeMs)
{
    lastNowMs_ = nowMs;
    // DTR1 is the high byte: 0x01 and 0x72 make 0x0172, which is 370.
    const std::uint16_t word = std::uint16_t((dtr1 << 8) | *dtr0);
    // The first copy of a command that has to be sent twice has no effect; it acts when the caller
    // reports it as repeated.
    if (sentTwice(cmd) && !repeated)
        return {};
    switch (cmd) {
    case 224:
    case 225:
        // Setting one coordinate keeps the other if xy was already being prepared, but a pending
        // colour of another kind is discarded.
        if (temporary.type != Point::Xy) {
            temporary = Point {};
            temporary.type = Point::Xy;
        }
        (cmd == 224 ? temporary.x : temporary.y) = word;
        return {};
    case 226:
        activate(nowMs, fadeMs);
        return {};
    case 227:
    case 228:
    case 229:
    case 230: {  // X/Y STEP UP/DOWN: at once, only while xy is the colour in force
        Point p = actual(nowMs);
        if (!xyCapable || p.type != Point::Xy || p.x == kUnknown || p.y == kUnknown)
            return {};
        std::uint16_t& v = cmd <= 228 ? p.x : p.y;
        // The arithmetic is done in int, so it cannot wrap before it is limited: 65400 stepped up
        // stops at 65534, and 100 stepped down stops at 0.
        v = (cmd == 227 || cmd == 229) ? std::uint16_t(std::min(0xFFFE, v + kXyStep))
                                       : std::uint16_t(std::max(0, v - kXyStep));
        setActualNow(p);
        return {};
    }
    case 231:
        temporary = Point {};
        temporary.type = Point::Tc;
        temporary.tc = word;
        return {};
    case 232:
    case 233: {  // Tc STEP COOLER/WARMER: one mirek at once, never past the limits
        Point p = actual(nowMs);
        if (!tcCapable || p.type != Point::Tc || p.tc == kUnknown)
            return {};
        const int next = p.tc + (cmd == 232 ? -1 : 1);
        // The inner clamp keeps the number valid for 16 bits, the outer one applies the gear's
        // limits, so a step at a limit changes nothing.
        p.tc = clampTc(std::uint16_t(std::clamp(next, 1, 0xFFFE)));
        setActualNow(p);
        return {};
    }
    case 234:
        return {};  // primary N: not modelled
    case 235:
    case 236: {
        if (temporary.type != Point::Rgbwaf) {
            temporary = Point {};
            temporary.type = Point::Rgbwaf;
        }
        // Command 235 fills the first three channels from DTR0 to DTR2, and 236 the last three.
        // Giving one group keeps what the other has already put in temporary.
        const std::size_t at = cmd == 235 ? 0 : 3;
        temporary.rgbwaf[at] = *dtr0;
        temporary.rgbwaf[at + 1] = dtr1;
        temporary.rgbwaf[at + 2] = dtr2;
        return {};
    }
    case 237:
        rgbwafControl = *dtr0;
        return {};
    case 238:
        temporary = report_;
        return {};
    case 242: {  // STORE COLOUR TEMPERATURE Tc LIMIT (DTR2 selects which)
        if (!tcCapable)
            return {};
        // Every branch preserves physicalCoolest <= coolest <= warmest <= physicalWarmest. For the
        // two adjustable limits, an unknown word restores the physical one.
        switch (dtr2) {
        case 0:
            coolest = word == kUnknown ? physicalCoolest
                                       : std::clamp(word, physicalCoolest, warmest);
            break;
        case 1:
            warmest = word == kUnknown ? physicalWarmest
                                       : std::clamp(word, coolest, physicalWarmest);
            break;
        case 2:
            if (word == kUnknown || word > physicalWarmest)
                return {};
            physicalCoolest = word;
            // A raised physical limit pushes the others up, in this order: with limits 200..300,
            // storing 320 makes coolest 320 and then warmest 320. Case 3 does the reverse,
            // downwards.
            coolest = std::max(coolest, physicalCoolest);
            warmest = std::max(warmest, coolest);
            break;
        case 3:
            if (word == kUnknown || word < physicalCoolest)
                return {};
            physicalWarmest = word;
            warmest = std::min(warmest, physicalWarmest);
            coolest = std::min(coolest, warmest);
            break;
        default:
            return {};
        }
        // The colour in force moves within the new limits.
        Point p = actual(nowMs);
        if (p.type == Point::Tc && p.tc != kUnknown && clampTc(p.tc) != p.tc) {
            p.tc = clampTc(p.tc);
            setActualNow(p);
        }
        return {};
    }
    case 243:
        gearFeatures = std::uint8_t((gearFeatures & ~0x01) | (*dtr0 & 0x01));
        return {};
    case 240:
    case 241:
    case 245:
    case 246:
        return {};
    case 247:
        return gearFeatures;
    case 248:
        return status(nowMs);
    case 249:
        return typeFeatures();
    // DTR0 holds the selector on entry. A 16-bit result returns its high byte and leaves the low
    // one in DTR0, so 370 answers 1 with DTR0 = 114, and the selector must be loaded again before
    // the next query.
    case 250: {
        bool wide = false;
        const std::uint16_t v = value(*dtr0, &wide);
        if (!wide)
            return std::uint8_t(v);
        *dtr0 = std::uint8_t(v & 0xFF);
        return std::uint8_t(v >> 8);
    }
    case 251:
        return channels > 0 ? Answer {rgbwafControl} : Answer {};
    case 252:
        return *dtr0 < channels ? std::uint8_t(*dtr0 + 1) : kMask;
    case 255:
        return std::uint8_t(2);
    default:
        return {};
    }
}

// Writes the form that pointFrom() reads, with null for no colour. RGBWAF lists every level in the
// point, whatever the gear's channel count.
nlohmann::json Colour::pointJson(const Point& p)
{
    switch (p.type) {
    case Point::Tc:
        return {{"tc", p.tc}};
    case Point::Xy:
        return {{"x", p.x}, {"y", p.y}};
    case Point::Rgbwaf: {
        nlohmann::json a = nlohmann::json::array();
        for (auto v : p.rgbwaf)
            a.push_back(v);
        return {{"rgbwaf", a}};
    }
    default:
        return nullptr;
    }
}

// Accepts exactly one kind of colour per object, and null as no colour. The gear's limits are not
// checked here; load() does that for the colour in force, and activate() clamps a stored Tc when
// it is recalled.
Colour::Point Colour::pointFrom(const nlohmann::json& j, const std::string& path)
{
    Point p;
    if (j.is_null())
        return p;
    if (!j.is_object() || j.size() == 0)
        fail(path + ": expected {\"tc\": mirek}, {\"x\": .., \"y\": ..}, {\"rgbwaf\": [..]} or null");
    auto word = [&](const char* key) {
        const auto& v = j[key];
        if (!v.is_number_integer() || v.get<long>() < 0 || v.get<long>() > 0xFFFF)
            fail(path + "." + key + ": expected an integer 0..65535");
        return std::uint16_t(v.get<long>());
    };
    if (j.contains("tc")) {
        if (j.size() != 1)
            fail(path + ": \"tc\" stands alone");
        p.type = Point::Tc;
        p.tc = word("tc");
    } else if (j.contains("x") || j.contains("y")) {
        if (!j.contains("x") || !j.contains("y") || j.size() != 2)
            fail(path + ": expected both \"x\" and \"y\" and nothing else");
        p.type = Point::Xy;
        p.x = word("x");
        p.y = word("y");
    } else if (j.contains("rgbwaf")) {
        const auto& a = j["rgbwaf"];
        if (j.size() != 1 || !a.is_array() || a.size() > 6)
            fail(path + ".rgbwaf: expected an array of up to 6 levels 0..255");
        p.type = Point::Rgbwaf;
        // An array shorter than six leaves the remaining channels at the default of a new Point.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!a[i].is_number_integer() || a[i].get<long>() < 0 || a[i].get<long>() > 255)
                fail(path + ".rgbwaf[" + std::to_string(i) + "]: expected an integer 0..255");
            p.rgbwaf[i] = std::uint8_t(a[i].get<long>());
        }
    } else {
        fail(path + ": unknown colour (tc, x and y, or rgbwaf)");
    }
    return p;
}

// Most absent keys keep the member's present value, while absent coolest and warmest take the
// physical limits. Members are assigned along the way, so a throw can leave the object partly
// changed.
void Colour::load(const nlohmann::json& j, const std::string& path)
{
    // "state" is accepted but not read, so that the output of dump() can be loaded again.
    settings::requireKnownKeys(j, path, {"xy", "tc", "primaries", "channels", "physicalCoolest",
        "physicalWarmest", "coolest", "warmest", "gearFeatures", "rgbwafControl", "colour",
        "powerOnColour", "systemFailureColour", "sceneColours", "state"},
                               "a colour setting");
    auto integer = [&](const char* key, long lo, long hi, long def) {
        if (!j.contains(key))
            return def;
        const auto& v = j[key];
        if (!v.is_number_integer() || v.get<long>() < lo || v.get<long>() > hi)
            fail(path + "." + key + ": expected an integer " + std::to_string(lo) + ".."
                 + std::to_string(hi));
        return v.get<long>();
    };
    auto flag = [&](const char* key, bool def) { return settings::readFlag(j, path, key, def); };
    xyCapable = flag("xy", xyCapable);
    tcCapable = flag("tc", tcCapable);
    primaries = int(integer("primaries", 0, 6, primaries));
    channels = int(integer("channels", 0, 6, channels));
    if (!xyCapable && !tcCapable && channels == 0 && primaries == 0)
        fail(path + ": colour gear needs at least one of \"tc\", \"xy\", \"channels\"");
    // The order of these four matters: each limit bounds the ones read after it, which ensures the
    // ordering that clampTc() relies on.
    physicalCoolest = std::uint16_t(integer("physicalCoolest", 1, 0xFFFE, physicalCoolest));
    physicalWarmest = std::uint16_t(integer("physicalWarmest", physicalCoolest, 0xFFFE,
                                            std::max(physicalWarmest, physicalCoolest)));
    coolest = std::uint16_t(integer("coolest", physicalCoolest, physicalWarmest, physicalCoolest));
    warmest = std::uint16_t(integer("warmest", coolest, physicalWarmest, physicalWarmest));
    gearFeatures = std::uint8_t(integer("gearFeatures", 0, 255, gearFeatures));
    rgbwafControl = std::uint8_t(integer("rgbwafControl", 0, 255, rgbwafControl));

    // The colour in force: given, or the first the gear can show.
    Point now;
    if (j.contains("colour")) {
        now = pointFrom(j["colour"], path + ".colour");
    } else if (tcCapable) {
        now.type = Point::Tc;
        now.tc = warmest;
    } else if (channels > 0) {
        now.type = Point::Rgbwaf;
        for (int i = 0; i < channels; ++i)
            now.rgbwaf[std::size_t(i)] = 254;
    } else if (xyCapable) {
        now.type = Point::Xy;
        now.x = 20500;  // about the white point
        now.y = 21500;
    }
    if (now.type == Point::Tc && (!tcCapable || now.tc < coolest || now.tc > warmest))
        fail(path + ".colour: Tc outside the gear's limits " + std::to_string(coolest) + ".."
             + std::to_string(warmest) + " mirek");
    if (now.type == Point::Xy && !xyCapable)
        fail(path + ".colour: the gear has no xy control");
    if (now.type == Point::Rgbwaf && channels == 0)
        fail(path + ".colour: the gear has no RGBWAF channels");
    // The colour applies at once, without a fade, and the report starts out equal to it.
    setActualNow(now);
    report_ = now;
    powerOn = j.contains("powerOnColour")
        ? pointFrom(j["powerOnColour"], path + ".powerOnColour") : Point {};
    systemFailure = j.contains("systemFailureColour")
        ? pointFrom(j["systemFailureColour"], path + ".systemFailureColour") : Point {};
    if (j.contains("sceneColours")) {
        const auto& s = j["sceneColours"];
        if (!s.is_object())
            fail(path + ".sceneColours: expected an object {\"scene\": colour}");
        for (auto it = s.begin(); it != s.end(); ++it) {
            int n = -1;
            try {
                // pos shows how far the number reached, so "3x" is refused. If stoi throws, n is
                // still -1 and the range check below reports the key.
                std::size_t pos = 0;
                n = std::stoi(it.key(), &pos);
                if (pos != it.key().size())
                    n = -1;
            } catch (const std::exception&) {
            }
            if (n < 0 || n > 15)
                fail(path + ".sceneColours." + it.key() + ": scene numbers are 0..15");
            scenes[std::size_t(n)] = pointFrom(it.value(), path + ".sceneColours." + it.key());
        }
    }
}

// During a fade the colour written is the one reached at nowMs. Scenes without a colour are left
// out.
nlohmann::json Colour::dump(double nowMs) const
{
    nlohmann::json sceneColours = nlohmann::json::object();
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].type != Point::None)
            sceneColours[std::to_string(i)] = pointJson(scenes[i]);
    return {{"xy", xyCapable}, {"tc", tcCapable}, {"primaries", primaries},
        {"channels", channels}, {"physicalCoolest", physicalCoolest},
        {"physicalWarmest", physicalWarmest}, {"coolest", coolest}, {"warmest", warmest},
        {"gearFeatures", gearFeatures}, {"rgbwafControl", rgbwafControl},
        {"colour", pointJson(actual(nowMs))}, {"powerOnColour", pointJson(powerOn)},
        {"systemFailureColour", pointJson(systemFailure)}, {"sceneColours", sceneColours},
        {"state", {{"status", status(nowMs)}, {"temporary", pointJson(temporary)},
                      {"fading", nowMs < fadeEndMs_}}}};
}

// For a name other than "tc" it returns false without touching error, so a caller can tell an
// unknown setting from a bad value.
bool Colour::set(const std::string& what, double value, double nowMs, std::string* error)
{
    if (what != "tc")
        return false;
    if (!tcCapable || value < coolest || value > warmest) {
        if (error)
            *error = "tc: expected " + std::to_string(coolest) + ".." + std::to_string(warmest)
                + " mirek on tunable-white gear";
        return false;
    }
    Point p = actual(nowMs);
    // The gear switches to Tc even if it was showing another kind of colour, and any running fade
    // ends.
    p.type = Point::Tc;
    p.tc = std::uint16_t(std::lround(value));
    setActualNow(p);
    return true;
}

}  // namespace dalicfg::sim
