#pragma once
// A program folder that a system package installed (the Debian package puts it
// into /opt/orvelta) holds the empty marker file ".packaged". Such a folder
// belongs to the package manager: Orvelta keeps its data files elsewhere and
// the updater changes nothing in it.
#include <QFileInfo>
#include <QString>

namespace common {

inline constexpr char kPackagedMarker[] = ".packaged";

// dir without a trailing separator.
inline bool IsPackagedInstall(const QString& dir) {
    return QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(kPackagedMarker));
}

} // namespace common
