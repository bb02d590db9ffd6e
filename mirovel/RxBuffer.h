#pragma once
// RxBuf: the 1024 bytes the serial reader thread fills and the receive scan empties.
// The reader never reads more than the free room, and waits for the scan when the buffer is
// full; unread bytes stay queued in the driver, so nothing is lost or overwritten.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dalicfg::mirovel {

class RxBuffer {
public:
    static constexpr std::size_t kSize = 1024;

    // Reader side: waits up to timeout for free room; false when still full (or stop is set).
    bool waitForRoom(std::chrono::milliseconds timeout, const std::atomic<bool>& stop);

    // Called on the reader's thread when bytes land in an empty buffer, so the scan can be
    // woken instead of polling. Set it before a reader starts.
    void setOnFilled(std::function<void()> onFilled) { onFilled_ = std::move(onFilled); }

    // Reader side: under the lock, read(dst, room) stores up to room bytes at RxLen and returns
    // their number (negative on error). Returns what read returned.
    template <class ReadFn>
    long appendWith(ReadFn&& read) {
        long n;
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(m_);
            const std::size_t room = kSize - RxLen;
            if (room == 0) return 0;
            wasEmpty = RxLen == 0;
            n = read(RxBuf + RxLen, room);
            if (n > 0) RxLen += std::size_t(n) > room ? room : std::size_t(n);
        }
        if (n > 0 && wasEmpty && onFilled_) onFilled_();
        return n;
    }

    // Scan side: copies all RxLen bytes to out (kSize bytes), empties the buffer and wakes the
    // reader. Returns the number copied.
    std::size_t take(std::uint8_t* out);
    void clear();
    std::size_t length() const;
    void wake();  // wakes a reader waiting for room (used when stopping it)

private:
    mutable std::mutex m_;
    std::condition_variable room_;
    std::uint8_t RxBuf[kSize] = {};
    std::size_t RxLen = 0;
    std::function<void()> onFilled_;
};

}  // namespace dalicfg::mirovel
