/*
 * Builds the texts for durations, byte counts and money, and joins them into tab-separated list
 * lines. The line functions call the basic formatters first and then shorten single columns, some
 * by the width the caller's function measures, others by their number of characters. Nothing is
 * kept between calls; locale settings come in as a DisplayFormats or a separator.
 */
#include "Formats.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace orvelta {

QString FormatDuration(double seconds) {
    if (!std::isfinite(seconds))
        seconds = 0;
    const bool negative = seconds < 0;
    // Far beyond any real duration; keeps the integer conversion defined.
    const double amount = std::min(std::trunc(std::fabs(seconds)), 9.0e15);
    const auto s = static_cast<std::int64_t>(amount);
    // Hours are not reduced to days: 90000 seconds give "25:00:00". The field width of 2 below is
    // a minimum, so 100 hours keep all three digits.
    const std::int64_t hours = s / 3600;
    const auto minutes = static_cast<int>((s / 60) % 60);
    const auto secs = static_cast<int>(s % 60);
    return QStringLiteral("%1%2:%3:%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString GroupDigits(std::int64_t value, int groupSize, const QString& separator) {
    const bool negative = value < 0;
    // The amount as unsigned, so that INT64_MIN has one too.
    const std::uint64_t amount = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const QString digits = QString::number(amount);
    // Returns the plain digits, which also keeps a group size of 0 out of the modulo below.
    if (groupSize <= 0)
        return (negative ? QStringLiteral("-") : QString()) + digits;
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // n - i is the number of digits still to come. For 1234567 it is 6 at i = 1 and 3 at i =
        // 4, giving "1.234.567"; i > 0 keeps a separator from leading "123456".
        if (i > 0 && (n - i) % groupSize == 0)
            out += separator;
        out += digits[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + out;
}

QString FormatBytes(std::int32_t bytes) {
    return GroupDigits(static_cast<std::uint32_t>(bytes), 3, QStringLiteral(".")) + QStringLiteral(" B");
}

QString FormatMoney(double cents, QChar decimalSeparator) {
    QString text = QString::number(cents / 100.0, 'f', 2);
    // A small negative amount such as -0.4 cents rounds to "-0.00". The comparison has to come
    // before the separator is replaced, since QString::number writes a point in every locale.
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text.rightJustified(2, QLatin1Char(' '));
}

DisplayFormats DisplayFormats::fromLocale(const QLocale& locale) {
    DisplayFormats f;
    f.shortDate = locale.dateFormat(QLocale::ShortFormat);
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Drop time-zone tokens ("t", "tt", ...) with the blanks around them.
    time.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    // A format may also put the zone in front of the time; the pattern above only matches at the
    // end.
    time.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
    f.time = time.trimmed();
    f.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char(',') : locale.decimalPoint().at(0);
    return f;
}

TopRowTexts topRowTexts(const TTarifRec& t, QChar dec) {
    const QString blank = QStringLiteral(" ");
    TopRowTexts r;
    r.Edit1 = blank + FormatDuration(t.SecondsToday);
    r.Edit2 = blank + FormatDuration(t.DayQuota * 60.0);
    // TimeAccount is in minutes and SecondsToday in seconds: 60 minutes less 900 seconds leave
    // "00:45:00". The result turns negative once today's time exceeds the account.
    r.Edit3 = blank + FormatDuration(t.TimeAccount * 60.0 - t.SecondsToday);
    // FormatBytes ends in " B", so the suffix completes the word "Bytes".
    r.Edit4 = blank + FormatBytes(t.ConnTraffic) + QStringLiteral("ytes");
    r.Edit5 = blank + FormatMoney(t.PeriodCost, dec);
    return r;
}

TopRowTexts emptyTopRowTexts() {
    const QString dash = QStringLiteral(" - ");
    return {dash, dash, dash, dash, dash};
}

namespace {

// The width only decides whether to cut; the shortened text is not measured again.
QString cutIfWider(const QString& text, int maxWidth, int keep, const TextWidth& width) {
    return width(text) > maxWidth ? text.left(keep) : text;
}

} // namespace

QString OverviewLine(const TTarifRec& t, std::int32_t connTraffic, const TextWidth& width, QChar dec) {
    const QChar tab = QLatin1Char('\t');
    QString line;
    // A cut name says so.
    const QString name = cutIfWider(t.Name, 90, 15, width);
    // The lengths are compared because a name that is too wide but has at most 15 characters comes
    // back whole and must not get the "…".
    line += (name.size() < t.Name.size() ? name + QStringLiteral("…") : name) + tab;
    line += cutIfWider(FormatDuration(t.OnlineTime), 48, 8, width) + tab;
    line += cutIfWider(FormatDuration(t.DayQuota * 60.0), 48, 8, width) + tab;
    if (t.TimeLimit > 0 || t.CostLimit > 0)
        line += cutIfWider(FormatDuration(t.TimeAccount * 60.0 - t.SecondsToday), 48, 8, width) + tab;
    else
        line += QStringLiteral("00:00:00") + tab;
    // 32-bit traffic arithmetic wraps modulo 2^32.
    const auto traffic = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.PeriodTraffic) +
                                                   static_cast<std::uint32_t>(connTraffic));
    line += cutIfWider(FormatBytes(traffic), 65, 11, width) + tab;
    line += QStringLiteral(" ") + FormatMoney(t.PeriodCost, dec);
    return line;
}

namespace {

// Long time texts (a 12-hour clock with "AM"/"PM") lose their last 4 characters.
QString shortenTimeColumn(const QString& column, const QString& timeText) {
    // The time alone decides, as the start column also carries the date, which adds to its length.
    return timeText.size() > 8 ? column.left(column.size() - 4) : column;
}

} // namespace

QString LogLine(const TConnectionRec& r, const TextWidth& width, const DisplayFormats& f) {
    const QChar tab = QLatin1Char('\t');
    QString account = r.Account;
    // Drops one character at a time until the text fits; the test for empty ends the loop whatever
    // the width function returns.
    while (!account.isEmpty() && width(account) > 68)
        account.chop(1);

    const QDateTime start = toQDateTime(r.StartTime);
    const QDateTime end = toQDateTime(r.EndTime);
    const QString startTime = start.time().toString(f.time);
    const QString startText =
        shortenTimeColumn(start.date().toString(f.shortDate) + QLatin1Char(' ') + startTime, startTime);
    // The end column has no date, so a call running past midnight can show an end earlier than its
    // start.
    const QString endTime = end.time().toString(f.time);
    const QString endText = shortenTimeColumn(endTime, endTime);

    // The sum is taken unsigned because signed overflow is undefined: 3000000000 received and
    // 2000000000 sent wrap to 705032704.
    const auto bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.BytesReceived) +
                                                 static_cast<std::uint32_t>(r.BytesSent));
    // Counts up to 99 give at most 4 characters ("99 B") and are padded with three blanks below;
    // "100 B" is left as it is.
    QString traffic = FormatBytes(bytes);
    if (traffic.size() > 13)
        traffic = traffic.left(12);
    else if (traffic.size() < 5)
        traffic += QStringLiteral("   ");

    return account + tab + startText + tab + endText + tab + FormatDuration(r.Seconds) + tab + traffic + tab +
           FormatMoney(r.Cost, f.decimalSeparator);
}

} // namespace orvelta
