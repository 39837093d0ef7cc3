#pragma once
// TEinstellungen ("Einstellungen"): the users of userlist.ini and the current
// user's tariffs. Picking another user saves the old user's tariff file (a
// call that is running stays with the old user's tariff) and loads the new
// one's; tariffs are added through the wizard, edited with the tariff editor
// and removed here.

#include "DialogControls.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace orvelta {

class TMainWindowOps;

class TEinstellungen : public QDialog {
    Q_OBJECT
public:
    explicit TEinstellungen(TMainWindowOps& ops, QWidget* parent = nullptr);

    void SetDialogs(const TTariffDialogs& dialogs) { m_dialogs = dialogs; }

    // ListUsers into the user list; no item is selected afterwards and the
    // text shown stays.
    void ListUsers();
    // The new-user dialog added a user: ListUsers, then the new entry is
    // picked as a click would pick it, so it becomes the current user and
    // "Tarif hinzufügen" works for it at once.
    void UserAdded();
    // ListTarife into the tariff list: position = index into Tarife.
    void ListTarife();
    // The editor made a new tariff: its name joins the tariff list.
    void AppendTarifName(const QString& name);

    QComboBox* ComboBox1;  // users
    QListWidget* ListBox1; // tariffs of the current user
    QPushButton* Button1;  // "Tarif hinzufügen"
    QPushButton* Button2;  // "Tarif entfernen"
    QPushButton* Button3;  // "Benutzer hinzufügen"
    QPushButton* Button4;  // "Benutzer entfernen"
    QPushButton* Button5;  // "Tarifoptionen"
    QPushButton* Button6;  // "Schliessen"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ComboBox1Change(int index);
    void ShowCurrentUser();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    TMainWindowOps& m_ops;
    TTariffDialogs m_dialogs;
};

} // namespace orvelta
