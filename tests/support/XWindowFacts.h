#pragma once
// What the X server and its window manager hold about a window of this
// process, asked over Qt's own connection (xcb platform only): where the
// server shows it, whether it is mapped, its EWMH type and state atoms, and
// how the window manager has stacked it among the other top-level windows.
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace xfacts {

// Whether the program runs on an X server (xcb), where these questions have answers.
bool OnX11();
// The window's rectangle in root coordinates as the server has it; invalid when unknown.
QRect ServerGeometry(const QWidget& window);
// Whether the server has the window mapped and viewable.
bool Viewable(const QWidget& window);
// The names of the atoms in an ATOM[] property of the window, e.g.
// "_NET_WM_STATE" gives {"_NET_WM_STATE_ABOVE", ...}.
QStringList AtomNames(const QWidget& window, const char* property);
// The first value of a CARDINAL property of the window (e.g. "_NET_WM_DESKTOP"); -1 when it has none.
qint64 Cardinal(const QWidget& window, const char* property);
// The atoms the running window manager says it supports (_NET_SUPPORTED on the root).
QStringList SupportedHints();
// The number of desktops the window manager offers (_NET_NUMBER_OF_DESKTOPS); -1 when unknown.
qint64 DesktopCount();
// Whether the window manager stacks upper's top-level window (its frame) above lower's.
bool StackedAbove(const QWidget& upper, const QWidget& lower);

} // namespace xfacts
