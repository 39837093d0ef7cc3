#pragma once
// TForm1, the strip window: a frameless, always-on-top tool window of 513 x 259
// pixels (16 collapsed) with the five top-row fields, the tariff overview
// (ListBox1) and the connection list (ListBox2). It owns the program's state
// through its TEngine, runs the start-up sequence (FormCreate), the
// once-a-second tick, the two popup menus, the tray icon, dialling, autostart
// and the closing steps.
//
// The window never includes a dialog's header: it asks for the dialogs through
// its signals, and the program entry (Application.cpp) connects them.

#include "Engine.h"
#include "MainWindowOps.h"
#include "PasswordMarks.h"
#include "QueuedSecretStore.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
namespace common {
class Registry;
} // namespace common

namespace orvelta {

class SecretStore;
class TAutostart;
class TClock;
class TDialUp;
class TOnlineState;
class TShellOpen;

// What the window works with; owned by the caller and outliving the window.
struct TForm1Services {
    TClock& Clock;
    TDialUp& DialUp;
    TOnlineState& Online;
    SecretStore& Secrets;
    TAutostart& Autostart;
    TShellOpen& Shell;
    QString ProgramDir;     // the executable's folder, no trailing separator
    QString DataDir;        // the data files' folder: DataDirectory(ProgramDir) (Engine().ProgramDir)
    QString ExecutablePath; // written into the autostart entry
};

class TForm1 : public QWidget, public TMainWindowOps {
    Q_OBJECT
public:
    static constexpr int kWidth = 513;
    static constexpr int kCollapsedHeight = 16;
    static constexpr int kExpandedHeight = 261; // Edit3 + Image1 + ListBox1 + Image2 + ListBox2
    static constexpr int kFullHeight = 259;     // the client area as laid out

    explicit TForm1(const TForm1Services& services, QWidget* parent = nullptr);
    ~TForm1() override;

    // The start-up sequence; false when a step failed (its error was shown and
    // the later steps, the tick included, did not run).
    bool FormCreate();

    // --- TMainWindowOps ------------------------------------------------------
    TEngine& Engine() override { return m_engine; }
    SecretStore& Secrets() override { return m_secrets; }
    // The passwords' way to the store: saves and loads hand their password
    // work to it and return at once.
    TQueuedSecretStore& Passwords() { return m_passwords; }
    // Once the event loop has ended nobody can answer an error box: none opens.
    void EndErrorBoxes() { m_errorBoxesEnded = true; }
    QString PasswordNote() const override;
    bool LoadTarifFile() override;
    bool SaveTarifFile() override;
    void FindActiveTarif() override;
    void RefreshOverview() override;
    void BuildDialMenu() override;
    QString GetConnectionState() override;
    void GetEntries() override;
    void SetTimerEnabled(bool on) override;
    bool TimerEnabled() const override { return m_timerEnabled; }
    bool WriteCurrentUser(const QString& user) override;
    void OpenHelp() override;

    // The tick: the window's part (first-start dialog, hide captions), then the
    // engine's. Scheduled at every wall-clock second while the timer is on.
    void Timer1Timer();

    // Collapse or expand (SpeedButton1).
    void Button1Click();
    // Hide or show the window (Hide1, Verbergen1, the tray's left click).
    void Hide1Click();
    // Switches autostart to the opposite of the items' check mark.
    void Autostart1Click();
    void UpdateAutostartChecks();
    // "Beende"/"Beenden": closes the window, which ends the program.
    void Beende1Click();
    // The closing steps: log an open connection, save the tariff file. Runs
    // once; later calls do nothing.
    void CloseSteps();
    bool Closed() const { return m_closed; }
    // The desktop session asks its programs to save before it ends (a logout
    // the user may still cancel): saves the tariff file and keeps counting.
    void SaveForSession();

    // The dial item's action for the tariff at index.
    void OnClickDialButton(int index);
    // Handler of the dial-up component's OnEntryGet.
    void DialUp1EntryGet(const QString& entryName);

    // Brings the window to the front (a second start, the tray's click on a
    // hidden strip).
    void ShowAndRaise();
    // Put away to the tray or minimised: the hide items then read "Anzeigen".
    bool StripHidden() const;

    QMenu* PopupMenu1() const { return m_popupMenu1; }
    QMenu* PopupMenu2() const { return m_popupMenu2; }
    // The tray icon, made on first use. The first tick asks for it right after
    // itself: making it asks the session bus for a tray host, which must not
    // hold up the strip's first figures.
    QSystemTrayIcon* Tray();
    // The tray icon's tool tip; kept until the icon is made.
    void SetTrayToolTip(const QString& text);
    // The tariff's line of the tray icon's tool tip (what is left of the
    // limit), empty for none. The tool tip shows the window's caption, this
    // line and the dial-up component's status line, each while it has one.
    void SetTrayLimitLine(const QString& line);
    // A message that does not wait for the user: a balloon of the tray icon,
    // or, without a tray, a message box (named boxName) that blocks nothing.
    void ShowNotice(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                    const QString& boxName);
    // Whether a system tray was there when the window was made; without one the
    // window keeps a taskbar entry and minimises instead of hiding.
    bool HasTray() const { return m_hasTray; }
    // The display formats from the system locale (German ones when its decimal
    // separator is not ",").
    const DisplayFormats& Formats() const { return m_formats; }
    static DisplayFormats FormatsForLocale(const QLocale& locale);

signals:
    // "Benutzer-Einstellungen"/"Benutzer-Einstelllungen": show the settings dialog.
    void SettingsRequested();
    // "Tarif-Einstellungen" with a selected overview line: the editor in edit mode.
    void TariffEditRequested(int index);
    // "Fehlerbericht erstellen": reset and show the error-report dialog.
    void ErrorReportRequested();
    void AboutRequested();
    // "Statistik...": show the statistics window.
    void StatisticsRequested();
    // A tick did its work (the limit hints follow it).
    void TickProcessed();
    // The first tick after a first start.
    void FirstStartRequested();
    // One phonebook entry for the account lists of the wizard and the editor.
    void EntryGet(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildWindow();
    void BuildMenus();
    void BuildTray();
    // Makes the tray icon once the event loop has sent out what is on screen.
    void BuildTrayLater();
    // Joins the tray icon's tool tip from its lines.
    void ShowTrayToolTip();
    void SetTabStops();
    void ReadSettings();
    void MoveToSaved(int left, int top);
    void WritePosition();
    void ScheduleTick();
    void UpdateHideCaptions();
    void FollowTray();
    void TrayActivated(QSystemTrayIcon::ActivationReason reason);
    void ShowTopRow();
    // The tariff's name (or "Offline") in Label5, fitted to it.
    void ShowLabel5(const QString& text);
    void ShowLogLine(const TConnectionRec& rec, int index);
    void ReloadLogList();
    // Shows an error in the standard error box; from inside the tick only after
    // it has returned, and once per cause.
    void ReportError(const QString& message);
    void ShowPendingErrors();
    void ShowErrorBox(const QString& message);
    void FollowTarife();
    // Reads the passwords the last load left unknown, in the background.
    void ReadPasswordsLater(const QString& path);
    // Hands op to the store's queue; done (may be empty) gets its result.
    void EnqueuePassword(SecretOperation op, SecretStore::Done done = {});
    QString DialMenuSignature() const;
    bool StartDrag(QMouseEvent* event);

    TForm1Services m_services;
    SecretStore& m_secrets;
    TQueuedSecretStore m_passwords;
    TPasswordMarks m_passwordMarks;
    // The passwords (by key) the store holds or was last asked to hold. After
    // the user declined to unlock the keyring, a save asks it again only when
    // these change: when the user saved a password.
    QHash<QString, QString> m_passwordsHandedOver;
    quint64 m_loadCount = 0; // a password read answers only the load that asked for it
    TEngine m_engine;
    std::unique_ptr<common::Registry> m_registry;
    DisplayFormats m_formats;

    QLabel* Label5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QListWidget* ListBox2 = nullptr;

    QMenu* m_popupMenu1 = nullptr;
    QMenu* m_popupMenu2 = nullptr;
    QAction* m_firstSeparator = nullptr; // dial items follow it
    QAction* Hide1 = nullptr;
    QAction* Verbergen1 = nullptr;
    QAction* Autostart1 = nullptr;
    QAction* AutoStart2 = nullptr;
    bool m_autostartChecked = false; // the marks as UpdateAutostartChecks last set them
    QList<QAction*> m_dialItems;
    QString m_dialMenuSignature;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_trayToolTip;
    QString m_trayLimitLine;
    bool m_trayQueued = false;
    bool m_created = false; // FormCreate ran to its end
    bool m_hasTray = false;

    QTimer m_timer;
    bool m_timerEnabled = false;
    bool m_inTick = false;
    QStringList m_pendingErrors;
    QSet<QString> m_lastTickErrors; // causes reported by the previous tick
    QSet<QString> m_tickErrors;     // causes reported by the tick running now
    bool m_errorBoxOpen = false;
    bool m_errorBoxesEnded = false;

    QString m_loadedUser; // the user whose file this run loaded (or created); saved on closing
    bool m_loaded = false;
    bool m_secretsReadable = true;
    bool m_closing = false;
    bool m_closed = false;

    bool m_dragging = false;   // a drag by the background is under way
    bool m_manualDrag = false; // the window system could not move it: follow the mouse
    QPoint m_dragOffset;
    QTimer m_dragEnd; // a drag has ended when the window stops moving
};

} // namespace orvelta
