#pragma once
// Which of the tariffs that name one dial-up entry counts a connection at an
// hour of the day.
//
// Several tariffs may share a line, each for its own hours: a night tariff
// 23:00-09:00 and a day tariff 09:00-23:00 on one entry. At an hour the tariff
// whose time window holds that hour counts (a tariff without a window holds
// every hour); when several hold it, the later one in Tarife; when none
// does, the later of them all, whose window then hangs the connection up.
// Windows are compared in whole hours (see OutsideTimeWindow), so the two
// windows above both hold the hours 9 and 23, which go to the later tariff.
//
// The tick asks at every second, so a call goes on with the tariff that holds
// the hour now; the statistics ask at a logged call's start.

#include "TariffRecord.h"

#include <QList>
#include <QString>

namespace orvelta {

// The index in tarife of the tariff that counts a connection of the entry
// storedEntryName (the form the tariff file and the log keep) at hour, or -1
// when no tariff names that entry. An empty name matches no tariff.
int TarifForEntry(const QList<TTarifRec>& tarife, const QString& storedEntryName, int hour);

} // namespace orvelta
