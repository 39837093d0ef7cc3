#pragma once
// Where Orvelta keeps its data files: the user list (userlist.ini), the tariff
// files (*.tfd) and the connection log (dialup.otl).
#include <QString>

namespace orvelta {

// programDir is the executable's folder, without a trailing separator.
//
// A program folder the user can write to (the folder scripts/run installs, a
// copy unpacked into the home) keeps the data files beside the program:
// programDir itself. A folder the user cannot write to, or one that a system
// package installed (common::IsPackagedInstall, even for root, who could write
// there), gives the user's data folder: $XDG_DATA_HOME/orvelta, by default
// ~/.local/share/orvelta. That folder is created when missing, silently; when
// it cannot be created, the first data file that fails to open reports it.
QString DataDirectory(const QString& programDir);

} // namespace orvelta
