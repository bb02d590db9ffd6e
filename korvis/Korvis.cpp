/*
 * Turns the raw bytes a sensor answers over DALI into labels and list indices, and runs the
 * queries that fetch them. The free functions keep no state between calls and accept a failed read
 * as an out-of-range int, giving "--", -1, an empty text or an "unknown" marker for it.
 * KorvisClass depends on order: Identify stores the addresses of the sensor's two channels, and
 * FirstGroup, StateText and ReadInfo then query the motion one. Failure holds the first fault,
 * other than silence, since Identify or ReadInfo last cleared it.
 */
#include "korvis/Korvis.h"

namespace dalicfg::korvis {

namespace {

// Answers travel as int so that -1 can mean "nothing read". Test this before masking: -1 & 0x0F is
// 15 and would pass for a real value.
bool isByte(int v) { return v >= 0 && v <= 255; }

// Scans upwards from bit 0: 0x28 has bits 3 and 5 set and gives 3.
int lowestBit(int v)
{
    for (int b = 0; b < 8; ++b)
        if (v & (1 << b))
            return b;
    return -1;
}

// Codes 2k and 2k+1 share entry k; code 15 has its own label and stands for `entry15`.
QString pairedLabel(const QStringList& labels, const QString& label15, int code)
{
    if (code < 0 || code > 15)
        return QStringLiteral("--");
    // Codes 6 and 7 both reach entry 3. Code 15 would divide to entry 7, so it is tested first.
    // The list must hold eight labels.
    return code == 15 ? label15 : labels[code / 2];
}

int pairedEntry(int code, int entry15)
{
    if (code < 0 || code > 15)
        return -1;
    return code == 15 ? entry15 : code / 2;
}

}  // namespace

ChannelStatus DecodeStatus(int answer)
{
    ChannelStatus s;
    // Returns with known not set; the text functions test it before any other field.
    if (!isByte(answer))
        return s;
    s.known = true;
    s.enabled = answer & bit::Enabled;
    s.locate = answer & bit::Locate;
    // The masks for bits 2 and 3 carry two meanings each, so the fields stay neutral and the
    // reader chooses: CalibratedText and LuxProcessText take bit 2 as "calibrated".
    s.bit2 = answer & bit::SoundOrCalibrated;
    s.bit3 = answer & bit::TestOrConstant;
    s.correcting = answer & bit::Correcting;
    return s;
}

QString EnabledText(const ChannelStatus& s)
{
    if (!s.known)
        return QStringLiteral("--");
    return s.enabled ? QStringLiteral("Работает") : QStringLiteral("Отключен");
}

QString CalibratedText(const ChannelStatus& s)
{
    if (!s.known)
        return QStringLiteral("--");
    return s.bit2 ? QStringLiteral("Откалиброван") : QStringLiteral("Не откалиброван");
}

QString LuxProcessText(const ChannelStatus& s)
{
    if (!s.known)
        return QStringLiteral("--");
    // The order sets priority: a disabled channel is reported as such even when it is also
    // uncalibrated, and the correcting bit counts only after both checks pass.
    if (!s.enabled)
        return QStringLiteral("Отключен");
    if (!s.bit2)
        return QStringLiteral("Необходима калибровка");
    return s.correcting ? QStringLiteral("Коррекция работает") : QStringLiteral("Коррекция неактивна");
}

// 0xA7 splits into 7 here and 10 in HighNibble. The -1 of a failed read passes on through the
// label functions as "--".
int LowNibble(int answer) { return isByte(answer) ? answer & 0x0F : -1; }
int HighNibble(int answer) { return isByte(answer) ? answer >> 4 : -1; }

const QStringList& HoldTimeEntries()
{
    static const QStringList l{
        QStringLiteral("30 секунд"), QStringLiteral("1 минута"),  QStringLiteral("2 минуты"),
        QStringLiteral("5 минут"),   QStringLiteral("10 минут"),  QStringLiteral("15 минут"),
        QStringLiteral("30 минут"),  QStringLiteral("60 минут")};
    return l;
}

QString HoldTimeLabel(int code)
{
    static const QStringList l{
        QStringLiteral("30 сек"), QStringLiteral("1 мин"),  QStringLiteral("2 мин"),
        QStringLiteral("5 мин"),  QStringLiteral("10 мин"), QStringLiteral("15 мин"),
        QStringLiteral("30 мин"), QStringLiteral("60 мин")};
    return pairedLabel(l, QStringLiteral("5 мин"), code);
}

// Code 15 selects entry 3, "5 минут", in step with the label HoldTimeLabel gives it; the two must
// change together.
int HoldTimeEntry(int code) { return pairedEntry(code, 3); }

const QStringList& CorrRateEntries()
{
    static const QStringList l{
        QStringLiteral("10 команд в секунду"), QStringLiteral("5 команд в секунду"),
        QStringLiteral("4 команды в секунду"), QStringLiteral("2 команды в секунду"),
        QStringLiteral("1 команда в секунду"), QStringLiteral("1 команда в 2 секунды"),
        QStringLiteral("1 команда в 3 секунды"), QStringLiteral("1 команда в 5 секунд")};
    return l;
}

QString CorrRateLabel(int code)
{
    static const QStringList l{
        QStringLiteral("10 ком./с"), QStringLiteral("5 ком./с"),  QStringLiteral("4 ком./с"),
        QStringLiteral("2 ком./с"),  QStringLiteral("1 ком./с"),  QStringLiteral("1 ком./2с"),
        QStringLiteral("1 ком./3с"), QStringLiteral("1 ком./5с")};
    return pairedLabel(l, QStringLiteral("1 ком./с"), code);
}

// Code 15 selects entry 4, one command a second, the same rate CorrRateLabel shows for it.
int CorrRateEntry(int code) { return pairedEntry(code, 4); }

namespace {
// IEC 62386-102 fade times, tenths of a second, codes 1..15.
constexpr int kFadeTenths[16] = {0, 7, 10, 14, 20, 28, 40, 56, 80, 113, 160, 226, 320, 452, 640, 905};

// Whole tenths avoid floating-point rounding: 113 prints as "11,3" and 7 as "0,7".
QString tenths(int t) { return QStringLiteral("%1,%2").arg(t / 10).arg(t % 10); }
}  // namespace

const QStringList& FadeTimeEntries()
{
    // Here the entry index equals the code, unlike the paired lists. Code 0 gets a word of its
    // own, so the loop starts at 1.
    static const QStringList l = [] {
        QStringList out{QStringLiteral("Мгновенно")};
        for (int c = 1; c < 16; ++c)
            out << tenths(kFadeTenths[c]) + QStringLiteral("с");
        return out;
    }();
    return l;
}

QString FadeTimeLabel(int code)
{
    if (code < 0 || code > 15)
        return QStringLiteral("--");
    if (code == 0)
        return QStringLiteral("Мгновенно");
    return tenths(kFadeTenths[code]) + QStringLiteral(" сек");
}

QString LightStateText(int answer)
{
    // A failed read becomes 0xFF, phase 15 and mode 15, which no case names, so the text is empty.
    // A real 0x22 is phase 2, mode 2: constant light.
    const int s = isByte(answer) ? answer : 0xFF;
    const int phase = s >> 4;
    const int mode = s & 0x0F;
    switch (phase) {
    case 1: return QStringLiteral("Включает свет");
    case 2:
        if (mode == 0) return QStringLiteral("Свет включен");
        if (mode == 2) return QStringLiteral("Режим Constant Light");
        if (mode == 3) return QStringLiteral("Не управляет яркостью");
        return {};
    case 3: return QStringLiteral("Выключает свет");
    // Phase 0 and phases from 4 up land here, so 0x00 reads as waiting for motion.
    default:
        if (mode == 0) return QStringLiteral("Ожидает движения");
        if (mode == 2) return QStringLiteral("Режим Constant Light");
        return {};
    }
}

// low covers groups 0 to 7 and high 8 to 15: low 0 with high 0x04 gives 2 + 8 = 10. If low is 0
// and high was not read, the result is unknown rather than "no group", since a group may still be
// set there.
int LowestGroup(int low, int high)
{
    if (!isByte(low))
        return kGroupUnknown;
    if (low != 0)
        return lowestBit(low);
    if (!isByte(high))
        return kGroupUnknown;
    if (high != 0)
        return lowestBit(high) + 8;
    return kNoGroup;
}

QString VersionText(int major, int minor)
{
    if (!isByte(major) || !isByte(minor))
        return QStringLiteral("--");
    return QStringLiteral("v%1.%2").arg(major).arg(minor);
}

QString SerialText(const std::array<int, mem::SerialLength>& bytes)
{
    QString out;
    for (int i = 0; i < mem::SerialLength; ++i) {
        // One missing byte blanks the whole number, so a partial serial is not shown as a real
        // one.
        if (!isByte(bytes[i]))
            return QStringLiteral("--");
        out += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        // A dash follows each second byte except at the end: 0A 1B 2C 3D starts as 0A1B-2C3D.
        if (i % 2 == 1 && i < mem::SerialLength - 1)
            out += QLatin1Char('-');
    }
    return out;
}

QString ModelText(int family, int model)
{
    if (family != mem::KnownFamily || !isByte(model))
        return QStringLiteral("--");
    return model == mem::ModelZI2 ? QStringLiteral("ZI2") : QStringLiteral("ZU1");
}

QString LensText(const QString& model, int lens)
{
    // Compares with the exact text ModelText returns, so the model has to be decoded first and
    // that label kept in step.
    if (model != QLatin1String("ZI2") || !isByte(lens))
        return QStringLiteral("--");
    return lens == mem::LensCircular ? QStringLiteral("Круговой") : QStringLiteral("Эллиптический");
}

// --- KorvisClass ----------------------------------------------------------------------------

namespace {

// An exchange the link lost (or could not send) tells nothing about the sensor, and the ones
// after it would go the same way.
bool linkFailed(const dali::DaliResult& r)
{
    return r.outcome == dali::DaliOutcome::Lost || r.outcome == dali::DaliOutcome::NotSent;
}

}  // namespace

void KorvisClass::note(const dali::DaliResult& r)
{
    // Only the first fault is kept, so later ones do not overwrite it. Silence is not recorded
    // here; a garbled answer is.
    if (Failure.isEmpty() && r.outcome != dali::DaliOutcome::Answer && r.outcome != dali::DaliOutcome::NoAnswer)
        Failure = dali::DaliFailureText(r);
}

// The sensor has a motion and a light channel, each at its own address, and either may be asked.
// The type answered decides which field takes addr and which the partner: a light channel at 5
// naming partner 4 gives LightAddr 5 and PIRAddr 4.
void KorvisClass::Identify(int addr)
{
    auto& flags = dali_.KorvisDaliFlags;
    Failure.clear();
    const dali::DaliResult t = dali_.DaliQueryResult(addr, sns::DeviceType, flags);
    note(t);
    // After a link failure the first result is reused instead of waiting on a second query; not
    // being an answer, it leaves the partner at kNoAddress.
    const dali::DaliResult p = linkFailed(t) ? t : dali_.DaliQueryResult(addr, sns::Partner, flags);
    note(p);
    const std::uint8_t partner = p.answered() ? std::uint8_t(p.value) : std::uint8_t(kNoAddress);
    if (t.answered() && t.value == kMotionChannel) {
        PIRAddr = std::uint8_t(addr);
        LightAddr = partner;
        Found = true;
    } else if (t.answered() && t.value == kLightChannel) {
        LightAddr = std::uint8_t(addr);
        PIRAddr = partner;
        Found = true;
    } else {
        // Keeping the previous sensor's addresses would send the tab's commands to a device
        // other than the one shown; one whose type was not read is not known either.
        Found = false;
        PIRAddr = kNoAddress;
        LightAddr = kNoAddress;
    }
}

int KorvisClass::FirstGroup()
{
    auto& flags = dali_.KorvisDaliFlags;
    const dali::DaliResult low = dali_.DaliQueryResult(PIRAddr, sns::GroupsLow, flags);
    if (!low.answered())
        return kGroupUnknown;
    // A non-zero low byte decides alone, which saves the second query; the 0 passed for high is
    // not looked at.
    if (low.value != 0)
        return LowestGroup(low.value, 0);
    const dali::DaliResult high = dali_.DaliQueryResult(PIRAddr, sns::GroupsHigh, flags);
    return LowestGroup(low.value, high.answer().value_or(-1));
}

QString KorvisClass::StateText(dali::DaliResult* result)
{
    // On this early return *result is left untouched, so the caller should initialise it.
    if (dali_.KorvisDaliFlags.IsBusy() || !Found)
        return {};
    const dali::DaliResult r = dali_.DaliQueryResult(PIRAddr, sns::LightState, dali_.KorvisDaliFlags);
    if (result)
        *result = r;
    return LightStateText(r.answer().value_or(-1));
}

// Reads one byte, or gives -1. With next set, the read relies on DTR0 having moved on to offset,
// so pass true only straight after a successful read of the byte before it.
int KorvisClass::readByte(int offset, bool next)
{
    if (stopped_)
        return -1;
    auto& flags = dali_.KorvisDaliFlags;
    dali::DaliResult r = next ? dali_.DaliReadMemoryNextResult(PIRAddr, flags)
                              : dali_.DaliReadMemoryResult(PIRAddr, 0, offset, flags);
    // After a failed read DTR0 may or may not have moved on: the byte is asked again by its
    // offset rather than taken from wherever DTR0 points now.
    if (next && !r.answered() && !linkFailed(r))
        r = dali_.DaliReadMemoryResult(PIRAddr, 0, offset, flags);
    note(r);
    // Once set, the remaining readByte calls return -1 without using the bus, so a dead link costs
    // one failed exchange instead of one per byte. Silent or garbled replies do not stop the run.
    stopped_ = linkFailed(r);
    return r.answer().value_or(-1);
}

int KorvisClass::readPair(int offset, int* minor)
{
    // The minor byte follows on from DTR0 only if the major one arrived; otherwise it is addressed
    // by its own offset.
    const int major = readByte(offset, false);
    *minor = readByte(offset + 1, major >= 0);
    return major;
}

void KorvisClass::ReadInfo()
{
    // Reset before the early return below, so that the previous sensor's details do not remain on
    // show.
    Model = Modif = BootVer = FWVer = IMVer = SN = QStringLiteral("--");
    Failure.clear();
    stopped_ = false;
    // Without an identified sensor there is no motion channel to read: address 0 would be
    // some other device.
    if (!Found || PIRAddr > 63)
        return;
    // Pairs with the call at the end that passes false; a return added between them would leave
    // the process state switched on.
    if (SetProcessState)
        SetProcessState(true, QStringLiteral("Получение информации о датчике"));
    const int family = readByte(mem::Family, false);
    const int model = readByte(mem::Model, false);
    Model = ModelText(family, model);
    const int lens = readByte(mem::Lens, false);
    Modif = LensText(Model, lens);
    int minor = -1;
    int major = readPair(mem::BootVersion, &minor);
    BootVer = VersionText(major, minor);
    major = readPair(mem::FirmwareVersion, &minor);
    FWVer = VersionText(major, minor);
    major = readPair(mem::ImVersion, &minor);
    IMVer = VersionText(major, minor);
    std::array<int, mem::SerialLength> serial{};
    serial[0] = readByte(mem::Serial, false);
    // Each byte continues from the one before only if that one was read, so a gap does not shift
    // the bytes after it.
    for (int i = 1; i < mem::SerialLength; ++i)
        serial[i] = readByte(mem::Serial + i, serial[i - 1] >= 0);
    SN = SerialText(serial);
    if (SetProcessState)
        SetProcessState(false, QString());
}

}  // namespace dalicfg::korvis
