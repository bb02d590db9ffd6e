#pragma once
// The in-memory DALI network: the table of the 64 short addresses, the four row lists derived
// from it for the list boxes, the group table and the per-address side arrays. One NetworkModel
// is owned by the program; every test makes its own.
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>

namespace dalicfg::model {

inline constexpr int kAddressCount = 64;
inline constexpr int kGroupCount = 16;

// 64 device slots, field by field, plus the row count (or the search cursor for net_devices).
struct dev_struct {
    std::array<std::uint8_t, kAddressCount> present{};
    std::array<std::uint8_t, kAddressCount> short_addr{};
    std::array<std::int32_t, kAddressCount> dev_type{};
    std::array<QString, kAddressCount> name{};
    std::array<std::int32_t, kAddressCount> group_mask{};
    std::uint8_t count = 0;

    dev_struct() { Clear(); }

    // Searches and compilation reset a slot this way; the group mask is left alone.
    void ResetSlot(int a);
    // Every slot emptied, group masks included, and count 0.
    void Clear();
};

struct group_list_struct {
    std::array<QString, kGroupCount> group_name{};
    // [g][a]: dev_type of address a when it is present and a member of g, else -1.
    std::array<std::array<std::int32_t, kAddressCount>, kGroupCount> members{};
    std::int32_t current_group = 0;

    group_list_struct() { Clear(); }
    void Clear();  // no members, no names, group 0 selected
};

// What the lists show of an emergency gear (device type 1): a failure, or a test that waits
// (requested or overdue). Only what the gear answered sets a mark.
enum class EmergencyMark : std::uint8_t { None, Pending, Failure };

class NetworkModel {
public:
    NetworkModel();

    dev_struct net_devices;     // indexed by short address
    dev_struct list_devices;    // every present device
    dev_struct group_devices;   // members of current_group
    dev_struct sensor_devices;  // Korvis channels (126/127 with korvis_flag)
    dev_struct led_devices;     // control gear of types 0..9
    group_list_struct group_list;
    std::array<QString, kAddressCount> saved_names{};
    std::array<std::uint8_t, kAddressCount> korvis_flag{};
    // The next search names every device by its type and overwrites saved_names.
    bool NamesFromTypes = true;
    // Per short address: the mark of the gear there and the row's tooltip saying why and when.
    std::array<EmergencyMark, kAddressCount> emergency_mark{};
    std::array<QString, kAddressCount> emergency_note{};
    void SetEmergencyMark(int addr, EmergencyMark mark, const QString& note);

    // Table part of ClearNetwork: all slots reset, count 0, saved names emptied, NamesFromTypes
    // set. The caller refreshes the views afterwards.
    void ClearNetwork();
    // Start-up state: every table emptied (group masks too), no group names or members, group 0.
    void ResetAll();
    // Rebuilds members and the four row lists from net_devices, korvis_flag and current_group.
    void RebuildTables();

    bool AnyPresent() const;
};

// --- Device kinds -----------------------------------------------------------------------------

enum class CountKind { None, Luminaire, MotionSensor, LightSensor };

CountKind CountKindOf(int devType);
bool IsLedListType(int devType);           // shown on the luminaire tab: 0..9
bool IsKorvisType(int devType);            // 126 or 127
QString DeviceListTag(int devType, bool korvis);   // "[LED] "
QString GroupListTag(int devType, bool korvis);    // "[LED]  "
QString DefaultDeviceName(int devType, bool korvis);

// --- Row texts --------------------------------------------------------------------------------

QString NetworkRowText(int addr, int devType, bool korvis, const QString& name);
QString GroupRowText(int addr, int devType, bool korvis, const QString& name);
QString PlainRowText(int addr, const QString& name);
QString GroupCaption(int group, const QString& groupName);  // selector item
QString GroupTitle(int group, const QString& groupName);    // lDLGName

// --- The view ---------------------------------------------------------------------------------

struct Counters {
    int total = 0, leds = 0, pirs = 0, lights = 0;
    bool operator==(const Counters&) const = default;
};

// Everything the network, Korvis, luminaire and VEXA tabs show of the network.
struct NetworkView {
    bool anyPresent = false;       // gbDevSettings shown, pConstructor hidden
    QStringList groupItems;        // cbDLGNum
    int currentGroup = 0;
    QString groupTitle;            // lDLGName
    QStringList devList;           // lbDevList and lbDVDevs
    QStringList groupDevs;         // lbDLGDevs
    QStringList sensorList;        // lbSensorList
    QStringList ledList;           // lbLEDList
    // The short address of each row of devList, groupDevs and ledList.
    QVector<int> devAddrs, groupAddrs, ledAddrs;
    Counters group;                // lDLGTotal, lDLGLeds, lDLGPirs, lDLGLights
    Counters network;              // lDLTotal, lDLLeds, lDLPirs, lDLLights
    bool showLedTab = false;       // pcLEDs
    bool showSensorTab = false;    // pcKV
};

// Reads the tables only; call NetworkModel::RebuildTables first.
NetworkView BuildNetworkView(const NetworkModel& net);

}  // namespace dalicfg::model
