// The program's windows under a real window manager (openbox on Xvfb), where
// it decides what stands in front and where a window goes:
// - a dialog the user opened stays in front of the always-on-top strip, after
//   a message box and after the strip was put away and back, and the about
//   box opens in front of an open settings dialog; the window manager's own
//   stacking (_NET_CLIENT_LIST_STACKING) is what counts, not Qt's idea of it;
// - the statistics window opens inside the screen's available area, beside
//   the strip (the tests run on 1024x768 and on 800x600).
#include "AboutBox.h"
#include "Application.h"
#include "ErrorReportDialog.h"
#include "SettingsDialog.h"
#include "StatisticsWindow.h"
#include "WidgetTest.h"
#include "WindowFixture.h"
#include "WindowPlacement.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace orvelta::test {
namespace {

// The managed windows from bottom to top, as the window manager stacks them.
QList<WId> Stacking() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> ids;
    const qsizetype hash = out.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return ids;
    for (const QString& part : out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << part.trimmed().toULongLong(nullptr, 16);
    return ids;
}

// Whether upper stands above lower in the window manager's stacking.
bool Above(const QWidget* upper, const QWidget* lower) {
    const QList<WId> ids = Stacking();
    const qsizetype u = ids.indexOf(upper->winId()), l = ids.indexOf(lower->winId());
    return u >= 0 && l >= 0 && u > l;
}

// Waits until the window manager has upper above lower.
bool WaitAbove(const QWidget* upper, const QWidget* lower) {
    return QTest::qWaitFor([&] { return Above(upper, lower); }, 5000);
}

// The screen's size, for the screenshots' names.
QString ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()) : QString();
}

void SaveScreen(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVELTA_SCREENSHOT_DIR));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/") + name + QLatin1Char('-') + ScreenSize() +
                                   QStringLiteral(".png"));
}

class WindowManagerTest : public WindowFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            GTEST_SKIP() << "needs an X server with a window manager (with-xvfb.sh WITH_WM=1)";
        AddAnna({Tarif(kLongName, QStringLiteral("Arcor"))});
    }

    // 20 characters, the most a tariff name holds: too long for the strip.
    const QString kLongName = u"Stadtwerke Mömlingen"_qs;
};

class StackingTest : public WindowManagerTest {
protected:
    // The strip expanded over the settings dialog's lower part, where "Schliessen" is.
    void ShowStripOverSettings(TOrvelta& program) {
        TForm1& strip = program.Form1();
        strip.SetTimerEnabled(false);
        strip.show();
        strip.Button1Click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        emit strip.SettingsRequested();
        TEinstellungen& settings = program.Einstellungen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        strip.move(settings.x(), settings.geometry().bottom() - 60);
        ASSERT_TRUE(WaitAbove(&settings, &strip)) << "the settings dialog opens in front";
    }

    // A message box owned by owner, answered; then the strip has been activated again
    // when it was the owner.
    void AnswerMessageBox(QWidget* owner) {
        ModalDriver driver;
        QMessageBox::warning(owner, QStringLiteral("Fehler"), QStringLiteral("Eine Meldung"));
        EXPECT_EQ(driver.Messages, QStringList{QStringLiteral("Eine Meldung")});
    }
};

TEST_F(StackingTest, TheSettingsDialogStaysInFrontOfTheStripAfterAMessageBox) {
    TOrvelta program(Services());
    ASSERT_TRUE(program.Started());
    ShowStripOverSettings(program);
    TForm1& strip = program.Form1();
    TEinstellungen& settings = program.Einstellungen();
    for (QWidget* owner : std::initializer_list<QWidget*>{&settings, &strip}) {
        AnswerMessageBox(owner);
        if (owner == &strip) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isActiveWindow(); }, 5000)) << "the strip got the focus";
        }
        EXPECT_TRUE(WaitAbove(&settings, &strip)) << "after a box of " << owner->objectName().toStdString();
    }
    SaveScreen(QStringLiteral("settings-over-strip-after-message-box"));

    // Put away to the tray and back, then a box of the strip again.
    strip.hide();
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    AnswerMessageBox(&strip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isActiveWindow(); }, 5000));
    EXPECT_TRUE(WaitAbove(&settings, &strip)) << "after the strip came back";
}

TEST_F(StackingTest, TheAboutBoxOpensInFrontOfTheSettingsDialog) {
    TOrvelta program(Services());
    ASSERT_TRUE(program.Started());
    ShowStripOverSettings(program);
    emit program.Form1().AboutRequested();
    TAbout& about = program.About();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(WaitAbove(&about, &program.Einstellungen()));
    EXPECT_TRUE(WaitAbove(&about, &program.Form1()));
    SaveScreen(QStringLiteral("about-over-settings"));
}

// The windows this program changed, framed by the window manager: each inside
// the screen with its texts whole, and a screenshot of the screen for a look.
TEST_F(WindowManagerTest, TheChangedWindowsAsTheWindowManagerShowsThem) {
    TOrvelta program(Services());
    ASSERT_TRUE(program.Started());
    TForm1& strip = program.Form1();
    strip.SetTimerEnabled(false);
    strip.show();
    strip.Button1Click();
    m_dialUp.Connect(QStringLiteral("Arcor"));
    for (int i = 0; i < 3; ++i) {
        m_clock.AddSecs(1);
        QCoreApplication::processEvents();
        strip.Timer1Timer();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ExpectTextsFit(&strip);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const auto look = [&](QWidget* window, const QString& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(window->frameGeometry()); }, 5000))
            << name.toStdString();
        ExpectTextsFit(window);
        SaveScreen(name);
    };

    // The error report without mail settings (no orvelta.ini beside the program).
    program.ErrorPost().Open();
    look(&program.ErrorPost(), QStringLiteral("error-report-without-mail"));
    program.ErrorPost().close();

    // The about box without links, in front of the strip.
    emit strip.AboutRequested();
    look(&program.About(), QStringLiteral("about-without-links"));
    EXPECT_TRUE(WaitAbove(&program.About(), &strip));
    program.About().close();

    // The settings dialog with its user list opened by a click on its text.
    emit strip.SettingsRequested();
    TEinstellungen& settings = program.Einstellungen();
    look(&settings, QStringLiteral("settings"));
    QTest::mouseClick(settings.ComboBox1->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.ComboBox1->view()->window()));
    SaveScreen(QStringLiteral("settings-user-list-open"));
    settings.ComboBox1->hidePopup();
    settings.close();
}

class PlacementTest : public WindowManagerTest {};

// The strip where the user left it, collapsed (as it starts) and expanded.
TEST_F(PlacementTest, TheStatisticsWindowOpensInsideTheScreenBesideTheStrip) {
    WriteSetting(QStringLiteral("left"), 40);
    WriteSetting(QStringLiteral("top"), 40);
    TOrvelta program(Services());
    ASSERT_TRUE(program.Started());
    TForm1& strip = program.Form1();
    strip.SetTimerEnabled(false);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    TStatistik& window = program.Statistik();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool expanded : {false, true}) {
        if (expanded)
            strip.Button1Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip.frameGeometry().topLeft() == QPoint(40, 40); }, 5000));
        emit strip.StatisticsRequested();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Once the window manager has framed and placed it.
        const bool placed = QTest::qWaitFor(
            [&] {
                return window.frameGeometry() != window.geometry() && available.contains(window.frameGeometry()) &&
                       !window.frameGeometry().intersects(strip.frameGeometry());
            },
            5000);
        const QRect frame = window.frameGeometry();
        const auto where = [&] {
            return QStringLiteral("%1: window %2,%3 %4x%5, strip %6,%7 %8x%9")
                .arg(expanded ? "expanded" : "collapsed")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(strip.x())
                .arg(strip.y())
                .arg(strip.width())
                .arg(strip.height())
                .toStdString();
        };
        if (!expanded || available.height() >= 768) {
            EXPECT_TRUE(placed) << where();
        } else {
            // An expanded strip leaves no band of 800x600 large enough: the window
            // stands inside the screen, its heading clear of the strip where it can be.
            EXPECT_TRUE(available.contains(frame)) << where();
        }
        SaveScreen(QStringLiteral("statistics-%1-strip").arg(expanded ? "expanded" : "collapsed"));
        window.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
    }
}

} // namespace
} // namespace orvelta::test
