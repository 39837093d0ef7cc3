// The limits beside the strip, through the whole program on offscreen Qt:
// alerts across restarts, the tooltips, and the statistics window with its
// export.
#include "DialogFixture.h"

#include "BarChart.h"
#include "ExportFormats.h"
#include "GermanFormats.h"
#include "LimitHints.h"
#include "StatisticsWindow.h"
#include "TariffEditor.h"
#include "TestFiles.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QToolTip>

namespace orvelta::test {
namespace {

class StatisticsWindowTest : public DialogFixture {
protected:
    StatisticsWindowTest() {
        WriteFile(ProgramDir() + QStringLiteral("/orvelta.ini"), "[Alerts]\r\nLevels=75,90,100\r\n");
    }

    // A tariff with a cost limit of 100 euros and this use so far.
    static TTarifRec Limited(const QString& name, const QString& entry, double cents, double centsPerMinute) {
        TTarifRec t = Tarif(name, entry, centsPerMinute);
        t.CostLimit = 10000;
        t.PeriodCost = cents;
        return t;
    }

    QList<int> AlertLevels() {
        QList<int> levels;
        for (const TAlert& a : m_program->LimitHints().Shown())
            levels << a.Level;
        return levels;
    }
    // The alert boxes open now (there is no tray offscreen).
    static QList<QMessageBox*> AlertBoxes() { return OpenMessageBoxes(QStringLiteral("AlertBox")); }
    static void CloseAlertBoxes() {
        for (QMessageBox* box : AlertBoxes())
            box->close();
        QApplication::processEvents();
    }
    // Ends the program as "Beende" does (the closing steps save the tariff file).
    void Quit() {
        Form1().CloseSteps();
        m_program.reset();
    }
};

TEST_F(StatisticsWindowTest, AlertsFireOncePerLevelAndPeriodAcrossRestarts) {
    const QString anna =
        AddUserWith(QStringLiteral("Anna"), {Limited(QStringLiteral("Modem"), QStringLiteral("Arcor"), 7400, 200)});
    Start(anna);
    Tick(3);
    EXPECT_TRUE(AlertLevels().isEmpty()); // 74 %

    // A call: its first minute is charged at once, 74 % -> 76 %.
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick();
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 7600);
    ASSERT_EQ(AlertLevels(), QList<int>{75});
    const QList<QMessageBox*> boxes = AlertBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Der Tarif „Modem“ hat 75 % seines Kostenlimits erreicht "
                                               "(76,00 € von 100,00 €). Übrig: 24,00 € für 22 Tage."));
    SaveScreenshot(boxes[0], QStringLiteral("alert-box"));
    // The box does not hold up the tick, and the level does not fire again.
    Tick(120); // minutes charged at its seconds 59 and 118
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 8000);
    EXPECT_EQ(AlertLevels(), QList<int>{75});
    CloseAlertBoxes();
    m_dialUp.DisconnectAll();
    Tick();
    Quit();

    // A restart at 80 %: nothing fires.
    Start(anna);
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 8000);
    Tick(3);
    EXPECT_TRUE(AlertLevels().isEmpty());
    EXPECT_TRUE(AlertBoxes().isEmpty());
    Quit();

    // The month changes on 1 April while counting: the levels start afresh.
    m_clock.Set(QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
    Start(anna);
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick();
    EXPECT_EQ(dateOf(Engine().Tarife[0].StartDate), QDate(2026, 4, 1));
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 200);
    EXPECT_TRUE(AlertLevels().isEmpty());
    Engine().Tarife[0].PeriodCost = 7500; // as if most of the month had been counted
    Tick();
    EXPECT_EQ(AlertLevels(), QList<int>{75});
    CloseAlertBoxes();
    Quit();
}

TEST_F(StatisticsWindowTest, AJumpOverSeveralLevelsFiresOnlyTheHighest) {
    const QString anna =
        AddUserWith(QStringLiteral("Anna"), {Limited(QStringLiteral("Teuer"), QStringLiteral("Freenet"), 5000, 5000)});
    Start(anna);
    Tick();
    EXPECT_TRUE(AlertLevels().isEmpty()); // 50 %
    m_dialUp.Connect(QStringLiteral("Freenet"));
    Tick(); // one minute at 50 euros: 100 %
    EXPECT_EQ(AlertLevels(), QList<int>{100});
    Tick(120); // 200 %: every level has fired
    EXPECT_EQ(AlertLevels(), QList<int>{100});
    EXPECT_EQ(AlertBoxes().size(), 1);
    CloseAlertBoxes();
}

TEST_F(StatisticsWindowTest, TooltipsTellWhatIsLeftAndTheForecast) {
    TTarifRec free = Tarif(QStringLiteral("Frei"), QStringLiteral("Freenet"));
    const QString anna = AddUserWith(QStringLiteral("Anna"),
                                     {Limited(QStringLiteral("Modem"), QStringLiteral("Arcor"), 3200, 200), free});
    Start(anna);
    Tick();
    TLimitHints& hints = m_program->LimitHints();
    EXPECT_EQ(Form1().Tray()->toolTip(), QStringLiteral("Orvelta 0.1\nModem: noch 68,00 € für 22 Tage"));
    m_dialUp.Connect(QStringLiteral("Freenet"));
    Tick();
    EXPECT_EQ(Form1().Tray()->toolTip(), QStringLiteral("Orvelta 0.1\nFrei: kein Limit, noch 22 Tage"));

    // The overview line's tooltip, worked out where the pointer rests.
    Form1().Button1Click(); // expand
    Form1().show();
    auto* list = Find<QListWidget>(&Form1(), QStringLiteral("ListBox1"));
    ASSERT_EQ(list->count(), 2);
    const QPoint pos = list->visualItemRect(list->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), hints.OverviewToolTip(0));
    EXPECT_EQ(QToolTip::text(),
              QStringLiteral("Modem: Prognose bis 31.03.2026: 99,20 € von 100,00 € (99 %), bei gleichem Verbrauch wie "
                             "bisher (3,20 € pro Tag)."));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            SaveScreenshot(w, QStringLiteral("overview-tooltip"));
    }
    SaveScreenshot(&Form1(), QStringLiteral("strip-with-tooltip-source"));
    EXPECT_EQ(hints.OverviewToolTip(1), QStringLiteral("Frei: kein Limit, keine Prognose"));
    QToolTip::hideText();
}

TEST_F(StatisticsWindowTest, StatistikOpensFromBothMenusWithTheFiguresOfTheLog) {
    TTarifRec zeit = Tarif(QStringLiteral("ISDN-Zeit"), QStringLiteral("Freenet"), 0);
    zeit.TimeLimit = 1200;
    zeit.OnlineTime = 500 * 60;
    const QString anna = AddUserWith(
        QStringLiteral("Anna"), {Limited(QStringLiteral("Modem-Tarif"), QStringLiteral("Arcor"), 4200, 150), zeit});
    // Calls of this period and of the months before.
    for (int i = 0; i < 40; ++i) {
        TConnectionRec r;
        r.Account = i % 3 ? QStringLiteral("Arcor") : QStringLiteral("Freenet");
        r.StartTime = toTDateTime(QDateTime(QDate(2026, 3, 9).addDays(-i * 7), QTime(18, 30)));
        r.Seconds = 600 + i * 97;
        r.EndTime = r.StartTime + r.Seconds / 86400.0;
        r.Cost = 150.0 * (r.Seconds / 59 + 1);
        r.BytesReceived = 1000000 + i * 12345;
        r.BytesSent = 50000;
        ASSERT_TRUE(AppendLog(ProgramDir(), r).ok());
    }
    Start(anna);
    Tick();

    // "Statistik..." right after the settings items of both menus.
    const QStringList menu1 = MenuCaptions(Form1().PopupMenu1());
    EXPECT_EQ(menu1.indexOf(QStringLiteral("Statistik...")),
              menu1.indexOf(QStringLiteral("Benutzer-Einstelllungen")) + 1);
    const QStringList menu2 = MenuCaptions(Form1().PopupMenu2());
    EXPECT_EQ(menu2.indexOf(QStringLiteral("Statistik...")), menu2.indexOf(QStringLiteral("Tarif-Einstellungen")) + 1);

    TStatistik& window = m_program->Statistik();
    EXPECT_FALSE(window.isVisible());
    MenuAction(Form1().PopupMenu2(), QStringLiteral("Statistik..."))->trigger();
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    Tick(); // the strip counts on while the window is open

    auto* tariffs = Find<QTableWidget>(&window, QStringLiteral("TariffTable"));
    ASSERT_EQ(tariffs->rowCount(), 2);
    const QStringList modemRow = {QStringLiteral("Modem-Tarif"), QStringLiteral("42,00 €"),
                                  QStringLiteral("100,00 €"),    QStringLiteral("42 %"),
                                  QStringLiteral("22"),          QStringLiteral("130,20 €"),
                                  QStringLiteral("130 %"),       QStringLiteral("24.03.2026")};
    for (int c = 0; c < modemRow.size(); ++c)
        EXPECT_EQ(tariffs->item(0, c)->text(), modemRow[c]) << c;
    EXPECT_EQ(tariffs->item(1, 1)->text(), QStringLiteral("8:20:00"));

    // The charts and the tables beneath show what CollectStatistics gave.
    const TTariffFigures& modem = window.Figures().Tariffs[0];
    auto* days = Find<TBarChart>(&window, QStringLiteral("DayChart"));
    auto* periods = Find<TBarChart>(&window, QStringLiteral("PeriodChart"));
    ASSERT_EQ(days->Bars().size(), 10);
    ASSERT_EQ(periods->Bars().size(), 12);
    EXPECT_DOUBLE_EQ(days->Bars()[1].Value, modem.Days[1].Use.Cost / 100.0);
    EXPECT_GT(modem.Days[1].Use.Calls, 0);
    EXPECT_DOUBLE_EQ(periods->Bars()[10].Value, modem.Periods[10].Use.Cost / 100.0);
    auto* periodTable = Find<QTableWidget>(&window, QStringLiteral("PeriodTable"));
    ASSERT_EQ(periodTable->rowCount(), 12);
    EXPECT_EQ(periodTable->item(10, 0)->text(), QStringLiteral("01.02.2026 – 28.02.2026"));
    EXPECT_EQ(periodTable->item(10, 1)->text(), QString::number(modem.Periods[10].Use.Calls));
    EXPECT_EQ(periodTable->item(10, 3)->text(), FormatEuro(modem.Periods[10].Use.Cost));
    EXPECT_TRUE(periodTable->item(10, 4)->text().endsWith(QStringLiteral(" Bytes")));
    EXPECT_EQ(Find<QLabel>(&window, QStringLiteral("LogLabel"))->text(),
              QStringLiteral("40 Verbindungen im Protokoll"));
    SaveScreenshot(&window, QStringLiteral("statistik-cost"));

    // The time tariff charts minutes.
    Find<QComboBox>(&window, QStringLiteral("TariffBox"))->setCurrentIndex(1);
    EXPECT_TRUE(days->Title().contains(QStringLiteral("Minuten")));
    SaveScreenshot(&window, QStringLiteral("statistik-time"));

    // A call that ends while the window is open shows in it.
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(5);
    m_dialUp.DisconnectAll();
    Tick();
    QApplication::processEvents();
    EXPECT_EQ(Find<QLabel>(&window, QStringLiteral("LogLabel"))->text(),
              QStringLiteral("41 Verbindungen im Protokoll"));

    // Open again from the other menu: the same window, in front.
    MenuAction(Form1().PopupMenu1(), QStringLiteral("Statistik..."))->trigger();
    EXPECT_TRUE(window.isVisible());
    ClickByName(&window, QStringLiteral("CloseButton"));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(StatisticsWindowTest, DayAndNightTariffsOfOneLineEachGetTheirOwnCallsAndAlerts) {
    // Both at 74 % of 100 euros; the day costs 2 euros a minute, the night 1 euro.
    TTarifRec day = Limited(QStringLiteral("Tag"), QStringLiteral("Arcor"), 7400, 200);
    day.WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(9, 0));
    day.WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(22, 59));
    TTarifRec night = Limited(QStringLiteral("Nacht"), QStringLiteral("Arcor"), 7400, 100);
    night.WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(23, 0));
    night.WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(8, 59));
    const QString anna = AddUserWith(QStringLiteral("Anna"), {day, night});
    // From 1 to 9 March: a call at 18:30 every day, at 23:30 every day, and
    // on odd days one from 08:59:30 that went on into the day.
    for (int d = 1; d <= 9; ++d) {
        const QDate date(2026, 3, d);
        const struct {
            QTime Start;
            int Seconds;
        } calls[] = {{{18, 30}, 600}, {{23, 30}, 1200}, {{8, 59, 30}, 90}};
        for (const auto& c : calls) {
            if (c.Start.hour() == 8 && d % 2 == 0)
                continue;
            TConnectionRec r;
            r.Account = QStringLiteral("Arcor");
            r.StartTime = toTDateTime(date, c.Start);
            r.Seconds = c.Seconds;
            r.EndTime = r.StartTime + c.Seconds / 86400.0;
            r.Cost = 100;
            ASSERT_TRUE(AppendLog(ProgramDir(), r).ok());
        }
    }
    m_clock.Set(QDateTime(QDate(2026, 3, 10), QTime(22, 58, 59)));
    Start(anna);
    Tick(); // 22:59:00

    // A call from 22:59:01: its first minute on the day, its second (at
    // counted second 59, 23:00:00) on the night; each tariff reaches 75 %.
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick();
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 7600);
    Tick(59);
    EXPECT_EQ(Engine().ActiveTarif, 1);
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 7600);
    EXPECT_DOUBLE_EQ(Engine().Tarife[1].PeriodCost, 7500);
    QStringList alerts;
    for (const TAlert& a : m_program->LimitHints().Shown())
        alerts << QStringLiteral("%1 %2").arg(a.Name).arg(a.Level);
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Tag 75"), QStringLiteral("Nacht 75")}));
    CloseAlertBoxes();
    m_dialUp.DisconnectAll();
    Tick(); // logged: 60 seconds from 22:59:01, 3 euros

    TStatistik& window = m_program->Statistik();
    MenuAction(Form1().PopupMenu2(), QStringLiteral("Statistik..."))->trigger();
    ASSERT_TRUE(window.isVisible());
    auto* tariffs = Find<QTableWidget>(&window, QStringLiteral("TariffTable"));
    ASSERT_EQ(tariffs->rowCount(), 2);
    EXPECT_EQ(tariffs->item(0, 1)->text(), QStringLiteral("76,00 €"));
    EXPECT_EQ(tariffs->item(1, 1)->text(), QStringLiteral("75,00 €"));
    // Every call on the tariff of its start: the day has the 18:30 calls and
    // today's, the night those of 23:30 and of 08:59:30.
    const QList<TTariffFigures>& figures = window.Figures().Tariffs;
    ASSERT_EQ(figures.size(), 2);
    ASSERT_EQ(figures[0].Days.size(), 10);
    ASSERT_EQ(figures[1].Days.size(), 10);
    for (int d = 0; d < 9; ++d) {
        EXPECT_EQ(figures[0].Days[d].Use.Calls, 1) << d;
        EXPECT_EQ(figures[1].Days[d].Use.Calls, d % 2 == 0 ? 2 : 1) << d; // Days[0] is 1 March, an odd day
    }
    EXPECT_EQ(figures[0].Days[9].Use.Calls, 1);
    EXPECT_EQ(figures[0].Days[9].Use.Seconds, 60);
    EXPECT_DOUBLE_EQ(figures[0].Days[9].Use.Cost, 300);
    EXPECT_EQ(figures[1].Days[9].Use.Calls, 0);
    EXPECT_EQ(figures[0].Periods.last().Use.Calls, 10);
    EXPECT_EQ(figures[1].Periods.last().Use.Calls, 9 + 5);
    ExpectTextsFit(&window);
    SaveScreenshot(&window, QStringLiteral("statistik-day"));
    Find<QComboBox>(&window, QStringLiteral("TariffBox"))->setCurrentIndex(1);
    ExpectTextsFit(&window);
    SaveScreenshot(&window, QStringLiteral("statistik-night"));
}

TEST_F(StatisticsWindowTest, ExportWritesTheLogAsGermanCsvOrAsJson) {
    const QString anna = AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Modem"), QStringLiteral("Arcor"))});
    for (int i = 0; i < 3; ++i) {
        TConnectionRec r;
        r.Account = QStringLiteral("Arcor");
        r.StartTime = toTDateTime(QDateTime(QDate(2026, 3, 2 + i), QTime(10, 0)));
        r.EndTime = r.StartTime + 0.01;
        r.Seconds = 864;
        r.Cost = 22.5;
        ASSERT_TRUE(AppendLog(ProgramDir(), r).ok());
    }
    Start(anna);
    TStatistik& window = m_program->Statistik();
    window.Open();
    const QString csvPath = m_dir.filePath(QStringLiteral("out/verbindungen.csv"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(window.Export(csvPath, TStatistik::TExportFormat::GermanCsv), QString());
    const QByteArray csv = ReadFile(csvPath);
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.count("\r\n"), 4);
    EXPECT_TRUE(csv.contains("Arcor;02.03.2026 10:00:00;02.03.2026 10:14:24;0:14:24;864;0,225;0;0\r\n"));

    const QString jsonPath = m_dir.filePath(QStringLiteral("out/verbindungen.json"));
    EXPECT_EQ(window.Export(jsonPath, TStatistik::TExportFormat::Json), QString());
    QByteArray expected;
    int torn = 0;
    ASSERT_TRUE(ExportLog(logPath(ProgramDir()), TLogFormat::Json, expected, torn).ok());
    EXPECT_EQ(ReadFile(jsonPath), expected);
    EXPECT_EQ(QJsonDocument::fromJson(expected).array().size(), 3);

    // "Exportieren...": the file dialog's choice of JSON decides the format.
    const QString picked = m_dir.filePath(QStringLiteral("out/gewaehlt"));
    ModalDriver driver;
    driver.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        dialog->selectNameFilter(QStringLiteral("JSON (*.json)"));
        AcceptFileDialogWith(dialog, picked);
        return true;
    };
    ClickByName(&window, QStringLiteral("ExportButton"));
    EXPECT_EQ(ReadFile(picked), expected);

    // A folder that does not exist: the error text, nothing written.
    EXPECT_FALSE(
        window.Export(m_dir.filePath(QStringLiteral("no/such/dir/x.csv")), TStatistik::TExportFormat::GermanCsv)
            .isEmpty());
}

// The statistics window's place: inside the available area, beside the strip
// where a band holds it, else on the side away from the strip.
TEST(WindowPlacement, BesideTheStripInsideTheAvailableArea) {
    const QSize wanted(1052, 698); // 1040 x 660 and a frame
    const QSize minimum(640, 420);
    const QRect xga(0, 0, 1024, 768), svga(0, 0, 800, 600);
    const QRect collapsed(40, 40, 513, 16), expanded(40, 40, 513, 261);
    const struct {
        const char* what;
        QRect available, strip, expected;
    } cases[] = {
        {"1024x768, strip collapsed at the top", xga, collapsed, {0, 56, 1024, 698}},
        {"800x600, strip collapsed at the top", svga, collapsed, {0, 56, 800, 544}},
        {"1024x768 with a panel, strip at the bottom", {0, 24, 1024, 744}, {300, 740, 513, 16}, {0, 42, 1024, 698}},
        {"1024x768, strip expanded", xga, expanded, {0, 301, 1024, 467}},
        {"strip at the right, the band at its left", xga, {700, 0, 324, 768}, {0, 0, 700, 698}},
        {"800x600, strip expanded: no band holds it, it stands below", svga, expanded, {0, 0, 800, 600}},
        {"800x600, strip expanded at the bottom: it stands above", svga, {40, 339, 513, 261}, {0, 0, 800, 600}},
        {"no strip: centred", xga, {}, {0, 35, 1024, 698}},
        {"strip on another screen: centred", xga, {1100, 40, 513, 16}, {0, 35, 1024, 698}},
    };
    for (const auto& c : cases) {
        const QRect placed = PlaceBeside(c.available, c.strip, wanted, minimum);
        EXPECT_EQ(placed, c.expected) << c.what;
        EXPECT_TRUE(c.available.contains(placed)) << c.what;
    }
}

// Qt's own parts of the program speak German like the rest, whatever the
// system's language: the export's file dialog and a text field's menu.
TEST_F(StatisticsWindowTest, QtsOwnFileDialogAndTextMenuAreGerman) {
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Modem"), QStringLiteral("Arcor"))}));
    TStatistik& window = m_program->Statistik();
    window.Open();
    int dialogs = 0;
    ModalDriver driver;
    driver.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        ++dialogs;
        ExpectGermanFileDialog(dialog);
        SaveScreenshot(dialog, QStringLiteral("export-file-dialog"));
        dialog->reject();
        return true;
    };
    ClickByName(&window, QStringLiteral("ExportButton"));
    EXPECT_EQ(dialogs, 1);

    TTarifE& editor = m_program->TarifE();
    editor.EditTarif(0);
    editor.show();
    ExpectGermanEditMenu(editor.Edit1);
    const std::unique_ptr<QMenu> menu(editor.Edit1->createStandardContextMenu());
    menu->popup(editor.Edit1->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    SaveScreenshot(menu.get(), QStringLiteral("editor-text-menu"));
    menu->close();
    editor.hide();
}

} // namespace
} // namespace orvelta::test
