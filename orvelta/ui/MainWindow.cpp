#include "MainWindow.h"

#include "Autostart.h"
#include "ConnectionLog.h"
#include "DialUp.h"
#include "FormLayout.h"
#include "ListColumns.h"
#include "Registry.h"
#include "ShellOpen.h"
#include "TariffFile.h"
#include "TariffPeriod.h"
#include "TrayProbe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTextOption>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace orvelta {

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Orvelta");
const QString kHide = QStringLiteral("Verbergen");
const QString kShow = QStringLiteral("Anzeigen");

constexpr QRgb kFieldColor = Rgb(186, 255, 183);
constexpr QRgb kWhite = Rgb(255, 255, 255);
constexpr QRgb kBlack = Rgb(0, 0, 0);
constexpr TFontSpec kVerdana13 = {"Verdana", 13};
constexpr TFontSpec kHeading = {"Verdana", 13, true};

// The strip as it is laid out at full height; later rows lie on top of earlier ones.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label,
     .Name = "Label5",
     .Geometry = {0, 0, 120, 16},
     .Text = "Tarif:",
     .Font = kVerdana13,
     .Color = kWhite},
    {.Kind = TKind::Edit,
     .Name = "Edit2",
     .Geometry = {8, 0, 73, 17},
     .Font = kVerdana13,
     .Color = kBlack,
     .Background = kFieldColor,
     .Flags = ControlFlag::Hidden | ControlFlag::Borderless | ControlFlag::ReadOnly},
    {.Kind = TKind::Panel,
     .Name = "Panel1",
     .Geometry = {128, -13, 337, 30},
     .Text = "______________________________________________________",
     .Font = {"Microsoft Sans Serif", 13, true},
     .Color = kWhite,
     .Background = Rgb(0, 0, 217)},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {120, 0, 81, 17},
     .Font = kVerdana13,
     .Color = kBlack,
     .Background = kFieldColor,
     .Flags = ControlFlag::Borderless | ControlFlag::ReadOnly},
    {.Kind = TKind::Edit,
     .Name = "Edit3",
     .Geometry = {208, 0, 81, 17},
     .Font = kVerdana13,
     .Color = kBlack,
     .Background = kFieldColor,
     .Flags = ControlFlag::Borderless | ControlFlag::ReadOnly},
    {.Kind = TKind::Edit,
     .Name = "Edit4",
     .Geometry = {296, 0, 121, 17},
     .Font = kVerdana13,
     .Color = kBlack,
     .Background = kFieldColor,
     .Flags = ControlFlag::Borderless | ControlFlag::ReadOnly},
    {.Kind = TKind::Edit,
     .Name = "Edit5",
     .Geometry = {424, 0, 65, 17},
     .Font = kVerdana13,
     .Color = kBlack,
     .Background = kFieldColor,
     .Flags = ControlFlag::Borderless | ControlFlag::ReadOnly},
    {.Kind = TKind::SpeedButton, .Name = "SpeedButton1", .Geometry = {488, 0, 25, 17}, .Flags = ControlFlag::NoFocus},
    {.Kind = TKind::Image, .Name = "Image1", .Geometry = {0, 17, 513, 25}},
    {.Kind = TKind::Label,
     .Name = "Image1Caption1",
     .Geometry = {2, 24, 130, 16},
     .Text = "Name",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image1Caption2",
     .Geometry = {139, 24, 78, 16},
     .Text = "Zeit",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image1Caption3",
     .Geometry = {220, 24, 72, 16},
     .Text = "Zeit/Tag",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image1Caption4",
     .Geometry = {294, 24, 68, 16},
     .Text = "Z.Konto",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image1Caption5",
     .Geometry = {364, 24, 86, 16},
     .Text = "Traffic",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image1Caption6",
     .Geometry = {453, 24, 60, 16},
     .Text = "Kosten",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::ListBox,
     .Name = "ListBox1",
     .Geometry = {0, 42, 513, 97},
     .Font = kVerdana13,
     .Color = kWhite,
     .Background = kBlack,
     .Flags = ControlFlag::Borderless},
    {.Kind = TKind::Image, .Name = "Image2", .Geometry = {-1, 137, 514, 25}},
    {.Kind = TKind::Label,
     .Name = "Image2Caption1",
     .Geometry = {2, 144, 84, 16},
     .Text = "Account",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image2Caption2",
     .Geometry = {88, 144, 130, 16},
     .Text = "Start",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image2Caption3",
     .Geometry = {224, 144, 64, 16},
     .Text = "Ende",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image2Caption4",
     .Geometry = {290, 144, 68, 16},
     .Text = "Zeit",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image2Caption5",
     .Geometry = {360, 144, 84, 16},
     .Text = "Traffic",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::Label,
     .Name = "Image2Caption6",
     .Geometry = {447, 144, 66, 16},
     .Text = "Kosten",
     .Font = kHeading,
     .Color = kBlack},
    {.Kind = TKind::ListBox,
     .Name = "ListBox2",
     .Geometry = {0, 162, 513, 97},
     .Font = {"Verdana", 10},
     .Color = kBlack,
     .Background = Rgb(239, 239, 239),
     .Flags = ControlFlag::Borderless},
};

// The heading bars: a brushed-steel gradient.
QPixmap HeadingPixmap() {
    QPixmap pixmap(514, 25);
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, 0, 25);
    gradient.setColorAt(0.0, QColor(0xf4, 0xf6, 0xf0));
    gradient.setColorAt(0.5, QColor(0xc8, 0xcc, 0xc0));
    gradient.setColorAt(1.0, QColor(0x9a, 0x9e, 0x94));
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(QColor(0x6a, 0x6e, 0x64));
    p.drawLine(0, 24, 513, 24);
    return pixmap;
}

// SpeedButton1: a white triangle pointing down (expand) or up (collapse).
QIcon ArrowIcon(bool up) {
    QPixmap pixmap(21, 13);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    QPainterPath path;
    if (up) {
        path.moveTo(4, 10);
        path.lineTo(17, 10);
        path.lineTo(10.5, 3);
    } else {
        path.moveTo(4, 3);
        path.lineTo(17, 3);
        path.lineTo(10.5, 10);
    }
    p.drawPath(path);
    return QIcon(pixmap);
}

// The tray icon: a green disc with a blue "O" on the strip's colours.
QIcon TrayIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 217));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    p.setPen(QPen(QColor(186, 255, 183), 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(9, 9, 14, 14);
    return QIcon(pixmap);
}

// Horizontal dialog units of a list's font in pixels: a quarter of its average
// character width, measured over the alphabet as the platform does.
int DialogUnitsToPixels(const QFontMetrics& metrics, int units) {
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int average = (alphabet / 26 + 1) / 2;
    return units * average / 4;
}

// Draws list lines with tab stops and a fixed line height, as the platform's
// owner-less list box does with tab stops set.
class TTabListDelegate : public QStyledItemDelegate {
public:
    TTabListDelegate(QListWidget* list, QList<int> tabStopUnits, int lineHeight)
        : QStyledItemDelegate(list), m_list(list), m_units(std::move(tabStopUnits)), m_lineHeight(lineHeight) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {m_list->viewport()->width(), m_lineHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = m_list->palette();
        painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
        painter->setFont(m_list->font());
        QTextOption text(Qt::AlignLeft | Qt::AlignVCenter);
        text.setWrapMode(QTextOption::NoWrap);
        const QFontMetrics metrics(m_list->font());
        QList<QTextOption::Tab> tabs;
        for (int units : m_units)
            tabs << QTextOption::Tab(DialogUnitsToPixels(metrics, units), QTextOption::LeftTab);
        text.setTabs(tabs);
        painter->drawText(option.rect.adjusted(2, 0, 0, 0), index.data().toString(), text);
    }

private:
    QListWidget* m_list;
    QList<int> m_units;
    int m_lineHeight;
};

QString EscapeMnemonic(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// --- construction ---------------------------------------------------------------

TForm1::TForm1(const TForm1Services& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_secrets(services.Secrets), m_passwords(services.Secrets),
      m_engine(services.Clock, services.DialUp, services.Online, services.DataDir),
      m_registry(std::make_unique<common::Registry>(common::Registry::HKEY_LOCAL_MACHINE)),
      m_formats(FormatsForLocale(QLocale::system())) {
    setObjectName(QStringLiteral("Form1"));
    m_hasTray = SystemTrayPresent();
    // A tool window has no taskbar entry; without a tray the taskbar entry is
    // the only way back to a window that was put away.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags |= m_hasTray ? Qt::Tool : Qt::Window;
    setWindowFlags(flags);
    m_engine.DecimalSeparator = m_formats.decimalSeparator;
    // Beside the alerts, so a billing day of 29 to 31 outlasts the months
    // that lack it and the restarts in between.
    m_engine.BillingDays.UseStore(common::Registry::HKEY_CURRENT_USER);
    BuildWindow();
    ShowTopRow();
    BuildMenus();
    // A line in the tray icon's tool tip while the phonebook's service cannot
    // be asked.
    ShowTrayToolTip();
    connect(&m_services.DialUp, &TDialUp::OnPhonebookChanged, this, &TForm1::ShowTrayToolTip);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Timer1Timer();
        ScheduleTick();
    });
    m_dragEnd.setSingleShot(true);
    m_dragEnd.setInterval(400);
    connect(&m_dragEnd, &QTimer::timeout, this, [this] {
        m_dragging = false;
        WritePosition();
    });

    // The engine reports in the middle of its tick; the displays must follow
    // at once (OverviewConnTraffic reads the current ActiveTarif).
    connect(&m_engine, &TEngine::OverviewChanged, this, &TForm1::RefreshOverview, Qt::DirectConnection);
    connect(&m_engine, &TEngine::Label5Changed, this, &TForm1::ShowLabel5, Qt::DirectConnection);
    connect(&m_engine, &TEngine::TopRowChanged, this, &TForm1::ShowTopRow, Qt::DirectConnection);
    connect(
        &m_engine, &TEngine::RunningLineChanged, this,
        [this] { ShowLogLine(m_engine.RunningLine, m_engine.LogLineIndex); }, Qt::DirectConnection);
    connect(&m_engine, &TEngine::LogReloaded, this, &TForm1::ReloadLogList, Qt::DirectConnection);
    connect(&m_engine, &TEngine::ErrorRaised, this, &TForm1::ReportError, Qt::DirectConnection);
    // A keyring that cannot be used is told once, without stopping the strip.
    connect(&m_passwords, &TQueuedSecretStore::FailureReported, this, [this](const QString& message) {
        ShowNotice(QStringLiteral("Orvelta"), message, QSystemTrayIcon::Warning, QStringLiteral("KeyringNotice"));
    });
    connect(&services.DialUp, &TDialUp::OnEntryGet, this, &TForm1::DialUp1EntryGet, Qt::DirectConnection);
}

TForm1::~TForm1() = default;

DisplayFormats TForm1::FormatsForLocale(const QLocale& locale) {
    // Numbers are typed and shown with a decimal comma; a locale with another
    // separator (C, English) gets the German formats throughout. The separator
    // is checked first: the formats are made once, for the locale they come from.
    const QString point = locale.decimalPoint();
    if (!point.isEmpty() && point.at(0) != QLatin1Char(','))
        return DisplayFormats::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    return DisplayFormats::fromLocale(locale);
}

void TForm1::BuildWindow() {
    BuildForm(this,
              {.Width = kWidth,
               .Height = kFullHeight,
               .Font = {"MS Sans Serif", 14},
               .Color = Rgb(222, 225, 213),
               .Background = kBlack,
               .Caption = "Orvelta 0.1"},
              kControls);
    Label5 = Control<QLabel>(this, "Label5");
    Edit1 = Control<QLineEdit>(this, "Edit1");
    Edit2 = Control<QLineEdit>(this, "Edit2");
    Edit3 = Control<QLineEdit>(this, "Edit3");
    Edit4 = Control<QLineEdit>(this, "Edit4");
    Edit5 = Control<QLineEdit>(this, "Edit5");
    SpeedButton1 = Control<QToolButton>(this, "SpeedButton1");
    // The bar's caption is a line of underscores; the free font draws them a
    // pixel wider than the bitmap font did, so they are set a pixel closer to
    // keep the line inside the bar.
    auto* panel = Control<QLabel>(this, "Panel1");
    QFont panelFont = panel->font();
    panelFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    panel->setFont(panelFont);
    // The bar shows between the fields; a press there is no drag of the strip.
    panel->installEventFilter(this);
    ListBox1 = Control<QListWidget>(this, "ListBox1");
    ListBox2 = Control<QListWidget>(this, "ListBox2");

    const QPixmap heading = HeadingPixmap();
    Control<QLabel>(this, "Image1")->setPixmap(heading);
    Control<QLabel>(this, "Image2")->setPixmap(heading);
    SpeedButton1->setIcon(ArrowIcon(false));
    SpeedButton1->setIconSize({21, 13});
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::Button1Click);

    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5}) {
        edit->installEventFilter(this);
        edit->setContextMenuPolicy(Qt::NoContextMenu); // the window's menu instead
    }
    // The name label and the heading bars leave mouse presses to the window
    // (labels do not take them), so they drag it like its background.
    for (QListWidget* list : {ListBox1, ListBox2}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setUniformItemSizes(true);
        list->setTextElideMode(Qt::ElideNone);
    }
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popupMenu2->popup(ListBox1->viewport()->mapToGlobal(pos)); });
}

void TForm1::BuildMenus() {
    auto separator = [](QMenu* menu) { return menu->addSeparator(); };
    auto item = [this](QMenu* menu, const QString& caption, auto handler) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_popupMenu1->setSeparatorsCollapsible(false); // the leading separator is part of the menu
    m_firstSeparator = separator(m_popupMenu1);
    separator(m_popupMenu1);
    item(m_popupMenu1, QStringLiteral("Benutzer-Einstelllungen"), [this] {
        emit SettingsRequested();
    })->setObjectName(QStringLiteral("Einstelllungen1"));
    item(m_popupMenu1, QStringLiteral("Statistik..."), [this] {
        emit StatisticsRequested();
    })->setObjectName(QStringLiteral("Statistik1"));
    separator(m_popupMenu1);
    item(m_popupMenu1, QStringLiteral("Fehlerbericht erstellen"), [this] {
        emit ErrorReportRequested();
    })->setObjectName(QStringLiteral("Fehlerberichterstellen1"));
    QAction* help = item(m_popupMenu1, QStringLiteral("Hilfe"), [this] { OpenHelp(); });
    help->setObjectName(QStringLiteral("Hilfe1"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help); // F1 in the window itself
    separator(m_popupMenu1);
    Hide1 = item(m_popupMenu1, kHide, [this] { Hide1Click(); });
    Hide1->setObjectName(QStringLiteral("Hide1"));
    Autostart1 = item(m_popupMenu1, QStringLiteral("Autostart"), [this] { Autostart1Click(); });
    Autostart1->setObjectName(QStringLiteral("Autostart1"));
    Autostart1->setCheckable(true);
    item(m_popupMenu1, QStringLiteral("About"), [this] {
        emit AboutRequested();
    })->setObjectName(QStringLiteral("About1"));
    separator(m_popupMenu1);
    item(m_popupMenu1, QStringLiteral("Beende"), [this] { Beende1Click(); })->setObjectName(QStringLiteral("Beende1"));

    m_popupMenu2 = new QMenu(this);
    m_popupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_popupMenu2->setSeparatorsCollapsible(false);
    separator(m_popupMenu2);
    item(m_popupMenu2, QStringLiteral("Benutzer-Einstellungen"), [this] {
        emit SettingsRequested();
    })->setObjectName(QStringLiteral("Einstellungen2"));
    separator(m_popupMenu2);
    item(m_popupMenu2, QStringLiteral("Tarif-Einstellungen"), [this] {
        // Einstellungen1Click: nothing without a selected overview line.
        const int row = ListBox1->currentRow();
        if (row >= 0 && ListBox1->currentItem() && ListBox1->currentItem()->isSelected() &&
            row < m_engine.Tarife.size())
            emit TariffEditRequested(row);
    })->setObjectName(QStringLiteral("Einstellungen1"));
    item(m_popupMenu2, QStringLiteral("Statistik..."), [this] {
        emit StatisticsRequested();
    })->setObjectName(QStringLiteral("Statistik2"));
    separator(m_popupMenu2);
    item(m_popupMenu2, QStringLiteral("Fehlerbericht erstellen"), [this] {
        emit ErrorReportRequested();
    })->setObjectName(QStringLiteral("Fehlerberichterstellen2"));
    QAction* help2 = item(m_popupMenu2, QStringLiteral("Hilfe"), [this] { OpenHelp(); });
    help2->setObjectName(QStringLiteral("Hilfe2"));
    help2->setShortcut(QKeySequence(Qt::Key_F1));
    separator(m_popupMenu2);
    Verbergen1 = item(m_popupMenu2, kHide, [this] { Hide1Click(); });
    Verbergen1->setObjectName(QStringLiteral("Verbergen1"));
    AutoStart2 = item(m_popupMenu2, QStringLiteral("Autostart"), [this] { Autostart1Click(); });
    AutoStart2->setObjectName(QStringLiteral("AutoStart2"));
    AutoStart2->setCheckable(true);
    item(m_popupMenu2, QStringLiteral("About"), [this] {
        emit AboutRequested();
    })->setObjectName(QStringLiteral("Abouut1"));
    separator(m_popupMenu2);
    item(m_popupMenu2, QStringLiteral("Beenden"), [this] {
        Beende1Click();
    })->setObjectName(QStringLiteral("Beenden1"));
    // The hide items tell what a click does now, not at the last tick.
    for (QMenu* menu : {m_popupMenu1, m_popupMenu2})
        connect(menu, &QMenu::aboutToShow, this, &TForm1::UpdateHideCaptions);
}

void TForm1::BuildTray() {
    m_tray = new QSystemTrayIcon(TrayIcon(), this);
    m_tray->setObjectName(QStringLiteral("tray"));
    m_tray->setToolTip(m_trayToolTip);
    if (m_created)
        connect(m_tray, &QSystemTrayIcon::activated, this, &TForm1::TrayActivated);
    if (m_hasTray)
        m_tray->show();
}

void TForm1::BuildTrayLater() {
    if (m_tray || m_trayQueued)
        return;
    m_trayQueued = true;
    // A zero timer runs after the event loop has written the pending window
    // requests to the X server, so the strip and its first tick show first.
    QTimer::singleShot(0, this, [this] { Tray(); });
}

QSystemTrayIcon* TForm1::Tray() {
    if (!m_tray)
        BuildTray();
    return m_tray;
}

void TForm1::SetTrayLimitLine(const QString& line) {
    if (line == m_trayLimitLine)
        return;
    m_trayLimitLine = line;
    ShowTrayToolTip();
}

void TForm1::ShowTrayToolTip() {
    QStringList lines{windowTitle()};
    for (const QString& line : {m_trayLimitLine, m_services.DialUp.StatusText()}) {
        if (!line.isEmpty())
            lines << line;
    }
    SetTrayToolTip(lines.join(QLatin1Char('\n')));
}

void TForm1::SetTrayToolTip(const QString& text) {
    m_trayToolTip = text;
    if (m_tray)
        m_tray->setToolTip(text);
}

void TForm1::ShowNotice(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                        const QString& boxName) {
    if (m_errorBoxesEnded)
        return;
    if (m_hasTray && Tray()->isVisible()) {
        m_tray->showMessage(title, text, icon, 15000);
        return;
    }
    auto* box = new QMessageBox(icon == QSystemTrayIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                                title, text, QMessageBox::Ok);
    box->setObjectName(boxName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// --- start-up -----------------------------------------------------------------

bool TForm1::FormCreate() {
    // 1. ProgramDir is given by the program entry: the data files' folder (DataDirectory).
    // 2. The connection list from the log.
    if (const common::IoStatus reloaded = m_engine.ReloadLog(); !reloaded) {
        ShowErrorBox(reloaded.message());
        BuildTrayLater();
        return false;
    }
    // 3. No connection open.
    m_engine.RunningConn.Account.clear();
    m_engine.RunningConn.Seconds = 0;
    // 4.-5.
    SetTabStops();
    UpdateAutostartChecks();
    // 6.
    ReadSettings();
    // 7. (Tarife is still empty: this only removes old items.)
    BuildDialMenu();
    // 8.
    resize(kWidth, kCollapsedHeight);
    // 9.
    if (!LoadTarifFile()) {
        BuildTrayLater();
        return false;
    }
    // 10.-11.
    FindActiveTarif();
    BuildDialMenu();
    // 12. (The tray icon is made after the first tick and connected then.)
    m_created = true;
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::activated, this, &TForm1::TrayActivated);
    // 13.
    SetTimerEnabled(true);
    return true;
}

void TForm1::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Context:
        // The menu comes over a visible strip; a hidden one stays hidden, and
        // the menu's hide item then reads "Anzeigen".
        if (!StripHidden()) {
            raise();
            activateWindow();
        }
        m_popupMenu1->popup(QCursor::pos());
        break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        // Every left click toggles: a quick second click arrives as a double
        // click, and must not be lost.
        Hide1Click(); // trayLeftButtonDown
        break;
    default:
        break;
    }
}

void TForm1::SetTabStops() {
    ListBox1->setItemDelegate(new TTabListDelegate(ListBox1, {69, 110, 146, 182, 230}, 16));
    // The connection list's columns stand under its headings: "Account",
    // "Start" and "Ende" as texts, "Zeit", "Traffic" and "Kosten" as numbers.
    QList<TListColumn> columns;
    for (int i = 1; i <= 6; ++i) {
        const QWidget* heading = Control<QLabel>(this, qPrintable(QStringLiteral("Image2Caption%1").arg(i)));
        if (!columns.isEmpty())
            columns.last().Right = heading->x() - ListBox2->x();
        columns.append({.Left = heading->x() - ListBox2->x(), .Right = 0, .Number = i >= 4});
    }
    ListBox2->setItemDelegate(new TColumnListDelegate(ListBox2, columns, 12));
}

void TForm1::ReadSettings() {
    // Without a writable settings store the program still runs: no first-start
    // dialog, no user, position 0,0.
    common::Registry& reg = *m_registry;
    reg.CloseKey();
    if (!reg.OpenKey(kSettingsKey, true)) {
        MoveToSaved(0, 0);
        return;
    }
    // Each save replaces the settings file and waits for the disk: what this
    // start has to write (the first-start mark, the position on a first start,
    // the path when it changed) goes in one save, and nothing on a start where
    // nothing changed.
    QList<std::pair<QString, QString>> writes;
    m_engine.FirstStart = !reg.ValueExists(QStringLiteral("first"));
    if (m_engine.FirstStart)
        writes.append({QStringLiteral("first"), QStringLiteral("1")});
    m_engine.CurrentUser = reg.ReadString(QStringLiteral("currentuser"));
    const std::optional<int32_t> left = reg.ReadInteger(QStringLiteral("left"));
    const std::optional<int32_t> top = reg.ReadInteger(QStringLiteral("top"));
    if (left && top) {
        MoveToSaved(*left, *top);
        if (reg.ReadString(QStringLiteral("path")) != m_services.ProgramDir)
            writes.append({QStringLiteral("path"), m_services.ProgramDir});
    } else {
        writes.append({QStringLiteral("left"), QStringLiteral("0")});
        writes.append({QStringLiteral("top"), QStringLiteral("0")});
        MoveToSaved(0, 0);
    }
    reg.WriteStrings(writes);
    reg.CloseKey();
}

void TForm1::MoveToSaved(int left, int top) {
    // A position off every screen (a monitor that is gone) opens at 0,0 of the
    // primary screen, so the strip can never be out of reach.
    const QRect strip(left, top, kWidth, kCollapsedHeight);
    bool visible = false;
    for (const QScreen* screen : QGuiApplication::screens())
        visible = visible || screen->geometry().intersects(strip);
    if (!visible) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QPoint origin = primary ? primary->geometry().topLeft() : QPoint(0, 0);
        left = origin.x();
        top = origin.y();
    }
    move(left, top);
}

void TForm1::WritePosition() {
    common::Registry& reg = *m_registry;
    reg.CloseKey();
    if (reg.OpenKey(kSettingsKey, true)) {
        reg.WriteInteger(QStringLiteral("left"), x());
        reg.WriteInteger(QStringLiteral("top"), y());
        reg.CloseKey();
    }
}

bool TForm1::WriteCurrentUser(const QString& user) {
    common::Registry& reg = *m_registry;
    reg.CloseKey();
    const bool ok = reg.OpenKey(kSettingsKey, true) && reg.WriteString(QStringLiteral("currentuser"), user);
    reg.CloseKey();
    return ok;
}

// --- tariff file ----------------------------------------------------------------

bool TForm1::LoadTarifFile() {
    // The file now; its passwords follow from the store (ReadPasswordsLater).
    TDeferredSecretStore later;
    const LoadTarifReport report =
        orvelta::LoadTarifFile(m_engine.ProgramDir, m_engine.CurrentUser, m_engine.Tarife, m_engine.Totals, later);
    ++m_loadCount;
    if (!report.listStatus.ok())
        ReportError(report.listStatus.message());
    if (report.outcome == LoadTarifReport::Outcome::Unreadable) {
        // The file is there but cannot be read: never save over it.
        m_loaded = false;
        ReportError(report.openStatus.message());
        return false;
    }
    m_loaded = true;
    m_loadedUser = m_engine.CurrentUser;
    m_passwordsHandedOver.clear();
    for (int i = 0; i < m_engine.Tarife.size(); ++i) {
        if (!m_engine.Tarife[i].Password.isEmpty()) // a file from before passwords moved out
            m_passwordsHandedOver.insert(passwordKey(report.path, i), m_engine.Tarife[i].Password);
    }
    ReadPasswordsLater(report.path);
    FollowTarife();
    return true;
}

QString TForm1::PasswordNote() const {
    return m_passwords.Failure() == SecretFailure::Unavailable ? SecretFailureMessage(SecretFailure::Unavailable)
                                                               : QString();
}

void TForm1::ReadPasswordsLater(const QString& path) {
    for (const TTarifRec& t : m_engine.Tarife) {
        if (t.StoredPasswordIndex < 0)
            continue;
        const int index = t.StoredPasswordIndex;
        const QString key = passwordKey(path, index);
        EnqueuePassword({SecretOperation::Kind::Read, key, {}},
                        [this, load = m_loadCount, index, key](const SecretResult& result) {
                            m_secretsReadable = !result.failed();
                            // Only for the tariffs of this load, and only while
                            // the password is still unknown (not typed meanwhile).
                            if (load != m_loadCount || result.failed())
                                return;
                            if (result.found())
                                m_passwordsHandedOver.insert(key, result.value);
                            for (TTarifRec& rec : m_engine.Tarife) {
                                if (rec.StoredPasswordIndex != index)
                                    continue;
                                if (rec.Password.isEmpty())
                                    rec.Password = result.value;
                                rec.StoredPasswordIndex = -1;
                            }
                        });
    }
}

bool TForm1::SaveTarifFile() {
    // Only the file this run loaded belongs to what is in memory. Leaving any
    // other file alone is no failure: nothing of it was ever in memory.
    if (!m_loaded || m_loadedUser != m_engine.CurrentUser)
        return true;
    // The file first, on its own; the passwords follow through the queue.
    TDeferredSecretStore later;
    const SaveTarifReport report =
        orvelta::SaveTarifFile(m_engine.ProgramDir, m_engine.CurrentUser, m_engine.Tarife, m_engine.Totals, later);
    if (!report.file.ok()) {
        ReportError(report.file.message());
        return false;
    }
    QHash<QString, QString> written;
    for (const SecretOperation& op : later.Recorded()) {
        if (op.kind == SecretOperation::Kind::Write)
            written.insert(op.key, op.value);
    }
    // The user declined to unlock the keyring: each save would show its prompt
    // again. It is asked again when the user saves a password, and the
    // passwords kept back come along then.
    if (m_passwords.Failure() == SecretFailure::Locked && written == m_passwordsHandedOver)
        return true;
    m_passwordsHandedOver = written;
    for (const SecretOperation& op : later.Recorded())
        EnqueuePassword(op);
    // Passwords a locked or silent keyring kept back at the load are asked for
    // again with every save, so an unlocked keyring hands them over before the
    // next start. Not while closing: the end waits for nothing it can skip.
    if (!m_closing)
        ReadPasswordsLater(report.path);
    return true;
}

void TForm1::EnqueuePassword(SecretOperation op, SecretStore::Done done) {
    // Only a password to keep, or one the store is known to hold, is worth a
    // message when the store fails; a tariff without a password is not.
    op.quiet = op.kind != SecretOperation::Kind::Write && !m_passwordMarks.Held(op.key);
    m_passwords.Enqueue(op, [this, op, done = std::move(done)](const SecretResult& result) {
        m_passwordMarks.Follow(op, result);
        if (done)
            done(result);
    });
}

void TForm1::FindActiveTarif() {
    m_engine.ActiveTarif = m_engine.FindActiveTarif();
}

QString TForm1::GetConnectionState() {
    return m_engine.GetConnectionState();
}

void TForm1::GetEntries() {
    m_services.DialUp.GetEntries();
}

void TForm1::DialUp1EntryGet(const QString& entryName) {
    emit EntryGet(entryName);
}

// --- the tick -------------------------------------------------------------------

void TForm1::SetTimerEnabled(bool on) {
    m_timerEnabled = on;
    if (on)
        m_timer.start(0); // the first tick as soon as the event loop runs, then on the second
    else
        m_timer.stop();
}

void TForm1::ScheduleTick() {
    if (!m_timerEnabled)
        return;
    // Wake shortly after the next tick is due: the tick's work runs once a
    // second, so the process needs no other wake-ups.
    m_timer.start(m_engine.MsToNextTick() + 5);
}

void TForm1::Timer1Timer() {
    if (m_inTick)
        return;
    m_inTick = true;
    if (m_engine.FirstStart) {
        m_engine.FirstStart = false;
        emit FirstStartRequested();
    }
    UpdateHideCaptions();
    FollowTray();
    const bool wasOpen = !m_engine.RunningConn.Account.isEmpty();
    m_tickErrors.clear();
    const bool processed = m_engine.Timer1Timer();
    if (processed && wasOpen && m_engine.RunningConn.Account.isEmpty()) {
        // A call was logged: keep its counts on disk, so a crash loses at most one call.
        SaveTarifFile();
    }
    if (processed) {
        FollowTarife();
        m_lastTickErrors = m_tickErrors;
        emit TickProcessed();
    }
    m_inTick = false;
    ShowPendingErrors();
    BuildTrayLater();
}

void TForm1::FollowTray() {
    // Started with the session, the program may come up before the panel
    // that holds the tray: once a tray is there, the strip becomes the tool
    // window without a taskbar entry that it is meant to be.
    if (m_hasTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_hasTray = true;
    const bool visible = isVisible();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    Tray()->show();
    if (visible)
        show();
}

bool TForm1::StripHidden() const {
    return !isVisible() || (windowState() & Qt::WindowMinimized);
}

void TForm1::UpdateHideCaptions() {
    // Hidden is what the user sees: put away to the tray (by the menu, the
    // tray, or the window system's close or minimise command) or minimised.
    const QString caption = StripHidden() ? kShow : kHide;
    Hide1->setText(caption);
    Verbergen1->setText(caption);
}

void TForm1::ShowLabel5(const QString& text) {
    // A long tariff name ends in "…" before its colon instead of being cut
    // through a letter at the label's edge; the tool tip shows it whole.
    const QFontMetrics metrics(Label5->font());
    QString shown = text;
    if (metrics.horizontalAdvance(text) > Label5->width()) {
        const bool colon = text.endsWith(QLatin1Char(':'));
        const QString name = colon ? text.chopped(1) : text;
        const int room = Label5->width() - (colon ? metrics.horizontalAdvance(QLatin1Char(':')) : 0);
        shown = metrics.elidedText(name, Qt::ElideRight, room) + (colon ? QStringLiteral(":") : QString());
    }
    Label5->setText(shown);
    Label5->setToolTip(shown == text ? QString() : text);
}

void TForm1::ShowTopRow() {
    const TopRowTexts& texts = m_engine.TopRow;
    Edit1->setText(texts.Edit1);
    Edit2->setText(texts.Edit2);
    Edit3->setText(texts.Edit3);
    Edit4->setText(texts.Edit4);
    Edit5->setText(texts.Edit5);
}

// --- errors ---------------------------------------------------------------------

void TForm1::ReportError(const QString& message) {
    if (message.isEmpty())
        return;
    if (m_inTick) {
        // Once per cause: a cause the previous tick reported too is not shown again.
        m_tickErrors.insert(message);
        if (m_lastTickErrors.contains(message) || m_pendingErrors.contains(message))
            return;
    }
    if (!m_pendingErrors.contains(message))
        m_pendingErrors << message;
    if (!m_inTick)
        ShowPendingErrors();
}

void TForm1::ShowPendingErrors() {
    if (m_pendingErrors.isEmpty() || m_errorBoxOpen)
        return;
    // Shown from the event loop, after the tick has returned: a box that stays
    // open must not hold up the ticks that count meanwhile.
    QTimer::singleShot(0, this, [this] {
        while (!m_pendingErrors.isEmpty() && !m_errorBoxOpen) {
            const QString message = m_pendingErrors.takeFirst();
            ShowErrorBox(message);
        }
    });
}

void TForm1::ShowErrorBox(const QString& message) {
    if (m_errorBoxesEnded)
        return;
    m_errorBoxOpen = true;
    QMessageBox::critical(isVisible() ? this : nullptr, QStringLiteral("Orvelta"), message);
    m_errorBoxOpen = false;
}

// --- displays -------------------------------------------------------------------

void TForm1::RefreshOverview() {
    const QFontMetrics metrics(font()); // "MS Sans Serif" 14 px, as the cuts are measured
    const TextWidth width = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
    QStringList lines;
    lines.reserve(m_engine.Tarife.size());
    for (int i = 0; i < m_engine.Tarife.size(); ++i)
        lines << OverviewLine(m_engine.Tarife[i], m_engine.OverviewConnTraffic(i), width, m_engine.DecimalSeparator);
    // Rebuild only what changed, with drawing suspended and the selection kept.
    bool same = ListBox1->count() == lines.size();
    for (int i = 0; same && i < lines.size(); ++i)
        same = ListBox1->item(i)->text() == lines[i];
    if (same)
        return;
    const int selected = ListBox1->currentItem() && ListBox1->currentItem()->isSelected() ? ListBox1->currentRow() : -1;
    ListBox1->setUpdatesEnabled(false);
    if (ListBox1->count() == lines.size()) {
        for (int i = 0; i < lines.size(); ++i) {
            if (ListBox1->item(i)->text() != lines[i])
                ListBox1->item(i)->setText(lines[i]);
        }
    } else {
        ListBox1->clear();
        ListBox1->addItems(lines);
        if (selected >= 0 && selected < lines.size())
            ListBox1->setCurrentRow(selected);
    }
    ListBox1->setUpdatesEnabled(true);
}

void TForm1::ShowLogLine(const TConnectionRec& rec, int index) {
    const QFontMetrics metrics(font());
    const QString line = LogLine(
        rec, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }, m_formats);
    ListBox2->setUpdatesEnabled(false);
    if (index < 0 || index >= ListBox2->count())
        ListBox2->addItem(line);
    else if (ListBox2->item(index)->text() != line)
        ListBox2->item(index)->setText(line);
    if (QApplication::focusWidget() != ListBox2)
        ListBox2->setCurrentRow(ListBox2->count() - 1);
    ListBox2->setUpdatesEnabled(true);
}

void TForm1::ReloadLogList() {
    ListBox2->setUpdatesEnabled(false);
    ListBox2->clear();
    for (const TConnectionRec& rec : m_engine.ShownLog)
        ShowLogLine(rec, -1);
    ListBox2->setUpdatesEnabled(true);
}

// --- menus, dialling ---------------------------------------------------------------

QString TForm1::DialMenuSignature() const {
    QString signature;
    for (const TTarifRec& t : m_engine.Tarife)
        signature += t.Name + QLatin1Char('\n');
    return signature;
}

void TForm1::FollowTarife() {
    // The dial items follow every change of Tarife, whoever made it.
    if (DialMenuSignature() != m_dialMenuSignature)
        BuildDialMenu();
}

void TForm1::BuildDialMenu() {
    qDeleteAll(m_dialItems);
    m_dialItems.clear();
    m_dialMenuSignature = DialMenuSignature();
    const QList<QAction*> actions = m_popupMenu1->actions();
    const int first = actions.indexOf(m_firstSeparator);
    QAction* before = first + 1 < actions.size() ? actions[first + 1] : nullptr;
    for (int i = 0; i < m_engine.Tarife.size(); ++i) {
        const QString name = m_engine.Tarife[i].Name;
        auto* action = new QAction(EscapeMnemonic(name + QStringLiteral(" wählen...")), m_popupMenu1);
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i, name] {
            // The item dials the tariff its caption names, or nothing.
            if (i < m_engine.Tarife.size() && m_engine.Tarife[i].Name == name)
                OnClickDialButton(i);
            else
                BuildDialMenu();
        });
        m_popupMenu1->insertAction(before, action);
        m_dialItems << action;
    }
}

void TForm1::OnClickDialButton(int index) {
    if (index < 0 || index >= m_engine.Tarife.size())
        return;
    const TTarifRec& t = m_engine.Tarife[index];
    const int hour = m_services.Clock.Now().time().hour();
    if (HasTimeWindow(t) && OutsideTimeWindow(t, hour) && index == m_engine.ActiveTarif)
        return;
    try {
        TDialUp& dialUp = m_services.DialUp;
        dialUp.SetEntry(t.EntryName);
        // Only values we know: an empty field or an unreadable password store
        // must not wipe what is saved with the entry.
        if (!t.UserName.isEmpty())
            dialUp.SetEntryUserName(t.UserName);
        if (!t.Password.isEmpty() && m_secretsReadable)
            dialUp.SetEntryPassword(t.Password);
        dialUp.Dial();
    } catch (...) {
        // Dial errors are not shown; the tick shows the connection once it is up.
    }
}

// --- hide, collapse, autostart, help --------------------------------------------------

void TForm1::Button1Click() {
    const bool expand = height() == kCollapsedHeight;
    resize(kWidth, expand ? kExpandedHeight : kCollapsedHeight);
    SpeedButton1->setIcon(ArrowIcon(expand));
}

void TForm1::Hide1Click() {
    // With a tray the strip is only hidden, never minimised: a window manager
    // that iconifies it too would keep it iconic when it is shown again.
    if (StripHidden()) {
        ShowAndRaise();
    } else if (m_hasTray) {
        hide();
    } else {
        showMinimized();
    }
    UpdateHideCaptions();
}

void TForm1::ShowAndRaise() {
    if (windowState() & Qt::WindowMinimized)
        showNormal();
    else
        show();
    raise();
    activateWindow();
    UpdateHideCaptions();
}

void TForm1::Autostart1Click() {
    // The opposite of the mark the item had before the click.
    const bool on = !m_autostartChecked;
    const QString error = m_services.Autostart.Set(on, m_services.ExecutablePath);
    if (!error.isEmpty())
        ShowErrorBox(error);
    UpdateAutostartChecks();
}

void TForm1::UpdateAutostartChecks() {
    const bool exists = m_services.Autostart.Exists();
    m_autostartChecked = exists;
    Autostart1->setChecked(exists);
    AutoStart2->setChecked(exists);
}

void TForm1::OpenHelp() {
    m_services.Shell.Open(QUrl::fromLocalFile(m_services.ProgramDir + QStringLiteral("/help/index.html")));
}

// --- closing ----------------------------------------------------------------------

void TForm1::Beende1Click() {
    m_closing = true;
    close();
}

void TForm1::CloseSteps() {
    if (m_closed)
        return;
    m_closed = true;
    m_timer.stop();
    m_timerEnabled = false;
    // The two steps run independently: one failing does not stop the other.
    // CloseConnection also writes the records of earlier calls that are still
    // waiting for a writable log, so it runs with or without an open call.
    if (const common::IoStatus logged = m_engine.CloseConnection(); !logged.ok())
        ReportError(logged.message());
    SaveTarifFile();
}

void TForm1::SaveForSession() {
    // The session may still be cancelled: nothing ends here. The counts so far
    // reach the disk, and the tick goes on; the session's real end quits the
    // program, which runs the closing steps.
    if (!m_closed)
        SaveTarifFile();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        // The system's close command puts the window away; only "Beende" ends the program.
        event->ignore();
        if (m_hasTray)
            hide();
        else
            showMinimized();
        return;
    }
    CloseSteps();
    event->accept();
    QCoreApplication::quit();
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (m_hasTray && (windowState() & Qt::WindowMinimized) && isVisible()) {
        // A minimise command hides the window to the tray. It leaves the
        // minimised state first: a window hidden while iconic would come back
        // iconic, and a window manager keeps it so.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized) {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                hide();
                UpdateHideCaptions();
            }
        });
    }
    UpdateHideCaptions();
}

// --- mouse and keys ---------------------------------------------------------------

bool TForm1::StartDrag(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    m_dragging = true;
    m_manualDrag = !(windowHandle() && windowHandle()->startSystemMove());
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const bool field = watched == Edit1 || watched == Edit2 || watched == Edit3 || watched == Edit4 || watched == Edit5;
    if (field) {
        if (event->type() == QEvent::KeyPress) {
            // Keys typed into the fields are discarded (typed text and editing keys alike).
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            m_popupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    }
    if (watched->objectName() == QLatin1String("Panel1")) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    if (!StartDrag(event))
        QWidget::mousePressEvent(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && m_manualDrag)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && m_manualDrag && event->button() == Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        m_dragging = false;
        WritePosition();
    }
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window system moves the window itself and reports no release: the
    // drag has ended when the moves stop.
    if (m_dragging && !m_manualDrag)
        m_dragEnd.start();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    m_popupMenu1->popup(event->globalPos());
}

} // namespace orvelta
