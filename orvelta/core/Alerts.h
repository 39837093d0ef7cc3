#pragma once
// Alerts at levels of a tariff's limit (75 %, 90 %, 100 % of its cost or time
// limit): each level fires once per tariff and period, across restarts.
//
// What has fired is kept in the settings store, not in the tariff file (its
// format is fixed): under HKEY_CURRENT_USER "Software\Orvelta\Alerts", one
// value per user and tariff, named "<user>|<tariff name>" ("/" and "\" in
// either become "_"), holding the period's start and the levels fired in it:
// "2026-03-01:75,90". A value for another period start counts as nothing
// fired and is removed when the tariff is armed for the new period.
//
// The tick calls Check every processed second. For every tariff it compares
// the use with the next level's threshold, worked out when the tariff was
// armed; only a tariff whose name, start date or limits changed is armed
// again (reading the store), and only a level crossed writes to it.

#include "Forecast.h"
#include "Registry.h"

#include <QDate>
#include <QList>
#include <QString>

#include <limits>

namespace orvelta {

// The levels in percent from a text such as "75,90,100": whole numbers from 1
// to 1000, sorted, each once; anything else in the list is skipped. Empty
// text: no levels.
QList<int> ParseAlertLevels(const QString& text);
// [Alerts] Levels from orvelta.ini in programDir; no file or no key: none.
QList<int> ReadAlertLevels(const QString& programDir);

struct TAlert {
    int Tarif = -1; // index in Tarife
    QString Name;
    int Level = 0; // percent
    TForecast Forecast;
    QString Title;   // "Orvelta: 90 % des Kostenlimits"
    QString Message; // names the tariff, the level and what is left
};

class TAlertWatch {
public:
    // hive: the settings store's root key (tests may pick another).
    explicit TAlertWatch(QList<int> levels, std::uint32_t hive = common::Registry::HKEY_CURRENT_USER);

    const QList<int>& Levels() const { return m_levels; }

    // The alerts due for the current user's tariffs today, at most one per
    // tariff: the highest level reached that had not fired yet (a jump from
    // 50 % to 100 % fires only 100; 75 and 90 count as fired with it).
    QList<TAlert> Check(const QString& user, const QList<TTarifRec>& tarife, const QDate& today);

    // The store's value name for a user's tariff.
    static QString ValueName(const QString& user, const QString& tarifName);

private:
    struct TArmed {
        QString Name;
        double StartDate = 0, CostLimit = 0, TimeLimit = 0;
        bool Valid = false;
        bool Time = false; // the use is OnlineTime / 60, else PeriodCost
        QDate PeriodEnd;   // nothing fires from this day on (the period is over)
        QDate PeriodStart;
        QList<int> Fired;
        double NextAt = std::numeric_limits<double>::infinity(); // use at which the next level fires
    };
    void Arm(TArmed& a, const TTarifRec& t, const QDate& today);
    void SetNext(TArmed& a, double limit);
    void Store(const TArmed& a);

    QList<int> m_levels;
    common::Registry m_store;
    QString m_user;
    QList<TArmed> m_armed;
};

} // namespace orvelta
