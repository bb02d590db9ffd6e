/*
 * Answers DALI queries and carries out DALI commands on a JSON file of devices instead of on the
 * bus. No document is kept in memory: each query reads and parses the file again, and each change
 * rewrites it whole. BackupUsable chooses between the main and the fallback path and sets active_,
 * which the other methods then read and write, so they call it first, except for BackupHasDevice.
 * Command numbers are mapped to members of the device object found by its address.
 */
#include "model/Dali_backup.h"

#include "model/ProfileJson.h"
#include "platform/DataFolder.h"

#include <QFile>

#include <optional>
#include <string>

namespace dalicfg::model {

namespace {

using profile::Json;
using profile::GroupKey;
using profile::ReadWhole;
using profile::SceneKey;
using profile::ToInt;
using profile::Parse;
using profile::Serialize;

constexpr const char* kDevices = profile::kDevicesKey;


// The first device object whose "Address" equals addr.
Json* findDevice(Json& doc, int addr) {
    for (Json& dev : doc[kDevices]) {
        if (!dev.is_object())
            continue;
        // An Address that ToInt cannot read matches no device. If two devices share an address,
        // the later one is never reached.
        auto a = dev.find("Address");
        if (a != dev.end() && ToInt(*a) == addr)
            return &dev;
    }
    return nullptr;
}

// A stored value as a DALI answer: 0..255, or -1 when unknown or not a byte.
int answerFrom(const Json& dev, const char* key, bool maskWord = false) {
    auto it = dev.find(key);
    if (it == dev.end())
        return -1;
    // Only scene lookups pass maskWord; for other members the word goes through ToInt like any
    // other text.
    if (maskWord && it->is_string() && it->get_ref<const std::string&>() == "MASK")
        return 255;
    const auto v = ToInt(*it);
    // A number outside a byte is treated as unknown, not cut: 256 gives -1, not 0.
    if (!v || *v < 0 || *v > 255)
        return -1;
    return *v;
}


// Any stored "Presence" other than "0" reads as membership, "-1" (unknown) included. A device
// object without the group member at all is not a member.
bool inGroup(const Json& dev, int g) {
    auto grp = dev.find(GroupKey(g));
    if (grp == dev.end() || !grp->is_object())
        return false;
    auto p = grp->find("Presence");
    if (p == grp->end())
        return false;
    // Absence is the string "0", the form setPresence writes.
    return !(p->is_string() && p->get_ref<const std::string&>() == "0");
}

// Removes key and appends it again, so an edited member ends its object.
void moveToEnd(Json& obj, const std::string& key, Json value) {
    // Erasing first is what moves the member: assigning to an existing key would leave it in its
    // old place.
    obj.erase(key);
    obj[key] = std::move(value);
}

void setPresence(Json& dev, int g, const char* presence) {
    const std::string key = GroupKey(g);
    auto grp = dev.find(key);
    if (grp == dev.end() || !grp->is_object()) {
        // A missing or malformed group member is replaced by a complete one with the default name,
        // since inGroup needs an object. An existing group keeps its name and only has its
        // Presence changed.
        Json fresh = Json::object();
        fresh["Name"] = profile::DefaultGroupName(g);
        fresh["Presence"] = presence;
        moveToEnd(dev, key, std::move(fresh));
        return;
    }
    moveToEnd(*grp, "Presence", presence);
}

}  // namespace

// Until BackupUsable has run, active_ is the main path.
Backup::Backup(QString path, QString fallbackPath)
    : path_(std::move(path)), fallback_(std::move(fallbackPath)), active_(path_) {}

bool Backup::store(const QString& path, const QByteArray& bytes) {
    // Cleared first, so the error text belongs to the latest write and is empty after a good one.
    lastWriteError_.clear();
    return profile::WriteWhole(path, bytes, &lastWriteError_);
}

QString Backup::defaultPath() { return platform::dataFolderPath() + QStringLiteral("bckp.tmp"); }

QByteArray Backup::emptyDocument() {
    Json doc = Json::object();
    doc[kDevices] = Json::array();
    return Serialize(doc);
}

// The check is repeated on each call, so active_ can move to the fallback, or back to the main
// path, between two operations.
bool Backup::BackupUsable() {
    const auto tryPath = [this](const QString& p) {
        QFile f(p);
        // ReadWrite tests both rights without truncating the file. The content is not parsed here,
        // so a usable file may still fail to parse later.
        if (f.exists())
            return f.open(QIODevice::ReadWrite);
        if (!store(p, emptyDocument()))
            return false;
        // A failure to narrow the permissions is not reported; the new file counts as usable
        // either way.
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    };
    if (tryPath(path_)) {
        active_ = path_;
        usable_ = true;
    } else if (!fallback_.isEmpty() && tryPath(fallback_)) {
        active_ = fallback_;
        usable_ = true;
    } else {
        // With neither path usable, active_ returns to the main path, so it never keeps a stale
        // fallback.
        active_ = path_;
        usable_ = false;
    }
    return usable_;
}

int Backup::BackupReset() {
    // Replacing the content atomically leaves the old file intact if the write fails.
    if (!BackupUsable() || !store(active_, emptyDocument()))
        resetResult_ = kResetUnusable;
    else
        resetResult_ = 0;
    return resetResult_;
}

// The reset comes before the source is read, so after kCopyFailed the old backup content is
// already gone.
int Backup::BackupLoadFrom(const QString& path) {
    const int reset = BackupReset();
    if (reset != 0)
        return reset;
    const auto bytes = ReadWhole(path);
    if (!bytes || !store(active_, *bytes))
        return kCopyFailed;
    return 0;
}

int Backup::BackupLoadBytes(const QByteArray& bytes) {
    const int reset = BackupReset();
    if (reset != 0)
        return reset;
    // The bytes are stored unparsed. Malformed content is accepted here and shows up later, as -1
    // from queries and kNoDevice from commands.
    return store(active_, bytes) ? 0 : kCopyFailed;
}

bool Backup::BackupSaveTo(const QString& path) {
    if (!BackupUsable())
        return false;
    const auto bytes = ReadWhole(active_);
    return bytes && store(path, *bytes);
}

// Does not call BackupUsable, so asking creates no file and leaves active_ alone; it reads the
// path chosen last.
bool Backup::BackupHasDevice(int addr) {
    if (addr < 0 || addr > 63)
        return false;
    const auto bytes = ReadWhole(active_);
    if (!bytes)
        return false;
    auto doc = Parse(*bytes);
    return doc && findDevice(*doc, addr) != nullptr;
}

// -1 covers every failure alike: a bad address, an unusable or unparsable file, an absent device,
// an unknown member or an unsupported command.
int Backup::BackupQuery(int addr, int cmd) {
    if (addr < 0 || addr > 63 || !BackupUsable())
        return -1;
    const auto bytes = ReadWhole(active_);
    if (!bytes)
        return -1;
    auto doc = Parse(*bytes);
    if (!doc)
        return -1;
    const Json* dev = findDevice(*doc, addr);
    if (!dev)
        return -1;

    switch (cmd) {
    // These two read no member: a device found in the file simply answers 0.
    case 144:
    case 160:
        return 0;
    case 153:
        return answerFrom(*dev, "Type");
    case 154:
        return answerFrom(*dev, "Phys_min");
    case 161:
        return answerFrom(*dev, "Max");
    case 162:
        return answerFrom(*dev, "Min");
    case 163:
        return answerFrom(*dev, "Power_on");
    case 164:
        return answerFrom(*dev, "Sys_failure");
    case 165: {
        auto t = dev->find("Fade_time");
        auto r = dev->find("Fade_rate");
        const auto time = t != dev->end() ? ToInt(*t) : std::nullopt;
        const auto rate = r != dev->end() ? ToInt(*r) : std::nullopt;
        // Negative values are refused because % would keep their sign and spoil the packed byte.
        if (!time || !rate || *time < 0 || *rate < 0)
            return -1;
        // Fade time goes in the upper four bits, fade rate in the lower: 3 and 7 give 3 * 16 + 7 =
        // 55.
        return (*time % 16) * 16 + (*rate % 16);
    }
    case 192:
    case 193: {
        // 192 covers groups 0 to 7 and 193 groups 8 to 15, with the lowest group in bit 0.
        // Membership of 8 and 10 makes 193 answer 5.
        const int first = cmd == 192 ? 0 : 8;
        int bits = 0;
        for (int g = 0; g < 8; ++g)
            if (inGroup(*dev, first + g))
                bits |= 1 << g;
        return bits;
    }
    default:
        // The scene number is the offset from 176, so 180 reads scene 4. A stored "MASK" answers
        // 255.
        if (cmd >= 176 && cmd <= 191)
            return answerFrom(*dev, SceneKey(cmd - 176).c_str(), true);
        return -1;
    }
}

int Backup::BackupCommand(int addr, int cmd, int value) {
    if (!BackupUsable())
        return kUnusable;
    const auto bytes = ReadWhole(active_);
    auto doc = bytes ? Parse(*bytes) : std::nullopt;
    // An unreadable or unparsable file ends as kNoDevice too, not only an address out of range or
    // not found.
    Json* dev = doc && addr >= 0 && addr <= 63 ? findDevice(*doc, addr) : nullptr;
    if (!dev)
        return kNoDevice;

    // Values are stored as decimal text with no range check; a Max of 300 would be written, then
    // read back by BackupQuery as -1.
    const std::string text = std::to_string(value);
    switch (cmd) {
    case 42: moveToEnd(*dev, "Max", text); break;
    case 43: moveToEnd(*dev, "Min", text); break;
    case 44: moveToEnd(*dev, "Sys_failure", text); break;
    case 45: moveToEnd(*dev, "Power_on", text); break;
    case 46: moveToEnd(*dev, "Fade_time", text); break;
    case 47: moveToEnd(*dev, "Fade_rate", text); break;
    // Scene and group numbers are offsets within their ranges: 66 stores scene 2, 99 adds the
    // device to group 3 and 115 removes it. The group commands ignore value. Any other command
    // returns before the store, leaving the file untouched.
    default:
        if (cmd >= 64 && cmd <= 79)
            moveToEnd(*dev, SceneKey(cmd - 64), text);
        else if (cmd >= 96 && cmd <= 111)
            setPresence(*dev, cmd - 96, "1");
        else if (cmd >= 112 && cmd <= 127)
            setPresence(*dev, cmd - 112, "0");
        else
            return kNotRepresented;
    }
    // A change the file did not take is no change: the caller sees the command fail.
    return store(active_, Serialize(*doc)) ? kApplied : kUnusable;
}

int Backup::BackupSetName(int addr, const QString& name) {
    if (addr < 0 || addr > 63)
        return kNoDevice;
    if (!BackupUsable())
        return kUnusable;
    const auto bytes = ReadWhole(active_);
    auto doc = bytes ? Parse(*bytes) : std::nullopt;
    Json* dev = doc ? findDevice(*doc, addr) : nullptr;
    if (!dev)
        return kNoDevice;
    moveToEnd(*dev, "Name", name.toStdString());
    return store(active_, Serialize(*doc)) ? kApplied : kUnusable;
}

// The group name is stored in every device object, so a rename walks them all. A device without
// that group is skipped, not given one.
int Backup::BackupSetGroupName(int group, const QString& name) {
    if (!BackupUsable())
        return kUnusable;
    if (group < 0 || group > 15)
        return kNotRepresented;
    const auto bytes = ReadWhole(active_);
    auto doc = bytes ? Parse(*bytes) : std::nullopt;
    if (!doc)
        return kNoDevice;
    const std::string key = GroupKey(group);
    const std::string text = name.toStdString();
    for (Json& dev : (*doc)[kDevices]) {
        if (!dev.is_object())
            continue;
        auto grp = dev.find(key);
        if (grp == dev.end() || !grp->is_object())
            continue;
        moveToEnd(*grp, "Name", text);
    }
    // The file is written, and kApplied returned, even when no device had the group.
    return store(active_, Serialize(*doc)) ? kApplied : kUnusable;
}

}  // namespace dalicfg::model
