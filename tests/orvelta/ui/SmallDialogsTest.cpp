// The first-start dialog and the about box, offscreen.
#include "AboutBox.h"
#include "Application.h"
#include "FirstStart.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace orvelta::test {
namespace {

// Clicks through the first-start dialog and the about box and checks what they open and when they
// close. Controls are found by their object names, and the addresses that the dialogs open collect
// in m_shell.Opened, where a test reads their number and order. The about box gets its links as a
// TAboutLinks, either read from orvelta.ini in the program folder or given directly, and its
// layout depends on which of them are empty. The last test makes the whole program instead and
// checks when it shows the two dialogs.
class SmallDialogsTest : public WindowFixture {};

TEST_F(SmallDialogsTest, FirstStartOpensTheHelpOrTheSettingsAndClosesEitherWay) {
    TForm1& form = Start();
    TFirstStartFrm start(form);
    start.show();
    ClickByName(&start, QStringLiteral("Button1")); // "Hilfe ansehen"
    EXPECT_FALSE(start.isVisible());
    // ASSERT, not EXPECT: the next line reads element 0, which an empty list doesn't have.
    ASSERT_EQ(m_shell.Opened.size(), 1);
    EXPECT_TRUE(m_shell.Opened[0].path().endsWith(QStringLiteral("/help/index.html")));

    // "zum Benutzerfenster wechseln": the settings dialog runs (modally, through
    // a direct connection) while the first-start dialog stays open behind it.
    bool openDuringSettings = false;
    QObject::connect(&start, &TFirstStartFrm::SettingsRequested, &start,
                     [&] { openDuringSettings = start.isVisible(); });
    // Closing has only hidden the dialog, so the same object is shown again for the second button.
    start.show();
    ClickByName(&start, QStringLiteral("Button2"));
    EXPECT_TRUE(openDuringSettings);
    EXPECT_FALSE(start.isVisible());
}

TEST_F(SmallDialogsTest, TheAboutBoxShowsTheLinksOfOrveltaIniAndOpensThem) {
    QFile ini(ProgramDir() + QStringLiteral("/orvelta.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[About]\nMail=support@example.org\nWeb=https://example.org/orvelta\nForum=\n");
    // Closed before Read(), since until then the text may still be in QFile's buffer and not in
    // the file.
    ini.close();
    const TAboutLinks links = TAboutLinks::Read(ProgramDir());
    EXPECT_EQ(links.Mail, QStringLiteral("support@example.org"));
    EXPECT_TRUE(links.Forum.isEmpty());

    TAbout about(links, m_shell);
    about.show();
    EXPECT_TRUE(Find<QLabel>(&about, QStringLiteral("MailLink"))->isVisible());
    EXPECT_FALSE(Find<QLabel>(&about, QStringLiteral("ForumLink"))->isVisible()); // no target, no link
    ClickByName(&about, QStringLiteral("MailLink"));
    ClickByName(&about, QStringLiteral("WebLink"));
    ASSERT_EQ(m_shell.Opened.size(), 2);
    // The address from the file gets "mailto:" in front; the web address, which has its scheme
    // already, arrives unchanged.
    EXPECT_EQ(m_shell.Opened[0], QUrl(QStringLiteral("mailto:support@example.org")));
    EXPECT_EQ(m_shell.Opened[1], QUrl(QStringLiteral("https://example.org/orvelta")));
    EXPECT_TRUE(about.isVisible());
    ClickByName(&about, QStringLiteral("Label1")); // the title closes the box
    EXPECT_FALSE(about.isVisible());
    about.show();
    ClickByName(&about, QStringLiteral("Button1"));
    EXPECT_FALSE(about.isVisible());
}

TEST_F(SmallDialogsTest, TheCaptionsBesideTheLinksLeaveTheAboutBoxOpen) {
    TAbout about({QStringLiteral("a@example.org"), QStringLiteral("example.org"), QStringLiteral("example.org/forum")},
                 m_shell);
    about.show();
    for (const char* caption : {"Label2", "Label3", "Label4"}) { // "E-Mail:", "Web-Site:", "Forum:"
        // A click on the title closes the box, but one on these captions must not: a click just
        // beside a link neither closes the box nor opens anything.
        ClickByName(&about, QString::fromLatin1(caption));
        EXPECT_TRUE(about.isVisible()) << caption;
    }
    EXPECT_TRUE(m_shell.Opened.isEmpty());
}

// A row without a target is left out, caption and all; the rows that stay
// close up under the picture and the title, and the licence text follows them.
TEST_F(SmallDialogsTest, TheAboutBoxLeavesOutRowsWithoutATarget) {
    // The last case reads the links from a program folder where this test has written no
    // orvelta.ini, and expects the same as for three empty targets.
    const struct {
        const char* what;
        TAboutLinks links;
        QStringList rows; // captions shown, top to bottom
    } cases[] = {
        {"all", {"a@example.org", "example.org", "example.org/forum"}, {"E-Mail:", "Web-Site:", "Forum:"}},
        {"web only", {"", "example.org", ""}, {"Web-Site:"}},
        {"mail and forum", {"a@example.org", "", "example.org/forum"}, {"E-Mail:", "Forum:"}},
        {"none", TAboutLinks::Read(ProgramDir()), {}},
    };
    for (const auto& c : cases) {
        TAbout about(c.links, m_shell);
        about.show();
        const auto* picture = Find<QLabel>(&about, QStringLiteral("Image1")); // beside the title
        const auto* licence = Find<QWidget>(&about, QStringLiteral("Memo1"));
        QStringList shown;
        // The lower edge of what has been placed so far: first the picture, then each visible row.
        // With an edge of 100 the next row must begin between 101 and 123. A hidden row doesn't
        // move the edge, so if its place were kept free, the row after it would fail the check.
        int bottom = picture->geometry().bottom();
        for (const auto& [caption, link] :
             {std::pair{"Label2", "MailLink"}, std::pair{"Label3", "WebLink"}, std::pair{"Label4", "ForumLink"}}) {
            const auto* captionLabel = Find<QLabel>(&about, QString::fromLatin1(caption));
            const auto* linkLabel = Find<QLabel>(&about, QString::fromLatin1(link));
            EXPECT_EQ(captionLabel->isVisible(), linkLabel->isVisible()) << c.what << " " << caption;
            if (!captionLabel->isVisible())
                continue;
            shown << captionLabel->text();
            EXPECT_EQ(linkLabel->y(), captionLabel->y()) << c.what;
            EXPECT_GT(captionLabel->y(), bottom) << c.what << " " << caption;
            EXPECT_LT(captionLabel->y(), bottom + 24) << c.what << " " << caption << ": no gap";
            bottom = captionLabel->geometry().bottom();
        }
        EXPECT_EQ(shown, c.rows) << c.what;
        // bottom is now the edge of the last visible row, or still that of the picture if no row
        // is shown.
        EXPECT_GT(licence->y(), bottom) << c.what;
        EXPECT_LT(licence->y(), bottom + 24) << c.what;
        // The lower edge stays fixed while the upper one follows the rows, so the licence text
        // grows taller as rows drop out.
        EXPECT_EQ(licence->geometry().bottom(), 357) << c.what; // above the notice line, as laid out
        ExpectTextsFit(&about);
        // The cases show 3, 1, 2 and 0 rows, so the number alone keeps their pictures apart;
        // another case with one of these numbers would overwrite a picture.
        SaveScreenshot(&about, QStringLiteral("about-%1-rows").arg(shown.size()));
    }
}

TEST_F(SmallDialogsTest, TheProgramMakesItsDialogsHiddenAndShowsThemOnRequest) {
    TOrvelta program(Services());
    EXPECT_TRUE(program.Started());
    EXPECT_FALSE(program.About().isVisible());
    EXPECT_FALSE(program.FirstStart().isVisible());
    // A first start: the first tick shows the first-start dialog, without waiting for it.
    program.Form1().SetTimerEnabled(false);
    // With the timer off, the call below is the only tick, and the clock is moved on by hand for
    // it.
    m_clock.AddSecs(1);
    program.Form1().Timer1Timer();
    // This line is reached with the dialog still open, so the tick didn't wait for an answer.
    EXPECT_TRUE(program.FirstStart().isVisible());
    MenuAction(program.Form1().PopupMenu1(), QStringLiteral("About"))->trigger();
    EXPECT_TRUE(program.About().isVisible());
}

} // namespace
} // namespace orvelta::test
