/*
 * Routes status messages to the installed sink, or to a built-in one that keeps the latest
 * message. The installed pointer is atomic but not owned, so a sink must outlive its installation
 * and any call still running through it.
 */
#include "platform/StatusSink.h"

#include <atomic>
#include <mutex>

namespace dalicfg::platform {

namespace {

// Until the status line exists, keep the last message so nothing is lost silently.
class LastMessageSink final : public StatusSink {
public:
    void showStatus(const QString& text, int color, bool autoClear) override
    {
        std::lock_guard lock(m_);
        text_ = text;
        color_ = color;
        autoClear_ = autoClear;
    }

private:
    std::mutex m_;
    QString text_;
    int color_ = 0;
    bool autoClear_ = true;
};

LastMessageSink& fallback()
{
    // Built on first use, so it is ready however early a message comes.
    static LastMessageSink s;
    return s;
}

std::atomic<StatusSink*> installed{nullptr};

}  // namespace

StatusSink& statusSink()
{
    StatusSink* s = installed.load();
    return s ? *s : fallback();
}

void setStatusSink(StatusSink* s)
{
    installed.store(s);
}

void ShowStatus(const QString& text, int color, bool autoClear)
{
    statusSink().showStatus(text, color, autoClear);
}

}  // namespace dalicfg::platform
