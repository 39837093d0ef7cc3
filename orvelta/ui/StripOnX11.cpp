/*
 * Speaks to the X server over the connection Qt already holds: it asks where a window stands and
 * writes window manager hints. Both entry points return without effect when there is no such
 * connection. AddStripStates belongs before the window is mapped, while ServerPosition answers
 * only for a visible one.
 */
#include "StripOnX11.h"

#include <QGuiApplication>
#include <QList>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace orvelta {
namespace {

// Null when Qt runs on another platform. Qt owns the connection, so it is not closed here.
xcb_connection_t* Connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// xcb hands out replies that the caller must free(). A null reply is fine, as unique_ptr then
// skips the deleter.
template <class T> std::unique_ptr<T, decltype(&std::free)> Take(T* reply) {
    return {reply, &std::free};
}

// The 0 asks the server to create a name it does not know yet.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto reply = Take(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

std::optional<QPoint> ServerPosition(const QWidget& window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window.windowHandle() || !window.isVisible())
        return std::nullopt;
    // Translates the window's own 0,0, so the result is the corner of its content, not of the
    // frame.
    const auto origin = Take(xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window.winId()), Root(connection), 0, 0),
        nullptr));
    if (!origin)
        return std::nullopt;
    return QPoint(origin->dst_x, origin->dst_y);
}

void AddStripStates(QWidget& window, bool noTaskbar) {
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    QList<xcb_atom_t> states{Atom(connection, "_NET_WM_STATE_STICKY")};
    if (noTaskbar)
        states << Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR") << Atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    // Before the map the property is the client's to set; once the window is
    // mapped it belongs to the window manager.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.constData());
    // Desktop 0xFFFFFFFF: on all of them (managers without the sticky state,
    // such as openbox, know only this).
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                        32, 1, &allDesktops);
    // Property changes wait in xcb's buffer, and no reply is fetched after them that would send
    // them.
    xcb_flush(connection);
}

} // namespace orvelta
