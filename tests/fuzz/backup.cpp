// The working backup read as editor mode reads it: every query of a few addresses, then
// storing commands, names and group names, each read back. Input: the whole file.
#include "model/Dali_backup.h"
#include "tests/fuzz/FuzzInput.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <QTemporaryDir>

using dalicfg::model::Backup;

namespace {

QString backupPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("bckp.tmp"));
    return path;
}

bool writeFile(const QString& path, const std::uint8_t* data, std::size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size))
           == static_cast<qint64>(size);
}

constexpr int kAddresses[] = {0, 1, 4, 7, 63};
constexpr int kQueries[] = {144, 153, 154, 160, 161, 162, 163, 164, 165, 176, 179, 191, 192, 193, 170};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = backupPath();
    if (!writeFile(path, data, size))
        return 0;
    Backup b(path, QString());
    FUZZ_CHECK(b.BackupUsable());
    FUZZ_CHECK(!b.BackupHasDevice(-1) && !b.BackupHasDevice(64));

    // Every query editor mode answers, for the first device found; a missing one answers none.
    int present = -1;
    for (int addr : kAddresses) {
        if (!b.BackupHasDevice(addr)) {
            FUZZ_CHECK(b.BackupQuery(addr, 161) == -1);
            continue;
        }
        present = addr;
        break;
    }
    if (present >= 0) {
        for (int cmd : kQueries) {
            const int answer = b.BackupQuery(present, cmd);
            FUZZ_CHECK(answer >= -1 && answer <= 255);
        }
    }
    if (present < 0)
        return 0;
    // The device found carries that address, as decimal text or as a number, not wrapped.
    {
        bool carried = false;
        const auto doc = nlohmann::ordered_json::parse(
            data + (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0), data + size,
            nullptr, false);
        for (const auto& dev : doc["DALI Devices"]) {
            if (!dev.is_object() || !dev.contains("Address"))
                continue;
            const auto& a = dev["Address"];
            if ((a.is_string() && a.get<std::string>() == std::to_string(present))
                || (a.is_number_integer() && a.get<long long>() == present))
                carried = true;
        }
        FUZZ_CHECK(carried);
    }

    // What is stored must read back as stored, and the file must stay a backup.
    const int value = static_cast<int>(size % 256);
    const int scene = static_cast<int>(size % 16);
    const int group = static_cast<int>((size / 16) % 16);
    FUZZ_CHECK(b.BackupCommand(present, 42, value) == Backup::kApplied);
    FUZZ_CHECK(b.BackupQuery(present, 161) == value);
    FUZZ_CHECK(b.BackupCommand(present, 64 + scene, value) == Backup::kApplied);
    FUZZ_CHECK(b.BackupQuery(present, 176 + scene) == value);
    FUZZ_CHECK(b.BackupCommand(present, 96 + group, 0) == Backup::kApplied);
    FUZZ_CHECK((b.BackupQuery(present, group < 8 ? 192 : 193) >> (group % 8) & 1) == 1);
    FUZZ_CHECK(b.BackupCommand(present, 112 + group, 0) == Backup::kApplied);
    FUZZ_CHECK((b.BackupQuery(present, group < 8 ? 192 : 193) >> (group % 8) & 1) == 0);
    FUZZ_CHECK(b.BackupCommand(present, 200, value) == Backup::kNotRepresented);
    FUZZ_CHECK(b.BackupSetName(present, QStringLiteral("Коридор \"1\"\\")) == Backup::kApplied);
    FUZZ_CHECK(b.BackupSetGroupName(group, QStringLiteral("Группа")) == Backup::kApplied);
    FUZZ_CHECK(b.BackupHasDevice(present));
    FUZZ_CHECK(b.BackupQuery(present, 161) == value);
    return 0;
}
