/*
 * Derives the path of one desktop file at construction, and every later call goes by that path. No
 * on/off state is cached, so a file added or deleted by another program shows at the next Exists.
 * Set returns failures as text for the caller to show.
 */
#include "Autostart.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvelta {

TXdgAutostart::TXdgAutostart(QString configDir) {
    if (configDir.isEmpty())
        configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    m_path = configDir + QStringLiteral("/autostart/orvelta.desktop");
}

bool TXdgAutostart::Exists() const {
    return QFileInfo::exists(m_path);
}

QString DesktopExecArgument(const QString& argument) {
    QString quoted;
    for (QChar c : argument) {
        // Example: a$b becomes a\$b here and a\\$b after the doubling below, while a single
        // backslash ends up as four. The doubling has to come after this loop, because it must
        // also cover the backslashes added here.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The value is a string of the file: its own escape doubles every backslash.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString TXdgAutostart::Set(bool on, const QString& executable) {
    if (!on) {
        QFile file(m_path);
        if (file.exists() && !file.remove())
            return file.errorString();
        return {};
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QFileInfo(m_path).absolutePath());
    // A single arg call does not scan the inserted text again, so a percent sign from the
    // executable's path is never taken for a placeholder.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Orvelta\n"
                                         "Comment=Online-Zeit, Traffic und Kosten der Einwahlverbindungen\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(DesktopExecArgument(executable));
    const IoStatus written = replaceFileAtomically(m_path, entry.toUtf8());
    return written.ok() ? QString() : written.message();
}

} // namespace orvelta
