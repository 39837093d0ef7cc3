#pragma once
// What the fault matrices share about the fault shim (tests/support/FaultShim.c):
// the call groups it can fail, the errnos the matrices use, and the counting
// run's file.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace faults {

// Every group of calls the shim counts and fails (FAULT_CALL).
inline const QStringList FaultGroups{"open",  "read",  "write", "fsync",    "rename", "unlink",
                                     "mkdir", "rmdir", "link",  "truncate", "chmod",  "utime"};
inline const QStringList FaultErrnos{"EIO", "ENOSPC", "EACCES"};

// The counting run's FAULT_COUNTS file: group -> calls made inside FAULT_DIR.
inline QMap<QString, int> ReadFaultCounts(const QString& path) {
    QMap<QString, int> counts;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return counts;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            counts.insert(QString::fromLatin1(parts[0]), parts[1].toInt());
    }
    return counts;
}

} // namespace faults
