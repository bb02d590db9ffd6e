// Network profiles through the file menu against gateway-sim: the saved file, the round trip
// back into the gear, editor mode, refused files, a cancelled load and the close question.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/VexaPage.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/fCon.h"
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using Json = model::profile::Json;
using platform::Answer;

namespace {

// Three luminaires: 1 with levels the old order of storing could not restore, groups on both
// halves and scenes; 4 and 7 plain.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6, "min": 150, "max": 200, "groups": [1, 9, 14],
      "scenes": {"0": 100, "5": 30}, "fadeTime": 4, "fadeRate": 9, "powerOn": 180,
      "systemFailure": 120 },
    { "address": 4, "type": 6, "groups": [0, 8], "scenes": {"1": 77} },
    { "address": 7, "type": 4, "min": 20, "max": 240, "groups": [15] }
  ] }
})";

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// alike. Callers that depend on content therefore check for non-empty bytes or compare with known
// ones.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test first brings the window up, either with connectTo() for a simulated gateway or with
// startEditor() for work without a bus. It then queues the answers in prompts_ and starts a menu
// item with run(). gear() and scramble() need the connection from connectTo(): gear() reads the
// simulator's own state, so results are checked without trusting the program's tables.
class ProfileTest : public kt::ShellFixture {
protected:
    ui::ProfileFiles& files() { return *main().profileFiles(); }
    QString path(const QString& name) const { return home_.filePath(name); }

    // Takes either scenario text, recognised by its leading brace, or something the simulator
    // accepts as it stands, such as "demo". It returns bool, so the ASSERT macros, which need a
    // void function, cannot be used here; failures come back as false and the caller asserts on
    // the result.
    bool connectTo(const QString& scenario)
    {
        QString scenarioPath = scenario;
        if (scenario.startsWith('{')) {
            scenarioPath = path(QStringLiteral("scenario.json"));
            // The QFile is local to this block, so it is closed and its text flushed before the
            // simulator is started with that path.
            QFile f(scenarioPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(scenario.toUtf8()) <= 0)
                return false;
        }
        kt::SimOptions o;
        o.scenario = scenarioPath;
        sim_ = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim_->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            return false;
        }
        // The simulator has to be running before this point, because its TCP port is filled into
        // the connection window below.
        start();
        show();
        ui::TForm3& con = *state().forms.Form3;
        kt::fillTcpFields(con, sim_->tcpPort());
        QTest::mouseClick(con.bGWConn, Qt::LeftButton);
        // Checked without a wait: the click itself has to bring the link to TCP before it returns.
        // Only the appearance of the main pages afterwards is given time.
        if (state().link.LinkState != link::kTcp)
            return false;
        if (!QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000))
            return false;
        // The search fills the device tables. Tests rely on it, for example for dev_type, before
        // they save a profile.
        search();
        return true;
    }

    // Here no simulator is started and sim_ stays null, so gear() must not be called after this.
    void startEditor()
    {
        start();
        show();
        state().forms.Form3->EditorStart();
        ASSERT_EQ(state().link.LinkState, link::kEditor);
    }

    void search()
    {
        // Waits for the button, since a click on a disabled one does nothing. The search must
        // already count as running when the click returns, otherwise the second wait would end at
        // once with empty tables.
        ui::NetworkPage& page = *main().networkPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.bDevSearch->isEnabled(); }, 20000));
        QTest::mouseClick(page.bDevSearch, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deviceSearch().running(); }, 60000));
        QApplication::processEvents();
    }

    // Runs a menu item and waits for its profile thread to end.
    void run(QAction* item)
    {
        // Queue every expected dialog and box before calling this, because they are answered while
        // the thread runs. The item must be enabled first, as triggering a disabled action has no
        // effect.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }, 20000));
        item->trigger();
        // Asserted straight after the trigger, so that a refused start fails here instead of
        // passing as a run that ended at once.
        ASSERT_TRUE(files().running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !files().running(); }, 300000));
        // Handles events still queued when the thread ended, so the checks that follow see the
        // window's final state.
        QApplication::processEvents();
    }

    // The simulated gear at addr, with the state that a profile holds.
    QJsonObject gear(int addr)
    {
        // Copies just the eight values a profile restores, so two snapshots can be compared with
        // == without other simulator state getting in the way. An address that is not on the bus
        // gives an empty object.
        for (const QJsonValue& g : sim_->busState().object().value("gear").toArray()) {
            QJsonObject o = g.toObject();
            if (o.value("address").toInt(-1) == addr) {
                QJsonObject kept;
                for (const char* k : {"min", "max", "powerOn", "systemFailure", "fadeTime",
                                      "fadeRate", "scenes", "groups"})
                    kept[k] = o.value(k);
                return kept;
            }
        }
        return {};
    }

    // Changes every profile value of a device on the bus: other levels, groups and scenes.
    void scramble(int addr)
    {
        // Uses the main DALI flags on the window's thread, so no profile thread may be running.
        // Min goes down first because gear 1 starts with min 150, and a max of 100 would lie below
        // it.
        dali::Dali& d = state().dali;
        auto& f = d.MainDaliFlags;
        d.DaliSendConfigWithValue(addr, 43, 1, f);    // min 1 (first, so max can go lower)
        d.DaliSendConfigWithValue(addr, 42, 100, f);  // max 100
        d.DaliSendConfigWithValue(addr, 44, 60, f);
        d.DaliSendConfigWithValue(addr, 45, 70, f);
        d.DaliSendConfigWithValue(addr, 46, 0, f);
        d.DaliSendConfigWithValue(addr, 47, 2, f);
        // Numbers divisible by 3 get 112 + g, which removes the gear from the group; the others
        // get 96 + g, which adds it. All gear ends in groups 1, 2, 4, 5, 7, 8, 10, 11, 13 and 14,
        // so gear 1 loses group 9 and gear 7 loses group 15.
        for (int g = 0; g < 16; ++g) d.DaliSendCommandTwice(addr, (g % 3 ? 96 : 112) + g, f);
        // Every scene gets its own level, from 10 for scene 0 to 25 for scene 15, so a scene
        // restored into the wrong slot would show.
        for (int s = 0; s < 16; ++s) d.DaliSendConfigWithValue(addr, 64 + s, 10 + s, f);
    }

    std::unique_ptr<kt::SimProcess> sim_;
};

TEST_F(ProfileTest, DemoNetworkIsSavedAsOneLineOfStringsAndASilentDeviceAsUnknown)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("demo")));
    auto& net = state().network;
    // The type must be known from the search before the device is removed, because the saved file
    // is later expected to keep type 6 for it.
    ASSERT_EQ(net.net_devices.dev_type[3], 6);
    net.net_devices.name[4] = QStringLiteral("?????");  // a name, not an empty slot
    net.group_list.group_name[0] = QStringLiteral("Open space");
    ASSERT_TRUE(sim_->control(QStringLiteral("remove 3")).startsWith("OK"));

    const QString file = path(QStringLiteral("demo"));
    prompts_.expectSaveFile(file);
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts_.expectBox(QStringLiteral("Не все настройки удалось считать!"), Answer::Yes);
    // Set by hand, so that finding it false after the run proves that the save cleared it.
    state().ProfileChanged = true;
    run(main().mFileSave);
    EXPECT_FALSE(state().ProfileChanged);

    // The path was given without an extension, and the save is expected to add ".dnp". The file
    // starts with the UTF-8 byte order mark and ends with CRLF; a single line feed in total means
    // the JSON itself contains no line break.
    const QByteArray bytes = readBytes(file + ".dnp");
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), 1);
    const Json doc = *model::profile::Parse(bytes);
    // The key order is part of the format: 10 plain keys, then 16 groups and 16 scenes, 42 in all.
    // The comparison below is by position, so the Json type has to keep the order found in the
    // file.
    std::vector<std::string> order = {"Address", "Type", "Name", "Fade_time", "Fade_rate", "Min",
                                      "Max", "Sys_failure", "Power_on", "Phys_min"};
    for (int g = 0; g < 16; ++g) order.push_back("G" + std::to_string(g));
    for (int s = 0; s < 16; ++s) order.push_back("Scene " + std::to_string(s));

    std::vector<int> addresses;
    for (const Json& d : doc["DALI Devices"]) {
        std::vector<std::string> keys;
        for (auto it = d.begin(); it != d.end(); ++it) {
            keys.push_back(it.key());
            // Groups are objects with a name and a presence; all other values are plain strings,
            // numbers included.
            if (it->is_object()) {
                EXPECT_TRUE((*it)["Name"].is_string() && (*it)["Presence"].is_string());
            } else {
                EXPECT_TRUE(it->is_string()) << it.key();
            }
        }
        EXPECT_EQ(keys, order);
        addresses.push_back(std::stoi(d["Address"].get<std::string>()));
    }
    // The removed device must still have its entry, so addresses 0 to 29 are expected in ascending
    // order without a gap at 3.
    std::vector<int> expected;
    for (int a = 0; a < 30; ++a) expected.push_back(a);
    EXPECT_EQ(addresses, expected);

    const Json& silent = doc["DALI Devices"][3];
    EXPECT_EQ(silent["Type"], "6");
    EXPECT_EQ(silent["Name"], net.net_devices.name[3].toStdString());
    // Address, type and name come from the tables and survive the silence. Everything that had to
    // be read from the device must be "-1", which for a group stands in its Presence.
    for (const std::string& k : order) {
        if (k == "Address" || k == "Type" || k == "Name") continue;
        const Json& v = silent[k];
        EXPECT_EQ(v.is_object() ? v["Presence"] : v, "-1") << k;
    }
    EXPECT_EQ(doc["DALI Devices"][4]["Name"], "?????");
    EXPECT_EQ(doc["DALI Devices"][0]["G0"]["Name"], "Open space");
    EXPECT_EQ(doc["DALI Devices"][0]["G15"]["Presence"], "1");
    EXPECT_EQ(doc["DALI Devices"][0]["Min"], "85");
}

TEST_F(ProfileTest, LoadRestoresTheSavedGearIncludingUpperGroupsAndLevels)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QString::fromUtf8(kScenario)));
    std::map<int, QJsonObject> saved;
    // Taken from the simulator before saving, so the comparison after loading does not depend on
    // what the program believes it wrote.
    for (int a : {1, 4, 7}) saved[a] = gear(a);
    state().network.group_list.group_name[9] = QStringLiteral("Девятая");

    const QString file = path(QStringLiteral("round.dnp"));
    prompts_.expectSaveFile(file);
    run(main().mFileSave);
    ASSERT_FALSE(readBytes(file).isEmpty());

    // Gear 1 now has the range 1 to 100, while the file holds 150 to 200. The saved min lies above
    // the current max, so restoring it depends on the order in which the load sends the two
    // limits.
    for (int a : {1, 4, 7}) scramble(a);
    // Guards the test itself: had the scrambling no effect, the comparison after the load would
    // pass without anything being restored.
    ASSERT_NE(gear(1), saved[1]);
    state().network.group_list.group_name[9].clear();

    prompts_.expectOpenFile(file);
    prompts_.expectBox(QStringLiteral("Загрузить параметры из файла в устройства?"), Answer::Yes);
    run(main().mFileOpen);
    for (int a : {1, 4, 7})
        EXPECT_EQ(gear(a), saved[a]) << a << ": "
                                     << QJsonDocument(gear(a)).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(state().network.group_list.group_name[9], QStringLiteral("Девятая"));
    // Groups 1, 9 and 14 give 2 + 512 + 16384 = 16898. Bits 9 and 14 belong to the upper half, so
    // a load that handled only the lower eight groups would fail here.
    EXPECT_EQ(state().network.net_devices.group_mask[1], (1 << 1) | (1 << 9) | (1 << 14));
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
}

TEST_F(ProfileTest, CancelledLoadEndsCleanlyAndSaysWhatWasWritten)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QString::fromUtf8(kScenario)));
    const QString file = path(QStringLiteral("cancel.dnp"));
    prompts_.expectSaveFile(file);
    run(main().mFileSave);
    std::map<int, QJsonObject> original, scrambled;
    // Two snapshots are needed for each gear: the original proves that a device was written, the
    // scrambled one that it was left alone.
    for (int a : {1, 4, 7}) {
        original[a] = gear(a);
        scramble(a);
        scrambled[a] = gear(a);
    }

    prompts_.expectOpenFile(file);
    prompts_.expectBox(QStringLiteral("Загрузить параметры из файла в устройства?"), Answer::Yes);
    prompts_.expectBox(QStringLiteral("Загрузка профиля прервана"));
    // Started by hand instead of with run(), which would wait for the end and leave no chance to
    // cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().mFileOpen->isEnabled(); }, 20000));
    main().mFileOpen->trigger();
    // Cancelled once the first device is written.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The process name is compared as well, so progress left over from an earlier process is
        // not taken for that of the load.
        return state().proc.name() == QStringLiteral("Загрузка профиля") && state().proc.progress > 0;
    }, 60000));
    QTest::mouseClick(main().bProcCancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files().running(); }, 60000));
    QApplication::processEvents();

    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_EQ(gear(1), original[1]) << "written before the cancel";
    EXPECT_EQ(gear(7), scrambled[7]) << "the rest is untouched";
    const auto calls = prompts_.calls();
    ASSERT_FALSE(calls.isEmpty());
    const QString report = calls.last().text;
    // Only fully written devices count in this number. Device 4 may have been cut in the middle,
    // and it must then be named separately instead of raising the count to 2.
    EXPECT_TRUE(report.contains(QStringLiteral("в 1 из 3 устройств"))) << report.toStdString();
    // Device 4 is named as partly written exactly when the cancel cut into it.
    EXPECT_EQ(report.contains(QStringLiteral("A4 - частично")), gear(4) != scrambled[4])
        << report.toStdString();
}

// A profile opened in editor mode; a device list for the refusal checks.
QByteArray editorProfile()
{
    // Has to return the same bytes on every call, because tests write one result to disk and
    // compare files with another.
    std::vector<model::ProfileRecord> recs;
    for (int a : {2, 5, 9}) {
        model::ProfileRecord r;
        r.addr = a;
        // Device 9 gets type 126 so that loading has to set its korvis_flag; the other two are
        // plain type 6.
        r.type = a == 9 ? 126 : 6;
        r.name = QStringLiteral("Устройство %1").arg(a);
        r.fadeTime = 1; r.fadeRate = 7; r.min = 10; r.max = 254; r.sysFailure = 254;
        // The lower group bit follows the address: 2 gives 1 << 2 = 4, 5 gives 1 << 5 = 32, and 9
        // wraps to 1 << 1 = 2. The devices thus differ in their groups, while the upper half is
        // the same for all.
        r.powerOn = 254; r.physMin = 1; r.groupsLo = 1 << (a % 8); r.groupsHi = 1;
        // 255 is the DALI value for a gear that does not take part in a scene.
        r.scenes.fill(255);
        recs.push_back(r);
    }
    std::array<QString, 16> groups{};
    groups[3] = QStringLiteral("Склад");
    return model::BuildProfileFile(recs, groups);
}

TEST_F(ProfileTest, EditorModeOpensAProfileAndSavesItByteForByte)
{
    startEditor();
    const QString in = path(QStringLiteral("in.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(in, editorProfile()));
    prompts_.expectOpenFile(in);
    run(main().mFileOpen);
    EXPECT_EQ(state().network.net_devices.name[5], QStringLiteral("Устройство 5"));
    EXPECT_EQ(state().network.korvis_flag[9], 1);
    EXPECT_EQ(state().network.group_list.group_name[3], QStringLiteral("Склад"));

    const QString out = path(QStringLiteral("out"));
    prompts_.expectSaveFile(out);
    run(main().mFileSave);
    EXPECT_EQ(readBytes(out + ".dnp"), readBytes(in));

    // A file that cannot be written is reported and the profile stays marked as changed.
    state().ProfileChanged = true;
    prompts_.expectSaveFile(path(QStringLiteral("no/such/folder/out")));
    prompts_.expectBox(QStringLiteral("Не удалось записать профиль сети в файл"));
    run(main().mFileSave);
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_EQ(prompts_.count(QStringLiteral("папка не существует")), 1);  // and why
    EXPECT_TRUE(state().ProfileChanged);
}

TEST_F(ProfileTest, RefusedFilesChangeNeitherTablesNorGroupNamesNorBackup)
{
    startEditor();
    const QString good = path(QStringLiteral("good.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(good, editorProfile()));
    // A valid profile is loaded first, so the tables, group names and backup hold something that a
    // refused file could damage.
    prompts_.expectOpenFile(good);
    run(main().mFileOpen);

    const Json base = *model::profile::Parse(editorProfile());
    // Edits a copy, so each case differs from the valid profile only by its own change.
    auto variant = [&](const std::function<void(Json&)>& edit) {
        Json d = base;
        edit(d);
        return model::profile::Serialize(d);
    };
    Json many = base;
    // The base has 3 devices, and 3 + 62 = 65 is one more than the 64 short addresses DALI allows.
    for (int i = 0; i < 62; ++i) many["DALI Devices"].push_back(base["DALI Devices"][0]);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* box;
        Answer answer;
    };
    // Cutting 40 bytes removes more than the final CRLF, so the closing brackets are lost and the
    // JSON no longer parses.
    const QByteArray whole = editorProfile();
    const Case cases[] = {
        {"65 devices", model::profile::Serialize(many), "Профиль не загружен", Answer::Ok},
        {"duplicate address",
         variant([](Json& d) { d["DALI Devices"][1]["Address"] = "2"; }), "Профиль не загружен", Answer::Ok},
        {"value 300", variant([](Json& d) { d["DALI Devices"][2]["Min"] = "300"; }),
         "Профиль не загружен", Answer::Ok},
        {"truncated JSON", whole.left(whole.size() - 40), "Профиль не загружен", Answer::Ok},
        // A file with unknown values and other group names, refused by the user.
        {"missing values, No",
         variant([](Json& d) {
             // This file is well formed and is stopped only by the user's answer. The changed name
             // of group 3 would reveal a load that applied names before asking.
             d["DALI Devices"][0]["Min"] = "-1";
             for (Json& dev : d["DALI Devices"]) dev["G3"]["Name"] = "Другое";
         }),
         "пропущены некоторые настройки", Answer::No},
    };
    const auto names = state().network.net_devices.name;
    const auto types = state().network.net_devices.dev_type;
    const auto groups = state().network.group_list.group_name;
    const QByteArray backup = readBytes(state().backup.activePath());
    // The backup must already hold the loaded profile; otherwise two empty results could compare
    // as equal in the loop.
    ASSERT_EQ(backup, editorProfile());
    // State is not reset between the cases, so every refusal has to leave exactly what the first
    // load put there.
    for (const Case& c : cases) {
        const QString bad = path(QStringLiteral("bad.dnp"));
        ASSERT_TRUE(model::profile::WriteWhole(bad, c.bytes));
        prompts_.expectOpenFile(bad);
        prompts_.expectBox(QString::fromUtf8(c.box), c.answer);
        run(main().mFileOpen);
        EXPECT_TRUE(prompts_.pending().isEmpty()) << c.what;
        EXPECT_EQ(state().network.net_devices.name, names) << c.what;
        EXPECT_EQ(state().network.net_devices.dev_type, types) << c.what;
        EXPECT_EQ(state().network.group_list.group_name, groups) << c.what;
        EXPECT_EQ(readBytes(state().backup.activePath()), backup) << c.what;
    }
}

TEST_F(ProfileTest, CloseQuestionYesWritesTheProfileBeforeTheEnd)
{
    startEditor();
    const QString in = path(QStringLiteral("in.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(in, editorProfile()));
    prompts_.expectOpenFile(in);
    run(main().mFileOpen);
    state().ProfileChanged = true;

    const QString out = path(QStringLiteral("closing"));
    // The queued order follows the expected sequence: the question first, then the file dialog
    // that the answer Yes leads to.
    prompts_.expectBox(QStringLiteral("Сохранить профиль сети перед выходом?"), Answer::Yes);
    prompts_.expectSaveFile(out);
    bool closedSeen = false;
    // The file is read inside the signal handler because a check after close() could not tell
    // whether it was written before or after the window reported its end.
    QObject::connect(&main(), &ui::TForm1::closed, [&] {
        closedSeen = true;
        EXPECT_EQ(readBytes(out + ".dnp"), editorProfile()) << "written before the end";
    });
    main().close();
    EXPECT_TRUE(closedSeen);
    EXPECT_FALSE(state().ProfileChanged);
}

// Saving while another bus process runs is refused; the menu items are blocked meanwhile.
TEST_F(ProfileTest, NoProfileThreadBesideAnotherBusProcess)
{
    startEditor();
    state().SetProcessState(true, QStringLiteral("Поиск"), false);
    // Waited for rather than checked at once, as the menu items need not follow the process state
    // immediately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main().mFileSave->isEnabled(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main().mFileOpen->isEnabled(); }, 20000));
    // Calls the handler directly, since a disabled item cannot be triggered. This tests the
    // refusal in the handler itself, apart from the blocked menu.
    main().profileFiles()->mFileSaveNetClick();
    EXPECT_FALSE(files().running());
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Дождитесь окончания текущего процесса")));
    state().SetProcessState(false, QString(), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return main().mFileSave->isEnabled(); }, 20000));
}

// While a profile save runs on its thread, the connection window, the timers and any DALI
// exchange of the window's thread are refused: the link stays as it is, nothing waits for the
// worker (which would hang when the worker waits for a box), and the file is whole at the end.
TEST_F(ProfileTest, WhileAProfileRunsNothingElseTouchesTheLink)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("demo")));
    const QString file = path(QStringLiteral("busy"));
    prompts_.expectSaveFile(file);
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts_.allow(QStringLiteral("Не все настройки удалось считать!"), Answer::Yes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().mFileSave->isEnabled(); }, 20000));
    main().mFileSave->trigger();
    // Busy from the start, before the thread has taken the bus.
    EXPECT_TRUE(state().dali.MainDaliFlags.IsBusy());
    // From here the test acts in parallel with the worker, so run(), which only waits, is not
    // used.
    ASSERT_TRUE(files().running());

    ui::TForm3& con = *state().forms.Form3;
    int rounds = 0;
    while (files().running() && rounds < 200) {
        ++rounds;
        // Cleared in each round, so the refusal found below belongs to this round's click and not
        // to an earlier one.
        statusLog_.clear();
        con.bGWConnClick();  // would disconnect
        EXPECT_EQ(state().link.LinkState, link::kTcp);
        EXPECT_TRUE(state().link.tcp().connected());
        EXPECT_TRUE(statusLog_.contains(QStringLiteral("Дождитесь окончания сохранения или загрузки профиля сети")));
        main().Timer4_gwConnStatTimer();
        main().tRegUpdTimerTimer();
        // The profile counts as running before its thread has taken the link, so the refused
        // exchanges are checked only while another thread owns it. DaliAsk then reports NotSent
        // and DaliQuery gives -1.
        if (state().link.OwnedByAnotherThread()) {
            const auto r = state().dali.DaliAsk(0, 161, dali::Listen::once(), state().dali.MainDaliFlags);
            EXPECT_EQ(r.outcome, dali::DaliOutcome::NotSent);
            EXPECT_EQ(state().dali.DaliQuery(0, 161, state().dali.MainDaliFlags), -1);
        }
        // The next round comes a moment later, or as soon as the run ends.
        (void)QTest::qWaitFor([&] { return !files().running(); }, 20);
    }
    // The loop also stops after 200 rounds, so the save may still be running here and needs its
    // own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files().running(); }, 300000));
    // Proves that the checks really overlapped with the save; a run that ended at once would have
    // tested next to nothing.
    EXPECT_GT(rounds, 1);
    EXPECT_FALSE(state().dali.MainDaliFlags.IsBusy());
    EXPECT_FALSE(state().link.OwnedByAnotherThread());
    const auto doc = model::profile::Parse(readBytes(file + ".dnp"));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["DALI Devices"].size(), 30u);
    // Afterwards the window's thread reaches the bus again.
    EXPECT_TRUE(state().dali.DaliAsk(0, 161, dali::Listen::once(), state().dali.MainDaliFlags).answered());
}

// A save refused because a tuning window holds the bus says so.
TEST_F(ProfileTest, ARefusedStartSaysWhy)
{
    startEditor();
    // Setting the flag by hand takes the place of an open tuning window.
    state().dali.KorvisDaliFlags.SetBusy();
    main().profileFiles()->mFileSaveNetClick();
    EXPECT_FALSE(files().running());
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Закройте окно настройки датчика: оно занимает шину DALI")));
    state().dali.KorvisDaliFlags.ClearBusy();
}

// The VEXA tab: check boxes and device-list rows make the selection; "Создать" writes the line
// with the gateway's address and port; failures are reported, not passed off as a profile.
TEST_F(ProfileTest, VexaTabWritesTheSelectionWithTheGatewayAddress)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("demo")));
    ui::VexaPage& v = *main().vexaPage();
    main().PageControl1->setTabVisible(main().PageControl1->indexOf(&v), true);
    main().PageControl1->setCurrentWidget(&v);
    QApplication::processEvents();
    auto rows = [&] {
        QStringList out;
        for (int i = 0; i < v.lbDVAddrs->count(); ++i) out << v.lbDVAddrs->item(i)->text();
        return out;
    };
    EXPECT_EQ(rows(), QStringList{"Устройства не выбраны"});

    // Address 17 from the device list, then boxes 5 and group 2 on the other page.
    v.PageControl2->setCurrentWidget(v.tsDVDevices);
    QListWidgetItem* row17 = v.lbDVDevs->findItems(QStringLiteral("[A17]"), Qt::MatchStartsWith).value(0);
    ASSERT_TRUE(row17);
    v.lbDVDevs->setCurrentItem(row17);
    QTest::mouseClick(v.bDVAdd, Qt::LeftButton);
    v.PageControl2->setCurrentWidget(v.tsDVAddressing);
    v.cbA[5]->setChecked(true);
    v.cbDVG[2]->setChecked(true);
    QTest::mouseClick(v.bDVAdd, Qt::LeftButton);
    EXPECT_EQ(rows(), QStringList({"Короткий адрес 05", "Короткий адрес 17", "", "Группа 02"}));

    const QString file = path(QStringLiteral("vexa"));
    prompts_.expectSaveFile(file);
    QTest::mouseClick(v.bDVProfCreate, Qt::LeftButton);
    const QByteArray bytes = readBytes(file + ".dv");
    ASSERT_EQ(bytes.size(), 66);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QByteArray plain = bytes.left(52);
    for (char& c : plain)
        c = char('0' + (std::find(model::kVexaDigitMap.begin(), model::kVexaDigitMap.end(), c)
                        - model::kVexaDigitMap.begin()));
    EXPECT_EQ(plain.mid(2, 5).toInt(), sim_->tcpPort());
    EXPECT_EQ(plain.mid(7, 12), "010000006001");  // 10.0.6.1
    model::VexaSelection sel;
    sel.VexaAddrMask = (1ull << 5) | (1ull << 17);
    sel.VexaGroupMask = 1 << 2;
    EXPECT_EQ(bytes.left(64), model::VexaCode(sim_->tcpPort(), {10, 0, 6, 1}, sel));

    // A write that fails, and a register read that fails, are reported as such.
    prompts_.expectSaveFile(path(QStringLiteral("no/such/folder/vexa")));
    prompts_.expectBox(QStringLiteral("Не удалось записать профиль DALI VEXA"));
    QTest::mouseClick(v.bDVProfCreate, Qt::LeftButton);
    EXPECT_EQ(prompts_.count(QStringLiteral("папка не существует")), 1);
    ASSERT_TRUE(sim_->control(QStringLiteral("regfault 0 20")).startsWith("OK"));
    prompts_.expectBox(QStringLiteral("Не удалось считать адрес и порт шлюза"));
    QTest::mouseClick(v.bDVProfCreate, Qt::LeftButton);
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join("|").toStdString();
    sim_->control(QStringLiteral("regfault clear"));

    // Dragging the row of address 3 onto the profile list adds it.
    QTest::mouseClick(v.bDVReset, Qt::LeftButton);
    v.PageControl2->setCurrentWidget(v.tsDVDevices);
    QApplication::processEvents();
    QListWidgetItem* row3 = v.lbDVDevs->findItems(QStringLiteral("[A3]"), Qt::MatchStartsWith).value(0);
    ASSERT_TRUE(row3);
    v.lbDVDevs->scrollToItem(row3);
    const QPoint at = v.lbDVDevs->visualItemRect(row3).center();
    QTest::mousePress(v.lbDVDevs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(v.lbDVDevs->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(v.selection().VexaDragFromList);
    v.lbDVAddrsDragDrop();  // what the drop on lbDVAddrs runs
    EXPECT_EQ(rows(), QStringList({"Короткий адрес 03", ""}));

    // As on the sensor list: "+" opens the diagnostics of the row's device, a right click the
    // refresh menu.
    v.lbDVDevs->setCurrentItem(row3);
    QTest::keyClick(v.lbDVDevs, Qt::Key_Plus);
    ui::TfDevDia* dia = state().forms.fDevDia;
    ASSERT_TRUE(dia && dia->isVisible());
    EXPECT_EQ(dia->windowTitle(), QStringLiteral("Диагностика [A3]"));
    dia->close();
    emit v.lbDVDevs->customContextMenuRequested(at);
    QMenu* menu = main().korvisPage()->pumUpd;
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    // Nothing selected: the warning, no dialog.
    QTest::mouseClick(v.bDVReset, Qt::LeftButton);
    EXPECT_EQ(rows(), QStringList{"Устройства не выбраны"});
    prompts_.expectBox(QStringLiteral("Невозможно создать профиль DALI VEXA без устройств"));
    QTest::mouseClick(v.bDVProfCreate, Qt::LeftButton);
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::mouseClick(v.bDVAdd, Qt::LeftButton);
        main().grab().save(dir + "/vexa-tab.png");
        v.PageControl2->setCurrentWidget(v.tsDVDevices);
        main().grab().save(dir + "/vexa-devices.png");
    }
}

}  // namespace
