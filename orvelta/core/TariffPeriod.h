#pragma once
// The arithmetic of a tariff's monthly accounting period and its budget:
// period end, days left, the daily time window, time account and daily quota.
// Plain functions of their inputs; the tick applies them to the active tariff.

#include "TariffRecord.h"

#include <QDate>

namespace orvelta {

// The day one calendar month after start, with the same day number; a day
// number the next month lacks (29 to 31) falls on that month's last day, so
// a period always ends on a real date. Invalid start: invalid result.
QDate PeriodEnd(const QDate& start);

// The start of the period that today lies in: start itself while today is
// before PeriodEnd(start), else the start that the month changes would have
// given had each been counted on its day (each period starting on the day the
// one before ends). The result r always has r <= today < PeriodEnd(r), so the
// caught-up period is started once.
QDate CurrentPeriodStart(const QDate& start, const QDate& today);

// Whole days from today to periodEnd, never below 0 (0 also for an invalid end).
int DaysLeft(const QDate& periodEnd, const QDate& today);

// a / b, or 0 when b is 0 or the result is not a finite number: a failed
// division gives 0 for that value, and no inf or NaN reaches a file or a
// display.
double SafeDivide(double a, double b);

// The tariff's budget in minutes: TimeLimit when above 0, else
// CostLimit / PricePerMinute when the cost limit is above 0 (0 when the price
// is 0), else none (hasBudget false).
double BudgetMinutes(const TTarifRec& t, bool& hasBudget);

// (budget minutes - OnlineTime / 60) / days left, rounded to the nearest whole
// number with halves to the even neighbour; 0 without a budget or when the
// division fails.
double TimeAccountOf(const TTarifRec& t, int daysLeft);

// Minutes per remaining day, not rounded: with a time limit
// (TimeLimit - OnlineTime / 60) / days left; with a cost limit only
// (CostLimit - OnlineTime / 60 * price) / days left / price; else 0; a failed
// division gives 0.
double DayQuotaOf(const TTarifRec& t, int daysLeft);

// Whether the tariff has a daily window (the stored values differ).
bool HasTimeWindow(const TTarifRec& t);
// Whole-hour test: the window holds the hours from its start hour through its
// end hour, both included (08:30-17:15 holds 8 to 17). A window whose start
// hour is later than its end hour spans midnight: 23:00-09:00 holds 23 and 0
// to 9. A tariff without a window is never outside.
bool OutsideTimeWindow(const TTarifRec& t, int hour);

} // namespace orvelta
