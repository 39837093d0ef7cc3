/*
 * Reads the report settings from an INI file in the program's folder and checks them.
 * ReadReportSettings returns an object in any case and collects what is wrong in Problem;
 * RunReportExchange refuses to connect unless that is empty. A file that cannot be opened gets no
 * message of its own but shows up as missing values.
 */
#include "ReportSettings.h"

#include "IniText.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace orvelta::mail {

namespace {

// A host name or an IP address as it may follow a connect: no blanks, controls or URL syntax.
bool IsPlainHost(const QString& host) {
    // The colon admits IPv6 addresses such as "::1"; a slash, an "@" or a bracket is refused.
    for (QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'_'))
            return false;
    }
    return !host.isEmpty();
}

// A line break would end the protocol line early and make the rest a command of its own; NUL
// separates the fields of AUTH PLAIN.
bool NoLineBreak(const QString& text) {
    return !text.contains(QChar(u'\r')) && !text.contains(QChar(u'\n')) && !text.contains(QChar(u'\0'));
}

} // namespace

bool IsPlainMailbox(const QString& address) {
    const qsizetype at = address.indexOf(QChar(u'@'));
    // Needs exactly one "@" with text on both sides: "joe" gives -1, "@b" gives 0, "a@b@c" has
    // different first and last positions, and in "joe@" it is the last character.
    if (at <= 0 || at != address.lastIndexOf(QChar(u'@')) || at == address.size() - 1 || address.size() > 254)
        return false;
    for (QChar c : address) {
        // Printable ASCII only, so the later toLatin1 loses nothing, and no angle bracket can
        // close the address early in MAIL FROM or RCPT TO.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("<>\"(),;:[]\\").contains(c))
            return false;
    }
    return true;
}

TReportSettings ReadReportSettings(const QString& programDir) {
    TReportSettings s;
    QFile file(QDir(programDir).filePath(QString::fromLatin1(kReportSettingsFile)));
    IniText ini;
    if (file.open(QIODevice::ReadOnly))
        ini = IniText::parse(file.readAll());
    const QString section = QStringLiteral("Report");
    auto text = [&](const char* key) { return ini.value(section, QString::fromLatin1(key), QString()).trimmed(); };
    // Passwords are not trimmed, since a blank at either end may belong to them.
    auto secret = [&](const char* key) { return ini.value(section, QString::fromLatin1(key), QString()); };

    s.ReportMailHost = text("MailHost");
    s.ReportPopUser = text("PopUser");
    s.ReportPopPassword = secret("PopPassword");
    s.ReportSender = text("Sender");
    s.ReportSenderName = text("SenderName");
    s.ReportRecipient = text("Recipient");
    s.SmtpUser = text("SmtpUser");
    s.SmtpPassword = secret("SmtpPassword");

    QStringList problems;
    auto port = [&](const char* key, int fallback) {
        const QString value = text(key);
        if (value.isEmpty())
            return fallback;
        bool ok = false;
        const int number = value.toInt(&ok);
        // An empty value takes the fallback silently, while "0", "70000" or "abc" is a problem.
        // The fallback is returned then too, so that reading goes on and further problems are
        // found.
        if (!ok || number < 1 || number > 65535) {
            problems << QStringLiteral("%1 is not a port number").arg(QString::fromLatin1(key));
            return fallback;
        }
        return number;
    };
    s.PopPort = port("PopPort", 110);
    s.SmtpPort = port("SmtpPort", 25);

    // Case does not matter, but an unknown word is a problem rather than "none", so a misspelt
    // "starttls" cannot lead to sending without TLS.
    const QString encryption = text("Encryption").toLower();
    if (encryption == QLatin1String("starttls"))
        s.StartTls = true;
    else if (!encryption.isEmpty() && encryption != QLatin1String("none"))
        problems << QStringLiteral("Encryption must be none or starttls");

    // The entries refer to fields of s, so the fields must be filled before the loop reads them.
    const struct {
        const char* key;
        const QString& value;
    } required[] = {{"MailHost", s.ReportMailHost},       {"PopUser", s.ReportPopUser},
                    {"PopPassword", s.ReportPopPassword}, {"Sender", s.ReportSender},
                    {"SenderName", s.ReportSenderName},   {"Recipient", s.ReportRecipient}};
    for (const auto& r : required) {
        if (r.value.isEmpty())
            problems << QStringLiteral("%1 is missing").arg(QString::fromLatin1(r.key));
    }
    // The format checks skip empty values, which are already reported as missing.
    if (!s.ReportMailHost.isEmpty() && !IsPlainHost(s.ReportMailHost))
        problems << QStringLiteral("MailHost is not a host name");
    if (!s.ReportSender.isEmpty() && !IsPlainMailbox(s.ReportSender))
        problems << QStringLiteral("Sender is not a mailbox address");
    if (!s.ReportRecipient.isEmpty() && !IsPlainMailbox(s.ReportRecipient))
        problems << QStringLiteral("Recipient is not a mailbox address");
    // User names and passwords travel inside protocol lines.
    for (const QString* v : {&s.ReportPopUser, &s.ReportPopPassword, &s.SmtpUser, &s.SmtpPassword}) {
        if (!NoLineBreak(*v)) {
            // One entry is enough for all four values, and it does not show the value.
            problems << QStringLiteral("a user name or password holds a control character");
            break;
        }
    }
    // Both empty means no SMTP login and both set means AUTH; one alone is a problem.
    if (s.SmtpUser.isEmpty() != s.SmtpPassword.isEmpty())
        problems << QStringLiteral("SmtpUser and SmtpPassword go together");
    // Stays empty only if no check failed.
    s.Problem = problems.join(QStringLiteral("; "));
    return s;
}

} // namespace orvelta::mail
