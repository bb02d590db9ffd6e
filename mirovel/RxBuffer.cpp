/*
 * Hands serial bytes from the reader thread to the scan: RxBuf and RxLen are touched only under
 * m_, and emptying the buffer signals a reader waiting for room.
 */
#include "mirovel/RxBuffer.h"

#include <cstring>

namespace dalicfg::mirovel {

bool RxBuffer::waitForRoom(std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(m_);
    return room_.wait_for(lock, timeout, [&] { return stop.load() || RxLen < kSize; }) &&
           !stop.load();
}

std::size_t RxBuffer::take(std::uint8_t* out) {
    std::size_t n;
    {
        std::lock_guard<std::mutex> lock(m_);
        n = RxLen;
        std::memcpy(out, RxBuf, n);
        std::memset(RxBuf, 0, n);
        RxLen = 0;
    }
    if (n) room_.notify_all();
    return n;
}

void RxBuffer::clear() {
    {
        std::lock_guard<std::mutex> lock(m_);
        std::memset(RxBuf, 0, sizeof RxBuf);
        RxLen = 0;
    }
    room_.notify_all();
}

std::size_t RxBuffer::length() const {
    std::lock_guard<std::mutex> lock(m_);
    return RxLen;
}

// Taking the lock for a moment keeps the notify from falling between the reader's check of its
// condition and its sleep.
void RxBuffer::wake() {
    { std::lock_guard<std::mutex> lock(m_); }
    room_.notify_all();
}

}  // namespace dalicfg::mirovel
