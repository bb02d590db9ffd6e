/*
 * Keeps a flag for waiting threads and an eventfd counter for event loops in step by changing both
 * under one mutex.
 */
#include "platform/Event.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace dalicfg::platform {

AutoResetEvent::AutoResetEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AutoResetEvent::~AutoResetEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void AutoResetEvent::drainFd()
{
    if (fd_ < 0)
        return;
    std::uint64_t n;
    [[maybe_unused]] ssize_t r = ::read(fd_, &n, sizeof n);
}

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(m_);
        // Repeated sets collapse into one: the counter stays at 1 and a single wait() succeeds.
        if (!set_ && fd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t w = ::write(fd_, &one, sizeof one);
        }
        set_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(m_);
    set_ = false;
    drainFd();
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_);
    // The predicate lets an earlier set() succeed at once and ignores spurious wake-ups.
    if (!cv_.wait_for(lock, timeout, [this] { return set_; }))
        return false;
    set_ = false;
    drainFd();
    return true;
}

bool AutoResetEvent::isSet() const
{
    std::lock_guard lock(m_);
    return set_;
}

}  // namespace dalicfg::platform
