// Which window stands in front, under a real window manager (openbox on
// Xvfb): a dialog the user opened stays in front of the always-on-top strip,
// after a message box, after the strip was put away and back, and the about
// box opens in front of an open settings dialog. The window manager's own
// stacking (_NET_CLIENT_LIST_STACKING) is what counts, not Qt's idea of it.
#include "AboutBox.h"
#include "Application.h"
#include "SettingsDialog.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QDir>
#include <QGuiApplication>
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

void SaveScreen(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVELTA_SCREENSHOT_DIR));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

class StackingTest : public WindowFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            GTEST_SKIP() << "needs an X server with a window manager (with-xvfb.sh WITH_WM=1)";
        AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    }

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

} // namespace
} // namespace orvelta::test
