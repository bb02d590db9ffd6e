// The health of one emergency gear from its failure status, each bit alone.
#include "model/Emergency.h"

#include <gtest/gtest.h>

using namespace dalicfg;
using model::EmergencyHealth;

namespace {

EmergencyHealth HealthOf(int failure)
{
    model::EmergencyGear g;
    g.address = 7;
    g.failure = failure;
    g.status = 0;
    return model::AssessEmergency(g);
}

TEST(AssessEmergency, EachFailureStatusBitAlone)
{
    struct Case {
        int bit;
        EmergencyHealth health;
    };
    const Case cases[] = {
        {0x00, EmergencyHealth::Healthy},
        {0x01, EmergencyHealth::Failure},  // circuit
        {0x02, EmergencyHealth::Failure},  // battery duration
        {0x04, EmergencyHealth::Failure},  // battery
        {0x08, EmergencyHealth::Failure},  // emergency lamp
        {0x10, EmergencyHealth::Overdue},  // function test overdue
        {0x20, EmergencyHealth::Overdue},  // duration test overdue
        {0x40, EmergencyHealth::Failure},  // function test failed
        {0x80, EmergencyHealth::Failure},  // duration test failed
    };
    for (const Case& c : cases)
        EXPECT_EQ(HealthOf(c.bit), c.health) << "failure status 0x" << std::hex << c.bit;
    // A failure outweighs an overdue test.
    EXPECT_EQ(HealthOf(0x50), EmergencyHealth::Failure);
}

TEST(AssessEmergency, UnansweredStatusIsNotKnown)
{
    model::EmergencyGear g;
    g.status = 0;
    EXPECT_EQ(model::AssessEmergency(g), EmergencyHealth::Unknown);
    g.failure = 0x40;
    g.status.reset();
    EXPECT_EQ(model::AssessEmergency(g), EmergencyHealth::Unknown);
}

}  // namespace
