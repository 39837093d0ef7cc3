// The report settings in orvelta.ini beside the program.
#include "ReportSettings.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvelta::mail;

namespace {

// The blanks around the host and in the password are deliberate. [Report] comes last, so that keys
// appended by a test fall into it. Tests also replace parts of this text, and a replace that finds
// nothing changes nothing, so the wording here and there must agree.
const QByteArray kComplete = "[About]\r\nHomepage=https://example.org\r\n"
                             "[Report]\r\nMailHost = mail.example.org \r\nPopUser=report\r\nPopPassword= p w \r\n"
                             "Sender=report@example.org\r\nSenderName=Orvelta Bericht\r\n"
                             "Recipient=support@example.org\r\n";

// The folder is deleted on return; the settings have been read by then.
TReportSettings Read(const QByteArray& ini) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("orvelta.ini"), ini);
    return ReadReportSettings(dir.path());
}

} // namespace

TEST(ReportSettings, ReadsTheReportSection) {
    const TReportSettings s = Read(kComplete);
    EXPECT_EQ(s.Problem, "");
    // Blanks around an ordinary value are cut off, unlike those of the password below.
    EXPECT_EQ(s.ReportMailHost, "mail.example.org");
    EXPECT_EQ(s.ReportPopUser, "report");
    EXPECT_EQ(s.ReportPopPassword, " p w "); // passwords keep their blanks
    EXPECT_EQ(s.ReportSender, "report@example.org");
    EXPECT_EQ(s.ReportSenderName, "Orvelta Bericht");
    EXPECT_EQ(s.ReportRecipient, "support@example.org");
    // From here on the keys are absent from the file: no encryption, the standard ports 110 and
    // 25, and no SMTP login, none of which counts as a problem.
    EXPECT_FALSE(s.StartTls);
    EXPECT_EQ(s.PopPort, 110);
    EXPECT_EQ(s.SmtpPort, 25);
    EXPECT_EQ(s.SmtpUser, "");
}

TEST(ReportSettings, OptionalKeys) {
    const TReportSettings s =
        Read(kComplete + "Encryption=STARTTLS\r\nPopPort=1110\r\nSmtpPort=587\r\nSmtpUser=u\r\nSmtpPassword=x\r\n");
    EXPECT_EQ(s.Problem, "");
    // The value is written in capitals here, so its case does not matter.
    EXPECT_TRUE(s.StartTls);
    EXPECT_EQ(s.PopPort, 1110);
    EXPECT_EQ(s.SmtpPort, 587);
    EXPECT_EQ(s.SmtpUser, "u");
    EXPECT_EQ(s.SmtpPassword, "x");
}

TEST(ReportSettings, ProblemsNameTheKeyAndNeverThePassword) {
    // Problem is compared whole, so a row also fails if a second complaint turns up. Several are
    // joined by "; ". An empty password counts as missing, and a renamed section as if all its
    // keys were. The ports 0 and 65536 lie just outside the range of 1 to 65535.
    const struct {
        QByteArray ini;
        QString problem;
    } cases[] = {
        {"", "MailHost is missing; PopUser is missing; PopPassword is missing; Sender is missing; "
             "SenderName is missing; Recipient is missing"},
        {QByteArray(kComplete).replace("PopPassword= p w ", "PopPassword="), "PopPassword is missing"},
        {QByteArray(kComplete).replace("[Report]", "[Other]"), "MailHost is missing; PopUser is missing; "
                                                               "PopPassword is missing; Sender is missing; "
                                                               "SenderName is missing; Recipient is missing"},
        {kComplete + "Encryption=ssl\r\n", "Encryption must be none or starttls"},
        {kComplete + "PopPort=0\r\n", "PopPort is not a port number"},
        {kComplete + "SmtpPort=65536\r\n", "SmtpPort is not a port number"},
        {kComplete + "SmtpUser=u\r\n", "SmtpUser and SmtpPassword go together"},
        {QByteArray(kComplete).replace("support@example.org", "Support <s@e.org>"),
         "Recipient is not a mailbox address"},
        {QByteArray(kComplete).replace("report@example.org", "a@b@c"), "Sender is not a mailbox address"},
        {QByteArray(kComplete).replace("report@example.org", "@b"), "Sender is not a mailbox address"},
        {QByteArray(kComplete).replace("mail.example.org", "mail/x?y"), "MailHost is not a host name"},
    };
    for (const auto& c : cases) {
        const TReportSettings s = Read(c.ini);
        EXPECT_EQ(s.Problem, c.problem) << c.ini.toStdString();
        EXPECT_FALSE(s.Problem.contains(" p w "));
    }
}

TEST(ReportSettings, NoFileMeansNothingIsSet) {
    QTemporaryDir dir;
    // The folder exists but the file does not. Problem must then be set, because that is what
    // keeps the exchange from connecting.
    const TReportSettings s = ReadReportSettings(dir.path());
    EXPECT_TRUE(s.ReportMailHost.isEmpty());
    EXPECT_FALSE(s.Problem.isEmpty());
}
