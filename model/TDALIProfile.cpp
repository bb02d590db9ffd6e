/*
 * Turns device records into profile text and back, and carries the same records to and from the
 * gear on the bus. On the way in, a file is parsed and checked as a whole before a ParsedProfile
 * exists, and that result can then be applied to the network tables or written to the devices. On
 * the way out, records read from the bus are serialised with the network-wide group names. -1
 * means "unknown" throughout: it is written to the file as such, accepted back, and skipped when
 * values are sent. The bus routines check for a lost link and poll the caller's cancel hook
 * between steps.
 */
#include "model/TDALIProfile.h"

#include "dali/DaliCommands.h"
#include "model/ProfileJson.h"

#include <algorithm>
#include <set>

namespace dalicfg::model {

namespace {

using profile::Json;

// Numbers are stored in the file as JSON strings, so an unknown value appears as the text "-1".
std::string num(int v) { return std::to_string(v); }

// Presence of group g as written: "-1" when its half is unknown, else the bit.
const char* presence(const ProfileRecord& r, int g) {
    const int mask = g < 8 ? r.groupsLo : r.groupsHi;
    if (mask < 0)
        return "-1";
    // Group g sits at bit g % 8 of its half: with groupsHi = 4, group 10 gives 4 >> 2 & 1 = 1,
    // while group 9 gives 0.
    return (mask >> (g % 8) & 1) ? "1" : "0";
}

// --- Reading --------------------------------------------------------------------------------

struct Refusal {
    // Thrown from the reading helpers at the first bad value and caught only in ParseProfileFile,
    // where the text becomes the error shown to the user.
    QString text;
};

// Devices are numbered from 1 in messages, by their place in the file and not by short address,
// since the address itself may be what is wrong.
QString deviceLabel(int index) { return QStringLiteral("№%1").arg(index + 1); }

// Returns a reference into obj, so the result is usable only while the parsed document lives. An
// absent key refuses the whole file; an unknown value has to be present as -1.
const Json& member(const Json& obj, const char* key, int index) {
    auto it = obj.find(key);
    if (it == obj.end())
        throw Refusal{QStringLiteral("У устройства %1 нет значения \"%2\"")
                          .arg(deviceLabel(index), QString::fromUtf8(key))};
    return *it;
}

// A number in lo..hi (unknown -1 always allowed), with "MASK" as 255 where allowed.
int number(const Json& obj, const std::string& key, int index, int lo, int hi,
           bool maskWord = false) {
    const Json& v = member(obj, key.c_str(), index);
    if (maskWord && v.is_string() && v.get_ref<const std::string&>() == "MASK")
        return 255;
    const auto n = profile::ToInt(v);
    const QString where = QStringLiteral("\"%1\" у устройства %2")
                              .arg(QString::fromStdString(key), deviceLabel(index));
    if (!n)
        throw Refusal{QStringLiteral("Значение %1 не является числом").arg(where)};
    // -1 passes here whatever lo and hi are, so a caller that can't work with an unknown value has
    // to test for it afterwards, as readDevice does for the address.
    if (*n != -1 && (*n < lo || *n > hi))
        throw Refusal{QStringLiteral("Значение %1 вне допустимых пределов: %2").arg(where).arg(*n)};
    return *n;
}

// Adds to groupNames and missing, which the caller shares across all devices of the file. Each
// device overwrites all the group names, so the last one read decides them; missing only grows.
ProfileRecord readDevice(const Json& dev, int index, std::array<QString, kGroupCount>& groupNames,
                         int& missing) {
    if (!dev.is_object())
        throw Refusal{QStringLiteral("Устройство %1 записано неверно").arg(deviceLabel(index))};
    ProfileRecord r;
    r.addr = number(dev, "Address", index, 0, kAddressCount - 1);
    if (r.addr < 0)
        throw Refusal{QStringLiteral("У устройства %1 нет короткого адреса").arg(deviceLabel(index))};
    r.type = number(dev, "Type", index, 0, 255);
    const Json& name = member(dev, "Name", index);
    if (!name.is_string())
        throw Refusal{QStringLiteral("Имя устройства %1 записано неверно").arg(deviceLabel(index))};
    r.name = profile::FromUtf8(name.get<std::string>());
    r.fadeTime = number(dev, "Fade_time", index, 0, 15);
    r.fadeRate = number(dev, "Fade_rate", index, 0, 15);
    r.min = number(dev, "Min", index, 0, 255);
    r.max = number(dev, "Max", index, 0, 255);
    r.sysFailure = number(dev, "Sys_failure", index, 0, 255);
    r.powerOn = number(dev, "Power_on", index, 0, 255);
    r.physMin = number(dev, "Phys_min", index, 0, 255);
    // physMin is left out of the count because gear need not report it, and its absence loses
    // nothing that a load would write.
    for (int v : {r.type, r.fadeTime, r.fadeRate, r.min, r.max, r.sysFailure, r.powerOn})
        if (v < 0)
            ++missing;

    r.groupsLo = 0;
    r.groupsHi = 0;
    for (int g = 0; g < kGroupCount; ++g) {
        const std::string key = profile::GroupKey(g);
        const Json& grp = member(dev, key.c_str(), index);
        if (!grp.is_object())
            throw Refusal{QStringLiteral("Группа %1 устройства %2 записана неверно")
                              .arg(g).arg(deviceLabel(index))};
        const int p = number(grp, "Presence", index, 0, 1);
        const Json& gname = member(grp, "Name", index);
        if (!gname.is_string())
            throw Refusal{QStringLiteral("Имя группы %1 у устройства %2 записано неверно")
                              .arg(g).arg(deviceLabel(index))};
        const std::string text = gname.get<std::string>();
        // A default name is kept as an empty string, the form BuildProfileFile expects for an
        // unnamed group, so saving the parsed profile again gives the same default text.
        groupNames[g] = text == profile::DefaultGroupName(g) ? QString() : profile::FromUtf8(text);
        int& mask = g < 8 ? r.groupsLo : r.groupsHi;
        // One unknown group makes its whole half unknown, and later groups can't bring it back:
        // presences 1, -1, 1 for groups 0 to 2 take the mask from 1 to -1, where it stays. Without
        // unknowns, group 10 sets bit 2 of groupsHi, adding 4.
        if (p == -1)
            mask = -1;
        else if (p == 1 && mask != -1)
            mask |= 1 << (g % 8);
    }
    for (int s = 0; s < kSceneCount; ++s) {
        r.scenes[s] = number(dev, profile::SceneKey(s), index, 0, 255, true);
        if (r.scenes[s] < 0)
            ++missing;
    }
    if (r.groupsLo < 0)
        ++missing;
    // An unknown half counts as one missing value, however many of its eight groups were given as
    // -1.
    if (r.groupsHi < 0)
        ++missing;
    return r;
}

}  // namespace

QByteArray BuildProfileFile(const std::vector<ProfileRecord>& records,
                            const std::array<QString, kGroupCount>& groupNames) {
    Json devices = Json::array();
    for (const ProfileRecord& r : records) {
        // An empty slot has no address; a device is saved whatever its name.
        if (r.addr < 0 || r.addr >= kAddressCount)
            continue;
        Json d = Json::object();
        d["Address"] = num(r.addr);
        d["Type"] = num(r.type);
        d["Name"] = profile::Utf8(r.name);
        d["Fade_time"] = num(r.fadeTime);
        d["Fade_rate"] = num(r.fadeRate);
        d["Min"] = num(r.min);
        d["Max"] = num(r.max);
        d["Sys_failure"] = num(r.sysFailure);
        d["Power_on"] = num(r.powerOn);
        d["Phys_min"] = num(r.physMin);
        for (int g = 0; g < kGroupCount; ++g) {
            Json grp = Json::object();
            grp["Name"] = groupNames[g].isEmpty() ? profile::DefaultGroupName(g)
                                                  : profile::Utf8(groupNames[g]);
            grp["Presence"] = presence(r, g);
            d[profile::GroupKey(g)] = std::move(grp);
        }
        for (int s = 0; s < kSceneCount; ++s)
            d[profile::SceneKey(s)] = num(r.scenes[s]);
        devices.push_back(std::move(d));
    }
    Json doc = Json::object();
    doc[profile::kDevicesKey] = std::move(devices);
    return profile::Serialize(doc);
}

ProfileParse ParseProfileFile(const QByteArray& bytes) {
    ProfileParse out;
    const auto doc = profile::Parse(bytes);
    if (!doc) {
        out.error = QStringLiteral("Файл не является профилем сети DALI");
        return out;
    }
    // The size test comes before any device is read, so an oversized list is refused without
    // looking at its contents.
    const Json& devices = (*doc)[profile::kDevicesKey];
    if (devices.size() > static_cast<std::size_t>(kAddressCount)) {
        out.error = QStringLiteral("В профиле %1 устройств, в сети DALI их не может быть больше 64")
                        .arg(devices.size());
        return out;
    }
    ParsedProfile p;
    std::array<QString, kGroupCount> names{};
    std::set<int> seen;
    try {
        int index = 0;
        for (const Json& dev : devices) {
            ProfileRecord r = readDevice(dev, index, names, p.missing);
            // insert().second is false when the address was already in the set. Unique addresses
            // in 0..63 are what let ApplyProfileToNetwork index its tables directly, with one
            // record per slot.
            if (!seen.insert(r.addr).second)
                throw Refusal{QStringLiteral("Адрес %1 встречается в профиле дважды").arg(r.addr)};
            p.records.push_back(std::move(r));
            ++index;
        }
    } catch (const Refusal& r) {
        // The half-filled p is dropped here: out.profile stays unset, so a caller never sees part
        // of a refused file.
        out.error = r.text;
        return out;
    }
    // With no devices, names holds only blanks that no file gave. Leaving groupNames unset keeps
    // ApplyProfileToNetwork from erasing the names already in the group list.
    if (!p.records.empty())
        p.groupNames = names;
    out.profile = std::move(p);
    return out;
}

// Relies on the checks of ParseProfileFile: addresses are used as indexes without a range test.
// Clearing comes first, so slots without a record end up empty instead of keeping the previous
// network's devices.
void ApplyProfileToNetwork(NetworkModel& net, const ParsedProfile& profile) {
    dev_struct& nd = net.net_devices;
    nd.Clear();
    net.korvis_flag.fill(0);
    for (const ProfileRecord& r : profile.records) {
        const int a = r.addr;
        nd.present[a] = 1;
        nd.short_addr[a] = static_cast<std::uint8_t>(a);
        nd.dev_type[a] = r.type;
        net.korvis_flag[a] = IsKorvisType(r.type) ? 1 : 0;
        nd.name[a] = r.name;
        net.saved_names[a] = r.name;
        // The table mask joins both halves, so it is set only when both are known: groupsHi = 4
        // and groupsLo = 3 give 4 * 256 + 3 = 1027, that is groups 0, 1 and 10. Otherwise the slot
        // keeps what Clear left.
        if (r.groupsLo >= 0 && r.groupsHi >= 0)
            nd.group_mask[a] = r.groupsHi * 256 + r.groupsLo;
    }
    if (profile.groupNames)
        net.group_list.group_name = *profile.groupNames;
    net.NamesFromTypes = false;
}

// --- Bus work ---------------------------------------------------------------------------------

namespace {

// An unset hook counts as "not cancelled", so callers may leave it out.
bool cancelled(const ProfileBusHooks& h) { return h.cancelled && h.cancelled(); }

// A dropped TCP link ends the link: from then on nothing is sent and a query gives 0, which
// must not pass for a device's answer.
bool linkLost(dali::Dali& dali) { return dali.link().LinkState.load() == link::kNotConnected; }

}  // namespace

// Walks the addresses in order and fills the record at the same index. Records completed before a
// cancel stay in the result, and the device being read may be left with part of its values at -1.
ProfileReadResult ReadProfileFromBus(dali::Dali& dali, dali::DaliBusState& flags,
                                     const std::array<int, kAddressCount>& types,
                                     const std::array<QString, kAddressCount>& names,
                                     const ProfileBusHooks& hooks) {
    ProfileReadResult res;
    res.records.resize(kAddressCount);
    int n = 0;
    for (int t : types)
        if (t != -1)
            ++n;
    // Whole percent per device, rounded down, so the steps never add up to more than 100: three
    // devices give 33 each and end at 99. The zero case avoids a division by zero when no slot is
    // occupied.
    const int step = n > 0 ? 100 / n : 0;
    // The link is tested before each query because a query on a dead link would return 0 as if the
    // device had said so. The loop goes on after a loss, so each remaining occupied address gets
    // its own failure entry.
    auto ask = [&](int a, int c) {
        return linkLost(dali) ? dali::DaliResult::notSent(dali::NotSentWhy::NoLink)
                              : dali.DaliQueryWithResendResult(a, c, flags);
    };
    auto fail = [&](int a, const char* key, const dali::DaliResult& r) {
        ++res.errors;
        // errors counts each failed value, while failures keeps just the first one per address, so
        // a device that fails on Min and then on Max adds two errors and one entry.
        const bool named = std::any_of(res.failures.begin(), res.failures.end(),
                                       [a](const AddressFailure& f) { return f.addr == a; });
        if (!named)
            res.failures.push_back(
                {a, QStringLiteral("%1: %2").arg(QString::fromLatin1(key), dali::DaliFailureText(r)), r.outcome});
    };
    // The answer, or -1 with the error counted. A plain no answer is not counted when the
    // value is optional.
    auto query = [&](int a, int c, const char* key, bool optional = false) {
        const dali::DaliResult r = ask(a, c);
        if (r.answered())
            return r.value;
        if (!(optional && r.outcome == dali::DaliOutcome::NoAnswer))
            fail(a, key, r);
        return -1;
    };
    for (int a = 0; a < kAddressCount; ++a) {
        if (cancelled(hooks)) {
            res.cancelled = true;
            break;
        }
        if (types[a] == -1)
            continue;  // the record stays empty (no address)
        ProfileRecord& r = res.records[a];
        r.addr = a;
        r.type = types[a];
        r.name = names[a];
        // Only used to see whether the device answers; the type saved is the one passed in. A
        // silent device costs one error here instead of one for each value, and its record keeps
        // address, type and name with the rest unknown.
        if (const dali::DaliResult t = ask(a, dali::QueryDeviceType); !t.answered()) {
            fail(a, "Type", t);
            continue;
        }
        if (hooks.addProgress)
            hooks.addProgress(step);
        const int fade = query(a, dali::QueryFadeTimeFadeRate, "Fade_time");
        // One answer carries both values, fade time in the high four bits and fade rate in the low
        // four: 115 (0x73) gives time 7 and rate 3. The test keeps a failed query's -1 from being
        // split into numbers.
        if (fade >= 0) {
            r.fadeTime = fade / 16;
            r.fadeRate = fade % 16;
        }
        r.min = query(a, dali::QueryMinLevel, "Min");
        r.max = query(a, dali::QueryMaxLevel, "Max");
        r.sysFailure = query(a, dali::QuerySystemFailureLevel, "Sys_failure");
        r.powerOn = query(a, dali::QueryPowerOnLevel, "Power_on");
        r.physMin = query(a, dali::QueryPhysicalMinimumLevel, "Phys_min", true);
        if (cancelled(hooks)) {
            res.cancelled = true;
            break;
        }
        r.groupsHi = query(a, dali::QueryGroups8To15, "G8-G15");
        r.groupsLo = query(a, dali::QueryGroups0To7, "G0-G7");
        if (cancelled(hooks)) {
            res.cancelled = true;
            break;
        }
        for (int s = 0; s < kSceneCount; ++s) {
            if (cancelled(hooks)) {
                res.cancelled = true;
                break;
            }
            r.scenes[s] = query(a, dali::QuerySceneLevel0 + s, profile::SceneKey(s).c_str());
        }
        // The break inside the scene loop leaves only that loop; this one ends the walk over the
        // addresses.
        if (res.cancelled)
            break;
    }
    return res;
}

// Expects r.addr to be a valid short address. Frames that did not go out are listed in unwritten
// and the work continues; only the stop hook or a lost link ends it early, with interrupted set.
DeviceWriteResult WriteProfileDevice(dali::Dali& dali, dali::DaliBusState& flags,
                                     const ProfileRecord& r, const std::function<bool()>& stopHook) {
    DeviceWriteResult res;
    const int a = r.addr;
    auto stop = [&] { return (stopHook && stopHook()) || linkLost(dali); };
    // Unknown values are skipped, leaving the gear's own setting as it is. Min may be stored
    // twice, so the key is added to unwritten only once.
    auto store = [&](int command, int value, const char* key) {
        if (value >= 0 && !dali.DaliSendConfigWithValue(a, command, value, flags)
            && !res.unwritten.contains(QLatin1String(key)))
            res.unwritten << QString::fromLatin1(key);
    };
    auto ask = [&](int c) {
        return linkLost(dali) ? dali::DaliResult::notSent(dali::NotSentWhy::NoLink)
                              : dali.DaliQueryWithResendResult(a, c, flags);
    };
    store(dali::StoreDtrAsFadeTime, r.fadeTime, "Fade_time");
    store(dali::StoreDtrAsFadeRate, r.fadeRate, "Fade_rate");
    // The gear keeps min <= max: a minimum above the old maximum is cut to it. The minimum
    // is read back after the maximum and stored again when it did not take.
    store(dali::StoreDtrAsMinLevel, r.min, "Min");
    // Example for the order: the gear holds a maximum of 100 and the profile has 120 to 200. Min
    // is cut to 100, Max becomes 200, the read-back gives 100 instead of 120, and the second store
    // of Min then fits.
    store(dali::StoreDtrAsMaxLevel, r.max, "Max");
    // Read-backs poll until the gear has answered: the stores before them may still be
    // queued on the bus.
    if (r.min >= 0 && ask(dali::QueryMinLevel).answer() != std::optional<int>(r.min))
        store(dali::StoreDtrAsMinLevel, r.min, "Min");
    store(dali::StoreDtrAsSystemFailureLevel, r.sysFailure, "Sys_failure");
    store(dali::StoreDtrAsPowerOnLevel, r.powerOn, "Power_on");
    if (stop()) {
        res.interrupted = true;
        return res;
    }
    // A half with any unknown group is left alone entirely. In a known half every group gets a
    // command, removals included, because the gear may still belong to groups the profile does not
    // have.
    const std::pair<int, int> halves[] = {{r.groupsLo, 0}, {r.groupsHi, 8}};
    for (auto [mask, first] : halves) {
        if (mask < 0)
            continue;
        for (int i = 0; i < 8; ++i) {
            if (stop()) {
                res.interrupted = true;
                return res;
            }
            // For the upper half first is 8: with mask 5, bits 0 and 2 add the device to groups 8
            // and 10, and the other six commands remove it from 9 and 11 to 15.
            const int g = first + i;
            if (!dali.DaliSendCommandTwice(
                    a, (mask >> i & 1) ? dali::AddToGroup0 + g : dali::RemoveFromGroup0 + g, flags))
                res.unwritten << QStringLiteral("G%1").arg(g);
        }
    }
    for (int s = 0; s < kSceneCount; ++s) {
        if (stop()) {
            res.interrupted = true;
            return res;
        }
        store(dali::StoreDtrAsScene0 + s, r.scenes[s], profile::SceneKey(s).c_str());
    }
    // Only the link matters here: all settings have been sent by now, so a cancel has nothing left
    // to cut short, but the read-back needs a live link.
    if (linkLost(dali)) {
        res.interrupted = true;
        return res;
    }
    // What matters most to read back: the levels the gear may have limited.
    const auto check = [&](const char* what, int command, int want) {
        // An unknown value was never stored, so there is nothing to compare the gear's answer
        // with.
        if (want < 0)
            return;
        const dali::DaliResult got = ask(command);
        if (!got.answered() || got.value != want)
            res.mismatches << QStringLiteral("[A%1] %2: %3 (в профиле %4)")
                                  .arg(a)
                                  .arg(QString::fromUtf8(what))
                                  .arg(got.answered() ? QString::number(got.value) : dali::DaliFailureText(got))
                                  .arg(want);
    };
    check("Min", dali::QueryMinLevel, r.min);
    check("Max", dali::QueryMaxLevel, r.max);
    return res;
}

ProfileWriteResult WriteProfileToBus(dali::Dali& dali, dali::DaliBusState& flags,
                                     const ParsedProfile& profile, const ProfileBusHooks& hooks) {
    ProfileWriteResult res;
    const int count = static_cast<int>(profile.records.size());
    const int step = count > 0 ? 100 / count : 0;
    // A dropped link ends the load as a cancel does: the report says how far it got.
    auto stop = [&] { return cancelled(hooks) || linkLost(dali); };
    for (const ProfileRecord& r : profile.records) {
        if (stop()) {
            res.cancelled = true;
            break;
        }
        const int a = r.addr;
        // An exchange lost on the link is asked again before the device counts as unreachable;
        // a garbled answer (two devices on one address) is left to the user as one.
        dali::DaliResult seen;
        // At least one attempt is made even if the retry setting is 0; otherwise seen would keep
        // its initial state and the device would be judged without being asked.
        const int attempts = std::max(1, dali.link().timings().retryCount);
        for (int i = 0; i < attempts; ++i) {
            seen = dali.DaliQueryResult(a, dali::QueryDeviceType, flags);
            if (seen.outcome != dali::DaliOutcome::Lost
                && !(seen.outcome == dali::DaliOutcome::NotSent && seen.why == dali::NotSentWhy::FrameLost))
                break;
        }
        const bool answered = seen.answered();
        // Tested before the unreachable question, so a dropped link ends the load instead of
        // asking the user about each remaining device.
        if (linkLost(dali)) {
            res.cancelled = true;
            break;
        }
        // Without a writeUnreachable hook, a device that does not answer is skipped.
        if (!answered && !(hooks.writeUnreachable && hooks.writeUnreachable(a))) {
            ++res.skipped;
            continue;
        }
        // Set before the writing and reset to -1 after it, so it names a device only when the loop
        // is left in the middle of one. A stop between devices leaves -1, and ProfileWriteReport
        // then omits the "partly written" phrase.
        res.interruptedAt = a;
        const DeviceWriteResult d
            = WriteProfileDevice(dali, flags, r, [&] { return cancelled(hooks); });
        if (d.interrupted) {
            res.cancelled = true;
            break;
        }
        res.mismatches << d.mismatches;
        res.interruptedAt = -1;
        // A device with values that never went out is not written to the end.
        if (d.unwritten.isEmpty())
            ++res.written;
        else
            res.mismatches << QStringLiteral("[A%1] не записано: %2")
                                  .arg(a)
                                  .arg(d.unwritten.join(QStringLiteral(", ")));
        if (hooks.addProgress)
            hooks.addProgress(step);
        if (hooks.refreshViews)
            hooks.refreshViews();
    }
    return res;
}

QString ProfileWriteReport(const ProfileWriteResult& r, int deviceCount) {
    // A cancelled load gets a text even without mismatches, since devices after the stop were not
    // touched.
    if (!r.cancelled && r.mismatches.isEmpty())
        return QString();
    QString text;
    if (r.cancelled) {
        text = QStringLiteral("Загрузка профиля прервана.\n\rПараметры записаны полностью в %1 из %2 устройств")
                   .arg(r.written)
                   .arg(deviceCount);
        if (r.interruptedAt >= 0)
            text += QStringLiteral(",\n\rв устройство A%1 - частично").arg(r.interruptedAt);
        text += QStringLiteral(". Остальные устройства не изменены.");
    } else {
        text = QStringLiteral("Параметры записаны в %1 из %2 устройств.").arg(r.written).arg(deviceCount);
    }
    if (!r.mismatches.isEmpty())
        text += QStringLiteral("\n\rНе все параметры удалось записать:\n\r")
                + r.mismatches.join(QStringLiteral("\n\r"));
    return text;
}

}  // namespace dalicfg::model
