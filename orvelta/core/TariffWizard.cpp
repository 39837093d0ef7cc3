/*
 * Decides the wizard's steps with functions that keep no state: each works from its arguments
 * alone and returns what to show or hand over. AdvanceWizard checks the current page and picks the
 * next one. It runs its number checks on the result of HandOverFields, so the texts tested are the
 * ones the editor gets. HandOverStates must branch on TimeLimitKind the same way as
 * HandOverFields, or the enabled limits would not fit the values.
 */
#include "TariffWizard.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace orvelta {

namespace {

constexpr std::array<int, kWizardPages> kPageHeights = {306, 411, 279, 282, 254};
// Room below the page for the button row, and beside it.
constexpr int kButtonRowHeight = 60;
constexpr int kSideMargin = 10;

const QString kZero = QStringLiteral("0");

} // namespace

QSize WizardPageSize(int page) {
    // A page outside 0 to 4 takes the nearest valid height: -1 gives 306, 7 gives 254.
    return {kWizardPageWidth, kPageHeights[std::clamp(page, 0, kLastWizardPage)]};
}

QSize WizardClientSize(int page) {
    const QSize pageSize = WizardPageSize(page);
    return {pageSize.width() + kSideMargin, pageSize.height() + kButtonRowHeight};
}

QString WizardNextCaption(int page) {
    return page == kLastWizardPage ? QStringLiteral("Übersicht") : QStringLiteral("Weiter");
}

int PreviousWizardPage(int page) {
    return page > 0 ? page - 1 : page;
}

TWizardAdvance AdvanceWizard(int page, const TWizardValues& values, QChar decimalSeparator) {
    TWizardAdvance advance;
    advance.Next = page;
    if (page == kLastWizardPage) {
        // The editor is opened first; the entry can still be picked there.
        advance.HandOver = true;
        if (values.EntryName.isEmpty())
            advance.Message = QStringLiteral("Wählen Sie eine DFÜ-Verbindung!");
        return advance;
    }
    if (page == 0 && values.Name.isEmpty()) {
        advance.Message = QStringLiteral("Geben Sie bitte einen Namen für diesen Tarif ein!");
        return advance;
    }
    const TTarifFields handed = HandOverFields(values);
    QStringList numbers;
    if (page == 1)
        numbers = {handed.Price, handed.CostLimit, handed.TimeLimit};
    else if (page == 2)
        numbers = {handed.DialInFee};
    // On page 1 with the time-limit kind, price and cost limit are already "0" here, so leftover
    // text in those edits cannot hold the user back. The first refused number ends the check with
    // Next still on this page.
    for (const QString& text : numbers) {
        advance.Message = NumberFieldMessage(ZeroIfEmpty(text), decimalSeparator);
        if (!advance.Message.isEmpty())
            return advance;
    }
    // Page 2 goes to 4; page 3, reached only by going back from 4, also goes on to 4.
    advance.Next = page + 1 == 3 ? 4 : page + 1;
    return advance;
}

QString ZeroIfEmpty(const QString& text) {
    return text.isEmpty() ? kZero : text;
}

TTarifFields HandOverFields(const TWizardValues& w) {
    TTarifFields f;
    f.Name = w.Name;
    f.StartDate = w.StartDate;
    if (w.TimeLimitKind) {
        f.Price = kZero;
        f.CostLimit = kZero;
        f.TimeLimit = w.TimeLimit;
    } else {
        f.Price = w.Price;
        f.CostLimit = w.CostLimit;
        f.TimeLimit = kZero;
    }
    f.DialInFee = w.DialInFee;
    f.WindowFrom = w.WindowFrom;
    f.WindowTo = w.WindowTo;
    f.CountsToTotal = false;
    f.EntryName = w.EntryName;
    f.UserName = w.UserName;
    f.Password = w.Password;
    f.OnlineTime = kZero;
    f.OnlineCost = kZero;
    return f;
}

TLimitStates HandOverStates(const TWizardValues& w) {
    if (w.TimeLimitKind)
        return {false, false, true};
    return {true, true, false};
}

bool WindowCheckState(TDateTime windowFrom, TDateTime windowTo) {
    return windowFrom != windowTo;
}

} // namespace orvelta
