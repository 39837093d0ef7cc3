/*
 * Turns a tariff's use into alerts, comparing it on each Check with one precomputed threshold, so
 * that a pass without a change or a crossing touches neither the store nor the forecast. Arm fills
 * a tariff's slot from its forecast and the stored fired levels, SetNext derives the threshold
 * from both, and Store saves the fired levels after a crossing. Slots match the tariffs by index
 * and hold for one user at a time. The level list has to be ascending.
 */
#include "Alerts.h"

#include "AtomicFile.h"
#include "GermanFormats.h"
#include "IniText.h"
#include "TariffPeriod.h"

#include <algorithm>
#include <cmath>

namespace orvelta {

namespace {

const QString kAlertsKey = QStringLiteral("Software\\Orvelta\\Alerts");

QString LimitName(TLimitKind kind) {
    return kind == TLimitKind::Time ? QStringLiteral("Zeitlimits") : QStringLiteral("Kostenlimits");
}

QString Days(int n) {
    return n == 1 ? QStringLiteral("1 Tag") : QStringLiteral("%1 Tage").arg(n);
}

TAlert MakeAlert(int index, const TTarifRec& t, int level, const QDate& today) {
    TAlert alert;
    alert.Tarif = index;
    alert.Name = t.Name;
    alert.Level = level;
    alert.Forecast = ForecastOf(t, today);
    const TForecast& f = alert.Forecast;
    alert.Title = QStringLiteral("Orvelta: %1 % des %2").arg(level).arg(LimitName(f.Kind));
    const QString used = QStringLiteral("%1 von %2").arg(FormatUse(f.Kind, f.Used), FormatUse(f.Kind, f.Limit));
    const QString left = f.Used >= f.Limit
                             ? QStringLiteral("Nichts mehr übrig; der Zeitraum läuft noch %1.").arg(Days(f.DaysLeft))
                             : QStringLiteral("Übrig: %1 für %2.").arg(FormatUse(f.Kind, f.Left()), Days(f.DaysLeft));
    alert.Message = QStringLiteral("Der Tarif „%1“ hat %2 % seines %3 erreicht (%4). %5")
                        .arg(t.Name)
                        .arg(level)
                        .arg(LimitName(f.Kind), used, left);
    return alert;
}

} // namespace

QList<int> ParseAlertLevels(const QString& text) {
    QList<int> levels;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int level = part.trimmed().toInt(&ok);
        if (ok && level >= 1 && level <= 1000 && !levels.contains(level))
            levels << level;
    }
    // Ascending order lets SetNext stop at the first level not fired; "90, 75,x,75" gives 75, 90.
    std::sort(levels.begin(), levels.end());
    return levels;
}

QList<int> ReadAlertLevels(const QString& programDir) {
    QByteArray bytes;
    if (!common::readWholeFile(programDir + QStringLiteral("/orvelta.ini"), bytes, 1 << 20))
        return {};
    const common::IniText ini = common::IniText::parse(bytes);
    return ParseAlertLevels(ini.value(QStringLiteral("Alerts"), QStringLiteral("Levels"), QString()));
}

TAlertWatch::TAlertWatch(QList<int> levels, std::uint32_t hive) : m_levels(std::move(levels)), m_store(hive) {}

QString TAlertWatch::ValueName(const QString& user, const QString& tarifName) {
    return TarifSettingsName(user, tarifName);
}

void TAlertWatch::SetNext(TArmed& a, double limit) {
    a.NextAt = std::numeric_limits<double>::infinity();
    // With a limit of 20 and levels 75, 90 and 100, a slot that has fired 75 waits for 20 * 90 /
    // 100 = 18; once all have fired, infinity stays and no finite use reaches it.
    for (int level : m_levels) {
        if (!a.Fired.contains(level)) {
            a.NextAt = limit * level / 100.0;
            return;
        }
    }
}

void TAlertWatch::Arm(TArmed& a, const TTarifRec& t, const QDate& today) {
    a = TArmed{};
    // Set before the early return, so a tariff without a running limit is not armed again on each
    // Check; its threshold stays infinite.
    a.Valid = true;
    a.Name = t.Name;
    a.StartDate = t.StartDate;
    a.CostLimit = t.CostLimit;
    a.TimeLimit = t.TimeLimit;
    const TForecast f = ForecastOf(t, today);
    // A period that is over, or a tariff without a limit, fires nothing.
    if (f.Kind == TLimitKind::None || f.PeriodOver || !f.PeriodStart.isValid())
        return;
    a.Time = f.Kind == TLimitKind::Time;
    a.PeriodStart = f.PeriodStart;
    a.PeriodEnd = f.PeriodEnd;
    const QString valueName = ValueName(m_user, t.Name);
    // If the key cannot be opened, Fired stays empty and every level counts as new.
    if (m_store.OpenKey(kAlertsKey, true)) {
        const QString stored = m_store.ReadString(valueName);
        const QString period = f.PeriodStart.toString(Qt::ISODate);
        if (stored.section(QLatin1Char(':'), 0, 0) == period)
            a.Fired = ParseAlertLevels(stored.section(QLatin1Char(':'), 1));
        else if (!stored.isEmpty())
            m_store.DeleteValue(valueName); // the period started over
        m_store.CloseKey();
    }
    SetNext(a, f.Limit);
}

// The Fired list in memory already blocks a repeat, so a failed save only matters after a restart
// or re-arming.
void TAlertWatch::Store(const TArmed& a) {
    if (!m_store.OpenKey(kAlertsKey, true))
        return;
    QStringList levels;
    for (int level : a.Fired)
        levels << QString::number(level);
    m_store.WriteString(ValueName(m_user, a.Name),
                        a.PeriodStart.toString(Qt::ISODate) + QLatin1Char(':') + levels.join(QLatin1Char(',')));
    m_store.CloseKey();
}

QList<TAlert> TAlertWatch::Check(const QString& user, const QList<TTarifRec>& tarife, const QDate& today) {
    QList<TAlert> alerts;
    if (m_levels.isEmpty())
        return alerts;
    if (user != m_user) {
        m_user = user;
        // Dropping the slots makes the resize below fill in invalid ones, so each tariff is armed
        // from the new user's stored values.
        m_armed.clear();
    }
    if (m_armed.size() != tarife.size())
        m_armed.resize(tarife.size());
    for (int i = 0; i < tarife.size(); ++i) {
        const TTarifRec& t = tarife[i];
        TArmed& a = m_armed[i];
        // The name test also catches a list that was reordered, since slots go by index.
        if (!a.Valid || a.StartDate != t.StartDate || a.CostLimit != t.CostLimit || a.TimeLimit != t.TimeLimit ||
            a.Name != t.Name)
            Arm(a, t, today);
        const double use = a.Time ? t.OnlineTime / 60.0 : t.PeriodCost;
        // Negated, so that a use that is not a number is skipped too.
        if (!(use >= a.NextAt) || today >= a.PeriodEnd)
            continue;
        // Every level up to the use counts as fired; the highest new one is shown.
        const double limit = a.Time ? t.TimeLimit : t.CostLimit;
        // For a limit of 20 and a use of 18.5 with nothing fired, 75 (15) and 90 (18) are both
        // added and 90 is left as highest, because the levels ascend; the next threshold becomes
        // 20.
        int highest = 0;
        for (int level : m_levels) {
            if (use >= limit * level / 100.0 && !a.Fired.contains(level)) {
                a.Fired << level;
                highest = level;
            }
        }
        std::sort(a.Fired.begin(), a.Fired.end());
        SetNext(a, limit);
        Store(a);
        if (highest > 0)
            alerts << MakeAlert(i, t, highest, today);
    }
    return alerts;
}

} // namespace orvelta
