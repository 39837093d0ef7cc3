/*
 * Builds the dial-in fee page from a table and exposes its one edit, which the wizard resets to 0
 * and reads as text.
 */
#include "WizardFeePage.h"

#include "DialogControls.h"

#include <QLineEdit>

namespace orvelta {

namespace {

constexpr QRgb kHint = Rgb(225, 225, 225);

// The hint is split over four labels 18 pixels apart (66, 84, 102, 120), which matches their
// height, so the lines join without a gap. A fifth line would go to 138, still above the edit at
// 186.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label,
     .Name = "Label1",
     .Geometry = {24, 66, 640, 18},
     .Text = "Manche Tarife Berechnen nach der Einwahl, in das Internet, eine Gebühr.",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label2",
     .Geometry = {24, 84, 640, 18},
     .Text = "Meistens wird vom Anbieter auch direkt angegeben wie hoch diese Gebühr ist.",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label3",
     .Geometry = {24, 102, 640, 18},
     .Text = "Falls keine Gebühr angeben worden ist beträgt die Einwahlgebühr meistens den",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label4",
     .Geometry = {24, 120, 640, 18},
     .Text = "Minutenpreis - da gleich nach Einwahl mit der Abrechnung begonnen wird.",
     .Color = kHint},
    {.Kind = TKind::Label, .Name = "Label5", .Geometry = {24, 190, 220, 18}, .Text = "Einwahlgebühr (in Cent):"},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {250, 186, 100, 22},
     .Text = "0",
     .Font = {"Verdana", 11, true},
     .Color = Rgb(255, 255, 255),
     .Background = Rgb(75, 152, 152)},
};

} // namespace

TuFrame1::TuFrame1(QChar decimalSeparator, QWidget* parent) : QWidget(parent) {
    BuildWizardPage(this, "uFrame1", 279, "Tarif-Einstellungen", kControls, {158});
    Edit1 = Control<QLineEdit>(this, "Edit1");
    // The separator comes from the caller, so that typing follows the same character AdvanceWizard
    // is given when the page is left.
    AttachKeyFilter(Edit1, TKeyFilter::Decimal, decimalSeparator);
}

} // namespace orvelta
