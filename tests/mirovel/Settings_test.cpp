// "mconfig.dat": the 40-byte layout, the defaults of a new file, the clamps, the data folder
// made when missing and both error boxes.
#include "mirovel/MonSettings.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace dalicfg::mirovel;
using dalicfg::testing::ScriptedPrompts;

namespace {

// Packs each value as four little-endian bytes whatever the host's byte order, so ten values make
// the full 40-byte file and two make a damaged one of 8 bytes.
QByteArray ints(std::initializer_list<std::int32_t> v) {
    QByteArray b;
    for (std::int32_t x : v) {
        char le[4];
        qToLittleEndian(x, le);
        b.append(le, 4);
    }
    return b;
}

// Each test gets its own data home and an empty working directory, both inside one temporary
// folder, so a file written to the wrong place shows up.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
        QDir(tmp.path()).mkpath(QStringLiteral("Kestrane"));
        QDir(tmp.path()).mkpath(QStringLiteral("cwd"));
        oldCwd = QDir::currentPath();
        QDir::setCurrent(tmp.filePath(QStringLiteral("cwd")));
    }
    // The working directory is put back while the temporary folder still exists, since tmp is
    // removed only when the fixture is destroyed. A test that expects no box also checks here that
    // none appeared.
    void TearDown() override {
        QDir::setCurrent(oldCwd);
        EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join('\n').toStdString();
    }
    QString dataFile() const { return tmp.filePath(QStringLiteral("Kestrane/mconfig.dat")); }
    // A missing file and an empty one both read as empty bytes, so comparing with non-empty
    // content also proves that the file exists.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns void because ASSERT_TRUE needs it; a failure leaves only this helper, not the
    // calling test. The QFile destructor closes the file, so the bytes are on hand for the load
    // that follows.
    static void write(const QString& path, const QByteArray& b) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }

    QTemporaryDir tmp;
    QString oldCwd;
    ScriptedPrompts prompts;
};

}  // namespace

TEST_F(SettingsFile, NewFileGetsTheDefaultsWrittenAtOnce) {
    MonSettingsRecord s;
    ASSERT_TRUE(LoadMonSettings(s));
    EXPECT_EQ(s, MonSettingsRecord::defaults());
    EXPECT_EQ(read(dataFile()), ints({1, 6, 0, 10, 0, 0, 5000, 0, 0, 0}));
}

TEST_F(SettingsFile, ExistingFileIsReadAndClamped) {
    struct Case {
        const char* name;
        QByteArray file;
        MonSettingsRecord expected;
    };
    // In the second case 300, 256 and 999 come down to 255, 255 stays, and port 70000 becomes
    // 65535.
    const Case cases[] = {
        {"as stored", ints({4, 3, 2, 1, 1, 1, 6000, 1, 1, 2}), {4, 3, 2, 1, 1, 1, 6000, 1, 1, 2}},
        {"octet 300 and port 70000", ints({300, 256, 999, 255, 0, 0, 70000, 0, 0, 0}),
         {255, 255, 255, 255, 0, 0, 65535, 0, 0, 0}},
        {"port exactly 65535 stays", ints({0, 0, 0, 0, 0, 0, 65535, 0, 0, 7}), {0, 0, 0, 0, 0, 0, 65535, 0, 0, 7}},
        // A damaged, short file: the fields it lacks take their defaults.
        {"short file", ints({9, 8}), {9, 8, 0, 10, 0, 0, 5000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening for writing truncates, so the short case really leaves 8 bytes and not the tail
        // of the case before.
        write(dataFile(), c.file);
        MonSettingsRecord s;
        ASSERT_TRUE(LoadMonSettings(s));
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(read(dataFile()), c.file) << "loading does not rewrite an existing file";
    }
}

TEST_F(SettingsFile, AMissingDataHomeIsCreatedWithItsParents) {
    const QString data = tmp.filePath(QStringLiteral("missing-home/share"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    MonSettingsRecord s;
    ASSERT_TRUE(LoadMonSettings(s));
    EXPECT_EQ(read(data + QStringLiteral("/Kestrane/mconfig.dat")), MonSettingsRecord::defaults().encode());
    // Differs from the default 5000, so the next comparison can't pass on the file the load wrote.
    s.Port = 6001;
    ASSERT_TRUE(SaveMonSettings(s));
    EXPECT_EQ(read(data + QStringLiteral("/Kestrane/mconfig.dat")), s.encode());
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("mconfig.dat"))));
}

TEST_F(SettingsFile, AnUnusableDataFolderShowsBothBoxesAndWritesNothingElsewhere) {
    // A file where the data home should be: nobody, root included, can make the folder there.
    const QString data = tmp.filePath(QStringLiteral("blocked"));
    QFile block(data);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));

    // Queued before the call, because the box is answered while the load is still running.
    prompts.expectBox(QStringLiteral("Папка данных"), dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    MonSettingsRecord s;
    EXPECT_FALSE(LoadMonSettings(s));
    EXPECT_EQ(s, MonSettingsRecord{});
    EXPECT_EQ(prompts.count(QStringLiteral("Ошибка открытия")), 1);

    prompts.expectBox(QStringLiteral("Не удалось сохранить настройки устройства: "),
                      dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    EXPECT_FALSE(SaveMonSettings(MonSettingsRecord::defaults()));
    EXPECT_EQ(prompts.count(QStringLiteral("Ошибка сохранения")), 1);
    EXPECT_TRUE(prompts.pending().isEmpty());
    // SetUp made this directory empty, so any file here would come from the failed load or save.
    EXPECT_TRUE(QDir::current().entryList(QDir::Files).isEmpty());
}
