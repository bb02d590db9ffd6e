/*
 * Sorts and checks the bytes that come back from a gateway, over Modbus-TCP or Modbus-RTU, before
 * they are taken as a confirmation or as register values. The two TCP collectors gather bytes
 * piecemeal and, while a transaction id is set, discard whole frames at the front that carry
 * another id. The remaining functions keep no state: they judge length, checksum and header, and
 * unpack the full register image. The decoders return or store plain values, so the checks have to
 * come first.
 */
#include "link/Replies.h"

#include "link/Crc.h"

#include <algorithm>

namespace dalicfg::link {

void TcpEchoArea::append(const std::uint8_t* data, std::size_t len)
{
    // Bytes beyond the area are counted, not kept: an area that full confirms nothing.
    received_ += static_cast<int>(len);
    const std::size_t keep = std::min(len, area_.size() - have_);
    std::copy_n(data, keep, area_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += keep;
    if (keep < len)
        id_ = -1;  // frames were cut: passing over them would misplace the rest
    dropOtherTransactions();
}

void TcpEchoArea::dropOtherTransactions()
{
    // A negative id turns the filter off. A frame with length bytes 00 06 takes 6 + 6 = 12 bytes;
    // since a frame is never under 6, each pass shrinks have_ and the loop ends.
    while (id_ >= 0 && have_ >= 6 && (area_[0] << 8 | area_[1]) != id_) {
        const std::size_t frame = 6 + static_cast<std::size_t>(area_[4] << 8 | area_[5]);
        if (frame > have_)
            return;
        std::copy(area_.begin() + static_cast<std::ptrdiff_t>(frame),
                  area_.begin() + static_cast<std::ptrdiff_t>(have_), area_.begin());
        have_ -= frame;
    }
}

bool TcpEchoArea::confirms(const std::array<std::uint8_t, kTcpEchoLen>& request) const
{
    // Both a short echo and extra bytes left behind it refuse the confirmation.
    if (have_ != static_cast<std::size_t>(kTcpEchoLen))
        return false;
    // Without a transaction id, only an attempt that received exactly the echo is confirmed.
    if (id_ < 0 && received_ != kTcpEchoLen)
        return false;
    return std::equal(request.begin(), request.end(), area_.begin());
}

std::size_t TcpSingleReply::append(const std::uint8_t* data, std::size_t len)
{
    const std::size_t keep = std::min(len, room());
    std::copy_n(data, keep, buf_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += keep;
    dropOtherTransactions();
    // May be less than len when the buffer fills up; the count includes bytes of frames just
    // dropped.
    return keep;
}

void TcpSingleReply::dropOtherTransactions()
{
    // Each frame says its length after the 6-byte header; a frame not yet whole stays until
    // the rest of it arrives.
    while (id_ >= 0 && have_ >= 6 && (buf_[0] << 8 | buf_[1]) != id_) {
        const std::size_t frame = 6 + static_cast<std::size_t>(buf_[4] << 8 | buf_[5]);
        if (frame > have_)
            return;
        std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(frame),
                  buf_.begin() + static_cast<std::ptrdiff_t>(have_), buf_.begin());
        have_ -= frame;
    }
}

ImageWaiting tcpImageWaiting(int waiting)
{
    // More bytes than one image means something else is queued too, so the block is refused
    // instead of being cut at a guessed boundary.
    if (waiting < 0 || waiting > kTcpImageReplyLen)
        return ImageWaiting::Fail;
    return waiting == kTcpImageReplyLen ? ImageWaiting::Take : ImageWaiting::KeepPolling;
}

bool decodeTcpImage(const std::uint8_t* data, std::size_t len, RegisterImageArray& image)
{
    if (len != static_cast<std::size_t>(kTcpImageReplyLen))
        return false;
    // Values start at offset 9, after the 6-byte header, unit, function and byte count, high byte
    // first: 0x02, 0x01 gives 0x0201.
    for (int i = 0; i < reg::Count; ++i)
        image[i] = data[9 + 2 * i] << 8 | data[10 + 2 * i];
    return true;
}

RtuVerdict checkRtuReply(const std::uint8_t* rx, std::size_t capacity, std::uint32_t count,
                         int expected)
{
    // The capacity test keeps the checksum from reading past rx.
    if (!replyComplete(count, expected) || static_cast<std::size_t>(expected) > capacity)
        return RtuVerdict::Incomplete;
    // Running the CRC over a frame including its own trailing CRC gives 0 when it is intact.
    return Crc16Modbus(rx, static_cast<std::size_t>(expected)) == 0 ? RtuVerdict::Ok
                                                                    : RtuVerdict::BadCrc;
}

bool rtuEchoMatches(const std::array<std::uint8_t, 8>& request, const std::uint8_t* rx)
{
    return std::equal(request.begin(), request.end(), rx);
}

bool rtuReplyAnswers(const std::array<std::uint8_t, 8>& request, const std::uint8_t* rx)
{
    // A single-register write (function 6) is answered by an echo of the request.
    if (request[1] == 6)
        return rtuEchoMatches(request, rx);
    // For a read, the reply's byte count must fit the quantity asked: 64 registers need 128. An
    // exception reply fails on the function byte, which has its top bit set.
    const int quantity = request[4] << 8 | request[5];
    return rx[0] == request[0] && rx[1] == request[1] && rx[2] == 2 * quantity;
}

void decodeRtuImage(const std::uint8_t* rx, RegisterImageArray& image)
{
    // No length is checked here: rx must hold at least 3 + 2 * 64 = 131 bytes.
    for (int i = 0; i < reg::Count; ++i)
        image[i] = rx[3 + 2 * i] << 8 | rx[4 + 2 * i];
}

}  // namespace dalicfg::link
