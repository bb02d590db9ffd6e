#pragma once
// Network profile files (".dnp"): the records read from or written to the devices, the file
// they make, the checks a file must pass before anything changes, and the bus work of saving
// and loading. The windows run the bus work on a worker thread and supply the hooks.
#include "dali/Dali.h"
#include "model/DeviceSearch.h"
#include "model/Network.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace dalicfg::model {

inline constexpr int kSceneCount = 16;

// One device of a profile; -1 = unknown.
struct ProfileRecord {
    QString name;
    int addr = -1;
    int type = -1;
    int groupsLo = -1;  // groups 0-7, bit g
    int groupsHi = -1;  // groups 8-15, bit g - 8
    std::array<int, kSceneCount> scenes{};
    int fadeTime = -1;
    int fadeRate = -1;
    int min = -1;
    int max = -1;
    int sysFailure = -1;
    int powerOn = -1;
    int physMin = -1;

    ProfileRecord() { scenes.fill(-1); }
};

// The file for the records that hold a device (addr 0..63), in the order given; the group
// names are network-wide and repeated in every device ("" = unnamed).
QByteArray BuildProfileFile(const std::vector<ProfileRecord>& records,
                            const std::array<QString, kGroupCount>& groupNames);

struct ParsedProfile {
    std::vector<ProfileRecord> records;  // file order
    // The group names the file gives (the last device decides); unset when it has no devices.
    std::optional<std::array<QString, kGroupCount>> groupNames;
    int missing = 0;  // unknown values
};

struct ProfileParse {
    std::optional<ParsedProfile> profile;
    QString error;  // why the file was refused, for the message box
};

// Parses and checks the whole file; nothing is refused later. A file that is not this format,
// has more than 64 devices, an address twice, or a value out of its range is refused.
ProfileParse ParseProfileFile(const QByteArray& bytes);

// The load's commit to the tables: every slot reset (group masks too), one slot per record,
// Korvis flags and saved names, the group names. The caller refreshes the views.
void ApplyProfileToNetwork(NetworkModel& net, const ParsedProfile& profile);

// --- The bus work -----------------------------------------------------------------------------

struct ProfileBusHooks {
    std::function<bool()> cancelled;
    std::function<void(int step)> addProgress;
    // "Устройство недоступно..." answered Yes: write the device anyway.
    std::function<bool(int addr)> writeUnreachable;
    std::function<void()> refreshViews;
};

struct ProfileReadResult {
    std::vector<ProfileRecord> records;  // 64, indexed by short address; addr -1 = empty slot
    int errors = 0;
    // Per address with errors, the first value that was not read and why ("Min: нет ответа").
    std::vector<AddressFailure> failures;
    bool cancelled = false;
};

// Reads every occupied slot (type != -1) from its device, each value re-sent as the retry
// setting says. Only an answer becomes a value; any other outcome leaves it -1 and counts as
// an error, except the physical minimum's plain no answer (gear need not know it).
ProfileReadResult ReadProfileFromBus(dali::Dali& dali, dali::DaliBusState& flags,
                                     const std::array<int, kAddressCount>& types,
                                     const std::array<QString, kAddressCount>& names,
                                     const ProfileBusHooks& hooks);

struct ProfileWriteResult {
    int written = 0;        // devices written to the end
    int skipped = 0;        // unreachable devices the user chose to leave
    int interruptedAt = -1; // address whose writing the cancel cut short
    bool cancelled = false;
    // "[A5] Min: 150 (в профиле 160)" for values that did not take, "[A5] не записано: Min,
    // Scene 3" for values whose frames did not go out
    QStringList mismatches;
};

// The load's work for one device: fade time and rate, the levels (the minimum stored again
// when the old maximum cut it), the groups of each known half, the scenes, then the minimum
// and maximum read back. `stop` is asked between the parts; a lost link stops it too.
struct DeviceWriteResult {
    bool interrupted = false;  // stopped part-way: the rest of the device is untouched
    QStringList unwritten;     // keys whose frames did not go out ("Min", "G3", "Scene 2")
    QStringList mismatches;    // "[A5] Min: 150 (в профиле 160)"
};
DeviceWriteResult WriteProfileDevice(dali::Dali& dali, dali::DaliBusState& flags,
                                     const ProfileRecord& record, const std::function<bool()>& stop);

ProfileWriteResult WriteProfileToBus(dali::Dali& dali, dali::DaliBusState& flags,
                                     const ParsedProfile& profile, const ProfileBusHooks& hooks);

// The text shown after a load that did not write everything, or empty when it did.
QString ProfileWriteReport(const ProfileWriteResult& r, int deviceCount);

}  // namespace dalicfg::model
