// The DALI mailbox, the bus fault and the monitor stream, seen through Modbus-TCP.
#include "tests/sim/SimTestSupport.h"

using namespace dalicfg::testing;

namespace {
constexpr quint16 kQueryActual0 = 0x01A0;  // QUERY ACTUAL LEVEL to short address 0
constexpr quint16 kQueryMax0 = 0x01A1;

// A frame sent from the control channel to an address nobody has: it marks a point in every
// monitor stream and is left out of what the streams are compared with.
constexpr const char* kMarker = "7F90";

// Sends the marker until every monitor client has received it: from then on each gets every line.
bool waitRegistered(SimProcess& sim, const std::vector<TcpProbe*>& monitors) {
    std::vector<QByteArray> seen(monitors.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (!sim.control(QStringLiteral("send ") + QLatin1String(kMarker)).startsWith("OK")) return false;
        bool all = true;
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (!seen[i].contains(kMarker)) seen[i] += monitors[i]->readSome(100);
            all &= seen[i].contains(kMarker);
        }
        if (all) return true;
    }
    return false;
}

// The lines of a monitor stream up to the first marker after `count` other lines (or until a
// generous limit passes), markers left out: everything caused before that marker was sent.
std::vector<QByteArray> linesBeforeMarker(TcpProbe& monitor, int count) {
    QByteArray bytes;
    std::vector<QByteArray> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        lines.clear();
        const QByteArray complete = bytes.left(bytes.lastIndexOf('\r') + 1);
        for (const QByteArray& l : complete.split('\r')) {
            if (l.isEmpty()) continue;
            if (!l.contains(kMarker)) lines.push_back(l);
            else if (int(lines.size()) >= count) return lines;
        }
        bytes += monitor.readSome(500);
    }
    ADD_FAILURE() << "no marker after " << count << " lines";
    return lines;
}

}  // namespace

class MailboxTiming : public ::testing::TestWithParam<bool> {};

TEST_P(MailboxTiming, AQueryGetsItsAnswerAndAMissingDeviceNone) {
    auto sim = startSim(simOptions("small.json", [&](SimOptions& o) { o.fastBus = GetParam(); }));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    struct Case {
        const char* what;
        quint16 frame;
        int status, answer;
    } cases[] = {
        {"actual level of A0", kQueryActual0, 3, 254},
        {"device type of the dimmer A2", 0x0599, 3, 4},
        {"physical minimum of the dimmer", 0x059A, 3, 40},
        {"nobody on A40", 0x51A0, 1, -1},
        {"a command has no answer", 0x0105, 1, -1},  // RECALL MAX LEVEL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = daliExchange(probe, c.frame);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.answer, c.answer);
        auto last = probe.read(25, 1);
        ASSERT_TRUE(last);
        EXPECT_EQ((*last)[0], c.frame);  // register 25 reads back the last frame
    }
}

INSTANTIATE_TEST_SUITE_P(FastAndRealistic, MailboxTiming, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fast" : "Realistic"; });

// Frames written while the line is busy wait their turn; each starts when the one before it is
// over on the bus's own clock, so the line's timers firing late on a busy machine do not add up.
TEST(SimDali, QueuedFramesFollowEachOtherAtTheBusRate) {
    auto sim = startSim(simOptions("small.json", [](SimOptions& o) { o.fastBus = false; }));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    sim->clearFrameLog();
    const std::vector<quint16> frames{0x0105, 0x0106, 0x0105, 0x0106, 0x0105, 0x0106, 0x0105, 0x0106};
    for (quint16 f : frames) ASSERT_TRUE(probe.write(25, f));
    QJsonArray log;
    ASSERT_TRUE(waitUntil([&] {
        log = sim->frameLog().array();
        return log.size() >= int(frames.size());
    }));
    for (int i = 1; i < log.size(); ++i)
        EXPECT_NEAR(log[i].toObject().value("t").toDouble() - log[i - 1].toObject().value("t").toDouble(),
                    25.0, 0.11)
            << "frame " << i;
}

TEST(SimDali, WithTheBusFaultNothingIsSentAndNothingAnswers) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    sim->clearFrameLog();
    EXPECT_EQ(sim->control("fault on"), "OK on");
    auto fault = probe.read(29, 1);
    ASSERT_TRUE(fault);
    EXPECT_NE((*fault)[0], 0);
    EXPECT_EQ(daliExchange(probe, kQueryActual0).status, 1);
    EXPECT_EQ(sim->frameLog().array().size(), 0);

    // Cleared over Modbus: the bus works again.
    ASSERT_TRUE(probe.write(29, 0));
    EXPECT_EQ(sim->control("fault"), "OK off");
    EXPECT_EQ(daliExchange(probe, kQueryActual0).answer, 254);
    EXPECT_EQ(sim->frameLog().array().size(), 1);
}

TEST(SimDali, AConfigurationCommandActsOnlyWhenSentTwiceInARow) {
    struct Case {
        const char* what;
        std::vector<quint16> frames;
        int max;
    } cases[] = {
        {"once", {0xA364, 0x012A}, 254},
        {"twice", {0xA364, 0x012A, 0x012A}, 100},
        {"twice with a query between", {0xA364, 0x012A, kQueryActual0, 0x012A}, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = startSim(simOptions("small.json"));
        ASSERT_TRUE(sim);
        TcpProbe probe;
        ASSERT_TRUE(probe.connect(sim->tcpPort()));
        for (quint16 f : c.frames) ASSERT_TRUE(probe.write(25, f));
        EXPECT_EQ(daliExchange(probe, kQueryMax0).answer, c.max);
        // Every write reached the bus, also the repeated identical one.
        const QJsonArray log = sim->frameLog().array();
        ASSERT_EQ(log.size(), qsizetype(c.frames.size() + 1));
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(log[qsizetype(i)].toObject()["frame"].toInt(), c.frames[i]);
    }
}

TEST(SimDali, TheMonitorStreamHasOneLinePerFrameInBothModes) {
    struct Case {
        const char* mode;
        QByteArray forward, backward, command;
    } cases[] = {
        {"0", "FWD GW 01A0 ", "BWD FE (254)", "FWD GW 0105 "},
        {"1", "01A0", "FE", "0105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("monitor mode ") + c.mode);
        auto sim = startSim(simOptions("small.json"));
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->control(QString("register 18 ") + c.mode).startsWith("OK"));
        TcpProbe monitor, other, probe;
        ASSERT_TRUE(monitor.connect(sim->monitorPort()));
        ASSERT_TRUE(other.connect(sim->monitorPort()));
        ASSERT_TRUE(probe.connect(sim->tcpPort()));
        ASSERT_TRUE(waitRegistered(*sim, {&monitor, &other}));
        EXPECT_EQ(daliExchange(probe, kQueryActual0).answer, 254);
        EXPECT_EQ(daliExchange(probe, 0x0105).status, 1);
        // A marker after the two exchanges: the lines before it are all they gave.
        ASSERT_TRUE(sim->control(QStringLiteral("send ") + QLatin1String(kMarker)).startsWith("OK"));
        for (TcpProbe* m : {&monitor, &other}) {
            const auto lines = linesBeforeMarker(*m, 3);
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_TRUE(lines[0].startsWith(c.forward)) << lines[0].toStdString();
            EXPECT_EQ(lines[1], c.backward);
            EXPECT_TRUE(lines[2].startsWith(c.command)) << lines[2].toStdString();
        }
    }
}

// The control channel cuts the monitor clients off, with RST or an orderly close; the port
// stays open and the next client gets the stream.
TEST(SimDali, MonitorClientsAreResetOrClosedOnRequest) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        TcpProbe monitor;
        ASSERT_TRUE(monitor.connect(sim->monitorPort()));
        ASSERT_TRUE(waitRegistered(*sim, {&monitor}));
        EXPECT_EQ(sim->control(reset ? QStringLiteral("monitor reset") : QStringLiteral("monitor close")),
                  QStringLiteral("OK 1"));
        bool closed = false, wasReset = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!closed && std::chrono::steady_clock::now() < end) monitor.readSome(500, &closed, &wasReset);
        ASSERT_TRUE(closed);
        EXPECT_EQ(wasReset, reset);
    }
    EXPECT_EQ(sim->control(QStringLiteral("monitor close")), QStringLiteral("OK 0"));
    EXPECT_TRUE(sim->control(QStringLiteral("monitor")).startsWith(QStringLiteral("ERR")));
}

TEST(SimDali, TheProgrammerStartedForTheMonitorSendsTheLinesOnItsSerialLine) {
    KES_REQUIRE_TOOL("socat");
    auto sim = startSim(simOptions("small.json", [](SimOptions& o) {
        o.model = "DALI-OKTA";
        o.usb = true;
        o.extraArgs = {"--usb-monitor"};
    }));
    ASSERT_TRUE(sim);
    RtuProbe line;
    ASSERT_TRUE(line.open(sim->serialPath(), 115200));
    EXPECT_EQ(sim->control("send 01A0"), "OK answer 254");
    QByteArray bytes;
    for (int i = 0; i < 20 && bytes.count('\r') < 2; ++i) bytes += line.readFor(1, 500);
    const QList<QByteArray> lines = bytes.split('\r');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("FWD CTL 01A0 A00 ")) << bytes.toStdString();
    EXPECT_EQ(lines[1], "BWD FE (254)");
}
