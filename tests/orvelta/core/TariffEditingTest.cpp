// The tariff editor's and the wizard's decisions without a window: numbers
// with the decimal comma, the key filters, storing the fields, the page order.
#include "TariffEditing.h"
#include "TariffWizard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvelta;

namespace {

// Checks the path a tariff's numbers and texts take: the key filter while typing, the format and
// range check, and ConfirmTarif, which writes the fields into an existing TTarifRec or appends a
// new one. FieldsOfTarif turns a record into texts and HandOverFields turns wizard values into the
// same TTarifFields, so both ways end in ConfirmTarif. An edit also needs the fields as they were
// on opening, because the comparison with them tells a user's change from a value that moved on
// meanwhile. The tests build their own lists and totals and share just the comma and TimeTariff.
const QChar kComma = QLatin1Char(',');

// The values are distinct and nonzero, so a field that is reset, kept or mixed up shows in the
// assertions. StartDate carries 14:30 to prove that the editor's date field drops the time of day.
// CostLimit stays at its default, which reads as "0", so TimeLimit is the one limit in force.
TTarifRec TimeTariff() {
    TTarifRec t;
    t.Name = QStringLiteral("Zeit 90");
    t.StartDate = toTDateTime(QDate(2026, 3, 1), QTime(14, 30));
    t.TimeLimit = 5400;
    t.OnlineTime = 1234;
    t.PeriodCost = 99.5;
    t.WindowFrom = toTDateTime(QDate(2026, 1, 1), QTime(8, 0));
    t.WindowTo = toTDateTime(QDate(2026, 1, 2), QTime(20, 0));
    t.CountsToTotal = true;
    t.DialInFee = 1.5;
    t.EntryName = QStringLiteral("Provider");
    t.DayQuota = 100;
    t.TimeAccount = 200;
    t.PeriodTraffic = 4711;
    return t;
}

} // namespace

// The format is decided before the range: "1E400" is well formed and therefore out of range, while
// "1.5" and "inf" are not numbers in this notation. Both ends of 0 to 1000000000 are allowed. A
// value too small for a double is no error and becomes 0.
TEST(TariffNumbers, ConversionWithTheDecimalComma) {
    using enum TNumberCheck;
    // The value column matters for Valid rows only; the 0 in the refused rows is not compared.
    const struct {
        const char* text;
        TNumberCheck check;
        double value;
    } cases[] = {
        {"0", Valid, 0},
        {"1,5", Valid, 1.5},
        {" 12 ", Valid, 12},
        {",5", Valid, 0.5},
        {"5,", Valid, 5},
        {"1,5E3", Valid, 1500},
        {"-0", Valid, 0},
        {"1000000000", Valid, 1e9},
        {"1E-400", Valid, 0}, // below a double's smallest value
        // the runtime's refusals
        {"", NotANumber, 0},
        {",", NotANumber, 0},
        {"1,2,3", NotANumber, 0},
        {"1.5", NotANumber, 0},
        {"1.000", NotANumber, 0},
        {"12a", NotANumber, 0},
        {"1E", NotANumber, 0},
        {"inf", NotANumber, 0},
        {"nan", NotANumber, 0},
        // numbers, but none a tariff field can hold
        {"-5", OutOfRange, 0},
        {"-0,5", OutOfRange, 0},
        {"1E300", OutOfRange, 0},
        {"1E400", OutOfRange, 0},
        {"-1E400", OutOfRange, 0},
        {"1000000001", OutOfRange, 0},
        {"1234567890123456789", OutOfRange, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // No row expects -7, so a valid text whose value neither call wrote would fail the
        // comparison below.
        double value = -7;
        EXPECT_EQ(CheckNumberField(text, kComma, value), c.check) << c.text;
        // The yes-or-no form must agree with the detailed check: true for Valid, false for both
        // kinds of refusal.
        EXPECT_EQ(ConvertNumberField(text, kComma, value), c.check == Valid) << c.text;
        if (c.check == Valid) {
            EXPECT_EQ(value, c.value) << c.text;
            // -0.0 == 0.0 holds in floating point, so the comparison above would let a negative
            // zero from "-0" pass. The sign bit has to be tested by itself.
            EXPECT_FALSE(std::signbit(value)) << c.text;
        }
        // A valid text has an empty message, so callers can take an empty string as consent. The
        // two refusals have different texts, and each quotes the input as typed.
        const QString expected =
            c.check == Valid ? QString() : (c.check == NotANumber ? NotANumberMessage(text) : OutOfRangeMessage(text));
        EXPECT_EQ(NumberFieldMessage(text, kComma), expected) << c.text;
    }
    // A long fraction below a double's smallest value is a zero, not a huge number.
    double tiny = -1;
    // The digits stand 400 places behind the comma without any exponent, so this underflow comes
    // from the length of the text and not from an "E" part as in "1E-400".
    EXPECT_EQ(CheckNumberField("0," + QString(400, QLatin1Char('0')) + "1", kComma, tiny), Valid);
    EXPECT_EQ(tiny, 0);
    EXPECT_EQ(NotANumberMessage(QString()), QStringLiteral("'' ist kein gültiger Gleitkommawert"));
    EXPECT_EQ(OutOfRangeMessage(QStringLiteral("-5")),
              QStringLiteral("'-5' liegt außerhalb des gültigen Bereichs von 0 bis 1000000000"));
}

// NumberText must not switch to exponent notation, however large or small the value: 1e20 is
// written with its 20 zeros and 0.0000001 with all its places. ParseNumber has no upper limit of
// 1000000000, which is why 1e20 reads back here although CheckNumberField would refuse it.
TEST(TariffNumbers, TextsArePlainDecimalsThatReadBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1.5, "1,5"},
        {0.1, "0,1"},
        {5400, "5400"},
        {2.49, "2,49"},
        {100000, "100000"},
        {1000000, "1000000"},
        {1e9, "1000000000"},
        {123456789.25, "123456789,25"},
        {0.0000001, "0,0000001"},
        {1e20, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        const QString text = NumberText(c.value, kComma);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        double back = 0;
        // ASSERT, because back says nothing about the text when parsing fails.
        ASSERT_TRUE(ParseNumber(text, kComma, back)) << c.text;
        // The comparison is exact on purpose: a text rounded to too few digits, such as
        // 123456789,25 cut to 123456789, would change a stored tariff just by opening and
        // confirming it.
        EXPECT_EQ(back, c.value);
    }
}

// FilterEdit gets the text before and after a change plus the cursor behind the inserted part, and
// returns the cleaned text with a matching cursor. A point counts as a comma, and a second comma
// is dropped. Pasting "1.5x,3" thus gives "1,53": the point turns into the comma, "x" and the
// later comma go, and the cursor moves from 6 to 4.
TEST(TariffKeyFilters, TypedAndPastedTexts) {
    const struct {
        TKeyFilter filter;
        const char* before;
        const char* after;
        int cursor;
        const char* text;
        int textCursor;
    } cases[] = {
        // typed characters
        {TKeyFilter::Decimal, "1", "12", 2, "12", 2},
        {TKeyFilter::Decimal, "1", "1.", 2, "1,", 2},
        {TKeyFilter::Decimal, "1", "1,", 2, "1,", 2},
        {TKeyFilter::Decimal, "1,5", "1,5,", 4, "1,5", 3},
        {TKeyFilter::Decimal, "1,5", ".1,5", 1, "1,5", 0},
        {TKeyFilter::Decimal, "1,5", "1,5x", 4, "1,5", 3},
        {TKeyFilter::WholeNumber, "10", "10,", 3, "10", 2},
        {TKeyFilter::WholeNumber, "10", "10.", 3, "10", 2},
        {TKeyFilter::WholeNumber, "10", "100", 3, "100", 3},
        // a comma typed over the selected comma replaces it
        {TKeyFilter::Decimal, "1,5", "1.5", 2, "1,5", 2},
        // deletions pass
        {TKeyFilter::Decimal, "1,5", "15", 1, "15", 1},
        {TKeyFilter::WholeNumber, "123", "", 0, "", 0},
        // pasted texts: filtered as if typed one by one
        {TKeyFilter::Decimal, "", "1.5x,3", 6, "1,53", 4},
        {TKeyFilter::Decimal, "7,", "7,2.5", 5, "7,25", 4},
        {TKeyFilter::WholeNumber, "", "12 a3-4", 7, "1234", 4},
        {TKeyFilter::WholeNumber, "5", "51,000", 6, "51000", 5},
    };
    for (const auto& c : cases) {
        const TFilteredEdit edit =
            FilterEdit(c.filter, QString::fromUtf8(c.before), QString::fromUtf8(c.after), c.cursor, kComma);
        EXPECT_EQ(edit.Text, QString::fromUtf8(c.text)) << c.before << " -> " << c.after;
        // The cursor moves back by the characters dropped before it. For ".1,5" the refused point
        // stood in front, so the cursor goes from 1 to 0; a wrong value here would make the next
        // key land in the wrong place.
        EXPECT_EQ(edit.Cursor, c.textCursor) << c.before << " -> " << c.after;
    }
}

// The test is on the exact text "0", not on the number. "00", " 0" and the empty text therefore
// keep the other limit disabled, even where they would amount to zero.
TEST(TariffLimits, TheTwoLimitsExcludeEachOther) {
    EXPECT_TRUE(OtherLimitEnabled(QStringLiteral("0")));
    for (const char* text : {"", "00", "01", "1000", " 0"})
        EXPECT_FALSE(OtherLimitEnabled(QString::fromUtf8(text))) << text;

    TTarifFields fields = FieldsOfTarif(TimeTariff(), kComma);
    // The first two states follow the TimeLimit text and the third follows CostLimit. With "5400"
    // and "0" the time limit stays open and the other two are locked; with both at "0" nothing is
    // locked.
    EXPECT_EQ(LimitStatesOfFields(fields), (TLimitStates{false, false, true}));
    fields.TimeLimit = QStringLiteral("0");
    fields.CostLimit = QStringLiteral("1000");
    EXPECT_EQ(LimitStatesOfFields(fields), (TLimitStates{true, true, false}));
    fields.CostLimit = QStringLiteral("0");
    EXPECT_EQ(LimitStatesOfFields(fields), (TLimitStates{true, true, true}));
}

// ConfirmTarif compares edited with opened, field by field. Where the two agree, the record keeps
// its present value, even if that differs from both by now. Without the snapshot, the old "1234"
// would overwrite the 1300 seconds counted since.
TEST(TariffConfirm, EditModeKeepsWhatTheTickCountedWhileTheEditorWasOpen) {
    QList<TTarifRec> tarife{TimeTariff()};
    Totals totals;
    totals.TotalOnlineSeconds = 77;
    const TTarifFields opened = FieldsOfTarif(tarife[0], kComma);
    EXPECT_EQ(opened.OnlineTime, "1234");
    EXPECT_EQ(opened.OnlineCost, "99,5");
    EXPECT_EQ(opened.DialInFee, "1,5");
    EXPECT_EQ(opened.StartDate, QDate(2026, 3, 1));

    // The tick goes on counting, and starts a new period.
    tarife[0].OnlineTime = 1300;
    tarife[0].PeriodCost = 110;
    // The record's start is now a month ahead of the date the editor shows. Writing the shown date
    // back would throw the tariff into the period that has ended.
    tarife[0].StartDate = toTDateTime(QDate(2026, 4, 1));
    TTarifFields edited = opened;
    edited.Name = QStringLiteral("Zeit 100");
    edited.TimeLimit = QStringLiteral("6000");

    // Name and TimeLimit differ from opened and are written; OnlineTime, OnlineCost and StartDate
    // do not and are left as the list has them.
    const TConfirmResult result = ConfirmTarif(tarife, totals, 0, edited, &opened, kComma);
    ASSERT_TRUE(result.Stored);
    EXPECT_FALSE(result.Created);
    EXPECT_EQ(result.Index, 0);
    const TTarifRec& t = tarife[0];
    EXPECT_EQ(t.Name, "Zeit 100");
    EXPECT_EQ(t.TimeLimit, 6000);
    EXPECT_EQ(t.OnlineTime, 1300);
    EXPECT_EQ(t.PeriodCost, 110);
    EXPECT_EQ(t.StartDate, toTDateTime(QDate(2026, 4, 1)));
    // DayQuota and TimeAccount are derived from the limits and the time used, so storing an edit
    // clears the old 100 and 200 instead of leaving figures that belong to the former limit.
    EXPECT_EQ(t.DayQuota, 0.0);
    EXPECT_EQ(t.TimeAccount, 0.0);
    // Untouched fields and the hidden ones stay.
    EXPECT_EQ(t.PeriodTraffic, 4711);
    EXPECT_EQ(t.WindowFrom, TimeTariff().WindowFrom);
    EXPECT_EQ(t.WindowTo, TimeTariff().WindowTo);
    EXPECT_TRUE(t.CountsToTotal);
    EXPECT_EQ(totals.TotalOnlineSeconds, 77);

    // Fields the user changed are written as edited.
    edited.OnlineTime = QStringLiteral("60");
    edited.OnlineCost = QStringLiteral("12,25");
    edited.StartDate = QDate(2026, 3, 20);
    // The same snapshot serves again, so "60" is compared with "1234" from the opening and not
    // with the 1300 in the record. The user's value wins over the counted one.
    ASSERT_TRUE(ConfirmTarif(tarife, totals, 0, edited, &opened, kComma).Stored);
    EXPECT_EQ(tarife[0].OnlineTime, 60);
    EXPECT_EQ(tarife[0].PeriodCost, 12.25);
    EXPECT_EQ(tarife[0].StartDate, toTDateTime(QDate(2026, 3, 20)));
}

// In create mode there is no snapshot, so the texts in the fields count as they stand, including
// the used time of 1234 seconds. What has no editable text, such as PeriodTraffic, starts at 0
// instead of taking the earlier tariff's 4711.
TEST(TariffConfirm, ANewTariffStartsCleanAndTheFirstSetsTheTotalsMark) {
    QList<TTarifRec> tarife;
    Totals totals;
    TTarifFields fields = FieldsOfTarif(TimeTariff(), kComma); // what an earlier edit left
    fields.Name = QStringLiteral("Ein Name, der länger als zwanzig ist");
    fields.EntryName = QStringLiteral("Ein Eintrag mit ł, 24 Z");
    fields.UserName = QString(60, QLatin1Char('u'));
    fields.Password = QStringLiteral("Passwort-mit-ł-und-über-20");
    fields.WindowFrom = fields.WindowTo = toTDateTime(QDate(2026, 3, 15), QTime(10, 11, 12));

    const TConfirmResult result = ConfirmTarif(tarife, totals, kCreateMode, fields, nullptr, kComma);
    ASSERT_TRUE(result.Stored);
    EXPECT_TRUE(result.Created);
    ASSERT_EQ(tarife.size(), 1);
    const TTarifRec& t = tarife[0];
    // Adding to an empty list sets the total to -1; adding to a list that already holds a tariff
    // must not, or the 5 seconds below would be lost.
    EXPECT_EQ(totals.TotalOnlineSeconds, -1.0);
    EXPECT_FALSE(t.CountsToTotal);
    EXPECT_EQ(t.StartDate, toTDateTime(QDate(2026, 3, 1)));
    EXPECT_EQ(t.WindowFrom, t.WindowTo);
    EXPECT_EQ(t.OnlineTime, 1234);
    EXPECT_EQ(t.PeriodTraffic, 0);
    // Name and EntryName are cut to 20 characters, UserName to 50. In EntryName the "ł" also
    // becomes "?", one character for one, so the cut still falls after the "2".
    EXPECT_EQ(t.Name, "Ein Name, der länger");
    EXPECT_EQ(t.EntryName, "Ein Eintrag mit ?, 2");
    EXPECT_EQ(t.UserName, QString(50, QLatin1Char('u')));
    // The password goes to the password store, not the file: no code page.
    EXPECT_EQ(t.Password, "Passwort-mit-ł-und-ü");

    // A second tariff leaves the mark alone.
    totals.TotalOnlineSeconds = 5;
    ASSERT_TRUE(ConfirmTarif(tarife, totals, kCreateMode, fields, nullptr, kComma).Stored);
    EXPECT_EQ(totals.TotalOnlineSeconds, 5);
}

// The numbers must all be checked before the record is touched. Storing them one at a time would
// leave a tariff half changed when a later one is refused. An empty text is refused as well:
// ConfirmTarif does not read it as 0.
TEST(TariffConfirm, TheFirstTextThatDoesNotConvertStopsEverything) {
    const struct {
        QString TTarifFields::*field;
        const char* text;
        bool outOfRange;
    } cases[] = {
        {&TTarifFields::Price, "", false},          {&TTarifFields::CostLimit, "1,2,3", false},
        {&TTarifFields::TimeLimit, "nan", false},   {&TTarifFields::OnlineTime, "-5", true},
        {&TTarifFields::OnlineCost, "1E300", true}, {&TTarifFields::DialInFee, "inf", false},
    };
    for (const auto& c : cases) {
        QList<TTarifRec> tarife{TimeTariff()};
        const QList<TTarifRec> before = tarife;
        Totals totals;
        const TTarifFields opened = FieldsOfTarif(tarife[0], kComma);
        TTarifFields fields = opened;
        fields.*c.field = QString::fromUtf8(c.text);
        // A later field that fails too: only the first is reported.
        if (c.field != &TTarifFields::DialInFee)
            fields.DialInFee = QStringLiteral("x");
        // Mode 0 would overwrite the existing record and kCreateMode would append one. Comparing
        // the whole list with its copy catches both a partial write and a stray new record.
        for (const int mode : {0, kCreateMode}) {
            const TConfirmResult result = ConfirmTarif(tarife, totals, mode, fields, &opened, kComma);
            EXPECT_FALSE(result.Stored);
            const QString text = QString::fromUtf8(c.text);
            EXPECT_EQ(result.Message, c.outOfRange ? OutOfRangeMessage(text) : NotANumberMessage(text));
            EXPECT_EQ(tarife, before);
        }
    }
}

// Index 1 points past a list of one. The result has Stored false and an empty message, so a caller
// must look at Stored: an empty message alone does not mean success.
TEST(TariffConfirm, AnEditWhoseTariffIsGoneStoresNothing) {
    QList<TTarifRec> tarife{TimeTariff()};
    Totals totals;
    const TTarifFields opened = FieldsOfTarif(tarife[0], kComma);
    const TConfirmResult result = ConfirmTarif(tarife, totals, 1, opened, &opened, kComma);
    EXPECT_FALSE(result.Stored);
    EXPECT_TRUE(result.Message.isEmpty());
    EXPECT_EQ(tarife.size(), 1);
}

// The mode is the index of the tariff being edited, so it has to shift with the list: with 2 open,
// removing 0 moves it to 1, while removing 3 leaves it. Removing the open tariff itself closes the
// edit. Create mode refers to no index and stays.
TEST(TariffConfirm, AnOpenEditFollowsItsTariffThroughARemoval) {
    const struct {
        int mode, removed, after;
    } cases[] = {
        {kCreateMode, 0, kCreateMode}, {2, 2, kCloseEdit}, {2, 0, 1}, {2, 1, 1}, {2, 3, 2}, {0, 0, kCloseEdit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeAfterRemoval(c.mode, c.removed), c.after) << c.mode << " " << c.removed;
}

TEST(TariffWizardSteps, PageOrderChecksAndCaptions) {
    TWizardValues values;
    // Page 0 wants a name; blanks are a name.
    TWizardAdvance a = AdvanceWizard(0, values, kComma);
    EXPECT_EQ(a.Message, "Geben Sie bitte einen Namen für diesen Tarif ein!");
    EXPECT_EQ(a.Next, 0);
    EXPECT_FALSE(a.HandOver);
    values.Name = QStringLiteral("  ");
    EXPECT_EQ(AdvanceWizard(0, values, kComma).Next, 1);
    EXPECT_EQ(AdvanceWizard(1, values, kComma).Next, 2);
    // Going forward skips page 3, while going back from page 4 does reach it, so the two
    // directions are not mirror images.
    EXPECT_EQ(AdvanceWizard(2, values, kComma).Next, 4);
    EXPECT_EQ(AdvanceWizard(3, values, kComma).Next, 4);
    // The last page hands over first and then complains about a missing entry.
    a = AdvanceWizard(4, values, kComma);
    // HandOver and Message are independent: both can be set in one answer, so a caller must not
    // treat a message as a sign that nothing is to be handed over.
    EXPECT_TRUE(a.HandOver);
    EXPECT_EQ(a.Message, "Wählen Sie eine DFÜ-Verbindung!");
    values.EntryName = QStringLiteral("Provider");
    a = AdvanceWizard(4, values, kComma);
    EXPECT_TRUE(a.HandOver);
    EXPECT_TRUE(a.Message.isEmpty());

    EXPECT_EQ(PreviousWizardPage(4), 3);
    EXPECT_EQ(PreviousWizardPage(0), 0);
    EXPECT_EQ(WizardNextCaption(3), "Weiter");
    EXPECT_EQ(WizardNextCaption(4), "Übersicht");
    EXPECT_EQ(WizardClientSize(1), QSize(698, 471));
    EXPECT_EQ(ZeroIfEmpty(QString()), "0");
    EXPECT_EQ(ZeroIfEmpty(QStringLiteral("12")), "12");
}

// Only the fields of the chosen kind are checked: Price and CostLimit without TimeLimitKind,
// TimeLimit with it. An unusable text left in the other kind's field must not block the user,
// since HandOverFields puts "0" in its place.
TEST(TariffWizardSteps, TheWizardChecksItsNumbersAsTheEditorDoes) {
    const QString huge = QStringLiteral("1234567890123456789");
    const struct {
        int page;
        bool timeKind;
        QString TWizardValues::*field;
        QString text;
        QString message;
    } cases[] = {
        {1, false, &TWizardValues::CostLimit, huge, OutOfRangeMessage(huge)},
        {1, false, &TWizardValues::Price, QStringLiteral("1,2,3"), NotANumberMessage(QStringLiteral("1,2,3"))},
        {1, false, &TWizardValues::CostLimit, QString(), QString()}, // an empty edit becomes "0"
        {1, false, &TWizardValues::TimeLimit, huge, QString()},      // not handed over with this kind
        {1, true, &TWizardValues::TimeLimit, huge, OutOfRangeMessage(huge)},
        {1, true, &TWizardValues::CostLimit, huge, QString()},
        {1, true, &TWizardValues::TimeLimit, QStringLiteral("1000000000"), QString()},
        {2, false, &TWizardValues::DialInFee, QStringLiteral("1000000000,5"),
         OutOfRangeMessage(QStringLiteral("1000000000,5"))},
        {2, false, &TWizardValues::DialInFee, QStringLiteral("2,5"), QString()},
    };
    for (const auto& c : cases) {
        TWizardValues values;
        values.Name = QStringLiteral("Neu");
        values.StartDate = QDate(2026, 3, 15);
        values.TimeLimitKind = c.timeKind;
        // Start from texts that pass, so that the one field replaced below is the only possible
        // cause of a message.
        values.Price = values.CostLimit = values.TimeLimit = values.DialInFee = QStringLiteral("0");
        values.EntryName = QStringLiteral("Provider");
        values.*c.field = c.text;
        const TWizardAdvance a = AdvanceWizard(c.page, values, kComma);
        EXPECT_EQ(a.Message, c.message) << c.page << " " << c.text.toStdString();
        // A refusal keeps the wizard on its page. Otherwise page 1 leads to 2, and page 2 to 4.
        EXPECT_EQ(a.Next, c.message.isEmpty() ? (c.page == 2 ? 4 : c.page + 1) : c.page) << c.text.toStdString();
        // What the wizard lets through, the editor stores.
        QList<TTarifRec> tarife;
        Totals totals;
        TTarifFields fields = HandOverFields(values);
        // ConfirmTarif refuses an empty number, so the empty edits have to become "0" first;
        // without this step the row with the empty CostLimit would pass the wizard and fail here.
        for (QString* number : {&fields.Price, &fields.CostLimit, &fields.TimeLimit, &fields.DialInFee})
            *number = ZeroIfEmpty(*number);
        const TConfirmResult confirmed = ConfirmTarif(tarife, totals, kCreateMode, fields, nullptr, kComma);
        EXPECT_EQ(confirmed.Stored, c.message.isEmpty()) << c.text.toStdString();
        // Both sides must give the same wording, not just the same verdict.
        EXPECT_EQ(confirmed.Message, c.message) << c.text.toStdString();
    }
}

// A window counts in whole hours, so the text shows the start hour from :00 and the end hour up to
// :59: 8:30 to 17:15 reads 08:00 to 17:59. Equal times mean no limit, but 9:45 to 9:15 is the
// single hour 9 and does not span midnight, since only the hours are compared.
TEST(TariffWindowText, TheHoursAWindowHoldsAndWhetherItSpansMidnight) {
    const QDate day(2026, 3, 15);
    struct TCase {
        QTime From, To;
        const char* Hours;
        bool AcrossMidnight;
    };
    const TCase cases[] = {
        {{8, 30}, {17, 15}, "von 08:00 bis 17:59 Uhr", false},  {{23, 0}, {9, 0}, "von 23:00 bis 09:59 Uhr", true},
        {{23, 0}, {8, 59}, "von 23:00 bis 08:59 Uhr", true},    {{0, 0}, {23, 59}, "von 00:00 bis 23:59 Uhr", false},
        {{9, 45}, {9, 15}, "von 09:00 bis 09:59 Uhr", false}, // one hour, start and end in it
        {{10, 11, 12}, {10, 11, 12}, "rund um die Uhr", false},
    };
    for (const TCase& c : cases) {
        const TDateTime from = toTDateTime(day, c.From);
        const TDateTime to = toTDateTime(day, c.To);
        EXPECT_EQ(TimeWindowHours(from, to), QString::fromUtf8(c.Hours)) << c.Hours;
        EXPECT_EQ(WindowAcrossMidnight(from, to), c.AcrossMidnight) << c.Hours;
    }
    // Ends that are no time of day limit nothing, as the tick reads them.
    EXPECT_EQ(TimeWindowHours(std::nan(""), 0.5), QStringLiteral("rund um die Uhr"));
    // The start of 0.9 is 21:36, yet with no valid end there is no window and so nothing that
    // could span midnight.
    EXPECT_FALSE(WindowAcrossMidnight(0.9, std::nan("")));
}

// One set of values is handed over twice, with just the kind switched. The limit that does not
// belong to the kind becomes "0", and a time limit tariff loses its price too, although the wizard
// still holds "1,9" and "1000".
TEST(TariffWizardSteps, HandOverByTariffKind) {
    TWizardValues values;
    values.Name = QStringLiteral("Nacht");
    values.StartDate = QDate(2026, 3, 15);
    values.Price = QStringLiteral("1,9");
    values.CostLimit = QStringLiteral("1000");
    values.TimeLimit = QStringLiteral("5400");
    values.DialInFee = QStringLiteral("5");
    values.WindowFrom = toTDateTime(QDate(2026, 3, 15), QTime(22, 0));
    values.WindowTo = toTDateTime(QDate(2026, 3, 15), QTime(6, 0));
    values.EntryName = QStringLiteral("Provider");

    TTarifFields f = HandOverFields(values);
    EXPECT_EQ(f.Price, "1,9");
    EXPECT_EQ(f.CostLimit, "1000");
    EXPECT_EQ(f.TimeLimit, "0");
    // The states match those LimitStatesOfFields gives for the same limits, so the editor opens
    // with the unused limit already locked.
    EXPECT_EQ(HandOverStates(values), (TLimitStates{true, true, false}));
    EXPECT_EQ(f.OnlineTime, "0");
    EXPECT_EQ(f.OnlineCost, "0");
    EXPECT_EQ(f.WindowFrom, values.WindowFrom);
    EXPECT_FALSE(f.CountsToTotal);

    values.TimeLimitKind = true;
    f = HandOverFields(values);
    EXPECT_EQ(f.Price, "0");
    EXPECT_EQ(f.CostLimit, "0");
    EXPECT_EQ(f.TimeLimit, "5400");
    EXPECT_EQ(HandOverStates(values), (TLimitStates{false, false, true}));

    EXPECT_TRUE(WindowCheckState(values.WindowFrom, values.WindowTo));
    // Equal ends stand for a tariff without a window, so the check box must come up unticked.
    EXPECT_FALSE(WindowCheckState(values.WindowFrom, values.WindowFrom));
}
