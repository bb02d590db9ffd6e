// Link faults and the bus fault injected into a device search at several points, over
// Modbus-TCP, Modbus-RTU and the USB programmer's serial line. The search always ends; every
// address it settles is as the simulator's bus holds it (present with its type and groups, or
// empty); an address it could not settle is named with the reason, never made empty or made
// up; and the link answers again afterwards.
#include "dali/Dali.h"
#include "link/Lexic.h"
#include "model/DeviceSearch.h"
#include "model/Network.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

enum class Via { Tcp, Rtu, Usb };

struct Row {
    const char* name;
    Via via;
    const char* fault;  // control command, sent when the search reaches `at`
    int at;             // short address
    bool dropsLink;     // a TCP reset ends the link: the rest of the search finds nothing
};

const Row kRows[] = {
    {"TcpDelayBeyondTimeout", Via::Tcp, "linkfault delay 1 700", 0, false},
    {"TcpDropOne", Via::Tcp, "linkfault drop 1", 1, false},
    {"TcpDropThree", Via::Tcp, "linkfault drop 3", 10, false},
    {"TcpSplit", Via::Tcp, "linkfault split 4 30", 2, false},
    {"TcpReset", Via::Tcp, "linkfault reset 1", 1, true},
    {"TcpBusFault", Via::Tcp, "fault on", 2, false},
    // A1 answers its type but not its groups 0..7.
    {"TcpGroupsUnanswered", Via::Tcp, "ignore 1 192", 1, false},
    {"RtuDelayBeyondTimeout", Via::Rtu, "linkfault delay 2 700", 1, false},
    {"RtuDropThree", Via::Rtu, "linkfault drop 3", 10, false},
    {"RtuCrcSix", Via::Rtu, "linkfault crc 6", 0, false},
    {"UsbDelayBeyondTimeout", Via::Usb, "linkfault delay 1 700", 10, false},
    {"UsbDropOne", Via::Usb, "linkfault drop 1", 0, false},
    {"UsbCrcOne", Via::Usb, "linkfault crc 1", 1, false},
    {"UsbCrcThree", Via::Usb, "linkfault crc 3", 11, false},
    {"UsbSplit", Via::Usb, "linkfault split 3 30", 2, false},
    {"UsbLost", Via::Usb, "linkfault reset 1", 0, false},
};

struct Found {
    bool present;
    int type;
    int groups;
};

class SearchFaults : public ::testing::TestWithParam<Row> {
protected:
    kt::ScriptedPrompts prompts;
    kt::RecordingStatusSink status;
    link::Link link;
    dali::Dali dali{link};
    model::NetworkModel net;
    model::DeviceSearch search{net, dali};
    std::unique_ptr<kt::SimProcess> sim;

    void SetUp() override {
        const Row& row = GetParam();
        kt::SimOptions o;
        o.scenario = QStringLiteral("small");
        if (row.via == Via::Usb) {
            o.model = QStringLiteral("DALI-OKTA");
            o.usb = true;
        }
        o.rtu = row.via == Via::Rtu;
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            sim.reset();
            if (qEnvironmentVariable("CI") == "true") FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        // Short time-outs: R 500 ms keeps a lost RTU reply from costing seconds.
        link.timings = [] { return link::LinkTimings{3, 20, 500, 400, 500}; };
        if (row.via == Via::Usb) {
            ASSERT_TRUE(link::OpenSerialPort(link, sim->serialPath(),
                                             platform::LineSettings{115200, platform::Parity::None, 1},
                                             true));
            link.LinkState = link::kUsb;
        } else if (row.via == Via::Rtu) {
            // The simulated gateway's own line: 19200 8N1, slave 21.
            ASSERT_TRUE(link::OpenSerialPort(link, sim->serialPath(),
                                             platform::LineSettings{19200, platform::Parity::None, 1},
                                             false));
            link.serialSlaveId = 21;
            link.LinkState = link::kRtu;
        } else {
            ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
            link.LinkState = link::kTcp;
        }
    }

    void TearDown() override { link::CloseSerialPort(link); }

    // One whole search; the fault goes in when the search reaches its address. The addresses
    // whose group reads were reported as failed go to *groupErrors.
    std::array<Found, 64> runSearch(const char* fault, int at, std::set<int>* groupErrors = nullptr) {
        EXPECT_TRUE(search.Start());
        int ticks = 0;
        for (;;) {
            if (fault && net.net_devices.count == at) {
                EXPECT_TRUE(sim->control(QString::fromLatin1(fault)).startsWith("OK"));
            }
            const int probed = net.net_devices.count;  // one address per tick
            const qsizetype shown = status.errors().size();
            const bool more = search.Tick();
            for (const QString& e : status.errors().mid(shown))
                if (groupErrors && e.startsWith(QStringLiteral("Не удалось считать группы")))
                    groupErrors->insert(probed);
            if (!more) break;
            if (++ticks > 64) {
                ADD_FAILURE() << "the search does not end";
                break;
            }
        }
        std::array<Found, 64> out{};
        for (int a = 0; a < 64; ++a)
            out[a] = {net.net_devices.present[a] != 0, net.net_devices.dev_type[a],
                      net.net_devices.group_mask[a]};
        return out;
    }

    // The short addresses the simulator's bus holds a unit on.
    std::set<int> onBus() {
        std::set<int> out;
        const QJsonObject bus = sim->busState().object();
        for (const QJsonValue& g : bus.value("gear").toArray())
            if (g.toObject().value("address").isDouble()) out.insert(g.toObject().value("address").toInt());
        for (const QJsonValue& v : bus.value("sensors").toArray())
            for (const char* key : {"motionAddress", "lightAddress"})
                if (v.toObject().value(key).isDouble()) out.insert(v.toObject().value(key).toInt());
        return out;
    }
};

TEST_P(SearchFaults, EndsWithNothingMadeUpAndTheLinkUsableAfter) {
    const Row& row = GetParam();
    // Whatever boxes the fault brings are the link's own; they are counted, not scripted.
    prompts.allow(QStringLiteral("Устройство DALI не ответило"));
    prompts.allow(QStringLiteral("Соединение TCP разорвано"));
    std::set<int> groupErrors;
    const auto faulted = runSearch(row.fault, row.at, &groupErrors);
    std::set<int> notKnown;
    for (const model::AddressFailure& f : search.notKnown()) {
        notKnown.insert(f.addr);
        EXPECT_FALSE(f.why.isEmpty()) << "address " << f.addr;
        EXPECT_NE(f.outcome, dali::DaliOutcome::NoAnswer) << "address " << f.addr;
    }

    if (row.dropsLink) {
        EXPECT_EQ(link.LinkState.load(), link::kNotConnected);
        EXPECT_EQ(prompts.count(QStringLiteral("Соединение TCP разорвано")), 1);
        ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
        link.LinkState = link::kTcp;
    }
    const bool busFault = QString::fromLatin1(row.fault) == QStringLiteral("fault on");
    if (busFault) {
        EXPECT_TRUE(dali.MainDaliFlags.busFault);
        // From the fault on nothing could be asked.
        for (int a = row.at; a < 64; ++a) EXPECT_TRUE(notKnown.count(a)) << a;
    }
    if (row.dropsLink || busFault) {
        EXPECT_FALSE(notKnown.empty());
    }

    // Usable afterwards: with the faults gone a search finds the whole network, cleanly.
    ASSERT_TRUE(sim->control(QStringLiteral("linkfault clear")).startsWith("OK"));
    ASSERT_TRUE(sim->control(QStringLiteral("fault off")).startsWith("OK"));
    ASSERT_TRUE(sim->control(QStringLiteral("ignore %1 none").arg(row.at)).startsWith("OK"));
    status.clear();
    const auto clean = runSearch(nullptr, 0);
    const std::set<int> there = onBus();
    EXPECT_EQ(there.size(), 5u);  // small.json: three gear and a sensor's two channels
    EXPECT_TRUE(search.complete()) << model::AddressFailuresText(search.notKnown()).toStdString();
    EXPECT_TRUE(status.errors().isEmpty()) << status.errors().join("; ").toStdString();
    EXPECT_FALSE(dali.MainDaliFlags.busFault);
    for (int a = 0; a < 64; ++a) EXPECT_EQ(clean[a].present, there.count(a) == 1) << a;

    // Every address the faulted search settled is as the bus holds it; the rest it named.
    for (int a = 0; a < 64; ++a) {
        if (notKnown.count(a)) continue;
        const Found& f = faulted[a];
        EXPECT_EQ(f.present, there.count(a) == 1)
            << "address " << a << (f.present ? " made up" : " dropped without a word");
        if (!f.present) continue;
        EXPECT_EQ(f.type, clean[a].type) << "address " << a;
        // Only the device whose group read was reported as failed may show other groups.
        EXPECT_TRUE(f.groups == clean[a].groups || groupErrors.count(a))
            << "groups of " << a << " wrong without a word";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SearchFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
