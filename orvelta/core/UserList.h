#pragma once
// The user list "userlist.ini" in the program directory: one section per user,
// named "<typed name> (<tariff file name>)", holding one key "file" with the
// tariff file's full path as it was when the user was added. The section name
// is the user's identity everywhere in the program.
//
// The routines take the program directory and the lists they fill as
// arguments; they keep no state and hold no file open between calls.

#include "IoStatus.h"
#include "TariffRecord.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvelta {

// The value LookupTarifPath gives for a user who is not in the list.
inline const QString NoTarifFile = QStringLiteral("error");

QString userListPath(const QString& programDir);

// Key "file" of section user (any case); "error" when the user, the key or the
// list itself is missing.
QString LookupTarifPath(const QString& programDir, const QString& user);
// The same, telling a list that exists but cannot be read (path is then
// "error" too) from one that has no such user.
common::IoStatus LookupTarifPath(const QString& programDir, const QString& user, QString& path);

// Creates the 100-byte tariff file of a new user (header and totals, no
// tariffs, LastOnlineDate = today) under the first free name among
// "<name>.tfd", "<name>0.tfd" ... "<name>999.tfd" (existence tested without
// regard to case) and appends its section. result: 0 when added, 999 when no
// name was free (nothing written). A name that cannot be a file name in the
// program directory (holding "/", "\", "]", a line break or NUL, or being "."
// or "..") fails with "Ungültiger Dateiname" and writes nothing.
common::IoStatus AddUser(const QString& programDir, const QString& typedName, const QDate& today, int& result);

// Erases the user's section (any case) and writes the list back. The tariff
// file stays on disk.
common::IoStatus RemoveUser(const QString& programDir, const QString& entry);

// Fills users with the section names in file order and writes the list back
// (creating an empty list when there was none).
common::IoStatus ListUsers(const QString& programDir, QStringList& users);

// The tariffs' names, index 0 upwards, so list position equals index.
void ListTarife(const QList<TTarifRec>& tarife, QStringList& names);

// Removes tarife[index]; later entries move down. Requires 0 <= index < size.
void DeleteTarif(QList<TTarifRec>& tarife, int index);

} // namespace orvelta
