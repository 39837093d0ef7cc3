/*
 * Sends one report by logging in to POP3, handing the message to SMTP and then closing both
 * dialogues. TExchange holds the two connections and runs the steps in a fixed order, each waiting
 * for its reply before the next begins. A step that fails returns false or nullopt up to Run,
 * which lets Failed pick the reason and close both connections. The reason is either m_detail, set
 * when a server refuses or lacks something, or the connection's own error text.
 */
#include "ReportExchange.h"

#include "MailConnection.h"
#include "ReportMessage.h"

namespace orvelta::mail {

namespace {

// The extension keywords of an EHLO reply (the first word of every line but the greeting line).
bool HasExtension(const TSmtpReply& ehlo, QByteArrayView keyword, QByteArray* parameters = nullptr) {
    for (qsizetype i = 1; i < ehlo.Lines.size(); ++i) {
        const QByteArray& line = ehlo.Lines[i];
        const qsizetype blank = line.indexOf(' ');
        if (QByteArrayView(line).first(blank < 0 ? line.size() : blank).compare(keyword, Qt::CaseInsensitive) == 0) {
            // Upper case lets callers compare parameters exactly: the line "auth Plain login"
            // gives "PLAIN LOGIN".
            if (parameters)
                *parameters = blank < 0 ? QByteArray() : line.mid(blank + 1).toUpper();
            return true;
        }
    }
    return false;
}

class TExchange {
public:
    TExchange(const TReportSettings& settings, const std::function<void(int)>& progress, const std::atomic<bool>& abort)
        : m_s(settings), m_progress(progress),
          m_pop(settings.ReportMailHost, settings.PopPort, settings.TimeoutMs, abort),
          m_smtp(settings.ReportMailHost, settings.SmtpPort, settings.TimeoutMs, abort) {}

    // The POP3 session stays open while SMTP runs. The results of both quits are ignored, because
    // the server has already accepted the message.
    TExchangeResult Run(const QByteArray& message) {
        if (!PopLogin() || !SmtpSend(message))
            return Failed();
        // The message is on its way; the rest only ends the dialogues politely.
        SmtpQuit();
        PopQuit();
        return {true, {}};
    }

private:
    TExchangeResult Failed() {
        QString detail = m_detail;
        // A refusal leaves the connection itself without a failure, so m_detail goes first; the
        // connections' errors count only when no step has set it.
        if (detail.isEmpty())
            detail = !m_pop.Error().isEmpty() ? m_pop.Error() : m_smtp.Error();
        m_smtp.Close();
        m_pop.Close();
        return {false, detail};
    }

    // Returns false so that callers can refuse and return in one expression. Only the step's name
    // and the server's reply are kept, not the command, which may hold a password.
    bool Refused(const char* step, const QByteArray& reply) {
        m_detail = QStringLiteral("%1 refused: %2").arg(QString::fromLatin1(step), QString::fromLatin1(reply));
        return false;
    }

    bool PopCommand(const char* step, QByteArrayView line) {
        if (!m_pop.SendLine(line))
            return false;
        const std::optional<TPopReply> reply = m_pop.ReadPopReply();
        if (!reply)
            return false;
        return reply->Ok || Refused(step, "-ERR " + reply->Text);
    }

    bool PopLogin() {
        if (!m_pop.Connect())
            return false;
        const std::optional<TPopReply> greeting = m_pop.ReadPopReply();
        if (!greeting)
            return false;
        if (!greeting->Ok)
            return Refused("POP3 greeting", "-ERR " + greeting->Text);
        // STLS and the handshake come before USER and PASS, so that with StartTls set the login
        // travels through TLS. If either fails, no login is sent.
        if (m_s.StartTls && (!PopCommand("POP3 STLS", "STLS") || !m_pop.StartTls()))
            return false;
        return PopCommand("POP3 USER", "USER " + m_s.ReportPopUser.toUtf8()) &&
               PopCommand("POP3 login", "PASS " + m_s.ReportPopPassword.toUtf8());
    }

    void PopQuit() {
        m_pop.SendLine("QUIT") && m_pop.ReadPopReply();
        m_pop.Close();
    }

    // Sends a command (nothing for the greeting) and checks the reply code.
    std::optional<TSmtpReply> SmtpCommand(const char* step, QByteArrayView line, std::initializer_list<int> expected) {
        // After the connect and after the message data the server replies without a new command,
        // so an empty line means read only. A command must therefore never be empty.
        if (!line.isEmpty() && !m_smtp.SendLine(line))
            return std::nullopt;
        std::optional<TSmtpReply> reply = m_smtp.ReadSmtpReply();
        if (!reply)
            return std::nullopt;
        for (int code : expected) {
            if (reply->Code == code)
                return reply;
        }
        // A reply with an unexpected code is a refusal even when the code is positive: 250 does
        // not do where 354 is expected.
        Refused(step, QByteArray::number(reply->Code) + ' ' + reply->Lines.join(' '));
        return std::nullopt;
    }

    std::optional<TSmtpReply> Hello() {
        const QByteArray name = m_smtp.LocalAddressLiteral();
        if (!m_smtp.SendLine("EHLO " + name))
            return std::nullopt;
        std::optional<TSmtpReply> ehlo = m_smtp.ReadSmtpReply();
        if (!ehlo)
            return std::nullopt;
        if (ehlo->Code == 250)
            return ehlo;
        // A server that does not know EHLO (RFC 5321, 3.2): the old greeting, without extensions.
        if (ehlo->Code < 500 || m_s.StartTls || !m_s.SmtpUser.isEmpty()) {
            // HELO is no way out for a code below 500, nor when STARTTLS or a login is configured,
            // since both depend on the extension list that only EHLO gives.
            Refused("SMTP EHLO", QByteArray::number(ehlo->Code) + ' ' + ehlo->Lines.join(' '));
            return std::nullopt;
        }
        return SmtpCommand("SMTP HELO", "HELO " + name, {250});
    }

    // Prefers PLAIN, which needs one round trip, to LOGIN, which needs three. Without an AUTH line
    // mechanisms stays empty and neither is found.
    bool Authenticate(const TSmtpReply& ehlo) {
        QByteArray mechanisms;
        HasExtension(ehlo, "AUTH", &mechanisms);
        const QList<QByteArray> offered = mechanisms.split(' ');
        const QByteArray user = m_s.SmtpUser.toUtf8(), password = m_s.SmtpPassword.toUtf8();
        if (offered.contains("PLAIN")) {
            // PLAIN joins an empty authorization identity, the user and the password with NUL
            // bytes: user "joe" with password "pw" becomes "AGpvZQBwdw==".
            const QByteArray token = (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64();
            return SmtpCommand("SMTP AUTH", "AUTH PLAIN " + token, {235}).has_value();
        }
        if (offered.contains("LOGIN")) {
            // The server prompts with 334 for the user and again for the password; 235 confirms
            // the login.
            return SmtpCommand("SMTP AUTH", "AUTH LOGIN", {334}) && SmtpCommand("SMTP AUTH", user.toBase64(), {334}) &&
                   SmtpCommand("SMTP AUTH", password.toBase64(), {235});
        }
        m_detail = QStringLiteral("SMTP server offers neither AUTH PLAIN nor AUTH LOGIN");
        return false;
    }

    bool SmtpSend(const QByteArray& message) {
        if (!m_smtp.Connect() || !SmtpCommand("SMTP greeting", {}, {220}))
            return false;
        std::optional<TSmtpReply> ehlo = Hello();
        if (!ehlo)
            return false;
        if (m_s.StartTls) {
            if (!HasExtension(*ehlo, "STARTTLS")) {
                m_detail = QStringLiteral("SMTP server does not offer STARTTLS");
                return false;
            }
            // The second EHLO replaces the first answer, because a server may offer other
            // extensions once TLS is on, often AUTH among them. Authenticate and the 8BITMIME test
            // below use the new list.
            if (!SmtpCommand("SMTP STARTTLS", "STARTTLS", {220}) || !m_smtp.StartTls() || !(ehlo = Hello()))
                return false;
        }
        if (!m_s.SmtpUser.isEmpty() && !Authenticate(*ehlo))
            return false;
        QByteArray mailFrom = "MAIL FROM:<" + m_s.ReportSender.toLatin1() + ">";
        // The parameter is added only when announced, as a server that does not know it may refuse
        // the command.
        if (HasExtension(*ehlo, "8BITMIME"))
            mailFrom += " BODY=8BITMIME";
        if (!SmtpCommand("SMTP MAIL", mailFrom, {250}) ||
            !SmtpCommand("SMTP RCPT", "RCPT TO:<" + m_s.ReportRecipient.toLatin1() + ">", {250, 251}) ||
            !SmtpCommand("SMTP DATA", "DATA", {354}))
            return false;
        // Handed over in tenths, so that progress goes up in steps of 10 percent.
        const QByteArray data = DotStuff(message);
        qsizetype sent = 0;
        for (int tenth = 1; tenth <= 10; ++tenth) {
            // Computed from the full size, so rounding does not add up and the last end is the
            // size itself: 25 bytes end at 2, 5, 7 and so on up to 25.
            const qsizetype end = data.size() * tenth / 10;
            if (!m_smtp.Write(QByteArrayView(data).sliced(sent, end - sent)))
                return false;
            sent = end;
            if (m_progress)
                m_progress(tenth * 10);
        }
        // DotStuff has already appended the closing dot, so only the reply is left to read. This
        // 250 is the point where the server takes over the message.
        return SmtpCommand("SMTP end of data", {}, {250}).has_value();
    }

    void SmtpQuit() {
        m_smtp.SendLine("QUIT") && m_smtp.ReadSmtpReply();
        m_smtp.Close();
    }

    // Settings and progress are held by reference and must outlive the exchange; RunReportExchange
    // keeps to this by using a temporary for one call.
    const TReportSettings& m_s;
    const std::function<void(int)>& m_progress;
    TMailConnection m_pop;
    TMailConnection m_smtp;
    QString m_detail;
};

} // namespace

TExchangeResult RunReportExchange(const TReportSettings& settings, const QByteArray& message,
                                  const std::function<void(int percent)>& progress, const std::atomic<bool>& abort) {
    // Faulty settings end here, before any connection is opened.
    if (!settings.Problem.isEmpty())
        return {false, QStringLiteral("report settings in %1: %2")
                           .arg(QString::fromLatin1(kReportSettingsFile), settings.Problem)};
    return TExchange(settings, progress, abort).Run(message);
}

} // namespace orvelta::mail
