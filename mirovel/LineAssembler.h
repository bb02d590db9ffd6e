#pragma once
// Cuts the received byte stream into lines: CR ends a line, every other byte (LF included) is
// kept. Bytes fed while paused are dropped, so a line begun before a pause is completed by the
// bytes after it. A line that grows past kMaxLine without a CR (a wrong baud rate, a stray TCP
// peer) is ended at the limit as a cut piece of its own and the bytes after it start the next
// piece, so the line being received never holds more than kMaxLine bytes and no byte is lost.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dalicfg::mirovel {

class LineAssembler {
public:
    static constexpr std::size_t kMaxLine = std::size_t(1) << 20;

    // Calls onLine(std::string_view line, bool cut) (or onLine(line)) for every completed line
    // and every cut piece; only CR-ended lines count.
    template <class OnLine>
    void feed(const std::uint8_t* data, std::size_t len, bool paused, OnLine&& onLine) {
        if (paused) return;
        const char* p = reinterpret_cast<const char*>(data);
        std::size_t at = 0;
        while (at < len) {
            const void* cr = std::memchr(p + at, 13, len - at);
            const std::size_t end = cr ? std::size_t(static_cast<const char*>(cr) - p) : len;
            while (end - at > kMaxLine - std::size_t(RxLine.size())) {
                const std::size_t take = kMaxLine - std::size_t(RxLine.size());
                deliver(std::string_view(p + at, take), true, onLine);
                at += take;
            }
            if (!cr) {
                RxLine.append(p + at, qsizetype(end - at));
                break;
            }
            ++RxLineCount;
            deliver(std::string_view(p + at, end - at), false, onLine);
            at = end + 1;
        }
    }

    QByteArray RxLine;    // the line being received, raw bytes (at most kMaxLine)
    int RxLineCount = 0;  // lines received since start; clearing the display keeps it

private:
    template <class OnLine>
    void deliver(std::string_view piece, bool cut, OnLine& onLine) {
        auto call = [&](std::string_view line) {
            if constexpr (std::is_invocable_v<OnLine&, std::string_view, bool>) onLine(line, cut);
            else onLine(line);
        };
        if (RxLine.isEmpty()) {
            call(piece);
            return;
        }
        RxLine.append(piece.data(), qsizetype(piece.size()));
        call(std::string_view(RxLine.constData(), std::size_t(RxLine.size())));
        RxLine.clear();
    }
};

}  // namespace dalicfg::mirovel
