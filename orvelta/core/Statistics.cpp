#include "Statistics.h"

#include "ConnectionLog.h"
#include "TariffChoice.h"
#include "TariffPeriod.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

namespace orvelta {

void TUsage::Add(const TConnectionRec& rec) {
    ++Calls;
    Seconds += rec.Seconds;
    if (std::isfinite(rec.Cost))
        Cost += rec.Cost;
    // Each 32-bit counter wrapped modulo 2^32; its count is the unsigned value.
    Bytes += static_cast<std::uint32_t>(rec.BytesReceived);
    Bytes += static_cast<std::uint32_t>(rec.BytesSent);
}

namespace {

// The day number of a TDateTime (its integer part), or a value outside every
// period for one that is no date.
qint64 DayNumber(TDateTime v) {
    if (!std::isfinite(v) || std::fabs(v) > 1e7)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(v));
}

qint64 DayNumber(const QDate& d) {
    return static_cast<qint64>(std::llround(toTDateTime(d)));
}

// Where a tariff's figures are summed: its period bounds as day numbers.
struct TBuckets {
    qint64 Bounds[StatisticsPeriods + 1] = {}; // period starts, oldest first, then the current end
};

} // namespace

common::IoStatus CollectStatistics(const QString& logFile, const QList<TTarifRec>& tarife, const QDate& today,
                                   TStatistics& out) {
    out = TStatistics{};
    out.Today = today;
    QList<TBuckets> buckets;
    // Stored entry name -> the tariff that counts a call of it, per hour of
    // the call's start (filled as the log names each entry).
    QHash<QString, std::array<int, 24>> byAccount;
    for (int i = 0; i < tarife.size(); ++i) {
        const TTarifRec& t = tarife[i];
        TTariffFigures figures;
        figures.Index = i;
        figures.Name = t.Name;
        figures.Forecast = ForecastOf(t, today);
        const TForecast& f = figures.Forecast;
        figures.ChartsMoney =
            f.Kind == TLimitKind::Cost || (f.Kind == TLimitKind::None && (t.PricePerMinute > 0 || t.DialInFee > 0));
        TBuckets b;
        if (f.PeriodStart.isValid()) {
            // The periods before the current one, each a month before the next.
            for (int k = 0; k < StatisticsPeriods; ++k) {
                const QDate start = f.PeriodStart.addMonths(k - (StatisticsPeriods - 1));
                const QDate end =
                    k + 1 < StatisticsPeriods ? f.PeriodStart.addMonths(k + 1 - (StatisticsPeriods - 1)) : f.PeriodEnd;
                figures.Periods << TPeriodFigure{start, end, {}};
                b.Bounds[k] = DayNumber(start);
            }
            b.Bounds[StatisticsPeriods] = DayNumber(f.PeriodEnd);
            const int days = std::clamp(f.DaysBegun, 0, f.PeriodDays);
            for (int d = 0; d < days; ++d)
                figures.Days << TDayFigure{f.PeriodStart.addDays(d), {}};
        }
        out.Tariffs << figures;
        buckets << b;
    }

    if (!QFileInfo::exists(logFile))
        return {};
    int torn = 0;
    const common::IoStatus st = ReadAllLogRecords(
        logFile,
        [&](const TConnectionRec& rec) {
            ++out.LoggedCalls;
            auto it = byAccount.find(rec.Account);
            if (it == byAccount.end()) {
                std::array<int, 24> byHour{};
                for (int hour = 0; hour < 24; ++hour)
                    byHour[hour] = TarifForEntry(tarife, rec.Account, hour);
                it = byAccount.insert(rec.Account, byHour);
            }
            const QTime start = timeOf(rec.StartTime);
            if (!start.isValid())
                return;
            const int index = (*it)[start.hour()];
            if (index < 0)
                return;
            TTariffFigures& figures = out.Tariffs[index];
            if (figures.Periods.isEmpty())
                return;
            const TBuckets& b = buckets[index];
            const qint64 day = DayNumber(rec.StartTime);
            if (day < b.Bounds[0] || day >= b.Bounds[StatisticsPeriods])
                return;
            const qint64* slot = std::upper_bound(b.Bounds, b.Bounds + StatisticsPeriods + 1, day);
            figures.Periods[static_cast<int>(slot - b.Bounds) - 1].Use.Add(rec);
            const qint64 inPeriod = day - b.Bounds[StatisticsPeriods - 1];
            if (inPeriod >= 0 && inPeriod < figures.Days.size())
                figures.Days[static_cast<int>(inPeriod)].Use.Add(rec);
        },
        torn);
    out.TornBytes = torn;
    return st;
}

} // namespace orvelta
