// Modbus-TCP replies as the transactions take them: the write echo, the single-register reply
// and the register image, each fed the same byte stream cut into blocks.
// Input: transaction id (2), unit, function, register, value (2), then the stream as blocks.
#include "link/Lexic.h"
#include "link/Replies.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <cstring>

using namespace dalicfg;
using namespace dalicfg::link;
using fuzz::splitBlocks;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    const auto request = Link::BuildTcpRequest(static_cast<std::uint16_t>(data[0] << 8 | data[1]),
                                               data[2], data[3], data[4],
                                               static_cast<std::uint16_t>(data[5] << 8 | data[6]));
    FUZZ_CHECK(request[4] == 0 && request[5] == 6 && request[9] == data[4]);
    const auto blocks = splitBlocks(data + 7, size - 7);
    std::vector<std::uint8_t> stream;
    for (const auto& b : blocks)
        stream.insert(stream.end(), b.data, b.data + b.len);

    // Write echo: checked after every block, polling stops once it is confirmed.
    {
        TcpEchoArea area;
        bool echo = false;
        std::size_t seen = 0;
        bool expected = false;
        for (const auto& b : blocks) {
            area.append(b.data, b.len);
            seen += b.len;
            FUZZ_CHECK(area.received() == static_cast<int>(seen));
            expected = seen == 12 && std::equal(request.begin(), request.end(), stream.begin());
            echo = area.confirms(request);
            FUZZ_CHECK(echo == expected);
            if (echo)
                break;
        }
    }

    // Single read: blocks are topped up until the value bytes are in.
    {
        TcpSingleReply reply;
        std::size_t seen = 0;
        for (const auto& b : blocks) {
            const std::size_t room = reply.room();
            const std::size_t took = reply.append(b.data, b.len);
            FUZZ_CHECK(took == std::min(room, b.len));
            seen += took;
            FUZZ_CHECK(reply.size() == seen && reply.size() <= 260);
            if (reply.complete())
                break;
        }
        FUZZ_CHECK(reply.complete() == (stream.size() >= kTcpSingleReplyLen));
        if (reply.complete())
            FUZZ_CHECK(reply.value() == (stream[9] << 8 | stream[10]));
    }

    // Single read of a given transaction: whole frames of other transactions ahead of it are
    // passed over, so the value is the one its own frame carries.
    {
        constexpr int kId = 1;
        TcpSingleReply reply(kId);
        bool cut = false;
        for (const auto& b : blocks) {
            cut |= reply.append(b.data, b.len) < b.len;
            if (reply.complete())
                break;
        }
        if (reply.complete() && !cut) {
            std::size_t at = 0;
            while (at + 6 <= stream.size() && (stream[at] << 8 | stream[at + 1]) != kId)
                at += 6 + static_cast<std::size_t>(stream[at + 4] << 8 | stream[at + 5]);
            FUZZ_CHECK(at + kTcpSingleReplyLen <= stream.size());
            FUZZ_CHECK(reply.value() == (stream[at + 9] << 8 | stream[at + 10]));
        }
    }

    // Image: taken only when exactly 137 bytes are waiting.
    {
        RegisterImageArray image{};
        image.fill(-1);
        std::size_t waiting = 0;
        bool taken = false;
        for (const auto& b : blocks) {
            waiting += b.len;
            const ImageWaiting v = tcpImageWaiting(static_cast<int>(waiting));
            if (v == ImageWaiting::Fail) {
                FUZZ_CHECK(waiting > kTcpImageReplyLen);
                break;
            }
            if (v == ImageWaiting::Take) {
                taken = decodeTcpImage(stream.data(), waiting, image);
                FUZZ_CHECK(taken);
                break;
            }
        }
        // A shorter block is never read as an image.
        FUZZ_CHECK(!decodeTcpImage(stream.data(), std::min<std::size_t>(stream.size(), 136), image));
        for (int i = 0; i < reg::Count; ++i) {
            if (taken)
                FUZZ_CHECK(image[i] == (stream[9 + 2 * i] << 8 | stream[10 + 2 * i]));
            else
                FUZZ_CHECK(image[i] == -1);
        }
    }
    return 0;
}
