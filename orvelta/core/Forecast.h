#pragma once
// Where a tariff's period is heading: the use so far against its limit, and
// the use expected at the period's end if it goes on at the same rate.
//
// The arithmetic, kept this plain so that users can follow it:
//   use       PeriodCost against CostLimit (cents), or OnlineTime / 60 against
//             TimeLimit (minutes); with both limits the time limit counts, as
//             everywhere else in the program; with neither there is no forecast
//   days begun  today - StartDate + 1 (dates only)
//   period days PeriodEnd - StartDate
//   rate      use / days begun;  forecast = rate x period days
//   reached   when the forecast exceeds the limit (or the use already reached
//             it): on day k = ceil(limit / rate) of the period, the date
//             StartDate + k - 1
// No forecast while fewer than 2 days of the period have begun, or without use.
//
// A period whose end has passed (the program did not count on the day the
// next one began) is over: the forecast looks at the period today lies in,
// which has no use yet. A StartDate later than today was set by a wrong clock:
// the forecast looks at the period that holds today, with the use counted.
// Periods start on the tariff's billing day (0: StartDate's day).

#include "TariffRecord.h"

#include <QDate>
#include <QString>

namespace orvelta {

enum class TLimitKind { None, Cost, Time };

struct TForecast {
    TLimitKind Kind = TLimitKind::None;
    double Used = 0;  // cents (Cost) or minutes (Time) of the current period
    double Limit = 0; // in the same unit; 0 for None
    QDate PeriodStart;
    QDate PeriodEnd; // the day the next period begins
    int DaysBegun = 0;
    int PeriodDays = 0;
    int DaysLeft = 0;        // whole days from today to PeriodEnd, as the strip counts them
    bool PeriodOver = false; // the record's own period has ended (see above)
    bool Available = false;  // a forecast could be made
    double Rate = 0;         // use per day
    double Expected = 0;     // use at PeriodEnd at that rate
    bool Reached = false;    // the use has reached the limit
    bool Exceeds = false;    // the forecast exceeds the limit
    QDate ReachedOn;         // valid when Reached or Exceeds

    double Percent() const;         // use / limit in percent; 0 without a limit
    double ExpectedPercent() const; // forecast / limit in percent; 0 without a forecast
    double Left() const { return Limit - Used; }
};

TForecast ForecastOf(const TTarifRec& tarif, const QDate& today, int billingDay = 0);

// How the forecast was computed, e.g.
// "bei gleichem Verbrauch wie bisher (3,20 € pro Tag)"; empty without one.
QString ForecastBasis(const TForecast& f);
// The forecast in one sentence for a tooltip or the statistics window:
// "Prognose bis 31.03.2026: 99,20 € von 80,00 € (124 %), bei gleichem
// Verbrauch wie bisher (3,20 € pro Tag). Limit erreicht am 25.03.2026."
// "kein Limit, keine Prognose" and "noch keine Prognose" without one.
QString ForecastText(const TForecast& f);
// A use or limit in the forecast's unit: "12,50 €" or "1:02:03".
QString FormatUse(TLimitKind kind, double amount);
// What is left: "noch 12,50 € für 22 Tage", "Limit erreicht, noch 22 Tage",
// "kein Limit, noch 22 Tage".
QString LeftText(const TForecast& f);

} // namespace orvelta
