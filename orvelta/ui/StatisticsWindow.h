#pragma once
// "Statistik": a non-modal window with each tariff's use, limit, forecast and
// days left, bar charts of the current period per day and of the last 12
// periods for one tariff, the same figures in tables beneath, and the export
// of the connection log as CSV (German spreadsheet conventions) or JSON.
//
// The figures come from CollectStatistics (core) when the window opens, and
// again after each logged call while it is open (the program entry connects
// that); the tick itself never reads the log for it.

#include "Statistics.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace orvelta {

class TBarChart;
class TClock;
class TMainWindowOps;

class TStatistik : public QWidget {
    Q_OBJECT
public:
    TStatistik(TMainWindowOps& form, TClock& clock, QWidget* parent = nullptr);

    // Collects the figures afresh and shows the window (brought to the front
    // when it is open already). A window that was hidden opens inside the
    // screen's available area beside strip, the strip's frame (empty when
    // the strip is not shown).
    void Open(const QRect& strip = {});
    // Collects the figures afresh and shows them.
    void Refresh();
    // Shows the charts and tables of the tariff at this index of Tarife.
    void ShowTariff(int index);
    const TStatistics& Figures() const { return m_figures; }

    enum class TExportFormat { GermanCsv, Json };
    // Writes the whole connection log to path; the error text ("" on success).
    QString Export(const QString& path, TExportFormat format) const;
    // "Exportieren...": asks for a file and a format, then exports.
    void ExportClick();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void BuildWindow();
    void PlaceBesideStrip(const QRect& strip);
    void FillTariffTable();

    TMainWindowOps& m_form;
    TClock& m_clock;
    TStatistics m_figures;
    QString m_error; // the log could not be read
    // The window manager's frame around the window: a guess until the window
    // has been shown once (a title bar and thin borders).
    QMargins m_frame{6, 32, 6, 6};

    QComboBox* TariffBox = nullptr;
    QTableWidget* TariffTable = nullptr;
    QLabel* ForecastLabel = nullptr;
    TBarChart* DayChart = nullptr;
    TBarChart* PeriodChart = nullptr;
    QTableWidget* DayTable = nullptr;
    QTableWidget* PeriodTable = nullptr;
    QLabel* LogLabel = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* CloseButton = nullptr;
};

} // namespace orvelta
