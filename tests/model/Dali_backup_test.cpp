/*
 * Exercises a JSON backup of DALI devices that answers query commands and takes storing commands
 * in place of real gear. The tests write a profile into a temporary directory, open a Backup on
 * it, call it, and then check both the returned code and the bytes left on disk. The file is the
 * shared state: a query sees what an earlier command stored, and also what a test wrote to the
 * file behind the object's back. Results follow a fixed scheme in which 0 means stored, -1 means
 * no answer, and 252 to 254 tell apart the reasons for a refused command. Member order, text
 * encoding and line ends are checked as well, since saved profiles must keep them.
 */
#include "model/Dali_backup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using dalicfg::model::Backup;
using Json = nlohmann::ordered_json;

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

// One device object in the order a profile save writes it.
Json device(int addr, const std::string& name, int type = 6) {
    // ordered_json keeps insertion order, so the sequence of assignments below is the member order
    // in the file. Sorting or regrouping them would change what the order checks compare.
    Json d = Json::object();
    d["Address"] = std::to_string(addr);
    d["Type"] = std::to_string(type);
    d["Name"] = name;
    d["Fade_time"] = "3";
    d["Fade_rate"] = "7";
    d["Min"] = "85";
    d["Max"] = "254";
    d["Sys_failure"] = "200";
    d["Power_on"] = "150";
    d["Phys_min"] = "1";
    // Groups 1 and 9 are present, one in each half of the sixteen, so queries 192 and 193 both
    // answer 0x02.
    for (int g = 0; g < 16; ++g)
        d["G" + std::to_string(g)] = Json{{"Name", "Группа №" + std::to_string(g)},
                                          {"Presence", g == 1 || g == 9 ? "1" : "0"}};
    for (int s = 0; s < 16; ++s)
        d["Scene " + std::to_string(s)] = s == 0 ? "100" : "255";
    return d;
}

// Builds the whole file: byte-order mark, compact JSON on one line, CR LF.
QByteArray fileBytes(const Json& doc) {
    return kBom + QByteArray::fromStdString(doc.dump()) + "\r\n";
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT returns from this helper but not from the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Checks the framing before parsing. The 5 bytes taken off the size are the 3 of the byte-order
// mark and the 2 of the final CR LF; the rest must be a single line.
Json parseFile(const QString& path) {
    QByteArray b = readFile(path);
    EXPECT_TRUE(b.startsWith(kBom));
    EXPECT_TRUE(b.endsWith("\r\n"));
    b = b.mid(3, b.size() - 5);
    EXPECT_FALSE(b.contains('\n'));
    return Json::parse(b.toStdString());
}

class BackupTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("bckp.tmp"); }
    QString fallback() const { return dir.filePath("ntinf.tmp"); }

    // A backup holding devices 4 and 7 (7 with unknown groups 0-7 and a masked scene).
    Backup populated() {
        Json doc;
        Json d7 = device(7, "Коридор");
        // Device 7 is present in G1 and unknown in G2. Since unknown counts as membership, query
        // 192 gives 0x02 | 0x04 = 0x06.
        d7["G2"]["Presence"] = "-1";
        // Query 165 packs fade time and fade rate into one answer, so one unknown half makes the
        // whole answer -1 although the rate is stored.
        d7["Fade_time"] = "-1";
        d7["Scene 3"] = "MASK";
        doc["DALI Devices"] = Json::array({device(4, "Лампа"), d7});
        writeFile(path(), fileBytes(doc));
        return Backup(path(), fallback());
    }
};

TEST_F(BackupTest, ResetWritesTheEmptyDocumentExactly) {
    Backup b = populated();
    EXPECT_TRUE(b.BackupHasDevice(4));
    EXPECT_EQ(b.BackupReset(), 0);
    EXPECT_EQ(readFile(path()), kBom + QByteArray("{\"DALI Devices\":[]}\r\n"));
    EXPECT_FALSE(b.BackupHasDevice(4));
    EXPECT_EQ(b.BackupQuery(4, 153), -1);
}

TEST_F(BackupTest, MissingFileIsCreatedEmpty) {
    Backup b(path(), fallback());
    EXPECT_TRUE(b.BackupUsable());
    EXPECT_EQ(readFile(path()), Backup::emptyDocument());
    // The primary path could be created, so it stays active and the fallback file is never made.
    EXPECT_EQ(b.activePath(), path());
    EXPECT_FALSE(QFile::exists(fallback()));
}

TEST_F(BackupTest, FallsBackToNtinfInTheCurrentDirectory) {
    // The default fallback is a relative name, so the test moves the process into the temporary
    // directory and has to move it back at the end. Tests that follow would otherwise run in a
    // directory that has been deleted.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The parent folder does not exist and is not created, which forces the fallback.
    Backup b(dir.filePath("missing-folder/bckp.tmp"));
    EXPECT_TRUE(b.BackupUsable());
    EXPECT_EQ(b.activePath(), QStringLiteral("ntinf.tmp"));
    EXPECT_EQ(readFile(dir.filePath("ntinf.tmp")), Backup::emptyDocument());
    // Every later read and write goes to the fallback.
    Json doc;
    doc["DALI Devices"] = Json::array({device(3, "x")});
    writeFile(dir.filePath("ntinf.tmp"), fileBytes(doc));
    EXPECT_EQ(b.BackupQuery(3, 161), 254);
    EXPECT_EQ(b.BackupCommand(3, 42, 200), 0);
    EXPECT_EQ(b.BackupQuery(3, 161), 200);
    QDir::setCurrent(before);
}

// Both paths lie in a folder that does not exist. Reset and load then give -2, storing calls give
// 254, and queries give -1 as they do for an unknown device. 254 is separate from 253, which means
// that the file is usable but no such device was found in it.
TEST_F(BackupTest, UnusableBackupAnswersNothingAndChangesNothing) {
    Backup b(dir.filePath("no/such/bckp.tmp"), dir.filePath("no/such/ntinf.tmp"));
    EXPECT_FALSE(b.BackupUsable());
    EXPECT_EQ(b.BackupReset(), -2);
    EXPECT_EQ(b.lastResetResult(), -2);
    EXPECT_EQ(b.BackupLoadFrom(path()), -2);
    EXPECT_FALSE(b.BackupSaveTo(dir.filePath("copy.dnp")));
    EXPECT_EQ(b.BackupQuery(4, 161), -1);
    EXPECT_EQ(b.BackupCommand(4, 42, 100), 254);
    EXPECT_EQ(b.BackupSetName(4, "n"), 254);
    EXPECT_EQ(b.BackupSetGroupName(2, "n"), 254);
    EXPECT_FALSE(QFile::exists(dir.filePath("copy.dnp")));
}

TEST_F(BackupTest, QueriesAnswerFromTheStoredDevice) {
    Backup b = populated();
    struct Case { int addr, cmd, answer; };
    // Fade time 3 and rate 7 combine to 0x37. Queries 176 to 191 map to scenes 0 to 15, so 176
    // gives 100 and 191 gives 255. Query 144 answers 0 for a stored device and -1 for an absent
    // one, although the profile holds no status.
    const std::vector<Case> cases = {
        {4, 144, 0},   {4, 160, 0},    {4, 153, 6},   {4, 154, 1},    {4, 161, 254},
        {4, 162, 85},  {4, 163, 150},  {4, 164, 200}, {4, 165, 0x37}, {4, 176, 100},
        {4, 191, 255}, {4, 192, 0x02}, {4, 193, 0x02},
        {7, 165, -1},  // fade time unknown
        {7, 179, 255},  // "MASK"
        {7, 192, 0x06},  // "-1" in G2 reads as membership
        {4, 0, -1},    {4, 145, -1},   {4, 197, -1},  // not represented
        {5, 144, -1},  {64, 153, -1},  {-1, 153, -1},  // no such device
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.BackupQuery(c.addr, c.cmd), c.answer) << "addr " << c.addr << " cmd " << c.cmd;
}

TEST_F(BackupTest, StoringCommandMovesOnlyTheChangedMemberToTheEnd) {
    Backup b = populated();
    const Json before = parseFile(path());
    EXPECT_EQ(b.BackupCommand(4, 42, 200), 0);
    const Json after = parseFile(path());

    const Json& dev = after["DALI Devices"][0];
    EXPECT_EQ(dev.items().begin().key(), "Address");
    EXPECT_EQ((--dev.end()).key(), "Max");
    EXPECT_EQ(dev["Max"], "200");
    // The expected object repeats the edit by hand: erasing the key and inserting it again puts it
    // at the end, because ordered_json appends new keys.
    Json expected = before["DALI Devices"][0];
    expected.erase("Max");
    expected["Max"] = "200";
    EXPECT_EQ(dev.dump(), expected.dump());  // dump compares member order too
    // The neighbouring device must keep both its values and its member order.
    EXPECT_EQ(after["DALI Devices"][1].dump(), before["DALI Devices"][1].dump());
    EXPECT_EQ(b.BackupQuery(4, 161), 200);
}

TEST_F(BackupTest, CommandTable) {
    // sub is set when the changed member lies inside a group object, and null when it belongs to
    // the device itself.
    struct Case { int cmd, value; const char* key; const char* sub; const char* text; };
    // The command number carries the index: 64 + scene, 96 + group to add, 112 + group to remove.
    // So 79 writes scene 15 and 113 clears group 1. The value is ignored for group commands, which
    // store "1" or "0" by themselves.
    const std::vector<Case> cases = {
        {42, 230, "Max", nullptr, "230"},         {43, 90, "Min", nullptr, "90"},
        {44, 10, "Sys_failure", nullptr, "10"},  {45, 255, "Power_on", nullptr, "255"},
        {46, 5, "Fade_time", nullptr, "5"},      {47, 2, "Fade_rate", nullptr, "2"},
        {64, 17, "Scene 0", nullptr, "17"},      {79, 0, "Scene 15", nullptr, "0"},
        {96, 0, "G0", "Presence", "1"},          {111, 0, "G15", "Presence", "1"},
        {113, 0, "G1", "Presence", "0"},         {127, 0, "G15", "Presence", "0"},
    };
    for (const Case& c : cases) {
        // populated() rewrites the file, so the cases do not see each other's changes.
        Backup b = populated();
        ASSERT_EQ(b.BackupCommand(4, c.cmd, c.value), 0) << c.cmd;
        const Json dev = parseFile(path())["DALI Devices"][0];
        const Json& holder = c.sub ? dev[c.key] : dev;
        const std::string key = c.sub ? c.sub : c.key;
        EXPECT_EQ(holder[key], c.text) << c.cmd;
        // The written member must be the last one in the object that holds it.
        EXPECT_EQ((--holder.end()).key(), key) << c.cmd;
    }
    Backup b = populated();
    const QByteArray untouched = readFile(path());
    // Commands that store nothing in the backup give 252, and an address without a device gives
    // 253. Neither may rewrite the file, not even with identical content.
    EXPECT_EQ(b.BackupCommand(4, 32, 0), 252);
    EXPECT_EQ(b.BackupCommand(4, 128, 9), 252);
    EXPECT_EQ(b.BackupCommand(5, 42, 9), 253);
    EXPECT_EQ(b.BackupCommand(64, 42, 9), 253);
    EXPECT_EQ(readFile(path()), untouched);
}

TEST_F(BackupTest, GroupCommandsShowInGroupQueries) {
    Backup b = populated();
    EXPECT_EQ(b.BackupCommand(4, 96 + 3, 0), 0);
    EXPECT_EQ(b.BackupCommand(4, 112 + 1, 0), 0);
    EXPECT_EQ(b.BackupCommand(4, 96 + 15, 0), 0);
    // Groups 0 to 7 started as 0x02; adding group 3 and removing group 1 leaves 0x08. In the upper
    // byte, group 9 (0x02) and the new group 15 (0x80) make 0x82.
    EXPECT_EQ(b.BackupQuery(4, 192), 0x08);
    EXPECT_EQ(b.BackupQuery(4, 193), 0x82);
}

TEST_F(BackupTest, UnparsableBackupGivesNoAnswerAndIsLeftAlone) {
    const QByteArray damaged = kBom + QByteArray("{\"DALI Devices\":[{\"Address\":\"4\",\"Max\":");
    // The three inputs fail at different depths: JSON cut off midway, a root that is not an
    // object, and a device list that is not an array.
    for (const QByteArray& bytes : {damaged, QByteArray("[]"), QByteArray("{\"DALI Devices\":{}}")}) {
        writeFile(path(), bytes);
        Backup b(path(), fallback());
        // Usable refers to the file being accessible, not to its content. A damaged document
        // therefore gives 253 and not 254, and its bytes stay as they were for someone to recover.
        EXPECT_TRUE(b.BackupUsable());
        EXPECT_FALSE(b.BackupHasDevice(4));
        EXPECT_EQ(b.BackupQuery(4, 161), -1);
        EXPECT_EQ(b.BackupCommand(4, 42, 1), 253);
        EXPECT_EQ(b.BackupSetName(4, "x"), 253);
        EXPECT_EQ(readFile(path()), bytes);
    }
}

// Two devices share address 4, with maximum levels 254 and 100, and the first in file order
// answers. It stands second in the list, so the lookup goes by the Address member and not by
// position.
TEST_F(BackupTest, FirstDeviceWithTheAddressWins) {
    Json doc;
    Json other = device(4, "b");
    other["Max"] = "100";
    doc["DALI Devices"] = Json::array({device(2, "a"), device(4, "c"), other});
    writeFile(path(), fileBytes(doc));
    Backup b(path(), fallback());
    EXPECT_EQ(b.BackupQuery(4, 161), 254);
    EXPECT_TRUE(b.BackupHasDevice(2));
    EXPECT_FALSE(b.BackupHasDevice(3));
}

TEST_F(BackupTest, NamesAreReadEscapedAndRawAndWrittenAsUtf8) {
    // The same network once with \u escapes and once with raw UTF-8.
    const QByteArray escaped =
        "{\"DALI Devices\":[{\"Address\":\"4\",\"Name\":\"\\u041b\\u0430\\u043c\\u043f\\u0430\","
        "\"Max\":\"254\",\"G0\":{\"Name\":\"\\u0417\\u0430\\u043b\",\"Presence\":\"1\"}}]}";
    const QByteArray raw = QStringLiteral(
        "{\"DALI Devices\":[{\"Address\":\"4\",\"Name\":\"Лампа\",\"Max\":\"254\","
        "\"G0\":{\"Name\":\"Зал\",\"Presence\":\"1\"}}]}").toUtf8();
    for (const QByteArray& body : {escaped, raw}) {
        writeFile(path(), kBom + body + "\r\n");
        Backup b(path(), fallback());
        ASSERT_EQ(b.BackupQuery(4, 161), 254);
        ASSERT_EQ(b.BackupCommand(4, 42, 100), 0);
        const Json dev = parseFile(path())["DALI Devices"][0];
        EXPECT_EQ(dev["Name"], "Лампа");
        EXPECT_EQ(dev["G0"]["Name"], "Зал");
        EXPECT_TRUE(readFile(path()).contains(QStringLiteral("Лампа").toUtf8()));
    }
}

TEST_F(BackupTest, RenamesReachTheFile) {
    Backup b = populated();
    EXPECT_EQ(b.BackupSetName(7, QStringLiteral("Склад №2")), 0);
    EXPECT_EQ(b.BackupSetName(5, QStringLiteral("x")), 253);
    EXPECT_EQ(b.BackupSetName(64, QStringLiteral("x")), 253);
    // A group name is stored in each device, so one call must change them all. The quotation marks
    // in the name check that it is escaped on writing.
    EXPECT_EQ(b.BackupSetGroupName(9, QStringLiteral("Холл \"A\"")), 0);
    const Json doc = parseFile(path());
    EXPECT_EQ(doc["DALI Devices"][1]["Name"], "Склад №2");
    EXPECT_EQ(doc["DALI Devices"][0]["Name"], "Лампа");
    for (const Json& dev : doc["DALI Devices"]) {
        EXPECT_EQ(dev["G9"]["Name"], "Холл \"A\"");
        // The rename leaves membership alone, and the neighbouring group keeps its name.
        EXPECT_EQ(dev["G9"]["Presence"], "1");
        EXPECT_EQ(dev["G8"]["Name"], "Группа №8");
    }
}

TEST_F(BackupTest, ProfileCopiesAreByteIdentical) {
    // Odd but valid bytes: escapes, spaces, LF only. A copy must not normalise any of them.
    const QByteArray profile =
        kBom + QByteArray("{ \"DALI Devices\" : [ {\"Address\":\"4\",\"Name\":\"\\u041b\"} ] }\n");
    const QString source = dir.filePath("in.dnp");
    const QString target = dir.filePath("out.dnp");
    writeFile(source, profile);
    Backup b(path(), fallback());
    // Loading and saving copy bytes without going through the JSON parser and writer, which would
    // drop the spaces and replace the escape.
    EXPECT_EQ(b.BackupLoadFrom(source), 0);
    EXPECT_EQ(readFile(path()), profile);
    EXPECT_TRUE(b.BackupHasDevice(4));
    EXPECT_TRUE(b.BackupSaveTo(target));
    EXPECT_EQ(readFile(target), profile);
}

// A load empties the backup first and copies second, so a source that cannot be read costs the
// previous content. Callers must check the result, since the empty document left behind is a valid
// one.
TEST_F(BackupTest, LoadFromAnUnreadableFileReportsFailure) {
    Backup b = populated();
    EXPECT_EQ(b.BackupLoadFrom(dir.filePath("nothing.dnp")), Backup::kCopyFailed);
    // The reset before the copy went through; the failure is not reported as success.
    EXPECT_EQ(readFile(path()), Backup::emptyDocument());
}

}  // namespace
