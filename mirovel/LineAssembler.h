#pragma once
// Cuts the received byte stream into lines: CR ends a line, every other byte (LF included) is
// kept. Bytes fed while paused are dropped, so a line begun before a pause is completed by the
// bytes after it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dalicfg::mirovel {

class LineAssembler {
public:
    // Calls onLine(std::string_view) for every completed line.
    template <class OnLine>
    void feed(const std::uint8_t* data, std::size_t len, bool paused, OnLine&& onLine) {
        if (paused) return;
        std::size_t start = 0;
        for (std::size_t i = 0; i < len; ++i) {
            if (data[i] != 13) continue;
            const auto* piece = reinterpret_cast<const char*>(data + start);
            ++RxLineCount;
            if (RxLine.isEmpty()) {
                onLine(std::string_view(piece, i - start));
            } else {
                RxLine.append(piece, qsizetype(i - start));
                onLine(std::string_view(RxLine.constData(), std::size_t(RxLine.size())));
                RxLine.clear();
            }
            start = i + 1;
        }
        if (start < len) RxLine.append(reinterpret_cast<const char*>(data + start), qsizetype(len - start));
    }

    QByteArray RxLine;    // the line being received, raw bytes
    int RxLineCount = 0;  // lines received since start; clearing the display keeps it
};

}  // namespace dalicfg::mirovel
