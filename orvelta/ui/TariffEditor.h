#pragma once
// TTarifE ("Tarif Einstellungen"): every user-settable field of one tariff.
// Create mode (Tag -1, "Erstellen") appends a new tariff with the values the
// wizard handed over; edit mode (Tag = index, "Übernehmen") changes the tariff
// EditTarif opened and saves the tariff file at once. It never writes to any
// other tariff: removing the tariff it shows, a change of user and a switch
// to create mode close an open edit without storing.

#include "DialogControls.h"
#include "TariffEditing.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvelta {

class TMainWindowOps;

class TTarifE : public QDialog {
    Q_OBJECT
public:
    explicit TTarifE(TMainWindowOps& ops, QWidget* parent = nullptr);

    void SetDialogs(const TTariffDialogs& dialogs) { m_dialogs = dialogs; }

    // The mode: kCreateMode or the index of the tariff being edited.
    int Mode() const { return m_mode; }
    // Create mode; an edit that is open is closed without storing.
    void EnterCreateMode();
    // Fills the editor from Tarife[index] and switches to edit mode; the
    // caller shows it.
    void EditTarif(int index);
    // The wizard's hand-over: create mode with these values, shown non-modally.
    void CreateFromWizard(const TTarifFields& fields, const TLimitStates& states, const QStringList& entries);
    // Tarife[index] was removed: an edit of it closes without storing, an
    // edit of a later tariff follows it to its new index.
    void TarifRemoved(int index);
    // Closes without storing (a change of user).
    void CloseWithoutStoring();
    // Clears the items of the entry list; its text stays.
    void ClearEntryList();

    // The controls' values.
    TTarifFields Fields() const;

    QLineEdit* Edit1;               // name
    QDateEdit* DateTimePicker1;     // start date
    QLineEdit* Edit3;               // price per minute
    QLineEdit* Edit4;               // cost limit
    QLineEdit* Edit5;               // time limit
    QLineEdit* Edit9;               // dial-in fee
    QDateTimeEdit* DateTimePicker2; // window start (hidden)
    QDateTimeEdit* DateTimePicker3; // window end (hidden)
    QLabel* Label20;                // the hours the window holds
    QLabel* Label21;                // "über Mitternacht" for a window that spans midnight
    QCheckBox* CheckBox1;           // counts to the total statistics (hidden)
    QGroupBox* GroupBox1;           // " DFÜ Einstellungen "
    QComboBox* ComboBox1;           // dial-up entry; picked only
    QLineEdit* Edit6;               // user name
    QLineEdit* MaskEdit1;           // password, shown as "#"
    QGroupBox* GroupBox2;           // " Benutzerdaten "
    QLineEdit* Edit7;               // online time, seconds
    QLineEdit* Edit8;               // online costs, cents
    QPushButton* Button1;           // "Erstellen" / "Übernehmen"
    QPushButton* Button2;           // "Abbrechen"

public slots:
    // DialUp1EntryGet: one phonebook entry for the entry list.
    void AddEntry(const QString& entryName);
    // DialUp1EntryNotice: why the phonebook is empty or incomplete.
    void AddEntryNotice(const QString& notice);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void SetMode(int mode);
    void SetFields(const TTarifFields& fields);
    void SetLimitStates(const TLimitStates& states);
    void LimitChanged(QLineEdit* changed, QLineEdit* other);
    void Button1Click();

    TMainWindowOps& m_ops;
    TTariffDialogs m_dialogs;
    int m_mode = kCreateMode;
    // The fields as EditTarif showed them: what the user changed is written.
    TTarifFields m_opened;
    // The hidden values, exact to the stored doubles.
    TDateTime m_windowFrom = 0;
    TDateTime m_windowTo = 0;
};

} // namespace orvelta
