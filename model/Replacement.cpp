/*
 * Replaces missing gear with new gear from a saved profile: it finds the profile addresses that
 * are silent, pairs new gear with them, moves the gear there, then writes and reads back the
 * settings. Survey fills survey_, and Mismatch, Propose, CheckPlan and Run all work from that
 * snapshot, so it has to come first. CheckPlan returns the plan completed with second sensor
 * channels, and Run expects a plan that passed it without refusals. The report from Run holds the
 * last confirmed address of each gear, from which ApplyReplacementToNetwork then updates the
 * network tables.
 */
#include "model/Replacement.h"

#include "dali/DaliCommands.h"
#include "model/NetworkCompilation.h"
#include "model/ProfileJson.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace dalicfg::model {

namespace {

namespace d = dali;

// Device types of a sensor's two channels, which are paired with each other and replaced together.
constexpr int kMotion = 126;
constexpr int kLight = 127;
// The extension is polled twice a second; a gateway still busy after this long is stopped.
constexpr int kExtensionPolls = 1200;

// stopNow treats a state outside these three as a lost gateway, which ends a run.
bool gatewayLink(int state)
{
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

QString arrow(const ReplacementAssignment& a)
{
    return QStringLiteral("A%1 → A%2").arg(a.from).arg(a.to);
}

// Pairs sensor channels of the two kinds by nearest address (motion first on a tie), each
// channel used once: a sensor's channels are usually given neighbouring addresses.
std::map<int, int> pairByDistance(const QList<int>& motions, const QList<int>& lights)
{
    struct Cand {
        int dist, m, l;
    };
    std::vector<Cand> c;
    for (int m : motions)
        for (int l : lights)
            c.push_back({std::abs(m - l), m, l});
    // Nearest pairs come first, then the lower motion address, then the lower light address, so
    // the result does not depend on the input order. Motions 5 and 7 with light 6 give two
    // candidates at distance 1; 5 takes the light and 7 stays unpaired.
    std::sort(c.begin(), c.end(), [](const Cand& x, const Cand& y) {
        return std::tie(x.dist, x.m, x.l) < std::tie(y.dist, y.m, y.l);
    });
    // Each pair is stored in both directions, so a lookup works from either channel. One map is
    // enough because an address has a single type and cannot be in both lists. A channel left over
    // has no entry.
    std::map<int, int> pair;
    for (const Cand& x : c)
        if (!pair.count(x.m) && !pair.count(x.l)) {
            pair[x.m] = x.l;
            pair[x.l] = x.m;
        }
    return pair;
}

}  // namespace

// --- the report --------------------------------------------------------------------------------

bool ReplacementReport::allDone() const
{
    // An empty report is refused explicitly, since all_of over no items would return true.
    if (!stopped.isEmpty() || items.empty())
        return false;
    return std::all_of(items.begin(), items.end(),
                       [](const ReplacementItem& i) { return i.state == ReplacementItem::State::Done; });
}

// Gives one line per item in report order, then the reason if the run was stopped. Items the run
// did not reach are listed too, because Run creates them all before it starts.
QStringList ReplacementReport::Lines() const
{
    QStringList out;
    for (const ReplacementItem& i : items) {
        const QString head = QStringLiteral("%1 (%2%3): ")
                                 .arg(arrow(i.assignment), Replacement::TypeText(i.type),
                                      i.name.isEmpty() ? QString() : QStringLiteral(", «%1»").arg(i.name));
        QString tail;
        using S = ReplacementItem::State;
        switch (i.state) {
        case S::Done:
            tail = QStringLiteral("заменено, настройки записаны и проверены");
            break;
        case S::Partial:
            tail = QStringLiteral("адрес назначен, настройки записаны не полностью: %1")
                       .arg(i.notTaken.join(QStringLiteral("; ")));
            break;
        case S::AddressConfirmed:
            tail = QStringLiteral("адрес назначен, настройки не записаны");
            if (!i.why.isEmpty())
                tail += QStringLiteral(" (%1)").arg(i.why);
            break;
        case S::AddressFailed:
            tail = QStringLiteral("адрес не подтверждён, в устройство ничего не записано");
            if (!i.why.isEmpty())
                tail += QStringLiteral(" (%1)").arg(i.why);
            break;
        case S::NotStarted:
            tail = QStringLiteral("не выполнено");
            break;
        }
        // The field at holds the last confirmed address. If a move from A60 to A10 fails, the line
        // therefore adds that the gear answers at A60.
        if (i.state != S::Done && i.at >= 0 && i.at != i.assignment.to)
            tail += QStringLiteral("; устройство отвечает по адресу A%1").arg(i.at);
        out << head + tail;
    }
    if (!stopped.isEmpty())
        out << QStringLiteral("Замена остановлена: %1").arg(stopped);
    return out;
}

// --- survey ------------------------------------------------------------------------------------

Replacement::Replacement(dali::Dali& dali, dali::DaliBusState& flags, ParsedProfile profile,
                         ReplacementHooks hooks)
    : dali_(dali), flags_(flags), profile_(std::move(profile)), hooks_(std::move(hooks))
{
}

// Returns the first record with this address, or null when the profile has none. The pointer
// refers into profile_, so it is valid only while that list stays unchanged.
const ProfileRecord* Replacement::record(int addr) const
{
    for (const ProfileRecord& r : profile_.records)
        if (r.addr == addr)
            return &r;
    return nullptr;
}

QString Replacement::TypeText(int type)
{
    if (type < 0)
        return QStringLiteral("тип неизвестен");
    return QStringLiteral("%1, тип %2").arg(DefaultDeviceName(type, true)).arg(type);
}

void Replacement::progress(const QString& phase)
{
    if (hooks_.progress)
        hooks_.progress(phase);
}

// Queries go through flags_, the same bus state that stopNow tests for a fault.
d::DaliResult Replacement::askType(int addr, d::Listen listen)
{
    return dali_.DaliAsk(addr, d::QueryDeviceType, listen, flags_);
}

// Writes the reason only when it returns true, so report.stopped stays empty while the run may go
// on. A lost link is named before a bus fault when both hold. The pointer must not be null.
bool Replacement::stopNow(QString* why)
{
    if (!gatewayLink(dali_.link().LinkState)) {
        *why = QStringLiteral("связь со шлюзом потеряна");
        return true;
    }
    if (flags_.busFault) {
        *why = QStringLiteral("авария шины DALI");
        return true;
    }
    return false;
}

bool Replacement::Survey(QString* error)
{
    progress(QStringLiteral("Опрос устройств..."));
    // Results are gathered in a local and copied to survey_ only at the end, so a failed survey
    // leaves the previous snapshot as it was.
    ReplacementSurvey s;
    // Each address is asked once and its status read until the gateway says whether an answer
    // came: a re-send would only repeat the silence of the many empty addresses.
    const d::Listen listen = d::Listen::poll(std::max(1, dali_.link().timings().retryCount) * 2);
    for (int a = 0; a < kAddressCount; ++a) {
        const d::DaliResult r = askType(a, listen);
        // A lost answer ends the whole survey. Counted as silence, it would list working gear as
        // missing and offer its address to another device.
        if (!r.sent() || r.outcome == d::DaliOutcome::Lost) {
            *error = QStringLiteral("Не удалось опросить адрес A%1: %2").arg(a).arg(d::DaliFailureText(r));
            return false;
        }
        if (r.answered())
            s.busType[a] = r.value;
        else if (r.outcome == d::DaliOutcome::Garbled)
            s.busType[a] = ReplacementSurvey::kSeveral;
    }
    for (int a = 0; a < kAddressCount; ++a)
        if (IsKorvisType(s.busType[a]) && hooks_.partnerOf) {
            // Partners are asked for in a second pass, once the types of all addresses are known.
            // A reply outside 0..63 is stored as -1, because partner values are later used as
            // addresses.
            const int p = hooks_.partnerOf(a);
            s.partner[a] = p >= 0 && p < kAddressCount ? p : -1;
        }
    // Compares the bus with the profile. If the profile has type 6 at A5, silence there makes A5
    // missing, an answer of 6 counts as matched, and any other single type goes to otherType. An
    // answer at an address without a record is new gear.
    for (int a = 0; a < kAddressCount; ++a) {
        const int t = s.busType[a];
        const ProfileRecord* r = record(a);
        // A shared address is set aside before the comparison, so it is neither new, missing nor
        // matched and cannot enter a plan.
        if (t == ReplacementSurvey::kSeveral) {
            s.shared << a;
            continue;
        }
        if (!r) {
            if (t >= 0)
                s.newGear << a;
            continue;
        }
        if (t == ReplacementSurvey::kSilent)
            s.missing << a;
        else if (t == r->type)
            ++s.matched;
        else
            s.otherType << a;
    }
    // Without the sensor's own answer, its new channels are paired as the missing ones are.
    if (!hooks_.partnerOf) {
        QList<int> motions, lights;
        for (int a : s.newGear) {
            if (s.busType[a] == kMotion)
                motions << a;
            else if (s.busType[a] == kLight)
                lights << a;
        }
        for (const auto& [a, p] : pairByDistance(motions, lights))
            s.partner[a] = p;
    }
    survey_ = s;
    surveyed_ = true;
    return true;
}

bool Replacement::AddressNewGear(QString* error)
{
    // An existing survey is reused, so a caller that wants a fresh picture has to call Survey
    // first. With nothing missing, the extension is not started at all.
    if (!surveyed_ && !Survey(error))
        return false;
    if (survey_.missing.isEmpty())
        return true;
    progress(QStringLiteral("Поиск новых устройств (расширение сети)..."));
    // Copied because the survey after the extension replaces survey_, and an address that new gear
    // has taken would no longer be in its missing list.
    const QList<int> missing = survey_.missing;
    NetworkCompilation extension(dali_.link());
    extension.Start(false);
    // Without the hook the wait blocks the calling thread.
    auto sleep = [&](int ms) {
        if (hooks_.sleepMs)
            hooks_.sleepMs(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    NetworkCompilation::Outcome outcome = NetworkCompilation::Outcome::Running;
    // The wait comes before each poll, so the first read follows the start code by 500 ms. At most
    // 1200 polls of 500 ms give 600 s, or ten minutes, plus the time the reads take.
    for (int i = 0; i < kExtensionPolls && outcome == NetworkCompilation::Outcome::Running; ++i) {
        sleep(NetworkCompilation::kPollMs);
        outcome = extension.PollOnce().outcome;
    }
    using O = NetworkCompilation::Outcome;
    switch (outcome) {
    case O::Finished:
        break;
    case O::Running:
        // Running is left here only when the polls ran out. The stop code keeps the gateway from
        // searching on after this method has given up.
        extension.Stop();
        *error = QStringLiteral("Расширение сети не завершилось, оно остановлено");
        return false;
    case O::Duplicates:
        *error = QStringLiteral("Два или более устройств имеют одинаковые короткие адреса. "
                                "Необходим полный сбор сети");
        return false;
    case O::Cancelled:
        *error = QStringLiteral("Расширение сети остановлено");
        return false;
    case O::Failed:
    case O::LinkGone:
        *error = QStringLiteral("Связь со шлюзом потеряна во время расширения сети");
        return false;
    }
    // The extension has changed what answers on the bus, so the types used below must be read
    // again.
    if (!Survey(error))
        return false;
    // The gateway gives the lowest free addresses, which may be missing ones of the profile:
    // such gear moves on to an address the profile does not have, so that it stays new gear
    // (and is not taken for the old device) until it is replaced.
    bool moved = false;
    for (int a : missing) {
        // A missing address that is still silent received no gear and needs no move.
        const int t = survey_.busType[a];
        if (t < 0)
            continue;
        // The search runs down from 63 and takes an address that is silent and has no record. If
        // gear landed on missing A3 and A5 while A63 and A62 are free, A3 moves to A63 and A5 to
        // A62.
        int spare = -1;
        for (int b = kAddressCount - 1; b >= 0 && spare < 0; --b)
            if (survey_.busType[b] == ReplacementSurvey::kSilent && !record(b))
                spare = b;
        QString why;
        if (spare < 0 || !moveAddress(a, spare, t, &why)) {
            *error = spare < 0 ? QStringLiteral("Нет свободного адреса для нового устройства A%1").arg(a)
                               : QStringLiteral("Новое устройство A%1: %2").arg(a).arg(why);
            return false;
        }
        // The snapshot is patched after each move; otherwise the next pass of the loop would pick
        // the same spare address again.
        survey_.busType[spare] = t;
        survey_.busType[a] = ReplacementSurvey::kSilent;
        moved = true;
    }
    // After a move the lists of new and missing addresses are out of date, so the bus is surveyed
    // once more. Without a move the last survey still holds.
    return !moved || Survey(error);
}

// --- matching ----------------------------------------------------------------------------------

QString Replacement::Mismatch() const
{
    // At least one profile device must answer with its own type, and wrong types must not
    // outnumber the matches: 4 against 4 passes, 5 against 4 is refused. Silent addresses are not
    // weighed, so a network with many missing devices can still pass.
    if (profile_.records.empty())
        return QStringLiteral("В профиле нет устройств");
    if (survey_.matched == 0)
        return QStringLiteral("Профиль не подходит к этой сети: ни одно устройство профиля не "
                              "отвечает по своему адресу");
    if (survey_.otherType.size() > survey_.matched)
        return QStringLiteral("Профиль не подходит к этой сети: по %1 адресам профиля отвечают "
                              "устройства другого типа")
            .arg(survey_.otherType.size());
    return QString();
}

int Replacement::MissingPartner(int missing) const
{
    // Pairs the missing sensor channels by nearest address, using the types in the profile, and
    // recomputes this from survey_ on each call. The result is -1 for an address that is not a
    // missing sensor channel or has no counterpart left.
    QList<int> motions, lights;
    for (int a : survey_.missing)
        if (const ProfileRecord* r = record(a)) {
            if (r->type == kMotion)
                motions << a;
            else if (r->type == kLight)
                lights << a;
        }
    const auto pairs = pairByDistance(motions, lights);
    const auto it = pairs.find(missing);
    return it == pairs.end() ? -1 : it->second;
}

std::vector<ReplacementAssignment> Replacement::Propose() const
{
    // Proposes only what is unambiguous and leaves the rest to the caller. Each step skips what an
    // earlier one has used, so no gear and no address is proposed twice.
    const ReplacementSurvey& s = survey_;
    std::vector<ReplacementAssignment> out;
    std::set<int> usedFrom, usedTo;
    auto take = [&](int from, int to) {
        out.push_back({from, to});
        usedFrom.insert(from);
        usedTo.insert(to);
    };
    auto profileType = [&](int a) { return record(a) ? record(a)->type : -1; };

    // A new gear the extension put on a missing address of its own type stays there.
    for (int a : s.newGear)
        if (s.missing.contains(a) && s.busType[a] == profileType(a)) {
            const int p = s.partner[a];
            const int q = MissingPartner(a);
            if (IsKorvisType(s.busType[a]) && !(p == q || p < 0 || q < 0))
                continue;
            take(a, a);
        }

    // One new sensor for the one missing sensor.
    std::vector<std::pair<int, int>> newSensors, missingSensors;  // (motion, light)
    // Sensors are collected by their motion channel, so each is counted once. The light channel
    // must be new gear as well, otherwise the sensor could not be moved whole.
    for (int a : s.newGear)
        if (!usedFrom.count(a) && s.busType[a] == kMotion && s.partner[a] >= 0
            && s.newGear.contains(s.partner[a]) && !usedFrom.count(s.partner[a]))
            newSensors.emplace_back(a, s.partner[a]);
    for (int a : s.missing)
        if (!usedTo.count(a) && profileType(a) == kMotion) {
            const int l = MissingPartner(a);
            if (l >= 0 && !usedTo.count(l))
                missingSensors.emplace_back(a, l);
        }
    // With new channels A60 and A61 and missing A10 and A11, this proposes A60 to A10 and A61 to
    // A11. With two sensors on either side nothing is proposed, since nothing tells which belongs
    // where.
    if (newSensors.size() == 1 && missingSensors.size() == 1) {
        take(newSensors[0].first, missingSensors[0].first);
        take(newSensors[0].second, missingSensors[0].second);
    }

    // One new gear for the only missing address of its type.
    std::map<int, QList<int>> newByType, missingByType;
    for (int a : s.newGear)
        if (!usedFrom.count(a) && !IsKorvisType(s.busType[a]))
            newByType[s.busType[a]] << a;
    for (int a : s.missing)
        if (!usedTo.count(a) && !IsKorvisType(profileType(a)))
            missingByType[profileType(a)] << a;
    // Both sides must hold exactly one address of the type. One new gear of type 6 with A4 and A9
    // both missing that type yields no proposal.
    for (const auto& [type, news] : newByType) {
        const auto it = missingByType.find(type);
        if (news.size() == 1 && it != missingByType.end() && it->second.size() == 1)
            take(news.first(), it->second.first());
    }
    std::sort(out.begin(), out.end(),
              [](const ReplacementAssignment& x, const ReplacementAssignment& y) { return x.to < y.to; });
    return out;
}

Replacement::Check Replacement::CheckPlan(const std::vector<ReplacementAssignment>& planIn) const
{
    // Refusals are collected rather than ending at the first, except for a profile mismatch or an
    // empty plan. The plan is returned even alongside refusals, so the caller must look at those
    // first. A differing type is listed in otherTypes and does not refuse the plan.
    Check c;
    const ReplacementSurvey& s = survey_;
    const QString mismatch = Mismatch();
    if (!mismatch.isEmpty()) {
        c.refusals << mismatch;
        return c;
    }
    if (planIn.empty()) {
        c.refusals << QStringLiteral("Не выбрано ни одного нового устройства для замены");
        return c;
    }
    // The second channels are added to this copy while the loop walks planIn; appending to the
    // list being walked would invalidate its iterators.
    std::vector<ReplacementAssignment> plan = planIn;
    // A sensor is replaced whole: its second channel goes with the first.
    for (const ReplacementAssignment& a : planIn) {
        if (!s.newGear.contains(a.from) || !IsKorvisType(s.busType[a.from]))
            continue;
        const int p = s.partner[a.from];
        // Stays -1 when the target is not a sensor address or its second channel is not missing as
        // well.
        const int q = record(a.to) && IsKorvisType(record(a.to)->type) ? MissingPartner(a.to) : -1;
        if (p < 0 || !s.newGear.contains(p))
            continue;
        const auto given = std::find_if(plan.begin(), plan.end(),
                                        [&](const ReplacementAssignment& x) { return x.from == p; });
        // The second channel has no matching address to go to. This is refused unless the plan
        // already gives that channel a target, which the later checks then judge.
        if (q < 0) {
            if (given == plan.end())
                c.refusals << QStringLiteral("Датчик заменяется целиком: для его второго канала A%1 "
                                             "нет отсутствующего адреса")
                                  .arg(p);
            continue;
        }
        // Completes a half-chosen sensor: with A60 and A61 new and A10 and A11 missing, a plan of
        // A60 to A10 gains A61 to A11.
        if (given == plan.end()) {
            if (std::none_of(plan.begin(), plan.end(), [&](const ReplacementAssignment& x) { return x.to == q; }))
                plan.push_back({p, q});
        } else if (given->to != q) {
            c.refusals << QStringLiteral("Каналы датчика заменяются вместе: для канала A%1 нужен "
                                         "адрес A%2, выбран A%3")
                              .arg(p)
                              .arg(q)
                              .arg(given->to);
        }
    }
    // Indexed both ways to find an address chosen for several gear and a gear chosen for several
    // addresses. This runs after the second channels were added, so they are checked too.
    std::map<int, QList<int>> byTarget, bySource;
    for (const ReplacementAssignment& a : plan) {
        byTarget[a.to] << a.from;
        bySource[a.from] << a.to;
    }
    for (const auto& [to, froms] : byTarget)
        if (froms.size() > 1) {
            QStringList names;
            for (int f : froms)
                names << QStringLiteral("A%1").arg(f);
            c.refusals << QStringLiteral("Для адреса A%1 выбрано несколько новых устройств: %2")
                              .arg(to)
                              .arg(names.join(QStringLiteral(", ")));
        }
    for (const auto& [from, tos] : bySource)
        if (tos.size() > 1)
            c.refusals << QStringLiteral("Новое устройство A%1 выбрано для нескольких адресов").arg(from);
    for (const ReplacementAssignment& a : plan) {
        if (a.from < 0 || a.from >= kAddressCount || !s.newGear.contains(a.from)) {
            c.refusals << QStringLiteral("По адресу A%1 нет нового устройства").arg(a.from);
            continue;
        }
        if (a.to < 0 || a.to >= kAddressCount || !s.missing.contains(a.to)) {
            c.refusals << QStringLiteral("Адрес A%1 не входит в число отсутствующих адресов профиля").arg(a.to);
            continue;
        }
        // The record exists here, because Survey puts only addresses with a profile record in the
        // missing list.
        const int want = record(a.to)->type;
        if (s.busType[a.from] != want)
            c.otherTypes << QStringLiteral("A%1: %2, а по адресу A%3 в профиле - %4")
                                .arg(a.from)
                                .arg(TypeText(s.busType[a.from]))
                                .arg(a.to)
                                .arg(TypeText(want));
    }
    c.plan = plan;
    return c;
}

// --- the run -----------------------------------------------------------------------------------

bool Replacement::moveAddress(int from, int to, int type, QString* why)
{
    // The target must be heard silent before the command goes out, or two gear would end up
    // sharing one short address.
    const d::DaliResult free = askType(to, d::Listen::poll(std::max(1, dali_.link().timings().retryCount) * 2));
    if (free.answered() || free.outcome == d::DaliOutcome::Garbled) {
        *why = QStringLiteral("адрес A%1 занят другим устройством").arg(to);
        return false;
    }
    // Only a definite silence lets the move go on; a lost or unsent query says nothing about the
    // address.
    if (free.outcome != d::DaliOutcome::NoAnswer) {
        *why = d::DaliFailureText(free);
        return false;
    }
    // The new address is passed in the same byte form as a command address, and the gear stores it
    // from its data register.
    const d::DaliResult sent = dali_.DaliConfigure(d::CommandAddressByte(from), d::StoreDtrAsShortAddress,
                                                   d::CommandAddressByte(to), flags_);
    if (!sent.sent()) {
        *why = QStringLiteral("команда смены адреса не отправлена: %1").arg(d::DaliFailureText(sent));
        return false;
    }
    // The gear is asked at its new address and must report the expected type. A false result here
    // does not prove that it stayed at the old one, since its answer may merely have been lost.
    const d::DaliResult there = askType(to, d::Listen::resend());
    if (!there.answered() || there.value != type) {
        *why = there.answered()
                   ? QStringLiteral("по адресу A%1 ответило устройство типа %2").arg(to).arg(there.value)
                   : QStringLiteral("устройство не отвечает по адресу A%1: %2").arg(to).arg(d::DaliFailureText(there));
        return false;
    }
    return true;
}

void Replacement::writeSettings(ReplacementItem& item, const ProfileRecord& r)
{
    // The record must be the one for the item's target address, where the gear already answers:
    // the read-back below asks that address.
    const int a = item.assignment.to;
    QString why;
    // The callback lets the writing break off on a lost link or a bus fault. The reason stays
    // local, because Run calls stopNow again to fill the report.
    const DeviceWriteResult w = WriteProfileDevice(dali_, flags_, r, [&] { return stopNow(&why); });
    QStringList notTaken;
    for (const QString& key : w.unwritten)
        notTaken << QStringLiteral("%1: не записано").arg(key);

    // Everything the profile holds is read back, so the report says what the gear now holds.
    auto ask = [&](int cmd) -> std::optional<int> {
        // Checked before each query, so after a lost link the remaining settings are listed as not
        // read without further traffic.
        if (stopNow(&why))
            return std::nullopt;
        const d::DaliResult res = dali_.DaliAsk(a, cmd, d::Listen::resend(), flags_);
        return res.answer();
    };
    auto compare = [&](const QString& what, int want, std::optional<int> got) {
        // A negative value means the profile holds nothing for this setting, so whatever the gear
        // has is accepted.
        if (want < 0)
            return;
        if (!got)
            notTaken << QStringLiteral("%1: не считано").arg(what);
        else if (*got != want)
            notTaken << QStringLiteral("%1: %2 (в профиле %3)").arg(what).arg(*got).arg(want);
    };
    if (!w.interrupted) {
        // One answer carries both settings, the time in the high four bits and the rate in the low
        // four: 0x47 is time 4 and rate 7.
        const auto fade = ask(d::QueryFadeTimeFadeRate);
        compare(QStringLiteral("Fade_time"), r.fadeTime, fade ? std::optional<int>(*fade >> 4) : std::nullopt);
        compare(QStringLiteral("Fade_rate"), r.fadeRate, fade ? std::optional<int>(*fade & 15) : std::nullopt);
        compare(QStringLiteral("Min"), r.min, ask(d::QueryMinLevel));
        compare(QStringLiteral("Max"), r.max, ask(d::QueryMaxLevel));
        compare(QStringLiteral("Sys_failure"), r.sysFailure, ask(d::QuerySystemFailureLevel));
        compare(QStringLiteral("Power_on"), r.powerOn, ask(d::QueryPowerOnLevel));
        const std::pair<int, int> halves[] = {{r.groupsLo, d::QueryGroups0To7}, {r.groupsHi, d::QueryGroups8To15}};
        int first = 0;
        for (auto [mask, query] : halves) {
            // The halves are judged separately, and one that the profile lacks is skipped without
            // a query.
            if (mask >= 0) {
                const auto got = ask(query);
                if (!got) {
                    notTaken << QStringLiteral("G%1-G%2: не считано").arg(first).arg(first + 7);
                } else {
                    // Groups are compared bit by bit so that only the differing ones are named.
                    // With mask 5 in the profile and 4 on the gear, only bit 0 differs; that is G0
                    // in the first half and G8 in the second.
                    for (int i = 0; i < 8; ++i)
                        if ((*got >> i & 1) != (mask >> i & 1))
                            notTaken << QStringLiteral("G%1: %2 (в профиле %3)")
                                            .arg(first + i)
                                            .arg(*got >> i & 1 ? QStringLiteral("в группе") : QStringLiteral("не в группе"))
                                            .arg(mask >> i & 1 ? QStringLiteral("в группе") : QStringLiteral("не в группе"));
                }
            }
            first += 8;
        }
        // The scene queries have consecutive codes, so the scene number is added to the first.
        for (int s = 0; s < kSceneCount; ++s)
            compare(QString::fromStdString(profile::SceneKey(s)), r.scenes[s], ask(d::QuerySceneLevel0 + s));
    } else {
        notTaken << QStringLiteral("запись прервана, часть настроек не записана");
    }
    // The routine's own check of the levels is part of the full read-back above.
    item.notTaken = notTaken;
    // A key that could not be written keeps the item Partial even if the value read back happens
    // to match.
    item.state = notTaken.isEmpty() && !w.interrupted ? ReplacementItem::State::Done
                                                      : ReplacementItem::State::Partial;
}

ReplacementReport Replacement::Run(const std::vector<ReplacementAssignment>& plan)
{
    // The plan is not checked again: its source addresses index the survey tables, and a target
    // without a profile record would be dereferenced as null further down. All items are created
    // first, so an early return still reports every one.
    ReplacementReport report;
    const ReplacementSurvey& s = survey_;
    for (const ReplacementAssignment& a : plan) {
        ReplacementItem item;
        item.assignment = a;
        item.type = s.busType[a.from];
        // Starts at the source address and changes only after a confirmed move.
        item.at = a.from;
        if (const ProfileRecord* r = record(a.to))
            item.name = r->name;
        report.items.push_back(item);
    }
    auto& items = report.items;
    // Returns -1 when the partner is not part of the plan, or when the channel has no partner; the
    // channel is then handled alone.
    auto indexFrom = [&](int from) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].assignment.from == from)
                return static_cast<int>(i);
        return -1;
    };

    // Gear sitting on another one's target moves out of the way first, to an address neither
    // the profile nor the bus uses.
    std::set<int> targets;
    for (const auto& a : plan)
        targets.insert(a.to);
    std::vector<int> spare;
    // Targets are excluded along with profile and occupied addresses. The list is filled from 63
    // down, so taking from the back hands out the lowest one first.
    for (int a = kAddressCount - 1; a >= 0; --a)
        if (s.busType[a] == ReplacementSurvey::kSilent && !record(a) && !targets.count(a))
            spare.push_back(a);
    for (ReplacementItem& item : items) {
        const auto& a = item.assignment;
        if (a.from == a.to || !targets.count(a.from))
            continue;
        if (spare.empty()) {
            item.state = ReplacementItem::State::AddressFailed;
            item.why = QStringLiteral("нет свободного адреса для перестановки");
            continue;
        }
        progress(QStringLiteral("Перестановка адреса A%1...").arg(a.from));
        QString why;
        if (moveAddress(a.from, spare.back(), item.type, &why)) {
            item.at = spare.back();
            spare.pop_back();
        } else {
            item.state = ReplacementItem::State::AddressFailed;
            item.why = why;
            if (stopNow(&report.stopped))
                return report;
        }
    }

    // Units: a gear alone, a sensor's two channels together.
    std::vector<bool> handled(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (handled[i])
            continue;
        std::vector<int> unit{static_cast<int>(i)};
        if (IsKorvisType(items[i].type)) {
            const int j = indexFrom(s.partner[items[i].assignment.from]);
            if (j >= 0 && !handled[j])
                unit.push_back(j);
        }
        for (int k : unit)
            handled[k] = true;

        // A unit is handled in two passes: first all its channels get their addresses, then the
        // settings are written. This way a sensor is not configured when only one of its channels
        // arrived.
        bool allPlaced = true;
        for (int k : unit) {
            ReplacementItem& item = items[k];
            if (item.state == ReplacementItem::State::AddressFailed) {
                allPlaced = false;
                continue;
            }
            progress(QStringLiteral("Назначение адреса A%1...").arg(item.assignment.to));
            QString why;
            if (item.at == item.assignment.to) {
                // Already there (the extension's choice): only the type is checked.
                const d::DaliResult r = askType(item.at, d::Listen::resend());
                if (!r.answered() || r.value != item.type)
                    why = QStringLiteral("устройство не отвечает по адресу A%1").arg(item.at);
            } else if (moveAddress(item.at, item.assignment.to, item.type, &why)) {
                item.at = item.assignment.to;
            }
            // The text doubles as the failure flag, so moveAddress has to set it whenever it
            // returns false.
            if (why.isEmpty()) {
                item.state = ReplacementItem::State::AddressConfirmed;
            } else {
                item.state = ReplacementItem::State::AddressFailed;
                item.why = why;
                allPlaced = false;
            }
            // Checked after the item's state is stored, so the report keeps the last result. A
            // gear that failed for another reason does not stop the run, and the next unit is
            // still tried.
            if (stopNow(&report.stopped))
                return report;
        }
        for (int k : unit) {
            ReplacementItem& item = items[k];
            if (item.state != ReplacementItem::State::AddressConfirmed)
                continue;
            // The channel keeps its new address and the state AddressConfirmed, but its settings
            // are withheld and the reason is noted.
            if (!allPlaced) {
                item.why = QStringLiteral("второй канал датчика не получил свой адрес");
                continue;
            }
            progress(QStringLiteral("Запись настроек A%1...").arg(item.assignment.to));
            writeSettings(item, *record(item.assignment.to));
            if (stopNow(&report.stopped))
                return report;
        }
    }
    return report;
}

void ApplyReplacementToNetwork(NetworkModel& net, const ReplacementReport& report,
                               const ParsedProfile& profile)
{
    // Two passes are needed because one gear's new address may be another's old one. With moves A6
    // to A7 and A7 to A8 in a single pass, clearing A7 for the second would wipe what the first
    // had just stored.
    dev_struct& nd = net.net_devices;
    auto recordAt = [&](int addr) -> const ProfileRecord* {
        for (const ProfileRecord& r : profile.records)
            if (r.addr == addr)
                return &r;
        return nullptr;
    };
    using S = ReplacementItem::State;
    for (const ReplacementItem& i : report.items) {
        const int from = i.assignment.from;
        // Gear without a confirmed move keeps its slot, including the name it has there.
        if (i.at == from || i.at < 0)
            continue;
        nd.ResetSlot(from);
        nd.group_mask[from] = 0;
        net.saved_names[from].clear();
        net.korvis_flag[from] = 0;
    }
    for (const ReplacementItem& i : report.items) {
        const int a = i.at;
        if (a < 0 || a >= kAddressCount)
            continue;
        nd.present[a] = 1;
        nd.short_addr[a] = static_cast<std::uint8_t>(a);
        nd.dev_type[a] = i.type;
        net.korvis_flag[a] = IsKorvisType(i.type) ? 1 : 0;
        const ProfileRecord* r = recordAt(i.assignment.to);
        // Only gear confirmed at its target takes over the profile's name; the address alone is
        // not enough if the check there failed.
        const bool placed = a == i.assignment.to && i.state != S::AddressFailed && i.state != S::NotStarted;
        if (placed && r) {
            nd.name[a] = r->name;
            net.saved_names[a] = r->name;
            // The mask is set only when settings were written and the profile has both halves. A
            // high half of 1 and a low half of 4 give 260, that is G8 and G2.
            if ((i.state == S::Done || i.state == S::Partial) && r->groupsLo >= 0 && r->groupsHi >= 0)
                nd.group_mask[a] = r->groupsHi * 256 + r->groupsLo;
        } else if (nd.name[a].isEmpty()) {
            // Gear that did not reach its target keeps a name already in its slot and otherwise
            // gets the default for its type, so the replaced device's name is not shown at the
            // wrong address.
            nd.name[a] = DefaultDeviceName(i.type, IsKorvisType(i.type));
            net.saved_names[a] = nd.name[a];
        }
    }
}

}  // namespace dalicfg::model
