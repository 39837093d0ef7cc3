#pragma once
// Replacing a file as a whole: the new content goes into a temporary file in the
// same directory, is flushed to disk and then renamed over the old file, so a
// crash or a full disk leaves either the old or the new content, never a mix.

#include "IoStatus.h"

#include <QByteArray>
#include <QString>

namespace common {

// Writes data to path atomically. The new file gets the old file's permission
// bits, or those of any new file (0666 minus the umask) when path did not
// exist. On failure the old file is untouched and no temporary file is left behind.
IoStatus replaceFileAtomically(const QString& path, const QByteArray& data);

// Reads a whole file, at most maxBytes (a limit against hostile sizes).
// Fails with the errno text when the file cannot be opened or read, and with
// EFBIG when it is larger than maxBytes.
IoStatus readWholeFile(const QString& path, QByteArray& data, qint64 maxBytes);

} // namespace common
