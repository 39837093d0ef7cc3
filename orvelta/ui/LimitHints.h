#pragma once
// What the strip says about the limits besides its fields: the tariff's line
// of the tray icon's tooltip (the active or else the first tariff: what is
// left, days left), each overview line's tooltip (its tariff's forecast,
// worked out when the pointer rests on it), and the alerts at the levels of
// orvelta.ini [Alerts] Levels, shown through the tray icon or, without a
// tray, in a message box that does not wait.
//
// After each processed tick (TForm1::TickProcessed) it compares each
// tariff's use with its next alert level and refreshes the tray tooltip's
// line; nothing else of the statistics runs in the tick.

#include "Alerts.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QMessageBox;

namespace orvelta {

class TClock;
class TForm1;

class TLimitHints : public QObject {
    Q_OBJECT
public:
    TLimitHints(TForm1& form, TClock& clock, QList<int> levels);

    // After a processed tick: alerts and the tray tooltip's line.
    void Tick();
    // The tariff's line of the tray icon's tooltip: the active or else the
    // first tariff with what is left; empty without tariffs.
    QString TrayLimitLine() const;
    // The tooltip of overview line row.
    QString OverviewToolTip(int row) const;

    // The alerts shown so far (newest last).
    const QList<TAlert>& Shown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show(const TAlert& alert);

    TForm1& m_form;
    TClock& m_clock;
    TAlertWatch m_watch;
    QList<TAlert> m_shown;
};

} // namespace orvelta
