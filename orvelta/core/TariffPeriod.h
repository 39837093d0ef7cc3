#pragma once
// The arithmetic of a tariff's monthly accounting period and its budget:
// period end, days left, the daily time window, time account and daily quota.
// Plain functions of their inputs; the tick applies them to the active tariff.

#include "TariffRecord.h"

#include <QDate>

namespace orvelta {

// The day of the month a tariff's periods start on (1 to 31) is its billing
// day. In a month that lacks that day the period starts on the month's last
// day, and the next one on the billing day again: 31 -> 28.02. -> 31.03. ->
// 30.04.

// The date in year and month on which a period of billingDay starts.
QDate BillingDate(int year, int month, int billingDay);

// The billing day of a period that started on start, given the day kept
// beside the tariff (0: none kept): the kept day when start is that day's date
// in its month, else start's own day (a start date set by hand to another day
// wins over what was kept).
int BillingDayOf(const QDate& start, int keptDay);

// The day the period that started on start ends (the next one begins): one
// calendar month later, on the billing day; December is followed by January.
// Without a billing day (0) start's own day counts. Invalid start: invalid.
QDate PeriodEnd(const QDate& start, int billingDay = 0);

// The start of the period that holds today: the latest date on the billing
// day that is not after today. The result r has r <= today < PeriodEnd(r).
QDate PeriodStartHolding(int billingDay, const QDate& today);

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
