/*
 * Picks the data folder afresh on each call and caches nothing, so a change of the program
 * folder's write permission can change the answer.
 */
#include "DataDirectory.h"

#include "PackagedInstall.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvelta {

QString DataDirectory(const QString& programDir) {
    if (QFileInfo(programDir).isWritable() && !common::IsPackagedInstall(programDir))
        return programDir;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvelta");
    QDir().mkpath(dir);
    return dir;
}

} // namespace orvelta
