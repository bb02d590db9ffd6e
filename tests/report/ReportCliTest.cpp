// kestrane-cli report as a user runs it: the reports of the demo network (from a profile and
// from the simulated bus) and of a full 64-device profile, read back from the HTML, the CSV and
// the PDF; and the sources and targets that must be refused with nothing written.
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "report/Report.h"
#include "tests/cli/CliFixture.h"
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/report/ReportCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Qt's text layout (reading the HTML back, the pictures) needs a GUI application.
void guiApp()
{
    // QGuiApplication keeps references to argc and argv for its whole life, so they have to be
    // static too.
    static int argc = 1;
    static char name[] = "report-test";
    static char* argv[] = {name, nullptr};
    // Created on the first call and kept until the process ends; later calls change nothing, so
    // each test may call this from its set-up.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

bool inCi() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

// A missing tool skips the test on a developer's machine but fails it in CI, where a skip could go
// unnoticed. FAIL and GTEST_SKIP return from the enclosing function, so the macro belongs in the
// test body itself; in a helper it would end only the helper.
#define REQUIRE_TOOL(have, what)                                                                   \
    do {                                                                                           \
        if (!(have)) {                                                                             \
            if (inCi())                                                                            \
                FAIL() << what << " is missing";                                                   \
            GTEST_SKIP() << what << " is missing";                                                 \
        }                                                                                          \
    } while (0)

using kt::CliRun;

kt::CliRun cli(const QStringList& args) { return kt::RunKestraneCli(args); }

// A file that cannot be opened reads the same as an empty one; callers find out through the checks
// they make on the content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing or malformed scenario gives an empty object and not an error; the first test guards
// against that by requiring that the demo profile has records.
QJsonObject demoScenario()
{
    return QJsonDocument::fromJson(readBytes(kt::SimProcess::scenarioPath(QStringLiteral("demo"))))
        .object();
}

// Packs the eight groups starting at from into one byte and ignores the rest: [1, 9, 14] gives
// 0x02 from 0, and 0x42 from 8, with bits 1 and 6 set.
int mask(const QJsonArray& groups, int from)
{
    int m = 0;
    for (const QJsonValue& g : groups)
        if (g.toInt() >= from && g.toInt() < from + 8)
            m |= 1 << (g.toInt() - from);
    return m;
}

// What a report is made of and later checked against. groupNames is indexed by group number, and
// an empty string means the group has no name.
struct Profile {
    std::vector<model::ProfileRecord> records;
    kt::GroupNames groupNames {};
};

// The demo office as a profile with its names: the addressed gear and both channels of each
// multi-sensor, and the group names of the scenario.
Profile demoProfile()
{
    const QJsonObject scenario = demoScenario();
    Profile p;
    const QJsonObject names = scenario.value("groupNames").toObject();
    // The keys of the JSON object are group numbers written as text and index the array directly,
    // so they must lie within its range.
    for (auto it = names.begin(); it != names.end(); ++it)
        p.groupNames[it.key().toInt()] = it.value().toString();
    const QJsonObject bus = scenario.value("bus").toObject();
    auto add = [&](int addr, int type, const QString& name, const QJsonArray& groups) {
        model::ProfileRecord r;
        r.addr = addr;
        r.type = type;
        r.name = name;
        r.groupsLo = mask(groups, 0);
        r.groupsHi = mask(groups, 8);
        p.records.push_back(r);
    };
    for (const QJsonValue& v : bus.value("gear").toArray()) {
        const QJsonObject g = v.toObject();
        // Gear whose address is null or absent has no place in a profile and is left out.
        if (g.value("address").isDouble())
            add(g.value("address").toInt(), g.value("type").toInt(), g.value("name").toString(),
                g.value("groups").toArray());
    }
    for (const QJsonValue& v : bus.value("sensors").toArray()) {
        const QJsonObject s = v.toObject();
        const QString name = s.value("name").toString();
        // One sensor becomes two records under separate addresses, of types 126 and 127, told
        // apart by the name's suffix and sharing the same groups.
        add(s.value("motionAddress").toInt(), 126, name + QStringLiteral(" (движение)"),
            s.value("groups").toArray());
        add(s.value("lightAddress").toInt(), 127, name + QStringLiteral(" (свет)"),
            s.value("groups").toArray());
    }
    // Gear and sensor channels were appended one list after the other; sorting puts them into one
    // sequence by address.
    std::sort(p.records.begin(), p.records.end(),
        [](const auto& a, const auto& b) { return a.addr < b.addr; });
    return p;
}

// A full bus: every address, every kind, names and group names that HTML and spreadsheets
// would take for markup or formulas, groups on both halves, settings throughout.
Profile fullProfile()
{
    Profile p;
    // The type repeats every ten addresses and the name pattern every five, so each type always
    // meets the same pattern: type 4 at A2, A12 and so on has the name with the semicolon.
    const int types[] = {6, 6, 4, 5, 0, 8, 255, 99, 126, 127};
    for (int a = 0; a < model::kAddressCount; ++a) {
        model::ProfileRecord r;
        r.addr = a;
        r.type = types[a % 10];
        // Each pattern tries another kind of escaping: tags and quotes, a formula, the CSV
        // separator, a leading minus with a script tag, and a literal "&amp;", which must come
        // back as those five characters and not as "&". The address in each name keeps all names
        // distinct.
        switch (a % 5) {
        case 0: r.name = QStringLiteral("Светильник <b>%1</b> & \"холл\"").arg(a); break;
        case 1: r.name = QStringLiteral("=HYPERLINK(\"x\";%1)").arg(a); break;
        case 2: r.name = QStringLiteral("Щит 2; линия %1 'Б'").arg(a); break;
        case 3: r.name = QStringLiteral("-%1 подвал <script>").arg(a); break;
        default: r.name = QStringLiteral("Lamp %1 &amp; co").arg(a); break;
        }
        // Each device is in one of the groups 0 to 7, and every third one is also in 7: A3 gets
        // 0x08 | 0x80 = 0x88, groups 3 and 7. At A15 both parts are 0x80, so it has just the one
        // group.
        r.groupsLo = (1 << (a % 8)) | (a % 3 == 0 ? 0x80 : 0);
        // Every fourth device has no upper group. The others get one of 8 to 14: A3 has 1 << 3,
        // group 11. Group 15 therefore stays without members.
        r.groupsHi = a % 4 == 0 ? 0 : 1 << (a % 7);
        r.fadeTime = a % 16;
        r.fadeRate = 1 + a % 15;
        // min runs from 1 to 64 and powerOn from 100 to 163, so each device's levels differ from
        // its neighbours' and still keep min below powerOn below max.
        r.min = 1 + a;
        r.max = 254;
        r.sysFailure = a % 2 ? 255 : 200;
        r.powerOn = 100 + a;
        r.physMin = 1;
        // Every third scene gets a level of its own, shifted by the address: A1 has 20 in scene 2
        // and 50 in scene 5, and 255 in the scenes between.
        for (int s = 0; s < model::kSceneCount; ++s)
            r.scenes[s] = (s + a) % 3 ? 255 : 10 * s;
        p.records.push_back(r);
    }
    for (int g = 0; g < model::kGroupCount; ++g)
        if (g % 4 != 3)
            p.groupNames[g] = QStringLiteral("Зона <%1> & «ряд» \"%1\"").arg(g);
    return p;
}

// Gives each test its own temporary folder, which is removed together with the fixture, so fixed
// file names do not collide between tests.
class ReportCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: reading HTML back and drawing pictures need the application object,
        // and so does pictures(), which asks it for the program's folder.
        guiApp();
        ASSERT_TRUE(dir_.isValid());
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The pictures stay after the test, beside the test program, to be looked at.
    static QString pictures()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("report-pictures"));
    }

    QTemporaryDir dir_;
};

TEST_F(ReportCliTest, ProfileReportsShowEveryAddressNameAndGroupInEveryFormat)
{
    struct Case {
        const char* what;
        Profile profile;
    };
    // The demo is an ordinary network, the second a full bus with awkward names; both go through
    // the same checks.
    const std::vector<Case> cases = {{"demo", demoProfile()}, {"sixty-four", fullProfile()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.profile.records.empty());
        const QString stem = QString::fromUtf8(c.what);
        const QString dnp = path(stem + QStringLiteral(".dnp"));
        ASSERT_TRUE(model::profile::WriteWhole(
            dnp, model::BuildProfileFile(c.profile.records, c.profile.groupNames)));
        // The title carries markup characters too, so finding it in the plain text below shows
        // that it was escaped and not taken for a tag.
        const QString title = QStringLiteral("Объект <%1> & «сдача»").arg(stem);
        // The command gets no format option; the extension of the output file selects the format.
        for (const char* ext : {"html", "csv", "pdf"}) {
            const QString out = path(stem + QLatin1Char('.') + QLatin1String(ext));
            const CliRun run = cli({"report", dnp, "-o", out, "--title", title});
            ASSERT_EQ(run.exitCode, 0) << ext << ": " << run.err.toStdString();
            ASSERT_TRUE(QFileInfo::exists(out)) << ext;
        }
        const QString html = QString::fromUtf8(readBytes(path(stem + QStringLiteral(".html"))));
        kt::ExpectHtmlShows(html, c.profile.records, c.profile.groupNames);
        const kt::HtmlPage page = kt::ReadHtml(html);
        EXPECT_TRUE(page.plain.contains(title));
        EXPECT_TRUE(page.plain.contains(QStringLiteral("%1.dnp").arg(stem)));
        // The summary count is compared separately from the device rows, because the page states
        // it as a figure of its own.
        EXPECT_EQ(kt::InfoValue(page, QStringLiteral("Устройств всего")),
            QString::number(c.profile.records.size()));
        kt::ExpectCsvShows(readBytes(path(stem + QStringLiteral(".csv"))), c.profile.records,
            c.profile.groupNames);

        // Without the tools a local run leaves out only the PDF part, and the HTML and CSV of both
        // profiles are still checked. In CI the loop goes on and the PDF check fails.
        if (!kt::HavePdfTools() && !inCi())
            continue;  // the PDF is read back by poppler's tools
        kt::ExpectPdfShows(path(stem + QStringLiteral(".pdf")), c.profile.records,
            c.profile.groupNames);
        kt::SavePictures(html, path(stem + QStringLiteral(".pdf")), pictures(), stem);
    }
    // Placed at the end so that the skip, which returns from the test, comes after everything that
    // could be checked without the tools.
    REQUIRE_TOOL(kt::HavePdfTools(), "pdftotext/pdftoppm (poppler-utils)");
}

TEST_F(ReportCliTest, BusReportNamesTheGatewaySensorsAndAFailedLamp)
{
    REQUIRE_TOOL(QFileInfo(kt::SimProcess::executable()).isExecutable(), "gateway-sim");
    // The demo office with a failed lamp at A11.
    QJsonObject scenario = demoScenario();
    QJsonObject bus = scenario.value("bus").toObject();
    QJsonArray gear = bus.value("gear").toArray();
    for (int i = 0; i < gear.size(); ++i) {
        // Qt's JSON values are copies: the changed gear goes back into the array, the array into
        // the bus and the bus into the scenario. Without any one of these steps the simulator
        // would start with a healthy lamp.
        QJsonObject g = gear[i].toObject();
        if (g.value("address").toInt(-1) == 11) {
            g["lampFailure"] = true;
            gear[i] = g;
        }
    }
    bus["gear"] = gear;
    scenario["bus"] = bus;
    const QString file = path(QStringLiteral("demo-failure.json"));
    ASSERT_TRUE(model::profile::WriteWhole(file, QJsonDocument(scenario).toJson()));
    kt::SimOptions o;
    o.scenario = file;
    kt::SimProcess sim(o);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    // The port belongs to this run of the simulator, so the address is put together after start.
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());

    // What the report must show is what save reads off the same bus.
    const QString dnp = path(QStringLiteral("bus.dnp"));
    const CliRun save = cli({"save", "--tcp", tcp, "-o", dnp});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    const model::ProfileParse parsed = model::ParseProfileFile(readBytes(dnp));
    ASSERT_TRUE(parsed.profile);
    const auto& records = parsed.profile->records;
    ASSERT_EQ(records.size(), 30u);
    // A profile may come without group names; an array of empty names then stands in, and the
    // labels are those of unnamed groups.
    const kt::GroupNames names = parsed.profile->groupNames.value_or(kt::GroupNames {});

    // Each format is a run of its own and reads the bus again, so the simulated network must not
    // change between save and these reports.
    for (const char* ext : {"html", "csv"}) {
        const QString out = path(QStringLiteral("bus.") + QLatin1String(ext));
        const CliRun run = cli({"report", "--tcp", tcp, "-o", out, "--title", "Офис"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    const QString html = QString::fromUtf8(readBytes(path(QStringLiteral("bus.html"))));
    kt::ExpectHtmlShows(html, records, names);
    const kt::HtmlPage page = kt::ReadHtml(html);
    for (const char* identity : {"ZI1", "v2.9", "10.0.6.1", "02:4B:53:00:12:01"})
        EXPECT_TRUE(page.plain.contains(QLatin1String(identity))) << identity;
    EXPECT_TRUE(page.plain.contains(QStringLiteral("tcp %1").arg(tcp)));
    for (int a = 0; a < 20; ++a) {
        const QStringList row = kt::HtmlDeviceRow(page, a);
        ASSERT_FALSE(row.isEmpty());
        // The state is the last column. All twenty gear are checked, so the failure must show at
        // A11 and must not spill over to another row.
        EXPECT_EQ(row.last(), a == 11 ? QStringLiteral("отказ лампы") : QStringLiteral("исправно"))
            << "A" << a;
    }
    // The multi-sensors passed the product check: their own table, with their settings.
    for (int a : {20, 21, 22, 23}) {
        // In the demo the even addresses of these pairs are the motion channels and the odd ones
        // the light channels, hence a % 2 below.
        const QStringList row = kt::HtmlDeviceRow(page, a);
        ASSERT_GE(row.size(), 6);
        EXPECT_EQ(row[1], a % 2 ? QStringLiteral("освещённость") : QStringLiteral("движение (PIR)"));
        EXPECT_EQ(row[4], QStringLiteral("Работает"));
        EXPECT_TRUE(row[5].contains(a % 2 ? QStringLiteral("требуемая освещённость")
                                          : QStringLiteral("время удержания")))
            << row[5].toStdString();
    }
    // records[11] is A11 only while the saved profile lists A0 to A11 in order and without a gap.
    EXPECT_TRUE(page.plain.contains(QStringLiteral("A11 %1: отказ лампы").arg(records[11].name)));

    const QByteArray csv = readBytes(path(QStringLiteral("bus.csv")));
    kt::ExpectCsvShows(csv, records, names);
    const auto rows = kt::ReadCsv(csv);
    ASSERT_TRUE(rows);
    int state = -1;
    // CsvRow sets state before value(state) is evaluated, an order C++17 guarantees for a chained
    // call. With a missing column or row, value() gives an empty string, so the comparison fails
    // and nothing is read out of range.
    EXPECT_EQ(kt::CsvRow(*rows, 11, QStringLiteral("Состояние"), &state).value(state),
        QStringLiteral("отказ лампы"));
    EXPECT_EQ(kt::CsvRow(*rows, 12, QStringLiteral("Состояние"), &state).value(state),
        QStringLiteral("исправно"));
    // No PDF was made here; the empty path limits this to the HTML picture.
    kt::SavePictures(html, QString(), pictures(), QStringLiteral("bus"));
}

TEST_F(ReportCliTest, BusReportCarriesTheEmergencyGearAndTheirLastTests)
{
    REQUIRE_TOOL(QFileInfo(kt::SimProcess::executable()).isExecutable(), "gateway-sim");
    const QString file = path(QStringLiteral("emergency.json"));
    // A1 is ordinary gear and must stay out of the emergency count of 3. A30 is the healthy one,
    // A31 the one with an overdue test and A32 the failed one, which gives the summary line
    // expected below.
    ASSERT_TRUE(model::profile::WriteWhole(file, R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [
        {"address": 1, "type": 6},
        {"address": 30, "type": 1, "emergency": {"durationTestDone": true, "durationResult": 95,
                                                 "functionTestDone": true}},
        {"address": 31, "type": 1, "emergency": {"battery": null, "durationTestOverdue": true}},
        {"address": 32, "type": 1, "emergency": {"lampFailure": true, "functionTestDone": true,
                                                 "functionTestFailed": true}}]}})"));
    kt::SimOptions o;
    o.scenario = file;
    kt::SimProcess sim(o);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    const QString out = path(QStringLiteral("emergency.html"));
    const CliRun run = cli({"report", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "-o", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const kt::HtmlPage page = kt::ReadHtml(QString::fromUtf8(readBytes(out)));
    // A30's duration result of 95 is shown as 3 h 10 min: 95 steps of two minutes are 190 minutes.
    for (const char* text : {"Аварийное освещение",
                             "3: исправно 1, отказ 1, тест просрочен 1, нет ответа 0",
                             "3 ч 10 мин",  // A30's last duration test
                             "тест продолжительности просрочен", "неизвестно",
                             "отказ аварийной лампы, функциональный тест не пройден"})
        EXPECT_TRUE(page.plain.contains(QString::fromUtf8(text))) << text << "\n"
                                                                  << page.plain.toStdString();
    // A profile says nothing of emergency tests: no such section.
    const QString dnp = path(QStringLiteral("e.dnp"));
    // Saved from the same bus, so the missing section comes from the source being a file and not
    // from a network without emergency gear.
    ASSERT_EQ(cli({"save", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "-o", dnp}).exitCode, 0);
    const QString fromFile = path(QStringLiteral("from-file.html"));
    ASSERT_EQ(cli({"report", dnp, "-o", fromFile}).exitCode, 0);
    EXPECT_FALSE(QString::fromUtf8(readBytes(fromFile)).contains(QStringLiteral("Аварийное освещение")));
}

TEST_F(ReportCliTest, RefusedSourcesAndTargetsWriteNothing)
{
    const Profile full = fullProfile();
    const QByteArray good = model::BuildProfileFile(full.records, full.groupNames);
    // 65 devices: the 64 and one more object.
    QByteArray overflowing = good;
    {
        auto doc = *model::profile::Parse(good);
        // The added object copies the first device and so repeats its address too. The expected
        // text is the profile reader's own, so the test does not fix which of the two is reported.
        doc[model::profile::kDevicesKey].push_back(doc[model::profile::kDevicesKey][0]);
        overflowing = model::profile::Serialize(doc);
    }
    QByteArray twice = good;
    {
        auto doc = *model::profile::Parse(good);
        // Addresses are stored as text in the file. The second device takes address 0 while the
        // count stays at 64, so the refusal cannot come from the number of devices.
        doc[model::profile::kDevicesKey][1]["Address"] = "0";
        twice = model::profile::Serialize(doc);
    }
    struct Case {
        const char* what;
        QByteArray profile;
        const char* target;
        QString message;  // empty: the profile reader's own
    };
    // Each row has one thing wrong: the first four pair a bad profile with a usable target, the
    // others a good profile with a bad target. A refusal can thus be traced to its cause.
    const std::vector<Case> cases = {
        {"cut short", good.left(good.size() / 2), "r.html", {}},
        {"not a profile", "{\"DALI\": []}\r\n", "r.pdf", {}},
        {"65 devices", overflowing, "r.csv", {}},
        {"an address twice", twice, "r.html", {}},
        {"unknown format", good, "r.txt", QStringLiteral(".html, .pdf или .csv")},
        {"no extension", good, "report", QStringLiteral(".html, .pdf или .csv")},
        {"missing folder", good, "no/such/folder/r.html", QStringLiteral("не удалось записать")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dnp = path(QStringLiteral("in.dnp"));
        ASSERT_TRUE(model::profile::WriteWhole(dnp, c.profile));
        // For a bad profile the reader is asked directly what it says, so the command must pass on
        // that message and the wording is not repeated here.
        const QString expected = c.message.isEmpty()
            ? model::ParseProfileFile(c.profile).error
            : c.message;
        // Every string contains the empty one, so without this the check of the message would pass
        // with no message at all.
        ASSERT_FALSE(expected.isEmpty());
        const QString out = path(QString::fromUtf8(c.target));
        const CliRun run = cli({"report", dnp, "-o", out});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(expected)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        // The message belongs on the error stream; a refused run leaves standard output empty.
        EXPECT_TRUE(run.out.isEmpty());
    }

    // A report that existed before a refused run is left as it was.
    const QString kept = path(QStringLiteral("kept.html"));
    ASSERT_TRUE(model::profile::WriteWhole(kept, "old report"));
    const QString damaged = path(QStringLiteral("damaged.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(damaged, good.left(100)));
    // The target's format is valid and only the source is damaged, so the refusal has to come
    // without the existing file being emptied or replaced.
    EXPECT_EQ(cli({"report", damaged, "-o", kept}).exitCode, 2);
    EXPECT_EQ(readBytes(kept), QByteArray("old report"));

    // A gateway that does not answer.
    const QString none = path(QStringLiteral("none.html"));
    // The port comes from freeTcpPort and no simulator is started on it, so the connection fails
    // before there is anything to report.
    const CliRun silent = cli({"report", "--tcp",
        QStringLiteral("127.0.0.1:%1").arg(kt::freeTcpPort()), "-o", none});
    EXPECT_EQ(silent.exitCode, 2);
    EXPECT_TRUE(silent.err.contains(QStringLiteral("не удалось подключиться")))
        << silent.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(none));
}

}  // namespace
