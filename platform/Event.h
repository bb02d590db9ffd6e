#pragma once
// Auto-reset event: set() wakes one waiter (or the next one to wait) and resets on wake.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dalicfg::platform {

class AutoResetEvent {
public:
    void set();
    void reset();
    // True when the event was set within the time-out; the event is then reset.
    bool wait(std::chrono::milliseconds timeout);
    bool isSet() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace dalicfg::platform
