#pragma once
// Pieces the tariff and user dialogs share: the number edits' key filters,
// drop-down lists whose entries can only be picked, the "#" password mask,
// the message boxes, the wizard pages' banner and separator lines, and how the
// four dialogs find each other.

#include "FormLayout.h"
#include "TariffEditing.h"

#include <QValidator>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace orvelta {

class TBEinstellungen;
class TEinstellungen;
class TFrmWizard;
class TTarifE;

// The background of the wizard, the editor and the new-user dialog.
inline constexpr QRgb kDialogBlue = Rgb(81, 100, 206);

// The tariff and user dialogs reach each other through this; the program
// entry creates them and hands each the others (ConnectTariffDialogs).
struct TTariffDialogs {
    TEinstellungen* Settings = nullptr;
    TTarifE* Editor = nullptr;
    TBEinstellungen* NewUser = nullptr;
    TFrmWizard* Wizard = nullptr;
};
void ConnectTariffDialogs(const TTariffDialogs& dialogs);

// The key filter of a number edit, applied to every change the user makes
// (typing, pasting, dropping); texts the program sets pass unchanged.
class TKeyFilterValidator : public QValidator {
    Q_OBJECT
public:
    TKeyFilterValidator(QLineEdit* edit, TKeyFilter filter, QChar decimalSeparator);
    State validate(QString& input, int& pos) const override;

private:
    friend void SetEditText(QLineEdit* edit, const QString& text);
    TKeyFilter m_filter;
    QChar m_decimalSeparator;
    QString m_before; // the edit's text before the change being validated
    bool m_bypass = false;
};
void AttachKeyFilter(QLineEdit* edit, TKeyFilter filter, QChar decimalSeparator);
// Sets an edit's text from the program, past its key filter.
void SetEditText(QLineEdit* edit, const QString& text);

// A drop-down list whose entries can only be picked: typed keys and pasted
// text are discarded, while the program can still put any text into it. A
// click on its text opens the list.
void MakePickOnly(QComboBox* combo);
// Clears the items, keeping the text shown.
void ClearItemsKeepingText(QComboBox* combo);
// Replaces the items, keeping the text shown and no item selected.
void SetItemsKeepingText(QComboBox* combo, const QStringList& items);
// Appends an item, keeping the text shown.
void AddItemKeepingText(QComboBox* combo, const QString& item);
// Appends a line that tells about the list (e.g. why it is empty), which
// can never be picked, keeping the text shown.
void AddNoticeKeepingText(QComboBox* combo, const QString& notice);
// The texts of the items that can be picked (no notices).
QStringList PickableItems(const QComboBox* combo);

// An edit with colours of its own shows its disabled state: a greyed fill and
// grey text (the colour table sets the same colours for every state).
void GreyWhenDisabled(QWidget* edit);

// Shows each typed character of a password edit as "#".
void MaskWithHash(QLineEdit* edit);
// Where no password store exists, a password edit says that what is typed
// there is not stored (note: the store's message; empty: the store works).
void ShowPasswordNote(QLineEdit* edit, const QString& note);

// A check's message: title "fehlende Angaben", error icon, OK.
void ShowMissingInput(QWidget* parent, const QString& text);
// The standard error box for a failed operation or conversion.
void ShowErrorBox(QWidget* parent, const QString& message);

// A tool window that stays on top.
void MakeToolWindow(QWidget* window);
// Centres a window on the screen it is on.
void CenterOnScreen(QWidget* window);

// A wizard page: the banner across the top with its title, the controls of
// its table below, and separator lines of silver dashes at the given heights.
void BuildWizardPage(QWidget* page, const char* objectName, int height, const char* title,
                     std::span<const TControlSpec> controls, std::initializer_list<int> separatorLines);

} // namespace orvelta
