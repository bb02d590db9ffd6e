/*
 * Turns the text lines of a bus monitor into decoded DALI frames and pairs each answer with the
 * frame it belongs to. ParseMonitorLine recognises the wording and yields a forward frame, a
 * backward frame or a framing error. FrameDecoder::feed then adds what depends on earlier lines:
 * the device type in force, the frame's kind and the row that an answer closes. Lines must be fed
 * in bus order, because this state passes from one call to the next. The Frame... functions keep
 * no state and work from the 16-bit frame, address byte high and data byte low, some also needing
 * the device type.
 */
#include "dali/FrameDecoder.h"

#include <algorithm>

namespace dalicfg::dali {

namespace {

// These values are odd and lie inside the range isSpecial accepts. A new one must do the same,
// because the switches that use them are entered only after isSpecial has said yes.
constexpr int kSpecialTerminate = 0xA1;
constexpr int kSpecialInitialise = 0xA5;
constexpr int kSpecialRandomise = 0xA7;
constexpr int kSpecialCompare = 0xA9;
constexpr int kSpecialWithdraw = 0xAB;
constexpr int kSpecialSearchH = 0xB1;
constexpr int kSpecialSearchM = 0xB3;
constexpr int kSpecialSearchL = 0xB5;
constexpr int kSpecialProgramShort = 0xB7;
constexpr int kSpecialVerifyShort = 0xB9;
constexpr int kSpecialQueryShort = 0xBB;
constexpr int kSpecialPhysicalSelection = 0xBD;
constexpr int kSpecialDtr2 = 0xC5;
constexpr int kSpecialWriteMemory = 0xC7;
constexpr int kSpecialWriteMemoryNoReply = 0xC9;

// Only odd bytes qualify, so 0xA1..0xCB counts while an even byte such as 0xA2 ends up as Reserved
// in FrameTargetKind.
bool isSpecial(int a) { return a >= 0xA0 && a <= 0xCB && (a & 1); }

// toUpper binds to the digits alone, which keeps the prefix in lower case: 10 gives "0x0A".
QString hexByte(int v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// Returns -1 for an empty text or any character that is not a hex digit. Overflow is not checked;
// isHexOf compares the length first, so at most four digits get here and the value stays within
// 0xFFFF.
int hexValue(std::string_view t) {
    int v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return -1;
        v = v * 16 + d;
    }
    return t.empty() ? -1 : v;
}

// The first words of a line (at most four are ever looked at) and whether there were more.
struct Words {
    // Views into the caller's line, not copies, so a Words object must not outlive that text.
    std::string_view w[4];
    std::size_t n = 0;  // words found, counting at most five
    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }
    std::string_view operator[](std::size_t i) const { return w[i]; }
};

Words tokens(std::string_view s) {
    Words out;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < s.size() && out.n < 5) {
        while (i < s.size() && blank(s[i])) ++i;
        const std::size_t b = i;
        while (i < s.size() && !blank(s[i])) ++i;
        if (i > b) {
            // A fifth word is counted but not stored, so size() can be 5 while only indexes 0..3
            // exist. Loops over the words must therefore clamp the size to 4, as ParseMonitorLine
            // does.
            if (out.n < 4) out.w[out.n] = s.substr(b, i - b);
            ++out.n;
        }
    }
    return out;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

DecodedLine forward(std::uint16_t frame, std::string_view source) {
    DecodedLine d;
    d.type = LineType::Forward;
    d.frame = frame;
    // Copied because the view points into the monitor line, which the decoded result may outlive.
    d.source = std::string(source);
    return d;
}

DecodedLine backward(int value) {
    DecodedLine d;
    d.type = LineType::Backward;
    d.frame = std::uint16_t(value);
    return d;
}

DecodedLine framingError() {
    DecodedLine d;
    d.type = LineType::FramingError;
    // Set here already, since feed does not assign a kind to framing errors.
    d.kind = FrameKind::Error;
    return d;
}

}  // namespace

TargetKind FrameTargetKind(std::uint16_t frame) {
    const int a = frame >> 8;
    if (a <= 0x7F) return TargetKind::Short;
    if (a <= 0x9F) return TargetKind::Group;
    if (a == 0xFC || a == 0xFD) return TargetKind::BroadcastUnaddressed;
    if (a == 0xFE || a == 0xFF) return TargetKind::Broadcast;
    if (isSpecial(a)) return TargetKind::Special;
    // What is left over: even bytes from 0xA0 to 0xCA and everything from 0xCC to 0xFB.
    return TargetKind::Reserved;
}

int FrameTargetNumber(std::uint16_t frame) {
    const int a = frame >> 8;
    if (a <= 0x7F) return a >> 1;
    // The shift drops the lowest bit, which tells a command from an arc level, and the mask
    // removes the group marker: 0x85 >> 1 = 0x42, and 0x42 & 0x0F = 2, shown as "G2". A short
    // address needs the shift only, so 0x07 gives 3.
    if (a <= 0x9F) return (a >> 1) & 0x0F;
    return -1;
}

QString FrameTargetText(std::uint16_t frame) {
    switch (FrameTargetKind(frame)) {
    case TargetKind::Short: return QStringLiteral("A%1").arg(FrameTargetNumber(frame));
    case TargetKind::Group: return QStringLiteral("G%1").arg(FrameTargetNumber(frame));
    case TargetKind::Broadcast: return QStringLiteral("Все");
    case TargetKind::BroadcastUnaddressed: return QStringLiteral("Без адреса");
    case TargetKind::Special: return QStringLiteral("Спец.");
    case TargetKind::Reserved: return QStringLiteral("Резерв");
    case TargetKind::None: break;
    }
    return {};
}

QString FrameCommandText(std::uint16_t frame, int deviceType) {
    const int a = frame >> 8;
    const int d = frame & 0xFF;
    // Special bytes must be handled before the test of the lowest bit: they are odd, so their
    // operand would otherwise be read as a command number.
    if (isSpecial(a)) {
        switch (a) {
        case kSpecialTerminate: return QStringLiteral("TERMINATE");
        case SpecialDtr0: return QStringLiteral("DTR0 = %1").arg(d);
        case kSpecialInitialise: return QStringLiteral("INITIALISE ") + hexByte(d);
        case kSpecialRandomise: return QStringLiteral("RANDOMISE");
        case kSpecialCompare: return QStringLiteral("COMPARE");
        case kSpecialWithdraw: return QStringLiteral("WITHDRAW");
        case kSpecialSearchH: return QStringLiteral("SEARCHADDRH ") + hexByte(d);
        case kSpecialSearchM: return QStringLiteral("SEARCHADDRM ") + hexByte(d);
        case kSpecialSearchL: return QStringLiteral("SEARCHADDRL ") + hexByte(d);
        case kSpecialProgramShort: return QStringLiteral("PROGRAM SHORT ADDRESS ") + hexByte(d);
        case kSpecialVerifyShort: return QStringLiteral("VERIFY SHORT ADDRESS ") + hexByte(d);
        case kSpecialQueryShort: return QStringLiteral("QUERY SHORT ADDRESS");
        case kSpecialPhysicalSelection: return QStringLiteral("PHYSICAL SELECTION");
        case SpecialEnableDeviceType: return QStringLiteral("ENABLE DEVICE TYPE %1").arg(d);
        case SpecialDtr1: return QStringLiteral("DTR1 = %1").arg(d);
        case kSpecialDtr2: return QStringLiteral("DTR2 = %1").arg(d);
        case kSpecialWriteMemory: return QStringLiteral("WRITE MEMORY LOCATION ") + hexByte(d);
        case kSpecialWriteMemoryNoReply: return QStringLiteral("WRITE MEMORY LOCATION NO REPLY ") + hexByte(d);
        default: return QStringLiteral("SPECIAL ") + hexByte(a) + QLatin1Char(' ') + hexByte(d);
        }
    }
    if (FrameTargetKind(frame) == TargetKind::Reserved)
        return QStringLiteral("RESERVED ") + hexByte(a) + QLatin1Char(' ') + hexByte(d);
    // With the lowest address bit clear the data byte is an arc level, not a command, and 0xFF is
    // shown as MASK instead of a level. 0x06FE reads as "DAPC 254" for short address 3.
    if ((a & 1) == 0) return d == 0xFF ? QStringLiteral("DAPC MASK") : QStringLiteral("DAPC %1").arg(d);
    return IecCommandName(d, deviceType);
}

FrameKind FrameCommandKind(std::uint16_t frame, int deviceType) {
    const int a = frame >> 8;
    if (isSpecial(a)) {
        switch (a) {
        // Register loads, memory writes and the device type selection prepare other commands, so
        // they count as configuration; the remaining special commands are shown as addressing.
        case SpecialDtr0: case SpecialDtr1: case kSpecialDtr2: case SpecialEnableDeviceType:
        case kSpecialWriteMemory: case kSpecialWriteMemoryNoReply:
            return FrameKind::Configuration;
        default:
            return FrameKind::Commissioning;
        }
    }
    // Neither case has a command number in its data byte, so IecCommandKind must not see it: an
    // arc level of 160 would pass for QUERY ACTUAL LEVEL.
    if (FrameTargetKind(frame) == TargetKind::Reserved || (a & 1) == 0) return FrameKind::Command;
    switch (IecCommandKind(frame & 0xFF, deviceType)) {
    case CommandKind::Query: return FrameKind::Query;
    case CommandKind::Configuration: return FrameKind::Configuration;
    case CommandKind::Command: break;
    }
    return FrameKind::Command;
}

// For special frames the kind cannot decide, so the answering ones are listed: COMPARE has the
// kind Commissioning and WRITE MEMORY LOCATION the kind Configuration, yet both expect a reply.
bool FrameExpectsAnswer(std::uint16_t frame, int deviceType) {
    const int a = frame >> 8;
    if (isSpecial(a))
        return a == kSpecialCompare || a == kSpecialVerifyShort || a == kSpecialQueryShort ||
               a == kSpecialWriteMemory;
    return FrameCommandKind(frame, deviceType) == FrameKind::Query;
}

// Values from 0 up are real answers, 254 giving "254 (0xFE)". The two special codes are tested
// after that, so they have to be negative; any other negative value gives an empty text.
QString AnswerText(std::int16_t answer) {
    if (answer >= 0) return QStringLiteral("%1 (%2)").arg(answer).arg(hexByte(answer));
    if (answer == kNoAnswer) return QStringLiteral("нет ответа");
    if (answer == kAnswerCollision) return QStringLiteral("ошибка кадра");
    return {};
}

QString FrameKindText(FrameKind kind) {
    switch (kind) {
    case FrameKind::Query: return QStringLiteral("Запрос");
    case FrameKind::Command: return QStringLiteral("Команда");
    case FrameKind::Configuration: return QStringLiteral("Настройка");
    case FrameKind::Commissioning: return QStringLiteral("Адресация");
    case FrameKind::Error: return QStringLiteral("Ошибка");
    case FrameKind::None: break;
    }
    return {};
}

DecodedLine ParseMonitorLine(std::string_view line) {
    const auto t = tokens(line);
    if (t.empty()) return {};
    auto isHexOf = [](std::string_view s, std::size_t n) { return s.size() == n && hexValue(s) >= 0; };
    if (equalsNoCase(t[0], "FWD")) {
        // The code may be the first or second word after FWD; in second place the word before it
        // is the source. "FWD 0190" has no source, while "FWD BUS1 0190" has the source BUS1.
        for (std::size_t i = 1; i < std::min<std::size_t>(t.size(), 4) && i <= 2; ++i)
            if (isHexOf(t[i], 4)) return forward(std::uint16_t(hexValue(t[i])), i == 2 ? t[1] : std::string_view());
        return {};
    }
    if (equalsNoCase(t[0], "BWD")) {
        if (t.size() >= 2 && (equalsNoCase(t[1], "FRAMING") || equalsNoCase(t[1], "ERR"))) return framingError();
        if (t.size() >= 2 && isHexOf(t[1], 2)) return backward(hexValue(t[1]));
        return {};
    }
    // A word standing alone is told apart by length: four hex digits are a forward frame, two an
    // answer. No digit is demanded here, so "FEFE" counts as a frame.
    if (t.size() == 1) {
        if (isHexOf(t[0], 4)) return forward(std::uint16_t(hexValue(t[0])), {});
        if (isHexOf(t[0], 2)) return backward(hexValue(t[0]));
        if (equalsNoCase(t[0], "ERR")) return framingError();
        return {};
    }
    // Other wordings: the frame's code among the first words, the word before it its source.
    // Past the first word a code must hold a digit, so that "QUERY FADE TIME" is no frame.
    auto hasDigit = [](std::string_view s) { return s.find_first_of("0123456789") != std::string_view::npos; };
    for (std::size_t i = 0; i < std::min<std::size_t>(t.size(), 4) && i < 3; ++i)
        if (isHexOf(t[i], 4) && (i == 0 || hasDigit(t[i])))
            return forward(std::uint16_t(hexValue(t[i])), i ? t[i - 1] : std::string_view());
    return {};
}

FrameDecoder::Result FrameDecoder::feed(std::string_view text, std::uint64_t row) {
    return feed(ParseMonitorLine(text), row);
}

// Updates the state, so each line must be fed once. A line of type Other changes nothing, and a
// comment between a query and its answer does not break the pair.
FrameDecoder::Result FrameDecoder::feed(DecodedLine parsed, std::uint64_t row) {
    Result r;
    r.line = std::move(parsed);
    DecodedLine& d = r.line;
    switch (d.type) {
    case LineType::Other:
        break;
    case LineType::Forward: {
        // A new forward frame proves that the open query went unanswered. This must run before
        // openRow_ is overwritten below, or the result would land on the new row.
        if (openRow_ && openExpects_) {
            r.answeredRow = openRow_;
            r.answer = kNoAnswer;
        }
        const int a = d.frame >> 8;
        int type = -1;
        // The type is only remembered here. Other special frames leave it alone, so a DTR0 load
        // may stand between ENABLE DEVICE TYPE and the command; the next frame that is not special
        // uses it up.
        if (a == SpecialEnableDeviceType) {
            enabledType_ = d.frame & 0xFF;
        } else if (!isSpecial(a)) {
            // A configuration command's repeat (EDT, CMD, CMD) still reads with the enabled type.
            const bool repeat = lastFrame_ == d.frame && lastType_ >= 0 &&
                                IecCommandKind(d.frame & 0xFF, lastType_) == CommandKind::Configuration;
            // Example: 0xC106 enables type 6 and 0x01E3 (227) reads as SELECT DIMMING CURVE, which
            // clears enabledType_. A second 0x01E3 equals lastFrame_ and is configuration, so it
            // takes type 6 from lastType_ instead of becoming "EXTENDED COMMAND 227".
            type = repeat ? lastType_ : enabledType_;
            enabledType_ = -1;
        }
        d.deviceType = std::int8_t(type);
        d.kind = FrameCommandKind(d.frame, type);
        d.expectsAnswer = FrameExpectsAnswer(d.frame, type);
        lastFrame_ = d.frame;
        lastType_ = type;
        // The row is opened even when no answer is expected, so an unexpected backward frame is
        // still tied to the frame before it. openExpects_ only decides whether silence is
        // reported.
        openRow_ = row;
        openExpects_ = d.expectsAnswer;
        openKind_ = d.kind;
        break;
    }
    case LineType::Backward:
    case LineType::FramingError:
        if (openRow_) {
            r.answeredRow = openRow_;
            r.forRow = openRow_;
            r.answer = d.type == LineType::Backward ? std::int16_t(d.frame) : kAnswerCollision;
            // An answer takes over the kind of its frame; a framing error keeps the kind Error it
            // was built with.
            if (d.type == LineType::Backward) d.kind = openKind_;
        } else if (d.type == LineType::Backward) {
            // No frame is open, for instance at the start of a log or after a second answer in a
            // row, so there is no row to report and the line is shown as a query's reply.
            d.kind = FrameKind::Query;
        }
        // One frame takes one answer. Closing the row here also keeps the next forward frame from
        // replacing the answer with kNoAnswer.
        openRow_.reset();
        openExpects_ = false;
        break;
    }
    return r;
}

// Assigning a fresh object restores every field to its default, so fields added later are covered
// too.
void FrameDecoder::reset() { *this = FrameDecoder(); }

}  // namespace dalicfg::dali
