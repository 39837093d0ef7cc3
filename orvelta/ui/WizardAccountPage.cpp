/*
 * Lays out the account page from a table and then looks its three input controls up by name, so
 * the wizard can read and reset them directly. The page checks no input itself; it only restricts
 * the combo box to picking and masks the password.
 */
#include "WizardAccountPage.h"

#include "DialogControls.h"

#include <QComboBox>
#include <QLineEdit>

namespace orvelta {

namespace {

constexpr QRgb kGrey = Rgb(226, 226, 226);
constexpr QRgb kBlack = Rgb(0, 0, 0);
constexpr TFontSpec kBold = {"Verdana", 11, true};

// A Name here is the key the constructor passes to Control, so both must change together. Rows are
// 34 pixels apart and each field starts 4 above its label: 112 and 108, 146 and 142, 180 and 176.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label,
     .Name = "Label1",
     .Geometry = {24, 66, 640, 18},
     .Text = "Hier muss noch eingestellt werden zu welchem DFÜ Account der Tarif gehört.",
     .Color = Rgb(225, 225, 225)},
    {.Kind = TKind::Label, .Name = "Label2", .Geometry = {24, 112, 150, 18}, .Text = "Accountname:"},
    {.Kind = TKind::ComboBox,
     .Name = "ComboBox1",
     .Geometry = {180, 108, 220, 22},
     .Font = kBold,
     .Color = kBlack,
     .Background = kGrey},
    {.Kind = TKind::Label, .Name = "Label3", .Geometry = {24, 146, 150, 18}, .Text = "Benutzername:"},
    {.Kind = TKind::Edit,
     .Name = "Edit1",
     .Geometry = {180, 142, 220, 22},
     .Font = kBold,
     .Color = kBlack,
     .Background = kGrey},
    {.Kind = TKind::Label, .Name = "Label4", .Geometry = {24, 180, 150, 18}, .Text = "Benutzerpasswort:"},
    {.Kind = TKind::Edit,
     .Name = "Edit2",
     .Geometry = {180, 176, 220, 22},
     .Font = kBold,
     .Color = kBlack,
     .Background = kGrey},
};

} // namespace

TFrame4::TFrame4(QWidget* parent) : QWidget(parent) {
    BuildWizardPage(this, "Frame4", 254, "Tarif-Account-Einstellungen", kControls, {92});
    ComboBox1 = Control<QComboBox>(this, "ComboBox1");
    Edit1 = Control<QLineEdit>(this, "Edit1");
    Edit2 = Control<QLineEdit>(this, "Edit2");
    MakePickOnly(ComboBox1);
    MaskWithHash(Edit2);
}

} // namespace orvelta
