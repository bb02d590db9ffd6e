// The compilation poll against a scripted Modbus-TCP peer: what registers 30 and 31 say, and
// what a failed read must not be taken for.
#include "model/NetworkCompilation.h"
#include "tests/fixtures/modbus/ScriptedModbusPeer.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using Outcome = model::NetworkCompilation::Outcome;

namespace {

constexpr int kState = link::reg::Commissioning;
constexpr int kCount = link::reg::CommissionCount;

class CompilationPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        ASSERT_EQ(rig.link.tcp().connectTo("127.0.0.1", peer.port()), platform::TcpError::None);
        rig.link.LinkState = link::kTcp;
    }
    kt::ModbusTcpPeer peer;
    kt::LinkRig rig;
    model::NetworkCompilation comp{rig.link};
};

struct PollCase {
    const char* name;
    QList<std::uint16_t> states;     // successive reads of register 30
    QList<Outcome> outcomes;         // one per poll
};

TEST_F(CompilationPoll, StatesOfRegister30)
{
    const PollCase cases[] = {
        {"end confirmed by two zeros", {1, 0, 0}, {Outcome::Running, Outcome::Finished}},
        {"a zero not confirmed keeps polling", {0, 1, 1, 0, 0},
         {Outcome::Running, Outcome::Running, Outcome::Finished}},
        {"cancelled", {1, 3}, {Outcome::Running, Outcome::Cancelled}},
        {"two gear on one address", {6}, {Outcome::Duplicates}},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setRegister(kState, 2);
        peer.queueReadValues(kState, c.states);
        comp.Start(false);
        for (Outcome expected : c.outcomes)
            EXPECT_EQ(comp.PollOnce().outcome, expected);
        EXPECT_FALSE(comp.running());
    }
}

TEST_F(CompilationPoll, FailedReadsAreNotAnEnd)
{
    peer.setRegister(kState, 0);
    peer.setRegister(kCount, 0);
    comp.Start(true);
    // No value in any reply: the registers would read as 0, "finished", if failures were
    // values. (The gateway does answer, with an exception: a silent one would end the link.)
    peer.setDefaultReply(kt::PeerReply::exception(4));
    for (int i = 1; i < model::NetworkCompilation::kMaxFailedPolls; ++i) {
        const auto p = comp.PollOnce();
        EXPECT_EQ(p.outcome, Outcome::Running);
        EXPECT_FALSE(p.showCount);
    }
    EXPECT_EQ(comp.PollOnce().outcome, Outcome::Failed);
    EXPECT_FALSE(comp.running());
}

TEST_F(CompilationPoll, LinkGoneEndsThePollWithoutReading)
{
    peer.setRegister(kState, 1);
    comp.Start(true);
    peer.clearRequests();
    for (int state : {link::kEditor, link::kNotConnected}) {
        rig.link.LinkState = state;
        comp.Start(true);
        EXPECT_EQ(comp.PollOnce().outcome, Outcome::LinkGone);
        EXPECT_FALSE(comp.running());
    }
    EXPECT_EQ(peer.count(3, kState), 0);
}

TEST_F(CompilationPoll, FoundCountCaption)
{
    peer.setRegister(kState, 1);
    comp.FoundCount = 12;  // a previous run's count
    comp.Start(true);
    struct { std::uint16_t reg31; bool show; int count; bool fresh; } steps[] = {
        {0, true, 0, false},     // a new run starts from 0: caption, no "found" message
        {0x0102, true, 2, true}, // only the low byte counts
        {2, false, 0, false},    // unchanged
        {64, false, 0, true},    // 64 and above are not shown
    };
    for (const auto& s : steps) {
        peer.setRegister(kCount, s.reg31);
        const auto p = comp.PollOnce();
        EXPECT_EQ(p.showCount, s.show) << s.reg31;
        if (s.show)
            EXPECT_EQ(p.count, s.count) << s.reg31;
        EXPECT_EQ(p.newDevice, s.fresh) << s.reg31;
    }
}

TEST_F(CompilationPoll, StartAndStopCodes)
{
    comp.Start(true);
    EXPECT_EQ(peer.registerValue(kState), 1);
    comp.Start(false);
    EXPECT_EQ(peer.registerValue(kState), 2);
    comp.Stop();
    EXPECT_EQ(peer.registerValue(kState), 3);
}

}  // namespace
