/*
 * Shows what CollectStatistics finds out about the connection log: one table with a row per
 * tariff, and beneath it a forecast text, two charts and two tables for the tariff picked in the
 * combo box. Refresh reads the log into m_figures, refills the tariff table and the box, then
 * calls ShowTariff, which draws from m_figures alone and leaves the log untouched. Open refreshes
 * first and then places a hidden window with the frame margins that hideEvent measured the last
 * time. Export goes its own way: it converts the log again and does not use m_figures.
 */
#include "StatisticsWindow.h"

#include "BarChart.h"
#include "Clock.h"
#include "ConnectionLog.h"
#include "Engine.h"
#include "ExportFormats.h"
#include "GermanFormats.h"
#include "MainWindowOps.h"
#include "WindowPlacement.h"

#include "AtomicFile.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvelta {

namespace {

// The size the window likes best; a small screen gets less.
constexpr QSize kWantedSize = {1040, 660};

// The table starts without rows, so a caller sets the row count before it calls SetRow. Rows are
// as high as the font plus 6 pixels (15 gives 21), and BuildWindow reads that size back to limit
// the tariff table's height.
QTableWidget* MakeTable(QWidget* parent, const QString& name, const QStringList& headings) {
    auto* table = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Puts texts into a row; numbers (all columns after the first) align right.
void SetRow(QTableWidget* table, int row, const QStringList& texts) {
    // The table takes ownership of each item and deletes the one that stood in the cell before, so
    // refilling a row needs no cleaning up.
    for (int c = 0; c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        if (c > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
}

// The five texts must stay in the order of the headings that BuildWindow gives to DayTable and
// PeriodTable: the day or period, then calls, online time, cost and traffic.
QStringList UsageTexts(const QString& first, const TUsage& use) {
    return {first, QString::number(use.Calls), FormatClock(static_cast<double>(use.Seconds)), FormatEuro(use.Cost),
            FormatByteCount(use.Bytes)};
}

// A chart's value for a usage: euros, or online minutes.
double ChartValue(const TUsage& use, bool money) {
    // Costs are counted in cents: 250 becomes 2.5 euros, and 5400 seconds become 90 minutes. Both
    // divisors are floating point, so fractions survive.
    return money ? use.Cost / 100.0 : static_cast<double>(use.Seconds) / 60.0;
}

} // namespace

// Qt::Window makes this a top-level window even when it has a parent, so move() and
// frameGeometry() count in screen coordinates.
TStatistik::TStatistik(TMainWindowOps& form, TClock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window), m_form(form), m_clock(clock) {
    setObjectName(QStringLiteral("Statistik"));
    setWindowTitle(QStringLiteral("Orvelta – Statistik"));
    BuildWindow();
    resize(kWantedSize);
}

void TStatistik::BuildWindow() {
    auto* layout = new QVBoxLayout(this);

    TariffTable = MakeTable(this, QStringLiteral("TariffTable"),
                            {QStringLiteral("Tarif"), QStringLiteral("Verbrauch"), QStringLiteral("Limit"),
                             QStringLiteral("Anteil"), QStringLiteral("Tage übrig"), QStringLiteral("Prognose"),
                             QStringLiteral("Prognose-Anteil"), QStringLiteral("Limit erreicht am")});
    // Room for four rows, the heading and 4 pixels more: with rows of 21 and a heading of 24 that
    // is 84 + 24 + 4 = 112. Further tariffs are reached by scrolling, and the charts keep their
    // space.
    TariffTable->setMaximumHeight(TariffTable->verticalHeader()->defaultSectionSize() * 4 +
                                  TariffTable->horizontalHeader()->sizeHint().height() + 4);
    layout->addWidget(TariffTable);

    auto* chooser = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Diagramme für den Tarif:"), this);
    label->setObjectName(QStringLiteral("TariffLabel"));
    TariffBox = new QComboBox(this);
    TariffBox->setObjectName(QStringLiteral("TariffBox"));
    TariffBox->setMinimumContentsLength(22);
    chooser->addWidget(label);
    chooser->addWidget(TariffBox);
    chooser->addStretch();
    layout->addLayout(chooser);

    ForecastLabel = new QLabel(this);
    ForecastLabel->setObjectName(QStringLiteral("ForecastLabel"));
    ForecastLabel->setWordWrap(true);
    layout->addWidget(ForecastLabel);

    auto* charts = new QHBoxLayout;
    DayChart = new TBarChart(this);
    DayChart->setObjectName(QStringLiteral("DayChart"));
    PeriodChart = new TBarChart(this);
    PeriodChart->setObjectName(QStringLiteral("PeriodChart"));
    charts->addWidget(DayChart);
    charts->addWidget(PeriodChart);
    // The stretch factors share spare height 3 to 2 between the charts and the tables beneath
    // them.
    layout->addLayout(charts, 3);

    auto* tables = new QHBoxLayout;
    const QStringList usage = {QStringLiteral("Verbindungen"), QStringLiteral("Online-Zeit"), QStringLiteral("Kosten"),
                               QStringLiteral("Traffic")};
    DayTable = MakeTable(this, QStringLiteral("DayTable"), QStringList{QStringLiteral("Tag")} + usage);
    PeriodTable = MakeTable(this, QStringLiteral("PeriodTable"), QStringList{QStringLiteral("Zeitraum")} + usage);
    tables->addWidget(DayTable);
    tables->addWidget(PeriodTable);
    layout->addLayout(tables, 2);

    auto* buttons = new QHBoxLayout;
    LogLabel = new QLabel(this);
    LogLabel->setObjectName(QStringLiteral("LogLabel"));
    ExportButton = new QPushButton(QStringLiteral("Exportieren..."), this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    CloseButton = new QPushButton(QStringLiteral("Schließen"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(LogLabel, 1);
    buttons->addWidget(ExportButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    // The box also reports index -1 when it becomes empty, which ShowTariff accepts. Refresh
    // blocks this signal while it refills the box.
    connect(TariffBox, &QComboBox::currentIndexChanged, this, [this](int index) { ShowTariff(index); });
    connect(ExportButton, &QPushButton::clicked, this, &TStatistik::ExportClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
}

void TStatistik::Open(const QRect& strip) {
    Refresh();
    if (!isVisible())
        PlaceBesideStrip(strip);
    show();
    raise();
    activateWindow();
}

void TStatistik::PlaceBesideStrip(const QRect& strip) {
    // An empty strip is not a valid rectangle and leads to the primary screen, as does a strip
    // whose centre lies on no screen. Without any screen the window keeps its size and place.
    const QScreen* screen = strip.isValid() ? QGuiApplication::screenAt(strip.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // PlaceBeside reckons with outer sizes, so the frame is added here and taken off again for
    // resize(), which sets the inner size. With the first margins of 6, 32, 6 and 6, the wanted
    // 1040 x 660 goes in as 1052 x 698.
    const QRect frame = PlaceBeside(screen->availableGeometry(), strip, kWantedSize.grownBy(m_frame),
                                    minimumSizeHint().grownBy(m_frame));
    resize(frame.size().shrunkBy(m_frame));
    move(frame.topLeft()); // a top-level window's position is its frame's
}

void TStatistik::hideEvent(QHideEvent* event) {
    // The frame the window manager drew, for the next opening.
    const QRect outer = frameGeometry(), inner = geometry();
    // Equal rectangles mean that no frame is known, and the former margins stay. Otherwise an
    // outer corner at 100,100 and an inner one at 106,132 give 6 on the left and 32 on top.
    if (outer != inner)
        m_frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
    QWidget::hideEvent(event);
}

void TStatistik::Refresh() {
    const TEngine& engine = m_form.Engine();
    const common::IoStatus st =
        CollectStatistics(logPath(engine.ProgramDir), engine.Tarife, m_clock.Now().date(), m_figures);
    // A failed read does not end the refresh: the tables are still filled from m_figures, and the
    // message appears in LogLabel.
    m_error = st ? QString() : st.message();
    FillTariffTable();

    // Has to be read before clear(), which resets the current index to -1.
    const int keep = TariffBox->currentIndex();
    {
        // Unblocked, clearing and filling would run ShowTariff on a half-filled box. It is called
        // once by hand below instead, which is needed anyway: an index that stays the same sends
        // no signal, though the figures are new.
        const QSignalBlocker block(TariffBox);
        TariffBox->clear();
        for (const TTariffFigures& t : m_figures.Tariffs)
            TariffBox->addItem(t.Name);
        // The active tariff first, else the one shown before, else the first.
        const int active = engine.ActiveTarif;
        // With three tariffs, an active index of -1 and a kept index of 2, the choice is 2; had
        // the kept index been 3, it would be 0.
        const int pick = active >= 0 && active < TariffBox->count() ? active
                         : keep >= 0 && keep < TariffBox->count()   ? keep
                                                                    : 0;
        TariffBox->setCurrentIndex(TariffBox->count() > 0 ? pick : -1);
    }
    ShowTariff(TariffBox->currentIndex());

    LogLabel->setText(m_error.isEmpty() ? QStringLiteral("%1 Verbindungen im Protokoll")
                                              .arg(GroupDigits(m_figures.LoggedCalls, 3, QStringLiteral(".")))
                                        : QStringLiteral("Das Protokoll konnte nicht gelesen werden: %1").arg(m_error));
}

void TStatistik::FillTariffTable() {
    TariffTable->setRowCount(static_cast<int>(m_figures.Tariffs.size()));
    for (int row = 0; row < m_figures.Tariffs.size(); ++row) {
        const TTariffFigures& t = m_figures.Tariffs[row];
        const TForecast& f = t.Forecast;
        // Without a limit, use, limit and share show a dash. The two forecast columns depend on
        // Available instead.
        const bool limit = f.Kind != TLimitKind::None;
        const QString none = QStringLiteral("–");
        QString reached = none;
        // Reached goes before Exceeds, so the date in ReachedOn is used only for a limit that
        // still lies ahead.
        if (f.Reached)
            reached = QStringLiteral("erreicht");
        else if (f.Exceeds)
            reached = FormatGermanDate(f.ReachedOn);
        // Eight texts, in the order of TariffTable's headings.
        SetRow(TariffTable, row,
               {t.Name, limit ? FormatUse(f.Kind, f.Used) : none, limit ? FormatUse(f.Kind, f.Limit) : none,
                limit ? FormatPercent(f.Percent()) : none, QString::number(f.DaysLeft),
                f.Available ? FormatUse(f.Kind, f.Expected) : none,
                f.Available ? FormatPercent(f.ExpectedPercent()) : none, reached});
        // The cell's item exists only once SetRow has run, so the tooltip comes after it.
        TariffTable->item(row, 0)->setToolTip(ForecastText(f));
    }
    TariffTable->resizeColumnsToContents();
}

void TStatistik::ShowTariff(int index) {
    // Dropping the rows first leaves nothing of the former tariff behind, even when the index
    // turns out to be invalid.
    DayTable->setRowCount(0);
    PeriodTable->setRowCount(0);
    if (index < 0 || index >= m_figures.Tariffs.size()) {
        ForecastLabel->setText(QStringLiteral("Keine Tarife."));
        DayChart->SetBars(QStringLiteral("Aktueller Zeitraum je Tag"), {}, {});
        PeriodChart->SetBars(QStringLiteral("Die letzten 12 Zeiträume"), {}, {});
        return;
    }
    const TTariffFigures& t = m_figures.Tariffs[index];
    const TForecast& f = t.Forecast;
    // arg() with three texts fills all the markers in one pass, so a "%2" inside a tariff's name
    // is not taken for a marker.
    ForecastLabel->setText(
        QStringLiteral("%1: %2 %3")
            .arg(t.Name, f.Kind == TLimitKind::None ? QString() : LeftText(f) + QLatin1Char('.'), ForecastText(f)));

    const bool money = t.ChartsMoney;
    const QString unit = money ? QStringLiteral("Kosten in €") : QStringLiteral("Minuten online");
    // money is captured by copy, so the function remains usable after ShowTariff has returned.
    const auto axis = [money](double v) { return FormatGermanNumber(v, money ? 2 : 0); };
    QList<TBarChart::TBar> days;
    DayTable->setRowCount(static_cast<int>(t.Days.size()));
    for (int i = 0; i < t.Days.size(); ++i) {
        const TDayFigure& d = t.Days[i];
        days << TBarChart::TBar{d.Day.toString(QStringLiteral("dd.MM.")), ChartValue(d.Use, money)};
        SetRow(DayTable, i, UsageTexts(FormatGermanDate(d.Day), d.Use));
    }
    QList<TBarChart::TBar> periods;
    PeriodTable->setRowCount(static_cast<int>(t.Periods.size()));
    for (int i = 0; i < t.Periods.size(); ++i) {
        const TPeriodFigure& p = t.Periods[i];
        periods << TBarChart::TBar{p.Start.toString(QStringLiteral("MM/yy")), ChartValue(p.Use, money)};
        // End is the first day after the period: one that ends on 01.05. is shown as running to
        // 30.04.
        SetRow(PeriodTable, i,
               UsageTexts(QStringLiteral("%1 – %2").arg(FormatGermanDate(p.Start), FormatGermanDate(p.End.addDays(-1))),
                          p.Use));
    }
    // The limit line is drawn only where limit and chart share a unit: a cost limit of 1500 cents
    // stands at 15 euros, a time limit is in minutes already. Other pairings leave it empty. Only
    // the period chart gets it, as its bars stand for whole periods.
    std::optional<double> line;
    if (money && f.Kind == TLimitKind::Cost)
        line = f.Limit / 100.0;
    else if (!money && f.Kind == TLimitKind::Time)
        line = f.Limit;
    DayChart->SetBars(QStringLiteral("Aktueller Zeitraum je Tag (%1)").arg(unit), days, axis);
    PeriodChart->SetBars(QStringLiteral("Die letzten 12 Zeiträume (%1)").arg(unit), periods, axis, line,
                         QStringLiteral("Limit"));
    DayTable->resizeColumnsToContents();
    PeriodTable->resizeColumnsToContents();
    DayTable->scrollToBottom();
    PeriodTable->scrollToBottom();
}

QString TStatistik::Export(const QString& path, TExportFormat format) const {
    QByteArray bytes;
    int torn = 0;
    const common::IoStatus read =
        ExportLog(logPath(m_form.Engine().ProgramDir),
                  format == TExportFormat::Json ? TLogFormat::Json : TLogFormat::GermanCsv, bytes, torn);
    // A failed read returns before path is touched, so a file already there keeps its content.
    if (!read)
        return read.message();
    const common::IoStatus written = common::replaceFileAtomically(path, bytes);
    return written ? QString() : written.message();
}

void TStatistik::ExportClick() {
    const QString csv = QStringLiteral("CSV für Tabellenkalkulation (*.csv)");
    const QString json = QStringLiteral("JSON (*.json)");
    // Goes in as the preselected filter and comes back as the one the user chose.
    QString filter = csv;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Verbindungen exportieren"),
                                                      QDir::home().filePath(QStringLiteral("verbindungen.csv")),
                                                      csv + QStringLiteral(";;") + json, &filter);
    // An empty path means that the user cancelled.
    if (path.isEmpty())
        return;
    // Either sign is enough for JSON: a name ending in ".JSON" under the CSV filter, or the JSON
    // filter with another ending.
    const bool asJson = filter == json || path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    const QString error = Export(path, asJson ? TExportFormat::Json : TExportFormat::GermanCsv);
    if (!error.isEmpty())
        QMessageBox::critical(this, QStringLiteral("Orvelta"), error);
}

} // namespace orvelta
