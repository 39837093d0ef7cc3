/*
 * A dialog that creates a tariff or edits an existing one, on a form built from the table
 * kControls. m_mode says which: kCreateMode, or the index of the tariff being edited. The contents
 * travel as one TTarifFields, written by SetFields and read back by Fields. EditTarif keeps what
 * it showed in m_opened, and Button1Click passes both states to ConfirmTarif, which decides
 * whether the tariff is stored. Afterwards the rest of the program is brought up to date through
 * TMainWindowOps, and every way of closing returns the editor to create mode.
 */
#include "TariffEditor.h"

#include "MainWindowOps.h"
#include "SettingsDialog.h"
#include "Wizard.h"

#include "Engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvelta {

namespace {

constexpr QRgb kWhite = Rgb(255, 255, 255);
constexpr QRgb kBlack = Rgb(0, 0, 0);

// Edits are 22 high and labels 18, so a label set 4 lower than its edit ends on the same line: 16
// + 22 and 20 + 18 are both 38.
#define ORVELTA_EDIT(name, x, y, w)                                                                                    \
    { .Kind = TKind::Edit, .Name = name, .Geometry = {x, y, w, 22}, .Color = kBlack, .Background = kWhite }
#define ORVELTA_LABEL(name, x, y, w, text)                                                                             \
    { .Kind = TKind::Label, .Name = name, .Geometry = {x, y, w, 18}, .Text = text }

// The names are keys: the constructor finds its controls by them, so a name changed here must
// change there too. Geometry counts from the control named as Parent: ComboBox1 at 134,24 inside
// GroupBox1 at 310,10 stands at 444,34 in the dialog. Each group box comes before the controls
// that name it.
constexpr TControlSpec kControls[] = {
    // Left column.
    ORVELTA_LABEL("Label1", 12, 20, 110, "Name:"),
    ORVELTA_EDIT("Edit1", 126, 16, 170),
    ORVELTA_LABEL("Label2", 12, 52, 110, "Startdatum:"),
    {.Kind = TKind::DateEdit,
     .Name = "DateTimePicker1",
     .Geometry = {126, 48, 120, 22},
     .Color = kBlack,
     .Background = kWhite},
    ORVELTA_LABEL("Label3", 12, 84, 110, "Kosten/M.:"),
    ORVELTA_EDIT("Edit3", 126, 80, 100),
    ORVELTA_LABEL("Label4", 232, 84, 70, "Cent"),
    ORVELTA_LABEL("Label5", 12, 116, 110, "Kostenlimit:"),
    ORVELTA_EDIT("Edit4", 126, 112, 100),
    ORVELTA_LABEL("Label6", 232, 116, 70, "Cent"),
    ORVELTA_LABEL("Label7", 12, 148, 110, "ZeitLimit:"),
    ORVELTA_EDIT("Edit5", 126, 144, 100),
    ORVELTA_LABEL("Label8", 232, 148, 70, "Minuten"),
    ORVELTA_LABEL("Label9", 12, 180, 110, "Einwahlgebühr:"),
    ORVELTA_EDIT("Edit9", 126, 176, 100),
    ORVELTA_LABEL("Label10", 232, 180, 70, "Cent"),
    // The time window is shown, not edited: the hours it holds, and whether
    // it spans midnight.
    ORVELTA_LABEL("Label19", 12, 212, 110, "Zeitfenster:"),
    ORVELTA_LABEL("Label20", 126, 212, 176, ""),
    ORVELTA_LABEL("Label21", 126, 230, 176, ""),
    // The time window's values and the statistics flag travel through the
    // dialog unseen.
    {.Kind = TKind::Label,
     .Name = "Label11",
     .Geometry = {12, 216, 40, 18},
     .Text = "Von:",
     .Flags = ControlFlag::Hidden},
    {.Kind = TKind::TimeEdit, .Name = "DateTimePicker2", .Geometry = {56, 212, 90, 22}, .Flags = ControlFlag::Hidden},
    {.Kind = TKind::Label,
     .Name = "Label12",
     .Geometry = {156, 216, 40, 18},
     .Text = "Bis:",
     .Flags = ControlFlag::Hidden},
    {.Kind = TKind::TimeEdit, .Name = "DateTimePicker3", .Geometry = {200, 212, 90, 22}, .Flags = ControlFlag::Hidden},
    {.Kind = TKind::CheckBox,
     .Name = "CheckBox1",
     .Geometry = {12, 240, 290, 20},
     .Text = "Soll dieser Tarif zur Gesamtstatistik",
     .Flags = ControlFlag::Hidden},
    {.Kind = TKind::Label,
     .Name = "Label13",
     .Geometry = {32, 260, 200, 18},
     .Text = "gezählt werden",
     .Flags = ControlFlag::Hidden},
    // Right column.
    {.Kind = TKind::GroupBox, .Name = "GroupBox1", .Geometry = {310, 10, 280, 118}, .Text = " DFÜ Einstellungen "},
    {.Kind = TKind::Label,
     .Name = "Label14",
     .Geometry = {10, 28, 120, 18},
     .Text = "Accountname:",
     .Parent = "GroupBox1"},
    {.Kind = TKind::ComboBox,
     .Name = "ComboBox1",
     .Geometry = {134, 24, 136, 22},
     .Color = kBlack,
     .Background = kWhite,
     .Parent = "GroupBox1"},
    {.Kind = TKind::Label,
     .Name = "Label15",
     .Geometry = {10, 58, 120, 18},
     .Text = "Benutzername:",
     .Parent = "GroupBox1"},
    {.Kind = TKind::Edit,
     .Name = "Edit6",
     .Geometry = {134, 54, 136, 22},
     .Color = kBlack,
     .Background = kWhite,
     .Parent = "GroupBox1"},
    {.Kind = TKind::Label,
     .Name = "Label16",
     .Geometry = {10, 88, 120, 18},
     .Text = "Benutzerpasswort:",
     .Parent = "GroupBox1"},
    {.Kind = TKind::Edit,
     .Name = "MaskEdit1",
     .Geometry = {134, 84, 136, 22},
     .Color = kBlack,
     .Background = kWhite,
     .Parent = "GroupBox1"},
    {.Kind = TKind::GroupBox, .Name = "GroupBox2", .Geometry = {310, 136, 280, 88}, .Text = " Benutzerdaten "},
    {.Kind = TKind::Label,
     .Name = "Label17",
     .Geometry = {10, 28, 120, 18},
     .Text = "Onlinezeit:",
     .Parent = "GroupBox2"},
    {.Kind = TKind::Edit,
     .Name = "Edit7",
     .Geometry = {134, 24, 136, 22},
     .Color = kBlack,
     .Background = kWhite,
     .Flags = ControlFlag::Disabled,
     .Parent = "GroupBox2"},
    {.Kind = TKind::Label,
     .Name = "Label18",
     .Geometry = {10, 58, 120, 18},
     .Text = "Onlinekosten:",
     .Parent = "GroupBox2"},
    {.Kind = TKind::Edit,
     .Name = "Edit8",
     .Geometry = {134, 54, 136, 22},
     .Color = kBlack,
     .Background = kWhite,
     .Parent = "GroupBox2"},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {392, 262, 96, 26}, .Text = "Abbrechen"},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {494, 262, 96, 26}, .Text = "Erstellen"},
};

#undef ORVELTA_EDIT
#undef ORVELTA_LABEL

// The starting text of the four number fields, and what LimitChanged writes into a limit it
// switches off.
const QString kZero = QStringLiteral("0");

} // namespace

TTarifE::TTarifE(TMainWindowOps& ops, QWidget* parent) : QDialog(parent), m_ops(ops) {
    setObjectName(QStringLiteral("TarifE"));
    MakeToolWindow(this);
    BuildForm(this,
              {.Width = 600,
               .Height = 300,
               .Font = {"Verdana", 11},
               .Color = kWhite,
               .Background = kDialogBlue,
               .Caption = "Tarif Einstellungen"},
              kControls);
    setFixedSize(size());
    Edit1 = Control<QLineEdit>(this, "Edit1");
    DateTimePicker1 = Control<QDateEdit>(this, "DateTimePicker1");
    Edit3 = Control<QLineEdit>(this, "Edit3");
    Edit4 = Control<QLineEdit>(this, "Edit4");
    Edit5 = Control<QLineEdit>(this, "Edit5");
    Edit9 = Control<QLineEdit>(this, "Edit9");
    DateTimePicker2 = Control<QDateTimeEdit>(this, "DateTimePicker2");
    DateTimePicker3 = Control<QDateTimeEdit>(this, "DateTimePicker3");
    Label20 = Control<QLabel>(this, "Label20");
    Label21 = Control<QLabel>(this, "Label21");
    CheckBox1 = Control<QCheckBox>(this, "CheckBox1");
    GroupBox1 = Control<QGroupBox>(this, "GroupBox1");
    ComboBox1 = Control<QComboBox>(this, "ComboBox1");
    Edit6 = Control<QLineEdit>(this, "Edit6");
    MaskEdit1 = Control<QLineEdit>(this, "MaskEdit1");
    GroupBox2 = Control<QGroupBox>(this, "GroupBox2");
    Edit7 = Control<QLineEdit>(this, "Edit7");
    Edit8 = Control<QLineEdit>(this, "Edit8");
    Button1 = Control<QPushButton>(this, "Button1");
    Button2 = Control<QPushButton>(this, "Button2");
    // Without auto-default, Return pressed in a field does not trigger either button. The empty
    // palette takes back colours set on the buttons themselves.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setPalette(QPalette());
    }

    // Price and dial-in fee may have a fraction and need the engine's separator; the two limits
    // take whole numbers only.
    const QChar separator = ops.Engine().DecimalSeparator;
    AttachKeyFilter(Edit3, TKeyFilter::Decimal, separator);
    AttachKeyFilter(Edit9, TKeyFilter::Decimal, separator);
    AttachKeyFilter(Edit4, TKeyFilter::WholeNumber, separator);
    AttachKeyFilter(Edit5, TKeyFilter::WholeNumber, separator);
    MakePickOnly(ComboBox1);
    MaskWithHash(MaskEdit1);
    // The zeros go in before the connections below are made, so these first texts do not run
    // LimitChanged.
    for (QLineEdit* edit : {Edit3, Edit4, Edit5, Edit9})
        SetEditText(edit, kZero);
    for (QLineEdit* edit : {Edit3, Edit4, Edit5, Edit9, Edit7, Edit8})
        GreyWhenDisabled(edit);
    // The two limits watch each other: a change in one decides whether the other can be edited.
    connect(Edit4, &QLineEdit::textChanged, this, [this] { LimitChanged(Edit4, Edit5); });
    connect(Edit5, &QLineEdit::textChanged, this, [this] { LimitChanged(Edit5, Edit4); });
    connect(Button1, &QPushButton::clicked, this, &TTarifE::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TTarifE::reject);
    SetMode(kCreateMode);
}

// Changes the mode and the button's caption but no field; filling the form is up to the caller.
void TTarifE::SetMode(int mode) {
    m_mode = mode;
    Button1->setText(mode == kCreateMode ? QStringLiteral("Erstellen") : QStringLiteral("Übernehmen"));
}

// An edit still open on screen is closed unsaved first, so that new contents do not appear in the
// midst of it. For a hidden editor, setting the mode is enough.
void TTarifE::EnterCreateMode() {
    if (m_mode != kCreateMode && isVisible())
        CloseWithoutStoring();
    SetMode(kCreateMode);
}

void TTarifE::CloseWithoutStoring() {
    // The mode is reset before the dialog closes, so whoever reacts to the closing already finds
    // create mode.
    SetMode(kCreateMode);
    if (isVisible())
        QDialog::reject();
}

void TTarifE::reject() {
    // "Abbrechen" and the close box: back to create mode, nothing stored.
    CloseWithoutStoring();
}

// m_mode is an index into the tariff list, and a removal moves the later ones: once index 1 is
// gone, the tariff that stood at 3 stands at 2. Without this step, confirming would write to the
// wrong tariff. kCloseEdit ends the edit instead.
void TTarifE::TarifRemoved(int index) {
    const int mode = ModeAfterRemoval(m_mode, index);
    if (mode == kCloseEdit)
        CloseWithoutStoring();
    else
        SetMode(mode);
}

// The text in the box has to outlive this: CreateFromWizard sets the entry name first, and the
// showEvent that follows empties the list.
void TTarifE::ClearEntryList() {
    ClearItemsKeepingText(ComboBox1);
}

void TTarifE::AddEntry(const QString& entryName) {
    AddItemKeepingText(ComboBox1, entryName);
}

void TTarifE::AddEntryNotice(const QString& notice) {
    AddNoticeKeepingText(ComboBox1, notice);
}

void TTarifE::EditTarif(int index) {
    const TEngine& engine = m_ops.Engine();
    // An index outside the list leaves the editor as it was, mode included.
    if (index < 0 || index >= engine.Tarife.size())
        return;
    SetMode(index);
    ClearEntryList();
    m_ops.GetEntries();
    GroupBox2->setEnabled(true);
    // Edit7 starts out disabled in kControls and opens up here, where a tariff with recorded use
    // is edited.
    Edit7->setEnabled(true);
    Edit8->setEnabled(true);
    m_opened = FieldsOfTarif(engine.Tarife[index], engine.DecimalSeparator);
    SetFields(m_opened);
    // Comes after SetFields, whose new texts can run LimitChanged and switch the limit fields on
    // their own.
    SetLimitStates(LimitStatesOfFields(Fields()));
    // What the editor shows now is what "unchanged" means on confirming.
    m_opened = Fields();
}

// The mode comes first, because leaving an open edit may close the dialog. The limit states follow
// the fields, so that they have the last word over LimitChanged.
void TTarifE::CreateFromWizard(const TTarifFields& fields, const TLimitStates& states, const QStringList& entries) {
    EnterCreateMode();
    SetFields(fields);
    SetLimitStates(states);
    SetItemsKeepingText(ComboBox1, entries);
    show();
    raise();
    activateWindow();
}

void TTarifE::SetFields(const TTarifFields& f) {
    SetEditText(Edit1, f.Name);
    DateTimePicker1->setDate(f.StartDate);
    SetEditText(Edit3, f.Price);
    SetEditText(Edit4, f.CostLimit);
    SetEditText(Edit5, f.TimeLimit);
    SetEditText(Edit9, f.DialInFee);
    // The window's ends are kept as they came, beside the hidden time edits. Fields returns these
    // members, so showing them as times cannot alter what is stored.
    m_windowFrom = f.WindowFrom;
    m_windowTo = f.WindowTo;
    DateTimePicker2->setTime(timeOf(f.WindowFrom));
    DateTimePicker3->setTime(timeOf(f.WindowTo));
    Label20->setText(TimeWindowHours(f.WindowFrom, f.WindowTo));
    Label21->setText(WindowAcrossMidnight(f.WindowFrom, f.WindowTo) ? QStringLiteral("über Mitternacht") : QString());
    CheckBox1->setChecked(f.CountsToTotal);
    // Sets the text without choosing from the list, so an entry name that is not in the list is
    // shown as well.
    ComboBox1->setEditText(f.EntryName);
    Edit6->setText(f.UserName);
    MaskEdit1->setText(f.Password);
    Edit7->setText(f.OnlineTime);
    Edit8->setText(f.OnlineCost);
}

// Takes the texts as they stand, unchecked; making numbers of them is left to ConfirmTarif, which
// gets the decimal separator for it.
TTarifFields TTarifE::Fields() const {
    TTarifFields f;
    f.Name = Edit1->text();
    f.StartDate = DateTimePicker1->date();
    f.Price = Edit3->text();
    f.CostLimit = Edit4->text();
    f.TimeLimit = Edit5->text();
    f.DialInFee = Edit9->text();
    f.WindowFrom = m_windowFrom;
    f.WindowTo = m_windowTo;
    f.CountsToTotal = CheckBox1->isChecked();
    f.EntryName = ComboBox1->currentText();
    f.UserName = Edit6->text();
    f.Password = MaskEdit1->text();
    f.OnlineTime = Edit7->text();
    f.OnlineCost = Edit8->text();
    return f;
}

void TTarifE::SetLimitStates(const TLimitStates& states) {
    Edit3->setEnabled(states.Price);
    Edit4->setEnabled(states.CostLimit);
    Edit5->setEnabled(states.TimeLimit);
}

// A limit that is ruled out is set to 0 before it is greyed, so no old value stays behind to be
// stored. When it becomes available again it still reads 0; the former number does not come back.
void TTarifE::LimitChanged(QLineEdit* changed, QLineEdit* other) {
    const bool enabled = OtherLimitEnabled(changed->text());
    if (!enabled)
        SetEditText(other, kZero);
    other->setEnabled(enabled);
}

void TTarifE::showEvent(QShowEvent* event) {
    // The wizard is optional here, so the pointer is checked before its list is emptied too.
    if (m_dialogs.Wizard)
        m_dialogs.Wizard->ClearEntryList();
    ClearEntryList();
    // The entries are asked for afresh at every showing, after the old list has gone, so none
    // appears twice.
    m_ops.GetEntries();
    ShowPasswordNote(MaskEdit1, m_ops.PasswordNote());
    QDialog::showEvent(event);
    // Has to follow QDialog::showEvent, which may place the dialog itself.
    CenterOnScreen(this);
    raise();
}

void TTarifE::Button1Click() {
    TEngine& engine = m_ops.Engine();
    // A copy, since the steps below depend on the mode at the time of the click and SetMode
    // changes m_mode before the end.
    const int mode = m_mode;
    const TTarifFields fields = Fields();
    // A new tariff has no earlier state to compare with, hence the null pointer. For an edit,
    // m_opened shows which fields the user really changed.
    const TConfirmResult result = ConfirmTarif(engine.Tarife, engine.Totals, mode, fields,
                                               mode == kCreateMode ? nullptr : &m_opened, engine.DecimalSeparator);
    // A refusal with a message leaves the dialog open with the user's input, so it can be
    // corrected and confirmed again.
    if (!result.Stored) {
        if (result.Message.isEmpty())
            CloseWithoutStoring(); // the tariff it showed is gone
        else
            ShowErrorBox(this, result.Message);
        return;
    }
    // A start date the user gave sets the billing day to its day (a kept 31
    // would otherwise go on from a start typed as 30.04.).
    if (mode == kCreateMode || fields.StartDate != m_opened.StartDate)
        engine.BillingDays.Keep(engine.CurrentUser, engine.Tarife[result.Index], fields.StartDate.day());
    // Only a tariff that was added brings a new name; an edited one is not appended a second time.
    // The settings dialog may be absent.
    if (result.Created && m_dialogs.Settings)
        m_dialogs.Settings->AppendTarifName(engine.Tarife[result.Index].Name);
    if (mode != kCreateMode) {
        // A failed save keeps edit mode: a second confirm writes this tariff
        // again instead of appending a copy.
        if (!m_ops.SaveTarifFile())
            return;
        SetMode(kCreateMode);
    }
    // The stored values can change which tariff applies now, so the active one is determined
    // before the overview and the dial menu are renewed.
    m_ops.FindActiveTarif();
    m_ops.RefreshOverview();
    m_ops.BuildDialMenu();
    // Closes without passing through reject(). The mode is kCreateMode by now on both paths, so
    // the next opening starts with a new tariff.
    accept();
}

} // namespace orvelta
