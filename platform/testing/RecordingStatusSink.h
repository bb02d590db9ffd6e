#pragma once
// A StatusSink for tests: records every status line with its colour.
#include "platform/StatusSink.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>

namespace dalicfg::testing {

struct StatusEntry {
    QString text;
    int color = 0;
    bool autoClear = true;
};

class RecordingStatusSink final : public platform::StatusSink {
public:
    explicit RecordingStatusSink(bool install = true);
    ~RecordingStatusSink() override;

    void showStatus(const QString& text, int color, bool autoClear) override;

    QList<StatusEntry> entries() const;
    QStringList texts() const;
    // Texts shown in the error colour.
    QStringList errors() const;
    StatusEntry last() const;  // empty entry when nothing was shown
    int count(const QString& text) const;  // exact matches
    void clear();

private:
    mutable std::mutex m_;
    QList<StatusEntry> entries_;
    bool installed_ = false;
};

}  // namespace dalicfg::testing
