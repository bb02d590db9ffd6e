// The random-address search, run by the test as a master would run it.
#include "BusBench.h"

#include <gtest/gtest.h>

#include <set>

namespace dalicfg::testing {
namespace {

using nlohmann::json;

// Splits a 24-bit address over three frames, high byte first: 0x123456 goes out as 0xB112, 0xB334
// and 0xB556.
void setSearch(BusBench& b, std::uint32_t a) {
    b.send(0xB100 | ((a >> 16) & 0xFF));
    b.send(0xB300 | ((a >> 8) & 0xFF));
    b.send(0xB500 | (a & 0xFF));
}

bool compare(BusBench& b) { return b.send(0xA900) != kNone; }  // a collision counts as YES

// Finds the lowest random address still taking part, or -1 when none answers.
long lowestRandom(BusBench& b) {
    // With the search address at its maximum, every gear still taking part has to answer COMPARE,
    // so silence means nobody is left to find.
    setSearch(b, 0xFFFFFF);
    if (!compare(b)) return -1;
    std::uint32_t lo = 0, hi = 0xFFFFFF;
    // The lowest address stays within lo..hi. A YES at mid keeps mid as a candidate, a NO rules it
    // out, and mid rounds down, so the range halves each round and closes after 24.
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        setSearch(b, mid);
        if (compare(b)) hi = mid;
        else lo = mid + 1;
    }
    // The last probe may have been one below lo, so the search address held by the gear need not
    // match the result; the caller sets it again.
    return lo;
}

// Addresses every taking part gear from `next` on; returns the next free address.
int search(BusBench& b, int next) {
    b.twice(0xA700);  // RANDOMISE
    b.t += 100;
    while (next < 64) {
        const long r = lowestRandom(b);
        if (r < 0) break;
        setSearch(b, std::uint32_t(r));
        if (b.send(0xBB00) == kCollision) {  // two gear drew the same number
            b.twice(0xA700);
            continue;
        }
        // The operand carries the address above a set lowest bit: short address 5 is sent as 0x0B.
        b.send(0xB700 | (next << 1 | 1));
        EXPECT_EQ(b.send(0xB900 | (next << 1 | 1)), 0xFF) << "VERIFY SHORT ADDRESS " << next;
        // WITHDRAW silences the gear just addressed in later COMPAREs; without it the next round
        // would find the same random address again.
        b.send(0xAB00);
        ++next;
    }
    b.send(0xA100);
    return next;
}

TEST(CommissioningTest, SixtyFourGearGetUniqueAddresses) {
    json gear = json::array();
    for (int i = 0; i < 64; ++i) gear.push_back({{"address", i % 3 == 0 ? json(7) : json(nullptr)}});
    BusBench b(json{{"randomSeed", 7}, {"gear", gear}});
    // DTR0 is loaded with 255 first, because the store that follows takes that value as "no short
    // address".
    b.send(0xA3FF);
    b.twice(0xFF80);  // every short address deleted
    b.twice(0xA500);  // INITIALISE all
    EXPECT_EQ(search(b, 0), 64);
    // A missing gear would give no answer and two at one address a collision, so a plain 6 proves
    // a single gear.
    for (int a = 0; a < 64; ++a) EXPECT_EQ(b.query(a, 153), 6) << "exactly one gear at A" << a;
    EXPECT_EQ(b.send(0xFF00 | 150), kNone) << "none without a short address";
}

TEST(CommissioningTest, ExtensionAddressesOnlyGearWithoutAnAddress) {
    const json bus = {{"gear", {{{"address", 0}}, {{"address", 1}}, {{"address", nullptr}}, {{"address", nullptr}}}}};
    BusBench b(bus);
    b.twice(0xA5FF);  // INITIALISE gear without short address
    EXPECT_EQ(search(b, 2), 4);
    const json d = b.bus.dump();
    std::set<int> addresses;
    for (const auto& g : d["gear"]) addresses.insert(g["address"].get<int>());
    EXPECT_EQ(addresses, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(d["gear"][0]["randomAddress"], 0xFFFFFF) << "addressed gear did not take part";
}

TEST(CommissioningTest, InitialiseOperandAndWindow) {
    const json bus = {{"gear", {{{"address", 4}}, {{"address", 5}}, {{"address", nullptr}}}}};
    struct Case { int operand; int taking; };
    // The operands select all gear, gear without an address, A4 (0x09) and A9 (0x13), which no
    // gear here has.
    const Case cases[] = {{0x00, 3}, {0xFF, 1}, {4 << 1 | 1, 1}, {9 << 1 | 1, 0}};
    for (const Case& c : cases) {
        BusBench b(bus);
        b.send(0xA500 | c.operand);
        EXPECT_EQ(b.send(0xA900), kNone) << "INITIALISE sent once";
        b.twice(0xA500 | c.operand);
        const int answer = b.send(0xA900);  // COMPARE at the reset search address
        EXPECT_EQ(answer, c.taking == 0 ? kNone : c.taking == 1 ? 0xFF : kCollision) << c.operand;
        b.send(0xA100);
        EXPECT_EQ(b.send(0xA900), kNone) << "after TERMINATE";
    }
    BusBench b(bus);
    b.twice(0xA500);
    b.t += 16 * 60 * 1000;
    EXPECT_EQ(b.send(0xA900), kNone) << "the 15-minute window is over";
}

TEST(CommissioningTest, SameStartValueSameRandomAddresses) {
    const json bus = {{"randomSeed", 42}, {"gear", {{{"address", 1}}, {{"address", 2}}}}};
    // Each call builds a fresh bus, so equal results can come only from the start value and not
    // from state left by an earlier draw.
    auto draw = [&](const json& scenario) {
        BusBench b(scenario);
        b.twice(0xA500);
        b.twice(0xA700);
        return std::make_pair(b.bus.dump()["gear"][0]["randomAddress"].get<long>(),
                              b.bus.dump()["gear"][1]["randomAddress"].get<long>());
    };
    EXPECT_EQ(draw(bus), draw(bus));
    json other = bus;
    other["randomSeed"] = 43;
    EXPECT_NE(draw(bus), draw(other));
    const auto r = draw(bus);
    BusBench b(bus);
    b.twice(0xA500);
    b.twice(0xA700);
    EXPECT_EQ(b.query(1, 194), (r.first >> 16) & 0xFF);
    EXPECT_EQ(b.query(1, 196), r.first & 0xFF);
}

}  // namespace
}  // namespace dalicfg::testing
