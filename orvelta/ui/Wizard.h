#pragma once
// TFrmWizard ("Wizard"): walks the user through a new tariff page by page and
// hands the values to the tariff editor in create mode; it stores nothing
// itself. Pages: TFrame7 (name, start date), TFrame2 (kind and limits),
// TuFrame1 (dial-in fee), TFrame3 (time window), TFrame4 (dial-up entry).

#include "DialogControls.h"
#include "TariffWizard.h"

#include <QDate>
#include <QDialog>

#include <array>

class QPushButton;

namespace orvelta {

class TFrame2;
class TFrame3;
class TFrame4;
class TFrame7;
class TMainWindowOps;
class TuFrame1;

class TFrmWizard : public QDialog {
    Q_OBJECT
public:
    explicit TFrmWizard(TMainWindowOps& ops, QWidget* parent = nullptr);

    void SetDialogs(const TTariffDialogs& dialogs) { m_dialogs = dialogs; }

    // At program start, once the entry lists are connected: clears the
    // wizard's and the editor's entry lists and enumerates the entries.
    void FillEntryLists();
    // Clears the items of the entry list; its text stays.
    void ClearEntryList();

    // The current page and what the page controls hold.
    int Page() const { return m_page; }
    TWizardValues Values() const;
    // Closes the wizard without handing anything over (a change of user).
    void CloseWithoutStoring();

    TFrame7* Frame7;
    TFrame2* Frame2;
    TuFrame1* uFrame1;
    TFrame3* Frame3;
    TFrame4* Frame4;
    QPushButton* Button1; // "Abbrechen"
    QPushButton* Button2; // "Zurück"
    QPushButton* Button3; // "Weiter" / "Übersicht"

public slots:
    // DialUp1EntryGet: one phonebook entry; the list shows its first item.
    void AddEntry(const QString& entryName);
    // DialUp1EntryNotice: why the phonebook is empty or incomplete.
    void AddEntryNotice(const QString& notice);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Reset();
    void ShowPage(int page);
    void Button2Click();
    void Button3Click();
    void HandOver();
    void WindowStartChanged();

    TMainWindowOps& m_ops;
    TTariffDialogs m_dialogs;
    std::array<QWidget*, kWizardPages> m_pages{};
    int m_page = 0;
    // The day the window pickers' times belong to (they show the time only).
    QDate m_windowDate;
};

} // namespace orvelta
