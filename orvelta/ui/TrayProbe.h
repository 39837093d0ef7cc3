#pragma once
// Whether the desktop has a system tray, asked the cheap way first.
//
// Qt answers QSystemTrayIcon::isSystemTrayAvailable() by connecting to the
// session bus and asking for a StatusNotifierItem host before it looks for an
// XEmbed tray on the X server. Without a session bus, libdbus starts one
// (dbus-launch); with one, the connection still costs the start round trips.
// The XEmbed tray is one question to the X server that is already connected:
// when it answers yes, no bus is needed to know that a tray is there.

namespace orvelta {

// True when an X client owns the XEmbed tray selection (_NET_SYSTEM_TRAY_Sn of
// the default screen). False off X11 (offscreen, Wayland) and when nobody owns it.
bool XEmbedTrayPresent();

// XEmbedTrayPresent(), else Qt's own answer (which asks the session bus too).
bool SystemTrayPresent();

} // namespace orvelta
