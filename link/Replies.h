#pragma once
// The rules by which reply bytes are taken, apart from the socket and the port they come from,
// so that they can be fed directly (tests, fuzzing). The transactions in Lexic.cpp and the
// serial reader use exactly these.
#include "link/Registers.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dalicfg::link {

inline constexpr int kTcpSingleReplyLen = 11;  // the value is bytes 9 and 10
inline constexpr int kTcpImageReplyLen = 137;  // 9-byte header + 64 registers
inline constexpr int kTcpEchoLen = 12;

// The receive area of one TCP write attempt: bytes in arrival order. With a transaction id,
// whole frames of other transactions ahead of the echo (late replies to abandoned attempts) are
// passed over, so only this attempt's own reply can confirm it.
class TcpEchoArea {
public:
    explicit TcpEchoArea(int transactionId = -1) : id_(transactionId) {}
    void append(const std::uint8_t* data, std::size_t len);
    int received() const { return received_; }  // every byte of the attempt, passed over or not
    int kept() const { return static_cast<int>(have_); }  // what is left once they are
    // Exactly 12 bytes are left, and they are the request.
    bool confirms(const std::array<std::uint8_t, kTcpEchoLen>& request) const;

private:
    void dropOtherTransactions();

    std::array<std::uint8_t, 260> area_{};
    std::size_t have_ = 0;
    int received_ = 0;
    int id_;
};

// A single-register TCP reply collected from the start of a 260-byte buffer: the first block
// found waiting, topped up until the value bytes are in. Whole frames of other transactions
// ahead of it (a late reply to an abandoned attempt, a late echo of a write) are dropped, so
// they are never read as this request's value.
class TcpSingleReply {
public:
    explicit TcpSingleReply(int transactionId = -1) : id_(transactionId) {}
    // Stores what fits; returns the number of bytes taken.
    std::size_t append(const std::uint8_t* data, std::size_t len);
    std::size_t room() const { return buf_.size() - have_; }
    std::size_t size() const { return have_; }
    // With a transaction id, only a frame of that transaction completes the reply: another's
    // not yet whole stays ahead of it.
    bool complete() const
    {
        return have_ >= kTcpSingleReplyLen && (id_ < 0 || (buf_[0] << 8 | buf_[1]) == id_);
    }
    int value() const { return buf_[9] << 8 | buf_[10]; }

private:
    void dropOtherTransactions();

    std::array<std::uint8_t, 260> buf_{};
    std::size_t have_ = 0;
    int id_;
};

// The image reply is taken only when exactly 137 bytes are waiting; more fails the attempt.
enum class ImageWaiting { KeepPolling, Take, Fail };
ImageWaiting tcpImageWaiting(int waiting);
// Registers from a whole 137-byte reply; false (image untouched) for any other length.
bool decodeTcpImage(const std::uint8_t* data, std::size_t len, RegisterImageArray& image);

// ---- Modbus-RTU ---------------------------------------------------------------------------

inline constexpr int kRtuWriteReplyLen = 8;
inline constexpr int kRtuReadReplyLen = 7;
inline constexpr int kRtuImageReplyLen = 133;

// Appends received bytes at count; what would land beyond the buffer is dropped. Returns the
// number kept.
template <std::size_t N>
std::size_t appendReceived(std::array<std::uint8_t, N>& buf, std::uint32_t& count,
                           const std::uint8_t* data, std::size_t len)
{
    const std::size_t at = count < N ? count : N;
    const std::size_t keep = len < N - at ? len : N - at;
    for (std::size_t i = 0; i < keep; ++i)
        buf[at + i] = data[i];
    count += static_cast<std::uint32_t>(keep);
    return keep;
}

inline bool replyComplete(std::uint32_t count, int expected)
{
    return expected > 0 && count >= static_cast<std::uint32_t>(expected);
}

enum class RtuVerdict { Incomplete, BadCrc, Ok };
// The expected length is in and the CRC over it (CRC included) is 0. Slave id, function and
// byte count are not examined.
RtuVerdict checkRtuReply(const std::uint8_t* rx, std::size_t capacity, std::uint32_t count,
                         int expected);
// A write is accepted when the 8 received bytes equal the 8 sent.
bool rtuEchoMatches(const std::array<std::uint8_t, 8>& request, const std::uint8_t* rx);
// Whether a reply that passed its CRC answers this request: a write's exact echo (slave,
// function, register, value); a read's slave, function and byte count (two bytes a register
// asked for). RTU has no transaction id, so this is what keeps a reply to another request out.
bool rtuReplyAnswers(const std::array<std::uint8_t, 8>& request, const std::uint8_t* rx);
inline int rtuReadValue(const std::uint8_t* rx) { return rx[3] << 8 | rx[4]; }
void decodeRtuImage(const std::uint8_t* rx, RegisterImageArray& image);

}  // namespace dalicfg::link
