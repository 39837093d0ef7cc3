#include "SettingsDialog.h"

#include "MainWindowOps.h"
#include "NewUserDialog.h"
#include "TariffEditor.h"
#include "Wizard.h"

#include "Engine.h"
#include "UserChange.h"
#include "UserList.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

namespace orvelta {

namespace {

constexpr QRgb kWhite = Rgb(255, 255, 255);
constexpr QRgb kNavy = Rgb(0, 0, 128);

constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {8, 10, 200, 18}, .Text = "Benutzerliste:"},
    {.Kind = TKind::ComboBox, .Name = "ComboBox1", .Geometry = {8, 30, 368, 22}, .Color = kWhite, .Background = kNavy},
    {.Kind = TKind::Button, .Name = "Button3", .Geometry = {8, 60, 182, 26}, .Text = "Benutzer hinzufügen"},
    {.Kind = TKind::Button, .Name = "Button4", .Geometry = {194, 60, 182, 26}, .Text = "Benutzer entfernen"},
    {.Kind = TKind::Label, .Name = "Label2", .Geometry = {8, 100, 200, 18}, .Text = "Tarifliste:"},
    {.Kind = TKind::ListBox,
     .Name = "ListBox1",
     .Geometry = {8, 120, 368, 140},
     .Font = {"Verdana", 11, true},
     .Color = Rgb(186, 255, 183),
     .Background = Rgb(0, 0, 0)},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {8, 266, 120, 26}, .Text = "Tarif hinzufügen"},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {132, 266, 120, 26}, .Text = "Tarif entfernen"},
    {.Kind = TKind::Button, .Name = "Button5", .Geometry = {256, 266, 120, 26}, .Text = "Tarifoptionen"},
    {.Kind = TKind::Button, .Name = "Button6", .Geometry = {8, 306, 100, 26}, .Text = "Schliessen"},
};

// Switches the tick on again when the scope ends, however it ends.
class TTickPause {
public:
    // The old state is read before the tick is switched off. If the tick was already off, the
    // destructor leaves it off.
    explicit TTickPause(TMainWindowOps& ops) : m_ops(ops), m_wasOn(ops.TimerEnabled()) { m_ops.SetTimerEnabled(false); }
    ~TTickPause() { m_ops.SetTimerEnabled(m_wasOn); }
    // A copy would restore the tick a second time, at the end of its own scope, possibly while the
    // original still needs it off.
    TTickPause(const TTickPause&) = delete;
    TTickPause& operator=(const TTickPause&) = delete;

private:
    TMainWindowOps& m_ops;
    bool m_wasOn;
};

} // namespace

TEinstellungen::TEinstellungen(TMainWindowOps& ops, QWidget* parent) : QDialog(parent), m_ops(ops) {
    setObjectName(QStringLiteral("Einstellungen"));
    MakeToolWindow(this);
    BuildForm(this,
              {.Width = 384,
               .Height = 340,
               .Font = {"Verdana", 11},
               .Color = Rgb(0, 0, 0),
               .Background = kWhite,
               .Caption = "Einstellungen"},
              kControls);
    setFixedSize(size());
    ComboBox1 = Control<QComboBox>(this, "ComboBox1");
    ListBox1 = Control<QListWidget>(this, "ListBox1");
    Button1 = Control<QPushButton>(this, "Button1");
    Button2 = Control<QPushButton>(this, "Button2");
    Button3 = Control<QPushButton>(this, "Button3");
    Button4 = Control<QPushButton>(this, "Button4");
    Button5 = Control<QPushButton>(this, "Button5");
    Button6 = Control<QPushButton>(this, "Button6");
    MakePickOnly(ComboBox1);
    for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5, Button6})
        button->setAutoDefault(false);

    // The activated signal comes only from a pick by the user, so setting the index from code, as
    // ShowCurrentUser does, can't start a user change.
    connect(ComboBox1, &QComboBox::activated, this, &TEinstellungen::ComboBox1Change);
    connect(Button1, &QPushButton::clicked, this, &TEinstellungen::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TEinstellungen::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TEinstellungen::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TEinstellungen::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TEinstellungen::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TEinstellungen::Button6Click);
    ListUsers();
}

void TEinstellungen::ListUsers() {
    QStringList users;
    // The qualified name is needed because the member ListUsers hides the free function. The combo
    // box is filled before the status is checked, so on failure it shows whatever names were
    // delivered.
    const common::IoStatus listed = orvelta::ListUsers(m_ops.Engine().ProgramDir, users);
    SetItemsKeepingText(ComboBox1, users);
    if (!listed)
        ShowErrorBox(this, listed.message());
}

void TEinstellungen::UserAdded() {
    QStringList before;
    for (int i = 0; i < ComboBox1->count(); ++i)
        before << ComboBox1->itemText(i);
    ListUsers();
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (!before.contains(ComboBox1->itemText(i))) {
            ComboBox1->setCurrentIndex(i);
            ComboBox1Change(i);
            return;
        }
    }
}

void TEinstellungen::ListTarife() {
    QStringList names;
    orvelta::ListTarife(m_ops.Engine().Tarife, names);
    ListBox1->clear();
    ListBox1->addItems(names);
}

// Keeps rows and indexes in step only if the new tariff was added at the end of Tarife.
void TEinstellungen::AppendTarifName(const QString& name) {
    ListBox1->addItem(name);
}

void TEinstellungen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOnScreen(this);
    raise();
    activateWindow();
    // ListUsers leaves no user selected, so each show selects the current one again and refills
    // the tariff list.
    ShowCurrentUser();
}

void TEinstellungen::ShowCurrentUser() {
    const QString& current = m_ops.Engine().CurrentUser;
    QStringList users;
    for (int i = 0; i < ComboBox1->count(); ++i)
        users << ComboBox1->itemText(i);
    const int index = IndexOfUser(users, current);
    // When the current user isn't in the list, the selection is cleared and the tariff list keeps
    // its rows.
    if (index < 0) {
        ComboBox1->setCurrentIndex(-1);
        return;
    }
    ComboBox1->setCurrentIndex(index);
    ComboBox1->setEditText(current);
    ListTarife();
}

void TEinstellungen::ComboBox1Change(int index) {
    TEngine& engine = m_ops.Engine();
    const QString picked = ComboBox1->itemText(index);
    if (!IsUserChange(index, picked, engine.CurrentUser))
        return;
    // Nothing opened for the old user's tariffs may write into the new user's.
    if (m_dialogs.Editor)
        m_dialogs.Editor->CloseWithoutStoring();
    if (m_dialogs.Wizard)
        m_dialogs.Wizard->CloseWithoutStoring();

    // This and the save need the engine still on the old user, since SaveTarifFile writes the file
    // of CurrentUser. With A current and B picked, A's file is written first; only then does
    // CurrentUser become B and B's file get loaded.
    PrepareCallForUserChange(engine);
    if (!m_ops.SaveTarifFile()) {
        // The old user's tariffs are not on disk: they stay loaded.
        ShowCurrentUser();
        return;
    }
    engine.CurrentUser = picked;
    // A failed load doesn't stop the change: the active tariff, the overview, the list and the
    // dial menu are all refreshed from what the engine then holds.
    m_ops.LoadTarifFile();
    m_ops.FindActiveTarif();
    m_ops.RefreshOverview();
    ListTarife();
    m_ops.WriteCurrentUser(picked); // a failure here leaves the change complete
    m_ops.BuildDialMenu();
}

void TEinstellungen::Button1Click() {
    if (m_dialogs.Editor)
        m_dialogs.Editor->EnterCreateMode();
    if (ComboBox1->currentIndex() < 0 || !m_dialogs.Wizard)
        return;
    // Changing a window flag hides a visible window in Qt; the exec that follows shows the wizard
    // again.
    m_dialogs.Wizard->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_dialogs.Wizard->exec();
    // Runs whatever the wizard's result, so the list matches Tarife after a cancel too.
    ListTarife();
}

void TEinstellungen::Button2Click() {
    TEngine& engine = m_ops.Engine();
    const int row = ListBox1->currentRow();
    // Without a selection currentRow is -1 and nothing happens. With three tariffs, rows 0 to 2
    // pass.
    if (row < 0 || row >= engine.Tarife.size())
        return;
    // The tick stays off while the list shrinks and the file is written, and
    // comes back whether or not the save worked. The lists follow Tarife
    // either way, so a list position never names another tariff.
    const TTickPause pause(m_ops);
    DeleteTarif(engine.Tarife, row);
    // The editor works with row numbers given to it by EditTarif, and a removal can change which
    // tariff a number means.
    if (m_dialogs.Editor)
        m_dialogs.Editor->TarifRemoved(row);
    m_ops.SaveTarifFile();
    ListTarife();
    m_ops.RefreshOverview();
    m_ops.BuildDialMenu();
}

void TEinstellungen::Button3Click() {
    // The list needs no refresh here, because the new user dialog calls ListUsers itself after a
    // success.
    if (m_dialogs.NewUser)
        m_dialogs.NewUser->exec();
}

void TEinstellungen::Button4Click() {
    const int index = ComboBox1->currentIndex();
    if (index < 0)
        return;
    const common::IoStatus removed = RemoveUser(m_ops.Engine().ProgramDir, ComboBox1->itemText(index));
    if (!removed) {
        ShowErrorBox(this, removed.message());
        return;
    }
    ListUsers();
    ListBox1->clear();
    // ListUsers keeps the text shown, so the removed user's name would remain in the box without
    // this.
    ComboBox1->setEditText(QString());
}

void TEinstellungen::Button5Click() {
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= m_ops.Engine().Tarife.size() || !m_dialogs.Editor)
        return;
    // The editor must be given its tariff before exec, which returns only when the editor closes.
    m_dialogs.Editor->EditTarif(row);
    m_dialogs.Editor->exec();
}

void TEinstellungen::Button6Click() {
    // A failed save keeps the dialog open. The main window has already shown the error, so none is
    // shown here.
    if (!m_ops.SaveTarifFile())
        return;
    close();
}

} // namespace orvelta
