/*
 * Drives a five-page dialog in which m_page records the progress and the page controls, with
 * m_windowDate, hold the input. Each click on Button3 collects them into a TWizardValues, lets
 * AdvanceWizard() judge it and acts on the answer: stay, show another page, or pass the values to
 * the editor and close. Showing the dialog starts over through Reset(), which keeps the items of
 * the entry list but no earlier input. SetDialogs() has to come before the hand-over, since
 * without an editor the values go nowhere.
 */
#include "Wizard.h"

#include "MainWindowOps.h"
#include "SettingsDialog.h"
#include "TariffEditor.h"
#include "WizardAccountPage.h"
#include "WizardFeePage.h"
#include "WizardLimitsPage.h"
#include "WizardNamePage.h"
#include "WizardWindowPage.h"

#include "Engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

namespace orvelta {

namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kMargin = 5;

const TControlSpec kButtons[] = {
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {0, 0, kButtonWidth, kButtonHeight}, .Text = "Abbrechen"},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {0, 0, kButtonWidth, kButtonHeight}, .Text = "Zurück"},
    {.Kind = TKind::Button, .Name = "Button3", .Geometry = {0, 0, kButtonWidth, kButtonHeight}, .Text = "Weiter"},
};

} // namespace

TFrmWizard::TFrmWizard(TMainWindowOps& ops, QWidget* parent) : QDialog(parent), m_ops(ops) {
    setObjectName(QStringLiteral("FrmWizard"));
    // A system menu and no other border icons.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    BuildForm(this, {.Font = {"Verdana", 11}, .Color = Rgb(0, 0, 0), .Background = kDialogBlue, .Caption = "Wizard"},
              kButtons);
    const QChar separator = ops.Engine().DecimalSeparator;
    Frame7 = new TFrame7(this);
    Frame2 = new TFrame2(separator, this);
    uFrame1 = new TuFrame1(separator, this);
    Frame3 = new TFrame3(this);
    Frame4 = new TFrame4(this);
    // The position here is the page number: ShowPage() indexes this array, and Button3Click()
    // relies on 1 being Frame2 and 2 being uFrame1.
    m_pages = {Frame7, Frame2, uFrame1, Frame3, Frame4};
    for (QWidget* page : m_pages)
        page->move(kMargin, kMargin);
    Button1 = Control<QPushButton>(this, "Button1");
    Button2 = Control<QPushButton>(this, "Button2");
    Button3 = Control<QPushButton>(this, "Button3");
    for (QPushButton* button : {Button1, Button2, Button3}) {
        // Buttons in a QDialog are auto-default, so Enter would press whichever has the focus,
        // "Abbrechen" included. With that off, Enter goes to Button3, the default set below.
        button->setAutoDefault(false);
        button->setPalette(QPalette());
    }
    Button3->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, &TFrmWizard::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFrmWizard::Button3Click);
    connect(Frame3->DateTimePicker1, &QTimeEdit::timeChanged, this, &TFrmWizard::WindowStartChanged);
    Reset();
}

// The lists are emptied first because AddEntry() only appends; a second enumeration would
// otherwise double the entries.
void TFrmWizard::FillEntryLists() {
    ClearEntryList();
    if (m_dialogs.Editor)
        m_dialogs.Editor->ClearEntryList();
    m_ops.GetEntries();
}

void TFrmWizard::ClearEntryList() {
    ClearItemsKeepingText(Frame4->ComboBox1);
}

void TFrmWizard::AddEntry(const QString& entryName) {
    Frame4->ComboBox1->addItem(entryName);
    Frame4->ComboBox1->setCurrentIndex(0);
}

void TFrmWizard::AddEntryNotice(const QString& notice) {
    AddNoticeKeepingText(Frame4->ComboBox1, notice);
}

TWizardValues TFrmWizard::Values() const {
    TWizardValues v;
    v.Name = Frame7->Edit1->text();
    v.StartDate = Frame7->DateTimePicker1->date();
    v.TimeLimitKind = Frame2->RadioButton2->isChecked();
    v.Price = Frame2->Edit1->text();
    v.CostLimit = Frame2->Edit2->text();
    v.TimeLimit = Frame2->Edit3->text();
    v.DialInFee = uFrame1->Edit1->text();
    // Both times go on the same day, so a window from 23:00 to 09:00 comes out with WindowFrom
    // later than WindowTo instead of ending on the next day.
    v.WindowFrom = toTDateTime(m_windowDate, Frame3->DateTimePicker1->time());
    v.WindowTo = toTDateTime(m_windowDate, Frame3->DateTimePicker2->time());
    v.EntryName = Frame4->ComboBox1->currentText();
    v.UserName = Frame4->Edit1->text();
    v.Password = Frame4->Edit2->text();
    return v;
}

void TFrmWizard::CloseWithoutStoring() {
    if (isVisible())
        reject();
}

void TFrmWizard::showEvent(QShowEvent* event) {
    Reset();
    QDialog::showEvent(event);
    CenterOnScreen(this);
}

void TFrmWizard::Reset() {
    Frame7->Edit1->clear();
    Frame7->DateTimePicker1->setDate(QDate::currentDate());
    Frame2->RadioButton1->setChecked(true);
    for (QLineEdit* edit : {Frame2->Edit1, Frame2->Edit2, Frame2->Edit3, uFrame1->Edit1})
        SetEditText(edit, QStringLiteral("0"));
    // setChecked() emits no clicked(), so the handler that sets which edits take input is called
    // by hand.
    Frame2->RadioButtonClick();
    // Both window ends the same moment: a tariff made without visiting the
    // time window has none.
    const QDateTime now = QDateTime::currentDateTime();
    m_windowDate = now.date();
    {
        // A signal here would run WindowStartChanged() with the new start against the old end. The
        // blocker also silences the page's own hours display, which is why ShowWindowHours() is
        // called below.
        const QSignalBlocker blocker(Frame3->DateTimePicker1);
        Frame3->DateTimePicker1->setTime(now.time());
    }
    Frame3->DateTimePicker2->setTime(now.time());
    Frame3->ShowWindowHours();
    Frame3->CheckBox1->setChecked(false);
    Frame4->ComboBox1->setCurrentIndex(-1);
    Frame4->ComboBox1->setEditText(QString());
    Frame4->Edit1->clear();
    Frame4->Edit2->clear();
    ShowPasswordNote(Frame4->Edit2, m_ops.PasswordNote());
    ShowPage(0);
}

// page must lie in 0 to kWizardPages - 1, as m_pages is indexed with it unchecked. The size
// depends on the page, so the buttons are laid out anew from the right and bottom edges: in a
// client 700 wide they start at 443, 529 and 615, and Button3 ends at 695, kMargin short of the
// edge.
void TFrmWizard::ShowPage(int page) {
    m_page = page;
    for (int i = 0; i < kWizardPages; ++i)
        m_pages[i]->setVisible(i == page);
    m_pages[page]->raise();
    const QSize client = WizardClientSize(page);
    setFixedSize(client);
    const int y = client.height() - kMargin - kButtonHeight - 12;
    int x = client.width() - kMargin - 3 * kButtonWidth - 2 * kButtonGap;
    for (QPushButton* button : {Button1, Button2, Button3}) {
        button->move(x, y);
        x += kButtonWidth + kButtonGap;
    }
    Button3->setText(WizardNextCaption(page));
}

void TFrmWizard::Button2Click() {
    if (m_page > 0)
        ShowPage(PreviousWizardPage(m_page));
}

// AdvanceWizard() sees the texts as typed; zeros for empty edits are written only when the page is
// really left, so a step that stays here changes no edit. A hand-over comes before any message and
// before accept(), and ends the handler.
void TFrmWizard::Button3Click() {
    const TWizardAdvance advance = AdvanceWizard(m_page, Values(), m_ops.Engine().DecimalSeparator);
    if (advance.HandOver)
        HandOver();
    if (!advance.Message.isEmpty())
        ShowMissingInput(this, advance.Message);
    if (advance.HandOver) {
        accept();
        return;
    }
    if (advance.Next == m_page)
        return;
    if (m_page == 1) {
        for (QLineEdit* edit : {Frame2->Edit1, Frame2->Edit2, Frame2->Edit3})
            SetEditText(edit, ZeroIfEmpty(edit->text()));
    } else if (m_page == 2) {
        SetEditText(uFrame1->Edit1, ZeroIfEmpty(uFrame1->Edit1->text()));
    }
    ShowPage(advance.Next);
}

void TFrmWizard::HandOver() {
    const TWizardValues values = Values();
    const QStringList entries = PickableItems(Frame4->ComboBox1);
    if (m_dialogs.Settings)
        m_dialogs.Settings->close();
    if (m_dialogs.Editor)
        m_dialogs.Editor->CreateFromWizard(HandOverFields(values), HandOverStates(values), entries);
}

// Overwrites a tick the user set by hand. Values() does not read the box, so the hand-over depends
// on the two times alone.
void TFrmWizard::WindowStartChanged() {
    const TWizardValues values = Values();
    Frame3->CheckBox1->setChecked(WindowCheckState(values.WindowFrom, values.WindowTo));
}

} // namespace orvelta
