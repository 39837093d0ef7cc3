#pragma once
// The billing day of each tariff: the day of the month its periods start on.
//
// A period that starts on the 29th to 31st starts on the last day of a month
// that lacks that day (31.01. -> 28.02. -> 31.03.), so StartDate alone no
// longer tells the day; the tariff file has no field for it (its format is
// fixed). It is kept in the settings store, as the alerts are: under
// HKEY_CURRENT_USER "Software\Orvelta\BillingDays", one integer value per user
// and tariff, named as TarifSettingsName names it ("Anna (anna.tfd)|Tag" = 31).
// A tariff without a value, or whose StartDate was set to another day since,
// has StartDate's day.
//
// Without a store (the default: tests, orvelta-simulate) the days are kept in
// memory for the run only.

#include "Registry.h"
#include "TariffRecord.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace orvelta {

class TBillingDays {
public:
    TBillingDays();
    ~TBillingDays();

    // Keeps the days in the settings store under hive from now on.
    void UseStore(std::uint32_t hive);

    // The billing day of tariff t of user (BillingDayOf its StartDate and the
    // day kept); 0 for a tariff without a valid StartDate.
    int Of(const QString& user, const TTarifRec& t) const;
    // Keeps day as the billing day of tariff t of user; the store is written
    // only when the day kept changes.
    void Keep(const QString& user, const TTarifRec& t, int day);

private:
    int Kept(const QString& valueName) const;

    std::unique_ptr<common::Registry> m_store;
    mutable QHash<QString, int> m_kept; // value name -> day, 0 for none; read once per value
};

} // namespace orvelta
