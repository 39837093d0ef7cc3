// The strip window, its menus and small dialogs on a real X server with a
// system tray: screenshots for a look by eye (build/screenshots/orvelta), and
// every visible text inside its control.
#include "AboutBox.h"
#include "FirstStart.h"
#include "LimitHints.h"
#include "StatisticsWindow.h"
#include "TrayHost.h"
#include "WidgetTest.h"
#include "WindowFixture.h"
#include "linux/NetworkManagerDialUp.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolTip>

#include <algorithm>

namespace orvelta::test {
namespace {

// Puts the strip window, its menus and its dialogs on a real screen, saves pictures of them and
// checks in most windows that the texts fit. Where a test needs tariffs, log entries or another
// dial-up, these are in place before Start() makes the form. Calls are played through m_dialUp,
// and Tick() lets the form take in their time and traffic before a picture is saved. The tooltip
// pictures go another way: the real pointer is moved and a part of the whole screen is saved
// instead of one widget.
class ScreenshotTest : public WindowFixture {
protected:
    // Exposed means that the window is on the screen, not that its last paint is done; the extra
    // 100 ms let pending layout and paint events run. A failed ASSERT_TRUE leaves only this
    // function, and the calling test goes on.
    void Show(QWidget* widget) {
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
        QTest::qWait(100);
    }
    // The pointer rests on the tray icon: the tray shows the tooltip, and the
    // screen's top strip around the icon is saved. The pointer moves to where
    // the X server has the icon, as a mouse moves it.
    void SaveTrayToolTip(const QString& name) {
        const QRect icon = TrayIconOnServer();
        ASSERT_TRUE(icon.isValid()) << "an icon in the tray";
        const QPoint center = icon.center();
        // execute() waits for xdotool to end and returns its exit code, or a negative number if it
        // can't be started, so a missing tool fails here too.
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y())}),
            0);
        ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) << "the tray shows the tooltip";
        QTest::qWait(100);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres the 800 pixels on the icon and pushes them back inside the screen: with a
            // width of 1280 and the icon at x = 1200, the left edge of 800 becomes 480. On a
            // screen narrower than 800 the inner max keeps the upper bound at 0, as std::clamp
            // must not get an upper bound below the lower one.
            const int left = std::clamp(center.x() - 400, 0, std::max(0, screen->geometry().width() - 800));
            screen->grabWindow(0)
                .copy(left, 0, 800, 160)
                .save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
        }
    }
};

TEST_F(ScreenshotTest, TheStripCollapsedAndExpandedWithARunningCall) {
    TTarifRec arcor = Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"));
    arcor.CostLimit = 1500;
    // 4 hours 17 minutes in seconds, 15420.
    arcor.OnlineTime = 4 * 3600 + 17 * 60;
    arcor.PeriodCost = 387;
    TTarifRec freenet = Tarif(QStringLiteral("Freenet Super"), QStringLiteral("Freenet"), 0.99);
    freenet.TimeLimit = 5400;
    freenet.PeriodTraffic = 48211007;
    TTarifRec night = Tarif(QStringLiteral("Zwanzig Zeichen Name"), QStringLiteral("Demo"), 0.49);
    AddAnna({arcor, freenet, night});
    TForm1& form = Start();
    EXPECT_TRUE(form.HasTray());
    EXPECT_TRUE(form.Tray()->isVisible());
    EXPECT_EQ(form.Tray()->toolTip(), QStringLiteral("Orvelta 0.1"));
    Show(&form);
    Tick();
    ExpectTextsFit(&form);
    SaveScreenshot(&form, QStringLiteral("strip-collapsed"));

    m_dialUp.Connect(QStringLiteral("Arcor"));
    m_dialUp.SetTrafficPerRead(6000, 900);
    // The call runs past its first full minute before the strip is expanded, so the texts are
    // checked with values that have grown.
    Tick(75);
    form.Button1Click();
    QTest::qWait(100);
    ExpectTextsFit(&form);
    SaveScreenshot(&form, QStringLiteral("strip-expanded-call"));
    if (QScreen* screen = form.screen())
        screen->grabWindow(0).copy(0, 0, 1024, 300).save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/desktop-tray.png"));
}

TEST_F(ScreenshotTest, BothMenus) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor")),
             Tarif(QStringLiteral("Freenet Super"), QStringLiteral("Freenet")),
             Tarif(QStringLiteral("Zwanzig Zeichen Name"), QStringLiteral("Demo"))});
    TForm1& form = Start();
    Show(&form);
    form.Button1Click();
    for (QMenu* menu : {form.PopupMenu1(), form.PopupMenu2()}) {
        // popup() returns at once, where exec() would wait for a choice that nobody makes.
        menu->popup(form.mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::qWait(100);
        SaveScreenshot(menu, menu->objectName());
        menu->hide();
    }
}

TEST_F(ScreenshotTest, TheConnectionListWithNarrowAndWideValues) {
    AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor")),
             Tarif(QStringLiteral("Freenet Super"), QStringLiteral("Freenet"), 0.99)});
    TForm1& form = Start();
    Show(&form);
    form.Button1Click();
    // No traffic, little, and the widest traffic text; then a running call.
    const struct {
        const char* entry;
        std::uint64_t perTick;
        int seconds;
    } calls[] = {{"Arcor", 0, 4}, {"Freenet", 900, 75}, {"Arcor", 600000000, 4}, {"Freenet", 6000, 12}};
    for (const auto& call : calls) {
        // Set before Connect(), so that the new rate holds from the first read of the call.
        m_dialUp.SetTrafficPerRead(call.perTick, 0);
        m_dialUp.Connect(QString::fromLatin1(call.entry));
        Tick(call.seconds);
        // The last call is known by its address, which works only because the loop takes
        // references. With a copy the test would never match, the last call would be ended too,
        // and the picture would show no running call.
        if (&call != &calls[std::size(calls) - 1]) {
            m_dialUp.DisconnectAll();
            // Lets the form notice the end of this call before the next one starts.
            Tick();
        }
    }
    QTest::qWait(100);
    ExpectTextsFit(&form);
    SaveScreenshot(&form, QStringLiteral("connection-list-narrow-and-wide"));
}

TEST_F(ScreenshotTest, FirstStartDialogAboutBoxAndHelp) {
    TForm1& form = Start();
    TFirstStartFrm start(form);
    Show(&start);
    ExpectTextsFit(&start);
    SaveScreenshot(&start, QStringLiteral("first-start"));

    TAbout about({QStringLiteral("support@orvelta.example"), QStringLiteral("https://orvelta.example"),
                  QStringLiteral("https://forum.orvelta.example/orvelta")},
                 m_shell);
    Show(&about);
    ExpectTextsFit(&about);
    SaveScreenshot(&about, QStringLiteral("about"));

    QTextBrowser help;
    help.resize(800, 600);
    help.setSource(QUrl::fromLocalFile(QStringLiteral(ORVELTA_HELP_DIR "/index.html")));
    Show(&help);
    // setSource() returns no result; the heading in the text shows that the page was found and
    // read.
    EXPECT_TRUE(help.toPlainText().contains(QStringLiteral("Die ersten Schritte")));
    SaveScreenshot(&help, QStringLiteral("help-index"));
}

TEST_F(ScreenshotTest, TrayTooltipAndStatisticsWindow) {
    TTarifRec arcor = Tarif(QStringLiteral("Modem-Tarif"), QStringLiteral("Arcor"));
    // Costs are in hundredths of a euro: 8000 less the 3200 already used leaves 4800, the 48,00 €
    // in the tooltip below.
    arcor.CostLimit = 8000;
    arcor.PeriodCost = 3200;
    AddAnna({arcor, Tarif(QStringLiteral("ISDN-Zeit"), QStringLiteral("Freenet"))});
    for (int i = 0; i < 12; ++i) {
        TConnectionRec r;
        r.Account = QStringLiteral("Arcor");
        // Twelve calls on the evenings of 1 to 9 March: i = 9, 10 and 11 wrap round to the first
        // three days, which so have two calls each.
        r.StartTime = toTDateTime(QDateTime(QDate(2026, 3, 1 + i % 9), QTime(19, 0)));
        r.Seconds = 1200 + 300 * i;
        // A TDateTime counts in days, so the seconds are divided by the 86400 of a day.
        r.EndTime = r.StartTime + r.Seconds / 86400.0;
        r.Cost = 1.5 * (r.Seconds / 59 + 1);
        ASSERT_TRUE(AppendLog(ProgramDir(), r).ok());
    }
    TForm1& form = Start();
    TLimitHints hints(form, m_clock, {75, 90, 100});
    Show(&form);
    Tick();
    hints.Tick();
    EXPECT_EQ(form.Tray()->toolTip(), QStringLiteral("Orvelta 0.1\nModem-Tarif: noch 48,00 € für 22 Tage"));
    SaveTrayToolTip(QStringLiteral("tray-tooltip"));

    TStatistik window(form, m_clock);
    window.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    ExpectTextsFit(&window);
    SaveScreenshot(&window, QStringLiteral("statistik-x11"));
}

TEST_F(ScreenshotTest, TrayTooltipWithTheLimitAndNetworkManagerOutOfReach) {
    QTemporaryDir system;
    // The socket path lies in a new, empty folder, so nothing answers there, whatever the
    // machine's own system bus does.
    TNetworkManagerDialUp nm(QDBusConnection::connectToBus(QStringLiteral("unix:path=") + system.filePath("no-bus"),
                                                           QStringLiteral("screenshot-no-bus")));
    // nm is local to this test, while the form belongs to the fixture and would outlive it; hence
    // the reset at the end.
    m_dialUpInUse = &nm;
    TTarifRec arcor = Tarif(QStringLiteral("Modem-Tarif"), QStringLiteral("Arcor"));
    arcor.CostLimit = 8000;
    arcor.PeriodCost = 3200;
    AddAnna({arcor});
    TForm1& form = Start();
    // Made with new because the form goes away inside this test and deletes the hints with it; a
    // local variable would then be destroyed twice. In the test above the form outlives the local
    // hints.
    auto* hints = new TLimitHints(form, m_clock, {}); // the window's
    Show(&form);
    Tick();
    hints->Tick();
    EXPECT_EQ(form.Tray()->toolTip(), QStringLiteral("Orvelta 0.1\nModem-Tarif: noch 48,00 € für 22 Tage\n"
                                                     "NetworkManager ist nicht erreichbar"));
    SaveTrayToolTip(QStringLiteral("tray-tooltip-networkmanager-unreachable"));
    m_form.reset(); // before the component it uses
}

} // namespace
} // namespace orvelta::test
