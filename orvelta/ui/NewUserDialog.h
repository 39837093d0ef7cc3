#pragma once
// TBEinstellungen ("Benutzer Einstellungen"): the name of a new user. AddUser
// creates the user's empty tariff file and section; the settings dialog then
// lists the users again.

#include "DialogControls.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace orvelta {

class TMainWindowOps;

class TBEinstellungen : public QDialog {
    Q_OBJECT
public:
    explicit TBEinstellungen(TMainWindowOps& ops, QWidget* parent = nullptr);

    void SetDialogs(const TTariffDialogs& dialogs) { m_dialogs = dialogs; }

    QLineEdit* Edit1;     // name
    QPushButton* Button1; // "Erstellen"
    QPushButton* Button2; // "Abbrechen"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button1Click();

    TMainWindowOps& m_ops;
    TTariffDialogs m_dialogs;
};

} // namespace orvelta
