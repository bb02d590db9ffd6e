// The receive path without windows: cutting bytes into lines, the row store, and the serial
// reader filling RxBuf from a real pseudo-terminal.
#include "mirovel/LineAssembler.h"
#include "mirovel/ReadThread.h"
#include "mirovel/Capture.h"
#include "mirovel/RxBuffer.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace dalicfg::mirovel;

namespace {

// Tests the receive path one stage at a time: LineAssembler on hand-made reads, Capture as the row
// store, and ReadThread moving bytes from a pseudo-terminal into RxBuffer. run() passes its feeds
// in order to one assembler, so a partial line left by one read is continued by the next. The
// reader test depends on its order: the device is opened and set up before the thread exists, and
// the thread is joined before the device is closed.
struct Feed {
    std::string bytes;
    bool paused = false;
};

// The assembler belongs to the caller, who can look at RxLine and RxLineCount once the feeds are
// through. Each view is copied into a string, so the result does not depend on how long the
// assembler keeps the bytes.
std::vector<std::string> run(LineAssembler& rx, const std::vector<Feed>& feeds) {
    std::vector<std::string> lines;
    for (const Feed& f : feeds)
        rx.feed(reinterpret_cast<const std::uint8_t*>(f.bytes.data()), f.bytes.size(), f.paused,
                [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

}  // namespace

TEST(LineAssembler, CutsLinesAtCarriageReturnOnly) {
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        std::vector<std::string> lines;
        std::string pending;
        int counted;
    };
    // In the paused case "AB" stays pending while "CD\rEF\r" is dropped, and "G\r" then completes
    // it to "ABG". A paused CR therefore neither ends the line nor raises the count.
    const Case cases[] = {
        {"line split across two reads", {{"FF 0"}, {"5 ON\r"}}, {"FF 05 ON"}, "", 1},
        {"LF is kept as a character", {{"A\r\nB\r"}}, {"A", "\nB"}, "", 2},
        {"several lines in one read", {{"x\ry\rz"}}, {"x", "y"}, "z", 2},
        {"empty line still counts", {{"\r\r"}}, {"", ""}, "", 2},
        {"paused bytes vanish, CR included", {{"AB"}, {"CD\rEF\r", true}, {"G\r"}}, {"ABG"}, "", 1},
        {"everything paused", {{"X\rY\r", true}}, {}, "", 0},
        {"bytes above 127 pass unchanged", {{"\xC0\xFF\r"}}, {"\xC0\xFF"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineAssembler rx;
        EXPECT_EQ(run(rx, c.feeds), c.lines);
        // Whatever follows the last CR stays in RxLine: "x\ry\rz" delivers two lines and leaves
        // "z".
        EXPECT_EQ(rx.RxLine.toStdString(), c.pending);
        EXPECT_EQ(rx.RxLineCount, c.counted);
    }
}

// A stream without CR: the line being received never grows past the limit; each full limit's
// worth becomes a cut piece of its own, the bytes after it start the next piece, and every
// byte comes out once, in order. Only CR-ended lines count.
TEST(LineAssembler, EndsALineAtTheLimitAsACutPiece) {
    constexpr std::size_t M = LineAssembler::kMaxLine;
    struct Piece {
        std::size_t size;
        bool cut;
    };
    struct Case {
        const char* name;
        std::vector<std::size_t> reads;  // bytes per read, all 'x'; a CR is added after the last read when cr
        bool cr;
        std::vector<Piece> pieces;
        std::size_t pending;
        int counted;
    };
    // "Exactly the limit, then CR" must give an uncut piece, so a full line may only be cut once a
    // further byte other than CR arrives. In the case across reads the total is 2 * (M / 2 + 1) +
    // 10 = M + 12, which leaves 12 after the cut; that sum needs M to be even.
    const Case cases[] = {
        {"exactly the limit, then CR", {M}, true, {{M, false}}, 0, 1},
        {"one byte past the limit, then CR", {M + 1}, true, {{M, true}, {1, false}}, 0, 1},
        {"past the limit across reads", {M / 2 + 1, M / 2 + 1, 10}, true, {{M, true}, {12, false}}, 0, 1},
        {"the limit reached, the next read continues", {M, 5}, false, {{M, true}}, 5, 0},
        {"three and a half limits without CR", {M, M, M, M / 2}, false, {{M, true}, {M, true}, {M, true}}, M / 2, 0},
        {"one read of several limits", {3 * M + 7}, true, {{M, true}, {M, true}, {M, true}, {7, false}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineAssembler rx;
        std::vector<Piece> got;
        std::string out;
        std::size_t sent = 0;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            std::string bytes(c.reads[i], 'x');
            if (c.cr && i + 1 == c.reads.size()) bytes += '\r';
            // The CR is left out of the total because it ends a piece without being part of it.
            sent += c.reads[i];
            rx.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false,
                    [&](std::string_view line, bool cut) {
                        got.push_back({line.size(), cut});
                        out += line;
                    });
            // Equality is allowed: a line of exactly M bytes may wait for the next read.
            EXPECT_LE(std::size_t(rx.RxLine.size()), M);
        }
        // Stops the test on a different count, since the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(got.size(), c.pieces.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size, c.pieces[i].size) << "piece " << i;
            EXPECT_EQ(got[i].cut, c.pieces[i].cut) << "piece " << i;
        }
        EXPECT_EQ(std::size_t(rx.RxLine.size()), c.pending);
        // Bytes delivered and bytes still pending must add up to what was sent, so a cut may
        // neither drop nor repeat the byte at the boundary.
        EXPECT_EQ(out.size() + std::size_t(rx.RxLine.size()), sent) << "every byte once";
        EXPECT_EQ(rx.RxLineCount, c.counted);
    }
}

TEST(RowStore, KeepsRowsAcrossBlocksAndClears) {
    Capture store;
    const std::string longLine(3 << 20, 'L');  // larger than one text chunk
    for (int i = 0; i < 100000; ++i) {
        const std::string t = "row " + std::to_string(i);
        store.append(t, 1000 + i);
        // The long row goes in right after "row 50000" and takes index 50001, so every later row
        // sits one place further on: "row 50001" is at 50002 and "row 99999" at 100000.
        if (i == 50000) store.append(longLine, 7);
    }
    const QByteArray status = QStringLiteral("Монитор работает").toUtf8();
    store.append(std::string_view(status.constData(), std::size_t(status.size())), 9, false, true);
    // 100000 numbered rows, the long one and the status row.
    ASSERT_EQ(store.size(), 100002u);
    EXPECT_EQ(store.bytes(0), "row 0");
    EXPECT_EQ(store.bytes(50001), longLine);
    EXPECT_EQ(store.bytes(50002), "row 50001");
    EXPECT_EQ(store.bytes(100000), "row 99999");
    EXPECT_EQ(store.msecs(100000), 1000 + 99999);
    // The time goes 51000, 7, 51001 around the long row, so the store may not assume that times
    // only grow.
    EXPECT_EQ(store.msecs(50001), 7) << "a clock that steps back";
    EXPECT_EQ(store.text(100001), QStringLiteral("Монитор работает"));
    EXPECT_EQ(store.text(1), QStringLiteral("row 1"));
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    // After clear() indexes start at 0 again and the store accepts rows as before.
    store.append("again", 1);
    EXPECT_EQ(store.bytes(0), "again");
}

// The reader never stores more than RxBuf holds: with nobody emptying it the buffer stops at
// 1024 bytes, the rest waits in the line, and every byte arrives once, in order.
TEST(ReadThread, FullRxBufHoldsTheReaderBackAndLosesNothing) {
    int master = -1, slave = -1;
    char name[256] = {};
    // The test writes to the master end as the remote side would, while the device opens the slave
    // end by its path.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    dalicfg::platform::SerialDevice dev;
    ASSERT_TRUE(dev.open(QString::fromLocal8Bit(name)));
    ASSERT_TRUE(dev.readSettings());
    // The comparison at the end includes the CRs, which a terminal in its usual line mode turns
    // into LF, so the settings have to be in place before any byte is written.
    ASSERT_TRUE(dev.applySettings({115200, dalicfg::platform::Parity::None, 1}));

    std::string sent;
    // Nearly three times what RxBuf holds, so the reader has to wait for space more than once.
    for (int i = 0; sent.size() < 3000; ++i) sent += "frame " + std::to_string(i) + "\r";
    RxBuffer buf;
    // Declared after dev and buf, so it is destroyed before the two objects it works on.
    ReadThread reader(dev, buf);
    ASSERT_EQ(::write(master, sent.data(), sent.size()), ssize_t(sent.size()));

    auto waitFor = [&](auto pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // pred runs once more after it has held, so it must bear a repeated call; for the draining
        // one below that is just another take().
        return pred();
    };
    ASSERT_TRUE(waitFor([&] { return buf.length() == RxBuffer::kSize; }));
    EXPECT_EQ(buf.length(), RxBuffer::kSize);

    std::string got;
    std::uint8_t chunk[RxBuffer::kSize];
    ASSERT_TRUE(waitFor([&] {
        const std::size_t n = buf.take(chunk);
        EXPECT_LE(n, RxBuffer::kSize);
        got.append(reinterpret_cast<char*>(chunk), n);
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);

    // The thread must have ended before the device it reads from is closed.
    reader.requestStop();
    reader.join();
    dev.close();
    ::close(slave);
    ::close(master);
}
