/*
 * Finds in one pass the last tariff naming the entry and the last that also holds the hour.
 */
#include "TariffChoice.h"

#include "TariffPeriod.h"

namespace orvelta {

int TarifForEntry(const QList<TTarifRec>& tarife, const QString& storedEntryName, int hour) {
    if (storedEntryName.isEmpty())
        return -1;
    int lastMatching = -1;
    int lastHolding = -1;
    for (int i = 0; i < tarife.size(); ++i) {
        // Both sides are compared in stored form, because a name cut for storage would otherwise
        // not match.
        if (StoredEntryName(tarife[i].EntryName) != storedEntryName)
            continue;
        lastMatching = i;
        if (!OutsideTimeWindow(tarife[i], hour))
            lastHolding = i;
    }
    return lastHolding >= 0 ? lastHolding : lastMatching;
}

} // namespace orvelta
