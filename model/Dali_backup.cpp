/*
 * Answers DALI queries and applies storing commands against a JSON document on disk instead of a
 * bus. A call normally runs BackupUsable() first, which picks the main or the fallback path into
 * active_; then the bytes are read, parsed and searched for the device by its "Address". An edit
 * changes the parsed document through a pointer into it and writes the whole document back. No
 * document is kept in memory between calls, only the chosen path and the last results, so each
 * call sees what the file holds at that moment.
 */
#include "model/Dali_backup.h"

#include "platform/DataFolder.h"

#include <QFile>
#include <QSaveFile>

#include <charconv>
#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dalicfg::model {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kDevices[] = "DALI Devices";
// serialize() puts these three bytes first and parse() strips them, because they are not part of
// the JSON text.
const QByteArray kBom("\xEF\xBB\xBF", 3);

// QSaveFile writes to a temporary file and commit() renames it over the target, so a failure at
// any step leaves the previous content of path in place.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// nullopt means the file could not be read; an empty file gives an empty array, which parse() then
// rejects.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll() does not report a failure itself. Without this check a partly read file would pass
    // for the whole one.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QByteArray serialize(const Json& doc) {
    // Non-ASCII text is written as UTF-8; the reader takes both that and \u escapes.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    return kBom + QByteArray::fromStdString(text) + "\r\n";
}

// A decimal integer held as a JSON string (numbers are taken too, for hand-edited files).
std::optional<int> toInt(const Json& v) {
    // A number beyond int is no value here, rather than one wrapped into range.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= INT_MAX ? std::optional<int>(static_cast<int>(v.get<std::uint64_t>()))
                                                 : std::nullopt;
    // Unsigned numbers also count as integers here, so they must be handled above: read as int64,
    // a huge one would wrap. A floating-point number passes both tests and ends as nullopt.
    if (v.is_number_integer()) {
        const std::int64_t n = v.get<std::int64_t>();
        return n >= INT_MIN && n <= INT_MAX ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
    }
    if (!v.is_string())
        return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    int out = 0;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars takes no leading space or plus sign, and ptr must reach the end: "12" gives 12
    // and "-1" gives -1, while "12x", "" and a number beyond int give nullopt.
    auto [ptr, ec] = std::from_chars(begin, end, out);
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return out;
}

// The document when it parses and has the expected top-level shape.
std::optional<Json> parse(const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith(kBom))
        body.remove(0, kBom.size());
    // With exceptions off, a syntax error comes back as a discarded value instead of a throw.
    Json doc = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    // findDevice() and BackupSetGroupName() index this key without a test of their own, so the
    // array must be known to exist here.
    auto it = doc.find(kDevices);
    if (it == doc.end() || !it->is_array())
        return std::nullopt;
    return doc;
}

// The first device object whose "Address" equals addr.
Json* findDevice(Json& doc, int addr) {
    // The pointer returned leads into doc: an edit through it is what the caller serializes, and
    // it is valid only while doc lives.
    for (Json& dev : doc[kDevices]) {
        if (!dev.is_object())
            continue;
        auto a = dev.find("Address");
        // An unreadable address is nullopt, which equals no number, so such a device is passed
        // over. "7" and 7 both match address 7.
        if (a != dev.end() && toInt(*a) == addr)
            return &dev;
    }
    return nullptr;
}

// A stored value as a DALI answer: 0..255, or -1 when unknown or not a byte.
int answerFrom(const Json& dev, const char* key, bool maskWord = false) {
    auto it = dev.find(key);
    if (it == dev.end())
        return -1;
    // Only the scene queries set maskWord; for other keys the word "MASK" is not a number and
    // reads as -1.
    if (maskWord && it->is_string() && it->get_ref<const std::string&>() == "MASK")
        return 255;
    const auto v = toInt(*it);
    if (!v || *v < 0 || *v > 255)
        return -1;
    return *v;
}

std::string groupKey(int g) { return "G" + std::to_string(g); }
std::string sceneKey(int s) { return "Scene " + std::to_string(s); }

std::string defaultGroupName(int g) {
    return QStringLiteral("Группа №%1").arg(g).toStdString();
}

// Any stored "Presence" other than "0" reads as membership, "-1" (unknown) included. A device
// object without the group member at all is not a member.
bool inGroup(const Json& dev, int g) {
    auto grp = dev.find(groupKey(g));
    if (grp == dev.end() || !grp->is_object())
        return false;
    auto p = grp->find("Presence");
    if (p == grp->end())
        return false;
    return !(p->is_string() && p->get_ref<const std::string&>() == "0");
}

// Removes key and appends it again, so an edited member ends its object.
void moveToEnd(Json& obj, const std::string& key, Json value) {
    // The JSON type keeps insertion order, and assigning to an existing key would leave it where
    // it was, hence the erase first.
    obj.erase(key);
    obj[key] = std::move(value);
}

// A missing group, or one that is not an object, is created with a default name. An existing one
// keeps its name and its place in the device; only "Presence" is replaced.
void setPresence(Json& dev, int g, const char* presence) {
    const std::string key = groupKey(g);
    auto grp = dev.find(key);
    if (grp == dev.end() || !grp->is_object()) {
        Json fresh = Json::object();
        fresh["Name"] = defaultGroupName(g);
        fresh["Presence"] = presence;
        moveToEnd(dev, key, std::move(fresh));
        return;
    }
    moveToEnd(*grp, "Presence", presence);
}

}  // namespace

// Touches no file. active_ copies path_, not path, which has already been moved from.
Backup::Backup(QString path, QString fallbackPath)
    : path_(std::move(path)), fallback_(std::move(fallbackPath)), active_(path_) {}

QString Backup::defaultPath() { return platform::dataFolderPath() + QStringLiteral("bckp.tmp"); }

QByteArray Backup::emptyDocument() {
    Json doc = Json::object();
    doc[kDevices] = Json::array();
    return serialize(doc);
}

// Tested anew at each call, so work returns to path_ as soon as it opens again. Only access is
// tested, not whether the content parses.
bool Backup::BackupUsable() {
    const auto tryPath = [](const QString& p) {
        QFile f(p);
        // An existing file that will not open fails here and is not replaced by an empty document.
        // ReadWrite does not truncate it.
        if (f.exists())
            return f.open(QIODevice::ReadWrite);
        if (!writeWhole(p, emptyDocument()))
            return false;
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
        active_ = path_;
        usable_ = false;
    }
    return usable_;
}

// BackupUsable() must come first because it chooses active_. A failed write gives the same code as
// an unusable backup.
int Backup::BackupReset() {
    // Replacing the content atomically leaves the old file intact if the write fails.
    if (!BackupUsable() || !writeWhole(active_, emptyDocument()))
        resetResult_ = kResetUnusable;
    else
        resetResult_ = 0;
    return resetResult_;
}

// The backup is emptied before the copy, so after kCopyFailed it holds the empty document, not its
// former content. The bytes are copied unparsed: 0 says they were written, not that they form a
// profile.
int Backup::BackupLoadFrom(const QString& path) {
    const int reset = BackupReset();
    if (reset != 0)
        return reset;
    const auto bytes = readWhole(path);
    if (!bytes || !writeWhole(active_, *bytes))
        return kCopyFailed;
    return 0;
}

bool Backup::BackupSaveTo(const QString& path) {
    if (!BackupUsable())
        return false;
    const auto bytes = readWhole(active_);
    return bytes && writeWhole(path, *bytes);
}

// Does not run the usability test: it reads the file the last BackupUsable() chose, or path_
// before the first one.
bool Backup::BackupHasDevice(int addr) {
    if (addr < 0 || addr > 63)
        return false;
    const auto bytes = readWhole(active_);
    if (!bytes)
        return false;
    auto doc = parse(*bytes);
    return doc && findDevice(*doc, addr) != nullptr;
}

// Every failure is -1, the same as a silent device: bad address, unusable file, unparsable
// document, unknown device or unsupported command.
int Backup::BackupQuery(int addr, int cmd) {
    if (addr < 0 || addr > 63 || !BackupUsable())
        return -1;
    const auto bytes = readWhole(active_);
    if (!bytes)
        return -1;
    auto doc = parse(*bytes);
    if (!doc)
        return -1;
    const Json* dev = findDevice(*doc, addr);
    if (!dev)
        return -1;

    switch (cmd) {
    // Status and actual level are not looked up in the file. A device that is found answers 0,
    // which tells it apart from an absent one.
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
        const auto time = t != dev->end() ? toInt(*t) : std::nullopt;
        const auto rate = r != dev->end() ? toInt(*r) : std::nullopt;
        if (!time || !rate || *time < 0 || *rate < 0)
            return -1;
        // Fade time goes in the high four bits and fade rate in the low four: time 4 and rate 7
        // give 71. The remainders keep either from spilling into the other.
        return (*time % 16) * 16 + (*rate % 16);
    }
    case 192:
    case 193: {
        // 192 covers groups 0 to 7 and 193 groups 8 to 15, so membership of group 10 alone answers
        // 4 to 193. A device in no group answers 0, not -1.
        const int first = cmd == 192 ? 0 : 8;
        int bits = 0;
        for (int g = 0; g < 8; ++g)
            if (inGroup(*dev, first + g))
                bits |= 1 << g;
        return bits;
    }
    default:
        if (cmd >= 176 && cmd <= 191)
            return answerFrom(*dev, sceneKey(cmd - 176).c_str(), true);
        return -1;
    }
}

// kNoDevice also covers a bad address and a document that cannot be read or parsed. Group commands
// ignore value.
int Backup::BackupCommand(int addr, int cmd, int value) {
    if (!BackupUsable())
        return kUnusable;
    const auto bytes = readWhole(active_);
    auto doc = bytes ? parse(*bytes) : std::nullopt;
    Json* dev = doc && addr >= 0 && addr <= 63 ? findDevice(*doc, addr) : nullptr;
    if (!dev)
        return kNoDevice;

    // Stored as a decimal string without a range check. A scene set to 255 is written as "255",
    // which answerFrom() reads the same as "MASK".
    const std::string text = std::to_string(value);
    switch (cmd) {
    case 42: moveToEnd(*dev, "Max", text); break;
    case 43: moveToEnd(*dev, "Min", text); break;
    case 44: moveToEnd(*dev, "Sys_failure", text); break;
    case 45: moveToEnd(*dev, "Power_on", text); break;
    case 46: moveToEnd(*dev, "Fade_time", text); break;
    case 47: moveToEnd(*dev, "Fade_rate", text); break;
    // The number is the offset in each range: 67 sets scene 3, 98 joins group 2 and 114 leaves it.
    // An unsupported command returns before anything is written.
    default:
        if (cmd >= 64 && cmd <= 79)
            moveToEnd(*dev, sceneKey(cmd - 64), text);
        else if (cmd >= 96 && cmd <= 111)
            setPresence(*dev, cmd - 96, "1");
        else if (cmd >= 112 && cmd <= 127)
            setPresence(*dev, cmd - 112, "0");
        else
            return kNotRepresented;
    }
    // A failed write is not reported to the user; the caller sees it like a silent device.
    writeWhole(active_, serialize(*doc));
    return kApplied;
}

int Backup::BackupSetName(int addr, const QString& name) {
    if (addr < 0 || addr > 63)
        return kNoDevice;
    if (!BackupUsable())
        return kUnusable;
    const auto bytes = readWhole(active_);
    auto doc = bytes ? parse(*bytes) : std::nullopt;
    Json* dev = doc ? findDevice(*doc, addr) : nullptr;
    if (!dev)
        return kNoDevice;
    moveToEnd(*dev, "Name", name.toStdString());
    writeWhole(active_, serialize(*doc));
    return kApplied;
}

// Renames the group in each device object that already holds it, members or not. Devices without
// it are skipped rather than given one, and the result is kApplied even when none had it.
int Backup::BackupSetGroupName(int group, const QString& name) {
    if (!BackupUsable())
        return kUnusable;
    if (group < 0 || group > 15)
        return kNotRepresented;
    const auto bytes = readWhole(active_);
    auto doc = bytes ? parse(*bytes) : std::nullopt;
    if (!doc)
        return kNoDevice;
    const std::string key = groupKey(group);
    const std::string text = name.toStdString();
    for (Json& dev : (*doc)[kDevices]) {
        if (!dev.is_object())
            continue;
        auto grp = dev.find(key);
        if (grp == dev.end() || !grp->is_object())
            continue;
        moveToEnd(*grp, "Name", text);
    }
    writeWhole(active_, serialize(*doc));
    return kApplied;
}

}  // namespace dalicfg::model
