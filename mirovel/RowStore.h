#pragma once
// Compact storage for the monitor's rows: text in large fixed chunks, one 24-byte record per row.
// Nothing is reallocated or copied as the store grows, so appends stay cheap with millions of rows.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dalicfg::mirovel {

class RowStore {
public:
    // Received lines keep their raw bytes (each byte is the character of that code);
    // the program's own status rows are kept as UTF-8. Cut: received bytes of a line that
    // was ended at the length limit, without its CR.
    enum class Kind : std::uint8_t { Received, Status, Cut };

    void append(std::string_view bytes, Kind kind, std::int64_t msecs);
    void clear();

    std::size_t size() const { return count_; }
    std::string_view bytes(std::size_t i) const;
    Kind kind(std::size_t i) const;
    std::int64_t msecs(std::size_t i) const;
    QString text(std::size_t i) const;
    // At most maxChars characters from the start of the row's text.
    QString text(std::size_t i, std::size_t maxChars) const;

    // Bytes held by the store: chunks, row blocks and their bookkeeping.
    std::size_t memoryUsed() const;
    std::size_t textBytes() const { return textBytes_; }

private:
    struct Row {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t lenKind;  // length in bits 0..30, bit 31 set for a status row
        std::uint32_t flags;    // kCutFlag for a cut piece
        std::int64_t msecs;
    };
    static_assert(sizeof(Row) == 24);
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
    static constexpr std::size_t kBlockRows = std::size_t(1) << 14;
    static constexpr std::uint32_t kStatusBit = 0x80000000u;
    static constexpr std::uint32_t kCutFlag = 1u;

    const Row& row(std::size_t i) const { return blocks_[i / kBlockRows][i % kBlockRows]; }

    std::vector<Chunk> chunks_;
    std::vector<std::unique_ptr<Row[]>> blocks_;
    std::size_t count_ = 0;
    std::size_t textBytes_ = 0;
};

}  // namespace dalicfg::mirovel
