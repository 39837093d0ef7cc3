#pragma once
// The figures of the statistics window: per tariff of the current user its
// forecast, its use per day of the current period and per period for the
// last 12 periods, summed from the connection log.
//
// A logged call belongs to the tariff that was active at its start: of the
// tariffs whose stored entry name equals its Account, the one whose time
// window holds the hour of its StartTime, as the tick finds it
// (TarifForEntry); a call that went on across a window boundary counts whole
// on that tariff. It belongs to the day and period of its StartTime (a call
// over midnight counts on the day it began). The log holds finished calls only: a running call is in the
// tariff's own counters (and the forecast) but not yet in these figures.

#include "ConnectionRecord.h"
#include "Forecast.h"
#include "IoStatus.h"
#include "TariffRecord.h"

#include <QDate>
#include <QList>
#include <QString>

namespace orvelta {

struct TUsage {
    int Calls = 0;
    qint64 Seconds = 0;
    double Cost = 0; // cents
    qint64 Bytes = 0;

    void Add(const TConnectionRec& rec);
};

struct TDayFigure {
    QDate Day;
    TUsage Use;
};

struct TPeriodFigure {
    QDate Start;
    QDate End; // the day the next period begins
    TUsage Use;
};

struct TTariffFigures {
    int Index = -1;
    QString Name;
    TForecast Forecast;
    // The charts show money for a tariff with a cost limit and for one that
    // costs anything; online minutes for one with a time limit or for free.
    bool ChartsMoney = true;
    QList<TDayFigure> Days;       // the current period from its first day to today
    QList<TPeriodFigure> Periods; // the last 12 periods, oldest first, the current one last
};

struct TStatistics {
    QDate Today;
    QList<TTariffFigures> Tariffs;
    qint64 LoggedCalls = 0; // every complete record of the log, any tariff or user
    int TornBytes = 0;
};

constexpr int StatisticsPeriods = 12;

// Reads the log at logFile once. A missing log gives empty figures (it is no
// error: there were no calls yet); one that cannot be read is reported.
common::IoStatus CollectStatistics(const QString& logFile, const QList<TTarifRec>& tarife, const QDate& today,
                                   TStatistics& out);

} // namespace orvelta
