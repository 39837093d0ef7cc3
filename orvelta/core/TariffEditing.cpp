/*
 * Turns the editor's texts into tariff values and back, with no state of its own. Key input is
 * filtered first; on a confirm the six number texts are converted together, and the list is
 * changed after all of them have passed. An edit works against a snapshot of the fields as they
 * were opened, so that values counted meanwhile survive. Zero has to read exactly "0" in the limit
 * texts, since the rules for enabling the limit edits compare text and not numbers. The last
 * functions describe a time window in whole hours.
 */
#include "TariffEditing.h"

#include "ShortString.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvelta {

namespace {

// QChar::isDigit would also accept digits of other scripts, which ParseNumber's cast to char would
// garble.
bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only the key filter takes both marks. ParseNumber accepts just decimalSeparator, so with a comma
// set "1.5" is not a number.
bool IsDecimalMark(QChar c, QChar decimalSeparator) {
    return c == decimalSeparator || c == QLatin1Char('.') || c == QLatin1Char(',');
}

// Common prefix of a and b, at most limit characters.
int CommonPrefix(const QString& a, const QString& b, int limit) {
    int n = 0;
    while (n < limit && n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// Counts equal characters from the end backwards; limit lets FilterEdit stop the match at the
// cursor.
int CommonSuffix(const QString& a, const QString& b, int limit) {
    int n = 0;
    while (n < limit && n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// The power of ten just above a number's first significant digit, for the
// ASCII form ParseNumber builds ("[sign]digits[.digits][e[sign]digits]"):
// 123.4 -> 3, 0.05 -> -1, 1e400 -> 401; huge exponents are clamped.
long DecimalOrder(const std::string& ascii) {
    const std::size_t e = ascii.find('e');
    const std::string mantissa = ascii.substr(0, e);
    long exponent = 0;
    if (e != std::string::npos) {
        const bool negative = ascii[e + 1] == '-';
        // The loop may start on the sign, which the digit test skips. The cap inside it keeps a
        // long exponent from overflowing.
        for (std::size_t i = e + 1; i < ascii.size(); ++i) {
            if (ascii[i] >= '0' && ascii[i] <= '9')
                exponent = std::min(exponent * 10 + (ascii[i] - '0'), 1000000L);
        }
        if (negative)
            exponent = -exponent;
    }
    long order = 0;
    bool seenPoint = false;
    bool significant = false;
    for (const char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            // Leading zeros before the point change nothing, while zeros right after it lower the
            // order: 0.05 gives -1, and 007 gives 1.
            significant = significant || c != '0';
            if (!seenPoint && significant)
                ++order;
            else if (seenPoint && !significant)
                --order;
        }
    }
    return order + exponent;
}

} // namespace

QString NotANumberMessage(const QString& text) {
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text);
}

QString OutOfRangeMessage(const QString& text) {
    // Both arguments go into one arg call, so a "%2" typed by the user is not taken for a
    // placeholder.
    return QStringLiteral("'%1' liegt außerhalb des gültigen Bereichs von 0 bis %2")
        .arg(text, NumberText(kMaxFieldValue, QLatin1Char(',')));
}

// Checks the syntax itself while copying the text into a plain ASCII form, then leaves the
// conversion to from_chars. value is written only on success.
bool ParseNumber(const QString& text, QChar decimalSeparator, double& value) {
    int i = 0;
    const int n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    std::string ascii;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ascii += static_cast<char>(text[i++].unicode());
    int digits = 0;
    while (i < n && IsAsciiDigit(text[i])) {
        ascii += static_cast<char>(text[i++].unicode());
        ++digits;
    }
    if (i < n && text[i] == decimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            ascii += static_cast<char>(text[i++].unicode());
            ++digits;
        }
    }
    // Digits on either side of the separator count, so ",5" and "5," pass while a lone "," or sign
    // fails.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ascii += static_cast<char>(text[i++].unicode());
        int exponentDigits = 0;
        while (i < n && IsAsciiDigit(text[i])) {
            ascii += static_cast<char>(text[i++].unicode());
            ++exponentDigits;
        }
        // An "e" needs at least one digit after it, which DecimalOrder also relies on when it
        // looks at the character behind the "e".
        if (exponentDigits == 0)
            return false;
    }
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        return false;
    // from_chars reads no leading "+" and ignores the process locale.
    const char* first = ascii.data();
    if (*first == '+')
        ++first;
    double parsed = 0;
    const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), parsed);
    if (end != ascii.data() + ascii.size())
        return false;
    // from_chars reports the same error for both extremes and leaves parsed unchanged, so the
    // order decides: 1e400 has order 401 and becomes infinity, 1e-400 has order -399 and becomes
    // zero.
    if (error == std::errc::result_out_of_range) {
        // Too large for a double, or too small: an infinity or a zero of its sign.
        const double magnitude = DecimalOrder(ascii) <= 0 ? 0.0 : HUGE_VAL;
        parsed = ascii.front() == '-' ? -magnitude : magnitude;
    } else if (error != std::errc()) {
        return false;
    }
    value = parsed;
    return true;
}

TNumberCheck CheckNumberField(const QString& text, QChar decimalSeparator, double& value) {
    double parsed = 0;
    if (!ParseNumber(text, decimalSeparator, parsed))
        return TNumberCheck::NotANumber;
    if (!std::isfinite(parsed) || parsed < 0 || parsed > kMaxFieldValue)
        return TNumberCheck::OutOfRange;
    // "-0" passes the range test because -0.0 is not below 0; here it loses its sign.
    value = parsed == 0 ? 0.0 : parsed;
    return TNumberCheck::Valid;
}

bool ConvertNumberField(const QString& text, QChar decimalSeparator, double& value) {
    return CheckNumberField(text, decimalSeparator, value) == TNumberCheck::Valid;
}

QString NumberFieldMessage(const QString& text, QChar decimalSeparator) {
    double value = 0;
    switch (CheckNumberField(text, decimalSeparator, value)) {
    case TNumberCheck::Valid:
        return {};
    case TNumberCheck::NotANumber:
        return NotANumberMessage(text);
    case TNumberCheck::OutOfRange:
        return OutOfRangeMessage(text);
    }
    return NotANumberMessage(text);
}

QString NumberText(double value, QChar decimalSeparator) {
    // QString::number uses a point and no group separators whatever the locale, so replacing the
    // point is enough.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

// With a comma as separator and nothing remaining, "1.2,3" becomes "1,23": the point turns into
// the comma, and the second mark is dropped.
QString FilterInserted(TKeyFilter filter, const QString& remaining, const QString& inserted, QChar decimalSeparator) {
    bool hasSeparator = remaining.contains(decimalSeparator);
    QString taken;
    for (const QChar c : inserted) {
        if (IsAsciiDigit(c)) {
            taken += c;
        } else if (filter == TKeyFilter::Decimal && IsDecimalMark(c, decimalSeparator) && !hasSeparator) {
            taken += decimalSeparator;
            hasSeparator = true;
        }
    }
    return taken;
}

TFilteredEdit FilterEdit(TKeyFilter filter, const QString& before, const QString& after, int cursor,
                         QChar decimalSeparator) {
    // A cursor outside the text would make the limit for the suffix negative or too large.
    cursor = std::clamp(cursor, 0, static_cast<int>(after.size()));
    // The inserted part ends at the cursor: the unchanged tail lies behind it.
    const int suffix = CommonSuffix(before, after, static_cast<int>(after.size()) - cursor);
    // Taking the suffix off the limit keeps the two parts from overlapping. For "11" changed to
    // "111" with the cursor at 2, suffix and prefix are 1 each and the inserted part is the middle
    // "1".
    const int prefix = CommonPrefix(before, after, static_cast<int>(std::min(before.size(), after.size())) - suffix);
    const QString head = after.left(prefix);
    const QString tail = after.right(suffix);
    const QString inserted = after.mid(prefix, after.size() - prefix - suffix);
    // For "1,5" changed to "1,.5" with the cursor at 3, head "1," and tail "5" already hold a
    // comma, so the point is dropped and the cursor returns to 2. After a pure deletion the
    // inserted part is empty.
    const QString taken = FilterInserted(filter, head + tail, inserted, decimalSeparator);
    return {head + taken + tail, static_cast<int>(prefix + taken.size())};
}

bool OtherLimitEnabled(const QString& changedLimitText) {
    // This compares the text, not the value: "00" or an empty edit also keeps the other limit
    // disabled.
    return changedLimitText == QLatin1String("0");
}

TTarifFields FieldsOfTarif(const TTarifRec& t, QChar sep) {
    TTarifFields f;
    f.Name = t.Name;
    f.StartDate = dateOf(t.StartDate);
    // NumberText gives the shortest text that reads back as the same double, so confirming an
    // untouched price does not alter it.
    f.Price = NumberText(t.PricePerMinute, sep);
    f.CostLimit = NumberText(t.CostLimit, sep);
    f.TimeLimit = NumberText(t.TimeLimit, sep);
    f.DialInFee = NumberText(t.DialInFee, sep);
    f.WindowFrom = t.WindowFrom;
    f.WindowTo = t.WindowTo;
    f.CountsToTotal = t.CountsToTotal;
    f.EntryName = t.EntryName;
    f.UserName = t.UserName;
    f.Password = t.Password;
    f.OnlineTime = NumberText(t.OnlineTime, sep);
    f.OnlineCost = NumberText(t.PeriodCost, sep);
    return f;
}

TLimitStates LimitStatesOfFields(const TTarifFields& f) {
    // The members are price, cost limit, time limit. A time limit of "600" leaves only itself
    // enabled; with "0" there and a cost limit of "5000", price and cost limit stay enabled.
    if (f.TimeLimit != QLatin1String("0"))
        return {false, false, true};
    return {true, true, OtherLimitEnabled(f.CostLimit)};
}

bool ConvertFields(const TTarifFields& f, QChar sep, TFieldNumbers& n, QString& message) {
    // The table holds references, so the loop writes straight into n. Its order decides which
    // message appears when several fields are wrong.
    const struct {
        const QString& text;
        double& value;
    } order[] = {{f.Price, n.Price},           {f.CostLimit, n.CostLimit},   {f.TimeLimit, n.TimeLimit},
                 {f.OnlineTime, n.OnlineTime}, {f.OnlineCost, n.OnlineCost}, {f.DialInFee, n.DialInFee}};
    for (const auto& field : order) {
        message = NumberFieldMessage(field.text, sep);
        if (!message.isEmpty())
            return false;
        // The result can be ignored, as the same text has just passed the same check. Numbers
        // converted before a failing field stay in n.
        ConvertNumberField(field.text, sep, field.value);
    }
    return true;
}

void StoreFields(const TTarifFields& f, const TFieldNumbers& n, const TTarifFields* opened, TTarifRec& t) {
    t.Name = common::shortstring::StoredForm(f.Name, TarifNameMax);
    t.PricePerMinute = n.Price;
    t.CostLimit = n.CostLimit;
    t.TimeLimit = n.TimeLimit;
    t.DialInFee = n.DialInFee;
    t.EntryName = StoredEntryName(f.EntryName);
    t.UserName = common::shortstring::StoredForm(f.UserName, UserNameMax);
    // StoredPasswordIndex is left as it is: SaveTarifFile drops it when a password is present and
    // otherwise tries the password store again.
    t.Password = f.Password.left(PasswordMax);
    t.DayQuota = 0.0;
    t.TimeAccount = 0.0;
    if (!opened) {
        t.StartDate = toTDateTime(f.StartDate);
        t.OnlineTime = n.OnlineTime;
        t.PeriodCost = n.OnlineCost;
        t.WindowFrom = f.WindowFrom;
        t.WindowTo = f.WindowTo;
        t.CountsToTotal = false;
        return;
    }
    if (f.StartDate != opened->StartDate)
        t.StartDate = toTDateTime(f.StartDate);
    // If the edit opened at "600" and the tick has since counted to 660, an unchanged text keeps
    // the 660. Writing n.OnlineTime regardless would set it back to 600.
    if (f.OnlineTime != opened->OnlineTime)
        t.OnlineTime = n.OnlineTime;
    if (f.OnlineCost != opened->OnlineCost)
        t.PeriodCost = n.OnlineCost;
}

TConfirmResult ConfirmTarif(QList<TTarifRec>& tarife, Totals& totals, int mode, const TTarifFields& fields,
                            const TTarifFields* opened, QChar sep) {
    TConfirmResult result;
    if (tarife.isEmpty())
        totals.TotalOnlineSeconds = -1.0;
    TFieldNumbers numbers;
    // Converting before the list is touched means that a bad number leaves every tariff as it was.
    if (!ConvertFields(fields, sep, numbers, result.Message))
        return result;
    if (mode == kCreateMode) {
        TTarifRec fresh;
        StoreFields(fields, numbers, nullptr, fresh);
        tarife.append(fresh);
        result.Index = static_cast<int>(tarife.size()) - 1;
        result.Created = true;
    } else if (mode >= 0 && mode < tarife.size() && opened) {
        StoreFields(fields, numbers, opened, tarife[mode]);
        result.Index = mode;
    } else {
        // Edit mode without a snapshot ends here too, as does kCloseEdit, which is negative but
        // not kCreateMode.
        return result;
    }
    result.Stored = true;
    return result;
}

// To be applied for each removal, or an open edit would write over a neighbouring tariff. Mode 3
// becomes 2 when 1 is removed, and mode 1 stays when 3 is removed.
int ModeAfterRemoval(int mode, int removed) {
    if (mode < 0 || mode < removed)
        return mode;
    if (mode == removed)
        return kCloseEdit;
    return mode - 1;
}

namespace {

// The hours of a window's two ends; false for no window, or for ends that
// are no time of day (a damaged record, which the tick lets count at every
// hour).
bool WindowEndHours(TDateTime windowFrom, TDateTime windowTo, int& fromHour, int& toHour) {
    const QTime from = timeOf(windowFrom);
    const QTime to = timeOf(windowTo);
    // The full values are compared, not the hours, so 08:10 to 08:50 is still a window and reads
    // "von 08:00 bis 08:59 Uhr". The hours are set only when the result is true.
    if (windowFrom == windowTo || !from.isValid() || !to.isValid())
        return false;
    fromHour = from.hour();
    toHour = to.hour();
    return true;
}

} // namespace

QString TimeWindowHours(TDateTime windowFrom, TDateTime windowTo) {
    int fromHour = 0, toHour = 0;
    if (!WindowEndHours(windowFrom, windowTo, fromHour, toHour))
        return QStringLiteral("rund um die Uhr");
    return QStringLiteral("von %1:00 bis %2:59 Uhr")
        .arg(fromHour, 2, 10, QLatin1Char('0'))
        .arg(toHour, 2, 10, QLatin1Char('0'));
}

bool WindowAcrossMidnight(TDateTime windowFrom, TDateTime windowTo) {
    int fromHour = 0, toHour = 0;
    // Two ends within the same hour give false, whichever minute comes first.
    return WindowEndHours(windowFrom, windowTo, fromHour, toHour) && fromHour > toHour;
}

} // namespace orvelta
