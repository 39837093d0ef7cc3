#pragma once
// What the strip window says to and asks of the X server directly, where the
// program runs on one (xcb, also XWayland); elsewhere these do nothing.
#include <QPoint>
#include <QWidget>

#include <optional>

namespace orvelta {

// Where the server has the top-level window now, in root coordinates.
// Qt's own idea of it can be stale: just after a window manager placed a new
// window (openbox reparents it into a frame that still stands at 0,0, then
// moves the frame), Qt keeps the frame's first place until the next move.
std::optional<QPoint> ServerPosition(const QWidget& window);

// EWMH hints for a window about to be mapped, beyond the "above" state that
// Qt sets from Qt::WindowStaysOnTopHint: on every desktop (_NET_WM_DESKTOP
// 0xFFFFFFFF and _NET_WM_STATE_STICKY) and, with noTaskbar, out of the taskbar
// and the pager. Qt merges its own
// states into the property when it maps the window.
void AddStripStates(QWidget& window, bool noTaskbar);

} // namespace orvelta
