#pragma once
// Auto-reset event: set() wakes one waiter (or the next one to wait) and resets on wake.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dalicfg::platform {

class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();
    // True when the event was set within the time-out; the event is then reset.
    bool wait(std::chrono::milliseconds timeout);
    bool isSet() const;
    // Readable while the event is set, so an event loop can watch it beside its own sources
    // instead of polling; -1 when the system gave none.
    int notifyFd() const { return fd_; }

private:
    void drainFd();

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
    int fd_ = -1;
};

}  // namespace dalicfg::platform
