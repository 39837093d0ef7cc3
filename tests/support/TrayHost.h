#pragma once
// The tray host a test runs under, chosen by ORVELTA_TRAY_HOST:
//   xembed  an XEmbed tray (trayer, under a window manager: with-xvfb.sh
//           WITH_TRAY=1 WITH_WM=1); clicks are real pointer clicks on the
//           icon's window (xdotool, through the X server's XTest).
//   sni     the StatusNotifierItem host of tests/support on the session bus
//           (with-xvfb.sh WITH_BUS=1); clicks are the host's calls of the
//           item's Activate, SecondaryActivate and ContextMenu.
// Start() must run before the program's first tray icon: Qt decides once
// per process whether it shows icons as D-Bus items.
#include <QRect>
#include <QString>

#include <memory>

class QProcess;
class QSystemTrayIcon;

// Where the X server shows the tray icon's window (Qt's own window for it, a
// QSystemTrayIconSys, which an XEmbed tray reparents into its own): the tray
// embeds the icon a moment after it is shown, and Qt learns where it went later
// still. Waits until the window is viewable and stays put between two looks;
// an invalid rectangle when it never does.
QRect TrayIconOnServer();

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // The host ORVELTA_TRAY_HOST names, started; nullptr (and a test failure
    // message in *error) when it cannot run.
    static std::unique_ptr<TrayHost> FromEnvironment(QString* error);

    virtual QString Name() const = 0;
    // Clicks the icon; false (with a test failure) when the click did not reach it.
    virtual bool LeftClick(QSystemTrayIcon& icon) = 0;
    virtual bool RightClick(QSystemTrayIcon& icon) = 0;
    virtual bool MiddleClick(QSystemTrayIcon& icon) = 0;
};
