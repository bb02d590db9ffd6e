/*
 * Turns colour values into DALI type 8 frame lists, and the gear's answers back into colour
 * values. The setters and stores build one list of frames, with the DTRs loaded ahead of the
 * command that uses them, and send it as a single exchange. Reads go through askColour; a 16-bit
 * value takes two exchanges and a reported colour begins with a level query, so both hold the bus
 * until they are done. ReadColourGear asks for the feature byte first, because it decides what
 * else is read. No answer is nullopt, whereas MASK becomes -1, kind None or, for a limit, nullopt.
 */
#include "model/Colour.h"

#include "dali/DaliCommands.h"

#include <cmath>
#include <vector>

namespace dalicfg::model {

namespace dt8 = dali::dt8;

namespace {

constexpr std::uint16_t kEnableType8 = (dali::SpecialEnableDeviceType << 8) | 8;

// The address byte takes the upper 8 bits. The data is cut to its low 8 bits, so a larger value
// wraps rather than spilling into the address.
std::uint16_t frame(int addressByte, int data)
{
    return static_cast<std::uint16_t>((addressByte << 8) | (data & 0xFF));
}

// DTR1 := high byte, DTR0 := low byte.
void word(std::vector<std::uint16_t>& frames, int value)
{
    // A value of 370 (0x0172) sends 0x01 to DTR1 and 0x72 to DTR0.
    frames.push_back(frame(dali::SpecialDtr1, value >> 8));
    frames.push_back(frame(dali::SpecialDtr0, value & 0xFF));
}

// Pushes the enabling frame and the command as a pair, so a caller cannot put a DTR frame between
// them. The DTRs must therefore be loaded before this call.
void typeCommand(std::vector<std::uint16_t>& frames, int addr, int cmd)
{
    frames.push_back(kEnableType8);
    frames.push_back(frame(dali::CommandAddressByte(addr), cmd));
}

// -1 stands for MASK and is sent as 0xFF; other values keep only their low byte.
int channelByte(int v) { return v < 0 ? 0xFF : v & 0xFF; }

// The frames that put c into the temporary colour.
std::vector<std::uint16_t> temporaryFrames(int addr, const ColourValue& c)
{
    std::vector<std::uint16_t> f;
    switch (c.kind) {
    case ColourValue::Xy:
        // x and y share DTR1 and DTR0, so x must be taken over by its own command before y is
        // loaded. A negative coordinate is sent as the 16-bit MASK.
        word(f, c.x < 0 ? dt8::kMask16 : c.x);
        typeCommand(f, addr, dt8::SetTemporaryX);
        word(f, c.y < 0 ? dt8::kMask16 : c.y);
        typeCommand(f, addr, dt8::SetTemporaryY);
        break;
    case ColourValue::Rgbwaf:
        for (int half = 0; half < 2; ++half) {
            // The three DTRs carry three channels at a time: the first pass sends elements 0 to 2
            // (R, G, B), the second 3 to 5 (W, A, F).
            const int* v = c.rgbwaf.data() + 3 * half;
            f.push_back(frame(dali::SpecialDtr0, channelByte(v[0])));
            f.push_back(frame(dali::SpecialDtr1, channelByte(v[1])));
            f.push_back(frame(dali::SpecialDtr2, channelByte(v[2])));
            typeCommand(f, addr, half == 0 ? dt8::SetTemporaryRgbDimlevel : dt8::SetTemporaryWafDimlevel);
        }
        break;
    case ColourValue::Tc:
    case ColourValue::None:
        // A Tc colour with a negative tc yields the same frames as kind None.
        word(f, c.kind == ColourValue::Tc && c.tc >= 0 ? c.tc : dt8::kMask16);
        typeCommand(f, addr, dt8::SetTemporaryColourTemperature);
        break;
    }
    return f;
}

}  // namespace

namespace {

// The first failed exchange of a read, for the words that say why it is not known.
struct Failure {
    // May be null; the functor then only turns a result into its optional answer.
    dali::DaliResult* out = nullptr;
    std::optional<int> operator()(const dali::DaliResult& r) const
    {
        // Once *out holds a failure, later ones are ignored. This works only if *out starts as an
        // answered result, which ReadReportedColour sees to.
        if (!r.answered() && out && out->answered())
            *out = r;
        return r.answer();
    }
};

// A negative dtr0 leaves the DTR0 frame out, since 0 is itself a value to load. Otherwise DTR0
// goes in the same exchange as the query that reads it.
dali::DaliResult askColour(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags, int dtr0)
{
    std::vector<std::uint16_t> frames;
    if (dtr0 >= 0)
        frames.push_back(frame(dali::SpecialDtr0, dtr0));
    typeCommand(frames, addr, cmd);
    return dali.DaliExchange(frames, dali::Listen::resend(), flags);
}

std::optional<int> askColourValue(dali::Dali& dali, int addr, int selector, dali::DaliBusState& flags,
                                  const Failure& fail)
{
    // Nothing may touch DTR0 between the query and the read of its low byte.
    auto hold = dali.HoldBus();
    // This query has to come first: it gives the high byte and makes the gear put the matching low
    // byte in DTR0.
    const std::optional<int> high = fail(askColour(dali, addr, dt8::QueryColourValue, flags, selector));
    if (!high)
        return std::nullopt;
    const std::optional<int> low
        = fail(dali.DaliAsk(addr, dali::QueryContentDtr0, dali::Listen::resend(), flags));
    if (!low)
        return std::nullopt;
    // Answers 0x01 and then 0x72 give 370. If either byte is missing the whole value is unknown,
    // never half of one.
    return (*high << 8) | *low;
}

}  // namespace

std::optional<int> AskColour(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags,
                             int dtr0)
{
    // Keeps just the answer; a caller that needs the reason for a failure has to use a function
    // with a DaliResult parameter.
    return askColour(dali, addr, cmd, flags, dtr0).answer();
}

std::optional<int> AskColourValue(dali::Dali& dali, int addr, int selector,
                                  dali::DaliBusState& flags)
{
    return askColourValue(dali, addr, selector, flags, Failure{});
}

MaybeColour ReadReportedColour(dali::Dali& dali, int addr, int levelQuery, int channels,
                               dali::DaliBusState& flags, dali::DaliResult* failure)
{
    // Preset to an answered result, so that the first failed exchange can replace it and a read
    // without failures leaves it as an answer.
    if (failure)
        *failure = {dali::DaliOutcome::Answer, dali::NotSentWhy::None, 0, -1};
    const Failure fail{failure};
    // The level query loads the report colour; the reads that follow must come right after it.
    auto hold = dali.HoldBus();
    const std::optional<int> level
        = fail(dali.DaliAsk(addr, levelQuery, dali::Listen::resend(), flags));
    if (!level)
        return std::nullopt;
    ColourValue c;
    // This early exit applies to scene queries only; 0xFF from another level query still goes on
    // to the colour type. The result is a known "no colour" (kind None), not nullopt.
    if (*level == 0xFF && levelQuery >= dali::QuerySceneLevel0)
        return c;  // not in the scene: no colour either
    // The type byte decides which values are worth asking for. With none of the three type bits
    // set, the colour stays of kind None.
    const auto type = fail(askColour(dali, addr, dt8::QueryColourValue, flags,
                                     dt8::ReportBase + dt8::ValueColourType));
    if (!type)
        return std::nullopt;
    if (*type & dt8::TypeTc) {
        // askColourValue takes its own hold inside the one above, so this relies on holds being
        // nestable.
        const auto tc = askColourValue(dali, addr, dt8::ReportBase + dt8::ValueColourTemperature, flags, fail);
        if (!tc)
            return std::nullopt;
        // A MASK temperature leaves kind None: the gear answered, but has no colour to report.
        if (*tc != dt8::kMask16) {
            c.kind = ColourValue::Tc;
            c.tc = *tc;
        }
    } else if (*type & dt8::TypeXy) {
        const auto x = askColourValue(dali, addr, dt8::ReportBase + dt8::ValueX, flags, fail);
        // y is not asked for when x failed, which saves an exchange whose result would be dropped.
        const auto y = x ? askColourValue(dali, addr, dt8::ReportBase + dt8::ValueY, flags, fail) : std::nullopt;
        if (!x || !y)
            return std::nullopt;
        c.kind = ColourValue::Xy;
        c.x = *x == dt8::kMask16 ? -1 : *x;
        c.y = *y == dt8::kMask16 ? -1 : *y;
    } else if (*type & dt8::TypeRgbwaf) {
        c.kind = ColourValue::Rgbwaf;
        // The channel count comes from a 3-bit field and can reach 7, so the bound of 6 keeps the
        // index inside the array. Channels the gear lacks stay -1.
        for (int i = 0; i < channels && i < 6; ++i) {
            const auto v = fail(askColour(dali, addr, dt8::QueryColourValue, flags,
                                          dt8::ReportBase + dt8::ValueRed + i));
            if (!v)
                return std::nullopt;
            c.rgbwaf[std::size_t(i)] = *v == 0xFF ? -1 : *v;
        }
    }
    return c;
}

bool ColourMatches(const ColourValue& asked, const ColourValue& c, int channels)
{
    if (asked.kind != c.kind)
        return false;
    switch (asked.kind) {
    case ColourValue::Tc:
        // Tc has no "left as it was" case: the mirek values must be equal, -1 included.
        return asked.tc == c.tc;
    case ColourValue::Xy:
        return (asked.x < 0 || asked.x == c.x) && (asked.y < 0 || asked.y == c.y);
    case ColourValue::Rgbwaf:
        for (int i = 0; i < channels && i < 6; ++i) {
            const int v = asked.rgbwaf[std::size_t(i)];
            // Only 0 to 254 is compared. -1 and 255 both mean the channel was not asked for, so
            // any reported value passes.
            if (v >= 0 && v <= 254 && v != c.rgbwaf[std::size_t(i)])
                return false;
        }
        return true;
    case ColourValue::None:
        break;
    }
    return true;
}

// Fills the gear step by step and goes on after a failed limit, status or scene, so one silent
// query leaves one unknown field.
ColourGear ReadColourGear(dali::Dali& dali, int addr, dali::DaliBusState& flags, bool stored,
                          dali::DaliResult* actualFailure)
{
    ColourGear g;
    g.address = addr;
    const dali::DaliResult features = askColour(dali, addr, dt8::QueryColourTypeFeatures, flags, -1);
    g.typeFeatures = features.answer();
    // Holds the feature query's result in case the function returns early for lack of features;
    // otherwise ReadReportedColour overwrites it.
    if (actualFailure)
        *actualFailure = features;
    g.status = AskColour(dali, addr, dt8::QueryColourStatus, flags);
    if (g.tcCapable()) {
        // Folds "no answer" and MASK into nullopt. The selectors are used without ReportBase,
        // unlike those for a reported colour.
        auto limit = [&](int selector) -> std::optional<int> {
            const auto v = AskColourValue(dali, addr, selector, flags);
            return v && *v != dt8::kMask16 ? v : std::nullopt;
        };
        g.coolest = limit(dt8::ValueCoolest);
        g.warmest = limit(dt8::ValueWarmest);
        g.physicalCoolest = limit(dt8::ValuePhysicalCoolest);
        g.physicalWarmest = limit(dt8::ValuePhysicalWarmest);
    }
    if (!g.typeFeatures)
        return g;
    // Bits 5 to 7 of the features: 0x82 means 4 channels, with the Tc bit set as well.
    const int channels = g.channels();
    g.actual = ReadReportedColour(dali, addr, dali::QueryActualLevel, channels, flags, actualFailure);
    if (!stored)
        return g;
    // No failure pointer is passed from here on, so actualFailure keeps describing the colour in
    // force alone.
    g.powerOn = ReadReportedColour(dali, addr, dali::QueryPowerOnLevel, channels, flags);
    g.systemFailure = ReadReportedColour(dali, addr, dali::QuerySystemFailureLevel, channels, flags);
    for (int n = 0; n < 16; ++n)
        g.scenes[std::size_t(n)] = ReadReportedColour(dali, addr, dali::QuerySceneLevel0 + n, channels, flags);
    return g;
}

dali::DaliResult SetTemporaryColour(dali::Dali& dali, int addr, const ColourValue& c,
                                    dali::DaliBusState& flags)
{
    // Unlike the functions below, this does not call NoteDeviceChange: without ACTIVATE or a store
    // the gear's colour in force and stored colours stay as they are.
    return dali.DaliExchange(temporaryFrames(addr, c), dali::Listen::none(), flags);
}

dali::DaliResult ApplyColour(dali::Dali& dali, int addr, const ColourValue& c,
                             dali::DaliBusState& flags)
{
    std::vector<std::uint16_t> f = temporaryFrames(addr, c);
    // Activate joins the same list, so the temporary colour and its activation travel in one
    // exchange.
    typeCommand(f, addr, dt8::Activate);
    // Noted before sending, so the change counts even when the exchange reports a failure: some
    // frames may have reached the gear.
    dali.NoteDeviceChange();
    return dali.DaliExchange(f, dali::Listen::none(), flags);
}

dali::DaliResult StepColourTemperature(dali::Dali& dali, int addr, int cmd,
                                       dali::DaliBusState& flags)
{
    std::vector<std::uint16_t> f;
    typeCommand(f, addr, cmd);
    dali.NoteDeviceChange();
    return dali.DaliExchange(f, dali::Listen::none(), flags);
}

dali::DaliResult StoreColourTemperatureLimit(dali::Dali& dali, int addr, int which, int mirek,
                                             dali::DaliBusState& flags)
{
    std::vector<std::uint16_t> f;
    word(f, mirek);
    f.push_back(frame(dali::SpecialDtr2, which));
    typeCommand(f, addr, dt8::StoreColourTemperatureLimit);
    // Repeats the command frame alone, giving enable, store, store. DALI gear accepts a
    // configuration command only when it comes twice in a row, so nothing may go between the two.
    // push_back copies its own element correctly even if the vector grows.
    f.push_back(f.back());
    dali.NoteDeviceChange();
    return dali.DaliExchange(f, dali::Listen::none(), flags);
}

dali::DaliResult StoreLevelWithColour(dali::Dali& dali, int addr, int storeCmd, int level,
                                      const ColourValue& c, dali::DaliBusState& flags)
{
    std::vector<std::uint16_t> f = temporaryFrames(addr, c);
    // Must follow the temporary colour, whose frames use DTR0 too; loaded earlier, the level would
    // be overwritten. The store is an ordinary command and needs no enabling frame.
    f.push_back(frame(dali::SpecialDtr0, level));
    f.push_back(frame(dali::CommandAddressByte(addr), storeCmd));
    f.push_back(f.back());
    dali.NoteDeviceChange();
    return dali.DaliExchange(f, dali::Listen::none(), flags);
}

// Mirek is a million divided by kelvin, so both directions use one formula, and 0 or less gives 0.
// Rounding can shift a round trip: 6500 K gives 154 mirek, which gives 6494 K.
int KelvinFromMirek(int mirek) { return mirek > 0 ? int(std::lround(1e6 / mirek)) : 0; }
int MirekFromKelvin(int kelvin) { return kelvin > 0 ? int(std::lround(1e6 / kelvin)) : 0; }

QString ColourText(const MaybeColour& c)
{
    if (!c)
        return QStringLiteral("неизвестно");
    switch (c->kind) {
    case ColourValue::Tc:
        return QStringLiteral("%1 K").arg(KelvinFromMirek(c->tc));
    case ColourValue::Xy: {
        auto coord = [](int v) {
            // Dividing by 65536 turns 20493 into 0.3127. A masked coordinate shows as "?" while
            // the other is still printed.
            return v < 0 ? QStringLiteral("?") : QString::number(v / 65536.0, 'f', 4);
        };
        return QStringLiteral("x %1 y %2").arg(coord(c->x), coord(c->y));
    }
    case ColourValue::Rgbwaf: {
        static const char* const names[6] = {"R", "G", "B", "W", "A", "F"};
        QStringList parts;
        // Masked channels are left out; if all six are, the text is the same as for no colour.
        for (int i = 0; i < 6; ++i)
            if (c->rgbwaf[std::size_t(i)] >= 0)
                parts << QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg(c->rgbwaf[std::size_t(i)]);
        return parts.isEmpty() ? QStringLiteral("нет") : parts.join(QLatin1Char(' '));
    }
    case ColourValue::None:
        break;
    }
    return QStringLiteral("нет");
}

QString ColourFeaturesText(std::optional<int> f)
{
    // An unanswered query and an answered 0 read differently: "неизвестно" here, "нет" at the end.
    if (!f)
        return QStringLiteral("неизвестно");
    QStringList parts;
    if (*f & dt8::FeatureTc)
        parts << QStringLiteral("Tc");
    if (*f & dt8::FeatureXy)
        parts << QStringLiteral("xy");
    if (const int n = (*f >> dt8::FeatureChannelsShift) & 7)
        parts << QStringLiteral("RGBWAF (%1 кан.)").arg(n);
    // Bits 2 to 4 hold the number of primaries: 0x0C shifted by 2 gives 3.
    if (const int p = (*f >> 2) & 7)
        parts << QStringLiteral("основные цвета (%1)").arg(p);
    return parts.isEmpty() ? QStringLiteral("нет") : parts.join(QStringLiteral(", "));
}

}  // namespace dalicfg::model
