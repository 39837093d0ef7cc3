/*
 * Asks the X server about a widget's native window over the connection Qt already has open, so the
 * answers show the server's state and not Qt's own bookkeeping. The public functions fetch that
 * connection first and give an empty, false or -1 result when there is none. Those that take a
 * widget also need its native window to exist. A request is sent and its reply awaited at once, so
 * a question costs one or more round trips, and a failed reply ends in the same "unknown" result.
 */
#include "XWindowFacts.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace xfacts {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they must go to free and not
// to delete. A null reply needs no care, because unique_ptr skips the deleter then.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> Take(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_connection_t* Connection() {
    // There is no application object before QGuiApplication is built, and the X11 interface is
    // null on other platforms, so both cases end as a null connection.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Takes the first screen's root; further screens of the same server are not looked at.
xcb_window_t Root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    // The 0 means "create if missing": an unknown name gets a new atom, so XCB_ATOM_NONE comes
    // back only when the request fails.
    const auto reply = Take(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString AtomName(xcb_connection_t* connection, xcb_atom_t atom) {
    const auto reply = Take(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

QStringList AtomList(xcb_connection_t* connection, xcb_window_t window, const char* property) {
    // The 4096 counts 32-bit units, so a list is cut after 4096 atoms.
    const auto reply = Take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(connection, property), XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    QStringList names;
    if (!reply || reply->format != 32)
        return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes are 3 atoms. A property of another
    // type has no value bytes, which gives an empty list.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        names << AtomName(connection, atoms[i]);
    return names;
}

// The child of the root that holds window: the window manager's frame, or
// the window itself when it is not reparented.
xcb_window_t TopLevel(xcb_connection_t* connection, xcb_window_t window) {
    // Climbs one parent per turn. For a client in a frame on the root, the first turn moves to the
    // frame and the second returns it. A failed query returns the window reached so far.
    for (;;) {
        const auto tree = Take(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
}

} // namespace

bool OnX11() {
    return Connection() != nullptr;
}

QRect ServerGeometry(const QWidget& window) {
    xcb_connection_t* connection = Connection();
    // windowHandle() is tested before winId(), because winId() would create a native window that
    // the question should only look for.
    if (!connection || !window.windowHandle())
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto geometry = Take(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    // The position in the geometry reply is relative to the parent, which is the frame once the
    // window manager has reparented the window. Translating the window's own 0,0 to the root gives
    // its place on the screen.
    const auto origin = Take(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, Root(connection), 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool Viewable(const QWidget& window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window.windowHandle() || !window.isVisible())
        return false;
    const auto attributes = Take(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window.winId())), nullptr));
    // Viewable also demands that every ancestor is mapped, so a mapped window inside an unmapped
    // frame does not count.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QStringList AtomNames(const QWidget& window, const char* property) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window.windowHandle())
        return {};
    return AtomList(connection, static_cast<xcb_window_t>(window.winId()), property);
}

namespace {

qint64 CardinalOf(xcb_connection_t* connection, xcb_window_t window, const char* property) {
    const auto reply = Take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(connection, property), XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // A property of another type can still report format 32 but carries no bytes, so the length is
    // checked before the value is read. The 64-bit result keeps -1 apart from every 32-bit value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return -1;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

} // namespace

qint64 Cardinal(const QWidget& window, const char* property) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window.windowHandle())
        return -1;
    return CardinalOf(connection, static_cast<xcb_window_t>(window.winId()), property);
}

qint64 DesktopCount() {
    xcb_connection_t* connection = Connection();
    return connection ? CardinalOf(connection, Root(connection), "_NET_NUMBER_OF_DESKTOPS") : -1;
}

QStringList SupportedHints() {
    xcb_connection_t* connection = Connection();
    return connection ? AtomList(connection, Root(connection), "_NET_SUPPORTED") : QStringList();
}

bool StackedAbove(const QWidget& upper, const QWidget& lower) {
    xcb_connection_t* connection = Connection();
    if (!connection || !upper.windowHandle() || !lower.windowHandle())
        return false;
    // Both windows are raised to their root children first, since only siblings have an order to
    // compare.
    const xcb_window_t upperTop = TopLevel(connection, static_cast<xcb_window_t>(upper.winId()));
    const xcb_window_t lowerTop = TopLevel(connection, static_cast<xcb_window_t>(lower.winId()));
    const auto tree = Take(xcb_query_tree_reply(connection, xcb_query_tree(connection, Root(connection)), nullptr));
    if (!tree)
        return false;
    // The root's children come bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int upperIndex = -1;
    int lowerIndex = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (children[i] == upperTop)
            upperIndex = i;
        if (children[i] == lowerTop)
            lowerIndex = i;
    }
    // An index stays -1 when its window is not among the children, and then the answer is false.
    // With upper at 2 and lower at 0 it is true; two widgets in the same top-level window give
    // equal indexes and false.
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

} // namespace xfacts
