/*
 * Builds the time-window page from a table of controls and keeps its hours label in step with the
 * two pickers. A change in either picker leads to ShowWindowHours(), which reads both times and
 * rewrites Label8. The check box is left to the wizard, which sets it from outside and calls
 * ShowWindowHours() itself after changing a picker with signals blocked.
 */
#include "WizardWindowPage.h"

#include "DialogControls.h"

#include "DateTime.h"
#include "TariffEditing.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimeEdit>

namespace orvelta {

namespace {

constexpr QRgb kHint = Rgb(225, 225, 225);

// The constructor looks controls up by the names given here, so the two have to change together.
// Label8 has no text because ShowWindowHours() fills it. Label4 to Label7 are one hint spread over
// four labels, 18 pixels apart.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::CheckBox, .Name = "CheckBox1", .Geometry = {24, 64, 200, 22}, .Text = "Zeitfenster?"},
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {24, 102, 40, 18}, .Text = "Von:"},
    {.Kind = TKind::TimeEdit, .Name = "DateTimePicker1", .Geometry = {70, 98, 100, 22}},
    {.Kind = TKind::Label, .Name = "Label2", .Geometry = {200, 102, 40, 18}, .Text = "Bis:"},
    {.Kind = TKind::TimeEdit, .Name = "DateTimePicker2", .Geometry = {240, 98, 100, 22}},
    {.Kind = TKind::Label, .Name = "Label8", .Geometry = {356, 102, 324, 18}},
    {.Kind = TKind::Label,
     .Name = "Label3",
     .Geometry = {24, 134, 640, 18},
     .Text = "(Falls der Tarif auf einen bestimmten Zeitabnitt des Tages beschränkt ist.)",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label4",
     .Geometry = {24, 180, 640, 18},
     .Text = "Wenn es sich um einen Tarif mit zwei Zeitfeinstern handeln sollte",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label5",
     .Geometry = {24, 198, 640, 18},
     .Text = "(z.B. 23:00-09:00 0,49c und 09:00-23:00 0,99c) Falls der Tarif auf einen",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label6",
     .Geometry = {24, 216, 640, 18},
     .Text = "bestimmten Zeitabnitt des Tages beschränkt ist.dann sollte man für beide",
     .Color = kHint},
    {.Kind = TKind::Label,
     .Name = "Label7",
     .Geometry = {24, 234, 640, 18},
     .Text = "zwei seperate Tarife einstellen.",
     .Color = kHint},
};

} // namespace

TFrame3::TFrame3(QWidget* parent) : QWidget(parent) {
    BuildWizardPage(this, "Frame3", 282, "Tarif-Einstellungen", kControls, {164});
    CheckBox1 = Control<QCheckBox>(this, "CheckBox1");
    DateTimePicker1 = Control<QTimeEdit>(this, "DateTimePicker1");
    DateTimePicker2 = Control<QTimeEdit>(this, "DateTimePicker2");
    DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    Label8 = Control<QLabel>(this, "Label8");
    for (QTimeEdit* picker : {DateTimePicker1, DateTimePicker2})
        connect(picker, &QTimeEdit::timeChanged, this, &TFrame3::ShowWindowHours);
    // The connections report changes only, so the first text is set here; Label8 has to be looked
    // up by then.
    ShowWindowHours();
}

void TFrame3::ShowWindowHours() {
    // Only the times of day count; the wizard hands both over on one date.
    const QDate day = tdateTimeEpoch();
    // With both times on one day, a start later than the end stands for a window over midnight:
    // 23:00 to 09:00 makes from greater than to and adds the suffix below.
    const TDateTime from = toTDateTime(day, DateTimePicker1->time());
    const TDateTime to = toTDateTime(day, DateTimePicker2->time());
    QString text = QStringLiteral("gilt ") + TimeWindowHours(from, to);
    if (WindowAcrossMidnight(from, to))
        text += QStringLiteral(", über Mitternacht");
    Label8->setText(text);
}

} // namespace orvelta
