/*
 * Finds an XEmbed tray with two questions over the X connection Qt already holds: which atom names
 * the tray selection, then which window owns it. A missing connection, atom or owner counts as no
 * XEmbed tray, and only then does the combined check turn to Qt.
 */
#include "TrayProbe.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <memory>
#include <string>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace orvelta {

bool XEmbedTrayPresent() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return false;
    xcb_connection_t* connection = x11->connection();
    // The selection name carries the screen number, so default screen 0 asks for
    // _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x11->display()));
    // only_if_exists: an atom nobody made means no tray ever announced itself.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data());
    // xcb hands the caller a malloc'ed reply, or null on failure; free must release it on each way
    // out.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool SystemTrayPresent() {
    return XEmbedTrayPresent() || QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace orvelta
