#pragma once
// What the tariff editor (TTarifE) decides, without widgets: number texts with
// the decimal comma, the key filters of the number edits, the editor's fields
// and how they reach a TTarifRec, and where an open edit stands after a tariff
// was removed.
//
// The editor's mode is its Tag: -1 = create mode (a confirm appends a new
// tariff), 0 or more = edit mode on that index of Tarife.

#include "DateTime.h"
#include "TariffRecord.h"

#include <QDate>
#include <QList>
#include <QString>

namespace orvelta {

constexpr int kCreateMode = -1;

// --- Numbers ---------------------------------------------------------------

// "'<text>' ist kein gültiger Gleitkommawert": the runtime's conversion message.
QString NotANumberMessage(const QString& text);
// The message for a number no tariff field can hold (negative, too large).
QString OutOfRangeMessage(const QString& text);

// Largest value a number field takes. Far above any price, limit or period
// total (a month has 2,678,400 seconds), far below where a double stops
// holding whole cents.
constexpr double kMaxFieldValue = 1e9;

// A decimal number as the runtime reads one: blanks around it, an optional
// sign, digits with at most one decimal separator (at least one digit), an
// optional exponent ("1,5E3"). No group separators, no "inf" or "nan". A
// value beyond a double's range reads as an infinity of its sign.
bool ParseNumber(const QString& text, QChar decimalSeparator, double& value);

enum class TNumberCheck { Valid, NotANumber, OutOfRange };
// ParseNumber, then refuses what no tariff field can hold: values that are
// not finite, negative or above kMaxFieldValue. -0 gives 0.
TNumberCheck CheckNumberField(const QString& text, QChar decimalSeparator, double& value);
bool ConvertNumberField(const QString& text, QChar decimalSeparator, double& value);
// Why a number field's text is refused (NotANumberMessage or
// OutOfRangeMessage); empty when it converts. The editor and the wizard
// check with this one rule.
QString NumberFieldMessage(const QString& text, QChar decimalSeparator);
// The shortest text that reads back as value, in plain decimal notation
// (never an exponent, which the key filters would not let the user type)
// with the decimal separator: 1.5 -> "1,5", 0 -> "0", 1e6 -> "1000000".
QString NumberText(double value, QChar decimalSeparator);

// --- Key filters of the number edits --------------------------------------

enum class TKeyFilter {
    Decimal,     // price per minute, dial-in fee: digits and one decimal comma
    WholeNumber, // cost limit, time limit: digits only
};

// What typing or pasting `inserted` puts into a number edit, where `remaining`
// is the text that stays around it: digits pass; in a decimal field "." and
// "," become the decimal separator, which passes only while neither the
// remaining text nor the part already taken holds one; everything else is
// dropped.
QString FilterInserted(TKeyFilter filter, const QString& remaining, const QString& inserted, QChar decimalSeparator);

struct TFilteredEdit {
    QString Text;
    int Cursor = 0;
};
// One change of a number edit, from the text before to the text after it
// (cursor: the position after the change, at the end of what was inserted):
// the inserted part runs through FilterInserted, deletions pass.
TFilteredEdit FilterEdit(TKeyFilter filter, const QString& before, const QString& after, int cursor,
                         QChar decimalSeparator);

// --- The editor's fields ---------------------------------------------------

// The editor's controls as values: texts as they stand in the edits, the
// start date as its picker shows it, and the hidden controls.
struct TTarifFields {
    QString Name;                          // Edit1
    QDate StartDate;                       // DateTimePicker1
    QString Price;                         // Edit3, cents per minute
    QString CostLimit;                     // Edit4, cents
    QString TimeLimit;                     // Edit5, minutes
    QString DialInFee;                     // Edit9, cents
    TDateTime WindowFrom = 0;              // DateTimePicker2 (hidden)
    TDateTime WindowTo = 0;                // DateTimePicker3 (hidden)
    bool CountsToTotal = false;            // CheckBox1 (hidden)
    QString EntryName, UserName, Password; // ComboBox1's text, Edit6, MaskEdit1
    QString OnlineTime;                    // Edit7, seconds
    QString OnlineCost;                    // Edit8, cents

    bool operator==(const TTarifFields&) const = default;
};

// Which of the price, cost-limit and time-limit edits take input.
struct TLimitStates {
    bool Price = true;
    bool CostLimit = true;
    bool TimeLimit = false;

    bool operator==(const TLimitStates&) const = default;
};

// Cost limit and time limit exclude each other: whenever one limit's text
// changes, the other limit's edit is enabled exactly while this text reads
// "0" (when it is disabled, it shows "0").
bool OtherLimitEnabled(const QString& changedLimitText);

// EditTarif: the fields of a stored tariff.
TTarifFields FieldsOfTarif(const TTarifRec& tarif, QChar decimalSeparator);
// The states after EditTarif: a time tariff (time limit not "0") takes only
// its time limit; otherwise price and cost limit, and the time limit while the
// cost limit reads "0".
TLimitStates LimitStatesOfFields(const TTarifFields& fields);

// The six numbers of a confirm, converted in the editor's order.
struct TFieldNumbers {
    double Price = 0, CostLimit = 0, TimeLimit = 0, OnlineTime = 0, OnlineCost = 0, DialInFee = 0;
};
// Converts price, cost limit, time limit, online time, online costs and
// dial-in fee in this order; false with the message of the first that fails.
bool ConvertFields(const TTarifFields& fields, QChar decimalSeparator, TFieldNumbers& numbers, QString& message);

// Writes the fields into tarif, with DayQuota and TimeAccount 0.
// opened == nullptr: a new tariff. It gets every field from the editor, its
// start date at 00:00 and CountsToTotal cleared, whatever tariff the editor
// showed before.
// opened = the fields as EditTarif showed them: the tick may have counted
// while the editor was open, so StartDate, OnlineTime and PeriodCost are
// written only when the user changed that field; the hidden time window and
// statistics flag, which the user cannot change here, are kept.
// Name, entry name and user name are kept in their stored form (cut, and
// through Windows-1252), so memory and file agree; the password keeps
// its first 20 characters (it goes to the password store, not the file).
void StoreFields(const TTarifFields& fields, const TFieldNumbers& numbers, const TTarifFields* opened,
                 TTarifRec& tarif);

struct TConfirmResult {
    bool Stored = false;
    QString Message; // the conversion message when a number did not convert
    int Index = -1;  // the tariff written
    bool Created = false;
};
// The editor's confirm up to the save: a user's first tariff sets
// TotalOnlineSeconds to -1 (also when a number then fails); the numbers are
// converted; create mode appends a new tariff, edit mode writes the one at
// index `mode`. An edit whose tariff no longer exists stores nothing and has
// no message.
TConfirmResult ConfirmTarif(QList<TTarifRec>& tarife, Totals& totals, int mode, const TTarifFields& fields,
                            const TTarifFields* opened, QChar decimalSeparator);

// The mode of an open editor after Tarife[removed] was removed: create mode
// stays, the removed tariff itself closes the edit (kCloseEdit), a later
// tariff moves down one place.
constexpr int kCloseEdit = -2;
int ModeAfterRemoval(int mode, int removed);

// --- The time window, as the wizard and the editor show it ------------------

// The hours a window holds, whole hours as the tick tests them:
// "von 08:00 bis 17:59 Uhr" for 08:30-17:15, "von 23:00 bis 09:59 Uhr" for
// 23:00-09:00 (across midnight), "rund um die Uhr" for equal ends (no window).
QString TimeWindowHours(TDateTime windowFrom, TDateTime windowTo);
// Whether the window spans midnight: its start hour is later than its end hour.
bool WindowAcrossMidnight(TDateTime windowFrom, TDateTime windowTo);

} // namespace orvelta
