/*
 * Stores monitored DALI bus lines compactly and filters, counts, saves and reloads them. An
 * appended line has its text interned, is parsed or recalled from a cache, and passes through a
 * decoder that ties answers to earlier queries, so a new line can change the answer of an older
 * row. Rows and texts live in blocks that do not move as the capture grows. The filter and the
 * statistics read rows by index and keep results between calls. Loading a saved file appends its
 * texts again, so frames and answers are derived anew rather than read back.
 */
#include "mirovel/Capture.h"

#include "mirovel/RowClock.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <sys/mman.h>

namespace dalicfg::mirovel {

using dali::FrameKind;
using dali::LineType;

// ---- Slabs ----

namespace {

// 2 MiB, used both as size and as alignment so that one huge page can back a whole block.
constexpr std::size_t kHuge = std::size_t(1) << 21;

void* allocHuge() {
    void* p = std::aligned_alloc(kHuge, kHuge);
    if (p) ::madvise(p, kHuge, MADV_HUGEPAGE);  // a hint; without it the pages are small
    return p;
}

// A few full-size blocks whose pages a helper thread has already touched: the first touch of
// new memory (the kernel zeroing it) would otherwise cost the receiving thread as much as
// storing the lines. Filled only after the first full-size block was asked for, so a short
// capture keeps none.
class HugeReserve {
public:
    static constexpr std::size_t kKeep = 4;

    // Null means the helper holds the lock or has nothing ready, not that memory ran out;
    // AllocSlab then makes the block itself.
    void* take() {
        void* p = nullptr;
        {
            // Never wait for the helper: while it holds the lock, make the block here.
            std::unique_lock<std::mutex> lock(m_, std::try_to_lock);
            if (!lock.owns_lock()) return nullptr;
            if (!ready_.empty()) {
                p = ready_.back();
                ready_.pop_back();
            }
            // Set even when a block was handed out, so the helper refills the reserve to four. The
            // thread itself is started by the first request that gets the lock.
            wanted_ = true;
            if (!worker_.joinable()) worker_ = std::thread([this] { fill(); });
        }
        wake_.notify_one();
        return p;
    }

    ~HugeReserve() {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Set under the lock so the helper cannot miss it between its test and its sleep. The
            // blocks are freed after the join because the helper may still add the one it is
            // preparing.
            stop_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
        for (void* p : ready_) std::free(p);
    }

private:
    void fill() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || (wanted_ && ready_.size() < kKeep); });
            if (stop_) return;
            // Allocation and page touching run unlocked, so take() usually finds the lock free.
            // The loop writes to 512 pages of 4096 bytes, and volatile keeps the compiler from
            // dropping those writes.
            lock.unlock();
            auto* p = static_cast<volatile char*>(allocHuge());
            if (p)
                for (std::size_t at = 0; at < kHuge; at += 4096) p[at] = 0;
            lock.lock();
            if (!p) {
                wanted_ = false;  // out of memory: the next ask tries again
                continue;
            }
            ready_.push_back(const_cast<char*>(p));
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::vector<void*> ready_;
    bool wanted_ = false, stop_ = false;
    std::thread worker_;
};

HugeReserve& hugeReserve() {
    static HugeReserve r;
    return r;
}

}  // namespace

// std::free suits both the aligned_alloc and the malloc blocks that AllocSlab returns.
void SlabFree::operator()(void* p) const { std::free(p); }

// Returns memory that is not cleared, and throws std::bad_alloc instead of returning null. Blocks
// of exactly 2 MiB come from the reserve when it has one; other sizes bypass it.
void* AllocSlab(std::size_t bytes) {
    void* p = nullptr;
    if (bytes == kHuge) {
        p = hugeReserve().take();
        if (!p) p = allocHuge();
    } else if (bytes > kHuge) {
        // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 3 MiB
        // becomes 4 MiB.
        bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
        p = std::aligned_alloc(kHuge, bytes);
        if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        // malloc(0) may return null, which would be taken for lack of memory below.
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

// ---- TextPool ----

namespace {
// A fast hash for short lines: eight bytes at a time, multiplied and folded.
std::uint64_t hashText(std::string_view t) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // Starting from the length separates texts that differ only by trailing zero bytes, since the
    // last partial word is padded with zeros.
    std::uint64_t h = t.size() * kMul;
    const char* p = t.data();
    std::size_t n = t.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
    }
    // The closing rounds spread the input over all 64 bits: intern takes the slot from the low
    // bits and the tag from the high 32.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}
}  // namespace

// Equal ids mean equal texts, but the reverse does not hold: once the index is full or look-ups
// are paused, a repeated text can be stored again under a new id. Callers may use an id as a cache
// key, not as proof that two texts differ.
std::uint32_t TextPool::intern(std::string_view text) {
    std::uint64_t h = 0;
    std::size_t free = kSlots;  // where a new text goes into the index
    // While paused, free keeps the value kSlots, so the text is stored without an index entry.
    if (skip_ > 0) {
        --skip_;
    } else {
        if (!slots_) slots_ = std::make_unique<Slot[]>(kSlots);
        h = hashText(text);
        const auto tag = std::uint32_t(h >> 32);
        // Linear probing that wraps by mask, so kSlots must be a power of two. The loop ends at a
        // match or an empty slot, which requires kIndexed to stay below kSlots.
        for (std::size_t at = std::size_t(h) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
            const Slot s = slots_[at];
            if (!s.id) {
                free = at;
                break;
            }
            // Slots hold id + 1, leaving 0 for empty. The tag rejects most other texts without
            // touching their bytes; the full comparison decides.
            if (s.tag == tag && this->text(s.id - 1) == text) {
                ++hits_;
                ++looked_;
                return s.id - 1;
            }
        }
        // With the index full and lines that are not in it, looking costs more than it saves:
        // pause the look-ups for a while, then sample again.
        if (indexed_ >= kIndexed && ++looked_ >= 4096) {
            // With 4096 look-ups sampled, fewer than 256 hits pause the index for the next 65536
            // lines.
            if (hits_ < looked_ / 16) skip_ = 1u << 16;
            looked_ = hits_ = 0;
        }
    }
    const char* at = nullptr;
    if (text.size() > kChunkBytes / 4) {
        // A long text gets a block of its own; the shared chunk keeps filling.
        big_.push_back(MakeSlab<char>(text.size()));
        chunkBytes_ += text.size();
        std::memcpy(big_.back().get(), text.data(), text.size());
        at = big_.back().get();
    } else if (!text.empty()) {
        // Chunks double from 64 KiB up to kChunkBytes. A text that does not fit leaves the chunk's
        // tail unused and opens a new one; filled chunks are not reallocated, so stored View
        // pointers stay valid.
        if (chunkCap_ - chunkUsed_ < text.size()) {
            std::size_t cap = chunkCap_ ? std::min(chunkCap_ * 2, kChunkBytes) : std::size_t(1) << 16;
            while (cap < text.size()) cap *= 2;
            chunks_.push_back(MakeSlab<char>(cap));
            chunkBytes_ += cap;
            chunkCap_ = cap;
            chunkUsed_ = 0;
        }
        char* p = chunks_.back().get() + chunkUsed_;
        std::memcpy(p, text.data(), text.size());
        chunkUsed_ += text.size();
        at = p;
    }
    const auto id = std::uint32_t(count_);
    // A new block of views is opened exactly when the count reaches that block's first index, so
    // earlier views are never copied.
    if (count_ == BlockIndex::start(views_.size())) views_.push_back(MakeSlab<View>(BlockIndex::size(views_.size())));
    views_.back()[count_ - BlockIndex::start(views_.size() - 1)] = View{at, text.size()};
    ++count_;
    // Until the index is full, each new text enters it, so the indexed texts are the ones with ids
    // below kIndexed. Capture::append sizes its parse cache by that bound.
    if (free < kSlots && indexed_ < kIndexed) {
        slots_[free] = Slot{std::uint32_t(h >> 32), id + 1};
        ++indexed_;
    }
    return id;
}

// Assigning a fresh pool also resets the sampling counters and any pause, and frees the chunks.
void TextPool::clear() { *this = TextPool(); }

std::size_t TextPool::memoryUsed() const {
    return chunkBytes_ + BlockIndex::start(views_.size()) * sizeof(View) + views_.capacity() * sizeof(void*) +
           (slots_ ? kSlots * sizeof(Slot) : 0) +
           (chunks_.capacity() + big_.capacity()) * sizeof(void*);
}

// ---- Capture ----

std::uint8_t Capture::sourceId(const std::string& s) {
    // A row keeps the source in one byte, hence the limit of 255 names. Index 0 is the empty name
    // that clear() puts back.
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i] == s) return std::uint8_t(i);
    if (sources_.size() >= 255) return 0;  // an unknown source beyond that stays unnamed
    sources_.push_back(s);
    return std::uint8_t(sources_.size() - 1);
}

// Returns the earlier row whose answer this line settled, so the caller knows that row changed
// too, or nothing when no older row was touched. Rows must be appended in the order of arrival,
// because the decoder pairs answers with the queries before them.
std::optional<std::size_t> Capture::append(std::string_view bytes, std::int64_t msecs, bool cut, bool utf8) {
    const std::uint32_t id = texts_.intern(bytes);
    dali::FrameDecoder::Result r;
    std::uint8_t source = 0;
    // A cut line is stored but neither parsed nor fed to the decoder, so its fragment cannot pass
    // for a frame or an answer.
    if (!cut) {
        dali::DecodedLine line;
        std::uint32_t* known = nullptr;
        if (id < TextPool::kIndexed) {
            if (parsed_.size() <= id) parsed_.resize(std::size_t(id) + 1, 0);
            known = &parsed_[id];
        }
        // One word caches a parsed text: bit 31 says it is filled, bits 24 and 25 hold the type,
        // bits 16 to 23 the source and the low 16 the frame. Type 1 from source 2 with frame
        // 0x01A0 is 0x810201A0. Without bit 31, a text not parsed yet would look like a result of
        // all zeros.
        if (known && (*known >> 31)) {
            line.type = LineType((*known >> 24) & 3);
            line.frame = std::uint16_t(*known);
            if (line.type == LineType::FramingError) line.kind = FrameKind::Error;
            source = std::uint8_t(*known >> 16);
        } else {
            line = dali::ParseMonitorLine(bytes);
            source = sourceId(line.source);
            if (known)
                *known = (1u << 31) | (std::uint32_t(line.type) << 24) | (std::uint32_t(source) << 16) | line.frame;
        }
        // Runs for repeated texts as well: what a line means depends on the lines before it, so
        // this result cannot be cached. The row's own index goes in so that later results can
        // refer back to it.
        r = decoder_.feed(std::move(line), count_);
    }
    // The first row of a block supplies the base time for the offsets of that block.
    if (count_ == BlockIndex::start(blocks_.size())) {
        blocks_.push_back(MakeSlab<Row>(BlockIndex::size(blocks_.size())));
        blockBase_.push_back(msecs);
    }
    Row& w = row(count_);
    // Rows of one block lie within days of each other unless the bus was silent for weeks.
    w.msOffset = std::int32_t(std::clamp<std::int64_t>(msecs - blockBase_.back(), INT32_MIN, INT32_MAX));
    w.text = id;
    const dali::DecodedLine& d = r.line;
    w.bits = std::uint8_t(int(d.type) | (int(d.kind) << 2)) | (cut ? kCut : 0) | (d.expectsAnswer ? kExpects : 0);
    w.deviceType = d.deviceType;
    w.source = source;
    w.spare = utf8 ? 1 : 0;
    w.answer = dali::kAnswerNone;
    w.frame = 0;
    // Other lines keep no frame and no answer. An answer or framing error has hasFrame() true only
    // when the decoder linked it to a query.
    if (d.type == LineType::Forward) {
        w.frame = d.frame;
        w.bits |= kHasFrame;
    } else if (d.type == LineType::Backward || d.type == LineType::FramingError) {
        w.answer = d.type == LineType::Backward ? std::int16_t(d.frame) : dali::kAnswerCollision;
        if (r.forRow) {
            // The answer's row names what it answers.
            const Row& q = row(*r.forRow);
            w.frame = q.frame;
            w.deviceType = q.deviceType;
            w.bits |= kHasFrame;
        }
    }
    ++count_;
    if (r.answeredRow) {
        row(*r.answeredRow).answer = r.answer;
        return std::size_t(*r.answeredRow);
    }
    return std::nullopt;
}

void Capture::clear() {
    // These go together: parsed_ is indexed by text id and holds source indexes, so keeping it
    // past either of the others would attach old results to new lines.
    decoder_.reset();
    texts_.clear();
    parsed_.clear();
    sources_.assign(1, std::string());
    blocks_.clear();
    blockBase_.clear();
    count_ = 0;
}

QString Capture::text(std::size_t i) const {
    const auto b = bytes(i);
    // Received bytes are characters of the same code; the program's own rows (and lines read
    // back from a log) that are not such characters are UTF-8.
    if (row(i).spare) return QString::fromUtf8(b.data(), qsizetype(b.size()));
    return QString::fromLatin1(b.data(), qsizetype(b.size()));
}

QString Capture::text(std::size_t i, std::size_t maxChars) const {
    const auto b = bytes(i);
    // UTF-8 is decoded whole before it is shortened, as a cut between bytes could split a
    // character. In Latin-1 a byte is a character, so the bytes can be cut directly.
    if (row(i).spare) return text(i).left(qsizetype(std::min<std::size_t>(maxChars, b.size())));
    return QString::fromLatin1(b.data(), qsizetype(std::min(b.size(), maxChars)));
}

bool Capture::problem(std::size_t i) const {
    // The result can change after the row was appended, since a query's missing answer is recorded
    // later.
    if (kind(i) == FrameKind::Error) return true;
    const std::int16_t a = answer(i);
    return a == dali::kNoAnswer || a == dali::kAnswerCollision;
}

QString Capture::sourceText(std::size_t i) const { return QString::fromStdString(sources_[row(i).source]); }

QString Capture::targetText(std::size_t i) const {
    return hasFrame(i) ? dali::FrameTargetText(frame(i)) : QString();
}

QString Capture::commandText(std::size_t i) const {
    return type(i) == LineType::Forward ? dali::FrameCommandText(frame(i), deviceType(i)) : QString();
}

QString Capture::answerText(std::size_t i) const { return dali::AnswerText(answer(i)); }

// Maps a target to one number that also serves as an index into the statistics: short addresses
// take 0 to 63, groups 64 to 79, and the other kinds have constants. Group 3 gives 67, which
// targetKeyText turns back into G3.
int Capture::targetKey(std::uint16_t frame) {
    switch (dali::FrameTargetKind(frame)) {
    case dali::TargetKind::Short: return dali::FrameTargetNumber(frame);
    case dali::TargetKind::Group: return 64 + dali::FrameTargetNumber(frame);
    case dali::TargetKind::Broadcast: return kTargetBroadcast;
    case dali::TargetKind::BroadcastUnaddressed: return kTargetUnaddressed;
    case dali::TargetKind::Special: return kTargetSpecial;
    case dali::TargetKind::Reserved: return kTargetReserved;
    case dali::TargetKind::None: break;
    }
    return kTargetNone;
}

int Capture::targetKey(std::size_t i) const { return hasFrame(i) ? targetKey(frame(i)) : kTargetNone; }

QString Capture::targetKeyText(int key) {
    if (key >= 0 && key < 64) return QStringLiteral("A%1").arg(key);
    if (key >= 64 && key < 80) return QStringLiteral("G%1").arg(key - 64);
    switch (key) {
    // A sample frame of each kind is passed to the decoder's own wording, so these labels match
    // the ones shown for rows.
    case kTargetBroadcast: return dali::FrameTargetText(0xFF00);
    case kTargetUnaddressed: return dali::FrameTargetText(0xFD00);
    case kTargetSpecial: return dali::FrameTargetText(0xA100);
    case kTargetReserved: return dali::FrameTargetText(0xD000);
    default: return QStringLiteral("—");
    }
}

std::size_t Capture::memoryUsed() const {
    return sizeof(*this) + BlockIndex::start(blocks_.size()) * sizeof(Row) + parsed_.capacity() * sizeof(std::uint32_t) +
           blocks_.capacity() * (sizeof(void*) + sizeof(std::int64_t)) + texts_.memoryUsed();
}

// ---- FrameFilter ----

bool FrameFilter::matches(const Capture& c, std::size_t i) const {
    // A negative target or kind matches all rows. The cheap numeric tests come first, so text is
    // searched only in rows that pass them.
    if (target >= 0 && c.targetKey(i) != target) return false;
    if (kind >= 0 && int(c.kind(i)) != kind) return false;
    if (onlyProblems && !c.problem(i)) return false;
    if (text.isEmpty()) return true;
    // Each cache entry is -1 until computed, then 0 or 1, so a repeated text is searched once. The
    // caches hold for one search text and one capture and must be emptied when either changes.
    const std::uint32_t id = c.textId(i);
    if (textHit_.size() <= id) textHit_.resize(std::size_t(id) + 1, -1);
    if (textHit_[id] < 0) textHit_[id] = c.text(i).contains(text, Qt::CaseInsensitive) ? 1 : 0;
    if (textHit_[id]) return true;
    if (c.hasFrame(i)) {
        // The device type is part of the key because it can change the command text of the same
        // frame: 0xA300 with type 6 gives 0xA30006.
        const std::uint32_t key = (std::uint32_t(c.frame(i)) << 8) | std::uint8_t(c.deviceType(i));
        auto it = commandHit_.find(key);
        if (it == commandHit_.end())
            it = commandHit_.emplace(key, dali::FrameCommandText(c.frame(i), c.deviceType(i)).contains(text, Qt::CaseInsensitive) ||
                                              c.targetText(i).contains(text, Qt::CaseInsensitive)).first;
        if (it->second) return true;
    }
    const std::int16_t a = c.answer(i);
    if (a == dali::kAnswerNone) return false;
    // The shift makes kAnswerCollision entry 0, so it must remain the lowest answer value that
    // reaches this line.
    std::int8_t& hit = answerHit_[std::size_t(a - dali::kAnswerCollision)];
    if (hit < 0) hit = c.answerText(i).contains(text, Qt::CaseInsensitive) ? 1 : 0;
    return hit;
}

// ---- CaptureStats ----

void CaptureStats::count(std::int64_t msecs, std::int64_t busyUs) {
    const std::int64_t second = msecs / 1000;
    if (firstSecond_ < 0) firstSecond_ = second;
    // Seconds are numbered from the first counted frame, and silent ones in between are filled
    // with zeros. With a first frame in second 5, one in second 12 lands at index 7 and makes
    // eight entries. A time before the first goes to index 0.
    const std::int64_t at = std::max<std::int64_t>(0, second - firstSecond_);
    if (std::size_t(at) >= perSecondFrames_.size()) {
        perSecondFrames_.resize(std::size_t(at) + 1, 0);
        perSecondBusyUs_.resize(std::size_t(at) + 1, 0);
    }
    ++perSecondFrames_[std::size_t(at)];
    perSecondBusyUs_[std::size_t(at)] += std::uint32_t(busyUs);
    ++frames_;
}

void CaptureStats::update(const Capture& c) {
    // Resumes at done_, so a row is counted once over repeated calls. An unsettled query stops the
    // pass and holds back the rows after it until its answer is known.
    for (; done_ < c.size(); ++done_) {
        const std::size_t i = done_;
        const LineType t = c.type(i);
        if (t == LineType::Other) continue;
        // A query's row is settled by its answer or by the next forward frame.
        if (t == LineType::Forward && c.expectsAnswer(i) && c.answer(i) == dali::kAnswerNone) break;
        const std::int64_t ms = c.msecs(i);
        // An answer is booked under the address it answers, because append copied the query's
        // frame into its row. One without a query falls under kTargetNone.
        Target& tg = targets_[std::size_t(c.targetKey(i))];
        tg.lastSeen = ms;
        if (t == LineType::Forward) {
            count(ms, kForwardUs);
            if (c.expectsAnswer(i)) {
                ++tg.queries;
                if (c.answer(i) == dali::kNoAnswer) ++tg.noAnswers;
            } else {
                ++tg.commands;
            }
        } else {
            count(ms, kBackwardUs);
            if (t == LineType::Backward) ++tg.answers;
            else ++tg.errors;
        }
    }
}

double CaptureStats::busLoad() const {
    if (perSecondBusyUs_.empty()) return 0;
    // Frames that came faster than the wire allows (a fast test bus, a late batch) fill their
    // second, no more.
    std::uint64_t busy = 0;
    // Busy times of 300000 and 1500000 microseconds in two seconds count as 300000 and 1000000,
    // giving a load of 65 %.
    for (std::uint32_t b : perSecondBusyUs_) busy += std::min<std::uint32_t>(b, 1000000);
    return 100.0 * double(busy) / (double(perSecondBusyUs_.size()) * 1e6);
}

double CaptureStats::framesPerSecondAverage() const {
    // Silent seconds between frames lower the average; silence after the last counted frame does
    // not.
    return perSecondFrames_.empty() ? 0 : double(frames_) / double(perSecondFrames_.size());
}

bool CaptureStats::writeCsv(QIODevice& out) const {
    QByteArray b = QStringLiteral("адрес,команды,запросы,ответы,нет ответа,ошибки,последний\r\n").toUtf8();
    for (int k = 0; k < kTargets; ++k) {
        const Target& t = targets_[std::size_t(k)];
        // lastSeen doubles as the mark that a target occurred at all.
        if (!t.lastSeen) continue;
        b += Capture::targetKeyText(k).toUtf8() + ',' + QByteArray::number(t.commands) + ',' +
             QByteArray::number(t.queries) + ',' + QByteArray::number(t.answers) + ',' +
             QByteArray::number(t.noAnswers) + ',' + QByteArray::number(t.errors) + ',' +
             CsvTime(t.lastSeen).toUtf8() + "\r\n";
    }
    return out.write(b) == b.size();
}

QString CaptureStats::summary() const {
    return QStringLiteral("Кадров: %1, загрузка шины: %2 %, кадров в секунду: %3")
        .arg(frames_)
        .arg(QLocale::system().toString(busLoad(), 'f', 1))
        .arg(QLocale::system().toString(framesPerSecondAverage(), 'f', 1));
}

// ---- CSV ----

namespace {
QByteArray csvField(const QString& s) {
    QByteArray u = s.toUtf8();
    // Quotes are added only where a separator, quote or line end needs them, with inner quotes
    // doubled first.
    if (!u.contains(',') && !u.contains('"') && !u.contains('\n') && !u.contains('\r')) return u;
    u.replace("\"", "\"\"");
    return '"' + u + '"';
}
}  // namespace

QString CsvTime(std::int64_t msecs) {
    // Local time. LoadCaptureFile parses the same pattern, so the two must change together.
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Also the mark by which LoadCaptureFile recognises a CSV; changing it makes earlier exports
// unreadable.
QByteArray CsvHeader() { return "time,source,target,command,answer,text\r\n"; }

QByteArray CsvRow(const Capture& c, std::size_t i) {
    return csvField(CsvTime(c.msecs(i))) + ',' + csvField(c.sourceText(i)) + ',' + csvField(c.targetText(i)) +
           ',' + csvField(c.commandText(i)) + ',' + csvField(c.answerText(i)) + ',' + csvField(c.text(i)) +
           "\r\n";
}

// ---- The log ----

namespace {
// Received bytes are characters of the same code; the log is written in UTF-8.
void appendLatin1AsUtf8(QByteArray& out, std::string_view b) {
    bool ascii = true;
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    // ASCII bytes are the same in UTF-8 and are copied directly. Others need conversion: byte 0xE9
    // becomes the two bytes C3 A9.
    if (ascii) out.append(b.data(), qsizetype(b.size()));
    else out.append(QString::fromLatin1(b.data(), qsizetype(b.size())).toUtf8());
}
}  // namespace

bool WriteMonitorLog(QIODevice& out, const Capture& c, const QString& startLine, const QString& endLine,
                     long long receivedLines, RowClock& clock) {
    const QByteArray crLf("\r\n", 2);
    auto line = [&](const QString& s) { return s.toUtf8() + crLf; };
    QByteArray buf;
    buf += line(QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r"));
    buf += line(startLine);
    buf += line(endLine);
    buf += line(QStringLiteral("Общее количество команд: ") + QString::number(receivedLines));
    buf += line(QStringLiteral("*******************************************\n\r"));
    // With the CR LF that line() adds, this gives a record holding LF CR alone, which the loader
    // takes as the end of the header.
    buf += line(QStringLiteral("\n\r"));
    constexpr qsizetype kFlushAt = 1 << 20;
    // The extra 4096 bytes let the row that crosses the 1 MiB mark fit, normally without growing
    // the buffer.
    buf.reserve(kFlushAt + 4096);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::string_view b = c.bytes(i);
        if (c.utf8(i)) {
            buf.append(b.data(), qsizetype(b.size()));
        } else {
            if (c.cut(i)) buf += kCutMark;
            appendLatin1AsUtf8(buf, b);
        }
        const std::int64_t ms = c.msecs(i);
        buf += ' ';
        buf += clock.timeUtf8(ms);
        buf += ' ';
        buf += clock.dateUtf8(ms);
        buf += crLf;
        if (buf.size() >= kFlushAt) {
            if (out.write(buf) != buf.size()) return false;
            buf.clear();
        }
    }
    return out.write(buf) == buf.size();
}

// ---- Reading saved files ----

namespace {

// Splits CSV text into records of fields (quoted fields may hold commas, quotes and line ends).
std::vector<std::vector<QString>> parseCsv(const QString& s) {
    std::vector<std::vector<QString>> records;
    std::vector<QString> rec;
    QString field;
    // any records that a record has begun: a lone comma yields two empty fields, while a blank
    // line yields no record.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) { field += ch; ++i; }
                else quoted = false;
            } else {
                field += ch;
            }
            continue;
        }
        if (ch == QLatin1Char('"')) { quoted = true; any = true; }
        else if (ch == QLatin1Char(',')) { rec.push_back(field); field.clear(); any = true; }
        else if (ch == QLatin1Char('\r')) {}
        else if (ch == QLatin1Char('\n')) {
            if (any || !field.isEmpty()) { rec.push_back(field); records.push_back(rec); }
            rec.clear(); field.clear(); any = false;
        } else { field += ch; any = true; }
    }
    // A last record without a line end still counts.
    if (any || !field.isEmpty()) { rec.push_back(field); records.push_back(rec); }
    return records;
}

// A text read back: characters 0..255 are the received bytes again, anything else stays UTF-8.
void appendText(Capture& c, const QString& text, std::int64_t ms, bool cut) {
    bool latin = true;
    for (QChar ch : text)
        if (ch.unicode() > 0xFF) { latin = false; break; }
    const QByteArray b = latin ? text.toLatin1() : text.toUtf8();
    c.append(std::string_view(b.constData(), std::size_t(b.size())), ms, cut, !latin);
}

// "text time date" with the locale's formats, which may hold spaces themselves. Rows of a log
// share their shape and mostly their date and second, so those are remembered.
class LogRowParser {
public:
    bool split(const QString& line, QString* text, std::int64_t* ms) {
        const QStringList words = line.split(QLatin1Char(' '));
        // The remembered shape is tried first, then the others, with one to three date words and
        // one or two time words. In "A1 FF 12:30:05 01.02.2024" one word of each leaves "A1 FF" as
        // the text. The outputs are written only on success.
        if (tryShape(words, dateWords_, timeWords_, text, ms)) return true;
        for (int dw = 1; dw <= 3; ++dw)
            for (int tw = 1; tw <= 2; ++tw)
                if ((dw != dateWords_ || tw != timeWords_) && tryShape(words, dw, tw, text, ms)) {
                    dateWords_ = dw;
                    timeWords_ = tw;
                    return true;
                }
        return false;
    }

private:
    bool tryShape(const QStringList& words, int dw, int tw, QString* text, std::int64_t* ms) {
        const int textWords = int(words.size()) - dw - tw;
        // An empty text still passes: its row begins with a space, and splitting there gives one
        // empty word.
        if (textWords < 1) return false;
        const QString d = words.mid(textWords + tw).join(QLatin1Char(' '));
        const QString t = words.mid(textWords, tw).join(QLatin1Char(' '));
        // A failed parse is remembered as well, as an invalid date, so the same words are not
        // parsed again.
        if (d != lastDateText_) {
            lastDateText_ = d;
            date_ = loc_.toDate(d, clock_.dateFormat());
            if (date_.isValid() && date_.year() < 1970) date_ = date_.addYears(100);  // two-digit years
        }
        if (t != lastTimeText_) {
            lastTimeText_ = t;
            time_ = loc_.toTime(t, clock_.timeFormat());
        }
        if (!date_.isValid() || !time_.isValid()) return false;
        *text = words.mid(0, textWords).join(QLatin1Char(' '));
        *ms = QDateTime(date_, time_).toMSecsSinceEpoch();
        return true;
    }

    const RowClock clock_;
    const QLocale loc_ = QLocale::system();
    int dateWords_ = 1, timeWords_ = 1;
    QString lastDateText_, lastTimeText_;
    QDate date_;
    QTime time_;
};

// The records of a file, each ended by CR LF, read a block at a time: a week's log is not held
// whole. A text never holds CR, so CR LF ends a record also inside a quoted CSV field.
class RecordReader {
public:
    explicit RecordReader(QFile& f) : f_(f) {}
    bool next(QByteArray* rec) {
        for (;;) {
            const qsizetype end = buf_.indexOf("\r\n", at_);
            if (end >= 0) {
                *rec = buf_.mid(at_, end - at_);
                at_ = end + 2;
                return true;
            }
            // Bytes after the last CR LF form a final record; when none are left, the file is
            // finished.
            if (f_.atEnd()) {
                if (at_ >= buf_.size()) return false;
                *rec = buf_.mid(at_);
                at_ = buf_.size();
                return true;
            }
            // Consumed bytes are dropped before the next block is read. The search then restarts
            // at the record's beginning, so a CR LF split between two blocks is still found.
            buf_.remove(0, at_);
            at_ = 0;
            buf_ += f_.read(1 << 20);
        }
    }

private:
    QFile& f_;
    QByteArray buf_;
    qsizetype at_ = 0;
};

}  // namespace

bool LoadCaptureFile(const QString& path, Capture& c, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл: ") + f.errorString();
        return false;
    }
    RecordReader in(f);
    QByteArray rec;
    if (!in.next(&rec)) {
        *error = QStringLiteral("Файл пуст.");
        return false;
    }
    // Rows gather here and replace the caller's capture at the very end, so a failed load leaves
    // it unchanged.
    Capture loaded;
    if (rec == CsvHeader().trimmed()) {
        // Counting starts at 2 because the header is row 1 in the error message.
        for (std::size_t r = 2; in.next(&rec); ++r) {
            const auto records = parseCsv(QString::fromUtf8(rec));
            if (records.size() != 1 || records[0].size() != 6) {
                *error = QStringLiteral("Строка %1 файла CSV не из шести полей.").arg(r);
                return false;
            }
            const auto& fields = records[0];
            const QDateTime t = QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            // Only the time and the text are used; source, target, command and answer are worked
            // out again by appending. A time that cannot be parsed becomes 0.
            appendText(loaded, fields[5], t.isValid() ? t.toMSecsSinceEpoch() : 0, false);
        }
    } else {
        if (!QString::fromUtf8(rec).startsWith(QStringLiteral("******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********"))) {
            *error = QStringLiteral("Это не лог монитора и не таблица CSV, сохранённая анализатором.");
            return false;
        }
        // The header ends with the line that holds LF CR alone.
        bool body = false;
        while (!body && in.next(&rec)) body = rec == "\n\r";
        if (!body) {
            *error = QStringLiteral("В логе нет конца заголовка.");
            return false;
        }
        const QString cutMark = QString::fromUtf8(kCutMark);
        LogRowParser rows;
        while (in.next(&rec)) {
            const QString line = QString::fromUtf8(rec);
            QString text;
            std::int64_t ms = 0;
            // A row that fits no time and date shape is kept whole as text with time 0, rather
            // than failing the load.
            if (!rows.split(line, &text, &ms)) text = line;
            // The mark is removed from the text and turned back into the cut flag, so saving the
            // capture again does not double it.
            const bool cut = text.startsWith(cutMark);
            appendText(loaded, cut ? text.mid(cutMark.size()) : text, ms, cut);
        }
    }
    c = std::move(loaded);
    return true;
}

}  // namespace dalicfg::mirovel
