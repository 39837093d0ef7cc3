/*
 * Converts between Qt dates and TDateTime, a count of days from 30 December 1899 whose fraction is
 * the time of day. Reading goes through split, and a value it rejects becomes a null date or time.
 */
#include "DateTime.h"

#include <cmath>

namespace orvelta {
namespace {

constexpr double kMsPerDay = 86400000.0;
// 1 January 0001 and 31 December 9999 in days since the epoch.
constexpr double kMinDay = -693593.0;
constexpr double kMaxDay = 2958465.0;

struct Split {
    bool valid = false;
    qint64 days = 0;
    int ms = 0;
};

Split split(TDateTime value) {
    Split s;
    // NaN would pass both range comparisons, so it is ruled out first; the bound of kMaxDay + 1
    // admits the times during the last day.
    if (!std::isfinite(value) || value < kMinDay || value >= kMaxDay + 1.0)
        return s;
    double whole = std::trunc(value);
    // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at
    // 06:00, 29 December 1899.
    double ms = std::round(std::fabs(value - whole) * kMsPerDay);
    if (ms >= kMsPerDay) { // rounded up into the next day
        ms -= kMsPerDay;
        whole += value < 0 ? -1.0 : 1.0;
    }
    s.valid = true;
    s.days = static_cast<qint64>(whole);
    s.ms = static_cast<int>(ms);
    return s;
}

} // namespace

QDate tdateTimeEpoch() {
    return QDate(1899, 12, 30);
}

TDateTime toTDateTime(const QDate& date) {
    // daysTo returns 0 for an invalid date, which therefore becomes the epoch.
    return static_cast<double>(tdateTimeEpoch().daysTo(date));
}

TDateTime toTDateTime(const QDate& date, const QTime& time) {
    const double days = toTDateTime(date);
    const double frac = time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0.0;
    return days < 0 ? days - frac : days + frac;
}

TDateTime toTDateTime(const QDateTime& dt) {
    return toTDateTime(dt.date(), dt.time());
}

QDate dateOf(TDateTime value) {
    const Split s = split(value);
    return s.valid ? tdateTimeEpoch().addDays(s.days) : QDate();
}

QTime timeOf(TDateTime value) {
    const Split s = split(value);
    return s.valid ? QTime::fromMSecsSinceStartOfDay(s.ms) : QTime();
}

QDateTime toQDateTime(TDateTime value) {
    const Split s = split(value);
    if (!s.valid)
        return {};
    return QDateTime(tdateTimeEpoch().addDays(s.days), QTime::fromMSecsSinceStartOfDay(s.ms), Qt::LocalTime);
}

} // namespace orvelta
