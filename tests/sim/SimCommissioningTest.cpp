// Commissioning on register 30, run by the simulated gateway on the simulated bus.
#include "tests/sim/SimTestSupport.h"

#include <set>

using namespace dalicfg::testing;

namespace {

// Every short address on the bus (gear and both sensor channels); -1 for none.
std::vector<int> busAddresses(SimProcess& sim) {
    // Gear comes first, then the motion and light address of each sensor. The extension test
    // compares two of these lists index by index and so depends on this order.
    std::vector<int> out;
    const QJsonObject bus = sim.busState().object();
    for (const auto g : bus["gear"].toArray()) {
        const auto a = g.toObject()["address"];
        // A null would turn into 0 through toInt(), which is a valid short address, hence the
        // explicit -1.
        out.push_back(a.isNull() ? -1 : a.toInt());
    }
    for (const auto s : bus["sensors"].toArray())
        for (const char* key : {"motionAddress", "lightAddress"}) {
            const auto a = s.toObject()[key];
            out.push_back(a.isNull() ? -1 : a.toInt());
        }
    return out;
}

// Writes the command to register 30 (1 for a full run, 2 for an extension) and waits up to two
// minutes for an end state: 0 done, 3 stopped, 6 ended because of a shared address. Returns -1 if
// the write fails. The wait cannot end on an old 0 as long as the register shows the command right
// after the write, which the stop test checks for command 1.
int runCommissioning(TcpProbe& probe, quint16 code) {
    if (!probe.write(30, code)) return -1;
    return pollRegister(probe, 30, [](int v) { return v == 0 || v == 3 || v == 6; }, 120000);
}

}  // namespace

// The large networks run on the fast bus; realistic timing is tried on five devices only, which
// keeps the run short.
TEST(SimCommissioning, FullCommissioningGivesUniqueAddressesAndTheCount) {
    struct Case {
        const char* scenario;
        bool fast;
        // Counts addresses, not housings: a sensor takes two, one for each channel.
        int devices;
    } cases[] = {{"demo.json", true, 32}, {"sixty-four.json", true, 64}, {"small.json", false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto sim = startSim(simOptions(c.scenario, [&](SimOptions& o) { o.fastBus = c.fast; }));
        ASSERT_TRUE(sim);
        TcpProbe probe;
        ASSERT_TRUE(probe.connect(sim->tcpPort()));
        EXPECT_EQ(runCommissioning(probe, 1), 0);
        auto found = probe.read(31, 1);
        ASSERT_TRUE(found);
        EXPECT_EQ((*found)[0], c.devices);
        std::vector<int> addresses = busAddresses(*sim);
        ASSERT_EQ(int(addresses.size()), c.devices);
        // Which device gets which address does not matter. Once sorted, the list must be exactly 0
        // to devices - 1, which rules out duplicates, gaps and a left-over -1 in one go.
        std::sort(addresses.begin(), addresses.end());
        for (int i = 0; i < c.devices; ++i) EXPECT_EQ(addresses[size_t(i)], i);
        // The search went over the bus as DALI frames.
        bool sawCompare = false;
        // 0xA900 is the DALI COMPARE command, by which the search narrows down random addresses.
        // The source must match too, so that frames from elsewhere do not count.
        for (const auto e : sim->frameLog().array())
            sawCompare |= e.toObject()["frame"].toInt() == 0xA900 && e.toObject()["source"] == "commissioning";
        EXPECT_TRUE(sawCompare);
    }
}

TEST(SimCommissioning, AnExtensionAddressesOnlyTheGearWithoutAnAddress) {
    auto sim = startSim(simOptions("demo.json"));
    ASSERT_TRUE(sim);
    const std::vector<int> before = busAddresses(*sim);
    // The scenario must start with exactly two devices without an address, or there would be
    // nothing for the extension to do.
    ASSERT_EQ(std::count(before.begin(), before.end(), -1), 2);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    EXPECT_EQ(runCommissioning(probe, 2), 0);
    const std::vector<int> after = busAddresses(*sim);
    ASSERT_EQ(after.size(), before.size());
    std::set<int> taken(before.begin(), before.end());
    std::set<int> seen;
    for (size_t i = 0; i < after.size(); ++i) {
        // A device that had an address must keep it. One that had none must get a valid address
        // that nobody held before; `seen` then catches the same new address being given twice.
        if (before[i] >= 0) EXPECT_EQ(after[i], before[i]) << "device " << i << " was re-addressed";
        else {
            EXPECT_GE(after[i], 0);
            EXPECT_EQ(taken.count(after[i]), 0u) << "new address " << after[i] << " was taken";
        }
        EXPECT_TRUE(seen.insert(after[i]).second) << "address " << after[i] << " twice";
    }
    auto found = probe.read(31, 1);
    ASSERT_TRUE(found);
    // Register 31 reports the whole network after an extension, not just the two devices added.
    EXPECT_EQ((*found)[0], 32);
}

// An extension leaves existing addresses alone, so it cannot separate two gear sharing one and
// ends with 6. The full run hands out all addresses afresh, and the four devices end up on 0 to 3.
TEST(SimCommissioning, TwoGearOnOneAddressEndAnExtensionWithState6) {
    auto sim = startSim(simOptions("shared-address.json"));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    EXPECT_EQ(runCommissioning(probe, 2), 6);
    // A full commissioning sorts it out.
    EXPECT_EQ(runCommissioning(probe, 1), 0);
    std::vector<int> a = busAddresses(*sim);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<int>{0, 1, 2, 3}));
}

TEST(SimCommissioning, StopEndsItWithState3) {
    // With realistic timing the run is still under way when register 30 is read below; on the fast
    // bus it might already be over.
    auto sim = startSim(simOptions("demo.json", [&](SimOptions& o) { o.fastBus = false; }));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    ASSERT_TRUE(probe.write(30, 1));
    auto running = probe.read(30, 1);
    ASSERT_TRUE(running);
    EXPECT_EQ((*running)[0], 1);
    ASSERT_TRUE(probe.write(30, 3));
    // Read once and without polling: the stop must show in the very next read.
    auto state = probe.read(30, 1);
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)[0], 3);
}

// Covers both ways out of a hold, release and stop, on the fast and on the realistic bus.
TEST(SimCommissioning, HeldAfterNDevicesUntilReleasedOrStopped) {
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "realistic");
        auto sim = startSim(simOptions("small.json", [&](SimOptions& o) { o.fastBus = fast; }));
        ASSERT_TRUE(sim);
        TcpProbe probe;
        ASSERT_TRUE(probe.connect(sim->tcpPort()));
        // The hold is set before the run starts, so that it cannot pass the second device first.
        // The reply gives the run's state and then the hold's; "free" means that nothing is being
        // held yet.
        ASSERT_EQ(sim->control("commission hold 2"), "OK idle free");
        ASSERT_TRUE(probe.write(30, 1));
        EXPECT_EQ(pollRegister(probe, 31, [](int v) { return v >= 2; }), 2);
        ASSERT_EQ(sim->control("commission state"), "OK running held");
        EXPECT_EQ((*probe.read(30, 1))[0], 1);
        // Still exactly 2 after the pause was confirmed: the run has not moved on to a third
        // device.
        EXPECT_EQ((*probe.read(31, 1))[0], 2);
        // Released, it runs to the end; held again, a stop ends it with TERMINATE.
        EXPECT_TRUE(sim->control("commission release").endsWith("free"));
        EXPECT_EQ(pollRegister(probe, 30, [](int v) { return v != 1; }, 60000), 0);
        EXPECT_EQ((*probe.read(31, 1))[0], 5);
        ASSERT_EQ(sim->control("commission hold 1"), "OK idle free");
        // Clears the frames of the first run, so that a TERMINATE found below can only belong to
        // the stopped one.
        sim->clearFrameLog();
        ASSERT_TRUE(probe.write(30, 1));
        EXPECT_EQ(pollRegister(probe, 31, [](int v) { return v >= 1; }), 1);
        ASSERT_TRUE(probe.write(30, 3));
        // The stop also lifts the hold, otherwise this would still say "held".
        EXPECT_EQ(sim->control("commission state"), "OK idle free");
        EXPECT_EQ(pollRegister(probe, 30, [](int v) { return v == 3; }), 3);
        // 0xA100 is the DALI TERMINATE command. The log is polled because the frame may appear
        // after the register already shows 3.
        auto terminated = [&] {
            for (const auto e : sim->frameLog().array())
                if (e.toObject()["frame"].toInt() == 0xA100) return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(terminated));
    }
}

TEST(SimCommissioning, AUnitCanIgnoreOneCommand) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    // 153 is 0x99, the command byte of the frame sent next. Its first byte 03 addresses unit 1: 1
    // * 2 + 1, where the low bit marks a command.
    ASSERT_EQ(sim->control("ignore 1 153"), "OK");
    EXPECT_EQ(sim->control("send 0399"), "OK none");      // QUERY DEVICE TYPE to A1
    EXPECT_TRUE(sim->control("send 03A0").startsWith("OK answer"));  // other queries still heard
    ASSERT_EQ(sim->control("ignore 1 none"), "OK");
    // The same query is answered again with device type 6, so the earlier silence came from the
    // ignore setting.
    EXPECT_EQ(sim->control("send 0399"), "OK answer 6");
    EXPECT_TRUE(sim->control("ignore 50 153").startsWith("ERR"));
}
