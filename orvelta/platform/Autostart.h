// Starting the program with the desktop session: the XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/orvelta.desktop" (default ~/.config/autostart).
// The entry exists or not; there is no disabled state in between.
#pragma once

#include <QString>

namespace orvelta {

class TAutostart {
public:
    virtual ~TAutostart() = default;
    // Whether the program starts with the session.
    virtual bool Exists() const = 0;
    // Writes the entry for executable (on) or removes it (off). Removing an
    // absent entry changes nothing. Returns the system's message on failure,
    // an empty text on success.
    virtual QString Set(bool on, const QString& executable) = 0;
};

class TXdgAutostart : public TAutostart {
public:
    // configDir empty: $XDG_CONFIG_HOME, or ~/.config.
    explicit TXdgAutostart(QString configDir = {});
    bool Exists() const override;
    QString Set(bool on, const QString& executable) override;
    QString Path() const { return m_path; }

private:
    QString m_path;
};

// One argument of a desktop entry's Exec key, quoted as the Desktop Entry rules
// want it: in double quotes, with '"', '`', '$' and '\' escaped by a backslash,
// then the string escaping of the file (a backslash written twice) and '%' as "%%".
QString DesktopExecArgument(const QString& argument);

} // namespace orvelta
