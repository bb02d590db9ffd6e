#pragma once
// The received lines: each with its time and what the frame decoder made of it, kept compactly
// (16 bytes a row; each distinct line text stored once), so that a week of a busy bus fits in
// memory. The monitor's grid, the analyser window and kestrane-cli's monitor read it; no widgets.
#include "dali/FrameDecoder.h"

#include <QString>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace dalicfg::mirovel {

// Storage of 2 MiB blocks, asked to be backed by huge pages: a flood fills tens of megabytes a
// second, and a page fault for every 4 KiB costs more than storing the lines themselves.
struct SlabFree {
    void operator()(void* p) const;
};
template <class T>
using Slab = std::unique_ptr<T[], SlabFree>;
void* AllocSlab(std::size_t bytes);  // uninitialised; bad_alloc when out of memory
template <class T>
Slab<T> MakeSlab(std::size_t n) {
    return Slab<T>(static_cast<T*>(AllocSlab(n * sizeof(T))));
}

// Where entry i of a block list lies: the first blocks are small (a short capture costs little),
// each twice the one before, from the fourth on 2 MiB of 16-byte entries.
struct BlockIndex {
    static constexpr std::size_t kFirst = std::size_t(1) << 14;
    static constexpr std::size_t kLast = kFirst << 3;          // entries of the full-size blocks
    static constexpr std::size_t kSmall = kFirst * 7;          // entries in the three small ones
    static std::size_t block(std::size_t i) {
        if (i < kSmall) return std::size_t(std::bit_width((i >> 14) + 1)) - 1;
        return 3 + (i - kSmall) / kLast;
    }
    static std::size_t start(std::size_t b) { return b < 3 ? kFirst * ((std::size_t(1) << b) - 1) : kSmall + (b - 3) * kLast; }
    static std::size_t size(std::size_t b) { return b < 3 ? kFirst << b : kLast; }
};

// Each distinct text once, as long as texts repeat: the first kIndexed distinct texts are looked
// up, later new ones are only kept (a stream of ever-new lines costs no growing index and no
// rehash stall). Ids are stable and the texts never move.
class TextPool {
public:
    static constexpr std::size_t kIndexed = std::size_t(1) << 16;

    std::uint32_t intern(std::string_view text);
    std::string_view text(std::uint32_t id) const {
        const std::size_t b = BlockIndex::block(id);
        const View& v = views_[b][id - BlockIndex::start(b)];
        return {v.at, v.size};
    }
    std::size_t size() const { return count_; }
    void clear();
    std::size_t memoryUsed() const;

private:
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 21;
    struct View {
        const char* at;
        std::size_t size;
    };
    std::vector<Slab<char>> chunks_, big_;
    std::size_t chunkUsed_ = 0, chunkCap_ = 0;  // chunks grow from 64 KiB to kChunkBytes
    std::size_t chunkBytes_ = 0;
    std::vector<Slab<View>> views_;
    std::size_t count_ = 0;
    // Open addressing, at most half full: a look-up touches one slot, and the text only when
    // the slot's tag (the hash's high half) matches. Slot value: id + 1, 0 empty.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t id;
    };
    static constexpr std::size_t kSlots = kIndexed * 2;
    std::unique_ptr<Slot[]> slots_;
    std::size_t indexed_ = 0;
    std::uint32_t looked_ = 0, hits_ = 0, skip_ = 0;
};

class Capture {
public:
    // Appends a received line (raw bytes; cut: a piece ended at the length limit; utf8: the
    // program's own row, not received bytes). Returns the earlier row whose answer cell this
    // line settled, if any.
    std::optional<std::size_t> append(std::string_view bytes, std::int64_t msecs, bool cut = false,
                                      bool utf8 = false);
    void clear();

    std::size_t size() const { return count_; }
    std::int64_t msecs(std::size_t i) const { return blockBase_[BlockIndex::block(i)] + row(i).msOffset; }
    std::string_view bytes(std::size_t i) const { return texts_.text(row(i).text); }
    QString text(std::size_t i) const;
    // At most maxChars characters from the start of the row's text.
    QString text(std::size_t i, std::size_t maxChars) const;
    bool utf8(std::size_t i) const { return row(i).spare; }
    std::uint32_t textId(std::size_t i) const { return row(i).text; }
    dali::LineType type(std::size_t i) const { return dali::LineType(row(i).bits & 3); }
    dali::FrameKind kind(std::size_t i) const { return dali::FrameKind((row(i).bits >> 2) & 7); }
    bool hasFrame(std::size_t i) const { return row(i).bits & kHasFrame; }  // a forward frame to name
    bool cut(std::size_t i) const { return row(i).bits & kCut; }
    bool expectsAnswer(std::size_t i) const { return row(i).bits & kExpects; }
    // Forward rows: the frame; backward rows: the forward frame they answer.
    std::uint16_t frame(std::size_t i) const { return row(i).frame; }
    int deviceType(std::size_t i) const { return row(i).deviceType; }
    std::int16_t answer(std::size_t i) const { return row(i).answer; }
    // An error, a collision or a query left unanswered.
    bool problem(std::size_t i) const;

    QString sourceText(std::size_t i) const;
    QString targetText(std::size_t i) const;
    QString commandText(std::size_t i) const;
    QString answerText(std::size_t i) const;
    // A number for the row's target: short addresses 0..63, groups 64..79, then the kinds below.
    static constexpr int kTargetBroadcast = 80, kTargetUnaddressed = 81, kTargetSpecial = 82,
                         kTargetReserved = 83, kTargetNone = 84;
    int targetKey(std::size_t i) const;
    static int targetKey(std::uint16_t frame);
    static QString targetKeyText(int key);

    std::size_t distinctTexts() const { return texts_.size(); }
    std::size_t memoryUsed() const;

private:
    struct Row {
        std::int32_t msOffset;   // from the block's first row (24 days either way)
        std::uint32_t text;
        std::uint16_t frame;
        std::int16_t answer;
        std::uint8_t bits;       // type 0-1, kind 2-4, has frame 5, cut 6, expects an answer 7
        std::int8_t deviceType;
        std::uint8_t source;
        std::uint8_t spare;      // 1: the text is UTF-8
    };
    static_assert(sizeof(Row) == 16);
    static constexpr std::uint8_t kHasFrame = 0x20, kCut = 0x40, kExpects = 0x80;

    Row& row(std::size_t i) {
        const std::size_t b = BlockIndex::block(i);
        return blocks_[b][i - BlockIndex::start(b)];
    }
    const Row& row(std::size_t i) const {
        const std::size_t b = BlockIndex::block(i);
        return blocks_[b][i - BlockIndex::start(b)];
    }
    std::uint8_t sourceId(const std::string& s);

    dali::FrameDecoder decoder_;
    TextPool texts_;
    // How each indexed text parses on its own (type, source, frame), so that a text seen again
    // is not parsed again: bit 31 known, 24-25 type, 16-23 source, 0-15 frame.
    std::vector<std::uint32_t> parsed_;
    std::vector<std::string> sources_{std::string()};
    std::vector<Slab<Row>> blocks_;
    std::vector<std::int64_t> blockBase_;
    std::size_t count_ = 0;
};

// Which rows the analyser shows. Matching text is remembered per distinct line text and per
// frame, so a new filter over millions of rows costs little more than a walk over them.
class FrameFilter {
public:
    int target = -1;        // Capture::targetKey, -1 any
    int kind = -1;          // dali::FrameKind, -1 any
    bool onlyProblems = false;
    QString text;           // case-insensitive, in the line, the target, the command or the answer

    bool matches(const Capture& c, std::size_t i) const;
    bool any() const { return target < 0 && kind < 0 && !onlyProblems && text.isEmpty(); }
    void forget() const {
        textHit_.clear();
        commandHit_.clear();
        answerHit_.fill(-1);
    }

private:
    mutable std::vector<std::int8_t> textHit_;                  // per text id: -1 unknown
    mutable std::unordered_map<std::uint32_t, bool> commandHit_;  // per frame and type
    mutable std::array<std::int8_t, 259> answerHit_ = filled();     // per answer, from kAnswerCollision
    static std::array<std::int8_t, 259> filled() {
        std::array<std::int8_t, 259> a;
        a.fill(-1);
        return a;
    }
};

// Per-target counts, bus load and frames per second over a capture; fed row by row, so that the
// window and the headless capture can keep it current as lines arrive.
class CaptureStats {
public:
    struct Target {
        std::uint64_t commands = 0, queries = 0, answers = 0, noAnswers = 0, errors = 0;
        std::int64_t lastSeen = 0;  // msecs, 0 never
    };
    // Each frame's time on the wire at 1200 baud with its settling time.
    static constexpr std::int64_t kForwardUs = 25000;   // 38 Te + 22 Te
    static constexpr std::int64_t kBackwardUs = 12100;  // 22 Te + 7 Te

    // Takes the rows that can no longer change (a query's row waits for its answer).
    void update(const Capture& c);
    void clear() { *this = CaptureStats(); }
    // Goes on counting over a new capture (the next file of a rotated capture).
    void restart() { done_ = 0; }

    const Target& target(int key) const { return targets_[std::size_t(key)]; }
    static constexpr int kTargets = Capture::kTargetNone + 1;
    std::uint64_t frames() const { return frames_; }
    // Per second from the first frame: frames and microseconds the bus was busy.
    const std::vector<std::uint32_t>& framesPerSecond() const { return perSecondFrames_; }
    const std::vector<std::uint32_t>& busyPerSecond() const { return perSecondBusyUs_; }
    std::int64_t firstSecond() const { return firstSecond_; }
    // Bus load in per cent over the whole capture (first to last second).
    double busLoad() const;
    double framesPerSecondAverage() const;
    std::size_t processed() const { return done_; }

    // "адрес,команды,запросы,ответы,нет ответа,ошибки,последний" as CSV.
    bool writeCsv(QIODevice& out) const;
    QString summary() const;

private:
    void count(std::int64_t msecs, std::int64_t busyUs);
    std::vector<Target> targets_ = std::vector<Target>(kTargets);
    std::vector<std::uint32_t> perSecondFrames_, perSecondBusyUs_;
    std::int64_t firstSecond_ = -1;
    std::uint64_t frames_ = 0;
    std::size_t done_ = 0;
};

// The CSV form of rows: time, source, target, command, answer, text; UTF-8, CR LF.
QByteArray CsvHeader();
QByteArray CsvRow(const Capture& c, std::size_t i);
QString CsvTime(std::int64_t msecs);

// The monitor's log: the six header lines (startLine and endLine are "Начало мониторинга: ..."
// and "Окончание мониторинга: ..." with their LF CR), then "text time date" per row; UTF-8, each
// line ended by CR LF. A piece of a line cut at the length limit carries kCutMark.
inline constexpr const char* kCutMark = "[обрезано] ";
class RowClock;
bool WriteMonitorLog(QIODevice& out, const Capture& c, const QString& startLine, const QString& endLine,
                     long long receivedLines, RowClock& clock);

// Reads a saved monitor log (the header, then "text time date" per row) or an exported CSV into
// the capture. False with a message when the file is neither.
bool LoadCaptureFile(const QString& path, Capture& c, QString* error);

}  // namespace dalicfg::mirovel
