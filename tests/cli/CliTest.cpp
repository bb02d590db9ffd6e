// kestrane-cli as a user runs it, against gateway-sim: save, diff of a changed installation,
// several gateways with one unreachable, load, and the failures that must write nothing.
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/cli/CliFixture.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Three luminaires with groups on both halves and scenes.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6, "min": 150, "max": 200, "groups": [1, 9, 14],
      "scenes": {"0": 100, "5": 30}, "fadeTime": 4, "fadeRate": 9, "powerOn": 180 },
    { "address": 4, "type": 6, "groups": [0, 8], "scenes": {"1": 77} },
    { "address": 7, "type": 4, "min": 20, "max": 240, "groups": [15] }
  ] }
})";

using kt::CliRun;

// Returns an empty array both for a file that cannot be opened and for one that holds nothing, so
// a test that compares two reads must first make sure that one of them has content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// directory, and its scenario numbering starts again at 1. Profiles, lists and scenarios all go
// into that directory.
class CliTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to build paths in
    // a directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    static kt::CliRun cli(const QStringList& args) { return kt::RunKestraneCli(args); }

    // Writes the scenario to a file of its own and starts a simulator on it. ASSERT macros cannot
    // be used in a function that returns a value, so a failure is recorded with ADD_FAILURE and
    // null comes back; callers have to check the pointer before they use it.
    std::unique_ptr<kt::SimProcess> startSim(const QByteArray& scenario = kScenario)
    {
        // The counter goes up before use, so the first simulator of a test reads scenario-1.json.
        // The serial tests open that file by name for their second simulator; changing the pattern
        // or the start value breaks them.
        const QString file = path(QStringLiteral("scenario-%1.json").arg(++sims_));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(scenario) <= 0) {
            ADD_FAILURE() << "cannot write the scenario";
            return nullptr;
        }
        // Closing flushes what QFile still buffers. The simulator is a separate process and would
        // otherwise be able to read a file that is short or empty.
        f.close();
        kt::SimOptions o;
        o.scenario = file;
        auto sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            return nullptr;
        }
        return sim;
    }

    static QString tcp(const kt::SimProcess& sim)
    {
        return QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
    }

    QTemporaryDir dir_;
    int sims_ = 0;
};

// DALI frames sent on the simulated bus from its control channel (as a second controller
// would): each a config command twice, or DTR0 then the store twice.
void sendFrames(kt::SimProcess& sim, const QStringList& frames)
{
    // The assertion leaves only this helper: the remaining frames are not sent, while the calling
    // test is marked as failed and carries on.
    for (const QString& f : frames)
        ASSERT_TRUE(sim.control(QStringLiteral("send ") + f).startsWith("OK")) << f.toStdString();
}

TEST_F(CliTest, SavedProfileReadsBackAsTheScenarioAndDiffsEqualToTheBus)
{
    REQUIRE_SIM();
    auto sim = startSim();
    ASSERT_TRUE(sim);
    const QString file = path(QStringLiteral("one.dnp"));
    const CliRun save = cli({"save", "--tcp", tcp(*sim), "-o", file});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();

    const model::ProfileParse parsed = model::ParseProfileFile(readBytes(file));
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    // One record for each of the three gear in the scenario. The count is fatal because records[0]
    // is read next, and that first record is A1.
    ASSERT_EQ(parsed.profile->records.size(), 3u);
    const model::ProfileRecord& r = parsed.profile->records[0];
    EXPECT_EQ(r.addr, 1);
    EXPECT_EQ(r.min, 150);
    EXPECT_EQ(r.max, 200);
    // Groups are split into two bytes, 0 to 7 and 8 to 15. A1 is in 1, 9 and 14: group 1 is bit 1
    // of the low byte, 9 - 8 = 1 and 14 - 8 = 6 are bits of the high byte, which makes 0x02 and
    // 0x42.
    EXPECT_EQ(r.groupsLo, 1 << 1);
    EXPECT_EQ(r.groupsHi, (1 << 1) | (1 << 6));
    EXPECT_EQ(r.scenes[5], 30);
    EXPECT_EQ(parsed.profile->missing, 0);

    // Reads the bus a second time and compares it with the file, so a field that is saved in one
    // way and compared in another shows up here as a difference. Exit code 0 stands for equal, 1
    // for differences.
    const CliRun same = cli({"diff", "--tcp", tcp(*sim), file});
    EXPECT_EQ(same.exitCode, 0) << same.out.toStdString() << same.err.toStdString();
    // Two file operands and no connection: diff also works offline. If the output were not JSON,
    // the lookup of "equal" would give false and the check would fail.
    const CliRun files = cli({"diff", file, file, "--json"});
    EXPECT_EQ(files.exitCode, 0);
    EXPECT_TRUE(QJsonDocument::fromJson(files.out.toUtf8()).object().value("equal").toBool());
}

TEST_F(CliTest, SerialLinksSaveTheSameProfileAsTcp)
{
    REQUIRE_SIM();
    // The serial cases depend on socat. On a developer's machine its absence skips the test, but
    // with CI set to "true" it is a failure, so that the serial links cannot silently drop out of
    // the automated runs.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "socat is missing";
        GTEST_SKIP() << "socat is missing";
    }
    auto tcpSim = startSim();
    ASSERT_TRUE(tcpSim);
    const QString viaTcp = path(QStringLiteral("tcp.dnp"));
    ASSERT_EQ(cli({"save", "--tcp", tcp(*tcpSim), "-o", viaTcp}).exitCode, 0);

    // The file startSim() wrote for the TCP simulator. Both serial simulators read the same one,
    // which is what makes a byte-for-byte comparison of the profiles meaningful.
    const QString scenario = path(QStringLiteral("scenario-1.json"));
    struct Case {
        const char* what;
        bool usb;
        QStringList connection;  // the device path is appended
        QStringList wrong;       // a setting the far end does not answer
        const char* refusal;
    };
    // The rtu case is refused for asking slave 5 where 21 answers, the usb case for opening the
    // USB device as an RTU line. Each list has to end with --rtu or --usb, because the serial path
    // is put directly behind it as that option's value.
    const std::vector<Case> cases = {
        {"rtu", false,
            {"--baud", "19200", "--parity", "none", "--stop", "1", "--slave", "21", "--rtu"},
            {"--slave", "5", "--rtu"}, "не отвечает"},
        {"usb", true, {"--usb"}, {"--rtu"}, "неправильный тип устройства"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::SimOptions o;
        o.scenario = scenario;
        o.rtu = !c.usb;
        o.usb = c.usb;
        if (c.usb)
            o.model = QStringLiteral("DALI-OKTA");
        kt::SimProcess sim(o);
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        const QString file = path(QString::fromUtf8(c.what) + QStringLiteral(".dnp"));
        const CliRun run
            = cli(QStringList {"save"} + c.connection + QStringList {sim.serialPath(), "-o", file});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Compared as bytes rather than as parsed records, so nothing in a profile may depend on
        // the link it was read over, neither a port name nor a time of saving.
        EXPECT_EQ(readBytes(file), readBytes(viaTcp));

        // Both cases use the same name, and neither may create it. It differs from the name of the
        // good save, whose file exists by now.
        const QString refused = path(QStringLiteral("refused.dnp"));
        const CliRun wrong
            = cli(QStringList {"save"} + c.wrong + QStringList {sim.serialPath(), "-o", refused});
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.err.contains(QString::fromUtf8(c.refusal))) << wrong.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(refused));
    }
}

TEST_F(CliTest, GatewaysOnOneSerialLineTakeTurns)
{
    REQUIRE_SIM();
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "socat is missing";
        GTEST_SKIP() << "socat is missing";
    }
    // Serves the TCP entry of the list and also leaves scenario-1.json behind for the RTU
    // simulator below, so all three entries describe the same gear.
    auto sim = startSim();
    ASSERT_TRUE(sim);
    kt::SimOptions o;
    o.scenario = path(QStringLiteral("scenario-1.json"));
    o.rtu = true;
    kt::SimProcess rtu(o);
    QString error;
    ASSERT_TRUE(rtu.start(&error)) << error.toStdString();
    // Two entries on one port (as two slaves on one RS-485 line would be) and one on TCP.
    const QString listFile = path(QStringLiteral("line.txt"));
    QFile f(listFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two-argument arg() fills both %1 places with the serial path in a single pass, which
    // gives two entries with the same port and the same slave.
    f.write(QStringLiteral("first --rtu %1 --slave 21\nsecond --rtu %1 --slave 21\nnet --tcp %2\n")
                .arg(rtu.serialPath(), tcp(*sim))
                .toUtf8());
    f.close();
    const QString out = path(QStringLiteral("line-out"));
    // With --gateways, -o names a directory instead of a file, and each entry is saved there as
    // its name plus .dnp. The test does not create the directory; the command has to.
    const CliRun r = cli({"save", "--gateways", listFile, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QByteArray first = readBytes(QDir(out).filePath("first.dnp"));
    // Needed before the comparisons: readBytes() gives an empty array for an absent file, so three
    // profiles that were never written would compare equal.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(readBytes(QDir(out).filePath("second.dnp")), first);
    EXPECT_EQ(readBytes(QDir(out).filePath("net.dnp")), first);
}

TEST_F(CliTest, DiffListsExactlyTheChangedLevelGroupRemovedDeviceAndFailedLamp)
{
    REQUIRE_SIM();
    auto sim = startSim();
    ASSERT_TRUE(sim);
    const QString file = path(QStringLiteral("before.dnp"));
    ASSERT_EQ(cli({"save", "--tcp", tcp(*sim), "-o", file}).exitCode, 0);

    // A1: minimum 150 -> 160 (DTR0 = 160, STORE DTR AS MIN LEVEL twice); A4 joins group 3;
    // A7 is gone; A4's lamp has failed.
    sendFrames(*sim, {"A3A0", "032B", "032B", "0963", "0963"});
    ASSERT_TRUE(sim->control(QStringLiteral("remove 7")).startsWith("OK"));
    ASSERT_TRUE(sim->control(QStringLiteral("reading 4 lampFailure 1")).startsWith("OK"));

    const CliRun json = cli({"diff", "--tcp", tcp(*sim), file, "--json"});
    ASSERT_EQ(json.exitCode, 1) << json.err.toStdString();
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    // The default of true makes an absent "equal" fail the check instead of passing for a
    // difference.
    EXPECT_FALSE(doc.object().value("equal").toBool(true));
    // A set of whole rows, so the order in which the command lists differences is free, while an
    // extra, absent or altered row makes the comparison fail.
    std::set<std::tuple<int, std::string, std::string, std::string, std::string>> got;
    for (const QJsonValue& v : doc.object().value("differences").toArray()) {
        const QJsonObject o = v.toObject();
        got.insert({o.value("address").toInt(), o.value("kind").toString().toStdString(),
            o.value("what").toString().toStdString(), o.value("a").toString().toStdString(),
            o.value("b").toString().toStdString()});
    }
    // Side a is the saved file and side b the bus, although the connection comes first on the
    // command line: A1's minimum was saved as 150 and is now 160. The lamp failure has an empty a,
    // since only the bus side reports it.
    const std::set<std::tuple<int, std::string, std::string, std::string, std::string>> expected = {
        {1, "parameter", "Min", "150", "160"},
        {4, "group", "G3", "нет", "да"},
        {4, "lamp_failure", "lamp failure", "", "да"},
        {7, "missing", "device", "да", "нет"},
    };
    EXPECT_EQ(got, expected) << json.out.toStdString();

    const CliRun table = cli({"diff", "--tcp", tcp(*sim), file});
    EXPECT_EQ(table.exitCode, 1);
    for (const char* text : {"A1", "Min", "группа 3", "отказ лампы", "устройство отсутствует"})
        EXPECT_TRUE(table.out.contains(QString::fromUtf8(text))) << text << "\n"
                                                                 << table.out.toStdString();
}

TEST_F(CliTest, ManyGatewaysInParallelOneUnreachable)
{
    REQUIRE_SIM();
    std::vector<std::unique_ptr<kt::SimProcess>> sims;
    for (int i = 0; i < 3; ++i) {
        sims.push_back(startSim());
        ASSERT_TRUE(sims.back());
    }
    // Text and JSON lists name the same gateways.
    const quint16 dead = kt::freeTcpPort();
    QByteArray text = "# building A\n";
    QByteArray json = "[";
    // The names become file names, so they cover Cyrillic letters and a dot: "щит.2" has to give
    // "щит.2.dnp", with ".2" kept and not replaced as if it were an extension.
    const QStringList names = {"hall-1", "щит.2", "roof_3"};
    for (int i = 0; i < 3; ++i) {
        // The unit is given here and left out of the JSON entries, and the other way round for
        // cellar, so both formats are read with and without it. Each JSON entry ends in a comma
        // because cellar follows and closes the array.
        text += QStringLiteral("%1 --tcp %2 --unit 1\n").arg(names[i], tcp(*sims[i])).toUtf8();
        json += QStringLiteral(R"({"name": "%1", "tcp": "%2"},)")
                    .arg(names[i], tcp(*sims[i]))
                    .toUtf8();
    }
    text += QStringLiteral("cellar --tcp 127.0.0.1:%1\n").arg(dead).toUtf8();
    json += QStringLiteral(R"({"name": "cellar", "tcp": "127.0.0.1:%1", "unit": 1}])")
                .arg(dead)
                .toUtf8();

    // Both lists go through the same file name and the same options, so the command can tell text
    // from JSON only by the content.
    for (const QByteArray& list : {text, json}) {
        SCOPED_TRACE(list.toStdString());
        const QString listFile = path(QStringLiteral("gateways.txt"));
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(list);
        f.close();
        // Each format gets its own output directory; otherwise profiles from the first round would
        // satisfy the checks of the second.
        const QString out = path(list.startsWith('[') ? "json-out" : "text-out");
        const CliRun r = cli({"save", "--gateways", listFile, "-o", out});
        // One failed gateway makes the whole run exit with 2, yet the other three profiles must
        // still be written and reported.
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        for (const QString& n : names) {
            const model::ProfileParse p
                = model::ParseProfileFile(readBytes(QDir(out).filePath(n + ".dnp")));
            ASSERT_TRUE(p.profile) << n.toStdString();
            EXPECT_EQ(p.profile->records.size(), 3u);
            EXPECT_TRUE(r.out.contains(n + QStringLiteral(": сохранено"))) << r.out.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("cellar.dnp")));
        EXPECT_TRUE(r.out.contains(QStringLiteral("cellar: ОШИБКА: не удалось подключиться")))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("Сохранено профилей: 3 из 4, с ошибкой: 1")));
    }
}

TEST_F(CliTest, LoadRestoresTheGearAndAsksFirst)
{
    REQUIRE_SIM();
    auto sim = startSim();
    ASSERT_TRUE(sim);
    const QString file = path(QStringLiteral("saved.dnp"));
    ASSERT_EQ(cli({"save", "--tcp", tcp(*sim), "-o", file}).exitCode, 0);
    // A1: max 100 (under the saved minimum, so the order of storing matters), out of group 9.
    sendFrames(*sim, {"A364", "032A", "032A", "0379", "0379"});
    // Proves that the frames really changed the gear. Without this, the equal diff at the end
    // would also pass if load did nothing.
    ASSERT_EQ(cli({"diff", "--tcp", tcp(*sim), file}).exitCode, 1);

    // Without --yes and without a terminal to ask on, nothing is sent.
    sim->clearFrameLog();
    const CliRun refused = cli({"load", "--tcp", tcp(*sim), file});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--yes"))) << refused.err.toStdString();
    EXPECT_TRUE(sim->frameLog().array().isEmpty());

    const CliRun load = cli({"load", "--tcp", tcp(*sim), file, "--yes"});
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    // Reads the bus again rather than relying on the exit code of load: the maximum and group 9
    // must both be back.
    const CliRun after = cli({"diff", "--tcp", tcp(*sim), file});
    EXPECT_EQ(after.exitCode, 0) << after.out.toStdString();
}

TEST_F(CliTest, FailuresExitWithTwoAndWriteNothing)
{
    REQUIRE_SIM();
    auto sim = startSim();
    ASSERT_TRUE(sim);
    // A gateway that answers normally but has no gear, to separate "nothing to save" from "cannot
    // connect".
    auto empty = startSim(R"({"gateway": {"model": "ZI1"}, "bus": {"gear": []}})");
    ASSERT_TRUE(empty);
    const QString damaged = path(QStringLiteral("damaged.dnp"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Well-formed JSON behind a UTF-8 byte order mark, so the refusal has to come from
        // checking the content and not from the JSON parser. Short addresses end at 63, and this
        // one is 70.
        f.write("\xEF\xBB\xBF{\"DALI Devices\":[{\"Address\":\"70\"}]}\r\n");
    }
    const QString target = path(QStringLiteral("out.dnp"));
    struct Case {
        const char* what;
        QStringList args;
        const char* message;
    };
    // Cases that would otherwise save name the same target, so one check after each run covers
    // them. The unwritable case points into a directory that does not exist, and the diff cases
    // write no profile.
    const std::vector<Case> cases = {
        {"unknown command", {"frobnicate"}, "неизвестная команда"},
        {"no connection", {"save", "-o", target}, "не указано подключение"},
        {"two connections", {"save", "--tcp", tcp(*sim), "--usb", "/dev/null", "-o", target},
            "укажите одно подключение"},
        {"bad parity", {"save", "--rtu", "/dev/null", "--parity", "mark", "-o", target},
            "неверная чётность"},
        {"unreachable",
            {"save", "--tcp", QStringLiteral("127.0.0.1:%1").arg(kt::freeTcpPort()), "-o", target},
            "не удалось подключиться"},
        {"wrong unit id", {"save", "--tcp", tcp(*sim), "--unit", "9", "-o", target}, "unit id"},
        {"empty bus", {"save", "--tcp", tcp(*empty), "-o", target}, "нет объектов для сохранения"},
        {"unwritable file", {"save", "--tcp", tcp(*sim), "-o", path("no/such/dir/out.dnp")},
            "не удалось записать файл"},
        {"damaged profile (diff)", {"diff", damaged, damaged}, "damaged.dnp"},
        {"missing profile", {"diff", "--tcp", tcp(*sim), path("none.dnp")},
            "не удалось открыть файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // A1's answer lost on the way back, past every retry, during the search: the device list
    // cannot be trusted, so no profile is written from it, and the address is named.
    ASSERT_TRUE(sim->control(QStringLiteral("regfault 26 9")).startsWith("OK"));
    const CliRun lost = cli({"save", "--tcp", tcp(*sim), "-o", target});
    EXPECT_EQ(lost.exitCode, 2);
    EXPECT_TRUE(lost.err.contains(QStringLiteral("ошибки связи во время поиска")))
        << lost.err.toStdString();
    EXPECT_TRUE(lost.err.contains(QStringLiteral("A1: ответ потерян на линии связи")))
        << lost.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));

    // A damaged file is refused before anything reaches the bus.
    sim->clearFrameLog();
    // --yes is given so that the missing confirmation cannot be the reason for the refusal; only
    // the damaged file can.
    const CliRun load = cli({"load", "--tcp", tcp(*sim), damaged, "--yes"});
    EXPECT_EQ(load.exitCode, 2);
    EXPECT_TRUE(load.err.contains(QStringLiteral("damaged.dnp"))) << load.err.toStdString();
    EXPECT_TRUE(sim->frameLog().array().isEmpty());

    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Использование")));
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the prefix is compared, so a new version number does not break the test.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("kestrane-cli ")));
}

}  // namespace

int main(int argc, char** argv)
{
    // The tests start processes through QProcess, which expects an application object. It is
    // created before the first test and outlives the last one, which is why this program has its
    // own main.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
