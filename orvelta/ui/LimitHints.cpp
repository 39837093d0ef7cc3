/*
 * Turns the engine's tariffs and the clock's date into forecast texts and alerts for the main
 * window. Tick pushes alerts and the tray line to the form, while tooltips are pulled through an
 * event filter on ListBox1. Both paths read the engine's current Tarife.
 */
#include "LimitHints.h"

#include "Clock.h"
#include "MainWindow.h"

#include <QHelpEvent>
#include <QListWidget>
#include <QSystemTrayIcon>
#include <QToolTip>

namespace orvelta {

TLimitHints::TLimitHints(TForm1& form, TClock& clock, QList<int> levels)
    : QObject(&form), m_form(form), m_clock(clock), m_watch(std::move(levels)) {
    // Tooltip events of a list reach its viewport, so the filter sits there.
    if (auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox1")))
        list->viewport()->installEventFilter(this);
}

QString TLimitHints::TrayLimitLine() const {
    const TEngine& engine = m_form.Engine();
    if (engine.Tarife.isEmpty())
        return {};
    // An index outside Tarife falls back to the first tariff: with two tariffs, 3 or -1 gives 0.
    const int index = engine.ActiveTarif >= 0 && engine.ActiveTarif < engine.Tarife.size() ? engine.ActiveTarif : 0;
    const TTarifRec& t = engine.Tarife[index];
    return t.Name + QStringLiteral(": ") +
           LeftText(ForecastOf(t, m_clock.Now().date(), engine.BillingDays.Of(engine.CurrentUser, t)));
}

QString TLimitHints::OverviewToolTip(int row) const {
    const TEngine& engine = m_form.Engine();
    // Rows match Tarife indexes because RefreshOverview adds one line per tariff in order.
    if (row < 0 || row >= engine.Tarife.size())
        return {};
    const TTarifRec& t = engine.Tarife[row];
    const TForecast f = ForecastOf(t, m_clock.Now().date(), engine.BillingDays.Of(engine.CurrentUser, t));
    return t.Name + QStringLiteral(": ") + ForecastText(f);
}

void TLimitHints::Tick() {
    const TEngine& engine = m_form.Engine();
    for (const TAlert& alert : m_watch.Check(engine.CurrentUser, engine.Tarife, m_clock.Now().date()))
        Show(alert);
    m_form.SetTrayLimitLine(TrayLimitLine());
}

void TLimitHints::Show(const TAlert& alert) {
    // Recorded even if ShowNotice returns without displaying anything.
    m_shown << alert;
    m_form.ShowNotice(alert.Title, alert.Message,
                      alert.Level >= 100 ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                      QStringLiteral("AlertBox"));
}

bool TLimitHints::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* list = viewport ? qobject_cast<QListWidget*>(viewport->parentWidget()) : nullptr;
    if (!list)
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    // The event's position is already in viewport coordinates, as indexAt expects.
    const QModelIndex index = list->indexAt(help->pos());
    const QString tip = index.isValid() ? OverviewToolTip(index.row()) : QString();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport);
    // Consuming the event keeps the list's own tooltip handling from running.
    return true;
}

} // namespace orvelta
