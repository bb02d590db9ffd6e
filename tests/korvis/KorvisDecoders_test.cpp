// The sensor's answers turned into texts: tables of answers and what the user sees, missing
// answers (-1) included.
#include "korvis/Korvis.h"

#include <gtest/gtest.h>

using namespace dalicfg::korvis;

namespace {

// Feeds literal answer codes to the decoding functions and compares the resulting texts, list
// positions and group numbers with fixed tables, so no bus or simulator is needed. Status answers
// go through two stages, first into a ChannelStatus and then into three texts, and the lens text
// likewise depends on the model text decoded before it. Hold time and correction rate codes yield
// both a short label and an index into the matching list of entries. The tests share no state and
// can run in any order.
TEST(KorvisDecoders, StatusBits)
{
    struct Case { int answer; bool known, enabled, locate, bit2, bit3, correcting; const char* on; const char* cal; const char* lux; };
    // Bit 0 is enabled, bit 1 locate, bit 2 also decides the calibration text, and bit 5 is
    // correcting. 0x2D is 0010 1101, so bits 0, 2, 3 and 5 are set. The third text checks enabled
    // first, then calibration, then correcting: 0x24 has the correcting bit but still reads as
    // switched off, because bit 0 is clear.
    const Case cases[] = {
        {0x00, true, false, false, false, false, false, "Отключен", "Не откалиброван", "Отключен"},
        {0x01, true, true, false, false, false, false, "Работает", "Не откалиброван", "Необходима калибровка"},
        {0x03, true, true, true, false, false, false, "Работает", "Не откалиброван", "Необходима калибровка"},
        {0x05, true, true, false, true, false, false, "Работает", "Откалиброван", "Коррекция неактивна"},
        {0x2D, true, true, false, true, true, true, "Работает", "Откалиброван", "Коррекция работает"},
        {0x24, true, false, false, true, false, true, "Отключен", "Откалиброван", "Отключен"},
        {-1, false, false, false, false, false, false, "--", "--", "--"},
    };
    for (const Case& c : cases) {
        const ChannelStatus s = DecodeStatus(c.answer);
        // The whole struct is compared as well as the texts, because locate and bit 3 change none
        // of the three texts and a wrong value there would otherwise go unnoticed.
        const ChannelStatus want{c.known, c.enabled, c.locate, c.bit2, c.bit3, c.correcting};
        EXPECT_EQ(s, want) << c.answer;
        EXPECT_EQ(EnabledText(s), QString::fromUtf8(c.on)) << c.answer;
        EXPECT_EQ(CalibratedText(s), QString::fromUtf8(c.cal)) << c.answer;
        EXPECT_EQ(LuxProcessText(s), QString::fromUtf8(c.lux)) << c.answer;
    }
}

TEST(KorvisDecoders, HoldTimes)
{
    // The order matters: HoldTimeEntry returns positions in this list, so moving an entry here
    // shifts the expected indexes below.
    ASSERT_EQ(HoldTimeEntries(), QStringList({"30 секунд", "1 минута", "2 минуты", "5 минут", "10 минут",
                                              "15 минут", "30 минут", "60 минут"}));
    struct Case { int code; const char* label; int entry; };
    // Several codes can share one entry: 0 and 1 are both 30 seconds, 8 and 9 both 10 minutes.
    // Code 15 does not continue the scale after 60 minutes but gives the same 5 minutes, entry 3,
    // as code 7. A missing answer selects no entry, hence -1.
    const Case cases[] = {{0, "30 сек", 0},  {1, "30 сек", 0},  {2, "1 мин", 1},   {7, "5 мин", 3},
                          {8, "10 мин", 4},  {9, "10 мин", 4},  {13, "30 мин", 6}, {14, "60 мин", 7},
                          {15, "5 мин", 3},  {-1, "--", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(HoldTimeLabel(c.code), QString::fromUtf8(c.label)) << c.code;
        EXPECT_EQ(HoldTimeEntry(c.code), c.entry) << c.code;
    }
    EXPECT_EQ(LowNibble(0x58), 8);
    EXPECT_EQ(HighNibble(0x58), 5);
    EXPECT_EQ(LowNibble(-1), -1) << "no answer is no code, not code 15";
    EXPECT_EQ(HighNibble(-1), -1);
}

TEST(KorvisDecoders, CorrectionRates)
{
    ASSERT_EQ(CorrRateEntries(),
              QStringList({"10 команд в секунду", "5 команд в секунду", "4 команды в секунду",
                           "2 команды в секунду", "1 команда в секунду", "1 команда в 2 секунды",
                           "1 команда в 3 секунды", "1 команда в 5 секунд"}));
    // As with hold times, entry is the position in the list above. Code 15 falls back to one
    // command per second, entry 4, the same result as code 8, although code 14 is the slowest
    // rate.
    struct Case { int code; const char* label; int entry; };
    const Case cases[] = {{0, "10 ком./с", 0}, {3, "5 ком./с", 1},   {4, "4 ком./с", 2},
                          {6, "2 ком./с", 3},  {8, "1 ком./с", 4},   {11, "1 ком./2с", 5},
                          {12, "1 ком./3с", 6}, {14, "1 ком./5с", 7}, {15, "1 ком./с", 4},
                          {-1, "--", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CorrRateLabel(c.code), QString::fromUtf8(c.label)) << c.code;
        EXPECT_EQ(CorrRateEntry(c.code), c.entry) << c.code;
    }
}

TEST(KorvisDecoders, FadeTimes)
{
    EXPECT_EQ(FadeTimeEntries(),
              QStringList({"Мгновенно", "0,7с", "1,0с", "1,4с", "2,0с", "2,8с", "4,0с", "5,6с", "8,0с",
                           "11,3с", "16,0с", "22,6с", "32,0с", "45,2с", "64,0с", "90,5с"}));
    // The list has 16 entries for codes 0 to 15, so a fade code needs no separate entry function:
    // code 9 is the list's 11,3 at index 9. Labels are checked separately because they are spelled
    // with a longer unit than the entries.
    struct Case { int code; const char* label; };
    const Case cases[] = {{0, "Мгновенно"}, {1, "0,7 сек"},   {2, "1,0 сек"}, {5, "2,8 сек"},
                          {9, "11,3 сек"},  {15, "90,5 сек"}, {-1, "--"}};
    for (const Case& c : cases)
        EXPECT_EQ(FadeTimeLabel(c.code), QString::fromUtf8(c.label)) << c.code;
}

TEST(KorvisDecoders, LightControlState)
{
    struct Case { int answer; const char* text; };
    // Both nibbles matter. 0x02, 0x22 and 0xF2 share low nibble 2 and give the same text whatever
    // the high nibble, while 0x20 to 0x23 share high nibble 2 and give three texts and an empty
    // one. Combinations without a text, such as 0x21 and 0x01, come out empty like a missing
    // answer.
    const Case cases[] = {
        {0x15, "Включает свет"}, {0x10, "Включает свет"},        {0x20, "Свет включен"},
        {0x22, "Режим Constant Light"}, {0x23, "Не управляет яркостью"}, {0x21, ""},
        {0x3F, "Выключает свет"}, {0x00, "Ожидает движения"},    {0x02, "Режим Constant Light"},
        {0x40, "Ожидает движения"}, {0xF2, "Режим Constant Light"}, {0x01, ""},
        {0xFF, ""}, {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightStateText(c.answer), QString::fromUtf8(c.text)) << c.answer;
}

TEST(KorvisDecoders, LowestGroup)
{
    struct Case { int low, high, group; };
    // The low byte carries groups 0 to 7 and the high byte 8 to 15. 0x0C has bits 2 and 3 set, so
    // the result is 2 and the high byte is not considered; that is why 0x80 with a missing high
    // byte still gives 7. With an empty low byte, 0x04 in the high byte gives 8 + 2 = 10.
    const Case cases[] = {
        {0x01, 0x00, 0},   {0x0C, 0x80, 2},  {0x80, -1, 7}, {0x00, 0x04, 10}, {0x00, 0x80, 15},
        {0x00, 0x00, kNoGroup},
        // A missing answer that decides the group leaves it unknown, never group 0 or 8.
        {-1, 0x00, kGroupUnknown}, {-1, -1, kGroupUnknown}, {0x00, -1, kGroupUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowestGroup(c.low, c.high), c.group) << c.low << " " << c.high;
}

TEST(KorvisDecoders, IdentityTexts)
{
    EXPECT_EQ(VersionText(3, 7), "v3.7");
    EXPECT_EQ(VersionText(0, 0), "v0.0");
    EXPECT_EQ(VersionText(3, -1), "--") << "not v3.";
    EXPECT_EQ(VersionText(-1, 2), "--");

    // Eight bytes become four groups of two, in upper case with leading zeros kept. One missing
    // byte blanks the whole number, so a partly read serial is never shown.
    EXPECT_EQ(SerialText({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}), "0123-4567-89AB-CDEF");
    EXPECT_EQ(SerialText({0, 0, 0, 0, 0, 0, 0, 0x0A}), "0000-0000-0000-000A");
    EXPECT_EQ(SerialText({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, -1}), "--");

    // A failed read leaves its field "--" rather than reading as some model or lens.
    struct Model { int family, model, lens; const char* name; const char* modif; };
    // Within family 2, model 2 is ZI2, and both 1 and 0 give ZU1. The lens is named only for ZI2:
    // lens 1 with a ZU1 stays "--".
    const Model models[] = {
        {2, 2, 1, "ZI2", "Круговой"}, {2, 2, 2, "ZI2", "Эллиптический"}, {2, 2, -1, "ZI2", "--"},
        {2, 1, 1, "ZU1", "--"},       {2, 0, 1, "ZU1", "--"},   {2, -1, 1, "--", "--"},
        {3, 2, 1, "--", "--"},        {-1, 2, 1, "--", "--"},
    };
    for (const Model& m : models) {
        // The decoded name, not the raw model code, is passed on to LensText, so an unknown model
        // also leaves the lens unknown.
        const QString name = ModelText(m.family, m.model);
        EXPECT_EQ(name, QString::fromUtf8(m.name)) << m.family << " " << m.model;
        EXPECT_EQ(LensText(name, m.lens), QString::fromUtf8(m.modif)) << m.family << " " << m.model;
    }
}

}  // namespace
