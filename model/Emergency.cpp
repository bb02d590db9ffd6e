/*
 * Talks to emergency lighting gear over the DALI layer and turns its raw bytes into health, list
 * marks and Russian text. Queries go through AskEmergency, which puts the enabling frame for
 * device type 1 ahead of the query; the two sending functions build the same kind of sequence
 * themselves. ReadEmergencyGear gathers the answers into one EmergencyGear, which the assessment,
 * text and mark functions read without touching the bus. Missing answers travel as empty
 * optionals, so silence is never mistaken for zero. The caller's bus state is passed through each
 * exchange.
 */
#include "model/Emergency.h"

#include <QDateTime>

#include "dali/DaliCommands.h"
#include "model/DeviceSearch.h"

namespace dalicfg::model {

namespace {

constexpr std::uint16_t kEnableType1 = (dali::SpecialEnableDeviceType << 8) | 1;

// Neither part is masked, so data must be 0..255: a larger value would spill into the address
// byte.
std::uint16_t frame(int addressByte, int data)
{
    return static_cast<std::uint16_t>((addressByte << 8) | data);
}

// Texts come out in bit order, lowest first, so each table's position is its bit number. Bits
// above 7 are ignored.
QStringList bitTexts(int bits, const char* const (&texts)[8])
{
    QStringList out;
    for (int i = 0; i < 8; ++i)
        if (bits & (1 << i))
            out << QString::fromUtf8(texts[i]);
    return out;
}

// A query whose failure is recorded in *notKnown unless it is the gear's own silence.
std::optional<int> ask(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags, int dtr0,
                       QString* notKnown)
{
    dali::DaliResult failed;
    const std::optional<int> v = AskEmergency(dali, addr, cmd, flags, dtr0, &failed);
    // Only the first reason is kept, so one string can be passed through a whole series of
    // queries.
    if (!v && failed.outcome != dali::DaliOutcome::NoAnswer && notKnown->isEmpty())
        *notKnown = dali::DaliFailureText(failed);
    return v;
}

}  // namespace

std::optional<int> AskEmergency(dali::Dali& dali, int addr, int cmd, dali::DaliBusState& flags,
                                int dtr0, dali::DaliResult* failed)
{
    std::vector<std::uint16_t> frames;
    // DTR0 has to be loaded before the enabling frame, because ENABLE DEVICE TYPE applies only to
    // the command that directly follows it.
    if (dtr0 >= 0)
        frames.push_back(frame(dali::SpecialDtr0, dtr0));
    frames.push_back(kEnableType1);
    frames.push_back(frame(dali::CommandAddressByte(addr), cmd));
    const dali::DaliResult r = dali.DaliExchange(frames, dali::Listen::resend(), flags);
    // Written only on failure; after an answered query the caller's *failed still holds whatever
    // it held before.
    if (!r.answered() && failed)
        *failed = r;
    return r.answer();
}

bool EmergencyGear::complete() const
{
    // These test presence, not value, so an answered 0 counts. The battery goes by batteryAnswered
    // because a reply of 255 leaves battery itself empty.
    return mode && features && failure && status && batteryAnswered && ratedDuration
        && durationResult && lampEmergencyHours && lampTotalTime && level && minLevel && maxLevel
        && functionInterval && durationInterval && executionTimeout && nextFunction
        && nextDuration;
}

EmergencyHealth AssessEmergency(const EmergencyGear& g)
{
    // The status byte only has to be present; its bits do not affect the verdict.
    if (!g.failure || !g.status)
        return EmergencyHealth::Unknown;
    // 0xCF covers bits 0-3, 6 and 7, the real faults; 0x30 below covers bits 4 and 5, the overdue
    // tests. Faults are tested first, so 0x12 (bits 1 and 4) gives Failure, not Overdue.
    if (*g.failure & 0xCF)
        return EmergencyHealth::Failure;
    if (*g.failure & 0x30)
        return EmergencyHealth::Overdue;
    return EmergencyHealth::Healthy;
}

bool FindEmergencyGear(dali::Dali& dali, dali::DaliBusState& flags, std::vector<int>* out,
                       QString* error)
{
    // The list is filled even when the result is false: it then holds the gear that was found,
    // while *error names the unsettled addresses.
    out->clear();
    std::vector<AddressFailure> failures;
    for (int a = 0; a < 64; ++a) {
        const dali::DaliResult t
            = dali.DaliAsk(a, dali::QueryDeviceType, dali::Listen::resend(), flags);
        // A single lost frame does not stop the scan; it falls through to the unanswered case
        // below and costs only its own address. If the link drops at address 10, addresses 10..63
        // are all reported and earlier finds stay.
        if (t.outcome == dali::DaliOutcome::NotSent && t.why != dali::NotSentWhy::FrameLost) {
            // Without the link or with the bus in fault no other address can be asked either.
            for (int b = a; b < 64; ++b)
                failures.push_back({b, dali::DaliFailureText(t), t.outcome});
            break;
        }
        if (t.outcome == dali::DaliOutcome::NoAnswer)
            continue;
        if (!t.answered()) {
            failures.push_back({a, dali::DaliFailureText(t), t.outcome});
            continue;
        }
        // Gear of several types answers 255; it is emergency gear when it takes type 1's
        // extended version query.
        if (t.value == 1) {
            out->push_back(a);
        } else if (t.value == 255) {
            QString notKnown;
            // Any answer counts, even version 0. Silence leaves the address out of both lists,
            // since it settles that the gear is not type 1.
            if (ask(dali, a, 255, flags, -1, &notKnown))
                out->push_back(a);
            else if (!notKnown.isEmpty())
                failures.push_back({a, notKnown, dali::DaliOutcome::Lost});
        }
    }
    if (failures.empty())
        return true;
    if (error)
        *error = AddressFailuresText(failures);
    return false;
}

EmergencyGear ReadEmergencyGear(dali::Dali& dali, int addr, dali::DaliBusState& flags)
{
    using namespace dali::dt1;
    EmergencyGear g;
    g.address = addr;
    // Binds g.notKnown to every query of this read. The inner call needs the model:: qualifier,
    // because the plain name would mean this lambda itself.
    auto ask = [&](dali::Dali& d, int a, int cmd, dali::DaliBusState& f, int dtr0 = -1) {
        return model::ask(d, a, cmd, f, dtr0, &g.notKnown);
    };
    g.mode = ask(dali, addr, QueryEmergencyMode, flags);
    g.features = ask(dali, addr, QueryFeatures, flags);
    g.failure = ask(dali, addr, QueryFailureStatus, flags);
    g.status = ask(dali, addr, QueryEmergencyStatus, flags);
    const std::optional<int> battery = ask(dali, addr, QueryBatteryCharge, flags);
    g.batteryAnswered = battery.has_value();
    // 255 means the gear does not know its charge, so it counts as answered but never reaches the
    // percentage calculation.
    if (battery && *battery != 255)
        g.battery = battery;
    g.ratedDuration = ask(dali, addr, QueryRatedDuration, flags);
    g.durationResult = ask(dali, addr, QueryDurationTestResult, flags);
    g.lampEmergencyHours = ask(dali, addr, QueryLampEmergencyTime, flags);
    g.lampTotalTime = ask(dali, addr, QueryLampTotalOperationTime, flags);
    g.level = ask(dali, addr, QueryEmergencyLevel, flags);
    g.minLevel = ask(dali, addr, QueryEmergencyMinLevel, flags);
    g.maxLevel = ask(dali, addr, QueryEmergencyMaxLevel, flags);
    // QueryTestTiming returns the item chosen by DTR0: 4, 5 and 6 here, and the byte pairs 0/1 and
    // 2/3 for the next-test times below.
    g.functionInterval = ask(dali, addr, QueryTestTiming, flags, 4);
    g.durationInterval = ask(dali, addr, QueryTestTiming, flags, 5);
    g.executionTimeout = ask(dali, addr, QueryTestTiming, flags, 6);
    // Each half asked for itself: the high byte's DTR1 copy of the low byte would need a third
    // exchange anyway.
    auto timing = [&](int highSelector) -> std::optional<int> {
        const auto high = ask(dali, addr, QueryTestTiming, flags, highSelector);
        const auto low = ask(dali, addr, QueryTestTiming, flags, highSelector + 1);
        // One half alone would give a wrong time, so both are required. High 1 and low 44 make 300
        // quarters, or 75 hours.
        if (!high || !low)
            return std::nullopt;
        return (*high << 8) | *low;
    };
    g.nextFunction = timing(0);
    g.nextDuration = timing(2);
    return g;
}

dali::DaliResult SendEmergencyCommand(dali::Dali& dali, int target, int cmd,
                                      dali::DaliBusState& flags)
{
    // Targets share one number range: 70 is group 6, and any negative value is broadcast. Nothing
    // checks the upper limit.
    const int addressByte = target < 0 ? dali::BroadcastCommand
        : target >= 64                 ? dali::GroupCommandAddressByte(target - 64)
                                       : dali::CommandAddressByte(target);
    const std::uint16_t f = frame(addressByte, cmd);
    dali.NoteDeviceChange();
    // DALI gear acts on such a command only when it receives it twice in quick succession, hence
    // the repeated frame. No reply is listened for, so the result speaks of the sending, not of
    // the gear having obeyed.
    return dali.DaliExchange({kEnableType1, f, f}, dali::Listen::none(), flags);
}

dali::DaliResult StoreEmergencySetting(dali::Dali& dali, int addr, int cmd, int value,
                                       dali::DaliBusState& flags)
{
    const std::uint16_t f = frame(dali::CommandAddressByte(addr), cmd);
    dali.NoteDeviceChange();
    // The value goes into DTR0 first, so that nothing comes between the enabling frame and the
    // store pair.
    return dali.DaliExchange({frame(dali::SpecialDtr0, value), kEnableType1, f, f},
                             dali::Listen::none(), flags);
}

QString EmergencyModeText(std::optional<int> mode)
{
    if (!mode)
        return QStringLiteral("неизвестно");
    static const char* const texts[8] = {"покой", "нормальный режим", "аварийный режим",
        "продлённый аварийный режим", "идёт функциональный тест", "идёт тест продолжительности",
        "аппаратный запрет", "аппаратный выключатель включён"};
    // Several bits may be set: 0x82 gives the texts of bits 1 and 7. A byte of 0 is an answer
    // without any mode, worded differently from no answer.
    const QStringList words = bitTexts(*mode, texts);
    return words.isEmpty() ? QStringLiteral("нет данных") : words.join(QStringLiteral(", "));
}

QStringList EmergencyFailureTexts(int failure)
{
    static const char* const texts[8] = {"отказ цепи", "батарея не держит номинальное время",
        "отказ батареи", "отказ аварийной лампы", "функциональный тест просрочен",
        "тест продолжительности просрочен", "функциональный тест не пройден",
        "тест продолжительности не пройден"};
    return bitTexts(failure, texts);
}

QStringList EmergencyStatusTexts(int status)
{
    // Entries 4 and 5 are the waiting tests; EmergencyMarkOf and EmergencyMarkNote select them
    // with 0x30.
    static const char* const texts[8] = {"запрет", "функциональный тест выполнен",
        "тест продолжительности выполнен", "батарея заряжена", "функциональный тест ожидает",
        "тест продолжительности ожидает", "идентификация", "выбрано вручную"};
    return bitTexts(status, texts);
}

QString EmergencyBatteryText(const EmergencyGear& g)
{
    if (!g.battery)
        return QStringLiteral("неизвестно");
    // Adding 127, half of 254, rounds to the nearest percent: 200 gives 20127 / 254 = 79, and 254
    // gives exactly 100.
    return QStringLiteral("%1 %").arg((*g.battery * 100 + 127) / 254);
}

QString EmergencyMinutesText(std::optional<int> units)
{
    if (!units)
        return QStringLiteral("неизвестно");
    const int minutes = *units * 2;
    const QString text = QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    // 255 is the top of the byte, so the real time may be longer: it reads as at least 8 h 30 min.
    return *units == 255 ? QStringLiteral("не менее ") + text : text;
}

QString EmergencyNextTestText(std::optional<int> quarters, std::optional<int> interval)
{
    if (!quarters || !interval)
        return QStringLiteral("неизвестно");
    // An interval of 0 means the test is not scheduled, so the countdown is ignored. Only zero
    // matters here, not the interval's unit.
    if (*interval == 0)
        return QStringLiteral("не назначен");
    const int hours = *quarters / 4;
    // From 48 hours on, whole days are shown and the rest is dropped: 200 quarters are 50 hours,
    // shown as 2 days, while 191 show as 47 h 45 min.
    return hours >= 48 ? QStringLiteral("через %1 дн.").arg(hours / 24)
                       : QStringLiteral("через %1 ч %2 мин").arg(hours).arg(*quarters % 4 * 15);
}

EmergencyMark EmergencyMarkOf(std::optional<int> failure, std::optional<int> status)
{
    // Unlike AssessEmergency, this manages without the status byte. It also marks waiting tests:
    // failure 0 with status 0x10 is Pending here but Healthy there.
    if (!failure)
        return EmergencyMark::None;
    if (*failure & 0xCF)
        return EmergencyMark::Failure;
    // Overdue tests, or tests the gear was asked to run and is still waiting to start.
    if ((*failure & 0x30) || (status && (*status & 0x30)))
        return EmergencyMark::Pending;
    return EmergencyMark::None;
}

QString EmergencyMarkNote(EmergencyMark mark, std::optional<int> failure, std::optional<int> status)
{
    if (mark == EmergencyMark::None)
        return {};
    QStringList why;
    if (failure)
        why << EmergencyFailureTexts(*failure);
    // Masked to the waiting bits, so that ordinary states such as a charged battery do not appear
    // as reasons.
    if (mark == EmergencyMark::Pending && status)
        why << EmergencyStatusTexts(*status & 0x30);
    return QStringLiteral("Аварийное освещение: %1 (на %2)")
        .arg(why.join(QStringLiteral(", ")),
             QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

bool RefreshEmergencyMark(dali::Dali& dali, NetworkModel& net, int addr, dali::DaliBusState& flags)
{
    dali::DaliResult failed;
    const std::optional<int> failure
        = AskEmergency(dali, addr, dali::dt1::QueryFailureStatus, flags, -1, &failed);
    if (!failure) {
        if (failed.outcome == dali::DaliOutcome::NoAnswer)
            net.SetEmergencyMark(addr, EmergencyMark::None, {});
        return false;
    }
    // A failed status query is tolerated: the mark then rests on the failure byte alone and the
    // function still returns true.
    const std::optional<int> status = AskEmergency(dali, addr, dali::dt1::QueryEmergencyStatus, flags);
    const EmergencyMark mark = EmergencyMarkOf(failure, status);
    net.SetEmergencyMark(addr, mark, EmergencyMarkNote(mark, failure, status));
    return true;
}

void MarkFromRead(NetworkModel& net, const EmergencyGear& g)
{
    // A default-constructed gear has address -1 and must not reach the model's table.
    if (g.address < 0 || !g.failure)
        return;
    const EmergencyMark mark = EmergencyMarkOf(g.failure, g.status);
    net.SetEmergencyMark(g.address, mark, EmergencyMarkNote(mark, g.failure, g.status));
}

QString EmergencyHealthText(EmergencyHealth h)
{
    switch (h) {
    case EmergencyHealth::Healthy: return QStringLiteral("исправно");
    case EmergencyHealth::Failure: return QStringLiteral("ОТКАЗ");
    case EmergencyHealth::Overdue: return QStringLiteral("ТЕСТ ПРОСРОЧЕН");
    // Also the verdict when only the status byte is missing, or when a reply was lost on the link.
    case EmergencyHealth::Unknown: break;
    }
    return QStringLiteral("нет ответа");
}

}  // namespace dalicfg::model
