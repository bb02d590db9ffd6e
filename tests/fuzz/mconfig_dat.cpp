// "mconfig.dat" loaded as Mirovel's start does: any existing file is read without a box, the
// missing fields take their defaults, the values are clamped, and the file is left as it was;
// saving and loading again gives the same record.
#include "mirovel/MonSettings.h"
#include "platform/DataFolder.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fuzz/FuzzInput.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace dalicfg;
using mirovel::MonSettingsRecord;

namespace {

// Every input becomes the settings file in one temporary data folder, made at start-up and shared
// by all runs. The load is judged against a model worked out here from the raw bytes, field by
// field, and then the record goes through a save and a second load. Truncating on write keeps a
// longer earlier input from leaving bytes behind.
QTemporaryDir* home;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = new QTemporaryDir;
    qputenv("XDG_DATA_HOME", home->path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testing::ScriptedPrompts prompts;
    FUZZ_CHECK(platform::EnsureDataFolder());
    const QString path = platform::dataFolderPath() + QString::fromLatin1(mirovel::kMonSettingsFile);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!writeFile(path, bytes))
        return 0;

    MonSettingsRecord s;
    FUZZ_CHECK(mirovel::LoadMonSettings(s));
    FUZZ_CHECK(prompts.calls().isEmpty());
    FUZZ_CHECK(readFile(path) == bytes);

    const MonSettingsRecord d = MonSettingsRecord::defaults();
    // The loop walks on from IP0 as if the record were an array, so the ten 32-bit fields must lie
    // together in file order.
    const std::int32_t* got = &s.IP0;
    const std::int32_t* def = &d.IP0;
    // Only complete fields count: 10 bytes give 2, so fields 2 to 9 must hold defaults.
    const int whole = static_cast<int>(std::min<std::size_t>(size, MonSettingsRecord::kFileSize) / 4);
    for (int i = 0; i < 10; ++i) {
        if (i >= whole) {
            FUZZ_CHECK(got[i] == def[i]);
            continue;
        }
        const std::int32_t raw = qFromLittleEndian<std::int32_t>(data + 4 * i);
        // The clamp is an upper bound only: 300 in field 0 becomes 255, while -5 stays -5.
        const std::int32_t cap = i < 4 ? 255 : i == 6 ? 65535 : raw;
        FUZZ_CHECK(got[i] == std::min(raw, cap));
    }

    FUZZ_CHECK(mirovel::SaveMonSettings(s));
    FUZZ_CHECK(readFile(path).size() == MonSettingsRecord::kFileSize);
    MonSettingsRecord again;
    FUZZ_CHECK(mirovel::LoadMonSettings(again));
    FUZZ_CHECK(again == s);
    return 0;
}
