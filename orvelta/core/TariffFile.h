#pragma once
// The per-user tariff file (".tfd"):
//
//   offset 0    52 bytes  TTarifHeader (LastIndex = records - 1, Version 3)
//   offset 52   48 bytes  Totals
//   offset 100  344 bytes per record, LastIndex + 1 records
//
// Version-2 files have 248-byte records (see decodeTarifRecV2); any version
// other than 2 is read with 344-byte records. Saving always writes version 3.
// The path comes from the user list (key "file" of the user's section).
//
// Passwords: the file holds the Password field empty. Saving files each
// non-empty password in the secret store under the key
//     "<tariff file path>#<index>"
// (the path as the user list names it, the tariff's index in the file), removes
// the keys of tariffs with an empty password and of indexes past the last
// tariff; loading fills an empty field from there. A file written before this
// rule keeps its clear password in memory; the next save moves it.

#include "IoStatus.h"
#include "SecretStore.h"
#include "TariffRecord.h"

#include <QList>
#include <QString>

namespace orvelta {

QString passwordKey(const QString& tarifFilePath, int index);

// Records read from one file at most (34 MB); a header announcing more belongs
// to a damaged file, read like one whose records are cut short.
constexpr int MaxTarife = 100000;

struct LoadTarifReport {
    enum class Outcome {
        Loaded,       // all records read
        NotInList,    // no "file" key for the user: nothing changed
        Missing,      // the file does not exist: the user's section was erased
        Unreadable,   // it exists but could not be opened: the user list is left alone
        ShortHeader,  // header or totals cut short: no tariffs
        ShortRecords, // a record cut short: the records before it were loaded
    };
    Outcome outcome = Outcome::Loaded;
    QString path;
    common::IoStatus openStatus; // with Missing/Unreadable
    common::IoStatus listStatus; // the user list could not be read (NotInList) or written back (Missing)
    QString secretError;         // the secret store could not be read (passwords stay unknown)
};

// Replaces tarife (and totals, when the totals block was read whole) with the
// contents of user's tariff file.
LoadTarifReport LoadTarifFile(const QString& programDir, const QString& user, QList<TTarifRec>& tarife, Totals& totals,
                              SecretStore& secrets);

struct SaveTarifReport {
    common::IoStatus file; // failure (also: user list unreadable): nothing was changed on disk or in the store
    QString secretError;   // the file was written, but the store refused a password
    QString path;          // the tariff file, whose path names its passwords' keys
    bool ok() const { return file.ok() && secretError.isEmpty(); }
};

// Writes header, totals and tarife to user's tariff file, replacing it
// atomically; nothing is written when the user is not in the list. A file that
// held less than its header announces is first kept as "<file>.bak". Updates
// the in-memory password state of tarife (passwords recovered from the store).
SaveTarifReport SaveTarifFile(const QString& programDir, const QString& user, QList<TTarifRec>& tarife,
                              const Totals& totals, SecretStore& secrets);

// Parses a whole tariff file the way LoadTarifFile reads it, without the user
// list or the secret store (for tools and the fuzzer). Returns false when the
// header or totals are cut short; complete stays false when records are missing.
struct ParsedTarifFile {
    TTarifHeader header;
    Totals totals;
    QList<TTarifRec> tarife;
    bool complete = false;
};
bool parseTarifFile(QByteArrayView bytes, ParsedTarifFile& out);

} // namespace orvelta
