/*
 * Builds the first wizard page from a table and exposes the name edit and the start date picker.
 * It sets no values of its own: the wizard clears the name and puts in today's date on each reset.
 */
#include "WizardNamePage.h"

#include "DialogControls.h"

#include <QDateEdit>
#include <QLineEdit>

namespace orvelta {

namespace {

constexpr QRgb kHint = Rgb(225, 225, 225);

constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {24, 76, 120, 18}, .Text = "Name:"},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {150, 72, 220, 22},
     .Font = {"Verdana", 11, true},
     .Color = Rgb(255, 255, 255),
     .Background = Rgb(64, 128, 128)},
    {.Kind = TKind::Label,
     .Name = "Label2",
     .Geometry = {24, 102, 640, 18},
     .Text = "(Dieser Name wird, falls der Tarif aktiv ist, oben links im Statusbar angezeigt.)",
     .Color = kHint},
    {.Kind = TKind::Label, .Name = "Label3", .Geometry = {24, 170, 120, 18}, .Text = "Startdatum:"},
    {.Kind = TKind::DateEdit, .Name = "DateTimePicker1", .Geometry = {150, 166, 130, 22}},
    {.Kind = TKind::Label,
     .Name = "Label4",
     .Geometry = {290, 170, 300, 18},
     .Text = "(Wann Ihr Tarif beginnt.)",
     .Color = kHint},
};

} // namespace

TFrame7::TFrame7(QWidget* parent) : QWidget(parent) {
    // The controls in the table exist only after this call, so the lookups by name have to follow
    // it.
    BuildWizardPage(this, "Frame7", 306, "Tarif-Einstellungen", kControls, {136});
    Edit1 = Control<QLineEdit>(this, "Edit1");
    DateTimePicker1 = Control<QDateEdit>(this, "DateTimePicker1");
}

} // namespace orvelta
