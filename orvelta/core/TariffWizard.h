#pragma once
// What the tariff wizard (TFrmWizard) decides, without widgets: the page
// order, the checks of "Weiter" and "Übersicht", and the hand-over of its
// values to the tariff editor in create mode.
//
// Pages: 0 name and start date, 1 tariff kind and limits, 2 dial-in fee,
// 3 daily time window, 4 dial-up entry. Going forward skips page 3.

#include "DateTime.h"
#include "TariffEditing.h"

#include <QDate>
#include <QSize>
#include <QString>

namespace orvelta {

constexpr int kWizardPages = 5;
constexpr int kLastWizardPage = kWizardPages - 1;
constexpr int kWizardPageWidth = 688;

// A page's size, and the window's client area around it (the button row below).
QSize WizardPageSize(int page);
QSize WizardClientSize(int page);

// "Übersicht" on the last page, "Weiter" on the others.
QString WizardNextCaption(int page);
// "Zurück": one page back, never before page 0 (from page 4 this reaches page 3).
int PreviousWizardPage(int page);

// The wizard's values as its pages' controls hold them.
struct TWizardValues {
    QString Name;               // page 0
    QDate StartDate;            // page 0
    bool TimeLimitKind = false; // page 1: the time-limit radio button
    QString Price, CostLimit, TimeLimit;
    QString DialInFee;        // page 2
    TDateTime WindowFrom = 0; // page 3
    TDateTime WindowTo = 0;
    QString EntryName; // page 4: the entry list's text
    QString UserName, Password;
};

// What "Weiter" / "Übersicht" does on a page, in this order: hand the values
// over to the editor (last page), show a message (title "fehlende Angaben"),
// then show page Next (the same page: stay). Pages 1 and 2 check the numbers
// they hand over (an empty edit counts as "0") as the editor's confirm
// checks them, so the wizard never passes on a value the editor refuses.
struct TWizardAdvance {
    bool HandOver = false;
    QString Message;
    int Next = 0;
};
TWizardAdvance AdvanceWizard(int page, const TWizardValues& values, QChar decimalSeparator);
// Going forward from pages 1 and 2 turns an empty number edit into "0".
QString ZeroIfEmpty(const QString& text);

// The wizard's values as the editor receives them in create mode, with the
// online time and online costs "0".
TTarifFields HandOverFields(const TWizardValues& values);
// Cost-limit kind: price and cost limit take input, the time limit is "0";
// time-limit kind: only the time limit, price and cost limit are "0".
TLimitStates HandOverStates(const TWizardValues& values);

// The "Zeitfenster?" check box after the window start changed: set while the
// two window ends differ.
bool WindowCheckState(TDateTime windowFrom, TDateTime windowTo);

} // namespace orvelta
