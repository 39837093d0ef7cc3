#include "NewUserDialog.h"

#include "MainWindowOps.h"
#include "SettingsDialog.h"

#include "Engine.h"
#include "UserList.h"

#include <QDate>
#include <QLineEdit>
#include <QPushButton>

namespace orvelta {

namespace {

constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {12, 18, 60, 18}, .Text = "Name:"},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {70, 14, 200, 22},
     .Color = Rgb(255, 255, 255),
     .Background = Rgb(64, 128, 128)},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {70, 50, 96, 26}, .Text = "Erstellen"},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {174, 50, 96, 26}, .Text = "Abbrechen"},
};

} // namespace

TBEinstellungen::TBEinstellungen(TMainWindowOps& ops, QWidget* parent) : QDialog(parent), m_ops(ops) {
    setObjectName(QStringLiteral("BEinstellungen"));
    MakeToolWindow(this);
    BuildForm(this,
              {.Width = 284,
               .Height = 88,
               .Font = {"Verdana", 11},
               .Color = Rgb(255, 255, 255),
               .Background = kDialogBlue,
               .Caption = "Benutzer Einstellungen"},
              kControls);
    setFixedSize(size());
    Edit1 = Control<QLineEdit>(this, "Edit1");
    Button1 = Control<QPushButton>(this, "Button1");
    Button2 = Control<QPushButton>(this, "Button2");
    for (QPushButton* button : {Button1, Button2}) {
        // With auto-default off, a focused button can't take over the default role, so Enter in
        // the dialog presses Button1 even while Button2 has the focus.
        button->setAutoDefault(false);
        button->setPalette(QPalette());
    }
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TBEinstellungen::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TBEinstellungen::showEvent(QShowEvent* event) {
    // The dialog object is reused, so the name from the last use is cleared at each show. After a
    // refusal the dialog isn't shown again, and the typed name stays for correction.
    Edit1->clear();
    QDialog::showEvent(event);
    CenterOnScreen(this);
}

void TBEinstellungen::Button1Click() {
    int result = 0;
    // The name is taken as typed (an empty one too); a name that cannot be a
    // file name is refused by AddUser with the runtime's message.
    const common::IoStatus added = AddUser(m_ops.Engine().ProgramDir, Edit1->text(), QDate::currentDate(), result);
    if (!added) {
        ShowErrorBox(this, added.message());
        return;
    }
    // Closed first: picking the new user saves and loads tariff files, whose
    // error boxes must not stand behind this dialog.
    accept();
    if (m_dialogs.Settings)
        m_dialogs.Settings->UserAdded();
}

} // namespace orvelta
