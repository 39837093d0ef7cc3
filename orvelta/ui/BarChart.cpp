/*
 * Draws the whole chart anew on each paint event from the data last given to SetBars, which stores
 * it and asks for a repaint. The painting finds the largest value, lets AxisStep choose a round
 * step, and derives the axis range, the width of the value texts and the plot area from that. Grid
 * and axes come first, then bars with their labels, and the dashed line last, so that it lies over
 * the bars.
 */
#include "BarChart.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvelta {

namespace {

const QColor kBar(0, 0, 217); // the strip's blue
const QColor kAxis(90, 90, 90);
const QColor kGrid(220, 222, 214);
const QColor kLine(200, 40, 30);

} // namespace

double AxisStep(double max) {
    // The negated test catches NaN too; the logarithm below needs a positive, finite number.
    if (!(max > 0) || !std::isfinite(max))
        return 1;
    const double raw = max / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        // For max 30, raw is 7.5 and power 1: 1, 2 and 5 are too small, so the step is 10. For max
        // 12.5, raw is 3.125 and the step 5.
        if (m * power >= raw)
            return m * power;
    }
    return 10 * power;
}

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

// valueText is called while painting, so what it captures must stay alive as long as the chart may
// repaint. An empty function gives plain numbers.
void TBarChart::SetBars(const QString& title, const QList<TBar>& bars, std::function<QString(double)> valueText,
                        std::optional<double> line, const QString& lineCaption) {
    m_title = title;
    m_bars = bars;
    m_valueText = std::move(valueText);
    m_line = line;
    m_lineCaption = lineCaption;
    update();
}

void TBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm(font());
    const int lineHeight = fm.height();

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(4, 2, width() - 8, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setFont(font());

    double max = 0;
    for (const TBar& bar : m_bars)
        max = std::max(max, std::isfinite(bar.Value) ? bar.Value : 0.0);
    if (m_line && std::isfinite(*m_line))
        max = std::max(max, *m_line);
    const double step = AxisStep(max);
    // Rounds up to a whole step: max 12.5 with step 5 gives 15. With no value above 0, top is
    // still one step, because yOf divides by it.
    const double top = std::max(step, std::ceil(max / step) * step);
    const auto text = [this](double v) { return m_valueText ? m_valueText(v) : QString::number(v); };

    int axisWidth = 0;
    // The extra half step keeps the topmost mark when repeated addition drifts slightly past top.
    for (double v = 0; v <= top + step / 2; v += step)
        axisWidth = std::max(axisWidth, fm.horizontalAdvance(text(v)));
    const QRect plot(axisWidth + 10, lineHeight + 10, std::max(10, width() - axisWidth - 18),
                     std::max(10, height() - 2 * lineHeight - 18));
    const auto yOf = [&](double v) { return plot.bottom() - static_cast<int>(std::lround(v / top * plot.height())); };

    for (double v = 0; v <= top + step / 2; v += step) {
        const int y = yOf(v);
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kAxis);
        p.drawText(QRect(0, y - lineHeight / 2, axisWidth + 6, lineHeight), Qt::AlignRight | Qt::AlignVCenter, text(v));
    }
    p.setPen(kAxis);
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());

    // Leaves before slot is computed, which divides by the number of bars.
    if (m_bars.isEmpty()) {
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("keine Daten"));
        return;
    }
    const double slot = static_cast<double>(plot.width()) / m_bars.size();
    const int barWidth = std::max(1, static_cast<int>(slot * 0.7));
    // Every n-th label, so that labels keep a little room between them.
    int widest = 0;
    for (const TBar& bar : m_bars)
        widest = std::max(widest, fm.horizontalAdvance(bar.Label));
    // Labels 40 pixels wide in slots of 10 give ceil(46 / 10) = 5: every fifth bar is labelled.
    const int every = std::max(1, static_cast<int>(std::ceil((widest + 6) / std::max(1.0, slot))));
    for (int i = 0; i < m_bars.size(); ++i) {
        const TBar& bar = m_bars[i];
        const int x = plot.left() + static_cast<int>(slot * i + (slot - barWidth) / 2);
        const double value = std::isfinite(bar.Value) ? std::max(0.0, bar.Value) : 0.0;
        const int y = yOf(value);
        // A positive value too small for the scale still shows as one pixel.
        if (value > 0)
            p.fillRect(QRect(x, y, barWidth, std::max(1, plot.bottom() - y)), kBar);
        // Counted from the end, so the last bar has a label: with 30 bars and every = 5, indexes
        // 29, 24, 19 down to 4.
        if ((m_bars.size() - 1 - i) % every == 0) {
            p.setPen(kAxis);
            const int center = plot.left() + static_cast<int>(slot * i + slot / 2);
            p.drawText(QRect(center - widest / 2 - 3, plot.bottom() + 3, widest + 6, lineHeight), Qt::AlignCenter,
                       bar.Label);
        }
    }
    if (m_line && std::isfinite(*m_line) && *m_line > 0) {
        const int y = yOf(*m_line);
        p.setPen(QPen(kLine, 1, Qt::DashLine));
        p.drawLine(plot.left(), y, plot.right(), y);
        if (!m_lineCaption.isEmpty())
            p.drawText(QRect(plot.left() + 4, y - lineHeight - 1, plot.width() - 8, lineHeight),
                       Qt::AlignRight | Qt::AlignBottom, m_lineCaption);
    }
}

} // namespace orvelta
