// The monitor-line decoder: single lines of both monitor modes, then sequences in which the
// meaning of a line depends on the lines before it (answers, device types).
#include "dali/FrameDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dalicfg::dali;

// GoogleTest finds a custom printer by argument-dependent lookup, so the overload has to live in
// the same namespace as QString. The Qt macros open that namespace when Qt is built with one and
// expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// One monitor line and what a fresh decoder must make of it. The target, command and expectsAnswer
// columns are compared for Forward lines only; in the other rows they are fillers.
struct LineCase {
    const char* line;
    LineType type;
    const char* source;
    const char* target;
    const char* command;
    FrameKind kind;
    // Kept apart from the kind because the kind does not settle it: COMPARE and INITIALISE are
    // both Commissioning, yet only COMPARE waits for a reply.
    bool expectsAnswer;
};

// In a four-digit code the first byte is the address and its low bit selects the meaning of the
// second. 0x0B is 5 * 2 + 1, so A5 with command 0xA0 = 160; 0x0A is the same address with the bit
// clear, so 0xFE is a direct level of 254. 0x9F gives group 15, and 0x61 = 96 + 1 adds to group 1.
// Letter case does not matter. Three digits are no frame, and neither is the word FADE inside a
// command name, although all four of its letters are hex digits.
const LineCase kLines[] = {
    // Simple mode: the code alone.
    {"0BA0", LineType::Forward, "", "A5", "QUERY ACTUAL LEVEL", FrameKind::Query, true},
    {"0afe", LineType::Forward, "", "A5", "DAPC 254", FrameKind::Command, false},
    {"7EFF", LineType::Forward, "", "A63", "DAPC MASK", FrameKind::Command, false},
    {"FF05", LineType::Forward, "", "Все", "RECALL MAX LEVEL", FrameKind::Command, false},
    {"FD90", LineType::Forward, "", "Без адреса", "QUERY STATUS", FrameKind::Query, true},
    {"9F00", LineType::Forward, "", "G15", "OFF", FrameKind::Command, false},
    {"8161", LineType::Forward, "", "G0", "ADD TO GROUP 1", FrameKind::Configuration, false},
    {"0B43", LineType::Forward, "", "A5", "STORE DTR AS SCENE 3", FrameKind::Configuration, false},
    {"0BC0", LineType::Forward, "", "A5", "QUERY GROUPS 0-7", FrameKind::Query, true},
    {"0BC8", LineType::Forward, "", "A5", "COMMAND 200", FrameKind::Command, false},
    {"0BEE", LineType::Forward, "", "A5", "EXTENDED COMMAND 238", FrameKind::Command, false},
    {"A30C", LineType::Forward, "", "Спец.", "DTR0 = 12", FrameKind::Configuration, false},
    {"C306", LineType::Forward, "", "Спец.", "DTR1 = 6", FrameKind::Configuration, false},
    {"C106", LineType::Forward, "", "Спец.", "ENABLE DEVICE TYPE 6", FrameKind::Configuration, false},
    {"A500", LineType::Forward, "", "Спец.", "INITIALISE 0x00", FrameKind::Commissioning, false},
    {"A900", LineType::Forward, "", "Спец.", "COMPARE", FrameKind::Commissioning, true},
    {"B712", LineType::Forward, "", "Спец.", "PROGRAM SHORT ADDRESS 0x12", FrameKind::Commissioning, false},
    {"B90B", LineType::Forward, "", "Спец.", "VERIFY SHORT ADDRESS 0x0B", FrameKind::Commissioning, true},
    {"A100", LineType::Forward, "", "Спец.", "TERMINATE", FrameKind::Commissioning, false},
    {"D000", LineType::Forward, "", "Резерв", "RESERVED 0xD0 0x00", FrameKind::Command, false},
    {"FE", LineType::Backward, "", "", "", FrameKind::Query, false},
    {"ERR", LineType::FramingError, "", "", "", FrameKind::Error, false},
    // Full mode: the code within the words, with the source.
    {"FWD GW 0BA0 A05 QUERY ACTUAL LEVEL", LineType::Forward, "GW", "A5", "QUERY ACTUAL LEVEL",
     FrameKind::Query, true},
    {"FWD NC A9FF COMPARE", LineType::Forward, "NC", "Спец.", "COMPARE", FrameKind::Commissioning, true},
    {"FWD CTL FEFE BC DAPC 254", LineType::Forward, "CTL", "Все", "DAPC 254", FrameKind::Command, false},
    {"BWD FE (254)", LineType::Backward, "", "", "", FrameKind::Query, false},
    {"BWD FRAMING ERROR", LineType::FramingError, "", "", "", FrameKind::Error, false},
    // Lines that carry no frame: the program's own rows, a piece of a line, noise.
    {"Монитор на паузе", LineType::Other, "", "", "", FrameKind::None, false},
    {"", LineType::Other, "", "", "", FrameKind::None, false},
    {"14:02:11 GW 0BA0", LineType::Forward, "GW", "A5", "QUERY ACTUAL LEVEL", FrameKind::Query, true},
    {"QUERY FADE TIME", LineType::Other, "", "", "", FrameKind::None, false},
    {"0BA", LineType::Other, "", "", "", FrameKind::None, false},
};

TEST(FrameDecoder, DecodesSingleLinesOfBothModes) {
    for (const LineCase& c : kLines) {
        // A new decoder for each line keeps an enabled device type or a waiting query from leaking
        // into the next case.
        FrameDecoder dec;
        // The decoder is fed Latin-1 bytes, while the table is UTF-8. Cyrillic has no Latin-1
        // form, so the program's own rows reach the decoder without their letters and must still
        // come out as Other.
        const DecodedLine d = dec.feed(QString::fromUtf8(c.line).toLatin1().toStdString(), 0).line;
        SCOPED_TRACE(c.line);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.source, c.source);
        EXPECT_EQ(d.kind, c.kind);
        if (d.type == LineType::Forward) {
            EXPECT_EQ(FrameTargetText(d.frame), QString::fromUtf8(c.target));
            // The text depends on the device type as well as the frame. No enable command precedes
            // a single line, so 0BEE stays the generic EXTENDED COMMAND 238.
            EXPECT_EQ(FrameCommandText(d.frame, d.deviceType), QString::fromUtf8(c.command));
            EXPECT_EQ(d.expectsAnswer, c.expectsAnswer);
        }
    }
}

// Feeds lines in order and keeps per row the command and the answer cell, as a view would.
struct Row {
    QString command;
    QString answer;
};
// Returns one row per line, in the same order, so a row index is also a line index.
std::vector<Row> decode(const std::vector<std::string>& lines) {
    FrameDecoder dec;
    std::vector<Row> rows;
    std::vector<std::int16_t> answers;
    for (const std::string& l : lines) {
        // The size before the push is the index this line is about to take; the decoder hands such
        // an index back later as answeredRow.
        const auto r = dec.feed(l, rows.size());
        // A line may settle an earlier query. In 0BA0, FE the second line returns row 0 with 254;
        // in 0BA1, 0BA2 the second query closes the first as unanswered. The current line has no
        // entry in answers yet, so the index must be that of an earlier row.
        if (r.answeredRow) answers[*r.answeredRow] = r.answer;
        rows.push_back({r.line.type == LineType::Forward ? FrameCommandText(r.line.frame, r.line.deviceType)
                                                          : QString(),
                        {}});
        // A reply or framing error also shows its own value in its own row, besides the one
        // written to the query's row above.
        answers.push_back(r.line.type == LineType::Backward ? std::int16_t(r.line.frame)
                          : r.line.type == LineType::FramingError ? kAnswerCollision
                                                                  : kAnswerNone);
    }
    // Texts are made only after the last line, since any later line may still fill a cell. A query
    // at the very end has been settled by nothing and stays blank, unlike one that a following
    // command closed as unanswered.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].answer = AnswerText(answers[i]);
    return rows;
}

// The rows list needs one entry for each line, including replies and the program's own rows, whose
// command is empty.
struct SequenceCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::pair<const char*, const char*>> rows;  // command, answer
};

TEST(FrameDecoder, SettlesAnswersAndDeviceTypesFromTheLinesBefore) {
    // The device type changes the reading of the same code: 0BE3 is SELECT DIMMING CURVE after
    // C106 but START FUNCTION TEST after C101. Identical repeats keep the type, as DALI
    // configuration commands are sent twice. A different command drops it, so 0BE4 after 0BE3
    // reads as EXTENDED COMMAND 228, and so does a query sent again after its reply.
    const SequenceCase cases[] = {
        {"a query's answer goes to its cell, the next query without one gets none",
         {"0BA0", "FE", "0BA1", "0BA2", "12"},
         {{"QUERY ACTUAL LEVEL", "254 (0xFE)"}, {"", "254 (0xFE)"}, {"QUERY MAX LEVEL", "нет ответа"},
          {"QUERY MIN LEVEL", "18 (0x12)"}, {"", "18 (0x12)"}}},
        {"commands wait for no answer; a framing error marks the query",
         {"FWD GW 0B05 A05 RECALL MAX LEVEL", "FWD GW 0790 A03 QUERY STATUS", "BWD FRAMING ERROR",
          "FWD GW 0B00 A05 OFF"},
         {{"RECALL MAX LEVEL", ""}, {"QUERY STATUS", "ошибка кадра"}, {"", "ошибка кадра"}, {"OFF", ""}}},
        {"the program's own rows do not break a query from its answer",
         {"0BA0", "Монитор работает", "FE"},
         {{"QUERY ACTUAL LEVEL", "254 (0xFE)"}, {"", ""}, {"", "254 (0xFE)"}}},
        {"commissioning: COMPARE answered and unanswered, QUERY SHORT ADDRESS",
         {"A900", "FF", "A900", "BB00", "0B"},
         {{"COMPARE", "255 (0xFF)"}, {"", "255 (0xFF)"}, {"COMPARE", "нет ответа"},
          {"QUERY SHORT ADDRESS", "11 (0x0B)"}, {"", "11 (0x0B)"}}},
        {"a device-type command is read with the type enabled before it, its repeat too",
         {"A301", "C106", "0BE3", "0BE3", "0BE3"},
         {{"DTR0 = 1", ""}, {"ENABLE DEVICE TYPE 6", ""}, {"SELECT DIMMING CURVE", ""},
          {"SELECT DIMMING CURVE", ""}, {"SELECT DIMMING CURVE", ""}}},
        {"the enable holds for the next command only, a repeated query does not keep it",
         {"C101", "0BE3", "0BE4", "C108", "0BF8", "03", "0BF8"},
         {{"ENABLE DEVICE TYPE 1", ""}, {"START FUNCTION TEST", ""}, {"EXTENDED COMMAND 228", ""},
          {"ENABLE DEVICE TYPE 8", ""}, {"QUERY COLOUR STATUS", "3 (0x03)"}, {"", "3 (0x03)"},
          {"EXTENDED COMMAND 248", ""}}},
        {"emergency and dimmer queries by type",
         {"C101", "0BFC", "80", "C104", "0BF6", "0BA0"},
         {{"ENABLE DEVICE TYPE 1", ""}, {"QUERY FAILURE STATUS", "128 (0x80)"}, {"", "128 (0x80)"},
          {"ENABLE DEVICE TYPE 4", ""}, {"QUERY RMS LOAD CURRENT", "нет ответа"}, {"QUERY ACTUAL LEVEL", ""}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> latin1;
        for (const std::string& l : c.lines) latin1.push_back(QString::fromStdString(l).toLatin1().toStdString());
        const auto rows = decode(latin1);
        // This has to be an ASSERT: the loop below indexes both lists by the same number, and a
        // mismatch would read past the end of the shorter one. It also ends the whole test,
        // leaving later sequences unrun.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].command, QString::fromUtf8(c.rows[i].first)) << "row " << i;
            EXPECT_EQ(rows[i].answer, QString::fromUtf8(c.rows[i].second)) << "row " << i;
        }
    }
}

TEST(FrameDecoder, NamesTheStandardCommandsInIecWording) {
    // Some names are computed from a range: 20 = 16 + 4 gives scene 4. A number without a name,
    // such as 12, falls back to COMMAND and the number.
    const std::pair<int, const char*> names[] = {
        {33, "STORE ACTUAL LEVEL IN DTR0"}, {42, "STORE DTR AS MAX LEVEL"},
        {44, "STORE DTR AS SYSTEM FAILURE LEVEL"}, {128, "STORE DTR AS SHORT ADDRESS"},
        {152, "QUERY CONTENT DTR0"}, {165, "QUERY FADE TIME/FADE RATE"}, {193, "QUERY GROUPS 8-15"},
        {255, "QUERY EXTENDED VERSION NUMBER"}, {20, "GO TO SCENE 4"}, {12, "COMMAND 12"},
    };
    for (auto [n, name] : names) EXPECT_EQ(IecCommandName(n), QString::fromLatin1(name)) << n;
    // The command manager keeps its own wording of the same table.
    EXPECT_EQ(DaliCommandName(44), QStringLiteral("STORE DTR AS SYS FAIL LEVEL [DTR0]"));
}

}  // namespace
