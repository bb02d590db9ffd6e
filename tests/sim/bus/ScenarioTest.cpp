// Loading, validating and dumping the bus section; the monitor's text of forward frames.
#include "BusBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

// Feeds JSON bus descriptions to sim::DaliBus and compares what comes back: error text, dumped
// settings or the text of a frame. loadError gives the tests a plain string, the message of a
// std::runtime_error or "" when the load is accepted. An exception of another type, such as one
// from the JSON library, passes through it and fails the test. Buses are built inside the tests,
// so none depends on what another left behind.
std::string loadError(const json& bus) {
    sim::DaliBus b;
    try {
        b.load(bus);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(ScenarioTest, RejectsBadEntriesWithTheirPlace) {
    struct Case { json bus; const char* message; };
    // The brace depth decides the JSON kind: {{"address", 1}} is an object, so "gear" is refused
    // as not an array, while {{{"address", 64}}} is an array with one object and the fault is
    // found inside gear[0]. Indexes count from 0, so the 16 in {1, 16} is groups[1]. Limits can
    // depend on other keys: physicalMin 30 raises the lowest accepted min to 30.
    const Case cases[] = {
        {json::array(), "bus: expected an object with \"gear\" and \"sensors\""},
        {{{"gears", json::array()}}, "bus: unknown key \"gears\""},
        {{{"randomSeed", -1}}, "bus.randomSeed: expected an integer 0..4294967295, got -1"},
        {{{"gear", {{"address", 1}}}}, "bus.gear: expected an array"},
        {{{"gear", {7}}}, "bus.gear[0]: expected an object, got 7"},
        {{{"gear", {{{"address", 64}}}}}, "bus.gear[0].address: expected an integer 0..63 or null, got 64"},
        {{{"gear", {{{"address", "5"}}}}}, "bus.gear[0].address: expected an integer 0..63 or null, got \"5\""},
        {{{"gear", {json::object(), {{"maxx", 3}}}}}, "bus.gear[1]: unknown key \"maxx\""},
        {{{"gear", {{{"physicalMin", 30}, {"min", 20}}}}}, "bus.gear[0].min: expected an integer 30..254, got 20"},
        {{{"gear", {{{"min", 200}, {"max", 100}}}}}, "bus.gear[0].min: 200 is above max 100"},
        {{{"gear", {{{"fadeRate", 0}}}}}, "bus.gear[0].fadeRate: expected an integer 1..15, got 0"},
        {{{"gear", {{{"groups", {1, 16}}}}}}, "bus.gear[0].groups[1]: expected an integer 0..15, got 16"},
        {{{"gear", {{{"scenes", {{"16", 3}}}}}}}, "bus.gear[0].scenes.16: scene numbers are 0..15"},
        {{{"gear", {{{"level", 10}, {"min", 20}}}}}, "bus.gear[0].level: 10 is outside min..max (20..254)"},
        {{{"gear", {{{"serial", "12-34"}}}}},
         "bus.gear[0].serial: expected 16 hexadecimal digits such as \"0123-4567-89AB-CDEF\", got \"12-34\""},
        {{{"gear", {{{"firmware", "2"}}}}}, "bus.gear[0].firmware: expected \"major.minor\" with numbers 0..255, got \"2\""},
        {{{"gear", {{{"bank0", {{"x", 1}}}}}}}, "bus.gear[0].bank0.x: the offset must be a number 0..255"},
        {{{"gear", {{{"outputRange", "2-10V"}}}}},
         "bus.gear[0].outputRange: expected one of \"0-10V\", \"1-10V\", got \"2-10V\""},
        {{{"sensors", {{{"motionAddress", 1}, {"mode", "auto"}}}}},
         "bus.sensors[0].mode: expected one of \"threshold\", \"constantLight\", got \"auto\""},
        {{{"sensors", {{{"motionAddress", 1}, {"illuminance", -5}}}}},
         "bus.sensors[0].illuminance: expected a number 0..100000, got -5"},
        {{{"sensors", {{{"motionAddress", 1}, {"lux", 5}}}}}, "bus.sensors[0]: unknown key \"lux\""},
    };
    for (const Case& c : cases) EXPECT_EQ(loadError(c.bus), c.message) << c.bus.dump();
}

TEST(ScenarioTest, FailedLoadKeepsTheBus) {
    BusBench b(json{{"gear", {{{"address", 3}}}}});
    // Address 4 is valid and 99 is not, so the load fails after a good entry. Applying entries
    // while reading them would already have replaced the gear at address 3.
    EXPECT_THROW(b.bus.load({{"gear", {{{"address", 4}}, {{"address", 99}}}}}), std::runtime_error);
    EXPECT_EQ(b.query(3, 153), 6);
    EXPECT_EQ(b.bus.deviceCount(), 1);
}

TEST(ScenarioTest, DumpLoadsBackToTheSameBus) {
    const json scenario = {
        {"randomSeed", 9},
        {"gear",
         {{{"address", 0}, {"type", 6}, {"maker", true}, {"groups", {1, 2}}, {"scenes", {{"0", 100}}},
           {"bank0", {{"9", 2}, {"10", 5}}}, {"name", "corridor"}},
          {{"address", nullptr}, {"type", 4}, {"loadRating", 3}, {"min", 40}, {"level", 0}}}},
        {"sensors", {{{"motionAddress", 10}, {"lightAddress", 11}, {"groups", {1}}, {"calibrated", true}}}}};
    BusBench b(scenario);
    b.configValue(0, 42, 200);   // live changes show in the dump
    b.arc(0, 150);
    b.configValue(10, 45, 90);
    const json first = b.bus.dump();
    EXPECT_EQ(first["gear"][0]["max"], 200);
    EXPECT_EQ(first["gear"][0]["level"], 150);
    // The scenario has no firmware key: 2.5 comes from bank0 bytes 9 and 10, set to 2 and 5.
    EXPECT_EQ(first["gear"][0]["firmware"], "2.5");
    // DTR0 is shared by the bus: the 90 meant for the sensor at address 10 also replaced the 200
    // sent for this gear's max level.
    EXPECT_EQ(first["gear"][0]["state"]["dtr0"], 90);
    EXPECT_EQ(first["gear"][1]["address"], nullptr);
    EXPECT_EQ(first["sensors"][0]["threshold"], 90);

    sim::DaliBus again;
    again.load(first);
    json second = again.dump();
    json a = first, c = second;
    // Pointers let erase change a and c themselves. With the state objects gone, the comparison
    // covers the settings alone.
    for (json* d : {&a, &c}) {
        for (auto& g : (*d)["gear"]) g.erase("state");
        for (auto& s : (*d)["sensors"]) s.erase("state");
    }
    EXPECT_EQ(a, c);
}

TEST(ScenarioTest, ShippedScenariosLoad) {
    // The environment variable takes precedence over the source folder fixed at build time.
    const char* root = std::getenv("KES_SOURCE_DIR");
    if (!root) root = SIM_BUS_SOURCE_DIR;
    const std::filesystem::path dir = std::filesystem::path(root) / "sim" / "scenarios";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no scenarios yet";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        // Malformed JSON makes parse throw, which fails the test.
        const json scenario = json::parse(in);
        if (!scenario.contains("bus")) continue;
        sim::DaliBus bus;
        EXPECT_EQ(loadError(scenario["bus"]), "") << entry.path();
    }
}

TEST(ScenarioTest, DescribesForwardFrames) {
    struct Case { int frame; const char* text; };
    // The lowest bit of the high byte tells a command (1) from a direct level (0): 0x0B is 2 * 5 +
    // 1, so A05 with a command, and 0x0A is A05 with a level. In 0x87, bits 1 to 4 hold group 3.
    // Scene and group commands carry their number in the low four bits, so 0x13 is scene 3. High
    // bytes such as 0xA3 name a special command instead, and the low byte is its operand.
    const Case cases[] = {
        {0x0B05, "A05 RECALL MAX LEVEL"},
        {0x0BA0, "A05 QUERY ACTUAL LEVEL"},
        {0x7FC5, "A63 READ MEMORY LOCATION"},
        {0x0AFE, "A05 DAPC 254"},
        {0x00FF, "A00 DAPC MASK"},
        {0x8700, "G03 OFF"},
        {0x9E00, "G15 DAPC 0"},
        {0xFEFE, "BC DAPC 254"},
        {0xFF06, "BC RECALL MIN LEVEL"},
        {0xFD99, "BCU QUERY DEVICE TYPE"},
        {0x0B13, "A05 GO TO SCENE 3"},
        {0x0B2A, "A05 STORE DTR AS MAX LEVEL"},
        {0x0B43, "A05 STORE DTR AS SCENE 3"},
        {0x0B54, "A05 REMOVE FROM SCENE 4"},
        {0x0B69, "A05 ADD TO GROUP 9"},
        {0x0B7F, "A05 REMOVE FROM GROUP 15"},
        {0x0B80, "A05 STORE DTR AS SHORT ADDRESS"},
        {0x0BB3, "A05 QUERY SCENE LEVEL 3"},
        {0x0BEE, "A05 QUERY DIMMING CURVE"},
        {0x0BE1, "A05 EXTENDED COMMAND 225"},
        {0x0BC8, "A05 COMMAND 200"},
        {0xA1FF, "TERMINATE"},
        {0xA3C8, "DTR0 200"},
        {0xA5FF, "INITIALISE 0xFF"},
        {0xA700, "RANDOMISE"},
        {0xA900, "COMPARE"},
        {0xB112, "SEARCHADDRH 0x12"},
        {0xB70B, "PROGRAM SHORT ADDRESS 0x0B"},
        {0xC106, "ENABLE DEVICE TYPE 6"},
        {0xC300, "DTR1 0"},
        {0xC742, "WRITE MEMORY LOCATION 0x42"},
        {0xA000, "RESERVED 0xA0 0x00"},
        {0xD000, "RESERVED 0xD0 0x00"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::DaliBus::describeForward(std::uint16_t(c.frame)), c.text);
}

}  // namespace
}  // namespace dalicfg::testing
