#pragma once
// Where a window of its own (the statistics) opens: inside the screen's
// available area, and beside the always-on-top strip rather than under it,
// which would hide the window's heading.

#include <QRect>
#include <QSize>

namespace orvelta {

// The frame rectangle for a window that would like the frame size wanted and
// can still be used at minimum. available: the screen's available area;
// strip: the strip's frame, empty when it is not shown.
//
// The window takes the largest of the free bands below, right of, above or
// left of the strip (in that order when they tie) that holds it at least at
// minimum, aligned with the strip's near edge, at most at wanted and never
// beyond available. When no band holds it, it stands on the side of the
// screen away from the strip, so the strip covers its far end, not its
// heading. Without a strip it is centred.
QRect PlaceBeside(const QRect& available, const QRect& strip, const QSize& wanted, const QSize& minimum);

} // namespace orvelta
