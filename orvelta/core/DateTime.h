#pragma once
// TDateTime: an IEEE double counting days since 30 December 1899, local time.
// The integer part is the date, the fraction the time of day. Before the epoch
// the integer part still names the day and the fraction's amount is the time
// (-1.25 is 29 December 1899, 06:00), as in the Delphi runtime.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace orvelta {

using TDateTime = double;

// Day 0.
QDate tdateTimeEpoch();

TDateTime toTDateTime(const QDate& date);
// The local wall-clock date and time of dt (its zone is not otherwise used).
TDateTime toTDateTime(const QDateTime& dt);
TDateTime toTDateTime(const QDate& date, const QTime& time);

// Whole days and milliseconds of the day; the time is rounded to the nearest
// millisecond. Values that are not finite or lie outside years 1..9999 give
// an invalid QDate/QTime/QDateTime.
QDate dateOf(TDateTime value);
QTime timeOf(TDateTime value);
// Local date-time (Qt::LocalTime) of value.
QDateTime toQDateTime(TDateTime value);

} // namespace orvelta
