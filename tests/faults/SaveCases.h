#pragma once
// The saves the fault tests drive, each as a small numbered sequence: the
// driver program performs generation g of a save, the tests check that what
// lies on disk is exactly some generation, never a mix. Shared by the driver
// and the tests, so both build the same contents.

#include "ConnectionLog.h"
#include "TariffFile.h"

#include <QDate>
#include <QString>

namespace faults {

// The user whose tariff file is saved, and the one that stays in the user list.
inline const QString TariffUser = QStringLiteral("anna (anna.tfd)");
inline const QString KeptUser = QStringLiteral("keep (keep.tfd)");
// A fixed day, so a new user's file has the same bytes in every run.
inline const QDate Today{2024, 5, 17};

// Tariffs and totals of generation g: 1 + g % 4 tariffs named "G<g>-<i>".
QList<orvelta::TTarifRec> TariffGeneration(int g);
orvelta::Totals TotalsGeneration(int g);
// The log's record number g (from 1).
orvelta::TConnectionRec LogRecord(int g);
// The user added by step g of the user-list sequence (odd steps add "u<g>",
// even steps remove the one the step before added).
QString AddedUserName(int g);
QString AddedUserEntry(int g);

// The tariff file of TariffUser in dir holds generation g, whole.
bool TariffFileIsGeneration(const QString& dir, int g, QString& why);
// The log holds records 1..n, in order, and possibly a torn tail; n is returned.
bool LogRecordsInOrder(const QString& dir, int& n, QString& why);
// The user list holds KeptUser and what step g of the sequence leaves, whole.
bool UserListIsStep(const QString& dir, int g, QString& why);

} // namespace faults
