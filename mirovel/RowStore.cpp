/*
 * Keeps lines in memory with few allocations: their bytes are packed one after another into
 * chunks, and a fixed-size Row per line records where they lie. append() fills both, and the
 * readers go from index to Row to chunk. Adding more moves neither the text nor the rows already
 * stored, so a view from bytes() holds until clear() frees the chunks.
 */
#include "mirovel/RowStore.h"

#include <algorithm>
#include <cstring>

namespace dalicfg::mirovel {

void RowStore::append(std::string_view bytes, Kind kind, std::int64_t msecs) {
    // A line longer than the length field can hold is cut there; no link sends such lines.
    const std::size_t len = std::min<std::size_t>(bytes.size(), 0x7FFFFFFFu);
    // A line is never split over two chunks; when it does not fit, the room left in the last one
    // stays unused. An empty first line gets a chunk too, since its Row needs a valid chunk index.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < len) {
        Chunk c;
        c.capacity = std::max(kChunkBytes, len);
        c.data = std::make_unique<char[]>(c.capacity);
        chunks_.push_back(std::move(c));
    }
    Chunk& c = chunks_.back();
    if (len) std::memcpy(c.data.get() + c.used, bytes.data(), len);

    // True when all blocks are full, and also at the start, where both sides are 0.
    if (count_ == blocks_.size() * kBlockRows)
        blocks_.push_back(std::make_unique<Row[]>(kBlockRows));
    Row& r = blocks_[count_ / kBlockRows][count_ % kBlockRows];
    r.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    r.offset = static_cast<std::uint32_t>(c.used);
    r.lenKind = static_cast<std::uint32_t>(len) | (kind == Kind::Status ? kStatusBit : 0u);
    r.flags = kind == Kind::Cut ? kCutFlag : 0u;
    r.msecs = msecs;
    c.used += len;
    textBytes_ += len;
    ++count_;
}

void RowStore::clear() {
    chunks_.clear();
    blocks_.clear();
    count_ = 0;
    textBytes_ = 0;
}

std::string_view RowStore::bytes(std::size_t i) const {
    const Row& r = row(i);
    return {chunks_[r.chunk].data.get() + r.offset, r.lenKind & ~kStatusBit};
}

RowStore::Kind RowStore::kind(std::size_t i) const {
    const Row& r = row(i);
    if (r.lenKind & kStatusBit) return Kind::Status;
    return (r.flags & kCutFlag) ? Kind::Cut : Kind::Received;
}

std::int64_t RowStore::msecs(std::size_t i) const { return row(i).msecs; }

QString RowStore::text(std::size_t i) const {
    const auto b = bytes(i);
    if (kind(i) == Kind::Status) return QString::fromUtf8(b.data(), qsizetype(b.size()));
    return QString::fromLatin1(b.data(), qsizetype(b.size()));
}

QString RowStore::text(std::size_t i, std::size_t maxChars) const {
    const auto b = bytes(i);
    // Decoded before it is shortened, since cutting UTF-8 by bytes could split a character.
    // Received text has one character per byte and is cut directly.
    if (kind(i) == Kind::Status) return text(i).left(qsizetype(std::min<std::size_t>(maxChars, b.size())));
    return QString::fromLatin1(b.data(), qsizetype(std::min(b.size(), maxChars)));
}

std::size_t RowStore::memoryUsed() const {
    std::size_t total = sizeof(*this);
    for (const Chunk& c : chunks_) total += c.capacity;
    total += chunks_.capacity() * sizeof(Chunk);
    total += blocks_.size() * kBlockRows * sizeof(Row) + blocks_.capacity() * sizeof(void*);
    return total;
}

}  // namespace dalicfg::mirovel
