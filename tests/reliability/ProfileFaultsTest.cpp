// Link faults and the bus fault injected into a network profile save and a profile load at
// several points, over Modbus-TCP and over the USB programmer's serial line. Each action ends;
// a value the save could not read stays unknown and is counted as an error, never made up;
// what the load reports is true and every device it did not write as the profile says is named
// (or was skipped by the user); and with the faults gone the same action succeeds. Through the
// menu: the save's question answered No keeps the old file byte for byte, Yes writes unknown
// values as unknown; the load's report names what did not take; the program is free after.
#include "tests/kestrane/ShellFixture.h"
#include "dali/Dali.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/fCon.h"
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using model::ProfileRecord;

namespace {

// Three luminaires: the first, the middle and the last device of the profile. Every value is
// non-zero and differs between them, so a value read from a failed exchange cannot pass.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 2, "type": 6, "physicalMin": 3, "min": 20, "max": 200, "fadeTime": 3,
      "fadeRate": 5, "powerOn": 180, "systemFailure": 120, "groups": [1, 3, 9, 14],
      "scenes": [11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26] },
    { "address": 5, "type": 6, "physicalMin": 4, "min": 30, "max": 210, "fadeTime": 4,
      "fadeRate": 6, "powerOn": 170, "systemFailure": 110, "groups": [0, 2, 8, 15],
      "scenes": [31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46] },
    { "address": 9, "type": 4, "physicalMin": 5, "min": 40, "max": 220, "fadeTime": 5,
      "fadeRate": 7, "powerOn": 160, "systemFailure": 100, "groups": [4, 6, 10, 12],
      "scenes": [51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66] }
  ] }
})";
constexpr int kAddrs[] = {2, 5, 9};

// The forward frame of a command to short address a, as register 25 shows it.
constexpr int frame(int a, int command) { return (2 * a + 1) << 8 | command; }

enum class Via { Tcp, Usb };
enum class Action { Save, Load };

// Where the fault goes in: at a cancel check of the bus work, once the last forward frame
// written is `after` (-1: before the first).
// A save has read by then the whole of the first `devicesRead` devices and the scenes below
// `scenesRead` of the next.
struct Point {
    const char* name;
    int after;
    int devicesRead = 0;
    int scenesRead = 0;
};
// Save: the first device's first query; before A5's scene 8; before the last device (A9).
constexpr Point kSaveFirst{"First", -1, 0, 0};
constexpr Point kSaveScenes{"MidScenes", frame(5, 176 + 7), 1, 8};
constexpr Point kSaveLast{"Last", frame(5, 176 + 15), 2, 0};
// Load: before the first device; before A5's scene 8; after A5's read-back, before A9.
constexpr Point kLoadFirst{"First", -1};
constexpr Point kLoadScenes{"MidScenes", frame(5, 64 + 7)};
constexpr Point kLoadLast{"Last", frame(5, 161)};

struct Row {
    std::string name;
    Via via;
    Action action;
    const char* fault;  // control command(s), ';'-separated
    Point at;
};

struct Fault {
    const char* name;
    Via via;
    const char* command;
    bool atFirst;  // besides the middle of A5's scenes: the first device, else the last
};

const Fault kFaults[] = {
    {"TcpDelayBeyondTimeout", Via::Tcp, "linkfault delay 1 700", true},
    {"TcpDropThree", Via::Tcp, "linkfault drop 3", false},
    {"TcpSplit", Via::Tcp, "linkfault split 6 30", true},
    {"TcpReset", Via::Tcp, "linkfault reset 1", true},
    {"TcpBusFault", Via::Tcp, "fault on", false},
    // Every attempt at one register lost on the way in: the answer read, the frame write.
    {"TcpAnswerReadLost", Via::Tcp, "regfault 26 3", true},
    {"TcpFrameWriteLost", Via::Tcp, "regfault 25 12", false},
    {"UsbReplyLost", Via::Usb, "linkfault reset 1", true},
    // Three damaged replies give up the bus-fault read, three more the next frame write.
    {"UsbCrcSix", Via::Usb, "linkfault crc 6", true},
};

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (const Fault& f : kFaults) {
        for (const Point& p : {kSaveScenes, f.atFirst ? kSaveFirst : kSaveLast})
            out.push_back({std::string("Save") + f.name + p.name, f.via, Action::Save, f.command, p});
        for (const Point& p : {kLoadScenes, f.atFirst ? kLoadFirst : kLoadLast})
            out.push_back({std::string("Load") + f.name + p.name, f.via, Action::Load, f.command, p});
    }
    return out;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The values a profile holds, by their names in the file.
std::vector<std::pair<QString, int>> values(const ProfileRecord& r)
{
    std::vector<std::pair<QString, int>> v = {
        {"Fade_time", r.fadeTime}, {"Fade_rate", r.fadeRate}, {"Min", r.min},
        {"Max", r.max}, {"Sys_failure", r.sysFailure}, {"Power_on", r.powerOn},
        {"Phys_min", r.physMin}, {"G0-7", r.groupsLo}, {"G8-15", r.groupsHi}};
    for (int s = 0; s < model::kSceneCount; ++s)
        v.emplace_back(QStringLiteral("Scene %1").arg(s), r.scenes[s]);
    return v;
}

// The gear at each address as the simulator holds it.
std::map<int, ProfileRecord> busRecords(kt::SimProcess& sim)
{
    std::map<int, ProfileRecord> out;
    for (const QJsonValue& v : sim.busState().object().value("gear").toArray()) {
        const QJsonObject g = v.toObject();
        ProfileRecord r;
        r.addr = g.value("address").toInt(-1);
        r.type = g.value("type").toInt();
        r.fadeTime = g.value("fadeTime").toInt();
        r.fadeRate = g.value("fadeRate").toInt();
        r.min = g.value("min").toInt();
        r.max = g.value("max").toInt();
        r.sysFailure = g.value("systemFailure").toInt();
        r.powerOn = g.value("powerOn").toInt();
        r.physMin = g.value("physicalMin").toInt();
        r.groupsLo = r.groupsHi = 0;
        for (const QJsonValue& grp : g.value("groups").toArray())
            (grp.toInt() < 8 ? r.groupsLo : r.groupsHi) |= 1 << grp.toInt() % 8;
        const QJsonObject scenes = g.value("scenes").toObject();
        for (int s = 0; s < model::kSceneCount; ++s)
            r.scenes[s] = scenes.value(QString::number(s)).toInt(255);
        out[r.addr] = r;
    }
    return out;
}

// What differs between the profile values of two records ("Min 30/35").
QStringList differences(const ProfileRecord& got, const ProfileRecord& want, bool withPhysMin)
{
    QStringList out;
    const auto g = values(got);
    const auto w = values(want);
    for (std::size_t i = 0; i < g.size(); ++i)
        if (g[i].second != w[i].second && (withPhysMin || g[i].first != "Phys_min"))
            out << QStringLiteral("%1 %2/%3").arg(g[i].first).arg(g[i].second).arg(w[i].second);
    return out;
}

// The profile the load writes: every value other than on the bus.
model::ParsedProfile profileFrom(const std::map<int, ProfileRecord>& bus)
{
    model::ParsedProfile p;
    for (int a : kAddrs) {
        ProfileRecord r = bus.at(a);
        r.name = QStringLiteral("A%1").arg(a);
        r.fadeTime += 2;
        r.fadeRate += 3;
        r.min += 5;
        r.max -= 10;
        r.sysFailure -= 9;
        r.powerOn -= 7;
        r.groupsLo ^= 0x5A;
        r.groupsHi ^= 0xA5;
        for (int& s : r.scenes) s += 100;
        p.records.push_back(r);
    }
    return p;
}

class ProfileFaults : public ::testing::TestWithParam<Row> {
protected:
    kt::ScriptedPrompts prompts;
    kt::RecordingStatusSink status;
    link::Link link;
    dali::Dali dali{link};
    std::unique_ptr<kt::SimProcess> sim;
    QTemporaryDir dir;
    std::map<int, ProfileRecord> truth;  // the bus before any fault

    void SetUp() override
    {
        const Row& row = GetParam();
        ASSERT_TRUE(dir.isValid());
        const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kScenario) > 0);
        f.close();
        kt::SimOptions o;
        o.scenario = scenario;
        if (row.via == Via::Usb) {
            o.model = QStringLiteral("DALI-OKTA");
            o.usb = true;
        }
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            sim.reset();
            if (qEnvironmentVariable("CI") == "true") FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        // Short time-outs keep a lost reply from costing seconds.
        link.timings = [] { return link::LinkTimings{3, 20, 200, 400, 300}; };
        // As on the profile threads: plain sleeps for the fixed pauses, replies waited for. The
        // simulator's fast bus needs no pause after a frame, so the pauses are cut to 1 ms to
        // keep the table short; time-outs still run in real time.
        link.sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        link.sleepPaints = [] { return false; };
        connectLink();
        truth = busRecords(*sim);
        ASSERT_EQ(truth.size(), std::size(kAddrs));
    }

    void TearDown() override { link::CloseSerialPort(link); }

    void connectLink()
    {
        if (GetParam().via == Via::Usb) {
            ASSERT_TRUE(link::OpenSerialPort(link, sim->serialPath(),
                                             platform::LineSettings{115200, platform::Parity::None, 1},
                                             true));
            link.LinkState = link::kUsb;
        } else {
            ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
            link.LinkState = link::kTcp;
        }
    }

    void inject(const char* commands)
    {
        for (const QString& c : QString::fromLatin1(commands).split(';'))
            ASSERT_TRUE(sim->control(c.trimmed()).startsWith("OK")) << c.toStdString();
    }

    // Hooks that put the row's fault in at its point (none when fault is null).
    model::ProfileBusHooks hooks(const char* fault, Point at, bool* injected)
    {
        model::ProfileBusHooks h;
        h.cancelled = [this, fault, at, injected] {
            if (fault && !*injected) {
                const QString reg = sim->control(QStringLiteral("register 25"));
                if (at.after < 0 || reg == QStringLiteral("OK %1").arg(at.after)) {
                    inject(fault);
                    *injected = true;
                }
            }
            return false;
        };
        return h;
    }

    model::ProfileReadResult save(const char* fault, Point at)
    {
        std::array<int, model::kAddressCount> types;
        types.fill(-1);
        std::array<QString, model::kAddressCount> names{};
        for (int a : kAddrs) {
            types[a] = truth.at(a).type;
            names[a] = QStringLiteral("A%1").arg(a);
        }
        bool injected = false;
        auto r = model::ReadProfileFromBus(dali, dali.KorvisDaliFlags, types, names,
                                           hooks(fault, at, &injected));
        EXPECT_TRUE(!fault || injected) << "the save never reached the point";
        return r;
    }

    model::ProfileWriteResult load(const model::ParsedProfile& p, const char* fault, Point at,
                                   std::vector<int>* skipped)
    {
        bool injected = false;
        model::ProfileBusHooks h = hooks(fault, at, &injected);
        // "Устройство недоступно... Все равно загрузить?": No.
        h.writeUnreachable = [skipped](int a) {
            skipped->push_back(a);
            return false;
        };
        auto r = model::WriteProfileToBus(dali, dali.KorvisDaliFlags, p, h);
        EXPECT_TRUE(!fault || injected) << "the load never reached the point";
        return r;
    }

    // After the faulted action: faults cleared, a link dropped by the fault opened again.
    void recover()
    {
        inject("linkfault clear; regfault clear; fault off");
        if (link.LinkState.load() == link::kNotConnected) {
            EXPECT_EQ(prompts.count(QStringLiteral("Соединение TCP разорвано")), 1);
            connectLink();
        }
        status.clear();
        prompts.clear();
    }
};

TEST_P(ProfileFaults, EndsTellsTheTruthAndWorksAfter)
{
    const Row& row = GetParam();
    // Whatever boxes the fault brings are the link's own; they are counted, not scripted.
    prompts.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts.allow(QStringLiteral("Соединение TCP разорвано"));

    if (row.action == Action::Save) {
        const model::ProfileReadResult faulted = save(row.fault, row.at);
        ASSERT_FALSE(faulted.cancelled);
        // Unknown stays unknown: a value read is the device's; a value lost is an error, so the
        // save asks before it writes the file.
        bool lost = false;
        for (int a = 0; a < model::kAddressCount; ++a) {
            const ProfileRecord& r = faulted.records[a];
            if (!truth.count(a)) {
                EXPECT_EQ(r.addr, -1) << "a device made up at " << a;
                continue;
            }
            // What was read before the fault went in is the device's, whatever came after.
            const int index = int(std::find(std::begin(kAddrs), std::end(kAddrs), a) - std::begin(kAddrs));
            if (index < row.at.devicesRead) {
                EXPECT_TRUE(differences(r, truth[a], true).isEmpty())
                    << "A" << a << " read before the fault: " << differences(r, truth[a], true).join(", ").toStdString();
            } else if (index == row.at.devicesRead) {
                for (int sc = 0; sc < row.at.scenesRead; ++sc)
                    EXPECT_EQ(r.scenes[sc], truth[a].scenes[sc]) << "A" << a << " scene " << sc << " read before the fault";
            }
            EXPECT_EQ(r.addr, a);
            EXPECT_EQ(r.type, truth[a].type);
            for (const auto& [name, v] : values(r)) {
                const int want = [&] {
                    for (const auto& [n, w] : values(truth[a]))
                        if (n == name) return w;
                    return -2;
                }();
                if (v == -1) {
                    // The physical minimum is optional: unknown without an error.
                    lost |= name != QStringLiteral("Phys_min");
                } else {
                    EXPECT_EQ(v, want) << "A" << a << " " << name.toStdString() << " made up";
                }
            }
        }
        if (lost) {
            EXPECT_GT(faulted.errors, 0) << "values lost without an error";
        }
        // A save only reads.
        const auto after = busRecords(*sim);
        for (int a : kAddrs)
            EXPECT_TRUE(differences(after.at(a), truth[a], true).isEmpty()) << "A" << a;

        recover();
        const model::ProfileReadResult clean = save(nullptr, {});
        EXPECT_EQ(clean.errors, 0);
        for (int a : kAddrs)
            EXPECT_TRUE(differences(clean.records[a], truth[a], true).isEmpty())
                << "A" << a << ": "
                << differences(clean.records[a], truth[a], true).join(", ").toStdString();
        EXPECT_TRUE(status.errors().isEmpty()) << status.errors().join("; ").toStdString();
        return;
    }

    const model::ParsedProfile profile = profileFrom(truth);
    std::vector<int> skipped;
    const model::ProfileWriteResult faulted = load(profile, row.fault, row.at, &skipped);
    const QString report = model::ProfileWriteReport(faulted, int(profile.records.size()));
    const auto after = busRecords(*sim);

    // What the report says about a value is what the device holds.
    static const QRegularExpression line(QStringLiteral("\\[A(\\d+)\\] (\\w+): (\\d+) \\("));
    for (auto m = line.globalMatch(report); m.hasNext();) {
        const auto match = m.next();
        const int a = match.captured(1).toInt();
        ASSERT_TRUE(after.count(a)) << report.toStdString();
        for (const auto& [name, v] : values(after.at(a)))
            if (name == match.captured(2)) {
                EXPECT_EQ(match.captured(3).toInt(), v) << "reported untrue: " << report.toStdString();
            }
    }
    // A device not as the profile says is named in the report, was skipped by the user, or is
    // among those the report says are untouched - and then it is.
    int asProfile = 0;
    for (const ProfileRecord& want : profile.records) {
        const int a = want.addr;
        const QStringList diff = differences(after.at(a), want, false);
        if (diff.isEmpty()) {
            ++asProfile;
            continue;
        }
        if (std::find(skipped.begin(), skipped.end(), a) != skipped.end())
            continue;
        if (report.contains(QStringLiteral("A%1]").arg(a))
            || report.contains(QStringLiteral("A%1 ").arg(a)))
            continue;
        if (report.contains(QStringLiteral("Остальные устройства не изменены"))) {
            EXPECT_TRUE(differences(after.at(a), truth[a], false).isEmpty())
                << "A" << a << " changed though reported untouched";
            continue;
        }
        ADD_FAILURE() << "A" << a << " not as the profile (" << diff.join(", ").toStdString()
                      << ") without a word; report: " << report.toStdString();
    }
    EXPECT_LE(faulted.written, asProfile) << "written counted for devices not written: "
                                          << report.toStdString();

    recover();
    skipped.clear();
    const model::ProfileWriteResult clean = load(profile, nullptr, {}, &skipped);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(clean.written, int(profile.records.size()));
    EXPECT_TRUE(model::ProfileWriteReport(clean, int(profile.records.size())).isEmpty());
    const auto restored = busRecords(*sim);
    for (const ProfileRecord& want : profile.records)
        EXPECT_TRUE(differences(restored.at(want.addr), want, false).isEmpty())
            << "A" << want.addr << ": "
            << differences(restored.at(want.addr), want, false).join(", ").toStdString();
    EXPECT_TRUE(status.errors().isEmpty()) << status.errors().join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ProfileFaults, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// --- Through the menu ----------------------------------------------------------------------

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ProfileFaultsGui : public kt::ShellFixture {
protected:
    std::unique_ptr<kt::SimProcess> sim_;
    std::map<int, ProfileRecord> truth_;

    QString path(const QString& name) const { return home_.filePath(name); }
    ui::ProfileFiles& files() { return *main().profileFiles(); }

    void connectAndSearch()
    {
        const QString scenario = path(QStringLiteral("scenario.json"));
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kScenario) > 0);
        f.close();
        kt::SimOptions o;
        o.scenario = scenario;
        sim_ = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim_->start(&error)) {
            sim_.reset();
            if (qEnvironmentVariable("CI") == "true") FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        truth_ = busRecords(*sim_);
        start();
        show();
        ui::TForm3& con = *state().forms.Form3;
        kt::fillTcpFields(con, sim_->tcpPort());
        reconnect();
        ui::NetworkPage& page = *main().networkPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.bDevSearch->isEnabled(); }, 20000));
        QTest::mouseClick(page.bDevSearch, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deviceSearch().running(); }, 60000));
        QApplication::processEvents();
        for (int a : kAddrs) ASSERT_EQ(state().network.net_devices.dev_type[a], truth_[a].type);
    }

    void reconnect()
    {
        QTest::mouseClick(state().forms.Form3->bGWConn, Qt::LeftButton);
        ASSERT_EQ(state().link.LinkState.load(), link::kTcp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    }

    // Runs a menu item; the fault (if any) goes in once `when` holds; waits for the profile
    // thread to end.
    void run(QAction* item, const char* fault = nullptr, std::function<bool()> when = {})
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }, 20000));
        item->trigger();
        ASSERT_TRUE(files().running());
        if (fault) {
            ASSERT_TRUE(QTest::qWaitFor(when, 60000));
            ASSERT_TRUE(sim_->control(QString::fromLatin1(fault)).startsWith("OK"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !files().running(); }, 300000)) << "no end";
        QApplication::processEvents();
        // Free again: no process, the menu items back.
        EXPECT_FALSE(state().dali.MainDaliFlags.busy);
        EXPECT_FALSE(state().dali.KorvisDaliFlags.busy);
        EXPECT_TRUE(state().proc.name().isEmpty()) << state().proc.name().toStdString();
    }

    void clearFaults()
    {
        for (const char* c : {"linkfault clear", "regfault clear", "fault off"})
            ASSERT_TRUE(sim_->control(QString::fromLatin1(c)).startsWith("OK"));
    }
};

// A TCP reset while the middle device is read: No to the question leaves the old file as it
// was; Yes writes what was read and -1 for the rest; with the link back the save is whole.
TEST_F(ProfileFaultsGui, SaveCutByADroppedLink)
{
    ASSERT_NO_FATAL_FAILURE(connectAndSearch());
    const QString file = path(QStringLiteral("net.dnp"));
    const QByteArray old = model::BuildProfileFile({}, {});
    ASSERT_TRUE(model::profile::WriteWhole(file, old));
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts_.allow(QStringLiteral("Соединение TCP разорвано"));

    prompts_.expectBox(QStringLiteral("Не все настройки удалось считать!"), platform::Answer::No);
    run(main().mFileSave, "linkfault reset 1", [&] { return state().proc.progress > 40; });
    EXPECT_EQ(prompts_.count(QStringLiteral("Соединение TCP разорвано")), 1);
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join("|").toStdString();
    EXPECT_EQ(readBytes(file), old) << "the old file changed";

    reconnect();
    prompts_.expectBox(QStringLiteral("Не все настройки удалось считать!"), platform::Answer::Yes);
    prompts_.expectSaveFile(file);
    run(main().mFileSave, "linkfault reset 1", [&] { return state().proc.progress > 40; });
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join("|").toStdString();
    const auto parsed = model::ParseProfileFile(readBytes(file));
    ASSERT_TRUE(parsed.profile) << parsed.error.toStdString();
    ASSERT_EQ(parsed.profile->records.size(), std::size(kAddrs));
    int unknown = 0;
    for (const ProfileRecord& r : parsed.profile->records) {
        ASSERT_TRUE(truth_.count(r.addr));
        EXPECT_EQ(r.type, truth_[r.addr].type);
        const auto want = values(truth_[r.addr]);
        const auto got = values(r);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].second == -1) {
                ++unknown;
            } else {
                EXPECT_EQ(got[i].second, want[i].second)
                    << "A" << r.addr << " " << got[i].first.toStdString() << " made up";
            }
        }
    }
    EXPECT_GT(unknown, 0);

    reconnect();
    clearFaults();
    prompts_.clear();
    prompts_.expectSaveFile(file);
    run(main().mFileSave);
    EXPECT_TRUE(prompts_.calls().size() == 1) << kt::describe(prompts_.calls()).toStdString();
    const auto whole = model::ParseProfileFile(readBytes(file));
    ASSERT_TRUE(whole.profile);
    for (const ProfileRecord& r : whole.profile->records)
        EXPECT_TRUE(differences(r, truth_[r.addr], true).isEmpty())
            << "A" << r.addr << ": " << differences(r, truth_[r.addr], true).join(", ").toStdString();
}

// A search that could not ask its addresses (the bus in fault) says so on the status line,
// naming them, and leaves the devices listed; the save then asks before it writes a profile
// that may lack devices, and No writes nothing.
TEST_F(ProfileFaultsGui, IncompleteSearchIsToldAndTheSaveAsks)
{
    ASSERT_NO_FATAL_FAILURE(connectAndSearch());
    QStringList errors;
    QObject::connect(&main(), &ui::TForm1::statusShown, &main(), [&](const QString& text, int color) {
        if (color == platform::kStatusError)
            errors << text;
    });
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    ASSERT_TRUE(sim_->control(QStringLiteral("fault on")).startsWith("OK"));
    ui::NetworkPage& page = *main().networkPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.bDevSearch->isEnabled(); }, 20000));
    QTest::mouseClick(page.bDevSearch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deviceSearch().running(); }, 60000));
    QApplication::processEvents();
    EXPECT_TRUE(errors.contains(QStringLiteral("Поиск не завершён, не опрошены: A0-A63")))
        << errors.join(" | ").toStdString();
    for (int a : kAddrs) EXPECT_EQ(state().network.net_devices.dev_type[a], truth_[a].type) << a;
    EXPECT_EQ(page.lbDevList->count(), int(std::size(kAddrs)));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(dir + "/search-incomplete.png");

    clearFaults();
    prompts_.expectBox(QStringLiteral("Не все настройки удалось считать!"), platform::Answer::No);
    run(main().mFileSave);
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join("|").toStdString();
    EXPECT_EQ(prompts_.count(QStringLiteral("Не удалось открыть файл для сохранения")), 0);
}

// The bus fault in the middle of the second device: the report names what did not go out, the
// last device is asked about; with the fault gone the same file loads whole.
TEST_F(ProfileFaultsGui, LoadCutByABusFault)
{
    ASSERT_NO_FATAL_FAILURE(connectAndSearch());
    const model::ParsedProfile profile = profileFrom(truth_);
    const QString file = path(QStringLiteral("load.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(file, model::BuildProfileFile(profile.records, {})));
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts_.allow(QStringLiteral("Устройство недоступно"), platform::Answer::No);

    prompts_.expectOpenFile(file);
    prompts_.expectBox(QStringLiteral("Загрузить параметры из файла в устройства?"), platform::Answer::Yes);
    prompts_.expectBox(QStringLiteral("Параметры записаны в 1 из 3 устройств"));
    // In the middle of A5's scenes.
    run(main().mFileOpen, "fault on", [&] {
        const int f = sim_->control(QStringLiteral("register 25")).mid(3).toInt();
        return f >= frame(5, 64 + 4) && f <= frame(5, 64 + 12);
    });
    EXPECT_TRUE(prompts_.pending().isEmpty()) << kt::describe(prompts_.calls()).toStdString();
    // A2 written; A5 cut short and named in the report; A9 asked about and left.
    const auto after = busRecords(*sim_);
    EXPECT_TRUE(differences(after.at(2), profile.records[0], false).isEmpty());
    EXPECT_FALSE(differences(after.at(5), profile.records[1], false).isEmpty());
    QString report;
    for (const kt::PromptCall& c : prompts_.calls())
        if (c.caption == QStringLiteral("Загрузка профиля")) report = c.text;
    EXPECT_TRUE(report.contains(QStringLiteral("[A5] не записано"))) << report.toStdString();
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Загрузка профиля"), report,
                        QMessageBox::Ok);
        box.show();
        QApplication::processEvents();
        box.grab().save(dir + "/profile-load-report.png");
    }
    EXPECT_EQ(prompts_.count(QStringLiteral("Устройство недоступно")), 1);
    EXPECT_TRUE(differences(after.at(9), truth_[9], false).isEmpty());

    clearFaults();
    prompts_.clear();
    prompts_.expectOpenFile(file);
    prompts_.expectBox(QStringLiteral("Загрузить параметры из файла в устройства?"), platform::Answer::Yes);
    run(main().mFileOpen);
    EXPECT_EQ(prompts_.calls().size(), 2) << kt::describe(prompts_.calls()).toStdString();
    const auto restored = busRecords(*sim_);
    for (const ProfileRecord& want : profile.records)
        EXPECT_TRUE(differences(restored.at(want.addr), want, false).isEmpty())
            << "A" << want.addr << ": "
            << differences(restored.at(want.addr), want, false).join(", ").toStdString();
}

}  // namespace
