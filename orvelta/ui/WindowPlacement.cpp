#include "WindowPlacement.h"

#include <algorithm>

namespace orvelta {

namespace {

// start, moved as little as needed to put length inside [low, low + room).
int Clamp(int start, int low, int room, int length) {
    return std::clamp(start, low, low + std::max(0, room - length));
}

} // namespace

QRect PlaceBeside(const QRect& available, const QRect& strip, const QSize& wanted, const QSize& minimum) {
    const QSize size = wanted.boundedTo(available.size());
    if (!strip.isValid() || !strip.intersects(available)) {
        QRect centred({}, size);
        centred.moveCenter(available.center());
        return centred;
    }
    const QRect shown = strip.intersected(available);
    const struct {
        QRect band;
        bool horizontal;  // a band above or below: aligned with the strip's left edge, else its top
        bool beforeStrip; // above or left of it: the window ends at the band's far side, next to the strip
    } bands[] = {
        {QRect(QPoint(available.left(), shown.bottom() + 1), available.bottomRight()), true, false},
        {QRect(QPoint(shown.right() + 1, available.top()), available.bottomRight()), false, false},
        {QRect(available.topLeft(), QPoint(available.right(), shown.top() - 1)), true, true},
        {QRect(available.topLeft(), QPoint(shown.left() - 1, available.bottom())), false, true},
    };
    QRect best;
    for (const auto& b : bands) {
        if (!b.band.isValid())
            continue;
        const QSize fit = size.boundedTo(b.band.size());
        if (fit.width() < minimum.width() || fit.height() < minimum.height())
            continue;
        if (best.isValid() && fit.width() * fit.height() <= best.width() * best.height())
            continue;
        const int nearX = b.beforeStrip ? b.band.right() + 1 - fit.width() : b.band.left();
        const int nearY = b.beforeStrip ? b.band.bottom() + 1 - fit.height() : b.band.top();
        const int x = b.horizontal ? Clamp(shown.left(), b.band.left(), b.band.width(), fit.width()) : nearX;
        const int y = b.horizontal ? nearY : Clamp(shown.top(), b.band.top(), b.band.height(), fit.height());
        best = QRect(QPoint(x, y), fit);
    }
    if (best.isValid())
        return best;
    // No room beside it: the side of the screen away from the strip.
    const bool stripAbove = shown.center().y() < available.center().y();
    const int y = stripAbove ? available.bottom() + 1 - size.height() : available.top();
    return QRect(QPoint(Clamp(shown.left(), available.left(), available.width(), size.width()), y), size);
}

} // namespace orvelta
