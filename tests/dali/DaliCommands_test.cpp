/*
 * Checks the DALI command list and the two functions that classify commands by number. The
 * expected list is built here from two hand-written parts, a map of named commands and a set of
 * numbers without a name, which must together fill 0 to 275 with no overlap. The list test then
 * compares entry by entry, while the classification test samples numbers on both sides of the
 * points where the answer changes.
 */
#include "dali/Dali.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace dalicfg::dali;

namespace {

// The named entries exactly as the command manager shows them, unusual wording included.
std::map<int, QString> namedEntries() {
    std::map<int, QString> m = {
        {0, "OFF"}, {1, "UP"}, {2, "DOWN"}, {3, "STEP UP"}, {4, "STEP DOWN"},
        {5, "RECALL MAX LEVEL"}, {6, "RECALL MIN LEVEL"}, {7, "STEP DOWN AND OFF"},
        {8, "ON AND STEP UP"}, {9, "ENABLE DAPC SEQUENCE"}, {32, "RESET"},
        {33, "STORE ACTUAL LEVEL IN DTR"}, {42, "STORE DTR AS MAX LEVEL [DTR0]"},
        {43, "STORE DTR AS MIN LEVEL [DTR0]"}, {44, "STORE DTR AS SYS FAIL LEVEL [DTR0]"},
        {45, "STORE DTR AS PWR ON LEVEL [DTR0]"}, {46, "STORE DTR AS FADE TIME [DTR0]"},
        {47, "STORE DTR AS FADE RATE [DTR0]"}, {128, "STORE DTR AS SHORT ADDRESS [DTR0]"},
        {129, "ENABLE WRITE MEMORY"}, {144, "QUERY STATUS"}, {145, "QUERY CONTROL GEAR"},
        {146, "QUERY LAMP FAILURE"}, {147, "QUERY LAMP POWER ON"}, {148, "QUERY LIMIT ERROR"},
        {149, "QUERY RESET STATE"}, {150, "QUERY MISSING SHORT ADDRESS"},
        {151, "QUERY VERSION NUMBER"}, {152, "QUERY CONTENT DTR"}, {153, "QUERY DEVICE TYPE"},
        {154, "QUERY PHYSICAL MINIMUM LEVEL"}, {155, "QUERY POWER FAILURE"},
        {156, "QUERY CONTENT DTR1"}, {157, "QUERY CONTENT DTR2"}, {160, "QUERY ACTUAL LEVEL"},
        {161, "QUERY MAX LEVEL"}, {162, "QUERY MIN LEVEL"}, {163, "QUERY POWER ON LEVEL"},
        {164, "QUERY SYSTEM FAILURE LEVEL"}, {165, "QUERY FADE TIME FADE RATE"},
        {192, "QUERY GROUPS 0 7"}, {193, "QUERY GROUPS 8 15"}, {194, "QUERY RANDOM ADDRESS H"},
        {195, "QUERY RANDOM ADDRESS M"}, {196, "QUERY RANDOM ADDRESS L"},
        {197, "READ MEMORY LOCATION"}, {255, "QUERY EXTENDED VER NUMBER"}, {256, "TERMINATE"},
        {257, "DATA TRANSFER REGISTER"}, {258, "INITIALISE"}, {259, "RANDOMISE"},
        {260, "COMPARE"}, {261, "WITHDRAW"}, {264, "SEARCHADDRESSH"}, {265, "SEARCHADDRESSM"},
        {266, "SEARCHADDRESSL"}, {267, "PROGRAM SHORT ADDRESSESS"},
        {268, "VERIFY SHORT ADDRESSESS"}, {269, "QUERY SHORT ADDRESSESS"},
        {270, "PHYSICAL SELECTION"}, {272, "ENABLE DEVICE X"}, {273, "DATA TRANSFER REG1"},
        {274, "DATA TRANSFER REG2"}, {275, "WRITE MEMORY LOCATION"},
    };
    // Six blocks of sixteen consecutive numbers, with the scene or group in the low four bits: i =
    // 3 gives 19, 67, 83, 99, 115 and 179.
    for (int i = 0; i < 16; ++i) {
        const QString n = QString::number(i);
        m[16 + i] = "GO TO SCENE " + n;
        m[64 + i] = "STORE THE DTR SCENE " + n + " [DTR0]";
        m[80 + i] = "REMOVE FROM SCENE " + n;
        m[96 + i] = "ADD TO GROUP " + n;
        m[112 + i] = "REMOVE FROM GROUP " + n;
        m[176 + i] = "QUERY SCENE LEVEL " + n;
    }
    return m;
}

// Written out rather than computed as the complement of the named map, so that a number dropped
// from either side shows up in the total.
std::set<int> unnamedNumbers() {
    std::set<int> s = {158, 159, 262, 263, 271};
    const std::pair<int, int> ranges[] = {{10, 15}, {34, 41}, {48, 63}, {130, 143}, {166, 175},
                                          {198, 254}};
    // Both ends belong to the range: {10, 15} adds six numbers.
    for (auto [lo, hi] : ranges)
        for (int n = lo; n <= hi; ++n)
            s.insert(n);
    return s;
}

TEST(DaliCommandList, EveryEntryLetterForLetter) {
    const QStringList& list = DaliCommandList();
    // Fatal, because the loop below indexes up to list[276].
    ASSERT_EQ(list.size(), 277);
    EXPECT_EQ(list[0], "[999] DIRECT ARC POWER");

    const auto named = namedEntries();
    const auto unnamed = unnamedNumbers();
    // The sum alone would let a gap cancel out an overlap; the membership check in the loop rules
    // out the gap.
    ASSERT_EQ(named.size() + unnamed.size(), 276u);  // the two sets cover 0..275 exactly
    for (int n = 0; n <= 275; ++n) {
        // Only the bracketed number is padded to three digits; the fallback name keeps the plain
        // one, so 10 reads "[010] Command 10".
        const QString number = QString::number(n).rightJustified(3, '0');
        const QString name = named.count(n) ? named.at(n) : "Command " + QString::number(n);
        EXPECT_TRUE(named.count(n) || unnamed.count(n)) << n;
        // Entry 0 is the direct arc power line, so command n stands at n + 1.
        EXPECT_EQ(list[n + 1], "[" + number + "] " + name) << n;
    }
    EXPECT_EQ(list[11], "[010] Command 10");
    EXPECT_EQ(list[264], "[263] Command 263");
}

TEST(DaliCommandClassification, ValueAndTwiceFollowTheNumbering) {
    struct Case { int n; bool value; bool twice; };
    // Neighbouring pairs pin the edges: 41/42 and 47/48 for the value, 31/32 and 129/130 for
    // sending twice, while 258 and 259 need both and 260 only the value.
    const Case cases[] = {
        {-1, true, false},  {0, false, false},  {5, false, false},   {31, false, false},
        {32, false, true},  {41, false, true},  {42, true, true},    {47, true, true},
        {48, false, true},  {63, false, true},  {64, true, true},    {79, true, true},
        {80, false, true},  {128, false, true}, {129, false, true},  {130, false, false},
        {197, false, false}, {255, false, false}, {256, true, false}, {257, true, false},
        {258, true, true},  {259, true, true},  {260, true, false},  {275, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaliCommandTakesValue(c.n), c.value) << c.n;
        EXPECT_EQ(DaliCommandSentTwice(c.n), c.twice) << c.n;
    }
}

}  // namespace
