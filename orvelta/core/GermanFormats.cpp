/*
 * Formats numbers, money, times, dates and percentages the German way, whatever locale the system
 * uses. Euro and percent texts go through FormatGermanNumber, while clock and byte texts reuse
 * FormatDuration and GroupDigits.
 */
#include "GermanFormats.h"

#include "Formats.h"

#include <QLocale>

#include <cmath>

namespace orvelta {

namespace {

// Built once, on the first call, and shared by later ones.
const QLocale& German() {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

} // namespace

QString FormatGermanNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // A value that rounds to zero is shown as 0, never as "-0,00".
    if (std::round(std::fabs(value) * std::pow(10.0, decimals)) == 0)
        value = 0;
    return German().toString(value, 'f', decimals);
}

QString FormatEuro(double cents) {
    return FormatGermanNumber(cents / 100.0, 2) + QStringLiteral(" €");
}

QString FormatClock(double seconds) {
    const QString padded = FormatDuration(seconds); // [-]hh:mm:ss, at least two hour digits
    const bool negative = padded.startsWith(QLatin1Char('-'));
    QString body = negative ? padded.mid(1) : padded;
    // Only a two-digit hour can lose its zero: "01:02:03" becomes "1:02:03" and "00:00:59" becomes
    // "0:00:59", while "10:00:00" stays. The sign is set aside first so that the zero is at the
    // front.
    if (body.startsWith(QLatin1Char('0')) && body.indexOf(QLatin1Char(':')) == 2)
        body.remove(0, 1);
    return (negative ? QStringLiteral("-") : QString()) + body;
}

QString FormatByteCount(std::int64_t bytes) {
    return GroupDigits(bytes, 3, QStringLiteral(".")) + QStringLiteral(" Bytes");
}

QString FormatGermanDate(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString FormatPercent(double percent) {
    return FormatGermanNumber(std::isfinite(percent) ? std::round(percent) : 0.0, 0) + QStringLiteral(" %");
}

} // namespace orvelta
