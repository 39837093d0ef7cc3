// TErrorPostFrm driven by objectName: the opening, the offline refusal, the
// sending with its progress captions, closing refused while sending, an
// opening during sending, the failure message that keeps the report, and the
// text file instead of a mail when there are no mail settings. Real Dovecot
// and Exim (mail fixture) for what a user meets; a scripted server to hold a
// reply back.
#include "ErrorReportDialog.h"

#include "Application.h"
#include "WindowFixture.h"

#include "Engine.h"
#include "MainWindowOps.h"
#include "MemorySecretStore.h"
#include "OnlineState.h"
#include "QtGermanTexts.h"
#include "ReportSender.h"
#include "ScriptedMailServer.h"
#include "ServicePorts.h"
#include "TestFiles.h"
#include "WidgetTest.h"
#include "fake/FakeDialUp.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvelta;

namespace {

// Connection probe that reports no connection with zero flags. The engine in TOps is built with
// it, so the dialog tests do not depend on whether the machine running them is online.
class TNeverOnline : public TOnlineState {
public:
    bool GetConnectedState(std::uint32_t& flags) override {
        flags = 0;
        return false;
    }
};

// The main window's operations as far as the dialog uses them: the connection
// state text.
class TOps : public TMainWindowOps {
public:
    explicit TOps(const QString& programDir) : m_engine(m_clock, m_dialUp, m_online, programDir) {}
    // The text by which a test chooses the dialog's view of the line. The default "Modem" lets a
    // send go ahead; "keine Verbindung" makes Button1 refuse with a message.
    QString ConnectionState = QStringLiteral("Modem");

    TEngine& Engine() override { return m_engine; }
    SecretStore& Secrets() override { return m_secrets; }
    bool LoadTarifFile() override { return true; }
    bool SaveTarifFile() override { return true; }
    void FindActiveTarif() override {}
    void RefreshOverview() override {}
    void BuildDialMenu() override {}
    QString GetConnectionState() override {
        ++StateQueries;
        return ConnectionState;
    }
    void GetEntries() override {}
    void SetTimerEnabled(bool) override {}
    bool TimerEnabled() const override { return true; }
    bool WriteCurrentUser(const QString&) override { return true; }
    void OpenHelp() override {}
    int StateQueries = 0;

private:
    // The clock, the dial-up and the online probe must stand before m_engine. Members are built in
    // the order of declaration and m_engine's constructor takes the three, so moving it up would
    // hand it objects that do not exist yet.
    TManualClock m_clock;
    TFakeDialUp m_dialUp;
    TNeverOnline m_online;
    MemorySecretStore m_secrets;
    TEngine m_engine;
};

// The darkest grey level inside a control's frame: its caption's colour.
int DarkestInside(QWidget* control) {
    const QImage image = control->grab().toImage();
    // Starts at white. A control of 12 pixels or fewer in either direction has nothing inside the
    // margin and yields 255, which would pass the grey check and fail the black one.
    int darkest = 255;
    // Six pixels are left out on each side, because a dark frame line would otherwise pass for the
    // caption. The tests expect below 60 for an enabled button and above 80 for a disabled one.
    for (int y = 6; y < image.height() - 6; ++y)
        for (int x = 6; x < image.width() - 6; ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// The address in this text is the Recipient that WriteSettings puts into orvelta.ini, so the two
// have to be changed together. Without settings the same sentence appears with nothing in the
// address's place.
const QString kFailure = u"Fehler beim Senden des Formulars. Versuchen Sie es zu einem späteren Zeitpunkt bitte noch "
                         u"einmal oder schreiben Sie direkt an support@example.org. Danke!"_qs;

class ErrorReportDialog : public ::testing::Test {
protected:
    // orvelta.ini lies beside the program, the data files elsewhere (as in a packaged install).
    QTemporaryDir m_dir;
    QTemporaryDir m_dataDir;
    TOps m_ops{m_dataDir.path()};
    // The running system as os-release names it.
    const QString m_osRelease = [this] {
        const QString path = QDir(m_dataDir.path()).filePath("os-release");
        WriteFile(path, "NAME=Testix\nPRETTY_NAME=\"Testix 7 (Probe)\"\n");
        return path;
    }();
    TErrorPostFrm m_form{m_ops, m_dir.path(), mail::RunReportExchange, {m_osRelease}};
    ModalDriver m_modals;

    QComboBox* ComboBox1() { return Find<QComboBox>(&m_form, "ComboBox1"); }
    QPlainTextEdit* Memo1() { return Find<QPlainTextEdit>(&m_form, "Memo1"); }
    QPushButton* Button1() { return Find<QPushButton>(&m_form, "Button1"); }
    QPushButton* Button2() { return Find<QPushButton>(&m_form, "Button2"); }
    QPushButton* Button3() { return Find<QPushButton>(&m_form, "Button3"); }
    QLabel* Notice() { return Find<QLabel>(&m_form, "Label3"); }

    // orvelta.ini beside the program, [Report] for the mail fixture's servers
    // (or the given ports); the first of two equal keys counts, so overrides come first.
    void WriteSettings(const QByteArray& overrides = {}) {
        WriteSettings(overrides, ::test::ServicePort("mail", "POP3_PORT"), ::test::ServicePort("mail", "SMTP_PORT"));
    }
    void WriteSettings(const QByteArray& overrides, int popPort, int smtpPort) {
        WriteFile(QDir(m_dir.path()).filePath("orvelta.ini"),
                  "[Report]\r\n" + overrides +
                      "MailHost=127.0.0.1\r\nPopUser=tester\r\nPopPassword=secret\r\n"
                      "Sender=orvelta@example.org\r\nSenderName=Orvelta\r\nRecipient=support@example.org\r\n"
                      "PopPort=" +
                      QByteArray::number(popPort) + "\r\nSmtpPort=" + QByteArray::number(smtpPort) + "\r\n");
    }

    // The state every opening must produce while no report is under way. "Bitte auswählen" is the
    // text of the editable box and not one of its six items, so it is compared as text and not as
    // an index.
    void ExpectReset() {
        EXPECT_TRUE(m_form.isVisible());
        EXPECT_EQ(Button1()->text(), "Absenden");
        EXPECT_TRUE(Button1()->isEnabled());
        EXPECT_TRUE(Button2()->isEnabled());
        EXPECT_EQ(Memo1()->toPlainText(), "\nSchreiben Sie hier bitte Ihre Fehlermeldung hinein!\n\nVielen Dank!");
        EXPECT_EQ(ComboBox1()->currentText(), u"Bitte auswählen"_qs);
    }

    bool WaitHidden(int ms = 20000) {
        return QTest::qWaitFor([&] { return !m_form.isVisible(); }, ms);
    }
    // A failed send has ended: its message answered, the dialog editable again.
    bool WaitFailureAnswered(int ms = 20000) {
        return QTest::qWaitFor([&] { return !m_modals.Messages.isEmpty() && Button2()->isEnabled(); }, ms);
    }
};

} // namespace

TEST_F(ErrorReportDialog, OpeningResetsTheControls) {
    WriteSettings();
    m_form.Open();
    EXPECT_EQ(m_form.windowTitle(), "Fehlerbericht");
    EXPECT_EQ(Find<QWidget>(&m_form, "Label1")->property("text").toString(), "Betriebsystem:");
    EXPECT_EQ(Find<QWidget>(&m_form, "Label2")->property("text").toString(), "Fehlerbericht:");
    EXPECT_EQ(Button2()->text(), "Abbrechen");
    EXPECT_TRUE(ComboBox1()->isEditable());
    QStringList items;
    for (int i = 0; i < ComboBox1()->count(); ++i)
        items << ComboBox1()->itemText(i);
    // The running system first.
    EXPECT_EQ(items, (QStringList{"Testix 7 (Probe)", "Win98", "WinME", "WinNT 3", "WinNT 4", "Win2k", "WinXP"}));
    // With mail settings: no notice, no "Speichern...".
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_FALSE(Button3()->isVisible());
    EXPECT_TRUE(Button1()->isVisible());
    ComboBox1()->showPopup();
    SaveScreenshot(ComboBox1()->view()->window(), "error-report-systems");
    ComboBox1()->hidePopup();
    // Button1 "Absenden" at the right of Button2, both at the bottom right.
    EXPECT_LT(Button2()->geometry().right(), Button1()->geometry().left());
    EXPECT_GT(Button1()->geometry().top(), Memo1()->geometry().bottom());
    ExpectReset();
    ExpectTextsFit(&m_form);
    SaveScreenshot(&m_form, "error-report-editing");
    for (QPushButton* button : {Button1(), Button2()})
        EXPECT_LT(DarkestInside(button), 60) << button->objectName().toStdString(); // black captions while enabled

    // Typed contents go on the next opening, also when the dialog is still shown.
    ComboBox1()->setEditText("Linux");
    Memo1()->setPlainText("Absturz");
    m_form.Open();
    ExpectReset();
    ClickByName(&m_form, "Button2");
    EXPECT_FALSE(m_form.isVisible());
    m_form.Open();
    ExpectReset();
}

TEST_F(ErrorReportDialog, OfflineRefusalChangesNothing) {
    TScriptedMailServer pop("pop");
    // Both ports lead to the same scripted server, so a connection attempt of either protocol
    // would be counted in pop.Connections.
    WriteSettings({}, pop.Port(), pop.Port());
    m_ops.ConnectionState = "keine Verbindung";
    m_form.Open();
    Memo1()->setPlainText("Mein Bericht");
    ClickByName(&m_form, "Button1");
    EXPECT_EQ(m_modals.Messages, QStringList{"Stellen Sie bitte zuerst eine Verbindung zum Internet her!"});
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_TRUE(Button1()->isEnabled());
    EXPECT_TRUE(Button2()->isEnabled());
    EXPECT_EQ(Button1()->text(), "Absenden");
    EXPECT_EQ(Memo1()->toPlainText(), "Mein Bericht");
    // Gives an exchange started in the background time to connect; without the wait the count
    // could be 0 merely because it was read too early.
    QTest::qWait(200);
    EXPECT_EQ(pop.Connections, 0);
}

TEST_F(ErrorReportDialog, SendingShowsProgressRefusesClosingAndSurvivesAnOpening) {
    // Both servers write into this one list, which makes the order of events across the two
    // connections visible. It must outlive them, so it is declared first.
    QStringList log;
    TScriptedMailServer pop("pop", &log), smtp("smtp", &log);
    pop.Greeting = "+OK\r\n";
    pop.Replies = {{"USER", "+OK\r\n"}, {"PASS", "+OK\r\n"}, {"QUIT", "+OK\r\n"}};
    smtp.Greeting = "220 scripted\r\n";
    smtp.Replies = {{"EHLO", "250 scripted\r\n"},
                    {"MAIL", "250 ok\r\n"},
                    {"RCPT", "250 ok\r\n"},
                    {"DATA", "354 go\r\n"},
                    {"QUIT", "221 bye\r\n"}};
    smtp.AfterData = {}; // held back until the test has looked at the sending state
    WriteSettings({}, pop.Port(), smtp.Port());

    QStringList captions;
    auto* sender = m_form.findChild<mail::TReportSender*>();
    ASSERT_NE(sender, nullptr);
    // The slot notes the caption the button has at that moment. Qt calls slots in the order of
    // their connection, so the button's own update has to be connected earlier; otherwise the list
    // would begin with "Absenden" and lack "100%".
    QObject::connect(sender, &mail::TReportSender::SendProgress, &m_form, [&] { captions << Button1()->text(); });

    m_form.Open();
    ComboBox1()->setEditText("Debian 12");
    Memo1()->setPlainText("Zeile 1\nZeile 2");
    ClickByName(&m_form, "Button1");
    // Checked before the event loop runs again: the buttons are locked within the click itself,
    // which leaves no gap for a second one.
    EXPECT_FALSE(Button1()->isEnabled());
    EXPECT_FALSE(Button2()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("smtp data"); }, 10000));
    // Lets progress signals still waiting in the event queue reach the button before the captions
    // are compared.
    QTest::qWait(50);
    // "100%" is reached while the server's answer to the message is still held back, so it marks
    // the end of the transfer and not a success.
    EXPECT_EQ(captions, (QStringList{"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"}));
    ExpectTextsFit(&m_form);
    SaveScreenshot(&m_form, "error-report-sending");
    // Disabled, and looking so: their captions are drawn grey, not black.
    for (QPushButton* button : {Button1(), Button2()})
        EXPECT_GT(DarkestInside(button), 80) << button->objectName().toStdString();

    // Every way of closing is refused while sending.
    m_form.close();
    // The close request, the Escape key and a direct reject() enter the dialog by different ways,
    // so each one is tried.
    QTest::keyClick(&m_form, Qt::Key_Escape);
    m_form.reject();
    EXPECT_TRUE(m_form.isVisible());
    // A second "Absenden" while sending starts nothing.
    m_form.Button1Click();
    // Button1Click() was called directly because a disabled button takes no clicks; the guard
    // under test is the one inside the method. The single connection is that of the running
    // exchange.
    EXPECT_EQ(pop.Connections, 1);
    EXPECT_TRUE(m_modals.Messages.isEmpty());
    // An opening only brings the dialog forward.
    m_form.Open();
    EXPECT_EQ(Button1()->text(), "100%");
    EXPECT_FALSE(Button1()->isEnabled());
    EXPECT_FALSE(Button2()->isEnabled());
    EXPECT_EQ(Memo1()->toPlainText(), "Zeile 1\nZeile 2");
    // The memo's "\n" must have become "\r\n" in the mail, and the system's name typed into the
    // box stands above the text.
    EXPECT_TRUE(smtp.Data.contains("\r\nBetriebssystem:Debian 12\r\n\r\nFehlerbericht:\r\nZeile 1\r\nZeile 2\r\n"));

    smtp.SendNow("250 queued\r\n");
    ASSERT_TRUE(WaitHidden());
    EXPECT_TRUE(m_modals.Messages.isEmpty());
    // The POP3 session stays open during the whole SMTP exchange and is ended last, after the
    // message has been accepted.
    EXPECT_EQ(log.last(), "pop QUIT");
    m_form.Open();
    ExpectReset();
}

TEST_F(ErrorReportDialog, AReportReachesTheSupportMailbox) {
    WriteSettings();
    // A fresh token in each run picks out this report among other mails in the fixture's mailbox.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_form.Open();
    ComboBox1()->setEditText(u"Ubuntu 24.04 für Büros"_qs);
    // A line holding a lone dot ends the message in SMTP. It has to be sent with a second dot and
    // arrive as one; otherwise the "Kennung" line would be cut off.
    Memo1()->setPlainText("Absturz beim Start\n.\nKennung " + token);
    ClickByName(&m_form, "Button1");
    ASSERT_TRUE(WaitHidden());
    EXPECT_TRUE(m_modals.Messages.isEmpty());

    const QByteArray delivered = DeliveredMessage(token);
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_TRUE(delivered.contains("\nSubject: Fehlerbericht\n"));
    EXPECT_TRUE(delivered.contains("\nTo: <support@example.org>\n"));
    EXPECT_TRUE(delivered.contains("\nFrom: \"Orvelta\" <orvelta@example.org>\n"));
    // The body arrives in Latin-1: "ü" is the single byte FC, so "für" is f, FC, r. A body sent as
    // UTF-8 would carry two bytes there and fail.
    EXPECT_TRUE(delivered.contains("\n\nBetriebssystem:Ubuntu 24.04 f\xfcr B\xfcros\n\nFehlerbericht:\n"
                                   "Absturz beim Start\n.\nKennung " +
                                   token.toLatin1() + "\n"));
}

TEST_F(ErrorReportDialog, AFailedSendKeepsTheReportForAnotherTry) {
    WriteSettings("PopPassword=wrong\r\n");
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_form.Open();
    ComboBox1()->setEditText("Debian 12");
    Memo1()->setPlainText("Lange geschrieben\nKennung " + token);
    ClickByName(&m_form, "Button1");
    ASSERT_TRUE(WaitFailureAnswered());
    EXPECT_EQ(m_modals.Messages, QStringList{kFailure});
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(ComboBox1()->currentText(), "Debian 12");
    EXPECT_EQ(Memo1()->toPlainText(), "Lange geschrieben\nKennung " + token);
    EXPECT_EQ(Button1()->text(), "Absenden");
    EXPECT_TRUE(Button1()->isEnabled());
    // Now also a text file can take it.
    EXPECT_TRUE(Button3()->isVisible());
    EXPECT_TRUE(Button3()->isEnabled());
    ExpectTextsFit(&m_form);
    SaveScreenshot(&m_form, "error-report-after-failure");

    // Once the login works, the same report goes out.
    m_modals.Messages.clear();
    WriteSettings();
    ClickByName(&m_form, "Button1");
    ASSERT_TRUE(WaitHidden());
    EXPECT_TRUE(m_modals.Messages.isEmpty());
    EXPECT_TRUE(DeliveredMessage(token).contains("Lange geschrieben\nKennung " + token.toLatin1()));
    m_form.Open();
    ExpectReset();
    EXPECT_FALSE(Button3()->isVisible());
}

TEST_F(ErrorReportDialog, WithoutMailSettingsItSaysSoAndSavesATextFile) {
    common::InstallQtGermanTexts();
    // The file dialog starts in the home folder and keeps its history in the
    // settings folder: both private to the test.
    const QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // The orvelta.ini the program ships has no [Report] section.
    WriteFile(QDir(m_dir.path()).filePath("orvelta.ini"), ReadFile(QStringLiteral(ORVELTA_SHIPPED_INI)));
    m_form.Open();
    ExpectReset();
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), u"Für das Absenden fehlen die Mail-Einstellungen. Speichern Sie den Bericht als "
                                u"Textdatei und schicken Sie ihn selbst an den Hersteller."_qs);
    EXPECT_FALSE(Button1()->isVisible());
    EXPECT_TRUE(Button3()->isVisible());
    EXPECT_EQ(Button3()->text(), "Speichern...");
    EXPECT_GT(Memo1()->geometry().top(), Notice()->geometry().bottom());
    EXPECT_GT(Button3()->geometry().left(), Button2()->geometry().right()); // where "Absenden" stood
    ExpectTextsFit(&m_form);
    SaveScreenshot(&m_form, "error-report-without-mail");

    // A file that cannot be written (not even by root): the message, and the report stays.
    ComboBox1()->setEditText(u"Debian GNU/Linux 12 für Büros"_qs);
    Memo1()->setPlainText(u"Zeile ä\nZeile 2"_qs);
    QString target = QStringLiteral("/sys/bericht.txt");
    int dialogs = 0;
    m_modals.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        ++dialogs;
        ExpectGermanFileDialog(dialog);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        AcceptFileDialogWith(dialog, target);
        return true;
    };
    ClickByName(&m_form, "Button3");
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(m_modals.Messages.size(), 1);
    EXPECT_TRUE(m_modals.Messages[0].startsWith("Der Bericht konnte nicht gespeichert werden: "));
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(Memo1()->toPlainText(), u"Zeile ä\nZeile 2"_qs);

    target = QDir(m_dataDir.path()).filePath("bericht.txt");
    ClickByName(&m_form, "Button3");
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(m_form.isVisible());
    EXPECT_EQ(ReadFile(target),
              u"Betriebssystem:Debian GNU/Linux 12 für Büros\n\nFehlerbericht:\nZeile ä\nZeile 2\n"_qs.toUtf8());

    // The recipient, when the publisher gave one, is named.
    WriteFile(QDir(m_dir.path()).filePath("orvelta.ini"), "[Report]\r\nRecipient=support@example.org\r\n");
    m_form.Open();
    EXPECT_TRUE(Notice()->text().endsWith("schicken Sie ihn selbst an support@example.org."));
}

TEST_F(ErrorReportDialog, SettingsGoneBeforeTheSendTurnTheDialogToTheTextFile) {
    WriteSettings();
    m_form.Open();
    Memo1()->setPlainText("Mein Bericht");
    QFile::remove(QDir(m_dir.path()).filePath("orvelta.ini"));
    ClickByName(&m_form, "Button1");
    EXPECT_TRUE(m_modals.Messages.isEmpty());
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_FALSE(Button1()->isVisible());
    EXPECT_TRUE(Button3()->isVisible());
    EXPECT_EQ(Memo1()->toPlainText(), "Mein Bericht");
}

namespace {
class ErrorReportMenu : public orvelta::test::WindowFixture {};
} // namespace

TEST_F(ErrorReportMenu, TheStripMenuOpensTheResetDialog) {
    TOrvelta program(Services());
    // Must hold before the dialog and the window are asked for, so a failed start ends the test
    // here.
    ASSERT_TRUE(program.Started());
    TErrorPostFrm& form = program.ErrorPost();
    EXPECT_FALSE(form.isVisible());
    MenuAction(program.Form1().PopupMenu2(), QStringLiteral("Fehlerbericht erstellen"))->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Find<QPushButton>(&form, "Button1")->text(), "Absenden");
}
