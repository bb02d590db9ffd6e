// "config.dat" loaded as at start-up: an existing file of any content is read, repaired into
// range and left as it was on disk (an empty one gets the defaults); saving and loading again
// gives the same record.
#include "kestrane/Settings.h"
#include "platform/DataFolder.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fuzz/FuzzInput.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdlib>

using namespace dalicfg;
using ui::SettingsRecord;

namespace {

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

bool within(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = new QTemporaryDir;
    qputenv("XDG_DATA_HOME", home->path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testing::ScriptedPrompts prompts;  // any box is a finding: the file exists and is readable
    FUZZ_CHECK(platform::EnsureDataFolder());
    const QString path = ui::SettingsFile::folderFilePath();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!writeFile(path, bytes))
        return 0;

    SettingsRecord s;
    for (int i = 0; i < SettingsRecord::kFields; ++i)
        s.field(i) = 0x5A5A5A5A;
    FUZZ_CHECK(ui::LoadSettings(s) == 1);
    FUZZ_CHECK(prompts.calls().isEmpty());
    // Only an empty file, left by a first start cut short, is written: with the defaults.
    FUZZ_CHECK(readFile(path) == (size == 0 ? s.toBytes() : bytes));

    // Whole integers are the file's little-endian values; the repaired ones are in range.
    const int whole = static_cast<int>(std::min<std::size_t>(size, SettingsRecord::kFileSize) / 4);
    for (int i = 0; i < whole; ++i) {
        const std::int32_t raw = qFromLittleEndian<std::int32_t>(data + 4 * i);
        if (i >= 4 && i != 4 && i != 5 && i != 8 && i != 9 && i != 10 && i != 18 && i != 19)
            FUZZ_CHECK(s.field(i) == raw);
    }
    for (std::int32_t o : {s.ip0, s.ip1, s.ip2, s.ip3})
        FUZZ_CHECK(within(o, 0, 255));
    FUZZ_CHECK(within(s.retryWait, 10, 500));
    FUZZ_CHECK(within(s.retryCount, 1, 10));
    FUZZ_CHECK(within(s.tcpSlaveId, 0, 63));
    FUZZ_CHECK(within(s.tcpPort, 0, 65535));
    FUZZ_CHECK(within(s.tcpTimeout, 10, 800));
    FUZZ_CHECK(within(s.rtuReplyTimeout, 20, 5000));
    FUZZ_CHECK(within(s.rtuSendTimeout, 5, 2000));

    // What is saved loads back unchanged.
    FUZZ_CHECK(ui::SaveSettings(s) == 1);
    FUZZ_CHECK(readFile(path).size() == SettingsRecord::kFileSize);
    SettingsRecord again;
    FUZZ_CHECK(ui::LoadSettings(again) == 1);
    FUZZ_CHECK(again.toBytes() == s.toBytes());
    return 0;
}
