// Modbus-RTU replies as the serial reader and the transactions take them: bytes appended to the
// 231-byte receive buffer as they arrive, completion at the expected length, then the CRC and
// the operation's own rule (echo, value, image).
// Input: kind (write / read / image), slave, register, value (2), then the stream as blocks.
#include "link/Crc.h"
#include "link/Lexic.h"
#include "link/Replies.h"
#include "link/SerialPort.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>

using namespace dalicfg;
using namespace dalicfg::link;
using fuzz::splitBlocks;

namespace {

// An independent CRC, byte-wise from the polynomial, to check the one in use.
std::uint16_t referenceCrc(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1u) * 0xA001u);
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const int kind = data[0] % 3;
    const std::uint8_t function = kind == 0 ? 6 : 3;
    const std::uint16_t value = kind == 2 ? reg::Count : static_cast<std::uint16_t>(data[3] << 8 | data[4]);
    const int expected = kind == 0 ? kRtuWriteReplyLen : kind == 1 ? kRtuReadReplyLen : kRtuImageReplyLen;
    const auto request = Link::BuildRtuRequest(data[1], function, data[2], value);
    FUZZ_CHECK(Crc16Modbus(request.data(), request.size()) == 0);
    FUZZ_CHECK(referenceCrc(request.data(), 6) == (request[6] | request[7] << 8));

    const auto blocks = splitBlocks(data + 5, size - 5);
    std::vector<std::uint8_t> stream;
    std::array<std::uint8_t, kSerialBufferSize> rx{};
    std::uint32_t count = 0;
    bool done = false;
    for (const auto& b : blocks) {
        stream.insert(stream.end(), b.data, b.data + b.len);
        appendReceived(rx, count, b.data, b.len);
        FUZZ_CHECK(count == std::min<std::size_t>(stream.size(), rx.size()));
        FUZZ_CHECK(std::equal(rx.begin(), rx.begin() + count, stream.begin()));
        if (replyComplete(count, expected)) {
            done = true;
            break;
        }
    }
    FUZZ_CHECK(done == (stream.size() >= static_cast<std::size_t>(expected)));

    const RtuVerdict v = checkRtuReply(rx.data(), rx.size(), count, expected);
    if (!done) {
        FUZZ_CHECK(v == RtuVerdict::Incomplete);
        return 0;
    }
    const bool crcOk = referenceCrc(rx.data(), static_cast<std::size_t>(expected)) == 0;
    FUZZ_CHECK((v == RtuVerdict::Ok) == crcOk);
    FUZZ_CHECK((v == RtuVerdict::BadCrc) == !crcOk);
    if (v != RtuVerdict::Ok)
        return 0;
    if (kind == 0) {
        FUZZ_CHECK(rtuEchoMatches(request, rx.data()) == std::equal(request.begin(), request.end(), stream.begin()));
    } else if (kind == 1) {
        FUZZ_CHECK(rtuReadValue(rx.data()) == (stream[3] << 8 | stream[4]));
    } else {
        RegisterImageArray image{};
        decodeRtuImage(rx.data(), image);
        for (int i = 0; i < reg::Count; ++i)
            FUZZ_CHECK(image[i] == (stream[3 + 2 * i] << 8 | stream[4 + 2 * i]));
    }
    return 0;
}
