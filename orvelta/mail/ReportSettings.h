#pragma once
// The settings of the error report mail, from "orvelta.ini" beside the program:
//
//   [Report]
//   MailHost=mail.example.com      host for POP3 and SMTP
//   PopUser=report                 the POP3 account that authorises the sending
//   PopPassword=...                its password (never logged or shown)
//   Sender=report@example.com      sender mailbox
//   SenderName=Orvelta             display name of the sender
//   Recipient=support@example.com  the support mailbox
//   ; optional, for servers that need them:
//   Encryption=none                "starttls": STLS for POP3 and STARTTLS for SMTP,
//                                  with the server's certificate checked
//   PopPort=110
//   SmtpPort=25
//   SmtpUser=                      when set, SMTP AUTH (PLAIN, else LOGIN) with
//   SmtpPassword=                  these credentials
//
// None of the six settings has a built-in value. Values are trimmed of blanks,
// except the passwords. The file is UTF-8, or Windows-1252 when it is not.

#include <QString>

namespace orvelta::mail {

struct TReportSettings {
    QString ReportMailHost;
    QString ReportPopUser;
    QString ReportPopPassword;
    QString ReportSender;
    QString ReportSenderName;
    QString ReportRecipient;

    bool StartTls = false;
    int PopPort = 110;
    int SmtpPort = 25;
    QString SmtpUser;
    QString SmtpPassword;

    // How long the exchange waits for a connection or a reply.
    int TimeoutMs = 60000;

    // Empty when the settings can be used; otherwise what is missing or wrong,
    // in English, for the log (it never holds a password).
    QString Problem;
};

inline constexpr const char* kReportSettingsFile = "orvelta.ini";

// Reads programDir/orvelta.ini. A missing file or section leaves every setting
// empty, which Problem reports.
TReportSettings ReadReportSettings(const QString& programDir);

// Checks a mailbox address for use in SMTP commands and headers: printable
// ASCII, one "@" with text on both sides, no blanks, angle brackets, quotes,
// commas or semicolons.
bool IsPlainMailbox(const QString& address);

} // namespace orvelta::mail
