/*
 * Pins the exact texts for durations, byte counts, money, the top row, the overview lines and the
 * log lines. Records are filled in memory and passed straight to the formatting functions, and no
 * state is shared between the tests. The line functions take the text width as a callback, so a
 * made-up font of fixed width lets the column cuts be worked out by hand. Columns are separated by
 * tabs, and spaces inside them count in the comparison.
 */
#include "Formats.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvelta;

namespace {

// A font in which every character is 6 pixels wide.
int sixPixels(const QString& s) {
    // The size counts UTF-16 units, and "…" is one of them, so it is 6 pixels wide as well.
    return static_cast<int>(s.size()) * 6;
}

QStringList columns(const QString& line) {
    // Empty columns are kept, so an index into the result stays the column's number.
    return line.split(QLatin1Char('\t'));
}

} // namespace

// Hours have at least two digits and are not turned into days; fractions of a second are cut off,
// not rounded.
TEST(Formats, FormatDuration) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The sign survives even if every digit is zero (-0.5), NaN gives zeros, and huge values are
    // capped: 2500000000000 hours are 9e15 seconds.
    const Case cases[] = {
        {0, "00:00:00"},
        {59.9, "00:00:59"},
        {3661, "01:01:01"},
        {360000, "100:00:00"},
        {-90, "-00:01:30"},
        {-725, "-00:12:05"},
        {86399, "23:59:59"},
        {-0.5, "-00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {1e300, "2500000000000:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Formats, GroupDigitsAndFormatBytes) {
    struct Case {
        std::int32_t bytes;
        const char* text;
    };
    // The counter is a signed 32-bit field but is read as unsigned, so -1 becomes 4294967295.
    const Case cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.000 B"},
        {1234567, "1.234.567 B"},
        {2147483647, "2.147.483.647 B"},
        {-1, "4.294.967.295 B"}, // a wrapped 32-bit counter shows the count it wrapped from
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(GroupDigits(-1234567, 3, QStringLiteral(".")), QStringLiteral("-1.234.567"));
    EXPECT_EQ(GroupDigits(123456, 2, QStringLiteral("'")), QStringLiteral("12'34'56"));
    // The magnitude of this value doesn't fit into a signed 64-bit integer, so negating it before
    // grouping would overflow.
    EXPECT_EQ(GroupDigits(std::numeric_limits<std::int64_t>::min(), 3, QStringLiteral(",")),
              QStringLiteral("-9,223,372,036,854,775,808"));
}

TEST(Formats, MoneyIsFixedPointWithTwoDecimals) {
    EXPECT_EQ(FormatMoney(0), QStringLiteral("0,00"));
    EXPECT_EQ(FormatMoney(12345), QStringLiteral("123,45"));
    EXPECT_EQ(FormatMoney(123456789), QStringLiteral("1234567,89")); // no thousands separator
    EXPECT_EQ(FormatMoney(-150), QStringLiteral("-1,50"));
    EXPECT_EQ(FormatMoney(0.4), QStringLiteral("0,00"));
    // Amounts are in cents. One that rounds to zero loses its minus sign, unlike a duration.
    EXPECT_EQ(FormatMoney(-0.4), QStringLiteral("0,00"));
    EXPECT_EQ(FormatMoney(150, QLatin1Char('.')), QStringLiteral("1.50"));
}

// SecondsToday is in seconds, DayQuota and TimeAccount are in minutes. Edit3 is what remains of
// the account: 120 * 60 - 3661 = 3539 s, or 00:58:59.
TEST(Formats, TopRowTexts) {
    TTarifRec t;
    t.SecondsToday = 3661;
    t.DayQuota = 90;
    t.TimeAccount = 120;
    t.ConnTraffic = 1234;
    t.PeriodCost = 250;
    const TopRowTexts r = topRowTexts(t);
    EXPECT_EQ(r.Edit1, QStringLiteral(" 01:01:01"));
    EXPECT_EQ(r.Edit2, QStringLiteral(" 01:30:00"));
    EXPECT_EQ(r.Edit3, QStringLiteral(" 00:58:59"));
    EXPECT_EQ(r.Edit4, QStringLiteral(" 1.234 Bytes"));
    EXPECT_EQ(r.Edit5, QStringLiteral(" 2,50"));
    EXPECT_EQ(emptyTopRowTexts().Edit3, QStringLiteral(" - "));
}

TEST(Formats, OverviewLineColumnsAndCuts) {
    TTarifRec t;
    t.Name = QStringLiteral("12345678901234567890"); // 120 px: cut to 15 characters and "…"
    t.OnlineTime = 360000;                           // "100:00:00" is 54 px: cut to 8
    t.DayQuota = 30;
    t.TimeLimit = 600;
    // In minutes: 600 s less the 1325 s of today are -725 s, "-00:12:05", of which 8 characters
    // fit.
    t.TimeAccount = 10;
    t.SecondsToday = 1325; // 600 - 1325 s: run out
    t.PeriodTraffic = 12345000;
    t.PeriodCost = 123456;
    // The 678 bytes of the running connection are added to the period's 12345000. "12.345.678 B"
    // is then one character too wide and loses its B.
    EXPECT_EQ(columns(OverviewLine(t, 678, sixPixels)),
              (QStringList{QStringLiteral("123456789012345…"), QStringLiteral("100:00:0"), QStringLiteral("00:30:00"),
                           QStringLiteral("-00:12:0"), QStringLiteral("12.345.678 "), QStringLiteral(" 1234,56")}));

    TTarifRec plain;
    plain.Name = QStringLiteral("Surf24");
    plain.DayQuota = 0;
    plain.TimeAccount = 55; // ignored: no limit
    plain.PeriodTraffic = 999;
    EXPECT_EQ(OverviewLine(plain, 0, sixPixels), QStringLiteral("Surf24\t00:00:00\t00:00:00\t00:00:00\t999 B\t 0,00"));
    // Only the active tariff gets the running connection's traffic added.
    EXPECT_EQ(columns(OverviewLine(plain, 1, sixPixels))[4], QStringLiteral("1.000 B"));
    // A narrow font shows everything.
    EXPECT_EQ(columns(OverviewLine(t, 0, [](const QString&) { return 1; }))[0], t.Name);
}

// Columns are chopped without an ellipsis. The byte column is the sum of both directions,
// 1200034567, cut after 12 characters.
TEST(Formats, LogLineColumns) {
    TConnectionRec r;
    r.Account = QStringLiteral("Sehr-langer-Provider"); // 120 px: chopped to 66 px
    r.StartTime = toTDateTime(QDate(2024, 3, 15), QTime(13, 2, 3));
    r.EndTime = toTDateTime(QDate(2024, 3, 15), QTime(14, 5, 6));
    r.Seconds = 3783;
    r.Cost = 1995;
    r.BytesReceived = 1200000000;
    r.BytesSent = 34567;
    EXPECT_EQ(LogLine(r, sixPixels),
              QStringLiteral("Sehr-langer\t15.03.2024 13:02:03\t14:05:06\t01:03:03\t1.200.034.56\t19,95"));

    // A 12-hour clock makes the time text longer than 8 characters: the columns lose 4.
    DisplayFormats english;
    english.shortDate = QStringLiteral("M/d/yyyy");
    english.time = QStringLiteral("h:mm:ss AP");
    english.decimalSeparator = QLatin1Char('.');
    // The times are kept. "3/15/2024 1:02:03 PM" loses its last 4 characters and so does the end
    // time, while the duration stays whole. The short byte text is padded with spaces.
    TConnectionRec empty = r;
    empty.Account = QStringLiteral("T");
    empty.BytesReceived = 0;
    empty.BytesSent = 0;
    empty.Cost = 0;
    EXPECT_EQ(LogLine(empty, sixPixels, english),
              QStringLiteral("T\t3/15/2024 1:02:0\t2:05:0\t01:03:03\t0 B   \t0.00"));
}

TEST(Formats, DisplayFormatsFromLocale) {
    const DisplayFormats german = DisplayFormats::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.time, QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(german.decimalSeparator, QLatin1Char(','));
    const DisplayFormats us = DisplayFormats::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Checked through a formatted time, so the spelling of the pattern itself is left open.
    EXPECT_EQ(QTime(13, 2, 3).toString(us.time), QStringLiteral("1:02:03 PM"));
    EXPECT_EQ(us.decimalSeparator, QLatin1Char('.'));
}
