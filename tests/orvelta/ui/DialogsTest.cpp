// The tariff wizard, the tariff editor, the settings dialog and the new-user
// dialog, driven offscreen by objectName inside the whole program.
#include "DialogFixture.h"
#include "TestFiles.h"

#include "FirstStart.h"
#include "NewUserDialog.h"
#include "SettingsDialog.h"
#include "TariffEditor.h"
#include "Wizard.h"
#include "WizardAccountPage.h"
#include "WizardFeePage.h"
#include "WizardLimitsPage.h"
#include "WizardNamePage.h"
#include "WizardWindowPage.h"
#include "linux/NetworkManagerDialUp.h"
#include "linux/PppdDialUp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimeEdit>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvelta;
using namespace orvelta::test;

namespace {

// Works the program's dialogs as a user does, with keys, clicks and picks, and compares the
// widgets with the engine's tariffs, the tariff file and the settings. Users and tariffs a test
// needs are put on disk before Start builds the program; from then on the windows share one
// engine, so a change in one dialog shows in the others and in the strip's menu. A click that
// opens a modal window returns only when that window closes, so a ModalDriver with its Handler has
// to stand ready first; it also collects the texts of message boxes. Call time advances through
// Tick: Tick(30) counts 30 seconds on a connected line.
const QString kNameMissing = QStringLiteral("Geben Sie bitte einen Namen für diesen Tarif ein!");
const QString kEntryMissing = QStringLiteral("Wählen Sie eine DFÜ-Verbindung!");

// Picks an item of a drop-down list as a click into its list does.
void Pick(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    // findText gives -1 for a text that is not listed. The ASSERT then leaves only this helper;
    // the calling test goes on.
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // Qt keeps activated for a choice by the user and does not send it from setCurrentIndex, so it
    // is sent by hand. It goes out even if the item was current already, as after a real click;
    // one test picks the current user again and relies on that.
    emit combo->activated(index);
}

// Runs an action that opens a modal window from inside a driver's handler:
// Qt does not fire a timer again while its slot runs, so a driver of its own
// answers the inner window, with the same handler.
void Nested(ModalDriver& outer, const std::function<void()>& action) {
    ModalDriver inner;
    // The copied handler still refers to the test's own variables, so both drivers work on the
    // same state.
    inner.Handler = outer.Handler;
    action();
    // Handed on after the action has returned, so that a test finds all texts in its own driver.
    outer.Messages << inner.Messages;
}

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void Paste(QLineEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    // Pastes at the cursor and keeps what the field holds: "2" with "3.5.1a" pasted behind it ends
    // as "23,51" in a price field.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Picks the dial commands out of the strip's menu by their ending and keeps the menu's order, so
// the other commands do not disturb a comparison.
QStringList DialItems(const TForm1& form1) {
    QStringList items;
    for (const QString& caption : MenuCaptions(form1.PopupMenu1())) {
        if (caption.endsWith(QStringLiteral(" wählen...")))
            items << caption;
    }
    return items;
}

// A tariff file that cannot be replaced: immutable for root (who may write
// anywhere), a read-only folder for everyone else. Undone when it goes.
class TUnwritable {
public:
    // Ok() stays false where the call fails, for example on a file system without the immutable
    // flag, and a test has to skip then. A folder of mode 0555 lets nobody but root create or
    // rename anything in it, which is what replacing a file needs.
    TUnwritable(QString file) : m_file(std::move(file)), m_dir(QFileInfo(m_file).absolutePath()) {
        if (::geteuid() == 0)
            m_ok = std::system(("chattr +i '" + m_file.toStdString() + "' 2>/dev/null").c_str()) == 0;
        else
            m_ok = ::chmod(m_dir.toLocal8Bit().constData(), 0555) == 0;
    }
    // Has to run before the scratch folder is cleared away, because neither an immutable file nor
    // an entry of a read-only folder can be deleted. As a local of the test it goes before the
    // fixture does. The folder is left at 0755, whatever its mode was.
    ~TUnwritable() {
        if (::geteuid() == 0) [[maybe_unused]]
            const int rc = std::system(("chattr -i '" + m_file.toStdString() + "'").c_str());
        else
            ::chmod(m_dir.toLocal8Bit().constData(), 0755);
    }
    bool Ok() const { return m_ok; }

private:
    // Has to stay declared before m_dir: members are initialised in this order, and m_dir is
    // worked out from m_file after the constructor's parameter has been moved away.
    QString m_file;
    QString m_dir;
    bool m_ok = false;
};

class DialogsTest : public DialogFixture {
protected:
    // These windows belong to m_program, so they can be asked for only after Start, and a
    // reference to one is dead once m_program is reset.
    TEinstellungen& Settings() { return m_program->Einstellungen(); }
    TTarifE& Editor() { return m_program->TarifE(); }
    TBEinstellungen& NewUser() { return m_program->BEinstellungen(); }
    TFrmWizard& Wizard() { return m_program->FrmWizard(); }

    // Fills the wizard's pages as a user would and finishes it.
    void WalkWizard(const QString& name, bool timeKind, const QString& entry) {
        // Expects a shown wizard on page 0. Four clicks on Button3 finish it: from 0 to 1, from 1
        // to 2, from 2 to 4 past the time window, and the last one on page 4 closes it and opens
        // the editor.
        TFrmWizard& w = Wizard();
        Type(w.Frame7->Edit1, name);
        Click(w.Button3);
        if (timeKind) {
            // The kind comes first, because the time limit is locked until this button is chosen.
            Click(w.Frame2->RadioButton2);
            // The number fields start as "0", and typed keys would land behind it, so they are
            // retyped. The name and the account fields start empty, where Type is enough.
            Retype(w.Frame2->Edit3, QStringLiteral("5400"));
        } else {
            Retype(w.Frame2->Edit1, QStringLiteral("1.9"));
            Retype(w.Frame2->Edit2, QStringLiteral("1000"));
        }
        Click(w.Button3);
        Retype(w.uFrame1->Edit1, QStringLiteral("5"));
        Click(w.Button3);
        if (!entry.isEmpty())
            w.Frame4->ComboBox1->setCurrentIndex(w.Frame4->ComboBox1->findText(entry));
        Type(w.Frame4->Edit1, QStringLiteral("anna@provider"));
        Type(w.Frame4->Edit2, QStringLiteral("geheim"));
        Click(w.Button3);
    }
};

} // namespace

TEST_F(DialogsTest, WizardWalksItsPagesForwardSkippingTheTimeWindowAndChecksTheName) {
    Start(AddUserWith(QStringLiteral("Anna"), {}));
    ModalDriver driver;
    TFrmWizard& w = Wizard();
    w.show();
    ASSERT_EQ(w.Page(), 0);
    EXPECT_EQ(w.windowTitle(), "Wizard");

    const char* names[] = {"wizard-0-name", "wizard-1-limits", "wizard-2-fee", "wizard-3-window", "wizard-4-account"};
    const int heights[] = {306, 411, 279, 282, 254};
    auto checkPage = [&](int page) {
        EXPECT_EQ(w.Page(), page);
        // The window takes a new height with each page, 60 pixels more than the page's own entry:
        // 306 + 60 = 366 on page 0.
        EXPECT_EQ(w.size(), QSize(698, heights[page] + 60));
        EXPECT_EQ(w.Button3->text(), page == 4 ? "Übersicht" : "Weiter");
        ExpectTextsFit(&w);
        SaveScreenshot(&w, QString::fromLatin1(names[page]));
    };
    checkPage(0);
    Click(w.Button2); // "Zurück" on page 0
    EXPECT_EQ(w.Page(), 0);
    Click(w.Button3);
    EXPECT_EQ(driver.Messages, QStringList{kNameMissing});
    EXPECT_EQ(w.Page(), 0);
    Type(w.Frame7->Edit1, QStringLiteral("   ")); // blanks are a name
    Click(w.Button3);
    checkPage(1);
    w.Frame2->Edit1->clear();
    Click(w.Button3);
    // An emptied limit turns into "0" when the page is left, and the wizard goes on without
    // asking.
    EXPECT_EQ(w.Frame2->Edit1->text(), "0");
    checkPage(2);
    w.uFrame1->Edit1->clear();
    Click(w.Button3);
    EXPECT_EQ(w.uFrame1->Edit1->text(), "0");
    checkPage(4);
    Click(w.Button2);
    // Going forward skips page 3, but going back from page 4 does stop there; that is how a user
    // gets to the time window.
    checkPage(3);
    Click(w.Button3);
    EXPECT_EQ(w.Page(), 4);
    // Still only the message about the missing name: neither the emptied limit nor the emptied fee
    // raised one.
    EXPECT_EQ(driver.Messages.size(), 1);
}

// The lists whose entries can only be picked open on a click on their text,
// as on their arrow: the wizard's and the editor's entry lists, the users.
TEST_F(DialogsTest, PickOnlyListsOpenOnAClickOnTheirText) {
    Start(AddUserWith(QStringLiteral("Anna"), {}));
    Wizard().show();
    // The account page is not the one a fresh wizard shows, so its frame is shown by hand to make
    // the list clickable.
    Wizard().Frame4->show();
    Editor().show();
    Settings().show();
    const struct {
        const char* what;
        QComboBox* list;
    } cases[] = {
        {"wizard", Wizard().Frame4->ComboBox1},
        {"editor", Editor().ComboBox1},
        {"settings", Settings().ComboBox1},
    };
    for (const auto& c : cases) {
        // Qt opens no list for a combo box without entries, so an empty one would fail below for
        // another reason.
        ASSERT_GT(c.list->count(), 0) << c.what;
        ASSERT_FALSE(c.list->view()->isVisible()) << c.what;
        // The text of an editable combo box is a line edit of its own lying over it, so a click on
        // the text lands there and not on the combo box.
        QTest::mouseClick(c.list->lineEdit(), Qt::LeftButton);
        EXPECT_TRUE(c.list->view()->isVisible()) << c.what;
        SaveScreenshot(c.list->window(), QStringLiteral("pick-only-list-%1").arg(QLatin1String(c.what)));
        SaveScreenshot(c.list->view()->window(), QStringLiteral("pick-only-list-%1-open").arg(QLatin1String(c.what)));
        c.list->hidePopup();
        EXPECT_TRUE(c.list->lineEdit()->isReadOnly()) << c.what << ": still nothing to type";
    }
    Settings().hide();
    Editor().hide();
    Wizard().hide();
}

TEST_F(DialogsTest, WizardStartsAfreshOnEveryShowing) {
    Start(AddUserWith(QStringLiteral("Anna"), {}));
    TFrmWizard& w = Wizard();
    w.show();
    EXPECT_EQ(w.Frame4->ComboBox1->count(), 2); // the phonebook, enumerated at start
    Type(w.Frame7->Edit1, QStringLiteral("Nacht"));
    Click(w.Button3);
    Click(w.Frame2->RadioButton2);
    EXPECT_FALSE(w.Frame2->Edit1->isEnabled());
    EXPECT_TRUE(w.Frame2->Edit3->isEnabled());
    Retype(w.Frame2->Edit3, QStringLiteral("600"));
    Click(w.Button3);
    Click(w.Button1); // "Abbrechen"
    EXPECT_FALSE(w.isVisible());
    // Cancelling drops what was entered; only a finished wizard opens the editor.
    EXPECT_FALSE(Editor().isVisible());

    w.show();
    EXPECT_EQ(w.Page(), 0);
    EXPECT_TRUE(w.Frame7->Edit1->text().isEmpty());
    EXPECT_EQ(w.Frame7->DateTimePicker1->date(), QDate::currentDate());
    EXPECT_TRUE(w.Frame2->RadioButton1->isChecked());
    for (QLineEdit* edit : {w.Frame2->Edit1, w.Frame2->Edit2, w.Frame2->Edit3, w.uFrame1->Edit1})
        EXPECT_EQ(edit->text(), "0");
    EXPECT_TRUE(w.Frame2->Edit1->isEnabled());
    EXPECT_FALSE(w.Frame2->Edit3->isEnabled());
    EXPECT_FALSE(w.Frame3->CheckBox1->isChecked());
    // Equal start and end stand for no time window, that is for a tariff valid round the clock.
    EXPECT_EQ(w.Values().WindowFrom, w.Values().WindowTo);
    // The entries are listed again, yet none is picked: the choice is left to the user.
    EXPECT_TRUE(w.Frame4->ComboBox1->currentText().isEmpty());
    EXPECT_EQ(w.Frame4->ComboBox1->count(), 2);

    // The time-window check box follows changes of the window start only.
    w.Frame3->DateTimePicker1->setTime(QTime(22, 0));
    EXPECT_TRUE(w.Frame3->CheckBox1->isChecked());
    // Start and end are equal again here, but the box stays checked, because a change of the end
    // is not looked at.
    w.Frame3->DateTimePicker2->setTime(QTime(22, 0));
    EXPECT_TRUE(w.Frame3->CheckBox1->isChecked());
    // Setting 22:00 over 22:00 would be no change at all, so the start goes to 21:00 and back.
    // Only then are the equal times noticed and the box cleared.
    w.Frame3->DateTimePicker1->setTime(QTime(21, 0));
    w.Frame3->DateTimePicker1->setTime(QTime(22, 0));
    EXPECT_FALSE(w.Frame3->CheckBox1->isChecked());
}

TEST_F(DialogsTest, KeyFiltersTakeTypedAndPastedTexts) {
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))}));
    TFrmWizard& w = Wizard();
    w.show();
    QLineEdit* price = w.Frame2->Edit1;
    // Each field is cleared, typed into and then pasted into; nullptr leaves a step out. In the
    // price and fee fields the first point or comma becomes the comma and later ones fall away:
    // "1.5,7x" gives "1,57". The limits are whole numbers and lose both: "1,0.0a0" gives "1000".
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* pasted;
        const char* text;
    } cases[] = {
        {price, "1.5,7x", nullptr, "1,57"},
        {price, "2", "3.5.1a", "23,51"},
        {w.Frame2->Edit2, "1,0.0a0", nullptr, "1000"},
        {w.Frame2->Edit2, nullptr, "12 500,-", "12500"},
        {w.uFrame1->Edit1, "0.", "49", "0,49"},
        {Editor().Edit3, "2.", "5,5", "2,55"},
        {Editor().Edit4, "1e3", nullptr, "13"},
        {Editor().Edit9, nullptr, "1.234,5", "1,2345"},
        // Texts without a filter take everything.
        {w.Frame7->Edit1, "Tarif 1.5, neu", nullptr, "Tarif 1.5, neu"},
        {Editor().Edit7, "1.5e3", nullptr, "1.5e3"},
    };
    for (const auto& c : cases) {
        SetEditText(c.edit, QString());
        // The limits lock one another according to their texts, and a disabled field takes no
        // keys, so each one is unlocked before its turn.
        c.edit->setEnabled(true);
        if (c.typed)
            Type(c.edit, QString::fromUtf8(c.typed));
        if (c.pasted)
            Paste(c.edit, QString::fromUtf8(c.pasted));
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.text))
            << c.edit->objectName().toStdString() << " " << (c.typed ? c.typed : "") << " "
            << (c.pasted ? c.pasted : "");
    }
    // The entry lists take no typed or pasted text; an entry is picked.
    for (QComboBox* combo : {w.Frame4->ComboBox1, Editor().ComboBox1}) {
        combo->setEditText(QString());
        Type(combo, QStringLiteral("Fre"));
        QApplication::clipboard()->setText(QStringLiteral("Freenet"));
        QTest::keyClick(combo, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(combo->currentText().isEmpty()) << combo->objectName().toStdString();
    }
    // The settings dialog's user list likewise.
    QComboBox* users = Settings().ComboBox1;
    const QString shown = users->currentText();
    // A user is shown here already, so the text is compared with what stood there before, not with
    // an empty one.
    Type(users, QStringLiteral("x"));
    EXPECT_EQ(users->currentText(), shown);
}

TEST_F(DialogsTest, TarifHinzufuegenRunsTheWizardWhoseTimeTariffTheEditorCreates) {
    const QString anna = AddUserWith(QStringLiteral("Anna"), {});
    Start(anna);
    TEinstellungen& s = Settings();
    s.show();
    ASSERT_EQ(s.ComboBox1->currentText(), anna);
    ModalDriver driver;
    // Runs while the click on "Tarif hinzufügen" is still waiting for the wizard. Giving false for
    // any other modal window leaves that one to the driver, which notes a message box's text.
    driver.Handler = [&](QWidget* modal) {
        if (modal != &Wizard())
            return false;
        // Values the time tariff does not take.
        Retype(Wizard().Frame2->Edit1, QStringLiteral("9"));
        WalkWizard(QStringLiteral("Zeit 90"), true, QStringLiteral("Freenet"));
        return true;
    };
    Click(s.Button1);
    EXPECT_TRUE(driver.Messages.isEmpty()) << driver.Messages.join('|').toStdString();
    EXPECT_FALSE(Wizard().isVisible());
    EXPECT_FALSE(s.isVisible()); // finishing the wizard closes the settings dialog

    TTarifE& e = Editor();
    ASSERT_TRUE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    EXPECT_EQ(e.Button1->text(), "Erstellen");
    EXPECT_EQ(e.Edit1->text(), "Zeit 90");
    // The 9 typed before the time kind was chosen is gone: a time tariff carries neither a price
    // nor a cost limit, and both fields are locked.
    EXPECT_EQ(e.Edit3->text(), "0");
    EXPECT_EQ(e.Edit4->text(), "0");
    EXPECT_EQ(e.Edit5->text(), "5400");
    EXPECT_FALSE(e.Edit3->isEnabled());
    EXPECT_FALSE(e.Edit4->isEnabled());
    EXPECT_TRUE(e.Edit5->isEnabled());
    EXPECT_EQ(e.Edit9->text(), "5");
    EXPECT_EQ(e.Edit7->text(), "0");
    EXPECT_EQ(e.Edit8->text(), "0");
    EXPECT_EQ(e.ComboBox1->currentText(), "Freenet");
    EXPECT_EQ(e.ComboBox1->count(), 2);
    EXPECT_EQ(e.Edit6->text(), "anna@provider");
    EXPECT_EQ(e.MaskEdit1->text(), "geheim");
    ExpectTextsFit(&e);
    SaveScreenshot(&e, QStringLiteral("editor-create"));

    Click(e.Button1);
    EXPECT_FALSE(e.isVisible());
    ASSERT_EQ(Engine().Tarife.size(), 1);
    const TTarifRec& t = Engine().Tarife[0];
    EXPECT_EQ(t.Name, "Zeit 90");
    EXPECT_EQ(t.TimeLimit, 5400);
    EXPECT_EQ(t.PricePerMinute, 0);
    EXPECT_EQ(t.CostLimit, 0);
    EXPECT_EQ(t.DialInFee, 5);
    EXPECT_EQ(t.EntryName, "Freenet");
    EXPECT_EQ(t.UserName, "anna@provider");
    EXPECT_EQ(t.Password, "geheim");
    EXPECT_EQ(t.StartDate, toTDateTime(QDate::currentDate()));
    EXPECT_EQ(t.WindowFrom, t.WindowTo);
    // Creating the user's first tariff leaves -1 here as a mark. A tariff added beside an existing
    // one leaves the totals alone, as a later test checks.
    EXPECT_EQ(Engine().Totals.TotalOnlineSeconds, -1.0);
    EXPECT_EQ(Items(s.ListBox1), QStringList{"Zeit 90"});
    EXPECT_EQ(DialItems(Form1()), QStringList{"Zeit 90 wählen..."});
    ASSERT_EQ(Find<QListWidget>(&Form1(), QStringLiteral("ListBox1"))->count(), 1);
    EXPECT_TRUE(Find<QListWidget>(&Form1(), QStringLiteral("ListBox1"))->item(0)->text().startsWith("Zeit 90"));
    // Create mode stores nothing on disk; the settings dialog's close does.
    EXPECT_TRUE(TarifeOnDisk(anna).isEmpty());
    s.show();
    Click(s.Button6);
    EXPECT_EQ(TarifeOnDisk(anna).size(), 1);
    // The password belongs in the secret store, so its plain text must not be found anywhere in
    // the tariff file.
    EXPECT_FALSE(ReadFile(TarifFilePath(anna)).contains("geheim"));
}

TEST_F(DialogsTest, ANightTariffAcrossMidnightBesideTheDayTariffOfItsLine) {
    // The wizard's own advice: a second tariff on the same line for the night.
    TTarifRec day = Tarif(QStringLiteral("Tag"), QStringLiteral("Arcor"), 0.99);
    // The day zero of a TDateTime, so the value holds nothing but the time of day.
    day.WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(9, 0));
    day.WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(23, 0));
    Start(AddUserWith(QStringLiteral("Anna"), {day, Tarif(QStringLiteral("Frei"), QStringLiteral("Freenet"))}));
    TFrmWizard& w = Wizard();
    w.show();
    EXPECT_EQ(w.Frame3->Label8->text(), QStringLiteral("gilt rund um die Uhr"));
    Type(w.Frame7->Edit1, QStringLiteral("Nacht"));
    Click(w.Button3);
    Retype(w.Frame2->Edit1, QStringLiteral("0.49"));
    Click(w.Button3);
    Click(w.Button3);
    // The two clicks before led from the limits over the fee to page 4, past the time window. The
    // entry picked now has to survive the way back to page 3 and forward again.
    w.Frame4->ComboBox1->setCurrentIndex(w.Frame4->ComboBox1->findText(QStringLiteral("Arcor")));
    Click(w.Button2); // back to the time window
    ASSERT_EQ(w.Page(), 3);
    w.Frame3->DateTimePicker1->setTime(QTime(23, 0));
    w.Frame3->DateTimePicker2->setTime(QTime(9, 0));
    EXPECT_TRUE(w.Frame3->CheckBox1->isChecked());
    // The hour of the end counts in full: an end of 09:00 is shown as 09:59, and the day tariff's
    // 23:00 as 23:59. A start later than the end means that the window runs across midnight.
    EXPECT_EQ(w.Frame3->Label8->text(), QStringLiteral("gilt von 23:00 bis 09:59 Uhr, über Mitternacht"));
    ExpectTextsFit(&w);
    SaveScreenshot(&w, QStringLiteral("wizard-3-window-across-midnight"));
    Click(w.Button3);
    Click(w.Button3); // "Übersicht"

    TTarifE& e = Editor();
    ASSERT_TRUE(e.isVisible());
    EXPECT_EQ(e.Label20->text(), QStringLiteral("von 23:00 bis 09:59 Uhr"));
    EXPECT_EQ(e.Label21->text(), QStringLiteral("über Mitternacht"));
    ExpectTextsFit(&e);
    SaveScreenshot(&e, QStringLiteral("editor-window-across-midnight"));
    Click(e.Button1); // "Erstellen"
    ASSERT_EQ(Engine().Tarife.size(), 3);
    // The new tariff is added behind the two that were loaded, hence index 2.
    const TTarifRec& night = Engine().Tarife[2];
    EXPECT_EQ(night.EntryName, QStringLiteral("Arcor"));
    EXPECT_EQ(timeOf(night.WindowFrom), QTime(23, 0));
    EXPECT_EQ(timeOf(night.WindowTo), QTime(9, 0));

    // Each tariff's own window, whatever the editor showed before.
    const struct {
        int Index;
        const char* Hours;
        const char* Note;
    } shown[] = {{0, "von 09:00 bis 23:59 Uhr", ""},
                 {2, "von 23:00 bis 09:59 Uhr", "über Mitternacht"},
                 {1, "rund um die Uhr", ""}};
    // The order matters: tariff 1, without a window, comes right after the one across midnight, so
    // hours or a note left over from that one would show.
    for (const auto& c : shown) {
        e.EditTarif(c.Index);
        EXPECT_EQ(e.Label20->text(), QString::fromUtf8(c.Hours)) << c.Index;
        EXPECT_EQ(e.Label21->text(), QString::fromUtf8(c.Note)) << c.Index;
    }
    // Confirming an edit keeps the window across midnight.
    e.EditTarif(2);
    e.show();
    Click(e.Button1);
    EXPECT_EQ(timeOf(Engine().Tarife[2].WindowFrom), QTime(23, 0));
    EXPECT_EQ(timeOf(Engine().Tarife[2].WindowTo), QTime(9, 0));
}

TEST_F(DialogsTest, WizardWithoutDialUpEntriesOpensTheEditorAndThenAsksForOne) {
    // Comes before Start, because the lists are filled from the phonebook when the program starts.
    m_dialUp.SetEntries({});
    Start(AddUserWith(QStringLiteral("Anna"), {}));
    ModalDriver driver;
    Wizard().show();
    WalkWizard(QStringLiteral("Arcor"), false, QString());
    // The missing entry does not keep the wizard open: it closes, and the editor opens with the
    // other values and the list unpicked.
    EXPECT_EQ(driver.Messages, QStringList{kEntryMissing});
    EXPECT_FALSE(Wizard().isVisible());
    ASSERT_TRUE(Editor().isVisible());
    // Typed as "1.9" in the wizard; the key filter made it a decimal comma, and it arrives in the
    // editor like that.
    EXPECT_EQ(Editor().Edit3->text(), "1,9");
    EXPECT_EQ(Editor().Edit4->text(), "1000");
    EXPECT_EQ(Editor().Edit5->text(), "0");
    EXPECT_FALSE(Editor().Edit5->isEnabled());
    EXPECT_TRUE(Editor().ComboBox1->currentText().isEmpty());
}

TEST_F(DialogsTest, EditorShowsEachTariffsOwnValuesAndTheLimitsExcludeEachOther) {
    TTarifRec time = Tarif(QStringLiteral("Zeit"), QStringLiteral("Freenet"), 0);
    time.TimeLimit = 5400;
    time.OnlineTime = 600;
    time.PeriodCost = 12.5;
    time.DialInFee = 1.5;
    time.CountsToTotal = true;
    TTarifRec cbc = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"), 1.9);
    Start(AddUserWith(QStringLiteral("Anna"), {time, cbc}));
    TTarifE& e = Editor();

    e.EditTarif(0);
    e.show();
    // Mode holds the index of the tariff being edited; kCreateMode stands for no such tariff.
    EXPECT_EQ(e.Mode(), 0);
    EXPECT_EQ(e.Button1->text(), "Übernehmen");
    EXPECT_EQ(e.Edit5->text(), "5400");
    EXPECT_TRUE(e.Edit5->isEnabled());
    EXPECT_FALSE(e.Edit3->isEnabled());
    EXPECT_FALSE(e.Edit4->isEnabled());
    EXPECT_EQ(e.Edit9->text(), "1,5");
    EXPECT_EQ(e.Edit7->text(), "600");
    EXPECT_EQ(e.Edit8->text(), "12,5");
    EXPECT_TRUE(e.Edit7->isEnabled());
    EXPECT_TRUE(e.CheckBox1->isChecked());
    // CountsToTotal is carried by a check box the user does not get to see.
    EXPECT_FALSE(e.CheckBox1->isVisible());
    EXPECT_FALSE(e.DateTimePicker2->isVisible());
    EXPECT_EQ(e.ComboBox1->currentText(), "Freenet");
    ExpectTextsFit(&e);
    SaveScreenshot(&e, QStringLiteral("editor-edit"));

    // Shown straight after the time tariff, so a value, a lock or a check mark left over from that
    // one would be noticed. Both limits are "0" here, which locks none of the three fields.
    e.EditTarif(1);
    EXPECT_EQ(e.Mode(), 1);
    EXPECT_EQ(e.Edit1->text(), "Arcor");
    EXPECT_EQ(e.Edit3->text(), "1,9");
    EXPECT_EQ(e.Edit4->text(), "0");
    EXPECT_EQ(e.Edit5->text(), "0");
    EXPECT_EQ(e.Edit9->text(), "0");
    EXPECT_EQ(e.Edit7->text(), "0");
    EXPECT_EQ(e.Edit8->text(), "0");
    EXPECT_FALSE(e.CheckBox1->isChecked());
    EXPECT_EQ(e.ComboBox1->currentText(), "Arcor");
    EXPECT_TRUE(e.Edit3->isEnabled());
    EXPECT_TRUE(e.Edit4->isEnabled());
    EXPECT_TRUE(e.Edit5->isEnabled());

    // Anything but exactly "0" in the cost limit zeroes and locks the time limit.
    Type(e.Edit4, QStringLiteral("5"));
    // The 5 lands behind the "0" that stands there. The lock goes by the text and not by the
    // number, so the field cleared next locks the time limit as well, and only an exact "0"
    // releases it.
    EXPECT_EQ(e.Edit4->text(), "05");
    EXPECT_EQ(e.Edit5->text(), "0");
    EXPECT_FALSE(e.Edit5->isEnabled());
    e.Edit4->clear();
    EXPECT_FALSE(e.Edit5->isEnabled());
    Type(e.Edit4, QStringLiteral("0"));
    EXPECT_TRUE(e.Edit5->isEnabled());
    Type(e.Edit5, QStringLiteral("90"));
    EXPECT_EQ(e.Edit4->text(), "0");
    // The same works the other way round: the time limit now reads "090", which locks the cost
    // limit.
    EXPECT_FALSE(e.Edit4->isEnabled());

    Click(e.Button2); // "Abbrechen"
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    EXPECT_EQ(e.Button1->text(), "Erstellen");
    // The typed time limit went with the cancelled edit; the engine's tariff is untouched.
    EXPECT_EQ(Engine().Tarife[1].TimeLimit, 0);
}

TEST_F(DialogsTest, ANumberThatDoesNotConvertKeepsTheEditorOpenAndStoresNothing) {
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))}));
    TTarifE& e = Editor();
    // Empty, a lone comma and the words "inf" and "nan" are no numbers. A negative value, 1e300,
    // 1e10 and nineteen digits are numbers, but outside what the field accepts, and get the other
    // message. Edit7 and Edit8 let letters and signs through, so such texts do reach the
    // conversion.
    const struct {
        QLineEdit* edit;
        const char* text;
        bool outOfRange;
    } cases[] = {
        {e.Edit4, "", false},    {e.Edit3, ",", false},
        {e.Edit7, "inf", false}, {e.Edit7, "nan", false},
        {e.Edit8, "-5", true},   {e.Edit8, "1e300", true},
        {e.Edit7, "1e10", true}, {e.Edit4, "1234567890123456789", true},
    };
    const QList<TTarifRec> before = Engine().Tarife;
    for (const auto& c : cases) {
        e.EditTarif(0);
        e.show();
        c.edit->selectAll();
        // Emptied with keys first, so that the empty case really is empty and the other texts do
        // not join the old value.
        QTest::keyClick(c.edit, Qt::Key_Backspace);
        Type(c.edit, QString::fromUtf8(c.text));
        // A new driver for each case, so its Messages hold the text of this case alone.
        ModalDriver driver;
        Click(e.Button1);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(driver.Messages, QStringList{c.outOfRange ? OutOfRangeMessage(text) : NotANumberMessage(text)})
            << c.text;
        EXPECT_TRUE(e.isVisible()) << c.text;
        EXPECT_EQ(e.Mode(), 0);
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(Engine().Tarife, before) << c.text;
        // The refused edit is still open; cancelling it lets the next case start from the stored
        // tariff.
        Click(e.Button2);
    }
}

TEST_F(DialogsTest, ConfirmingAnEditKeepsWhatTheTickCountedMeanwhileAndSavesAtOnce) {
    const QString anna =
        AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"), 2)});
    Start(anna);
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    EXPECT_EQ(e.Edit7->text(), "0");
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(30);
    // The tick goes on counting while the editor is open, and Edit7 still shows the "0" it was
    // opened with. Confirming must not write that old value over the 30 seconds, so only fields
    // the user has changed may be taken over.
    ASSERT_EQ(Engine().Tarife[0].OnlineTime, 30);
    Retype(e.Edit1, QStringLiteral("Arcor neu"));
    Click(e.Button1);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    const TTarifRec& t = Engine().Tarife[0];
    EXPECT_EQ(t.Name, "Arcor neu");
    EXPECT_EQ(t.OnlineTime, 30);
    EXPECT_EQ(t.PeriodCost, 2); // the first minute
    EXPECT_EQ(t.StartDate, toTDateTime(QDate(2026, 3, 1)));
    const QList<TTarifRec> onDisk = TarifeOnDisk(anna);
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].Name, "Arcor neu");
    EXPECT_EQ(onDisk[0].OnlineTime, 30);
    EXPECT_EQ(DialItems(Form1()), QStringList{"Arcor neu wählen..."});

    // A field the user changed is taken as typed.
    e.EditTarif(0);
    e.show();
    Tick(5);
    Retype(e.Edit7, QStringLiteral("0"));
    Click(e.Button1);
    // Opened at 30, counted on to 35 and then typed as 0: the result is exactly 0, as the typed
    // value takes the place of what was counted meanwhile.
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 0);
}

TEST_F(DialogsTest, RemovingATariffNeverLeavesAnOpenEditOnAnotherTariff) {
    const QString anna =
        AddUserWith(QStringLiteral("Anna"), {Tarif("A", "Arcor"), Tarif("B", "Freenet"), Tarif("C", "Arcor")});
    Start(anna);
    TEinstellungen& s = Settings();
    TTarifE& e = Editor();
    s.show();
    // Switched on beforehand, so the check after the removal can tell that the tick is running
    // afterwards.
    Form1().SetTimerEnabled(true);
    ASSERT_EQ(Items(s.ListBox1), (QStringList{"A", "B", "C"}));
    s.ListBox1->setCurrentRow(1);
    ExpectTextsFit(&s);
    SaveScreenshot(&s, QStringLiteral("settings-tariffs"));
    e.EditTarif(2); // from the strip's menu: not modal
    e.show();
    Retype(e.Edit1, QStringLiteral("C2"));

    // An earlier tariff goes: the edit follows "C" to its new place.
    s.ListBox1->setCurrentRow(0);
    Click(s.Button2);
    EXPECT_TRUE(Form1().TimerEnabled());
    EXPECT_EQ(Items(s.ListBox1), (QStringList{"B", "C"}));
    EXPECT_EQ(TarifeOnDisk(anna).size(), 2);
    EXPECT_EQ(DialItems(Form1()), (QStringList{"B wählen...", "C wählen..."}));
    ASSERT_TRUE(e.isVisible());
    // "C" stood at index 2 and moves to 1 when index 0 goes, and the open edit's index moves with
    // it. Left at 2 it would point past the end of a list of two.
    EXPECT_EQ(e.Mode(), 1);
    Click(e.Button1);
    EXPECT_EQ(Engine().Tarife[0].Name, "B");
    EXPECT_EQ(Engine().Tarife[1].Name, "C2");

    // The tariff being edited goes: the edit closes without storing.
    e.EditTarif(0);
    e.show();
    Retype(e.Edit1, QStringLiteral("B2"));
    s.ListBox1->setCurrentRow(0);
    Click(s.Button2);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    ASSERT_EQ(Engine().Tarife.size(), 1);
    EXPECT_EQ(Engine().Tarife[0].Name, "C2");

    // The last one: an empty list and a file without tariff records.
    s.ListBox1->setCurrentRow(0);
    Click(s.Button2);
    EXPECT_TRUE(Items(s.ListBox1).isEmpty());
    EXPECT_EQ(QFileInfo(TarifFilePath(anna)).size(), 100);
    // Without a selection nothing happens.
    Click(s.Button2);
    Click(s.Button5);
    EXPECT_FALSE(e.isVisible());
}

TEST_F(DialogsTest, EnteringCreateModeClosesAnOpenEditWithoutStoring) {
    const QString anna = AddUserWith(QStringLiteral("Anna"), {Tarif("A", "Arcor")});
    Start(anna);
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    Retype(e.Edit1, QStringLiteral("A2"));
    TEinstellungen& s = Settings();
    s.show();
    ModalDriver driver;
    driver.Handler = [&](QWidget* modal) {
        if (modal != &Wizard())
            return false;
        Click(Wizard().Button1);
        return true;
    };
    Click(s.Button1); // "Tarif hinzufügen"
    // The edit ends when "Tarif hinzufügen" switches to create mode, and cancelling the wizard
    // does not bring it back.
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    EXPECT_EQ(e.Button1->text(), "Erstellen");
    EXPECT_EQ(Engine().Tarife[0].Name, "A");
    ASSERT_EQ(Engine().Tarife.size(), 1);
}

TEST_F(DialogsTest, ANewTariffStartsCleanWhateverWasEditedBefore) {
    TTarifRec counted = Tarif("A", "Arcor");
    counted.CountsToTotal = true;
    counted.StartDate = toTDateTime(QDate(2026, 2, 3), QTime(14, 30));
    // The same time on two different days, so the two values are unequal and a window left over
    // from this tariff would fail the comparison further down.
    counted.WindowFrom = toTDateTime(QDate(2026, 1, 1), QTime(8, 0));
    counted.WindowTo = toTDateTime(QDate(2026, 1, 2), QTime(8, 0));
    Start(AddUserWith(QStringLiteral("Anna"), {counted}));
    Editor().EditTarif(0);
    Editor().show();
    Click(Editor().Button2);
    Wizard().show();
    WalkWizard(QStringLiteral("Neu"), false, QStringLiteral("Arcor"));
    Click(Editor().Button1);
    ASSERT_EQ(Engine().Tarife.size(), 2);
    const TTarifRec& t = Engine().Tarife[1];
    EXPECT_FALSE(t.CountsToTotal);
    // A date without a time of day: the 14:30 of the tariff edited before would break the
    // equality.
    EXPECT_EQ(t.StartDate, toTDateTime(QDate::currentDate()));
    EXPECT_EQ(t.WindowFrom, t.WindowTo);
    EXPECT_EQ(t.PricePerMinute, 1.9);
    EXPECT_EQ(t.CostLimit, 1000);
    // The first tariff's mark is not touched by the second.
    EXPECT_NE(Engine().Totals.TotalOnlineSeconds, -1.0);
}

// The billing day follows a start date given in the editor, and outlasts a
// restart (the settings store is read again).
TEST_F(DialogsTest, AStartDateGivenInTheEditorSetsTheBillingDay) {
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif("A", "Arcor")}));
    TTarifE& e = Editor();
    // Gives the first tariff a new start date through the editor and returns the billing day kept
    // for it under the current user.
    const auto giveStart = [&](const QDate& date) {
        e.EditTarif(0);
        e.show();
        e.DateTimePicker1->setDate(date);
        Click(e.Button1);
        return Engine().BillingDays.Of(Engine().CurrentUser, Engine().Tarife[0]);
    };
    EXPECT_EQ(giveStart(QDate(2026, 3, 31)), 31);
    // 30.04. is also where a billing day of 31 falls in April: the date given wins.
    EXPECT_EQ(giveStart(QDate(2026, 4, 30)), 30);
    // A second object that has seen none of the edits, so the day it gives can only come from the
    // settings store.
    TBillingDays afterRestart;
    afterRestart.UseStore(common::Registry::HKEY_CURRENT_USER);
    EXPECT_EQ(afterRestart.Of(Engine().CurrentUser, Engine().Tarife[0]), 30);
}

TEST_F(DialogsTest, AFailedSaveKeepsEditModeAndTheTickComesBack) {
    const QString anna = AddUserWith(QStringLiteral("Anna"), {Tarif("A", "Arcor"), Tarif("B", "Freenet")});
    Start(anna);
    Form1().SetTimerEnabled(true);
    ModalDriver driver;
    TUnwritable unwritable(TarifFilePath(anna));
    if (!unwritable.Ok())
        GTEST_SKIP() << "the tariff file cannot be made unwritable here";
    TTarifE& e = Editor();
    e.EditTarif(1);
    e.show();
    Retype(e.Edit1, QStringLiteral("B2"));
    Click(e.Button1);
    // The message may appear after the click has returned, so the event loop runs until there is
    // one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.Messages.isEmpty(); }, 2000));
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(e.Mode(), 1);
    EXPECT_EQ(e.Button1->text(), "Übernehmen");
    // Edit mode has to outlast the failed save. Had the editor fallen back to create mode, this
    // second click would add a copy and leave three tariffs. The new name is in memory by now,
    // although the file refused it.
    Click(e.Button1); // again: the same tariff, no copy
    EXPECT_EQ(Engine().Tarife.size(), 2);
    EXPECT_EQ(Engine().Tarife[1].Name, "B2");
    Click(e.Button2);

    TEinstellungen& s = Settings();
    s.show();
    s.ListBox1->setCurrentRow(0);
    driver.Messages.clear();
    Click(s.Button2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.Messages.isEmpty(); }, 2000));
    EXPECT_TRUE(Form1().TimerEnabled());
    // The removal holds in memory even though it could not be saved, so for now the list and the
    // file differ: one tariff here, two on disk.
    EXPECT_EQ(Items(s.ListBox1), QStringList{"B2"});
    EXPECT_EQ(TarifeOnDisk(anna).size(), 2); // the old file is intact

    // "Schliessen" with a failed save keeps the dialog open.
    Click(s.Button6);
    EXPECT_TRUE(s.isVisible());
}

TEST_F(DialogsTest, EntryNamesAreStoredCutTo20CharactersAndCountedSo) {
    // 23 characters long; cut to 20 it reads "Ein sehr langer Eint".
    const QString longEntry = QStringLiteral("Ein sehr langer Eintrag");
    m_dialUp.SetEntries({longEntry});
    const QString anna = AddUserWith(QStringLiteral("Anna"), {});
    Start(anna);
    Wizard().show();
    WalkWizard(QStringLiteral("Lang"), false, longEntry);
    ASSERT_EQ(Editor().ComboBox1->currentText(), longEntry);
    Click(Editor().Button1);
    ASSERT_EQ(Engine().Tarife.size(), 1);
    EXPECT_EQ(Engine().Tarife[0].EntryName, longEntry.left(20));
    // The connection carries the full name and the tariff the cut one. The comparison has to allow
    // for the cut, or the call would find no tariff and nothing would be counted.
    m_dialUp.Connect(longEntry);
    Tick(3);
    EXPECT_EQ(Engine().ActiveTarif, 0);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 3);
}

TEST_F(DialogsTest, ChangeOfUserDuringACallKeepsOneCallWithOneFeeAndClosesOpenEdits) {
    TTarifRec annas = Tarif("Anna Arcor", "Arcor", 2);
    annas.DialInFee = 10;
    TTarifRec berts = Tarif("Bert Arcor", "Arcor", 3);
    berts.DialInFee = 20;
    const QString anna = AddUserWith(QStringLiteral("Anna"), {annas});
    const QString bert = AddUserWith(QStringLiteral("Bert"), {berts});
    Start(anna);
    TEinstellungen& s = Settings();
    s.show();
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    Retype(e.Edit1, QStringLiteral("nie gespeichert"));

    m_dialUp.Connect(QStringLiteral("Arcor"));
    m_dialUp.SetCounters(QStringLiteral("Arcor"), 1000, 1000);
    Tick(30);
    // Up by 6000 and 2000 since the first tick, which makes the 8000 expected in Anna's file. What
    // the counters showed at the start of the call is not counted.
    m_dialUp.SetCounters(QStringLiteral("Arcor"), 7000, 3000);
    Tick(5);
    ASSERT_EQ(Engine().Tarife[0].OnlineTime, 35);
    Pick(s.ComboBox1, bert);

    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.Mode(), kCreateMode);
    EXPECT_EQ(Engine().CurrentUser, bert);
    EXPECT_EQ(ReadString(QStringLiteral("currentuser")), bert);
    EXPECT_EQ(Items(s.ListBox1), QStringList{"Bert Arcor"});
    EXPECT_EQ(DialItems(Form1()), QStringList{"Bert Arcor wählen..."});
    // Anna's file holds her part of the call, its traffic included.
    const QList<TTarifRec> annaOnDisk = TarifeOnDisk(anna);
    ASSERT_EQ(annaOnDisk.size(), 1);
    EXPECT_EQ(annaOnDisk[0].Name, "Anna Arcor");
    EXPECT_EQ(annaOnDisk[0].OnlineTime, 35);
    EXPECT_EQ(annaOnDisk[0].PeriodCost, 10 + 2); // the fee and the minute begun at second 0
    EXPECT_EQ(annaOnDisk[0].PeriodTraffic, 8000);
    // At the change the traffic of the running call goes over into the period's sum, so nothing of
    // it is left open for Anna.
    EXPECT_EQ(annaOnDisk[0].ConnTraffic, 0);
    EXPECT_TRUE(LoggedRecords().isEmpty()); // the call goes on

    // From the next tick the call counts on Bert's tariff: no fee, its
    // traffic from the change on, the next minute after 59 counted seconds
    // of the call (its 60th tick).
    m_dialUp.SetCounters(QStringLiteral("Arcor"), 7500, 3000);
    Tick(10);
    EXPECT_EQ(Engine().ActiveTarif, 0);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 10);
    EXPECT_EQ(Engine().Tarife[0].PeriodCost, 0);
    // 7500 less the 7000 at the change of user; the other counter has not moved.
    EXPECT_EQ(Engine().Tarife[0].ConnTraffic, 500);
    // 35 + 10 + 14 = 59 counted seconds and still no charge. The next tick is the call's 60th and
    // begins a new minute, at Bert's price of 3.
    Tick(14);
    EXPECT_EQ(Engine().Tarife[0].PeriodCost, 0);
    Tick(1);
    EXPECT_EQ(Engine().Tarife[0].PeriodCost, 3);

    // Hung up: one call in the log, with one fee and both tariffs' minutes.
    m_dialUp.Disconnect(QStringLiteral("Arcor"));
    // This tick adds no second; it notices the end of the call, writes the log record and moves
    // the 500 from the connection to the period.
    Tick(1);
    const QList<TConnectionRec> logged = LoggedRecords();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].Seconds, 35 + 25);
    // Anna's fee and first minute, then Bert's minute. His own fee of 20 appears nowhere, because
    // the line was dialled only once.
    EXPECT_EQ(logged[0].Cost, 10 + 2 + 3);
    EXPECT_EQ(Engine().Tarife[0].PeriodTraffic, 500);

    // Picking Anna again loads her file again; picking the current user changes nothing.
    Pick(s.ComboBox1, anna);
    ASSERT_EQ(Engine().Tarife.size(), 1);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 35);
    EXPECT_EQ(Engine().Tarife[0].PeriodCost, 12);
    EXPECT_EQ(TarifeOnDisk(bert)[0].PeriodCost, 3);
    // Marks the copy in memory. If picking the current user loaded the file again, the 99 would
    // turn back into 35.
    Engine().Tarife[0].OnlineTime = 99; // in memory only
    Pick(s.ComboBox1, anna);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 99);
    EXPECT_EQ(TarifeOnDisk(anna)[0].OnlineTime, 35);
}

TEST_F(DialogsTest, AChangeOfUserWhoseSaveFailsStaysWithTheOldUserAndChargesNothingTwice) {
    TTarifRec annas = Tarif("A", "Arcor", 2);
    annas.DialInFee = 10;
    const QString anna = AddUserWith(QStringLiteral("Anna"), {annas});
    const QString bert = AddUserWith(QStringLiteral("Bert"), {Tarif("B", "Arcor")});
    Start(anna);
    TEinstellungen& s = Settings();
    s.show();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(5);
    m_dialUp.SetCounters(QStringLiteral("Arcor"), 400, 100);
    Tick(1);
    {
        ModalDriver driver;
        // Lives only in this inner scope, so the file can be written again before the call goes on
        // and ends with a save.
        TUnwritable unwritable(TarifFilePath(anna));
        if (!unwritable.Ok())
            GTEST_SKIP() << "the tariff file cannot be made unwritable here";
        Pick(s.ComboBox1, bert);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.Messages.isEmpty(); }, 2000));
    }
    EXPECT_EQ(Engine().CurrentUser, anna);
    // The list goes back to Anna as well, or it would show a user who is not the current one.
    EXPECT_EQ(s.ComboBox1->currentText(), anna);
    ASSERT_EQ(Engine().Tarife[0].Name, "A");

    // The call counts on as one call on Anna's tariff.
    m_dialUp.SetCounters(QStringLiteral("Arcor"), 600, 100);
    Tick(4);
    const TTarifRec& t = Engine().Tarife[0];
    EXPECT_EQ(t.OnlineTime, 10);
    EXPECT_EQ(t.PeriodCost, 10 + 2);
    // 400 + 100 before the failed change and 200 more after it. Only the sum is checked, as the
    // attempt may have moved the first part to the period already; traffic booked twice would come
    // out above 700.
    EXPECT_EQ(t.PeriodTraffic + t.ConnTraffic, 700);
    m_dialUp.Disconnect(QStringLiteral("Arcor"));
    Tick(1);
    const QList<TConnectionRec> logged = LoggedRecords();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].Seconds, 10);
    EXPECT_EQ(logged[0].Cost, 10 + 2);
    EXPECT_EQ(TarifeOnDisk(anna)[0].PeriodTraffic, 700);
}

TEST_F(DialogsTest, SettingsDialogAddsPicksAndRemovesUsers) {
    Start(QString());
    TEinstellungen& s = Settings();
    s.show();
    EXPECT_EQ(s.windowTitle(), "Einstellungen");
    EXPECT_EQ(s.ComboBox1->count(), 0);
    EXPECT_TRUE(QFile::exists(userListPath(ProgramDir())));
    ModalDriver driver;
    // Without a picked user, "Tarif hinzufügen" and "Benutzer entfernen" do nothing.
    Click(s.Button1);
    Click(s.Button4);
    EXPECT_FALSE(Wizard().isVisible());

    // One name for each of the three clicks on "Benutzer hinzufügen" below. The last one holds a
    // path separator and cannot name a file.
    QStringList names = {QStringLiteral("Anna"), QString(), QStringLiteral("a/b")};
    int wizards = 0;
    driver.Handler = [&](QWidget* modal) {
        if (modal == &Wizard()) {
            ++wizards;
            Click(Wizard().Button1); // "Abbrechen"
            return true;
        }
        if (modal != &NewUser())
            return false;
        // By the third click the list has run out and the refused dialog comes to the driver
        // again. Without this way out the click would wait for ever.
        if (names.isEmpty()) { // the refused name's dialog is still open
            Click(NewUser().Button2);
            return true;
        }
        EXPECT_TRUE(NewUser().Edit1->text().isEmpty());
        Type(NewUser().Edit1, names.takeFirst());
        ExpectTextsFit(&NewUser());
        if (NewUser().Edit1->text() == "Anna")
            SaveScreenshot(&NewUser(), QStringLiteral("new-user"));
        // "a/b" raises a message box while this handler is still running, so the click needs a
        // driver of its own.
        Nested(driver, [&] { Click(NewUser().Button1); });
        return true;
    };
    // The user just added is picked: the current user, whose tariffs "Tarif
    // hinzufügen" adds to at once.
    Click(s.Button3);
    EXPECT_EQ(s.ComboBox1->count(), 1);
    const QString anna = s.ComboBox1->itemText(0);
    EXPECT_EQ(s.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(s.ComboBox1->currentText(), anna);
    EXPECT_EQ(Engine().CurrentUser, anna);
    EXPECT_EQ(ReadString(QStringLiteral("currentuser")), anna);
    Click(s.Button1);
    EXPECT_EQ(wizards, 1);
    Click(s.Button3); // an empty name is a name
    // The list shows the name with its file in brackets; with an empty name only a blank and
    // ".tfd" in brackets are left.
    EXPECT_EQ(s.ComboBox1->itemText(1), " (.tfd)");
    EXPECT_EQ(Engine().CurrentUser, " (.tfd)");
    Click(s.Button3); // one that cannot be a file name is refused
    EXPECT_EQ(driver.Messages, QStringList{QStringLiteral("Ungültiger Dateiname")});
    EXPECT_FALSE(NewUser().isVisible()); // it stayed open until "Abbrechen"
    EXPECT_EQ(s.ComboBox1->count(), 2);
    EXPECT_EQ(Engine().CurrentUser, " (.tfd)");

    Pick(s.ComboBox1, anna);
    EXPECT_EQ(Engine().CurrentUser, anna);
    EXPECT_EQ(ReadString(QStringLiteral("currentuser")), anna);
    EXPECT_TRUE(Items(s.ListBox1).isEmpty());
    ExpectTextsFit(&s);
    SaveScreenshot(&s, QStringLiteral("settings"));

    // Removing the current user removes its section only.
    Pick(s.ComboBox1, anna);
    Click(s.Button4);
    EXPECT_EQ(s.ComboBox1->count(), 1);
    EXPECT_TRUE(s.ComboBox1->currentText().isEmpty());
    // The engine and the setting stay with Anna, and her tariff file stays on disk; only her place
    // in the list is gone.
    EXPECT_EQ(Engine().CurrentUser, anna);
    EXPECT_EQ(ReadString(QStringLiteral("currentuser")), anna);
    EXPECT_TRUE(QFile::exists(ProgramDir() + "/Anna.tfd"));
}

TEST_F(DialogsTest, FirstStartToATariffInTheStripAndACountedCall) {
    TOrvelta& program = Start(QString(), true);
    ModalDriver driver;
    Tick(); // the first tick shows the first-start dialog
    ASSERT_TRUE(program.FirstStart().isVisible());
    TEinstellungen& s = Settings();
    // The driver may meet the settings dialog more than once while it is open; the flag keeps its
    // steps to a single run.
    bool walked = false;
    driver.Handler = [&](QWidget* modal) {
        if (modal == &NewUser()) {
            Type(NewUser().Edit1, QStringLiteral("Anna"));
            Click(NewUser().Button1);
            return true;
        }
        if (modal == &Wizard()) {
            WalkWizard(QStringLiteral("Arcor Abend"), false, QStringLiteral("Arcor"));
            return true;
        }
        if (modal == &s && !walked) {
            walked = true;
            Nested(driver, [&] { Click(s.Button3); });
            Pick(s.ComboBox1, s.ComboBox1->itemText(0));
            // Finishing the wizard closes the settings dialog too, which is what lets the click on
            // the first-start dialog return.
            Nested(driver, [&] { Click(s.Button1); });
            return true;
        }
        return false;
    };
    ClickByName(&program.FirstStart(), QStringLiteral("Button2")); // "zum Benutzerfenster wechseln"
    EXPECT_TRUE(walked);
    EXPECT_TRUE(driver.Messages.isEmpty()) << driver.Messages.join('|').toStdString();
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(program.FirstStart().isVisible());
    ASSERT_TRUE(Editor().isVisible());
    Click(Editor().Button1);

    ASSERT_EQ(Engine().Tarife.size(), 1);
    ASSERT_EQ(Find<QListWidget>(&Form1(), QStringLiteral("ListBox1"))->count(), 1);
    EXPECT_TRUE(Find<QListWidget>(&Form1(), QStringLiteral("ListBox1"))->item(0)->text().startsWith("Arcor Abend"));
    EXPECT_EQ(DialItems(Form1()), QStringList{"Arcor Abend wählen..."});
    MenuAction(Form1().PopupMenu1(), QStringLiteral("Arcor Abend wählen..."))->trigger();
    // The line need not stand yet when trigger() returns, and ticks before that would not count
    // for the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialUp.IsConnected(); }, 5000));
    Tick(61);
    EXPECT_EQ(Engine().ActiveTarif, 0);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 61);
    // The fee of 5 from WalkWizard and two minutes begun, at second 0 and at second 60: 5 + 2 *
    // 1.9 = 8.8. Since 1.9 has no exact binary form, the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(Engine().Tarife[0].PeriodCost, 5 + 2 * 1.9);
}

// Run under C.UTF-8 (decimal point ".") and de_DE.UTF-8 (decimal comma): the
// editor shows, takes and converts numbers with the decimal comma in both.
TEST_F(DialogsTest, NumbersUseTheDecimalCommaUnderTheSystemLocale) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"), 1.5);
    t.DialInFee = 0.25;
    Start(AddUserWith(QStringLiteral("Anna"), {t}));
    const QLocale system = QLocale::system();
    SCOPED_TRACE(system.name().toStdString() + " decimal point " + system.decimalPoint().toStdString());
    // The comma holds under both locales, also where the system itself uses the point.
    EXPECT_EQ(Engine().DecimalSeparator, QLatin1Char(','));
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    EXPECT_EQ(e.Edit3->text(), "1,5");
    EXPECT_EQ(e.Edit9->text(), "0,25");
    Retype(e.Edit3, QStringLiteral("2.75"));
    EXPECT_EQ(e.Edit3->text(), "2,75");
    Retype(e.Edit7, QStringLiteral("90,5"));
    Click(e.Button1);
    EXPECT_FALSE(e.isVisible());
    // 2.75 and 90.5 have exact binary forms, so a plain comparison will do after the way through
    // text and back.
    EXPECT_EQ(Engine().Tarife[0].PricePerMinute, 2.75);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 90.5);
}

// The entry lists of the wizard and the editor come from the pppd backend's
// peers; a peer added later reaches the wizard once the editor was shown.
TEST_F(DialogsTest, RoundNumbersShowAsPlainDecimalsAndAreStoredAgainUnchanged) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"), 100000);
    t.CostLimit = 1000000;
    t.DialInFee = 100000;
    t.OnlineTime = 1000000;
    t.PeriodCost = 10000000;
    Start(AddUserWith(QStringLiteral("Anna"), {t}));
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    EXPECT_EQ(e.Edit3->text(), "100000");
    // A general number format with six digits, Qt's default, would give "1e+06" here; the field
    // has to show every digit.
    EXPECT_EQ(e.Edit4->text(), "1000000");
    EXPECT_EQ(e.Edit9->text(), "100000");
    EXPECT_EQ(e.Edit7->text(), "1000000");
    EXPECT_EQ(e.Edit8->text(), "10000000");
    ExpectTextsFit(&e);
    SaveScreenshot(&e, QStringLiteral("editor-1000000"));
    const QList<TTarifRec> before = Engine().Tarife;
    ModalDriver driver;
    // Nothing was changed, so this sends the editor's own texts back through the conversion. A
    // message here would mean that it refuses what it shows itself.
    Click(e.Button1);
    EXPECT_TRUE(driver.Messages.isEmpty()) << driver.Messages.join(u'|').toStdString();
    EXPECT_FALSE(e.isVisible());
    ASSERT_EQ(Engine().Tarife.size(), 1);
    EXPECT_EQ(Engine().Tarife[0].CostLimit, 1000000);
    EXPECT_EQ(Engine().Tarife[0].PricePerMinute, 100000);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 1000000);
}

TEST_F(DialogsTest, TheWizardRefusesALimitTheEditorWouldRefuse) {
    Start(AddUserWith(QStringLiteral("Anna"), {}));
    TFrmWizard& w = Wizard();
    w.show();
    Type(w.Frame7->Edit1, QStringLiteral("Zu viel"));
    Click(w.Button3);
    ASSERT_EQ(w.Page(), 1);
    const QString huge = QStringLiteral("1234567890123456789");
    Retype(w.Frame2->Edit2, huge);
    ModalDriver driver;
    // Nineteen digits pass the key filter, so the range is checked only when the page is left. The
    // wizard stays on the page, where the value can be put right.
    Click(w.Button3);
    EXPECT_EQ(driver.Messages, QStringList{OutOfRangeMessage(huge)});
    EXPECT_EQ(w.Page(), 1);
    Retype(w.Frame2->Edit2, QStringLiteral("1000000"));
    Click(w.Button3);
    EXPECT_EQ(w.Page(), 2);
    Click(w.Button1);
}

TEST_F(DialogsTest, DatePickersAreGermanWhereTheProgramFallsBackToGermanFormats) {
    // The program's own start under C.UTF-8: nothing has set a default locale yet.
    QLocale::setDefault(QLocale::c());
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    // The 15th cannot be taken for a month, so swapped day and month would show in the text.
    t.StartDate = toTDateTime(QDate(2026, 12, 15));
    Start(AddUserWith(QStringLiteral("Anna"), {t}));
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale system = QLocale::system();
    // The system's locale is kept if it writes the decimal comma, as de_DE does; under one with a
    // point, such as C, German takes its place.
    const QLocale expected = system.decimalPoint() == QLatin1String(",") ? system : german;
    SCOPED_TRACE(system.name().toStdString());
    EXPECT_EQ(QLocale(), expected);
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    EXPECT_EQ(e.DateTimePicker1->text(), expected.toString(QDate(2026, 12, 15), QLocale::ShortFormat));
    if (expected == german) {
        EXPECT_TRUE(e.DateTimePicker1->text().startsWith(QStringLiteral("15.12.")))
            << e.DateTimePicker1->text().toStdString();
        EXPECT_EQ(e.DateTimePicker1->calendarWidget()->locale(), german);
    }
    Wizard().show();
    const QDate today = Wizard().Frame7->DateTimePicker1->date();
    EXPECT_EQ(Wizard().Frame7->DateTimePicker1->text(), expected.toString(today, QLocale::ShortFormat));
    e.DateTimePicker1->calendarWidget()->showNormal();
    SaveScreenshot(e.DateTimePicker1->calendarWidget(), QStringLiteral("editor-calendar"));
    SaveScreenshot(&e, QStringLiteral("editor-date"));
    Wizard().reject();
    // The default locale belongs to the whole process and outlasts this test, so it is left at
    // German for the tests that follow.
    QLocale::setDefault(german);
}

TEST_F(DialogsTest, PasswordsComeFromTheStoreAfterTheStartAndGoThereAfterTheFile) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    t.Password = QStringLiteral("geheim");
    const QString anna = AddUserWith(QStringLiteral("Anna"), {t});
    const QString key = passwordKey(TarifFilePath(anna), 0);
    // Start would otherwise return only once the store has answered, and the moment before the
    // password arrives could not be seen.
    m_waitForPasswords = false;
    Start(anna);
    // The start did not wait for the store: the password follows a moment later.
    EXPECT_TRUE(Engine().Tarife[0].Password.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().Passwords().Idle(); }, 5000));
    EXPECT_EQ(Engine().Tarife[0].Password, "geheim");

    Engine().Tarife[0].Password = QStringLiteral("neu");
    Engine().Tarife[0].Name = QStringLiteral("Neu");
    EXPECT_TRUE(Form1().SaveTarifFile());
    // Checked before the store gets time to answer: the file is written inside SaveTarifFile,
    // while the password follows through the queue.
    EXPECT_EQ(TarifeOnDisk(anna)[0].Name, "Neu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().Passwords().Idle(); }, 5000));
    EXPECT_EQ(m_secrets.entries().value(key), "neu");
}

TEST_F(DialogsTest, AKeyringThatNeverAnswersHoldsUpNothingAndIsReportedOnce) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    t.Password = QStringLiteral("geheim");
    const QString anna = AddUserWith(QStringLiteral("Anna"), {t});
    const QString key = passwordKey(TarifFilePath(anna), 0);
    // Silent only after the user was added, so "geheim" is already in the store under its key.
    m_secrets.setSilent(true);
    m_waitForPasswords = false;
    const QString notice = QStringLiteral("KeyringNotice");
    Start(anna);
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(3);
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenMessageBoxes(notice).isEmpty(); }, 10000));
    EXPECT_EQ(OpenMessageBoxTexts(notice), QStringList{SecretFailureMessage(SecretFailure::NoAnswer)});
    EXPECT_FALSE(OpenMessageBoxes(notice)[0]->isModal()) << "the strip goes on";
    SaveScreenshot(OpenMessageBoxes(notice)[0], QStringLiteral("keyring-message"));
    Tick();
    EXPECT_EQ(Engine().Tarife[0].OnlineTime, 4);
    EXPECT_TRUE(Engine().Tarife[0].Password.isEmpty()); // unknown, not wiped

    // The file is saved at once; the stored password is never replaced by an empty one.
    Engine().Tarife[0].Name = QStringLiteral("Neu");
    // The password in memory is empty because it was never read. The save has to tell this from a
    // password the user has emptied, or it would remove the stored one and the last check of the
    // entries would fail.
    EXPECT_TRUE(Form1().SaveTarifFile());
    EXPECT_EQ(TarifeOnDisk(anna)[0].Name, "Neu");
    m_dialUp.Disconnect(QStringLiteral("Arcor"));
    Tick(2);
    EXPECT_EQ(LoggedRecords().size(), 1);
    m_secrets.setSilent(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().Passwords().Idle(); }, 10000));
    EXPECT_EQ(m_secrets.entries().value(key), "geheim");
    // More than one operation has met the silent store by now, but a failure of the same meaning
    // opens no second box.
    EXPECT_EQ(OpenMessageBoxes(notice).size(), 1);
}

TEST_F(DialogsTest, WithoutAnyPasswordStoreTheDialogsSaySo) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    t.Password = QStringLiteral("geheim");
    const QString anna = AddUserWith(QStringLiteral("Anna"), {t});
    m_secrets.setFailure(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"), SecretFailure::Unavailable);
    Start(anna);
    const QString message = SecretFailureMessage(SecretFailure::Unavailable);
    // Start has waited for the queue to become idle, so the notice is open by now and no further
    // wait is needed.
    EXPECT_EQ(OpenMessageBoxTexts(QStringLiteral("KeyringNotice")), QStringList{message});
    TTarifE& e = Editor();
    e.EditTarif(0);
    e.show();
    EXPECT_EQ(e.MaskEdit1->placeholderText(), "wird nicht gespeichert");
    EXPECT_EQ(e.MaskEdit1->toolTip(), message);
    ExpectTextsFit(&e);
    SaveScreenshot(&e, QStringLiteral("editor-no-keyring"));
    Click(e.Button2);
    Wizard().show();
    EXPECT_EQ(Wizard().Frame4->Edit2->placeholderText(), "wird nicht gespeichert");
    Wizard().reject();

    // With a store again, the fields say nothing more.
    m_secrets.setFailure(QString());
    // The hint goes by the queue's last failure, so one operation has to succeed first. Reading a
    // key that is not there is enough, as that counts as an answer.
    Form1().Passwords().Enqueue({SecretOperation::Kind::Read, QStringLiteral("k"), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().Passwords().Idle(); }, 5000));
    e.show();
    EXPECT_TRUE(e.MaskEdit1->placeholderText().isEmpty());
    Click(e.Button2);
}

TEST_F(DialogsTest, EntryListsComeFromThePppdPeers) {
    // All four folders lie in a scratch folder, so the peers and interfaces of the machine itself
    // stay out of the test.
    QTemporaryDir system;
    TPppdPaths paths;
    paths.PeersDir = system.filePath(QStringLiteral("peers"));
    paths.RunDir = system.filePath(QStringLiteral("run"));
    paths.SysNetDir = system.filePath(QStringLiteral("net"));
    paths.ProcDir = system.filePath(QStringLiteral("proc"));
    // The name of the file is the name of the entry.
    auto addPeer = [&](const QString& name) { WriteFile(paths.PeersDir + "/" + name, "/dev/ttyS0\n"); };
    addPeer(QStringLiteral("Arcor"));
    addPeer(QStringLiteral("T-Online"));
    TProcessRunner runner;
    TPppdDialUp pppd(paths, runner);
    // Has to point at the backend before Start, which builds the program over it.
    m_dialUpInUse = &pppd;
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))}));

    auto items = [](const QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    };
    QComboBox* wizardList = Wizard().Frame4->ComboBox1;
    EXPECT_EQ(items(wizardList), (QStringList{"Arcor", "T-Online"}));
    EXPECT_EQ(wizardList->currentText(), "Arcor"); // the first item, until the wizard is shown
    EXPECT_EQ(items(Editor().ComboBox1), (QStringList{"Arcor", "T-Online"}));

    addPeer(QStringLiteral("Neu"));
    Wizard().show();
    // Showing the wizard does not read the peers again, so it still has the two from the start.
    // Showing the editor does, and that refills both lists, as the checks below find.
    EXPECT_EQ(items(wizardList).size(), 2);
    Click(Wizard().Button1);
    Editor().EditTarif(0);
    Editor().show();
    EXPECT_EQ(items(Editor().ComboBox1), (QStringList{"Arcor", "Neu", "T-Online"}));
    EXPECT_EQ(Editor().ComboBox1->currentText(), "Arcor"); // the tariff's entry, kept
    EXPECT_EQ(items(wizardList), (QStringList{"Arcor", "Neu", "T-Online"}));
    Click(Editor().Button2);
    // The backend is a local and goes when the test ends, whereas the fixture would drop the
    // program only after that and leave it with a dangling pointer.
    m_program.reset(); // before the component it uses
}

// With NetworkManager chosen and out of reach, both entry lists and the tray's
// tooltip say so in one line, which cannot be picked; no box per click.
TEST_F(DialogsTest, EntryListsAndTraySayWhenNetworkManagerIsNotReachable) {
    QTemporaryDir system;
    // Nothing listens at a path inside an empty scratch folder, so the connection fails whether or
    // not the machine runs a bus.
    TNetworkManagerDialUp nm(QDBusConnection::connectToBus(QStringLiteral("unix:path=") + system.filePath("no-bus"),
                                                           QStringLiteral("dialogs-no-bus")));
    m_dialUpInUse = &nm;
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Handy"), QStringLiteral("Handy"))}));
    const QString line = QStringLiteral("NetworkManager ist nicht erreichbar");

    Editor().EditTarif(0);
    Editor().show();
    for (QComboBox* combo : {Wizard().Frame4->ComboBox1, Editor().ComboBox1}) {
        ASSERT_EQ(combo->count(), 1) << combo->objectName().toStdString();
        EXPECT_EQ(combo->itemText(0), line);
        // The line is an item of the list, but a disabled one. The arrow key, which steps to the
        // next item that can be picked, must not make it the current text either.
        EXPECT_FALSE(combo->model()->flags(combo->model()->index(0, 0)) & Qt::ItemIsEnabled);
        QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_NE(combo->currentText(), line);
    }
    EXPECT_EQ(Editor().ComboBox1->currentText(), "Handy"); // the tariff's entry, kept
    EXPECT_EQ(Form1().Tray()->toolTip(), Form1().windowTitle() + QLatin1Char('\n') + line);
    // The tariff's line after a tick, and the phonebook's line after a change
    // of the phonebook: whichever comes last, the tooltip keeps both.
    const QString both = Form1().windowTitle() + QStringLiteral("\nHandy: kein Limit, noch 22 Tage\n") + line;
    Tick();
    EXPECT_EQ(Form1().Tray()->toolTip(), both);
    // Sent by hand, since without a bus no change of the phonebook would ever come in.
    emit nm.OnPhonebookChanged();
    EXPECT_EQ(Form1().Tray()->toolTip(), both);
    Tick();
    EXPECT_EQ(Form1().Tray()->toolTip(), both);

    SaveScreenshot(&Editor(), QStringLiteral("editor-networkmanager-unreachable"));
    // The open list over the editor, as the screen shows it.
    Editor().ComboBox1->showPopup();
    QWidget* popup = Editor().ComboBox1->view()->window();
    EXPECT_GE(popup->width(), popup->fontMetrics().horizontalAdvance(line)) << "the line is read whole";
    // The editor and its open list are two windows, so they are painted into one picture. It spans
    // both, and each is drawn at its own position less the top left corner of the whole.
    const QRect shown = Editor().geometry().united(popup->geometry());
    QPixmap screen(shown.size());
    screen.fill(Qt::black);
    QPainter painter(&screen);
    painter.drawPixmap(Editor().geometry().topLeft() - shown.topLeft(), Editor().grab());
    painter.drawPixmap(popup->geometry().topLeft() - shown.topLeft(), popup->grab());
    // The painter has to let go of the picture before it is saved.
    painter.end();
    QDir().mkpath(QStringLiteral(ORVELTA_SCREENSHOT_DIR));
    EXPECT_TRUE(screen.save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/entry-list-networkmanager-unreachable.png")));
    Editor().ComboBox1->hidePopup();
    Click(Editor().Button2);
    m_program.reset(); // before the component it uses
}

TEST_F(DialogsTest, TarifoptionenEditsTheSelectedTariffModally) {
    const QString anna = AddUserWith(QStringLiteral("Anna"), {Tarif("A", "Arcor"), Tarif("B", "Freenet")});
    Start(anna);
    TEinstellungen& s = Settings();
    s.show();
    s.ListBox1->setCurrentRow(1);
    ModalDriver driver;
    // The checks inside the handler run only if the editor opens; without this flag the test would
    // not notice that they never ran.
    bool seen = false;
    driver.Handler = [&](QWidget* modal) {
        if (modal != &Editor())
            return false;
        seen = true;
        EXPECT_EQ(Editor().Mode(), 1);
        EXPECT_EQ(Editor().Button1->text(), "Übernehmen");
        EXPECT_EQ(Editor().Edit1->text(), "B");
        Retype(Editor().Edit1, QStringLiteral("B neu"));
        Click(Editor().Button1);
        return true;
    };
    Click(s.Button5);
    EXPECT_TRUE(seen);
    EXPECT_EQ(TarifeOnDisk(anna)[1].Name, "B neu");
    // The list shows a changed name once it is listed again.
    EXPECT_EQ(Items(s.ListBox1), (QStringList{"A", "B"}));
}

namespace orvelta::test {
namespace {

// Gives an empty text if the page cannot be opened, so the checks on its contents fail in the test
// instead of stopping it.
QString HelpPage(const char* name) {
    QFile file(QStringLiteral(ORVELTA_HELP_DIR "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The captions of root's visible labels, check boxes and group boxes, without a final ":".
QStringList VisibleCaptions(const QWidget* root) {
    QStringList captions;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // A widget also counts as not visible while its window is hidden, so root has to be shown
        // before its captions are collected.
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (auto* box = qobject_cast<const QCheckBox*>(w))
            text = box->text();
        else if (auto* group = qobject_cast<const QGroupBox*>(w))
            text = group->title();
        // Any other kind of widget has left the text empty and drops out below. Blanks go first,
        // so that a colon in front of them is still found at the end.
        text = text.trimmed();
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        if (!text.isEmpty())
            captions << text;
    }
    return captions;
}

} // namespace

TEST_F(DialogsTest, TheHelpDescribesTheTariffEditorAndTheSettingsDialogAsTheyAre) {
    Start(AddUserWith(QStringLiteral("Anna"), {Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))}));
    Editor().EditTarif(0);
    Editor().show();
    const QStringList shown = VisibleCaptions(&Editor());

    // Every field the help's table of the editor names is one the editor shows.
    const QString page = HelpPage("tarife.html");
    // The search starts at this heading, so rows of tables further up the page are not taken for
    // fields of the editor.
    const qsizetype table = page.indexOf(QStringLiteral("<h2>Die Tarif-Einstellungen</h2>"));
    ASSERT_GE(table, 0);
    // Takes the first cell of a row, and only where it holds plain text without tags.
    const QRegularExpression firstCell(QStringLiteral("<tr><td>([^<]+)</td>"));
    int fields = 0;
    for (const QRegularExpressionMatch& row : firstCell.globalMatch(page.mid(table))) {
        // One cell may name several fields with a comma between them; each has to be a caption of
        // its own in the editor.
        for (const QString& field : row.captured(1).split(QStringLiteral(", "))) {
            EXPECT_TRUE(shown.contains(field))
                << field.toStdString() << " is not among " << shown.join(QLatin1Char('|')).toStdString();
            ++fields;
        }
    }
    // If the page's markup changed and no row matched, the loop would check nothing and pass; this
    // makes that case fail.
    EXPECT_GE(fields, 10);

    // The settings dialog: the user list stands above the tariff list, as the help says.
    TEinstellungen& s = Settings();
    s.show();
    EXPECT_LT(s.ComboBox1->geometry().bottom(), Find<QListWidget>(&s, QStringLiteral("ListBox1"))->geometry().top());
    EXPECT_TRUE(HelpPage("benutzer.html").contains(QStringLiteral("oben die Benutzerliste")));
}

} // namespace orvelta::test
