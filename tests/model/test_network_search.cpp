// The device search against gateway-sim over Modbus-TCP, and in editor mode against the working
// backup. The tables and the view built from them are checked, not the frames.
#include "dali/Dali.h"
#include "link/Lexic.h"
#include "model/Dali_backup.h"
#include "model/DeviceSearch.h"
#include "model/Network.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using model::DefaultDeviceName;

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A fresh program state: link, DALI layer and network model, connected to a fresh simulator.
struct Rig {
    kt::ScriptedPrompts prompts;
    kt::RecordingStatusSink status;
    link::Link link;
    dali::Dali dali{link};
    model::NetworkModel net;
    model::DeviceSearch search{net, dali};
    std::unique_ptr<kt::SimProcess> sim;

    bool connect(const QString& scenario) {
        kt::SimOptions o;
        o.scenario = scenario;
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (link.tcp().connectTo("127.0.0.1", sim->tcpPort()) != platform::TcpError::None) {
            ADD_FAILURE() << "no TCP connection to gateway-sim";
            return false;
        }
        link.LinkState = link::kTcp;
        return true;
    }
    void add(const char* deviceJson) {
        const QString r = sim->control(QStringLiteral("add ") + QString::fromUtf8(deviceJson));
        ASSERT_TRUE(r.startsWith("OK")) << r.toStdString();
    }
    void runSearch() {
        ASSERT_TRUE(search.Start());
        int ticks = 0;
        while (search.Tick()) ASSERT_LT(++ticks, 100);
        EXPECT_EQ(ticks, 64);
    }
    model::NetworkView view() {
        net.RebuildTables();
        return model::BuildNetworkView(net);
    }
};

}  // namespace

TEST(DeviceSearch, FirstSearchNamesByTypeSecondKeepsUserNames) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("small"));
    rig.net.saved_names[0] = "Имя из прошлого";  // left from an earlier session
    ASSERT_TRUE(rig.net.NamesFromTypes);

    rig.runSearch();
    const auto& nd = rig.net.net_devices;
    EXPECT_EQ(nd.name[0], DefaultDeviceName(6, false));
    EXPECT_EQ(rig.net.saved_names[0], DefaultDeviceName(6, false));
    EXPECT_EQ(nd.name[2], QString::fromUtf8("Диммер"));
    EXPECT_EQ(nd.name[10], QString::fromUtf8("Датчик движения"));
    EXPECT_EQ(nd.name[11], QString::fromUtf8("Датчик освещенности"));
    EXPECT_EQ(rig.net.korvis_flag[10], 1);
    EXPECT_EQ(rig.net.korvis_flag[11], 1);
    EXPECT_EQ(nd.group_mask[1], 0b11);
    EXPECT_EQ(nd.group_mask[10], 0b1);
    EXPECT_FALSE(rig.net.NamesFromTypes);
    EXPECT_EQ(nd.count, 0);
    for (int a : {3, 9, 12, 63}) EXPECT_EQ(nd.present[a], 0) << a;

    // The user names device 1 and the saved name of device 2 is gone.
    rig.net.net_devices.name[1] = rig.net.saved_names[1] = "Над входом";
    rig.net.saved_names[2].clear();
    rig.runSearch();
    EXPECT_EQ(nd.name[1], QString::fromUtf8("Над входом"));
    EXPECT_EQ(nd.name[2], QString::fromUtf8("Диммер"));
    EXPECT_EQ(rig.net.saved_names[2], QString::fromUtf8("Диммер"));
    EXPECT_EQ(nd.name[0], DefaultDeviceName(6, false));

    const model::NetworkView v = rig.view();
    EXPECT_EQ(v.devList.size(), 5);
    EXPECT_EQ(v.devList[1], QString::fromUtf8("[A1] [LED] Над входом"));
    EXPECT_EQ(v.network, (model::Counters{5, 3, 1, 1}));
    EXPECT_TRUE(rig.prompts.unexpected().isEmpty()) << rig.prompts.unexpected().join("\n").toStdString();
}

TEST(DeviceSearch, StrangeDevicesAreCountedButNotListedOnTheirTabs) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect(""));
    rig.add(R"({"address": 7, "type": 127})");                    // fails the product check
    rig.add(R"({"address": 9, "type": 255, "types": [6, 4]})");  // several device types
    rig.add(R"({"address": 12, "type": 33})");                   // unknown kind
    rig.runSearch();

    EXPECT_EQ(rig.net.korvis_flag[7], 0);
    const model::NetworkView v = rig.view();
    EXPECT_EQ(v.devList, QStringList({QString::fromUtf8("[A7] [???] Неизвестное устройство"),
                                      QString::fromUtf8("[A9] [MLT] Мультиустройство"),
                                      QString::fromUtf8("[A12] [???] Неизвестное устройство")}));
    EXPECT_EQ(v.network, (model::Counters{2, 1, 0, 1}));
    EXPECT_TRUE(v.showSensorTab);
    EXPECT_TRUE(v.sensorList.isEmpty());
    EXPECT_TRUE(v.showLedTab);
    EXPECT_TRUE(v.ledList.isEmpty());
}

// A bus in fault answers nothing, but the devices are still there: the search cannot ask any
// address, says so for all of them and leaves the network as the last search found it.
TEST(DeviceSearch, BusFaultKeepsTheNetworkAndNamesEveryAddress) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("small"));
    rig.runSearch();
    ASSERT_TRUE(rig.search.complete());
    const model::NetworkView before = rig.view();
    ASSERT_EQ(before.network, (model::Counters{5, 3, 1, 1}));

    ASSERT_TRUE(rig.sim->control("fault on").startsWith("OK"));
    rig.runSearch();
    EXPECT_TRUE(rig.dali.MainDaliFlags.busFault);
    EXPECT_EQ(rig.search.notKnown().size(), 64u);
    EXPECT_EQ(model::AddressFailuresText(rig.search.notKnown()),
              QString::fromUtf8("A0-A63: команда не отправлена (шина DALI неактивна или закорочена)"));
    const model::NetworkView v = rig.view();
    EXPECT_EQ(v.devList, before.devList);
    EXPECT_EQ(v.network, before.network);
    EXPECT_EQ(rig.net.korvis_flag[10], 1);

    // The next search without the fault is whole again.
    ASSERT_TRUE(rig.sim->control("fault off").startsWith("OK"));
    rig.runSearch();
    EXPECT_TRUE(rig.search.complete());
    EXPECT_EQ(rig.view().devList, before.devList);
}

// A connection lost in the middle of a search must not leave phantom devices behind, nor pass
// the addresses it could not ask for empty ones.
TEST(DeviceSearch, LinkLostMidwayLeavesTheRestEmpty) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("small"));
    rig.prompts.allow(QStringLiteral("Соединение TCP"));
    rig.prompts.allow(QStringLiteral("не ответило"));
    ASSERT_TRUE(rig.search.Start());
    while (rig.net.net_devices.count < 3) ASSERT_TRUE(rig.search.Tick());
    rig.link.tcp().disconnect();
    rig.link.LinkState = link::kNotConnected;
    while (rig.search.Tick()) {}

    const auto& nd = rig.net.net_devices;
    EXPECT_EQ(nd.present[0], 1);
    EXPECT_EQ(nd.present[2], 1);
    for (int a = 3; a < 64; ++a) EXPECT_EQ(nd.present[a], 0) << a;
    EXPECT_EQ(model::AddressFailuresText(rig.search.notKnown()),
              QString::fromUtf8("A3-A63: команда не отправлена (нет связи со шлюзом)"));
}

// Two gear on one short address answer together: the address is taken, by what is not known.
// It is never made empty, and the slot keeps what an earlier search found there.
TEST(DeviceSearch, SharedAddressIsNotKnownNeverEmpty) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("shared-address"));
    auto& nd = rig.net.net_devices;
    nd.present[3] = 1;
    nd.short_addr[3] = 3;
    nd.dev_type[3] = 6;
    nd.name[3] = QStringLiteral("Светильник у окна");
    rig.runSearch();

    ASSERT_EQ(rig.search.notKnown().size(), 1u);
    EXPECT_EQ(rig.search.notKnown()[0].addr, 3);
    EXPECT_EQ(rig.search.notKnown()[0].outcome, dali::DaliOutcome::Garbled);
    EXPECT_EQ(nd.present[3], 1);
    EXPECT_EQ(nd.dev_type[3], 6);
    EXPECT_EQ(nd.name[3], QStringLiteral("Светильник у окна"));
    EXPECT_EQ(nd.present[1], 1);
    for (int a = 0; a < 64; ++a)
        if (a != 1 && a != 3) EXPECT_EQ(nd.present[a], 0) << a;
}

// The link fails right after a device's type query: both group reads are reported and the device
// keeps the groups it had (here not those on the bus, 0b11), not a mask made of failed reads.
TEST(DeviceSearch, GroupReadFailuresKeepTheOldGroups) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("small"));
    rig.link.timings = [] { return link::LinkTimings{1, 10, 50, 400, 300}; };
    auto& nd = rig.net.net_devices;
    for (int a : {0, 1, 2}) nd.group_mask[a] = 0x8001;  // left by an earlier search

    // Replies are dropped from the moment QUERY GROUPS 0-7 for address 1 (0x03C0) is on the bus
    // until address 1 is done. The pause after each frame written is where the test looks.
    bool broken = false;
    rig.link.sleep = [&](int ms) {
        if (ms == 25 && !broken && rig.sim->control("register 25") == "OK 960") {
            broken = true;
            // The answers' reads are lost, not every reply: a gateway silent for a few
            // transactions in a row would end the link.
            EXPECT_TRUE(rig.sim->control("regfault 26 1000").startsWith("OK"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    model::DeviceSearch::Hooks hooks;
    hooks.showProgress = [&](int done) {
        if (done == 2) rig.sim->control("linkfault clear");
    };
    rig.search.setHooks(hooks);
    rig.runSearch();

    ASSERT_TRUE(broken);
    QStringList groupErrors;
    for (const QString& e : rig.status.errors())
        if (e.startsWith(QString::fromUtf8("Не удалось считать группы"))) groupErrors << e;
    EXPECT_EQ(groupErrors, QStringList({QString::fromUtf8("Не удалось считать группы 7...0"),
                                        QString::fromUtf8("Не удалось считать группы 8...15")}));
    // Lost on the link, not the device's silence: no box blames the device.
    EXPECT_EQ(rig.prompts.count(QStringLiteral("Устройство DALI не ответило")), 0);
    EXPECT_EQ(nd.present[1], 1);
    EXPECT_EQ(nd.dev_type[1], 6);
    EXPECT_EQ(nd.group_mask[1], 0x8001);
    EXPECT_EQ(nd.group_mask[0], 0b1);  // the neighbours are read as usual
    EXPECT_EQ(nd.group_mask[2], 0);
    for (int a : {0, 2, 10, 11}) EXPECT_EQ(nd.present[a], 1) << a;  // the link came back
    EXPECT_TRUE(rig.prompts.unexpected().isEmpty()) << rig.prompts.unexpected().join("\n").toStdString();
}

// A gear that answers QUERY GROUPS 0-7 but never 8-15: half a mask is no mask, so the groups it
// had stay and nothing shows it in groups 8-15.
TEST(DeviceSearch, OneUnansweredGroupHalfKeepsTheOldGroups) {
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.connect("small"));
    rig.link.timings = [] { return link::LinkTimings{1, 10, 50, 400, 300}; };
    auto& nd = rig.net.net_devices;
    for (int a : {0, 1, 2}) nd.group_mask[a] = 0x8001;  // left by an earlier search
    const QString r = rig.sim->control("ignore 1 193");  // QUERY GROUPS 8-15
    ASSERT_TRUE(r.startsWith("OK")) << r.toStdString();
    rig.runSearch();

    EXPECT_TRUE(rig.status.errors().contains(QString::fromUtf8("Не удалось считать группы 8...15")));
    EXPECT_FALSE(rig.status.errors().contains(QString::fromUtf8("Не удалось считать группы 7...0")));
    EXPECT_EQ(nd.present[1], 1);
    EXPECT_EQ(nd.group_mask[1], 0x8001);
    EXPECT_EQ(nd.group_mask[0], 0b1);  // the neighbours are read as usual
    EXPECT_EQ(nd.group_mask[2], 0);
}

TEST(DeviceSearch, EditorModeIsAnsweredFromTheBackup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bckp.tmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF{\"DALI Devices\":["
            "{\"Address\":\"4\",\"Type\":\"6\",\"Name\":\"x\",\"G3\":{\"Presence\":\"1\"},"
            "\"G9\":{\"Presence\":\"-1\"}},"
            "{\"Address\":\"20\",\"Type\":\"126\",\"Name\":\"y\"}]}\r\n");
    f.close();

    kt::ScriptedPrompts prompts;
    link::Link link;
    dali::Dali dali{link};
    model::Backup backup(path, dir.filePath("ntinf.tmp"));
    dali.setEditorBackend(&backup);
    link.LinkState = link::kEditor;
    model::NetworkModel net;
    model::DeviceSearch search(net, dali);
    ASSERT_TRUE(search.Start());
    while (search.Tick()) {}

    const auto& nd = net.net_devices;
    EXPECT_EQ(nd.present[4], 1);
    EXPECT_EQ(nd.dev_type[4], 6);
    EXPECT_EQ(nd.group_mask[4], (1 << 3) | (1 << 9));
    EXPECT_EQ(nd.present[20], 1);
    EXPECT_EQ(net.korvis_flag[20], 1);  // the product check passes without a bus
    EXPECT_EQ(nd.name[20], QString::fromUtf8("Датчик движения"));
    net.RebuildTables();
    EXPECT_EQ(model::BuildNetworkView(net).devList.size(), 2);
    EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join("\n").toStdString();
}

TEST(DeviceSearch, DoesNotStartWithoutALink) {
    link::Link link;
    dali::Dali dali{link};
    model::NetworkModel net;
    net.net_devices.present[5] = 1;
    model::DeviceSearch search(net, dali);
    EXPECT_FALSE(search.Start());
    EXPECT_EQ(net.net_devices.present[5], 1);
    EXPECT_FALSE(dali.MainDaliFlags.busy);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
