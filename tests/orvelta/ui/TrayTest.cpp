// The strip and its tray icon through a real tray host, on an X server under a
// window manager (ORVELTA_TRAY_HOST says which host: see TrayHost.h). What
// the user sees is checked on the X server itself: a strip counts as shown
// only when the server has it mapped and viewable.
#include "SingleInstance.h"
#include "TrayHost.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

namespace orvelta::test {
namespace {

// Whether the X server shows the window (xwininfo's map state).
bool Viewable(const QWidget& window) {
    if (!window.isVisible() || !window.windowHandle())
        return false;
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
    info.waitForFinished(3000);
    return info.readAllStandardOutput().contains("Map State: IsViewable");
}

class TrayTest : public WindowFixture {
protected:
    static void SetUpTestSuite() {
        QDir().mkpath(QStringLiteral(ORVELTA_SCREENSHOT_DIR));
        s_host = TrayHost::FromEnvironment(&s_error);
    }
    static void TearDownTestSuite() { s_host.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_host) << s_error.toStdString();
        AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
        TForm1& form = Start();
        ASSERT_TRUE(form.HasTray()) << "no tray from host " << s_host->Name().toStdString();
        // The program makes its tray icon right after the first tick; the
        // tests drive no ticks, so it is made here, and the host gets the
        // while the strip takes to come up to take the icon in.
        ASSERT_TRUE(form.Tray());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(Shown(true));
    }
    void TearDown() override {
        if (m_form)
            m_form->PopupMenu1()->hide();
    }

    TrayHost& Host() { return *s_host; }
    QSystemTrayIcon& Icon() { return *m_form->Tray(); }

    // Waits until the strip is shown (or hidden), as Qt and the X server see it.
    // The bound is generous: each look starts xwininfo, and on a loaded
    // machine the window manager takes its time too.
    bool Shown(bool shown) {
        return QTest::qWaitFor([&] { return Viewable(*m_form) == shown && m_form->StripHidden() == !shown; }, 10000);
    }
    // Hidden stays hidden: nothing shows it within a while.
    bool StaysHidden() {
        QTest::qWait(300);
        return !Viewable(*m_form) && m_form->StripHidden();
    }
    // The captions of PopupMenu1 once it has opened (a screenshot of the
    // screen's top with the menu goes to screenshotName); closes it again.
    QStringList CaptionsOfOpenMenu(const QString& screenshotName) {
        QMenu* menu = m_form->PopupMenu1();
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 3000) || !QTest::qWaitForWindowExposed(menu))
            return {};
        QTest::qWait(100);
        if (QScreen* screen = menu->screen())
            screen->grabWindow(0)
                .copy(0, 0, 1024, 400)
                .save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/") + screenshotName + QStringLiteral(".png"));
        const QStringList captions = MenuCaptions(menu);
        menu->hide();
        return captions;
    }

    static inline std::unique_ptr<TrayHost> s_host;
    static inline QString s_error;
};

// The same tests once per host, under the host's name (ORVELTA_TRAY_FIXTURE:
// TrayOnXEmbed, TrayOnStatusNotifier).
class ORVELTA_TRAY_FIXTURE : public TrayTest {};
#define TRAY_TEST_(fixture, name) TEST_F(fixture, name)
#define TRAY_TEST(name) TRAY_TEST_(ORVELTA_TRAY_FIXTURE, name)

TRAY_TEST(EveryLeftClickTogglesTheStrip) {
    // Quick clicks, as a user gives them: the second of two is a double click.
    for (int click = 1; click <= 6; ++click) {
        ASSERT_TRUE(Host().LeftClick(Icon()));
        const bool shown = click % 2 == 0;
        EXPECT_TRUE(Shown(shown)) << "click " << click << " should have " << (shown ? "shown" : "hidden")
                                  << " the strip";
    }
}

TRAY_TEST(ARightClickOpensTheMenuAndShowsNoHiddenStrip) {
    ASSERT_TRUE(Host().RightClick(Icon()));
    QStringList captions = CaptionsOfOpenMenu(QStringLiteral("tray-menu-strip-shown"));
    EXPECT_TRUE(captions.contains(QStringLiteral("Verbergen"))) << captions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Viewable(*m_form)); // brought forward, still there

    ASSERT_TRUE(Host().LeftClick(Icon()));
    ASSERT_TRUE(Shown(false));
    ASSERT_TRUE(Host().RightClick(Icon()));
    captions = CaptionsOfOpenMenu(QStringLiteral("tray-menu-strip-hidden"));
    EXPECT_TRUE(captions.contains(QStringLiteral("Anzeigen"))) << captions.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("Verbergen")));
    EXPECT_TRUE(StaysHidden());

    // "Anzeigen" does what it says.
    ASSERT_TRUE(Host().RightClick(Icon()));
    QMenu* menu = m_form->PopupMenu1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
    MenuAction(menu, QStringLiteral("Anzeigen"))->trigger();
    menu->hide();
    EXPECT_TRUE(Shown(true));
}

TRAY_TEST(TheMiddleButtonLeavesTheStripAsItIs) {
    ASSERT_TRUE(Host().MiddleClick(Icon()));
    QTest::qWait(300);
    EXPECT_TRUE(Viewable(*m_form));
    ASSERT_TRUE(Host().LeftClick(Icon()));
    ASSERT_TRUE(Shown(false));
    ASSERT_TRUE(Host().MiddleClick(Icon()));
    EXPECT_TRUE(StaysHidden());
}

TRAY_TEST(ASecondStartBringsAHiddenStripBack) {
    // The wiring of the program's entry: the first start listens, a second
    // one asks it to come forward.
    TSingleInstance first(ProgramDir());
    ASSERT_TRUE(first.Claim());
    QObject::connect(&first, &TSingleInstance::ActivationRequested, m_form.get(), &TForm1::ShowAndRaise);
    for (const char* how : {"tray", "minimise"}) {
        if (QByteArray(how) == "tray") {
            ASSERT_TRUE(Host().LeftClick(Icon()));
        } else {
            m_form->showMinimized(); // the window manager's minimise puts it to the tray
        }
        ASSERT_TRUE(Shown(false)) << how;
        // The second start comes later: the window manager has done its part.
        ASSERT_TRUE(StaysHidden()) << how;
        EXPECT_FALSE(TSingleInstance(ProgramDir()).Claim()) << how;
        EXPECT_TRUE(Shown(true)) << how;
    }
}

} // namespace
} // namespace orvelta::test
