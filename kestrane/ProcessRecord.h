#pragma once
// The one process record: it names the running bus process, carries its progress and the cancel
// request, and says whether the process wants the visible indicator. Profile worker threads
// touch it while the UI thread's indicator timer reads it.
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace dalicfg::ui {

struct dali_proc_struct {
    std::atomic<std::uint8_t> progress{0};  // 0..100
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> showIndicator{false};

    // The name is published under a lock so a reader never sees a half-replaced string.
    QString name() const
    {
        std::lock_guard<std::mutex> g(nameLock_);
        return name_;
    }
    void setName(const QString& n)
    {
        QString copy = n;
        copy.detach();
        std::lock_guard<std::mutex> g(nameLock_);
        name_.swap(copy);
    }

private:
    mutable std::mutex nameLock_;
    QString name_;
};

}  // namespace dalicfg::ui
