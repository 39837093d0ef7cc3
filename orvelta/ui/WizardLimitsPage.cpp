/*
 * Asks for one of two tariff kinds and opens just the edits that belong to it: price and cost
 * limit, or the time limit. The radio buttons hold the choice, and RadioButtonClick derives the
 * enabled edits from them after each click. The wizard also calls it directly when it resets the
 * page.
 */
#include "WizardLimitsPage.h"

#include "DialogControls.h"

#include <QLineEdit>
#include <QRadioButton>

namespace orvelta {

namespace {

constexpr QRgb kHint = Rgb(225, 225, 225);
constexpr QRgb kWhite = Rgb(255, 255, 255);
constexpr QRgb kTeal = Rgb(75, 152, 152);
constexpr TFontSpec kNumberFont = {"Verdana", 11, true};

// The start state has to agree with RadioButtonClick: RadioButton1 is checked, so Edit1 and Edit2
// are enabled and Edit3 is disabled before any click.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::RadioButton,
     .Name = "RadioButton1",
     .Geometry = {24, 64, 640, 22},
     .Text = "Wollen Sie festlegen wieviel Kosten sie pro Monat ausgeben wollen.",
     .Flags = ControlFlag::Checked},
    {.Kind = TKind::Label,
     .Name = "Label1",
     .Geometry = {44, 90, 620, 18},
     .Text = "(Es gibt zwei Tarifarten, CallbyCall(minütliche Berechnung)",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label2",
     .Geometry = {44, 108, 620, 18},
     .Text = "oder Zeittarif (z.B. nur 90 Stunden pro Monat).)",
     .Color = kHint},
    {.Kind = TKind::Label, .Name = "Label3", .Geometry = {44, 144, 220, 18}, .Text = "Kosten pro Minute (in Cent):"},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {270, 140, 100, 22},
     .Text = "0",
     .Font = kNumberFont,
     .Color = kWhite,
     .Background = kTeal},
    {.Kind = TKind::Label, .Name = "Label4", .Geometry = {44, 180, 220, 18}, .Text = "Kostenlimit (in Cent):"},
    {.Kind = TKind::Edit,
     .Name = "Edit2",
     .Geometry = {270, 176, 100, 22},
     .Text = "0",
     .Font = kNumberFont,
     .Color = kWhite,
     .Background = kTeal},
    {.Kind = TKind::Label,
     .Name = "Label5",
     .Geometry = {380, 180, 280, 18},
     .Text = "(z.B. 1000 für 10 Euro.)",
     .Color = kHint},
    {.Kind = TKind::RadioButton,
     .Name = "RadioButton2",
     .Geometry = {24, 250, 640, 22},
     .Text = "Oder wollen Sie ein Zeitlimit für einen Monat festlegen."},
    {.Kind = TKind::Label, .Name = "Label6", .Geometry = {44, 290, 220, 18}, .Text = "Zeitlimit (in Minuten):"},
    {.Kind = TKind::Edit,
     .Name = "Edit3",
     .Geometry = {270, 286, 100, 22},
     .Text = "0",
     .Font = kNumberFont,
     .Color = kWhite,
     .Background = kTeal,
     .Flags = ControlFlag::Disabled},
    {.Kind = TKind::Label,
     .Name = "Label7",
     .Geometry = {380, 290, 280, 18},
     .Text = "(z.B. 5400 für 90 Stunden.)",
     .Color = kHint},
};

} // namespace

TFrame2::TFrame2(QChar decimalSeparator, QWidget* parent) : QWidget(parent) {
    BuildWizardPage(this, "Frame2", 411, "Tarif-Einstellungen", kControls, {226});
    RadioButton1 = Control<QRadioButton>(this, "RadioButton1");
    RadioButton2 = Control<QRadioButton>(this, "RadioButton2");
    Edit1 = Control<QLineEdit>(this, "Edit1");
    Edit2 = Control<QLineEdit>(this, "Edit2");
    Edit3 = Control<QLineEdit>(this, "Edit3");
    // Only the price takes the decimal filter, as it may be a fraction of a cent; both limits are
    // whole cents or minutes.
    AttachKeyFilter(Edit1, TKeyFilter::Decimal, decimalSeparator);
    AttachKeyFilter(Edit2, TKeyFilter::WholeNumber, decimalSeparator);
    AttachKeyFilter(Edit3, TKeyFilter::WholeNumber, decimalSeparator);
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        GreyWhenDisabled(edit);
    // clicked fires on user action but not on setChecked, so code that picks a kind must call
    // RadioButtonClick afterwards.
    connect(RadioButton1, &QRadioButton::clicked, this, &TFrame2::RadioButtonClick);
    connect(RadioButton2, &QRadioButton::clicked, this, &TFrame2::RadioButtonClick);
}

void TFrame2::RadioButtonClick() {
    // Sibling radio buttons exclude each other, so reading one is enough. A click on RadioButton2
    // gives timeKind true: Edit1 and Edit2 close, Edit3 opens. Disabled edits keep their text, so
    // switching back brings the earlier numbers back, and the wizard's Values() still reads all
    // three.
    const bool timeKind = RadioButton2->isChecked();
    Edit1->setEnabled(!timeKind);
    Edit2->setEnabled(!timeKind);
    Edit3->setEnabled(timeKind);
}

} // namespace orvelta
