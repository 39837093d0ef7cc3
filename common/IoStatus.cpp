/*
 * Turns errno values into the message a failed IoStatus carries; several values share one text, so
 * only code() still tells EACCES from EISDIR.
 */
#include "IoStatus.h"

#include <cerrno>

namespace common {

QString ioErrorText(int err) {
    switch (err) {
    case ENOENT:
        return QStringLiteral("Datei nicht gefunden");
    case ENOTDIR:
        return QStringLiteral("Pfad nicht gefunden");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return QStringLiteral("Dateizugriff verweigert");
    case EINVAL:
    case ENAMETOOLONG:
        return QStringLiteral("Ungültiger Dateiname");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk voll");
    // The number shown is the errno value itself: EIO, 5 on Linux, gives "E/A-Fehler 5".
    default:
        return QStringLiteral("E/A-Fehler %1").arg(err);
    }
}

IoStatus IoStatus::fromErrno(int err) {
    return failure(ioErrorText(err), err);
}

} // namespace common
