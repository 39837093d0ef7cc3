#pragma once
// Texts of the main window: durations, byte counts, money, and the lines of the
// tariff overview (ListBox1) and the connection list (ListBox2). The line
// functions get a text-width function (pixels in the window's font) so the
// window only puts the returned text into its list boxes.

#include "ConnectionRecord.h"
#include "TariffRecord.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>

namespace orvelta {

// Width of a text in pixels, e.g. [&fm](const QString& s) { return fm.horizontalAdvance(s); }.
using TextWidth = std::function<int(const QString&)>;

// Seconds as [-]hh:mm:ss, hours with at least two digits; the fraction is cut
// off. Not finite values give "00:00:00".
QString FormatDuration(double seconds);

// value in decimal with separator before every group of groupSize digits,
// counted from the right; a minus sign stays in front of the digits.
QString GroupDigits(std::int64_t value, int groupSize, const QString& separator);

// "1.234.567 B". The 32-bit traffic fields wrap modulo 2^32, so a negative
// value is shown as the unsigned count it wrapped from.
QString FormatBytes(std::int32_t bytes);

// "%2.2F" of cents / 100: fixed point, two decimals, the given decimal separator,
// no thousands separator.
QString FormatMoney(double cents, QChar decimalSeparator = QLatin1Char(','));

// Date and time texts of the system, as Delphi's ShortDateFormat and
// LongTimeFormat give them, and its decimal separator.
struct DisplayFormats {
    QString shortDate = QStringLiteral("dd.MM.yyyy");
    QString time = QStringLiteral("HH:mm:ss");
    QChar decimalSeparator = QLatin1Char(',');

    // From a QLocale: its short date format and its long time format without
    // the time-zone part.
    static DisplayFormats fromLocale(const QLocale& locale);
};

// The five top-row fields for the active tariff (Edit1..Edit5), each starting
// with a blank.
struct TopRowTexts {
    QString Edit1, Edit2, Edit3, Edit4, Edit5;
};
TopRowTexts topRowTexts(const TTarifRec& tarif, QChar decimalSeparator = QLatin1Char(','));
// What the fields show with no active tariff, offline, or without statistics.
TopRowTexts emptyTopRowTexts();

// One line of the tariff overview: Name, period time, daily quota, time account,
// traffic, cost, separated by tabs. connTraffic is the running connection's
// traffic for the active tariff and 0 for all others. A name wider than 90
// pixels keeps its first 15 characters and ends in "…".
QString OverviewLine(const TTarifRec& tarif, std::int32_t connTraffic, const TextWidth& width,
                     QChar decimalSeparator = QLatin1Char(','));

// One line of the connection list: Account, start, end, duration, traffic, cost.
QString LogLine(const TConnectionRec& rec, const TextWidth& width, const DisplayFormats& formats = {});

} // namespace orvelta
