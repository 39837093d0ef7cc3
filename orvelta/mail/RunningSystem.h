#pragma once
// The name of the running operating system for the error report's list, from
// os-release (freedesktop.org): lines of KEY=value, the value bare or in
// single or double quotes, where a backslash keeps the next character as it
// is; "#" starts a comment line.
//
//   PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
//   NAME="Debian GNU/Linux"
//   VERSION="12 (bookworm)"
//
// PRETTY_NAME is the name; without one, NAME and VERSION joined by a blank.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvelta::mail {

// The name that the text of an os-release file gives; empty when it names none.
QString RunningSystemName(const QByteArray& osRelease);

// The files that hold it, the first that exists counts.
QStringList OsReleaseFiles();

// The name from the first of files that can be read; empty when none can.
QString ReadRunningSystemName(const QStringList& files = OsReleaseFiles());

} // namespace orvelta::mail
