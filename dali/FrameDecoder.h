#pragma once
// Decodes the bus monitor's lines: the gateway's or programmer's text for each frame seen on the
// bus, in either monitor mode. Simple mode sends the frame's code alone ("0BA0" forward, "FE"
// backward, "ERR" framing error); full mode a line that holds the code ("FWD GW 0BA0 A05 ...",
// "BWD FE (254)", "BWD FRAMING ERROR"). The decoder keeps what a frame's meaning depends on: the
// device type enabled just before and the query still waiting for its answer.
#include "dali/DaliCommands.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dalicfg::dali {

enum class LineType : std::uint8_t { Other, Forward, Backward, FramingError };
enum class FrameKind : std::uint8_t { None, Query, Command, Configuration, Commissioning, Error };
enum class TargetKind : std::uint8_t { None, Short, Group, Broadcast, BroadcastUnaddressed, Special, Reserved };

// A query's answer cell: a value 0..255 or one of these.
inline constexpr std::int16_t kAnswerNone = -1;     // not a query, or still waiting
inline constexpr std::int16_t kNoAnswer = -2;       // the next forward frame came first
inline constexpr std::int16_t kAnswerCollision = -3;  // framing error: several gear answered

struct DecodedLine {
    LineType type = LineType::Other;
    FrameKind kind = FrameKind::None;
    std::uint16_t frame = 0;       // forward: address and data byte; backward: the value
    std::int8_t deviceType = -1;   // forward: the type enabled for this frame
    bool expectsAnswer = false;    // forward: a query or an answering special command
    std::string source;            // as the line names it ("GW", "NC", "CTL"), else empty
};

// The forward frame's parts as text.
TargetKind FrameTargetKind(std::uint16_t frame);
int FrameTargetNumber(std::uint16_t frame);  // short address or group, else -1
// "A5", "G3", "Все", "Без адреса", "Спец.", "Резерв"
QString FrameTargetText(std::uint16_t frame);
// "DAPC 254", "QUERY ACTUAL LEVEL", "DTR0 = 12", "ENABLE DEVICE TYPE 6", "START FUNCTION TEST"
QString FrameCommandText(std::uint16_t frame, int deviceType = -1);
FrameKind FrameCommandKind(std::uint16_t frame, int deviceType = -1);
bool FrameExpectsAnswer(std::uint16_t frame, int deviceType = -1);
// "254 (0xFE)", "нет ответа", "ошибка кадра"; empty for kAnswerNone.
QString AnswerText(std::int16_t answer);
QString FrameKindText(FrameKind kind);

// One line on its own, without the state between lines.
DecodedLine ParseMonitorLine(std::string_view line);

class FrameDecoder {
public:
    struct Result {
        DecodedLine line;
        // The answer cell of an earlier row that this line settles: a backward frame answers
        // the forward frame before it; a forward frame leaves a waiting query unanswered.
        std::optional<std::uint64_t> answeredRow;
        std::int16_t answer = kAnswerNone;
        // For a backward line: the row of the forward frame it answers.
        std::optional<std::uint64_t> forRow;
    };

    // row is the caller's number for this line; answers refer back to it.
    Result feed(std::string_view line, std::uint64_t row);
    // The same for a line already read by ParseMonitorLine (a caller that sees the same texts
    // again can keep what they read as).
    Result feed(DecodedLine parsed, std::uint64_t row);
    void reset();

private:
    int enabledType_ = -1;         // ENABLE DEVICE TYPE seen, for the next command
    int lastType_ = -1;            // the type the last forward frame was read with
    std::optional<std::uint16_t> lastFrame_;
    std::optional<std::uint64_t> openRow_;  // the last forward frame, while no answer came
    bool openExpects_ = false;
    FrameKind openKind_ = FrameKind::None;
};

}  // namespace dalicfg::dali
