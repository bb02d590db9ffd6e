/*
 * Keeps an in-memory table of device slots by short address and turns it into the lists, texts and
 * counts the interface shows. Callers change net_devices, korvis_flag or the selected group, then
 * RebuildTables derives the group members and the packed row tables, and BuildNetworkView reads
 * those into a NetworkView. Nothing here rebuilds by itself, so a view built after a change but
 * before RebuildTables mixes fresh presence flags and network counts with old rows. The type
 * helpers supply the tags, default names and counting classes.
 */
#include "model/Network.h"

namespace dalicfg::model {

// The index is not checked, so a must be 0..63. The type becomes -1 because 0 is a real device
// type.
void dev_struct::ResetSlot(int a) {
    present[a] = 0;
    short_addr[a] = 255;
    dev_type[a] = -1;
    name[a].clear();
}

void dev_struct::Clear() {
    for (int a = 0; a < kAddressCount; ++a) {
        ResetSlot(a);
        group_mask[a] = 0;
    }
    count = 0;
}

// -1 marks a non-member; zero would read as a member of type 0.
void group_list_struct::Clear() {
    for (auto& row : members) row.fill(-1);
    for (auto& n : group_name) n.clear();
    current_group = 0;
}

NetworkModel::NetworkModel() { ResetAll(); }

// Group masks, Korvis flags, group names and the derived row tables survive this call, so
// RebuildTables must run before the next view or the old rows stay listed.
void NetworkModel::ClearNetwork() {
    for (int a = 0; a < kAddressCount; ++a) net_devices.ResetSlot(a);
    net_devices.count = 0;
    for (auto& n : saved_names) n.clear();
    NamesFromTypes = true;
    emergency_mark.fill(EmergencyMark::None);
    for (auto& n : emergency_note) n.clear();
}

void NetworkModel::ResetAll() {
    for (dev_struct* t : {&net_devices, &list_devices, &group_devices, &sensor_devices, &led_devices})
        t->Clear();
    group_list.Clear();
    for (auto& n : saved_names) n.clear();
    korvis_flag.fill(0);
    NamesFromTypes = true;
    emergency_mark.fill(EmergencyMark::None);
    for (auto& n : emergency_note) n.clear();
}

void NetworkModel::SetEmergencyMark(int addr, EmergencyMark mark, const QString& note) {
    if (addr < 0 || addr >= kAddressCount) return;
    emergency_mark[addr] = mark;
    // Clearing a mark drops its note too, so no tooltip outlives its reason.
    emergency_note[addr] = mark == EmergencyMark::None ? QString() : note;
}

// Scans the slots because nothing here keeps net_devices.count in step with the present flags.
bool NetworkModel::AnyPresent() const {
    for (int a = 0; a < kAddressCount; ++a)
        if (net_devices.present[a]) return true;
    return false;
}

namespace {

// Clears `rows`, then appends a row for each address that passes `keep`.
template <class Keep>
void FillRows(dev_struct& rows, const dev_struct& net, Keep keep) {
    // The rows are wiped before net is read, so the two must be different tables.
    rows.Clear();
    int n = 0;
    for (int a = 0; a < kAddressCount; ++a) {
        if (!keep(a)) continue;
        rows.present[n] = net.present[a];
        // Rows are packed, so row number and address differ: with only addresses 3 and 7 kept, row
        // 1 is address 7. BuildNetworkView indexes korvis_flag by this copied value, so a present
        // slot must hold its own address here.
        rows.short_addr[n] = net.short_addr[a];
        rows.dev_type[n] = net.dev_type[a];
        rows.name[n] = net.name[a];
        ++n;
    }
    rows.count = static_cast<std::uint8_t>(n);
}

}  // namespace

// Members are filled first because the group rows below are read from them. Bit g of a group mask
// means membership of group g: mask 5 puts a device in groups 0 and 2. A present device with type
// -1 looks like a non-member and gets no group row.
void NetworkModel::RebuildTables() {
    const dev_struct& net = net_devices;
    for (int g = 0; g < kGroupCount; ++g)
        for (int a = 0; a < kAddressCount; ++a)
            group_list.members[g][a] =
                (net.present[a] && (net.group_mask[a] >> g & 1)) ? net.dev_type[a] : -1;

    FillRows(list_devices, net, [&](int a) { return net.present[a] != 0; });
    FillRows(sensor_devices, net, [&](int a) {
        return net.present[a] && IsKorvisType(net.dev_type[a]) && korvis_flag[a] == 1;
    });
    FillRows(led_devices, net,
             [&](int a) { return net.present[a] && IsLedListType(net.dev_type[a]); });

    // The group list takes its type from the membership entry, not from the slot.
    const int cur = group_list.current_group;
    group_devices.Clear();
    int n = 0;
    // An out-of-range selection leaves the group list empty instead of reading outside members.
    if (cur >= 0 && cur < kGroupCount) {
        for (int a = 0; a < kAddressCount; ++a) {
            const int t = group_list.members[cur][a];
            if (t < 0) continue;
            group_devices.present[n] = 1;
            group_devices.short_addr[n] = static_cast<std::uint8_t>(a);
            group_devices.dev_type[n] = t;
            group_devices.name[n] = net.name[a];
            ++n;
        }
    }
    group_devices.count = static_cast<std::uint8_t>(n);
}

// --- Device kinds -----------------------------------------------------------------------------

namespace {

struct Kind {
    int type;
    const char* tag;  // without the trailing spaces
    const char* name;
};

constexpr Kind kKinds[] = {
    {0, "[FLU]", "Флуор.лампа"},
    {1, "[EMR]", "Авар.свет."},
    {2, "[DSC]", "Газоразр.лампа"},
    {3, "[LVH]", "LV-галог.лампа"},
    {4, "[DIM]", "Диммер"},
    {5, "[DCC]", "DC-конвертер"},
    {6, "[LED]", "LED-светильник"},
    {7, "[SWF]", "Функ.переключ."},
    {8, "[CCT]", "Упр.цвет.темпер."},
    {9, "[SEQ]", "Секвенсер"},
    {126, "[SNS]", "Датчик движения"},
    {127, "[SNS]", "Датчик освещенности"},
    {255, "[MLT]", "Мультиустройство"},
};
constexpr const char* kUnknownTag = "[???]";
constexpr const char* kUnknownName = "Неизвестное устройство";

// Types 126 and 127 are recognised only with the Korvis flag; without it they get the same unknown
// tag and name as a type missing from the table.
const Kind* FindKind(int devType, bool korvis) {
    if (IsKorvisType(devType) && !korvis) return nullptr;
    for (const Kind& k : kKinds)
        if (k.type == devType) return &k;
    return nullptr;
}

QString BareTag(int devType, bool korvis) {
    const Kind* k = FindKind(devType, korvis);
    return QString::fromUtf8(k ? k->tag : kUnknownTag);
}

}  // namespace

// Takes no Korvis flag, so an unflagged 126 or 127 is still counted although the sensor list omits
// it. Type 255 counts as a luminaire but fails IsLedListType, so the luminaire count can exceed
// the rows of ledList.
CountKind CountKindOf(int devType) {
    if ((devType >= 0 && devType <= 9) || devType == 255) return CountKind::Luminaire;
    if (devType == 126) return CountKind::MotionSensor;
    if (devType == 127) return CountKind::LightSensor;
    return CountKind::None;
}

bool IsLedListType(int devType) { return devType >= 0 && devType <= 9; }
bool IsKorvisType(int devType) { return devType == 126 || devType == 127; }

QString DeviceListTag(int devType, bool korvis) { return BareTag(devType, korvis) + " "; }
QString GroupListTag(int devType, bool korvis) { return BareTag(devType, korvis) + "  "; }

QString DefaultDeviceName(int devType, bool korvis) {
    const Kind* k = FindKind(devType, korvis);
    return QString::fromUtf8(k ? k->name : kUnknownName);
}

// --- Row texts --------------------------------------------------------------------------------

QString NetworkRowText(int addr, int devType, bool korvis, const QString& name) {
    return "[A" + QString::number(addr) + "] " + DeviceListTag(devType, korvis) + name;
}

// Address 5, type 6 and name "Hall" give "[A5]  [LED]  Hall", with double gaps where
// NetworkRowText has single ones.
QString GroupRowText(int addr, int devType, bool korvis, const QString& name) {
    return "[A" + QString::number(addr) + "]  " + GroupListTag(devType, korvis) + name;
}

QString PlainRowText(int addr, const QString& name) {
    return "[A" + QString::number(addr) + "] " + name;
}

// Group 3 named "Hall" reads "Группа №3 - Hall", while GroupTitle gives just "Hall".
QString GroupCaption(int group, const QString& groupName) {
    QString s = QStringLiteral("Группа №") + QString::number(group);
    if (!groupName.isEmpty()) s += " - " + groupName;
    return s;
}

QString GroupTitle(int group, const QString& groupName) {
    return groupName.isEmpty() ? QStringLiteral("Группа №") + QString::number(group) : groupName;
}

// --- The view ---------------------------------------------------------------------------------

namespace {

void Count(Counters& c, int devType) {
    switch (CountKindOf(devType)) {
    case CountKind::Luminaire: ++c.leds; break;
    case CountKind::MotionSensor: ++c.pirs; break;
    case CountKind::LightSensor: ++c.lights; break;
    // Returning before the total keeps it equal to the sum of the three class counts.
    case CountKind::None: return;
    }
    ++c.total;
}

}  // namespace

NetworkView BuildNetworkView(const NetworkModel& net) {
    NetworkView v;
    const auto& nd = net.net_devices;
    const auto& gl = net.group_list;
    v.anyPresent = net.AnyPresent();

    for (int g = 0; g < kGroupCount; ++g) v.groupItems << GroupCaption(g, gl.group_name[g]);
    v.currentGroup = gl.current_group;
    const bool validGroup = v.currentGroup >= 0 && v.currentGroup < kGroupCount;
    // A selection out of range still gets a title with its number, but no name is looked up.
    v.groupTitle = GroupTitle(v.currentGroup, validGroup ? gl.group_name[v.currentGroup] : QString());

    const auto& ld = net.list_devices;
    for (int r = 0; r < ld.count; ++r) {
        const int a = ld.short_addr[r];
        // The Korvis flag is looked up by address, not by row.
        v.devList << NetworkRowText(a, ld.dev_type[r], net.korvis_flag[a] == 1, ld.name[r]);
        v.devAddrs << a;
    }
    const auto& gd = net.group_devices;
    for (int r = 0; r < gd.count; ++r) {
        const int a = gd.short_addr[r];
        v.groupDevs << GroupRowText(a, gd.dev_type[r], net.korvis_flag[a] == 1, gd.name[r]);
        v.groupAddrs << a;
    }
    const auto& sd = net.sensor_devices;
    for (int r = 0; r < sd.count; ++r) v.sensorList << PlainRowText(sd.short_addr[r], sd.name[r]);
    const auto& led = net.led_devices;
    for (int r = 0; r < led.count; ++r) {
        v.ledList << PlainRowText(led.short_addr[r], led.name[r]);
        v.ledAddrs << led.short_addr[r];
    }

    // Non-members hold -1, which Count ignores, so the whole row can be passed through.
    if (validGroup)
        for (int a = 0; a < kAddressCount; ++a) Count(v.group, gl.members[v.currentGroup][a]);
    for (int a = 0; a < kAddressCount; ++a)
        if (nd.present[a]) Count(v.network, nd.dev_type[a]);

    v.showLedTab = v.network.leds > 0;
    v.showSensorTab = v.network.pirs + v.network.lights > 0;
    return v;
}

}  // namespace dalicfg::model
