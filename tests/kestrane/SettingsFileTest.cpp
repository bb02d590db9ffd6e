// The settings file: layout, defaults, ranges on load, the data folder and the error boxes.
#include "ShellFixture.h"
#include "kestrane/Settings.h"
#include "tests/fixtures/Unprivileged.h"

#include <QFile>
#include <QtEndian>

#include <optional>

using namespace dalicfg;
using ui::SettingsRecord;

namespace {

// A missing file and an empty one both give an empty array, so a check on the size or bytes also
// fails when the file was never created.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed ASSERT_TRUE returns only from this helper, so the
// calling test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Has no bounds check: offset + 4 must not exceed the size of the data.
std::int32_t intAt(const QByteArray& data, int offset)
{
    return qFromLittleEndian<std::int32_t>(data.constData() + offset);
}

// These tests never call start(), so no windows exist and LoadSettings and SaveSettings are called
// directly. TearDown fails on unexpected boxes, so a test that scripts none also expects none.
class SettingsFileTest : public dalicfg::testing::ShellFixture {};

TEST_F(SettingsFileTest, FirstStartCreatesFolderAndDefaultFile)
{
    QDir(dataHome_).rmdir(QStringLiteral("Kestrane"));
    SettingsRecord s;
    s.usbComPort = 5;  // no default: the value in memory is kept
    ASSERT_EQ(ui::LoadSettings(s), 1);
    const QByteArray file = readFile(configPath());
    // Stops here if the size is wrong, since the reads below go up to byte 107. 112 bytes are 28
    // integers of four bytes.
    ASSERT_EQ(file.size(), 112);
    // offset -> default
    const std::pair<int, int> defaults[] = {
        {0, 1},   {4, 6},     {8, 0},    {12, 10},  {16, 20},  {20, 3},  {24, 0},
        {28, 0},  {32, 1},    {36, 502}, {40, 500}, {44, 0},   {48, 0},  {52, 0},
        {56, 1},  {60, 6},    {64, 0},   {68, 0},   {72, 2000}, {76, 400}, {88, 5},
        {92, 1},  {96, 1},    {100, 0},  {104, 1},
    };
    // Offsets 80, 84 and 108 are not in the table, so their contents are not checked here.
    for (auto [offset, value] : defaults)
        EXPECT_EQ(intAt(file, offset), value) << "offset " << offset;
    EXPECT_EQ(s.tcpPort, 502);
}

TEST_F(SettingsFileTest, AnEmptyFileLeftByAnInterruptedFirstStartGetsTheDefaults)
{
    QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
    writeFile(configPath(), QByteArray());
    SettingsRecord s;
    ASSERT_EQ(ui::LoadSettings(s), 1);
    SettingsRecord defaults;
    defaults.applyDefaults();
    EXPECT_EQ(s.tcpPort, 502);
    EXPECT_EQ(s.ip0, 1);
    // Compares the whole file with a separately built record, so a wrong field anywhere shows, not
    // just the two checked above.
    EXPECT_EQ(readFile(configPath()), defaults.toBytes());
}

TEST_F(SettingsFileTest, RangesRepairALoadedFile)
{
    struct Case {
        int offset;
        std::int32_t stored;
        std::int32_t loaded;
    };
    // Two kinds of repair appear. Some fields are clamped to the nearest limit (offset 0: 300
    // becomes 255; offset 36: 70000 becomes 65535), others are replaced outright (offset 16: both
    // 5 and 501 become 20). The replacement need not be the default: offset 32 defaults to 1, but
    // 64 loads as 0. Values on a limit, such as 10 at offset 16, stay.
    const Case cases[] = {
        {0, 300, 255},     {12, 256, 255},   {4, 255, 255},    {16, 5, 20},     {16, 501, 20},
        {16, 10, 10},      {20, 0, 3},       {20, 11, 3},      {20, 10, 10},    {32, 64, 0},
        {32, 63, 63},      {36, 70000, 65535}, {36, 503, 503}, {40, 9, 500},    {40, 801, 500},
        {72, 19, 2000},    {72, 5000, 5000}, {76, 4, 400},     {76, 2001, 400}, {60, 42, 42},
    };
    for (const Case& c : cases) {
        // Each case starts from a full default image with one integer changed, so no earlier case
        // can affect the result.
        SettingsRecord defaults;
        defaults.applyDefaults();
        QByteArray bytes = defaults.toBytes();
        qToLittleEndian<std::int32_t>(c.stored, bytes.data() + c.offset);
        QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
        writeFile(configPath(), bytes);
        SettingsRecord s;
        ASSERT_EQ(ui::LoadSettings(s), 1);
        // Fields are numbered in file order, four bytes each: offset 36 is field 9.
        EXPECT_EQ(s.field(c.offset / 4), c.loaded) << "offset " << c.offset << " stored " << c.stored;
        // Loading never rewrites an existing file.
        EXPECT_EQ(readFile(configPath()), bytes);
    }
}

TEST_F(SettingsFileTest, ShortDamagedFileIsReadAsFarAsItGoes)
{
    // Eighteen bytes hold four whole integers, at offsets 0 to 12, and half of a fifth. Everything
    // from offset 20 on is absent.
    QByteArray bytes(18, '\0');
    qToLittleEndian<std::int32_t>(999, bytes.data() + 0);   // octet
    qToLittleEndian<std::int32_t>(7, bytes.data() + 4);
    qToLittleEndian<std::int32_t>(3000, bytes.data() + 16);  // retry wait, cut after two bytes
    QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
    writeFile(configPath(), bytes);
    SettingsRecord s;
    // 1234 is within the port's range and differs from the default 502, so neither a repair nor
    // applied defaults could pass for the kept value.
    s.tcpPort = 1234;  // beyond the end of the file: kept
    ASSERT_EQ(ui::LoadSettings(s), 1);
    EXPECT_EQ(s.ip0, 255);
    EXPECT_EQ(s.ip1, 7);
    EXPECT_EQ(s.retryWait, 20);   // 3000 is out of range
    // The range repair also covers fields the file did not reach, not only those read from it.
    EXPECT_EQ(s.retryCount, 3);   // 0 from memory, repaired
    EXPECT_EQ(s.tcpTimeout, 500); // 0 from memory, repaired
    EXPECT_EQ(s.tcpPort, 1234);
}

TEST_F(SettingsFileTest, AMissingDataHomeIsCreatedWithItsParents)
{
    // A fresh account: not even ~/.local/share exists yet.
    const QString data = home_.filePath(QStringLiteral("missing/data"));
    // Replaces the value set in SetUp. configPath() still points into dataHome_, so the paths
    // below are spelled out.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    SettingsRecord s;
    ASSERT_EQ(ui::LoadSettings(s), 1);
    EXPECT_EQ(readFile(data + QStringLiteral("/Kestrane/config.dat")).size(), 112);
    s.tcpPort = 503;
    ASSERT_EQ(ui::SaveSettings(s), 1);
    EXPECT_EQ(intAt(readFile(data + QStringLiteral("/Kestrane/config.dat")), 36), 503);
    EXPECT_FALSE(QFileInfo::exists(cwd_ + QStringLiteral("/config.dat")));
}

TEST_F(SettingsFileTest, AnUnusableDataFolderIsSaidInABoxAndNothingIsWrittenElsewhere)
{
    // A file where the data home should be: no one, root included, can make the folder.
    const QString data = home_.filePath(QStringLiteral("blocked"));
    writeFile(data, "not a folder");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // One box for the load and one for the save, scripted before either call is made.
    prompts_.expectBox(QStringLiteral("Папка данных"))
        .expectBox(QStringLiteral("Не удалось сохранить настройки устройства: "));
    SettingsRecord s;
    s.tcpPort = 4321;
    EXPECT_EQ(ui::LoadSettings(s), -1);
    EXPECT_EQ(s.tcpPort, 4321);  // defaults are not applied
    EXPECT_EQ(ui::SaveSettings(s), -1);
    const auto calls = prompts_.calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].caption, QStringLiteral("Ошибка открытия"));
    EXPECT_TRUE(calls[0].text.contains(data + QStringLiteral("/Kestrane/"))) << calls[0].text.toStdString();
    EXPECT_EQ(calls[1].caption, QStringLiteral("Ошибка сохранения"));
    EXPECT_TRUE(prompts_.pending().isEmpty());
    // Looks for files of any name, not just config.dat, in the working folder.
    EXPECT_TRUE(QDir(cwd_).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsFileTest, AReadOnlyDataFolderKeepsTheOldFileAndSaysWhy)
{
    const QString folder = dataHome_ + QStringLiteral("/Kestrane");
    QDir().mkpath(folder);
    SettingsRecord old;
    old.applyDefaults();
    writeFile(configPath(), old.toBytes());
    // As root, a folder's mode stops nobody: the check then runs as the user "nobody".
    const bool root = geteuid() == 0;
    if (root && !dalicfg::testing::canDropPrivileges())
        GTEST_SKIP() << "no user nobody to act as";
    // QTemporaryDir creates its folder for the owner alone. Another user must be able to pass
    // through both parent folders, or the load would fail before reaching the read-only one.
    for (const QString& d : {home_.path(), dataHome_})
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Without write permission no file can be created or replaced in the folder, while its
    // contents can still be listed and opened.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
    prompts_.expectBox(QStringLiteral("Папка данных"))
        .expectBox(QStringLiteral("Не удалось сохранить настройки устройства: нет прав на запись"));
    SettingsRecord s;
    {
        // Filled only when running as root. The inner block ends its lifetime before the
        // permissions are changed back, which only the folder's owner or root may do.
        std::optional<dalicfg::testing::AsNobody> nobody;
        if (root) {
            nobody.emplace();
            ASSERT_TRUE(nobody->ok());
        }
        // The file there is still read, and the user is told the folder cannot be written.
        EXPECT_EQ(ui::LoadSettings(s), 1);
        EXPECT_EQ(s.tcpPort, 502);
        s.tcpPort = 1502;
        EXPECT_EQ(ui::SaveSettings(s), -1);
    }
    // Write permission is needed again so that the temporary home can be deleted with its
    // contents.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(prompts_.pending().isEmpty());
    // Byte for byte the old file: the failed save neither truncated it nor stored port 1502.
    EXPECT_EQ(readFile(configPath()), old.toBytes());
    EXPECT_FALSE(QFileInfo::exists(cwd_ + QStringLiteral("/config.dat")));
}

}  // namespace
