#pragma once
// A small bar chart drawn with QPainter: one bar per value with its label
// below, a value axis with a few round steps, and an optional dashed line
// (a limit). Labels are thinned when they do not fit under their bars.

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvelta {

class TBarChart : public QWidget {
    Q_OBJECT
public:
    struct TBar {
        QString Label; // under the bar
        double Value = 0;
    };

    explicit TBarChart(QWidget* parent = nullptr);

    // title: above the chart; valueText: the axis's text for a value
    // ("12,50 €", "1:02:03"); line: a dashed line at that value, captioned.
    void SetBars(const QString& title, const QList<TBar>& bars, std::function<QString(double)> valueText,
                 std::optional<double> line = std::nullopt, const QString& lineCaption = {});
    const QList<TBar>& Bars() const { return m_bars; }
    QString Title() const { return m_title; }

    QSize sizeHint() const override { return {420, 220}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QList<TBar> m_bars;
    std::function<QString(double)> m_valueText;
    std::optional<double> m_line;
    QString m_lineCaption;
};

// A step for a value axis up to max: 1, 2 or 5 times a power of ten, so that
// about four steps cover it. max <= 0 gives 1.
double AxisStep(double max);

} // namespace orvelta
