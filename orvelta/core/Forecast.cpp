/*
 * Turns a tariff record and a day into a forecast, and the forecast into German sentences.
 * ForecastOf works in a fixed order: limit and use, then the period, then the rate and the day the
 * limit is reached, each step reading what the earlier ones set. The percentages and the text
 * functions work from the finished TForecast alone.
 */
#include "Forecast.h"

#include "DateTime.h"
#include "GermanFormats.h"
#include "TariffPeriod.h"

#include <cmath>

namespace orvelta {

namespace {

double Finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

QString Days(int n) {
    return n == 1 ? QStringLiteral("1 Tag") : QStringLiteral("%1 Tage").arg(n);
}

} // namespace

double TForecast::Percent() const {
    return Kind == TLimitKind::None ? 0.0 : SafeDivide(Used * 100.0, Limit);
}

double TForecast::ExpectedPercent() const {
    return Available ? SafeDivide(Expected * 100.0, Limit) : 0.0;
}

TForecast ForecastOf(const TTarifRec& t, const QDate& today, int billingDay) {
    TForecast f;
    // A limit that is zero, negative or not finite counts as absent, so an infinite time limit
    // still lets the cost limit apply. An OnlineTime of 5400 seconds becomes a use of 90 minutes.
    if (t.TimeLimit > 0 && std::isfinite(t.TimeLimit)) {
        f.Kind = TLimitKind::Time;
        f.Limit = t.TimeLimit;
        f.Used = Finite(t.OnlineTime) / 60.0;
    } else if (t.CostLimit > 0 && std::isfinite(t.CostLimit)) {
        f.Kind = TLimitKind::Cost;
        f.Limit = t.CostLimit;
        f.Used = Finite(t.PeriodCost);
    }
    QDate start = dateOf(t.StartDate);
    if (!start.isValid() || !today.isValid())
        return f;
    if (billingDay <= 0)
        billingDay = start.day();
    // PeriodEnd is the first day after the period, hence >=. The use has to be cleared before
    // Reached and the rate are computed from it.
    if (today >= PeriodEnd(start, billingDay)) {
        f.PeriodOver = true;
        start = PeriodStartHolding(billingDay, today);
        f.Used = 0;
    } else if (start > today) {
        start = PeriodStartHolding(billingDay, today);
    }
    f.PeriodStart = start;
    f.PeriodEnd = PeriodEnd(start, billingDay);
    f.PeriodDays = static_cast<int>(start.daysTo(f.PeriodEnd));
    f.DaysBegun = static_cast<int>(start.daysTo(today)) + 1;
    f.DaysLeft = DaysLeft(f.PeriodEnd, today);
    if (f.Kind == TLimitKind::None)
        return f;
    f.Reached = f.Used >= f.Limit;
    if (f.Used > 0 && f.PeriodDays >= 2 && f.DaysBegun >= 2 && f.DaysBegun <= f.PeriodDays) {
        f.Available = true;
        f.Rate = f.Used / f.DaysBegun;
        f.Expected = f.Rate * f.PeriodDays;
        f.Exceeds = f.Expected > f.Limit;
    }
    // Reached is enough without a rate: a limit passed on the period's first day still gets a
    // date.
    if ((f.Reached || f.Exceeds) && f.Used > 0 && f.DaysBegun >= 1) {
        // k = ceil(limit / rate) = ceil(limit x days begun / use), written so
        // that a whole quotient is not pushed over by rounding.
        const double q = f.Limit * f.DaysBegun / f.Used;
        const double whole = std::round(q);
        // With a limit of 8000, 10 days begun and a use of 3000, q is 26.67 and k is 27: 26 days
        // use 7800, 27 use 8100. A use far over the limit still gives day 1, not 0.
        const double k = std::max(1.0, std::fabs(q - whole) < 1e-9 * std::max(1.0, whole) ? whole : std::ceil(q));
        f.ReachedOn = start.addDays(static_cast<qint64>(std::min(k, 1e6)) - 1);
    }
    return f;
}

QString FormatUse(TLimitKind kind, double amount) {
    return kind == TLimitKind::Time ? FormatClock(amount * 60.0) : FormatEuro(amount);
}

QString ForecastBasis(const TForecast& f) {
    if (!f.Available)
        return {};
    return QStringLiteral("bei gleichem Verbrauch wie bisher (%1 pro Tag)").arg(FormatUse(f.Kind, f.Rate));
}

QString ForecastText(const TForecast& f) {
    if (f.Kind == TLimitKind::None)
        return QStringLiteral("kein Limit, keine Prognose");
    if (!f.Available)
        return f.Reached ? QStringLiteral("Limit erreicht, noch keine Prognose")
                         : QStringLiteral("noch keine Prognose");
    // PeriodEnd already belongs to the next period, so the sentence names the day before.
    QString text = QStringLiteral("Prognose bis %1: %2 von %3 (%4), %5.")
                       .arg(FormatGermanDate(f.PeriodEnd.addDays(-1)), FormatUse(f.Kind, f.Expected),
                            FormatUse(f.Kind, f.Limit), FormatPercent(f.ExpectedPercent()), ForecastBasis(f));
    if (f.Reached)
        text += QStringLiteral(" Limit erreicht.");
    else if (f.Exceeds)
        text += QStringLiteral(" Limit erreicht am %1.").arg(FormatGermanDate(f.ReachedOn));
    return text;
}

QString LeftText(const TForecast& f) {
    const QString days = QStringLiteral("noch %1").arg(Days(f.DaysLeft));
    if (f.Kind == TLimitKind::None)
        return QStringLiteral("kein Limit, %1").arg(days);
    // Tested before Left() is shown, which is zero or negative once the limit is reached.
    if (f.Reached)
        return QStringLiteral("Limit erreicht, %1").arg(days);
    return QStringLiteral("noch %1 für %2").arg(FormatUse(f.Kind, f.Left()), Days(f.DaysLeft));
}

} // namespace orvelta
