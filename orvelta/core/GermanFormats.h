#pragma once
// Number, money, duration and date texts of the statistics, the forecast and
// the alerts, in German conventions: decimal comma, "." between thousands,
// "12,50 €", "12.345 Bytes", "1:02:03", "31.03.2026".

#include <QDate>
#include <QString>
#include <cstdint>

namespace orvelta {

// value with the given number of decimals, decimal comma and "." grouping;
// not finite values give "0".
QString FormatGermanNumber(double value, int decimals);
// Cents as euros: "1.234,50 €".
QString FormatEuro(double cents);
// Seconds as hours:minutes:seconds without a leading zero on the hours
// ("1:02:03", "0:00:59", "-0:01:30"); the fraction is cut off.
QString FormatClock(double seconds);
// "12.345 Bytes".
QString FormatByteCount(std::int64_t bytes);
// "31.03.2026"; an invalid date gives "".
QString FormatGermanDate(const QDate& date);
// A share in percent, whole: "76 %".
QString FormatPercent(double percent);

} // namespace orvelta
