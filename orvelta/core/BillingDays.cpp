/*
 * Resolves a tariff's billing day through an in-memory cache in front of an optional registry
 * store. Of and Keep both go through Kept, which fills the cache on first use. Keep updates the
 * cache before it tries the store.
 */
#include "BillingDays.h"

#include "DateTime.h"
#include "TariffPeriod.h"

namespace orvelta {

namespace {

const QString kBillingDaysKey = QStringLiteral("Software\\Orvelta\\BillingDays");

} // namespace

TBillingDays::TBillingDays() = default;
TBillingDays::~TBillingDays() = default;

void TBillingDays::UseStore(std::uint32_t hive) {
    m_store = std::make_unique<common::Registry>(hive);
    // Cached days, zeros included, would otherwise hide the new store's values; days held only in
    // memory are dropped, not carried over.
    m_kept.clear();
}

int TBillingDays::Kept(const QString& valueName) const {
    const auto found = m_kept.constFind(valueName);
    if (found != m_kept.constEnd())
        return *found;
    int day = 0;
    if (m_store && m_store->OpenKeyReadOnly(kBillingDaysKey)) {
        day = m_store->ReadInteger(valueName).value_or(0);
        m_store->CloseKey();
    }
    // Zero is cached too, so a missing or out-of-range value (45 becomes 0) is not read again.
    m_kept.insert(valueName, day >= 1 && day <= 31 ? day : 0);
    return m_kept.value(valueName);
}

int TBillingDays::Of(const QString& user, const TTarifRec& t) const {
    return BillingDayOf(dateOf(t.StartDate), Kept(TarifSettingsName(user, t.Name)));
}

void TBillingDays::Keep(const QString& user, const TTarifRec& t, int day) {
    if (day < 1 || day > 31)
        return;
    const QString valueName = TarifSettingsName(user, t.Name);
    // After a failed write the cache already holds day, so repeating the call returns here without
    // another attempt.
    if (Kept(valueName) == day)
        return;
    m_kept.insert(valueName, day);
    // A store that cannot be written keeps the day for this run; the next
    // start falls back to StartDate's day.
    if (m_store && m_store->OpenKey(kBillingDaysKey, true)) {
        m_store->WriteInteger(valueName, day);
        m_store->CloseKey();
    }
}

} // namespace orvelta
