#include "mirovel/RowClock.h"

#include <QDateTime>
#include <QLocale>

namespace dalicfg::mirovel {

namespace {
// The locale's long time format carries the time zone ("t"); rows show the wall clock only.
QString timeFormatWithoutZone(QString f) {
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}
}  // namespace

RowClock::RowClock()
    : timeFormat_(timeFormatWithoutZone(QLocale::system().timeFormat(QLocale::LongFormat))),
      dateFormat_(QLocale::system().dateFormat(QLocale::ShortFormat)) {}

std::int64_t RowClock::now() { return QDateTime::currentMSecsSinceEpoch(); }

void RowClock::update(std::int64_t msecs) {
    const std::int64_t second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second == second_) return;
    second_ = second;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(msecs);
    const QLocale loc = QLocale::system();
    time_ = loc.toString(dt.time(), timeFormat_);
    date_ = loc.toString(dt.date(), dateFormat_);
    timeUtf8_ = time_.toUtf8();
    dateUtf8_ = date_.toUtf8();
}

}  // namespace dalicfg::mirovel
