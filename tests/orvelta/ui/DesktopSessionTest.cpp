// The strip on a real desktop: an X server under a window manager (openbox on
// Xvfb), or a Wayland compositor's XWayland (scripts/services/with-wayland.sh).
// What the user sees is asked of the X server and its window manager: where
// the strip stands, what it told the manager about itself, and whether it is
// stacked above another window that covers its place.
#include "WidgetTest.h"
#include "WindowFixture.h"
#include "XWindowFacts.h"

#include <QDir>
#include <QScreen>
#include <QTest>

namespace orvelta::test {
namespace {

const QPoint kSavedPlace(40, 40);

// The session the test runs in, as its wrapper names it (ORVELTA_SESSION:
// openbox, kwin, mutter, weston, sway).
QString Session() {
    const QString name = qEnvironmentVariable("ORVELTA_SESSION");
    return name.isEmpty() ? QStringLiteral("x11") : name;
}

std::string Describe(const QRect& rect) {
    return QStringLiteral("%1x%2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y())
        .toStdString();
}

class DesktopSessionTest : public WindowFixture {
protected:
    void SetUp() override {
        if (!xfacts::OnX11())
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
        WriteSetting(QStringLiteral("left"), kSavedPlace.x());
        WriteSetting(QStringLiteral("top"), kSavedPlace.y());
    }

    // Waits until the server shows the strip at rect (the bound is generous:
    // on a loaded machine the window manager takes its time).
    bool ShownAt(const QRect& rect) {
        return QTest::qWaitFor([&] { return xfacts::Viewable(*m_form) && xfacts::ServerGeometry(*m_form) == rect; },
                               10000);
    }
    QRect Collapsed() const { return QRect(kSavedPlace, QSize(TForm1::kWidth, TForm1::kCollapsedHeight)); }
    QRect Expanded() const { return QRect(kSavedPlace, QSize(TForm1::kWidth, TForm1::kExpandedHeight)); }

    void SaveScreen(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVELTA_SCREENSHOT_DIR));
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QStringLiteral(ORVELTA_SCREENSHOT_DIR "/") + Session() + QLatin1Char('-') +
                                       name + QStringLiteral(".png"));
    }
};

TEST_F(DesktopSessionTest, TheFirstExpandKeepsTheSavedPlace) {
    // The expand comes first thing once the strip is there, just after the
    // window manager placed the new window; it used to land at 0,0 in most
    // starts under openbox.
    for (int start = 1; start <= 11; ++start) {
        TForm1& form = Start();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(ShownAt(Collapsed())) << "start " << start;
        form.Button1Click();
        ASSERT_TRUE(ShownAt(Expanded())) << "start " << start << ": " << Describe(xfacts::ServerGeometry(form));
        EXPECT_EQ(form.pos(), kSavedPlace) << "start " << start;
        form.Button1Click();
        ASSERT_TRUE(ShownAt(Collapsed())) << "start " << start << ": " << Describe(xfacts::ServerGeometry(form));
    }
    EXPECT_EQ(ReadInteger(QStringLiteral("left")), kSavedPlace.x());
    EXPECT_EQ(ReadInteger(QStringLiteral("top")), kSavedPlace.y());
}

} // namespace
} // namespace orvelta::test
