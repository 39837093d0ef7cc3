// The strip window driven by objectName, offscreen: start-up, settings, drag,
// collapse, keys, the tick's displays and errors, menus, dialling, autostart
// and closing.
#include "ListColumns.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

namespace orvelta::test {
namespace {

// Start() brings the strip up and Tick(n) runs n ticks by hand, each a second further on the
// fixture's clock, so counts and times can be compared exactly. Settings, tariffs and the log are
// read back from disk to see what a next start would find.
class MainWindowTest : public WindowFixture {};

// The non-modal box that tells about the keyring where there is no tray.
const QString kKeyringNotice = QStringLiteral("KeyringNotice");

TEST_F(MainWindowTest, FirstStartWritesTheDefaultsAndAsksForTheDialogOnce) {
    TForm1& form = Start();
    // This mark tells later starts that they are not the first. Other tests write it themselves to
    // get an ordinary start.
    EXPECT_EQ(ReadInteger(QStringLiteral("first")), 1);
    EXPECT_EQ(ReadInteger(QStringLiteral("left")), 0);
    EXPECT_EQ(ReadInteger(QStringLiteral("top")), 0);
    EXPECT_EQ(ReadString(QStringLiteral("path")), QString()); // not written on a first start
    EXPECT_EQ(form.height(), TForm1::kCollapsedHeight);
    EXPECT_EQ(form.width(), TForm1::kWidth);
    EXPECT_EQ(form.pos(), QPoint(0, 0));

    // The spy is attached after the start-up and still catches the signal, so the request comes
    // from a tick. Three ticks with one signal show that it is not repeated.
    QSignalSpy firstStart(&form, &TForm1::FirstStartRequested);
    Tick(3);
    EXPECT_EQ(firstStart.count(), 1);

    // The next start: no dialog, "path" written.
    TForm1& next = Start();
    QSignalSpy again(&next, &TForm1::FirstStartRequested);
    Tick(2);
    EXPECT_EQ(again.count(), 0);
    EXPECT_EQ(ReadString(QStringLiteral("path")), ProgramDir());

    // A program folder that moved is written again.
    WriteSetting(QStringLiteral("path"), QStringLiteral("/opt/elsewhere"));
    Start();
    EXPECT_EQ(ReadString(QStringLiteral("path")), ProgramDir());
}

TEST_F(MainWindowTest, TheFirstTickRunsAsSoonAsTheEventLoopDoes) {
    // The strip's first figures (and the first-start dialog) must not wait for
    // the timer's interval: the event loop's first pass runs the tick.
    TForm1& form = Start();
    QSignalSpy firstStart(&form, &TForm1::FirstStartRequested);
    form.SetTimerEnabled(true); // the start-up sequence's last step
    // A single pass without any waiting. If the first tick came only after the timer's interval,
    // the count would still be 0 here.
    QCoreApplication::processEvents();
    EXPECT_EQ(firstStart.count(), 1);
}

TEST_F(MainWindowTest, TheTrayIconFollowsTheFirstTickWithTheToolTipItWasGiven) {
    TForm1& form = Start();
    // Making the icon asks the session bus for a tray host: not before the first tick.
    EXPECT_EQ(form.findChild<QSystemTrayIcon*>(), nullptr);
    // No icon exists yet, so the window has to keep the text and hand it over when it makes the
    // icon. The second call below changes the icon directly.
    form.SetTrayToolTip(QStringLiteral("Orvelta 0.1\nModem: noch 5 Tage"));
    Tick(1);
    EXPECT_EQ(form.findChild<QSystemTrayIcon*>(), nullptr) << "made once the event loop has sent the tick out";
    QCoreApplication::processEvents();
    QSystemTrayIcon* icon = form.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(form.Tray(), icon);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Orvelta 0.1\nModem: noch 5 Tage"));
    form.SetTrayToolTip(QStringLiteral("Orvelta 0.1"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Orvelta 0.1"));
    // Wired as a start-up that ran to its end wires it: its menu opens.
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(form.PopupMenu1()->isVisible());
    form.PopupMenu1()->hide();
    // Further ticks must find the icon already made; a second one would show up as a second child.
    Tick(2);
    EXPECT_EQ(form.findChildren<QSystemTrayIcon*>().size(), 1);
}

TEST_F(MainWindowTest, AFailingStepShowsItsErrorAndStopsTheSequence) {
    // The log cannot be created: a folder stands in its place.
    ASSERT_TRUE(QDir(ProgramDir()).mkdir(QStringLiteral("dialup.otl")));
    ModalDriver driver;
    // Built directly, without Start(), so that the return value of FormCreate() can be checked.
    // The window is kept in m_form, from where the fixture removes it.
    m_form =
        std::make_unique<TForm1>(TForm1Services{m_clock, m_dialUp, m_online, m_secrets, m_autostart, m_shell,
                                                ProgramDir(), ProgramDir(), ProgramDir() + QStringLiteral("/orvelta")});
    EXPECT_FALSE(m_form->FormCreate());
    EXPECT_EQ(driver.Messages.size(), 1);
    // Ticks must not run on a window whose start-up stopped half way.
    EXPECT_FALSE(m_form->TimerEnabled());
    // Step 8 did not run: the window keeps its full height, and no settings were read.
    EXPECT_EQ(m_form->height(), TForm1::kFullHeight);
    // No "first" mark was written either, so the next start still counts as the first one.
    EXPECT_EQ(ReadInteger(QStringLiteral("first")), std::nullopt);
}

TEST_F(MainWindowTest, SavedPositionIsRestoredAndOneOffEveryScreenOpensAtTheOrigin) {
    // Marks an ordinary start; a first start would open at 0,0 and the saved position would not be
    // tested.
    WriteSetting(QStringLiteral("first"), 1);
    // One coordinate outside the screens is enough to give up both: -5000,20 is wrong only across
    // and 100,90000 only down, and each opens at 0,0 instead of keeping its good half.
    const struct {
        int left, top;
        QPoint expected;
    } cases[] = {{40, 30, {40, 30}}, {-5000, 20, {0, 0}}, {100, 90000, {0, 0}}};
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("left"), c.left);
        WriteSetting(QStringLiteral("top"), c.top);
        EXPECT_EQ(Start().pos(), c.expected) << c.left << "," << c.top;
    }
}

TEST_F(MainWindowTest, ADragByTheBackgroundWritesThePositionWhenItEnds) {
    TForm1& form = Start();
    form.show();
    auto* label = Find<QLabel>(&form, QStringLiteral("Label5"));
    QTest::mousePress(label, Qt::LeftButton, {}, {5, 5});
    // A move with the left button held, whose global position lies 70 to the right of and 40 below
    // the point of the press. The release further down is given at 75,45, which is 5,5 plus the
    // same distance.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(label->mapToGlobal(QPoint(5, 5)) + QPoint(70, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    // The strip has moved by now but the setting still holds the 0 of the start: saving waits for
    // the release.
    EXPECT_EQ(ReadInteger(QStringLiteral("left")), 0); // not at every mouse event
    QTest::mouseRelease(label, Qt::LeftButton, {}, {75, 45});
    EXPECT_EQ(ReadInteger(QStringLiteral("left")), form.x());
    EXPECT_EQ(ReadInteger(QStringLiteral("top")), form.y());
    // Without this the two comparisons above would also pass if nothing had moved, since both the
    // window and the settings begin at 0,0.
    EXPECT_NE(form.pos(), QPoint(0, 0));

    // The fields keep their own mouse behaviour: no drag.
    const QPoint before = form.pos();
    auto* edit = Find<QLineEdit>(&form, QStringLiteral("Edit1"));
    // Press and release lie 55 pixels apart, the movement by which a user selects text in a field.
    QTest::mousePress(edit, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(edit, Qt::LeftButton, {}, {60, 5});
    EXPECT_EQ(form.pos(), before);
}

TEST_F(MainWindowTest, TheGapsBetweenTheFieldsDoNotDragTheStrip) {
    TForm1& form = Start();
    form.show();
    const QPoint before = form.pos();
    // The points lie in the gaps at height 8. A changed layout could put a field there, so the
    // test first makes sure that Panel1 is what lies under each point.
    for (int x : {204, 292, 420}) { // between Edit1, Edit3, Edit4 and Edit5
        QWidget* under = form.childAt(x, 8);
        ASSERT_NE(under, nullptr) << x;
        EXPECT_EQ(under->objectName(), QStringLiteral("Panel1")) << x;
        const QPoint at = under->mapFrom(&form, QPoint(x, 8));
        QTest::mousePress(under, Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(under->mapToGlobal(at) + QPoint(70, 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
        QTest::mouseRelease(under, Qt::LeftButton, {}, at + QPoint(70, 40));
        // Compared after each gap, so a failure names the one that moved the strip.
        EXPECT_EQ(form.pos(), before) << x;
    }
    EXPECT_EQ(ReadInteger(QStringLiteral("left")), 0);
}

TEST_F(MainWindowTest, CollapseTwiceAndKeysInTheFieldsChangeNothing) {
    TForm1& form = Start();
    form.show();
    ClickByName(&form, QStringLiteral("SpeedButton1"));
    EXPECT_EQ(form.height(), TForm1::kExpandedHeight);
    ClickByName(&form, QStringLiteral("SpeedButton1"));
    EXPECT_EQ(form.height(), TForm1::kCollapsedHeight);
    // The collapsed height alone leads to the expanded one. From 100, as from any height that is
    // not the collapsed one, a click collapses the strip.
    form.resize(TForm1::kWidth, 100); // any other height counts as expanded
    form.Button1Click();
    EXPECT_EQ(form.height(), TForm1::kCollapsedHeight);

    // Digits, a letter and both deleting keys are tried, because a field that blocks typed
    // characters only could still be emptied with Backspace or Delete.
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"}) {
        auto* edit = Find<QLineEdit>(&form, QString::fromLatin1(name));
        const QString before = edit->text();
        QTest::keyClicks(edit, QStringLiteral("12x"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), before) << name;
    }
}

TEST_F(MainWindowTest, ACallIsShownCountedAndLoggedOnceWhenTheProgramCloses) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    // Each read of the counters adds this much, so the call has traffic to show as well as time.
    m_dialUp.SetTrafficPerRead(1000, 200);
    Tick(5);
    EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("Label5"))->text(), QStringLiteral("Arcor:"));
    auto* overview = Find<QListWidget>(&form, QStringLiteral("ListBox1"));
    ASSERT_EQ(overview->count(), 1);
    EXPECT_TRUE(overview->item(0)->text().startsWith(QStringLiteral("Arcor\t")));
    auto* log = Find<QListWidget>(&form, QStringLiteral("ListBox2"));
    ASSERT_EQ(log->count(), 1); // the running call
    // The clock stands at 14:00:00 and the first tick moves it on by a second before it notices
    // the call, hence 14:00:01.
    EXPECT_TRUE(log->item(0)->text().startsWith(QStringLiteral("Arcor\t10.03.26 14:00:01")))
        << log->item(0)->text().toStdString();
    EXPECT_EQ(log->currentRow(), 0);
    // " - " is what the field shows without a call.
    EXPECT_NE(Find<QLineEdit>(&form, QStringLiteral("Edit1"))->text(), QStringLiteral(" - "));

    // The call is still open here, so closing has to end it, log it and save the tariff's counts
    // itself; no tick does it first.
    form.Beende1Click();
    EXPECT_TRUE(form.Closed());
    // The emptied record is what keeps the second run of the closing steps from logging the same
    // call again.
    EXPECT_TRUE(form.Engine().RunningConn.Account.isEmpty());
    form.CloseSteps(); // a second closing (aboutToQuit) logs nothing more
    const QList<TConnectionRec> records = LoggedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Account, QStringLiteral("Arcor"));

    // Saved at closing: the next start sees the minute charged.
    QList<TTarifRec> tarife;
    Totals totals;
    // Reads the file from disk into fresh variables, so values held only by the window's engine
    // would not count.
    orvelta::LoadTarifFile(ProgramDir(), m_user, tarife, totals, m_secrets);
    ASSERT_EQ(tarife.size(), 1);
    EXPECT_GT(tarife[0].PeriodCost, 0);
}

TEST_F(MainWindowTest, TheRunningLineShowsTheValuesBeforeTheTickCounts) {
    // The rate of 60 makes the first minute cost "0,60", a value easy to tell from the "0,00" of
    // the opening tick.
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"), 60)});
    TForm1& form = Start();
    auto* log = Find<QListWidget>(&form, QStringLiteral("ListBox2"));
    m_dialUp.Connect(QStringLiteral("Arcor"));
    struct {
        // Ticks run on top of those of the case before. The second case ends after 1 + 2 = 3
        // ticks; its line was drawn before the third was counted and so shows 00:00:02, while the
        // engine already holds 3 seconds.
        int ticks;
        QString duration, cost;
    } cases[] = {
        // The opening tick counts the first second and charges the first minute;
        // the line shows the call as it was before that.
        {1, QStringLiteral("00:00:00"), QStringLiteral("0,00")},
        {2, QStringLiteral("00:00:02"), QStringLiteral("0,60")},
    };
    for (const auto& c : cases) {
        Tick(c.ticks);
        ASSERT_EQ(log->count(), 1);
        // The line has six fields in the order of the headings: account, start, end, duration,
        // traffic and cost. The duration is therefore field 3 and the cost field 5.
        const QStringList fields = log->item(0)->text().split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 6) << log->item(0)->text().toStdString();
        EXPECT_EQ(fields[3], c.duration);
        EXPECT_EQ(fields[5], c.cost);
    }
    EXPECT_EQ(form.Engine().RunningConn.Seconds, 3);
}

TEST_F(MainWindowTest, TheSessionsRequestToSaveSavesAndKeepsCounting) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    form.SetTimerEnabled(true);
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(3);
    // The session may still be kept by the user after this request, so it must save without
    // closing, stopping the timer or ending the call.
    form.SaveForSession();
    EXPECT_FALSE(form.Closed());
    EXPECT_TRUE(form.TimerEnabled());
    EXPECT_EQ(TarifeOnDisk(m_user).at(0).OnlineTime, 3); // the counts so far are on disk
    EXPECT_TRUE(LoggedRecords().isEmpty());              // the call goes on
    Tick(2);
    // 3 seconds before the saving and 2 after it: the save has not set the running count back.
    EXPECT_EQ(form.Engine().RunningConn.Seconds, 5);
    // The session's real end quits: the closing steps log the call once.
    form.CloseSteps();
    EXPECT_EQ(LoggedRecords().size(), 1);
}

TEST_F(MainWindowTest, TheConnectionListsColumnsStandUnderTheirHeadings) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    form.show();
    form.Button1Click();
    // A call without traffic ("0 B   ") and one with the widest traffic text.
    for (std::uint64_t perTick : {std::uint64_t(0), std::uint64_t(600000000)}) {
        m_dialUp.SetTrafficPerRead(perTick, 0);
        m_dialUp.Connect(QStringLiteral("Arcor"));
        Tick(4);
        m_dialUp.DisconnectAll();
        // The end of a call is noticed by a tick. Without this one the second connection could be
        // taken for a continuation of the first, and the list would not get two lines.
        Tick();
    }
    auto* log = Find<QListWidget>(&form, QStringLiteral("ListBox2"));
    ASSERT_EQ(log->count(), 2);
    // Field 4 is the traffic. It is trimmed here because its text is padded with blanks; "0 B" has
    // 3 characters. The wide text below is measured with its padding and fills all 12 places.
    EXPECT_LT(log->item(0)->text().section(QLatin1Char('\t'), 4, 4).trimmed().size(), 5);
    EXPECT_EQ(log->item(1)->text().section(QLatin1Char('\t'), 4, 4).size(), 12) << log->item(1)->text().toStdString();
    auto* delegate = dynamic_cast<TColumnListDelegate*>(log->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QList<int> headings; // "Account", "Start", "Ende", "Zeit", "Traffic", "Kosten"
    for (int i = 1; i <= 6; ++i)
        headings << Find<QLabel>(&form, QStringLiteral("Image2Caption%1").arg(i))->x();
    // The list's inner width serves as a seventh heading, so the last column also has a right
    // limit and the loop needs no special case.
    headings << log->viewport()->width();
    const QList<QRect> narrow = delegate->FieldRectsOf(0);
    const QList<QRect> wide = delegate->FieldRectsOf(1);
    ASSERT_EQ(narrow.size(), 6);
    ASSERT_EQ(wide.size(), 6);
    for (int column = 0; column < 6; ++column) {
        for (const QList<QRect>* line : {&narrow, &wide}) {
            EXPECT_GE((*line)[column].left(), headings[column]) << column;
            EXPECT_LT((*line)[column].right(), headings[column + 1]) << column;
        }
        // Numbers stand against the right edge of their column, whatever their width.
        if (column >= 3) {
            // Duration, traffic and cost are aligned to the right, so a short and a long text must
            // end at the same pixel.
            EXPECT_EQ(narrow[column].right(), wide[column].right()) << column;
        }
    }
    // Makes sure that the two lines really differ in width; with texts of equal length the
    // comparison of the right edges would prove nothing.
    EXPECT_GT(wide[4].width(), narrow[4].width() * 2);
}

TEST_F(MainWindowTest, TheTariffFileIsSavedAfterEveryLoggedCall) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(3);
    m_dialUp.DisconnectAll();
    // This tick finds the line down, logs the call and saves the tariffs. The window is not closed
    // in this test, so the saving cannot come from the closing steps.
    Tick(1);
    ASSERT_EQ(LoggedRecords().size(), 1);
    QList<TTarifRec> tarife;
    Totals totals;
    orvelta::LoadTarifFile(ProgramDir(), m_user, tarife, totals, m_secrets);
    ASSERT_EQ(tarife.size(), 1);
    EXPECT_GT(tarife[0].OnlineTime, 0);
}

TEST_F(MainWindowTest, AStartThatStoppedBeforeTheLoadNeverWritesTheTariffFile) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    const QString path = LookupTarifPath(ProgramDir(), m_user);
    // The file is compared byte for byte, since even saving an unchanged list might alter it.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(QDir(ProgramDir()).mkdir(QStringLiteral("dialup.otl")));
    ModalDriver driver;
    Start(false);
    // The closing steps run although the tariffs were never loaded. Saving now would replace the
    // user's file with an empty list.
    m_form->CloseSteps();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(MainWindowTest, AnErrorOfTheTickIsShownOnceAfterTheTickAndTheCountingGoesOn) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    // The log cannot be written any more: the end of the call fails at every tick.
    QFile::remove(logPath(ProgramDir()));
    ASSERT_TRUE(QDir(ProgramDir()).mkdir(QStringLiteral("dialup.otl")));
    m_dialUp.DisconnectAll();
    ModalDriver driver;
    Tick(4);
    // The box is opened from the event loop after the tick and not inside it, so the loop has to
    // run before messages are counted. Four failing ticks must give one box, not four.
    QTest::qWait(200);
    EXPECT_EQ(driver.Messages.size(), 1) << driver.Messages.join(QLatin1Char('|')).toStdString();
    // While the box was shown, ticks went on.
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    // Index 0 is the Arcor tariff: the new call is matched to it although the record of the
    // previous one is still unwritten.
    EXPECT_EQ(form.Engine().ActiveTarif, 0);
}

TEST_F(MainWindowTest, TheMenusShowTheirEntriesAndTheDialItemsInTariffOrder) {
    const QString twenty = QStringLiteral("Zwanzig Zeichen Name"); // 20 characters
    ASSERT_EQ(twenty.size(), 20);
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor")),
             Tarif(QStringLiteral("Freenet"), QStringLiteral("Freenet")), Tarif(twenty, QStringLiteral("Demo"))});
    TForm1& form = Start();
    // MenuAction() finds entries by exactly these captions, so changing one here means changing
    // the lookups in the other tests too. "-" stands for a separator.
    const QStringList expected1 = {QStringLiteral("-"),
                                   QStringLiteral("Arcor wählen..."),
                                   QStringLiteral("Freenet wählen..."),
                                   twenty + QStringLiteral(" wählen..."),
                                   QStringLiteral("-"),
                                   QStringLiteral("Benutzer-Einstelllungen"),
                                   QStringLiteral("Statistik..."),
                                   QStringLiteral("-"),
                                   QStringLiteral("Fehlerbericht erstellen"),
                                   QStringLiteral("Hilfe"),
                                   QStringLiteral("-"),
                                   QStringLiteral("Verbergen"),
                                   QStringLiteral("Autostart"),
                                   QStringLiteral("About"),
                                   QStringLiteral("-"),
                                   QStringLiteral("Beende")};
    EXPECT_EQ(MenuCaptions(form.PopupMenu1()), expected1);
    // 20 characters of the name and 10 of " wählen...": a long name must not cost the caption its
    // ending.
    EXPECT_EQ((twenty + QStringLiteral(" wählen...")).size(), 30);
    // The strip's own menu has no dial entries and offers the tariff settings instead.
    const QStringList expected2 = {QStringLiteral("-"),
                                   QStringLiteral("Benutzer-Einstellungen"),
                                   QStringLiteral("-"),
                                   QStringLiteral("Tarif-Einstellungen"),
                                   QStringLiteral("Statistik..."),
                                   QStringLiteral("-"),
                                   QStringLiteral("Fehlerbericht erstellen"),
                                   QStringLiteral("Hilfe"),
                                   QStringLiteral("-"),
                                   QStringLiteral("Verbergen"),
                                   QStringLiteral("Autostart"),
                                   QStringLiteral("About"),
                                   QStringLiteral("-"),
                                   QStringLiteral("Beenden")};
    EXPECT_EQ(MenuCaptions(form.PopupMenu2()), expected2);
    EXPECT_EQ(MenuAction(form.PopupMenu1(), QStringLiteral("Hilfe"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(MenuAction(form.PopupMenu2(), QStringLiteral("Hilfe"))->shortcut(), QKeySequence(Qt::Key_F1));

    // The dial menu follows a change of Tarife, and an item dials only the tariff it names.
    form.Engine().Tarife.removeAt(0);
    // The menu is rebuilt by the tick, not by the change to the list. After the removal Freenet
    // has moved from index 1 to 0, and its item has to dial by the new index.
    Tick();
    EXPECT_EQ(
        MenuCaptions(form.PopupMenu1()).mid(1, 3),
        (QStringList{QStringLiteral("Freenet wählen..."), twenty + QStringLiteral(" wählen..."), QStringLiteral("-")}));
    MenuAction(form.PopupMenu1(), QStringLiteral("Freenet wählen..."))->trigger();
    // value(0) gives an empty string if nothing was dialled, so the test fails instead of
    // crashing. Only the first two words are compared, which leaves the credentials out.
    EXPECT_EQ(m_dialUp.Calls.value(0).section(QLatin1Char(' '), 0, 1), QStringLiteral("dial Freenet"));
}

TEST_F(MainWindowTest, AUserWithoutTariffsHasNoDialItems) {
    AddAnna({});
    TForm1& form = Start();
    // With no tariffs nothing stands between the first two separators, and the menu still keeps
    // both.
    EXPECT_EQ(MenuCaptions(form.PopupMenu1()).mid(0, 3),
              (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("Benutzer-Einstelllungen")}));
}

TEST_F(MainWindowTest, DiallingFollowsTheTimeWindowAndSetsOnlyKnownCredentials) {
    TTarifRec windowed = Tarif(QStringLiteral("Tag"), QStringLiteral("Arcor"));
    // 30 December 1899 is day zero of this date type, so the values carry a time of day only:
    // 08:00 is a third and 12:00 a half.
    windowed.WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(8, 0));
    windowed.WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(12, 0));
    windowed.UserName = QStringLiteral("anna");
    windowed.Password = QStringLiteral("geheim");
    TTarifRec plain = Tarif(QStringLiteral("Ohne"), QStringLiteral("Freenet"));
    AddAnna({windowed, plain});
    TForm1& form = Start(); // 14:00, outside 08:00 to 12:00
    // The passwords come from the store after the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));

    // Not the active tariff: it dials, with user name and password.
    form.OnClickDialButton(0);
    ASSERT_EQ(m_dialUp.Calls.size(), 1);
    EXPECT_EQ(m_dialUp.Calls[0], QStringLiteral("dial Arcor user=anna password=set"));
    Tick(); // the tick hangs up what it dialled outside the window
    // Leaves no connection behind, so the next step begins with a call that the window did not
    // dial.
    m_dialUp.DisconnectAll();

    // A connection counted on that tariff (dialled elsewhere): nothing happens.
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    // The condition of the next step: the refusal applies to the tariff being counted, so without
    // an active one the click would simply dial.
    ASSERT_EQ(form.Engine().ActiveTarif, 0);
    // Drops the earlier dial, so an empty list means that this click did nothing.
    m_dialUp.Calls.clear();
    form.OnClickDialButton(0);
    EXPECT_TRUE(m_dialUp.Calls.isEmpty());

    // Empty user name and password leave what the entry has saved.
    form.OnClickDialButton(1);
    // The Arcor connection is still up, but the click names another tariff, and that one is
    // dialled.
    ASSERT_FALSE(m_dialUp.Calls.isEmpty());
    EXPECT_FALSE(m_dialUp.Calls.last().contains(QStringLiteral("user=anna")));
    // Nothing follows "password=", against "password=set" above: no password was handed over.
    EXPECT_TRUE(m_dialUp.Calls.last().endsWith(QStringLiteral("password=")));
}

// Without a keyring (no session bus) nothing holds up the start: only a
// tariff with a password to read or keep is worth a notice, and only once.
TEST_F(MainWindowTest, WithoutAKeyringOnlyAPasswordToReadOrKeepIsToldOnceWithoutBlocking) {
    const QString unavailable = SecretFailureMessage(SecretFailure::Unavailable);
    TTarifRec stored = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    stored.Password = QStringLiteral("geheim");
    const struct {
        QString user;
        bool storedPassword;
        QStringList atStart;
    } cases[] = {
        {QStringLiteral("Ohne Passwort"), false, {}},
        {QStringLiteral("Mit Passwort"), true, {unavailable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        m_secrets.setFailure(QString());
        const QString user =
            AddUserWith(c.user, {c.storedPassword ? stored : Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor")),
                                 Tarif(QStringLiteral("Freenet"), QStringLiteral("Freenet"))});
        WriteSetting(QStringLiteral("currentuser"), user);
        m_secrets.setFailure(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"),
                             SecretFailure::Unavailable);
        TForm1& form = Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
        EXPECT_EQ(OpenMessageBoxTexts(kKeyringNotice), c.atStart);
        for (const QMessageBox* box : OpenMessageBoxes(kKeyringNotice))
            EXPECT_FALSE(box->isModal());

        // A call logged and saved, a save of the settings: nothing more.
        m_dialUp.Connect(QStringLiteral("Arcor"));
        Tick(2);
        m_dialUp.DisconnectAll();
        Tick();
        EXPECT_TRUE(form.SaveTarifFile());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
        EXPECT_EQ(OpenMessageBoxTexts(kKeyringNotice), c.atStart);

        // A password typed and saved is one to keep: told, once in all.
        form.Engine().Tarife[1].Password = QStringLiteral("neu");
        EXPECT_TRUE(form.SaveTarifFile());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
        EXPECT_EQ(OpenMessageBoxTexts(kKeyringNotice), QStringList{unavailable});
        for (QMessageBox* box : OpenMessageBoxes(kKeyringNotice))
            box->close();
        QCoreApplication::processEvents();
    }
}

// The keyring, locked meanwhile, shows its prompt to unlock it when a typed
// password is saved, and the user cancels it: that is told once, and no
// later save shows the prompt again until the user saves a password.
TEST_F(MainWindowTest, AfterACancelledUnlockOnlyASavedPasswordAsksTheKeyringAgain) {
    TTarifRec stored = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    stored.Password = QStringLiteral("geheim");
    AddAnna({stored, Tarif(QStringLiteral("Ohne"), QStringLiteral("Freenet"))});
    TForm1& form = Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
    ASSERT_EQ(form.Engine().Tarife[0].Password, QStringLiteral("geheim"));
    const auto saveAndSettle = [&] {
        EXPECT_TRUE(form.SaveTarifFile());
        QCoreApplication::processEvents();
    };

    m_secrets.setPrompting(true);
    form.Engine().Tarife[1].Password = QStringLiteral("neu");
    saveAndSettle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_secrets.promptShown(); }, 5000));
    m_secrets.cancelPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
    EXPECT_EQ(OpenMessageBoxTexts(kKeyringNotice), QStringList{SecretFailureMessage(SecretFailure::Locked)});
    EXPECT_EQ(m_secrets.prompts(), 1) << "the save's other passwords do not ask again";
    if (!OpenMessageBoxes(kKeyringNotice).isEmpty())
        SaveScreenshot(OpenMessageBoxes(kKeyringNotice)[0], QStringLiteral("keyring-unlock-cancelled"));

    // A call logged and saved, a save of the settings: the keyring is left alone.
    const int asked = m_secrets.started();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    m_dialUp.DisconnectAll();
    Tick();
    EXPECT_EQ(LoggedRecords().size(), 1);
    saveAndSettle();
    EXPECT_TRUE(form.Passwords().Idle());
    EXPECT_EQ(m_secrets.started(), asked);

    // The user saves a password: the keyring asks again; cancelled again,
    // nothing new is told.
    form.Engine().Tarife[1].Password = QStringLiteral("neuer");
    saveAndSettle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_secrets.promptShown(); }, 5000));
    EXPECT_EQ(m_secrets.prompts(), 2);
    m_secrets.cancelPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
    EXPECT_EQ(OpenMessageBoxes(kKeyringNotice).size(), 1);

    // Unlocked at the next password saved: all of them go in.
    m_secrets.setPrompting(false);
    form.Engine().Tarife[1].Password = QStringLiteral("am neuesten");
    saveAndSettle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Passwords().Idle(); }, 5000));
    EXPECT_EQ(m_secrets.entries().value(passwordKey(TarifFilePath(m_user), 0)), QStringLiteral("geheim"));
    EXPECT_EQ(m_secrets.entries().value(passwordKey(TarifFilePath(m_user), 1)), QStringLiteral("am neuesten"));
}

TEST_F(MainWindowTest, AutostartTwiceLeavesNoEntryAndQuotesAPathWithBlanks) {
    TForm1& form = Start();
    QAction* item1 = MenuAction(form.PopupMenu1(), QStringLiteral("Autostart"));
    QAction* item2 = MenuAction(form.PopupMenu2(), QStringLiteral("Autostart"));
    const QString file = ConfigDir() + QStringLiteral("/autostart/orvelta.desktop");
    // Switched on in one menu and off in the other: both items stand for the same desktop file,
    // and both marks must follow it whichever was used.
    item1->trigger();
    EXPECT_TRUE(item1->isChecked());
    EXPECT_TRUE(item2->isChecked());
    EXPECT_TRUE(QFile::exists(file));
    item2->trigger();
    EXPECT_FALSE(item1->isChecked());
    EXPECT_FALSE(item2->isChecked());
    EXPECT_FALSE(QFile::exists(file));

    // In a desktop file a quote or a dollar sign inside the quoted path needs a backslash, which
    // the file format doubles, and a percent sign is written twice. So a"b$c/100% becomes
    // a\\"b\\$c/100%% in the file.
    const struct {
        QString path, exec;
    } cases[] = {
        {QStringLiteral("/opt/Mein Programm/orvelta"), QStringLiteral("Exec=\"/opt/Mein Programm/orvelta\"")},
        {QStringLiteral("/opt/a\"b$c/100%/orvelta"), QStringLiteral("Exec=\"/opt/a\\\\\"b\\\\$c/100%%/orvelta\"")},
    };
    for (const auto& c : cases) {
        // An empty return value means success; otherwise it is the text of the error.
        ASSERT_TRUE(m_autostart.Set(true, c.path).isEmpty());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The line break belongs to the comparison, so nothing may follow the closing quote.
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(c.exec + QLatin1Char('\n'))) << c.path.toStdString();
    }
}

TEST_F(MainWindowTest, AnAutostartFileThatCannotBeWrittenShowsTheErrorAndKeepsTheMarks) {
    TForm1& form = Start();
    // A file where the folder should be.
    QFile blocker(ConfigDir() + QStringLiteral("/autostart"));
    // A plain file in the folder's place stops the folder from being made, whatever rights the
    // user has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ModalDriver driver;
    MenuAction(form.PopupMenu1(), QStringLiteral("Autostart"))->trigger();
    EXPECT_EQ(driver.Messages.size(), 1);
    // The mark follows what is on disk and not the click, so a failed write leaves it off.
    EXPECT_FALSE(MenuAction(form.PopupMenu1(), QStringLiteral("Autostart"))->isChecked());
}

TEST_F(MainWindowTest, TariffSettingsNeedASelectedLine) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor")),
             Tarif(QStringLiteral("Freenet"), QStringLiteral("Freenet"))});
    TForm1& form = Start();
    // A tick fills the overview; before it there would be no second line to select.
    Tick();
    QSignalSpy edit(&form, &TForm1::TariffEditRequested);
    MenuAction(form.PopupMenu2(), QStringLiteral("Tarif-Einstellungen"))->trigger();
    EXPECT_EQ(edit.count(), 0);
    Find<QListWidget>(&form, QStringLiteral("ListBox1"))->setCurrentRow(1);
    MenuAction(form.PopupMenu2(), QStringLiteral("Tarif-Einstellungen"))->trigger();
    ASSERT_EQ(edit.count(), 1);
    // The signal carries the row, which is the tariff's index: row 1 is Freenet.
    EXPECT_EQ(edit[0][0].toInt(), 1);
}

TEST_F(MainWindowTest, MenuItemsAskForTheirDialogsAndTheHelp) {
    TForm1& form = Start();
    QSignalSpy settings(&form, &TForm1::SettingsRequested);
    QSignalSpy report(&form, &TForm1::ErrorReportRequested);
    QSignalSpy about(&form, &TForm1::AboutRequested);
    MenuAction(form.PopupMenu1(), QStringLiteral("Benutzer-Einstelllungen"))->trigger();
    MenuAction(form.PopupMenu2(), QStringLiteral("Benutzer-Einstellungen"))->trigger();
    MenuAction(form.PopupMenu2(), QStringLiteral("Fehlerbericht erstellen"))->trigger();
    MenuAction(form.PopupMenu1(), QStringLiteral("About"))->trigger();
    MenuAction(form.PopupMenu2(), QStringLiteral("Hilfe"))->trigger();
    // One request from each menu. The window only emits signals for its dialogs, so none has to
    // exist in this test; the help goes straight to the shell.
    EXPECT_EQ(settings.count(), 2);
    EXPECT_EQ(report.count(), 1);
    EXPECT_EQ(about.count(), 1);
    ASSERT_EQ(m_shell.Opened.size(), 1);
    EXPECT_EQ(m_shell.Opened[0], QUrl::fromLocalFile(ProgramDir() + QStringLiteral("/help/index.html")));

    // The phonebook reaches the lists of the wizard and the editor through EntryGet.
    QSignalSpy entries(&form, &TForm1::EntryGet);
    form.GetEntries();
    // One signal for each entry of the phonebook, which has three in this fixture.
    EXPECT_EQ(entries.count(), 3);
}

TEST_F(MainWindowTest, HideAndShowKeepTheCaptionsRight) {
    TForm1& form = Start();
    form.show();
    form.Hide1Click();
    Tick();
    // Without tariffs the first menu has "Verbergen" at position 8 and the second at 9. Each
    // tariff added to this test would move the position in the first menu by one.
    EXPECT_EQ(MenuCaptions(form.PopupMenu1()).at(8), QStringLiteral("Anzeigen"));
    EXPECT_EQ(MenuCaptions(form.PopupMenu2()).at(9), QStringLiteral("Anzeigen"));
    MenuAction(form.PopupMenu2(), QStringLiteral("Anzeigen"))->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(MenuCaptions(form.PopupMenu1()).at(8), QStringLiteral("Verbergen"));

    // The system's close command puts the window away, it does not end the program.
    form.close();
    // Only the menu's ending entry or the closing steps set Closed(); a hidden strip goes on
    // counting.
    EXPECT_FALSE(form.Closed());
}

TEST_F(MainWindowTest, NumbersUseTheDecimalCommaUnderEveryLocale) {
    const struct {
        QLocale locale;
        QString date;
    } cases[] = {
        {QLocale::c(), QStringLiteral("dd.MM.yy")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("dd.MM.yy")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("dd.MM.yy")},
        // A locale with a decimal comma keeps its own formats.
        {QLocale(QLocale::French, QLocale::France), QStringLiteral("dd/MM/yyyy")},
    };
    // The machine's own locale is checked too, so the test holds wherever it runs.
    EXPECT_EQ(TForm1::FormatsForLocale(QLocale::system()).decimalSeparator, QLatin1Char(','));
    for (const auto& c : cases) {
        // A locale whose decimal sign is not a comma, such as C or US English, gets the comma and
        // the date as dd.MM.yy. French already has the comma, so its dd/MM/yyyy is left alone.
        const DisplayFormats formats = TForm1::FormatsForLocale(c.locale);
        EXPECT_EQ(formats.decimalSeparator, QLatin1Char(',')) << c.locale.name().toStdString();
        EXPECT_EQ(formats.shortDate, c.date) << c.locale.name().toStdString();
    }
}

TEST_F(MainWindowTest, EveryTextFitsItsControl) {
    TTarifRec t = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    t.CostLimit = 2000;
    AddAnna({t});
    TForm1& form = Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    m_dialUp.SetTrafficPerRead(40000, 5000);
    Tick(3);
    form.Button1Click();
    form.show();
    ExpectTextsFit(&form);
    EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("Label5"))->text(), QStringLiteral("Arcor:"));
    EXPECT_TRUE(Find<QLabel>(&form, QStringLiteral("Label5"))->toolTip().isEmpty()); // shown whole
}

// A tariff name too long for the strip ends in "…" (before the colon in the
// top row), never cut through a letter; the top row's tool tip shows it whole.
TEST_F(MainWindowTest, LongTariffNamesEndInAnEllipsis) {
    const QString name = u"Stadtwerke Mömlingen"_qs; // 20 characters, the most a tariff holds
    AddAnna({Tarif(name, QStringLiteral("Arcor"))});
    TForm1& form = Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    form.Button1Click();
    form.show();
    auto* label = Find<QLabel>(&form, QStringLiteral("Label5"));
    EXPECT_TRUE(label->text().endsWith(u"…:"_qs)) << label->text().toStdString();
    EXPECT_TRUE(name.startsWith(label->text().chopped(2)));
    EXPECT_EQ(label->toolTip(), name + QLatin1Char(':'));
    const QString overviewName =
        Find<QListWidget>(&form, QStringLiteral("ListBox1"))->item(0)->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(overviewName, name.left(15) + u"…"_qs);
    ExpectTextsFit(&form);
    SaveScreenshot(&form, QStringLiteral("strip-long-tariff-name"));
}

} // namespace
} // namespace orvelta::test

namespace orvelta::test {
namespace {

TEST_F(MainWindowTest, ADemoCallDialledFromTheMenuEndsByItselfAndIsLogged) {
    // Must be set before the dial: the connection then drops by itself after one second.
    m_dialUp.SetCallSeconds(1);
    AddAnna({Tarif(QStringLiteral("Modem-Tarif"), QStringLiteral("Demo"))});
    TForm1& form = Start();
    MenuAction(form.PopupMenu1(), QStringLiteral("Modem-Tarif wählen..."))->trigger();
    QTest::qWait(50); // the link comes up from the event loop
    Tick(1);
    EXPECT_EQ(form.Engine().ActiveTarif, 0);
    // Real time, longer than the call's one second. The tick after it finds the line down and logs
    // the call.
    QTest::qWait(1300);
    Tick(1);
    const QList<TConnectionRec> records = LoggedRecords();
    ASSERT_EQ(records.size(), 1);
    // The log names the phonebook entry, "Demo", and not the tariff "Modem-Tarif" that was chosen
    // in the menu.
    EXPECT_EQ(records[0].Account, QStringLiteral("Demo"));
    // The line of the running call has given way to that of the logged one; both together would
    // make 2.
    EXPECT_EQ(Find<QListWidget>(&form, QStringLiteral("ListBox2"))->count(), 1);
}

} // namespace
} // namespace orvelta::test

namespace orvelta::test {
namespace {

TEST_F(MainWindowTest, ClosingSavesTheTariffFileEvenWhenTheLogCannotBeWritten) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(3);
    // The log is blocked in the middle of the call, so the first failure happens in the closing
    // itself.
    QFile::remove(logPath(ProgramDir()));
    ASSERT_TRUE(QDir(ProgramDir()).mkdir(QStringLiteral("dialup.otl")));
    ModalDriver driver;
    form.Beende1Click();
    QTest::qWait(200);
    EXPECT_EQ(driver.Messages.size(), 1);
    QList<TTarifRec> tarife;
    Totals totals;
    orvelta::LoadTarifFile(ProgramDir(), m_user, tarife, totals, m_secrets);
    ASSERT_EQ(tarife.size(), 1);
    // The steps of closing do not depend on each other: the failed log entry is reported once, and
    // the minute charged is saved all the same.
    EXPECT_GT(tarife[0].PeriodCost, 0);
}

// A call that ended while the log could not be written waits in memory; closing
// writes it even when no call is open any more.
TEST_F(MainWindowTest, ClosingWritesACallThatWaitedForTheLog) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    QFile::remove(logPath(ProgramDir()));
    ASSERT_TRUE(QDir(ProgramDir()).mkdir(QStringLiteral("dialup.otl")));
    ModalDriver driver;
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(3);
    m_dialUp.DisconnectAll();
    Tick(1); // the call ends; its record cannot be written
    // The engine no longer holds an open call, so a closing that looked only there would lose the
    // waiting record.
    ASSERT_TRUE(form.Engine().RunningConn.Account.isEmpty());
    // The log can be created again from here on. No tick runs before the closing, so the record
    // can only be written by the closing.
    ASSERT_TRUE(QDir(ProgramDir()).rmdir(QStringLiteral("dialup.otl")));
    form.Beende1Click();
    const QList<TConnectionRec> records = LoggedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Account, QStringLiteral("Arcor"));
}

TEST_F(MainWindowTest, EndingTheProgramRightAfterADialNeitherWaitsNorLogsAnything) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    // The line comes up 300 ms after the dial, which leaves the click, a tick and the closing all
    // within the time the dial is pending.
    m_dialUp.SetDialDelayMs(300);
    TForm1& form = Start();
    form.SetTimerEnabled(true);
    form.OnClickDialButton(0);
    EXPECT_TRUE(m_dialUp.DialPending()); // the click did not wait for the line
    Tick(1);                             // nor does the tick
    form.Beende1Click();
    EXPECT_TRUE(form.Closed());
    EXPECT_FALSE(form.TimerEnabled());
    EXPECT_TRUE(m_dialUp.DialPending()); // closing did not wait either
    // 400 ms go past the delay of 300, so the link does come up while the window is already
    // closed.
    QTest::qWait(400);                   // a link that comes up now is not counted any more
    EXPECT_TRUE(LoggedRecords().isEmpty());
    EXPECT_TRUE(form.Engine().RunningConn.Account.isEmpty());
}

TEST_F(MainWindowTest, TheConnectionListKeepsTheUsersSelectionWhileItHasTheFocus) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    TForm1& form = Start();
    for (int call = 0; call < 2; ++call) {
        m_dialUp.Connect(QStringLiteral("Arcor"));
        Tick(2);
        m_dialUp.DisconnectAll();
        Tick(1);
    }
    auto* log = Find<QListWidget>(&form, QStringLiteral("ListBox2"));
    ASSERT_EQ(log->count(), 2);
    // Without the focus the list moves its selection to the newest line.
    EXPECT_EQ(log->currentRow(), 1);
    form.show();
    form.activateWindow();
    log->setFocus();
    QApplication::processEvents();
    // Some platforms give an offscreen window no focus. The rule under test cannot be seen there,
    // so the test is skipped and does not fail.
    if (QApplication::focusWidget() != log)
        GTEST_SKIP() << "no keyboard focus on this platform";
    log->setCurrentRow(0);
    m_dialUp.Connect(QStringLiteral("Arcor"));
    Tick(2);
    EXPECT_EQ(log->count(), 3);
    // Two logged calls and the running one make three lines. The selection stays on row 0, where
    // the user put it, and does not jump to row 2.
    EXPECT_EQ(log->currentRow(), 0);
}

} // namespace
} // namespace orvelta::test
