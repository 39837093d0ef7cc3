// The forecast's arithmetic and its texts, as a table of tariffs and days.
#include "Forecast.h"
#include "DateTime.h"
#include "GermanFormats.h"

#include <gtest/gtest.h>

namespace orvelta {
namespace {

// A row holds the input first (start to onlineSeconds), then what ForecastOf must make of it. Rows
// are filled by position, so a field inserted in the middle shifts the values of every row below.
struct ForecastCase {
    const char* what;
    QDate start;
    QDate today;
    double costLimit, timeLimit; // cents, minutes
    double periodCost, onlineSeconds;
    TLimitKind kind;
    // In the unit of the limit's kind: cents for Cost, minutes for Time, although the time online
    // goes in as seconds. 8 * 3600 s become 480. It is 0 where no limit exists or the stored use
    // belongs to a period that has ended.
    double used;
    // Today counts both as begun and as left, so daysBegun + daysLeft is periodDays + 1: on 10
    // March of a 31-day period 10 days have begun and 22 are left.
    int daysBegun, periodDays, daysLeft;
    bool available;
    // Compared only if available is true; the 0 in the other rows is a filler.
    double expected;
    QDate reachedOn; // invalid: none
    // Null skips the text check for the row.
    const char* text;
};

TTarifRec Tarif(const ForecastCase& c) {
    TTarifRec t;
    t.Name = QStringLiteral("Modem");
    t.StartDate = toTDateTime(c.start) + 0.25; // a time of day entered with it is ignored
    t.CostLimit = c.costLimit;
    t.TimeLimit = c.timeLimit;
    t.PeriodCost = c.periodCost;
    t.OnlineTime = c.onlineSeconds;
    t.PricePerMinute = 2;
    return t;
}

// The forecast is used / daysBegun * periodDays: 3200 / 10 * 31 = 9920. The limit falls on the day
// limit / daily use, rounded up and counted from the period's start as day 1: 8000 / 320 = 25
// gives 25 March, 5000 / 300 = 16.7 gives the 17th. A date is expected only if the forecast
// exceeds the limit or the use has already passed it.
TEST(Forecast, Table) {
    const ForecastCase cases[] = {
        {"cost limit, heading over it", QDate(2026, 3, 1), QDate(2026, 3, 10), 8000, 0, 3200, 0, TLimitKind::Cost, 3200,
         10, 31, 22, true, 9920, QDate(2026, 3, 25),
         "Prognose bis 31.03.2026: 99,20 € von 80,00 € (124 %), bei gleichem Verbrauch wie bisher (3,20 € pro Tag). "
         "Limit erreicht am 25.03.2026."},
        {"time limit, staying under it", QDate(2026, 3, 1), QDate(2026, 3, 16), 0, 600, 0, 8 * 3600, TLimitKind::Time,
         480, 16, 31, 16, true, 930, QDate(2026, 3, 20),
         "Prognose bis 31.03.2026: 15:30:00 von 10:00:00 (155 %), bei gleichem Verbrauch wie bisher (0:30:00 pro "
         "Tag). Limit erreicht am 20.03.2026."},
        {"under the limit", QDate(2026, 3, 1), QDate(2026, 3, 11), 10000, 0, 1100, 0, TLimitKind::Cost, 1100, 11, 31,
         21, true, 3100, QDate(),
         "Prognose bis 31.03.2026: 31,00 € von 100,00 € (31 %), bei gleichem Verbrauch wie bisher (1,00 € pro "
         "Tag)."},
        {"both limits: the time limit counts", QDate(2026, 3, 1), QDate(2026, 3, 2), 100, 6000, 5000, 3600,
         TLimitKind::Time, 60, 2, 31, 30, true, 930, QDate(), nullptr},
        {"month end: a period from the 31st ends on the last day of February", QDate(2026, 1, 31), QDate(2026, 2, 27),
         2800, 0, 2700, 0, TLimitKind::Cost, 2700, 28, 28, 1, true, 2700, QDate(), nullptr},
        {"december into january", QDate(2025, 12, 20), QDate(2026, 1, 19), 3100, 0, 3000, 0, TLimitKind::Cost, 3000, 31,
         31, 1, true, 3000, QDate(), nullptr},
        {"limit already passed: reached at the rate so far", QDate(2026, 3, 1), QDate(2026, 3, 20), 5000, 0, 6000, 0,
         TLimitKind::Cost, 6000, 20, 31, 12, true, 9300, QDate(2026, 3, 17),
         "Prognose bis 31.03.2026: 93,00 € von 50,00 € (186 %), bei gleichem Verbrauch wie bisher (3,00 € pro Tag). "
         "Limit erreicht."},
        {"forecast exactly at the limit is not over it", QDate(2026, 3, 1), QDate(2026, 3, 10), 3100, 0, 1000, 0,
         TLimitKind::Cost, 1000, 10, 31, 22, true, 3100, QDate(), nullptr},
        {"a whole quotient is not rounded up", QDate(2026, 3, 1), QDate(2026, 3, 7), 1, 0, 0.7, 0, TLimitKind::Cost,
         0.7, 7, 31, 25, true, 3.1, QDate(2026, 3, 10), nullptr},
        {"a tariff kind without a limit", QDate(2026, 3, 1), QDate(2026, 3, 10), 0, 0, 500, 600, TLimitKind::None, 0,
         10, 31, 22, false, 0, QDate(), "kein Limit, keine Prognose"},
        {"no use yet", QDate(2026, 3, 1), QDate(2026, 3, 10), 8000, 0, 0, 0, TLimitKind::Cost, 0, 10, 31, 22, false, 0,
         QDate(), "noch keine Prognose"},
        {"the first day of a period is too short", QDate(2026, 3, 1), QDate(2026, 3, 1), 8000, 0, 500, 0,
         TLimitKind::Cost, 500, 1, 31, 31, false, 0, QDate(), "noch keine Prognose"},
        {"limit passed on the first day", QDate(2026, 3, 1), QDate(2026, 3, 1), 400, 0, 500, 0, TLimitKind::Cost, 500,
         1, 31, 31, false, 0, QDate(2026, 3, 1), "Limit erreicht, noch keine Prognose"},
        {"change of period start: the period has ended, the new one has no use yet", QDate(2026, 2, 10),
         QDate(2026, 3, 12), 8000, 0, 7000, 0, TLimitKind::Cost, 0, 3, 31, 29, false, 0, QDate(),
         "noch keine Prognose"},
        {"change of period start on its very day", QDate(2026, 2, 10), QDate(2026, 3, 10), 8000, 0, 7000, 0,
         TLimitKind::Cost, 0, 1, 31, 31, false, 0, QDate(), nullptr},
        // A clock that was ahead started the period; the period that holds
        // today is 20.02. to 19.03., with the use counted so far.
        {"a start date later than today: the period that holds today", QDate(2026, 3, 20), QDate(2026, 3, 10), 8000, 0,
         100, 0, TLimitKind::Cost, 100, 19, 28, 10, true, 2800.0 / 19, QDate(), nullptr},
    };
    for (const ForecastCase& c : cases) {
        // Puts the row's description into each failure message; the checks below don't stop the
        // test, so one run reports every row that is wrong.
        SCOPED_TRACE(c.what);
        // Today is passed in, not read from the clock, which keeps the expected dates fixed.
        const TForecast f = ForecastOf(Tarif(c), c.today);
        EXPECT_EQ(f.Kind, c.kind);
        EXPECT_DOUBLE_EQ(f.Used, c.used);
        EXPECT_EQ(f.DaysBegun, c.daysBegun);
        EXPECT_EQ(f.PeriodDays, c.periodDays);
        EXPECT_EQ(f.DaysLeft, c.daysLeft);
        EXPECT_EQ(f.Available, c.available);
        if (c.available) {
            // A tolerance, because dividing by the days and multiplying again leaves rounding
            // errors, as with 2800.0 / 19.
            EXPECT_NEAR(f.Expected, c.expected, 1e-9);
        }
        // Two invalid dates compare equal, so a row with QDate() demands that no date was set.
        EXPECT_EQ(f.ReachedOn, c.reachedOn);
        if (c.text) {
            // Compared as UTF-8 bytes, so this source has to be compiled as UTF-8 for the euro
            // signs to match.
            EXPECT_EQ(ForecastText(f).toStdString(), c.text);
        }
    }
}

// PeriodEnd is the first day of the next period, not the last of this one. From 28 February to 31
// March are 31 days, and on the 15th the days 15 to 30 are left, which makes 16. Billing day 0
// falls back on the day of the start date, here the 28th.
TEST(Forecast, PeriodsEndOnTheBillingDay) {
    TTarifRec t;
    t.StartDate = toTDateTime(QDate(2027, 2, 28));
    t.CostLimit = 1000;
    t.PeriodCost = 100;
    const struct {
        int BillingDay;
        QDate PeriodEnd;
        int PeriodDays, DaysLeft;
    } cases[] = {{31, {2027, 3, 31}, 31, 16}, {30, {2027, 3, 30}, 30, 15}, {0, {2027, 3, 28}, 28, 13}};
    for (const auto& c : cases) {
        const TForecast f = ForecastOf(t, QDate(2027, 3, 15), c.BillingDay);
        EXPECT_EQ(f.PeriodEnd, c.PeriodEnd) << c.BillingDay;
        EXPECT_EQ(f.PeriodDays, c.PeriodDays) << c.BillingDay;
        EXPECT_EQ(f.DaysLeft, c.DaysLeft) << c.BillingDay;
    }
}

// One record is changed step by step, so each check builds on the fields set before it.
TEST(Forecast, PercentagesAndWhatIsLeft) {
    TTarifRec t;
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    t.CostLimit = 8000;
    t.PeriodCost = 6080;
    const TForecast f = ForecastOf(t, QDate(2026, 3, 10));
    EXPECT_DOUBLE_EQ(f.Percent(), 76);
    // 6080 cents in 10 days become 18848 in 31, which is 235.6 % of 8000; dividing by 80 is
    // dividing by the limit and multiplying by 100.
    EXPECT_DOUBLE_EQ(f.ExpectedPercent(), 6080.0 / 10 * 31 / 80);
    EXPECT_EQ(LeftText(f), QStringLiteral("noch 19,20 € für 22 Tage"));
    EXPECT_EQ(ForecastBasis(f), QStringLiteral("bei gleichem Verbrauch wie bisher (6,08 € pro Tag)"));

    t.PeriodCost = 9000;
    // On the last day one day is left, today itself, and the text needs the singular "Tag".
    EXPECT_EQ(LeftText(ForecastOf(t, QDate(2026, 3, 31))), QStringLiteral("Limit erreicht, noch 1 Tag"));
    t.CostLimit = 0;
    EXPECT_EQ(LeftText(ForecastOf(t, QDate(2026, 3, 10))), QStringLiteral("kein Limit, noch 22 Tage"));
    // With the cost limit at 0 the time limit takes over, and the 9000 cents still in the record
    // no longer matter. 600 minutes less 7200 s leave 480 minutes, or 8:00:00.
    t.TimeLimit = 600;
    t.OnlineTime = 7200;
    EXPECT_EQ(LeftText(ForecastOf(t, QDate(2026, 3, 10))), QStringLiteral("noch 8:00:00 für 22 Tage"));
}

// Values that are not finite must not reach the date arithmetic or the texts. A NaN cost counts as
// no use, and an infinite start date gives no period, hence 0 days left.
TEST(Forecast, DamagedRecordsGiveNoForecast) {
    TTarifRec t;
    t.CostLimit = 8000;
    t.PeriodCost = std::numeric_limits<double>::quiet_NaN();
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    TForecast f = ForecastOf(t, QDate(2026, 3, 10));
    EXPECT_EQ(f.Used, 0);
    EXPECT_FALSE(f.Available);
    t.StartDate = std::numeric_limits<double>::infinity();
    t.PeriodCost = 100;
    f = ForecastOf(t, QDate(2026, 3, 10));
    EXPECT_FALSE(f.Available);
    EXPECT_EQ(f.DaysLeft, 0);
    EXPECT_EQ(ForecastText(f), QStringLiteral("noch keine Prognose"));
}

// FormatClock drops fractions of a second, leaves the hours unpadded and lets them run past 99.
// FormatEuro takes cents.
TEST(GermanFormats, Texts) {
    EXPECT_EQ(FormatClock(3723), QStringLiteral("1:02:03"));
    EXPECT_EQ(FormatClock(59.9), QStringLiteral("0:00:59"));
    EXPECT_EQ(FormatClock(-90), QStringLiteral("-0:01:30"));
    EXPECT_EQ(FormatClock(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(FormatEuro(123456), QStringLiteral("1.234,56 €"));
    // Rounds to zero, and the minus sign has to go with it.
    EXPECT_EQ(FormatEuro(-0.1), QStringLiteral("0,00 €"));
    EXPECT_EQ(FormatEuro(-250), QStringLiteral("-2,50 €"));
    EXPECT_EQ(FormatByteCount(12345), QStringLiteral("12.345 Bytes"));
    // 2 to the power of 33, a count that 32 bits can't hold.
    EXPECT_EQ(FormatByteCount(8589934592), QStringLiteral("8.589.934.592 Bytes"));
    EXPECT_EQ(FormatPercent(75.5), QStringLiteral("76 %"));
    // A percentage that is not finite, as from a division by zero, shows as 0.
    EXPECT_EQ(FormatPercent(std::numeric_limits<double>::infinity()), QStringLiteral("0 %"));
    EXPECT_EQ(FormatGermanDate(QDate(2026, 3, 1)), QStringLiteral("01.03.2026"));
    EXPECT_EQ(FormatGermanNumber(1234.5, 1), QStringLiteral("1.234,5"));
}

} // namespace
} // namespace orvelta
