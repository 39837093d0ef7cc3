// Period, budget and time-window arithmetic.
#include "TariffPeriod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvelta;

namespace {

// Checks the calendar and budget rules of a tariff. PeriodEnd, BillingDayOf and PeriodStartHolding
// work together: a period runs from its start up to, but not including, its end, and the billing
// day has to be carried along because a short month clamps the date and hides it. DaysLeft then
// supplies the day count by which TimeAccountOf and DayQuotaOf divide what is left of a limit.
// OutsideTimeWindow stands apart and looks at whole hours only.
struct TDateCase {
    QDate Start;
    QDate Expected;
};

// Without a kept billing day, the start's own day is used and clamped to the length of the next
// month, so 31 January 2026 ends on 28 February. An invalid start gives an invalid end.
TEST(TariffPeriod, PeriodEndIsOneMonthLaterOnARealDate) {
    const TDateCase cases[] = {
        {{2026, 3, 15}, {2026, 4, 15}}, {{2026, 12, 20}, {2027, 1, 20}},
        {{2026, 1, 31}, {2026, 2, 28}}, {{2028, 1, 31}, {2028, 2, 29}},
        {{2026, 3, 31}, {2026, 4, 30}}, {{2026, 1, 29}, {2026, 2, 28}},
        {{2026, 4, 30}, {2026, 5, 30}}, {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeriodEnd(c.Start), c.Expected) << c.Start.toString(Qt::ISODate).toStdString();
}

// Each end becomes the next start, which is where a lost billing day would show: 31 January leads
// to 29 February 2028, and going on from the 29th alone would give 29 March instead of the 31st.
TEST(TariffPeriod, ABillingDayOf29To31IsKeptThroughShortMonthsAndALeapYear) {
    // The periods of one tariff, each starting where the one before ends.
    const struct {
        int BillingDay;
        QDate First;
        QList<QDate> Starts; // the starts that follow First
    } cases[] = {
        {31, {2027, 12, 31}, {{2028, 1, 31}, {2028, 2, 29}, {2028, 3, 31}, {2028, 4, 30}, {2028, 5, 31}}},
        {30, {2027, 12, 30}, {{2028, 1, 30}, {2028, 2, 29}, {2028, 3, 30}, {2028, 4, 30}, {2028, 5, 30}}},
        {29, {2028, 12, 29}, {{2029, 1, 29}, {2029, 2, 28}, {2029, 3, 29}, {2029, 4, 29}}},
        {29, {2028, 1, 29}, {{2028, 2, 29}, {2028, 3, 29}}},
        {31, {2028, 11, 30}, {{2028, 12, 31}, {2029, 1, 31}, {2029, 2, 28}, {2029, 3, 31}}},
    };
    for (const auto& c : cases) {
        QDate start = c.First;
        for (const QDate& expected : c.Starts) {
            // The billing day is passed on every time, since the clamped start no longer reveals
            // it. In the last row, 30 November with a billing day of 31 goes to 31 December.
            const QDate end = PeriodEnd(start, c.BillingDay);
            EXPECT_EQ(end, expected) << c.BillingDay << " after " << start.toString(Qt::ISODate).toStdString();
            // The start on the clamped day keeps the billing day it was kept with.
            EXPECT_EQ(BillingDayOf(end, c.BillingDay), c.BillingDay);
            start = end;
        }
    }
}

// A kept day is believed only if, clamped to the month's length, it gives the start's day. 28
// February 2027 fits a kept 31, but 28 February 2028 does not, as 31 clamps to 29 there, and the
// result is 28. An invalid start gives 0.
TEST(TariffPeriod, TheKeptBillingDayCountsOnlyWhileStartDateFallsOnIt) {
    const struct {
        QDate Start;
        int Kept, Expected;
    } cases[] = {
        {{2027, 2, 28}, 31, 31}, {{2027, 2, 28}, 30, 30}, {{2027, 2, 28}, 0, 28},
        {{2028, 2, 29}, 31, 31}, {{2028, 2, 28}, 31, 28}, // a leap February has its 29th
        {{2027, 4, 30}, 31, 31}, {{2027, 3, 30}, 31, 30}, // March has a 31st
        {{2027, 3, 15}, 31, 15},                          // StartDate set by hand to another day
        {{2027, 3, 15}, 32, 15}, {{2027, 3, 15}, -1, 15}, {{}, 31, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BillingDayOf(c.Start, c.Kept), c.Expected)
            << c.Start.toString(Qt::ISODate).toStdString() << " kept " << c.Kept;
}

// This month's billing date, clamped, is taken if it has been reached, otherwise the previous
// month's. For day 31 on 30 March 2026 the 31st is still ahead, so the start falls back to 28
// February.
TEST(TariffPeriod, ThePeriodThatHoldsTodayStartsOnTheLatestBillingDateUpToToday) {
    const struct {
        int BillingDay;
        QDate Today, Expected;
    } cases[] = {
        {15, {2026, 4, 15}, {2026, 4, 15}}, // on the day
        {15, {2026, 4, 16}, {2026, 4, 15}},  {15, {2026, 4, 14}, {2026, 3, 15}},
        {20, {2027, 1, 19}, {2026, 12, 20}}, // back over the year's end
        {31, {2026, 3, 30}, {2026, 2, 28}},  {31, {2026, 3, 31}, {2026, 3, 31}},
        {31, {2028, 2, 29}, {2028, 2, 29}},  {31, {2028, 3, 1}, {2028, 2, 29}},
        {30, {2028, 3, 29}, {2028, 2, 29}},  {29, {2027, 3, 28}, {2027, 2, 28}},
        {1, {2027, 1, 5}, {2027, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeriodStartHolding(c.BillingDay, c.Today), c.Expected)
            << c.BillingDay << " " << c.Today.toString(Qt::ISODate).toStdString();
}

// The two years hold a common and a leap February as well as a change of year. Each day must lie
// in the period found for it, with the end excluded, or a day could belong to two periods or to
// none.
TEST(TariffPeriod, ThePeriodThatHoldsTodayHoldsItForEveryBillingDay) {
    for (int billingDay = 1; billingDay <= 31; ++billingDay) {
        for (QDate today(2027, 1, 1); today < QDate(2029, 1, 1); today = today.addDays(1)) {
            const QDate start = PeriodStartHolding(billingDay, today);
            // BillingDayOf restores the wanted day from a clamped start. ASSERT stops at the first
            // failure instead of reporting thousands of day combinations.
            ASSERT_TRUE(start <= today && today < PeriodEnd(start, BillingDayOf(start, billingDay)))
                << billingDay << " " << today.toString(Qt::ISODate).toStdString() << " -> "
                << start.toString(Qt::ISODate).toStdString();
        }
    }
}

// The end comes first, today second. A period that is already over and an invalid end both give 0,
// which the budget functions in turn answer with 0.
TEST(TariffPeriod, DaysLeftIsNeverNegative) {
    EXPECT_EQ(DaysLeft({2026, 4, 15}, {2026, 4, 5}), 10);
    EXPECT_EQ(DaysLeft({2026, 4, 15}, {2026, 4, 15}), 0);
    EXPECT_EQ(DaysLeft({2026, 4, 15}, {2026, 5, 1}), 0);
    EXPECT_EQ(DaysLeft({}, {2026, 5, 1}), 0);
}

// Zero replaces a result that is not finite as well as a division by zero. In the last case both
// operands are finite, but the quotient overflows to infinity, so checking the operands alone
// would not be enough.
TEST(TariffPeriod, SafeDivideGivesZeroForFailedDivisions) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SafeDivide(10, 4), 2.5);
    EXPECT_EQ(SafeDivide(10, 0), 0);
    EXPECT_EQ(SafeDivide(0, 0), 0);
    EXPECT_EQ(SafeDivide(inf, 2), 0);
    EXPECT_EQ(SafeDivide(nan, 2), 0);
    EXPECT_EQ(SafeDivide(1e308, 1e-308), 0);
}

// Limits are in minutes or money and OnlineTime is in seconds; TimeAccount and DayQuota are the
// expected results in minutes per day.
struct TBudgetCase {
    const char* Name;
    double TimeLimit, CostLimit, Price, OnlineTime;
    int DaysLeft;
    double TimeAccount, DayQuota;
};

// The time limit takes precedence: (600 - 7200 / 60) / 10 = 48 minutes a day. A cost limit first
// loses the cost of the time used, then is turned into minutes: (1000 - 100 * 2) / 3 / 2 = 133.33.
// An overdrawn account goes negative, as (10 - 20) / 2 = -5 shows.
TEST(TariffPeriod, TimeAccountAndDayQuota) {
    const TBudgetCase cases[] = {
        {"time limit 600, 7200 s used, 10 days", 600, 0, 2, 7200, 10, 48, 48.0},
        {"cost limit 1000, price 2, 4 days", 0, 1000, 2, 0, 4, 125, 125.0},
        {"both limits: the time limit counts", 600, 1000, 2, 7200, 10, 48, 48.0},
        {"cost limit with price 0", 0, 1000, 0, 0, 4, 0, 0},
        {"no budget", 0, 0, 2, 600, 4, 0, 0},
        {"days left 0", 600, 0, 2, 0, 0, 0, 0},
        {"cost limit, days left 0", 0, 1000, 2, 0, 0, 0, 0},
        {"rounding 48.05", 48.05, 0, 2, 0, 1, 48, 48.05},
        {"rounding 48.5 to even", 48.5, 0, 2, 0, 1, 48, 48.5},
        {"rounding 49.5 to even", 49.5, 0, 2, 0, 1, 50, 49.5},
        {"account run out", 10, 0, 2, 1200, 2, -5, -5.0},
        {"cost limit with time used", 0, 1000, 2, 6000, 3, 133, 800.0 / 3 / 2},
    };
    for (const auto& c : cases) {
        TTarifRec t;
        t.TimeLimit = c.TimeLimit;
        t.CostLimit = c.CostLimit;
        t.PricePerMinute = c.Price;
        t.OnlineTime = c.OnlineTime;
        // TimeAccount is the quota rounded to a whole minute, halves to the even neighbour: 48.5
        // gives 48, 49.5 gives 50. It can be compared exactly, while the unrounded quota needs the
        // tolerance of EXPECT_DOUBLE_EQ.
        EXPECT_EQ(TimeAccountOf(t, c.DaysLeft), c.TimeAccount) << c.Name;
        EXPECT_DOUBLE_EQ(DayQuotaOf(t, c.DaysLeft), c.DayQuota) << c.Name;
    }
}

// The end hour belongs to the window in full, so 17:15 still admits all of hour 17. Equal times
// mean no limit, which is why 9:00 to 9:00 holds hour 3, whereas 9:00 to 9:45 holds hour 9 alone.
TEST(TariffPeriod, WholeHourTimeWindow) {
    struct TCase {
        QTime From, To;
        int Hour;
        bool Outside;
    };
    const TCase cases[] = {
        {{8, 30}, {17, 15}, 7, true},
        {{8, 30}, {17, 15}, 8, false},
        {{8, 30}, {17, 15}, 17, false},
        {{8, 30}, {17, 15}, 18, true},
        {{9, 0}, {9, 0}, 3, false},
        {{9, 0}, {9, 45}, 9, false},
        {{9, 0}, {9, 45}, 10, true},
        // A start hour later than the end hour spans midnight, in whole hours too.
        {{22, 0}, {6, 0}, 21, true},
        {{22, 0}, {6, 0}, 22, false},
        {{22, 0}, {6, 0}, 23, false},
        {{22, 0}, {6, 0}, 0, false},
        {{22, 0}, {6, 0}, 3, false},
        {{22, 0}, {6, 0}, 6, false},
        {{22, 0}, {6, 0}, 7, true},
        {{22, 0}, {6, 0}, 12, true},
        {{23, 0}, {9, 0}, 9, false},
        {{23, 0}, {9, 0}, 10, true},
        {{23, 30}, {8, 59}, 23, false},
        {{23, 30}, {8, 59}, 22, true},
        // The same hour at both ends, the start's minutes later: that one hour.
        {{9, 45}, {9, 15}, 9, false},
        {{9, 45}, {9, 15}, 10, true},
        {{9, 45}, {9, 15}, 8, true},
    };
    for (const auto& c : cases) {
        TTarifRec t;
        t.WindowFrom = toTDateTime(QDate(1899, 12, 30), c.From);
        t.WindowTo = toTDateTime(QDate(1899, 12, 30), c.To);
        EXPECT_EQ(OutsideTimeWindow(t, c.Hour), c.Outside)
            << c.From.toString().toStdString() << "-" << c.To.toString().toStdString() << " at " << c.Hour;
    }
    // Only the time of day counts; a window entered with a date still works.
    TTarifRec dated;
    // The whole days in these values must be stripped before the hours are compared; 14 lies
    // outside 8 to 12 and 10 inside, just as with undated ends.
    dated.WindowFrom = toTDateTime(QDate(2026, 3, 1), QTime(8, 0));
    dated.WindowTo = toTDateTime(QDate(2026, 3, 1), QTime(12, 0));
    EXPECT_TRUE(OutsideTimeWindow(dated, 14));
    EXPECT_FALSE(OutsideTimeWindow(dated, 10));
}

} // namespace
