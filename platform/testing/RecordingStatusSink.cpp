/*
 * Keeps each shown status in order under one mutex, so a test can query the list while other
 * threads add to it. By default an object installs itself on construction, so it must outlive any
 * status call that may reach it. Queries return copies, which later messages do not change.
 */
#include "platform/testing/RecordingStatusSink.h"

namespace dalicfg::testing {

RecordingStatusSink::RecordingStatusSink(bool install)
{
    if (install) {
        platform::setStatusSink(this);
        installed_ = true;
    }
}

RecordingStatusSink::~RecordingStatusSink()
{
    // Uninstalls only while this object is still the current sink, so one installed later by other
    // code stays in place.
    if (installed_ && &platform::statusSink() == this)
        platform::setStatusSink(nullptr);
}

void RecordingStatusSink::showStatus(const QString& text, int color, bool autoClear)
{
    std::lock_guard lock(m_);
    entries_.append({text, color, autoClear});
}

QList<StatusEntry> RecordingStatusSink::entries() const
{
    std::lock_guard lock(m_);
    return entries_;
}

QStringList RecordingStatusSink::texts() const
{
    std::lock_guard lock(m_);
    QStringList out;
    for (const StatusEntry& e : entries_)
        out << e.text;
    return out;
}

QStringList RecordingStatusSink::errors() const
{
    std::lock_guard lock(m_);
    QStringList out;
    for (const StatusEntry& e : entries_) {
        if (e.color == platform::kStatusError)
            out << e.text;
    }
    return out;
}

StatusEntry RecordingStatusSink::last() const
{
    std::lock_guard lock(m_);
    return entries_.isEmpty() ? StatusEntry{} : entries_.last();
}

int RecordingStatusSink::count(const QString& text) const
{
    std::lock_guard lock(m_);
    int n = 0;
    for (const StatusEntry& e : entries_)
        n += e.text == text;
    return n;
}

void RecordingStatusSink::clear()
{
    std::lock_guard lock(m_);
    entries_.clear();
}

}  // namespace dalicfg::testing
