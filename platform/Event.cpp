#include "platform/Event.h"

namespace dalicfg::platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard lock(m_);
        set_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(m_);
    set_ = false;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, timeout, [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}

bool AutoResetEvent::isSet() const
{
    std::lock_guard lock(m_);
    return set_;
}

}  // namespace dalicfg::platform
