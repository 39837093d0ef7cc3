/*
 * Turns a billing day into the dates a period starts and ends on, and spreads what is left of a
 * tariff's budget over the days remaining. Period dates are built through BillingDate, which
 * handles short months, and quotients go through SafeDivide, so a zero day count or price yields
 * 0. Nothing is kept between calls; TimeAccountOf changes the floating-point rounding mode briefly
 * and puts it back.
 */
#include "TariffPeriod.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace orvelta {

QDate BillingDate(int year, int month, int billingDay) {
    const QDate first(year, month, 1);
    if (!first.isValid())
        return {};
    // Day 31 in February 2023 becomes 28, and a day of 0 becomes 1.
    return QDate(year, month, std::clamp(billingDay, 1, first.daysInMonth()));
}

int BillingDayOf(const QDate& start, int keptDay) {
    if (!start.isValid())
        return 0;
    // With start 28.02.2023 and 31 kept, this returns 31; taking 28 instead would move later
    // periods to the 28th for good.
    if (keptDay >= 1 && keptDay <= 31 && BillingDate(start.year(), start.month(), keptDay) == start)
        return keptDay;
    return start.day();
}

QDate PeriodEnd(const QDate& start, int billingDay) {
    if (!start.isValid())
        return {};
    // Gives just the year and month: addMonths shortens 31.01. to 28.02. and so cannot skip
    // February.
    const QDate nextMonth = start.addMonths(1);
    return BillingDate(nextMonth.year(), nextMonth.month(), billingDay > 0 ? billingDay : start.day());
}

QDate PeriodStartHolding(int billingDay, const QDate& today) {
    if (!today.isValid())
        return {};
    const QDate inThisMonth = BillingDate(today.year(), today.month(), billingDay);
    if (inThisMonth <= today)
        return inThisMonth;
    const QDate lastMonth = today.addMonths(-1);
    return BillingDate(lastMonth.year(), lastMonth.month(), billingDay);
}

int DaysLeft(const QDate& periodEnd, const QDate& today) {
    if (!periodEnd.isValid() || !today.isValid())
        return 0;
    const qint64 days = today.daysTo(periodEnd);
    // The cap keeps a very distant date from overflowing int.
    return days > 0 ? static_cast<int>(std::min<qint64>(days, 1 << 30)) : 0;
}

double SafeDivide(double a, double b) {
    if (b == 0.0)
        return 0.0;
    const double r = a / b;
    // A tiny non-zero divisor can still overflow to infinity.
    return std::isfinite(r) ? r : 0.0;
}

double BudgetMinutes(const TTarifRec& t, bool& hasBudget) {
    hasBudget = true;
    if (t.TimeLimit > 0)
        return t.TimeLimit;
    if (t.CostLimit > 0)
        return SafeDivide(t.CostLimit, t.PricePerMinute);
    hasBudget = false;
    return 0;
}

double TimeAccountOf(const TTarifRec& t, int daysLeft) {
    bool hasBudget = false;
    const double budget = BudgetMinutes(t, hasBudget);
    if (!hasBudget)
        return 0;
    // A cost limit with price 0 is a division that failed.
    if (t.TimeLimit <= 0 && t.PricePerMinute == 0)
        return 0;
    // 600 minutes with 7200 seconds used and 8 days left: (600 - 120) / 8 = 60. Overuse makes it
    // negative.
    const double value = SafeDivide(budget - t.OnlineTime / 60.0, daysLeft);
    // Round half to even: nearbyint rounds in the current mode, which is
    // to-nearest-even unless someone changed it.
    const int oldMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(oldMode);
    return std::isfinite(rounded) ? rounded : 0;
}

double DayQuotaOf(const TTarifRec& t, int daysLeft) {
    if (t.TimeLimit > 0)
        return SafeDivide(t.TimeLimit - t.OnlineTime / 60.0, daysLeft);
    if (t.CostLimit > 0) {
        // Money first, then minutes: 1000 cents, 3600 seconds at 2 cents, 10 days give 88 cents,
        // so 44 minutes a day.
        const double perDay = SafeDivide(t.CostLimit - t.OnlineTime / 60.0 * t.PricePerMinute, daysLeft);
        if (daysLeft == 0)
            return 0;
        return SafeDivide(perDay, t.PricePerMinute);
    }
    return 0;
}

bool HasTimeWindow(const TTarifRec& t) {
    return t.WindowFrom != t.WindowTo;
}

bool OutsideTimeWindow(const TTarifRec& t, int hour) {
    if (!HasTimeWindow(t))
        return false;
    const QTime from = timeOf(t.WindowFrom);
    const QTime to = timeOf(t.WindowTo);
    // A window that is no time of day (damaged record) limits nothing.
    if (!from.isValid() || !to.isValid())
        return false;
    // For 23 to 9, hour 12 lies in the gap and is outside.
    if (from.hour() > to.hour())
        return hour < from.hour() && hour > to.hour();
    return hour < from.hour() || hour > to.hour();
}

} // namespace orvelta
