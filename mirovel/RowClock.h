#pragma once
// Time and date texts in the system locale's formats. Consecutive rows mostly share a second,
// so the last second's texts are kept and reused.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace dalicfg::mirovel {

class RowClock {
public:
    RowClock();
    static std::int64_t now();
    const QString& timeFormat() const { return timeFormat_; }
    const QString& dateFormat() const { return dateFormat_; }

    const QString& time(std::int64_t msecs) { update(msecs); return time_; }
    const QString& date(std::int64_t msecs) { update(msecs); return date_; }
    // The same texts as UTF-8, for writing the log.
    const QByteArray& timeUtf8(std::int64_t msecs) { update(msecs); return timeUtf8_; }
    const QByteArray& dateUtf8(std::int64_t msecs) { update(msecs); return dateUtf8_; }

private:
    void update(std::int64_t msecs);

    QString timeFormat_;
    QString dateFormat_;
    std::int64_t second_ = INT64_MIN;
    QString time_, date_;
    QByteArray timeUtf8_, dateUtf8_;
};

}  // namespace dalicfg::mirovel
