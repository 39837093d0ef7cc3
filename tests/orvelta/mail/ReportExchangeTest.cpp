// The report exchange against Dovecot and OpenSMTPD on loopback (started by the
// mail fixture), and against a scripted server for what real servers never do.
#include "ReportMessage.h"
#include "ReportSender.h"
#include "ScriptedMailServer.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvelta::mail;

namespace {

QString SvcRunDir() {
    return qEnvironmentVariable("SVC_RUN_DIR", QStringLiteral("/tmp/svc-run"));
}

// The settings for the servers of the mail fixture (scripts/services/mail-start.sh).
TReportSettings FixtureSettings() {
    TReportSettings s;
    s.ReportMailHost = "127.0.0.1";
    s.ReportPopUser = "tester";
    s.ReportPopPassword = "secret";
    s.ReportSender = "orvelta@example.org";
    s.ReportSenderName = u"Orvelta Büro"_qs;
    s.ReportRecipient = "support@example.org";
    s.PopPort = 12110;
    s.SmtpPort = 12525;
    s.TimeoutMs = 10000;
    return s;
}

struct TOutcome {
    bool Finished = false;
    bool Ok = false;
    QList<int> Progress;
};

TOutcome Send(const TReportSettings& settings, const QByteArray& message) {
    TReportSender sender;
    TOutcome outcome;
    QObject::connect(&sender, &TReportSender::SendProgress, [&](int percent) { outcome.Progress.append(percent); });
    QObject::connect(&sender, &TReportSender::Finished, [&](bool ok) {
        outcome.Finished = true;
        outcome.Ok = ok;
    });
    EXPECT_TRUE(sender.Start(settings, message));
    (void)QTest::qWaitFor([&] { return outcome.Finished; }, 30000);
    return outcome;
}

QByteArray Message(const QString& token, const QString& os = "WinXP") {
    return BuildReportMessage({"orvelta@example.org", u"Orvelta Büro"_qs, "support@example.org", os,
                               u"Über das Programm:\n.\n..zwei Punkte\nEnde "_qs + token},
                              QDateTime(QDate(2026, 12, 15), QTime(13, 5), QTimeZone("Europe/Berlin")));
}

// A delivered message without the trace headers that servers put on top.
QByteArray WithoutServerHeaders(const QByteArray& delivered) {
    QList<QByteArray> lines = delivered.split('\n');
    QByteArray out;
    bool skipping = false, inHeaders = true;
    for (const QByteArray& line : lines) {
        if (inHeaders && line.isEmpty())
            inHeaders = false;
        if (inHeaders) {
            if (line.startsWith(' ') || line.startsWith('\t')) {
                if (skipping)
                    continue;
            } else {
                skipping = line.startsWith("Received:") || line.startsWith("Return-Path:") ||
                           line.startsWith("Delivered-To:") || line.startsWith("Message-Id:") ||
                           line.startsWith("Message-ID:");
                if (skipping)
                    continue;
            }
        }
        out += line + '\n';
    }
    out.chop(1);
    return out;
}

} // namespace

TEST(ReportExchange, TheReportArrivesAsItWasSent) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray message = Message(token, u"Debian 12 „Bookworm“"_qs);
    const TOutcome outcome = Send(FixtureSettings(), message);
    ASSERT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(outcome.Progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    const QByteArray delivered = DeliveredMessage(token);
    ASSERT_FALSE(delivered.isEmpty());
    // Maildir files end their lines in LF alone.
    EXPECT_EQ(WithoutServerHeaders(delivered), QByteArray(message).replace("\r\n", "\n"));
    EXPECT_TRUE(delivered.contains("\nBetriebssystem:Debian 12 ?Bookworm?\n"));
    EXPECT_TRUE(delivered.contains("Fehlerbericht:\n\xdc"
                                   "ber das Programm:\n.\n..zwei Punkte\n"));
}

TEST(ReportExchange, ARefusedPopLoginSendsNothing) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TReportSettings settings = FixtureSettings();
    settings.ReportPopPassword = "wrong";
    const TOutcome outcome = Send(settings, Message(token));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Progress.isEmpty());
    EXPECT_TRUE(DeliveredMessage(token, 1500).isEmpty());
}

TEST(ReportExchange, ARefusedRecipientIsAFailure) {
    TReportSettings settings = FixtureSettings();
    settings.ReportRecipient = "reject@example.org";
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
}

TEST(ReportExchange, NoServerListening) {
    TReportSettings settings = FixtureSettings();
    {
        TScriptedMailServer gone("pop"); // a port that was free a moment ago
        settings.PopPort = gone.Port();
    }
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
}

TEST(ReportExchange, SettingsWithAProblemConnectNowhere) {
    TScriptedMailServer pop("pop");
    TReportSettings settings = FixtureSettings();
    settings.PopPort = pop.Port();
    settings.Problem = "Recipient is missing";
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(pop.Connections, 0);
}

namespace {

// A POP3 and an SMTP server that script a whole successful exchange.
struct TScriptedPair {
    QStringList Log;
    TScriptedMailServer Pop{"pop", &Log};
    TScriptedMailServer Smtp{"smtp", &Log};

    TScriptedPair() {
        Pop.Greeting = "+OK ready\r\n";
        Pop.Replies = {{"USER", "+OK\r\n"}, {"PASS", "+OK logged in\r\n"}, {"QUIT", "+OK bye\r\n"}};
        Smtp.Greeting = "220 scripted ESMTP\r\n";
        Smtp.Replies = {{"EHLO", "250-scripted\r\n250-8BITMIME\r\n250 AUTH LOGIN PLAIN\r\n"},
                        {"MAIL", "250 ok\r\n"},
                        {"RCPT", "250 ok\r\n"},
                        {"DATA", "354 go on\r\n"},
                        {"QUIT", "221 bye\r\n"}};
    }

    TReportSettings Settings() {
        TReportSettings s = FixtureSettings();
        s.PopPort = Pop.Port();
        s.SmtpPort = Smtp.Port();
        s.TimeoutMs = 1500;
        return s;
    }

    void Reply(TScriptedMailServer& server, const QByteArray& command, const QByteArray& reply) {
        for (auto& [prefix, answer] : server.Replies) {
            if (prefix == command) {
                answer = reply;
                return;
            }
        }
        server.Replies.prepend({command, reply});
    }
};

} // namespace

TEST(ReportExchange, PopBeforeSmtpInOrder) {
    TScriptedPair pair;
    const TOutcome outcome = Send(pair.Settings(), "Subject: x\r\n\r\n.\r\n");
    ASSERT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(pair.Log, (QStringList{"pop connect", "pop USER", "pop PASS", "smtp connect", "smtp EHLO", "smtp MAIL",
                                     "smtp RCPT", "smtp DATA", "smtp data", "smtp QUIT", "pop QUIT"}));
    EXPECT_EQ(pair.Pop.Commands.mid(0, 2), (QList<QByteArray>{"USER tester", "PASS secret"}));
    EXPECT_EQ(pair.Smtp.Commands.value(0), "EHLO [127.0.0.1]");
    EXPECT_EQ(pair.Smtp.Commands.value(1), "MAIL FROM:<orvelta@example.org> BODY=8BITMIME");
    EXPECT_EQ(pair.Smtp.Commands.value(2), "RCPT TO:<support@example.org>");
    EXPECT_EQ(pair.Smtp.Data, "Subject: x\r\n\r\n..\r\n");
}

TEST(ReportExchange, HeloWhenEhloIsRefused) {
    TScriptedPair pair;
    pair.Reply(pair.Smtp, "EHLO", "502 5.5.1 what?\r\n");
    pair.Reply(pair.Smtp, "HELO", "250 hello\r\n");
    const TOutcome outcome = Send(pair.Settings(), "x\r\n");
    ASSERT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(pair.Smtp.Commands.mid(0, 3),
              (QList<QByteArray>{"EHLO [127.0.0.1]", "HELO [127.0.0.1]", "MAIL FROM:<orvelta@example.org>"}));
}

TEST(ReportExchange, SmtpAuthWhenSet) {
    const struct {
        QByteArray offered;
        QList<QByteArray> sent;
        bool ok;
    } cases[] = {
        {"250 AUTH LOGIN PLAIN\r\n", {"AUTH PLAIN " + QByteArray("\0u\0p", 4).toBase64()}, true},
        {"250 AUTH LOGIN\r\n", {"AUTH LOGIN", "dQ==", "cA=="}, true},
        {"250 AUTH CRAM-MD5\r\n", {}, false},
        {"250 8BITMIME\r\n", {}, false},
    };
    for (const auto& c : cases) {
        TScriptedPair pair;
        pair.Reply(pair.Smtp, "EHLO", "250-scripted\r\n" + c.offered);
        pair.Reply(pair.Smtp, "AUTH PLAIN", "235 ok\r\n");
        pair.Reply(pair.Smtp, "AUTH LOGIN", "334 VXNlcm5hbWU6\r\n");
        pair.Reply(pair.Smtp, "dQ==", "334 UGFzc3dvcmQ6\r\n");
        pair.Reply(pair.Smtp, "cA==", "235 ok\r\n");
        TReportSettings settings = pair.Settings();
        settings.SmtpUser = "u";
        settings.SmtpPassword = "p";
        const TOutcome outcome = Send(settings, "x\r\n");
        ASSERT_TRUE(outcome.Finished) << c.offered.toStdString();
        EXPECT_EQ(outcome.Ok, c.ok) << c.offered.toStdString();
        EXPECT_EQ(pair.Smtp.Commands.mid(1, c.sent.size()), c.sent) << c.offered.toStdString();
        // Without a login the mail is not offered at all.
        EXPECT_EQ(pair.Smtp.Data.isEmpty(), !c.ok) << c.offered.toStdString();
    }
}

TEST(ReportExchange, GarbledSilentOrClosingServersFail) {
    const struct {
        const char* what;
        bool pop;
        QByteArray command, reply; // an empty command replaces the greeting
        bool smtpReached;
    } cases[] = {
        {"silent POP3 greeting", true, "", "", false},
        {"garbled POP3 greeting", true, "", "+OK\n", false},
        {"POP3 PASS unanswered", true, "PASS", "", false},
        {"POP3 PASS garbled", true, "PASS", "OK fine\r\n", false},
        {"POP3 PASS refused", true, "PASS", "-ERR no\r\n", false},
        {"POP3 reply too long", true, "USER", "+OK " + QByteArray(600, 'x') + "\r\n", false},
        {"silent SMTP greeting", false, "", "", true},
        {"SMTP greeting refused", false, "", "554 go away\r\n", true},
        {"SMTP MAIL garbled", false, "MAIL", "2S0 ok\r\n", true},
        {"SMTP RCPT mixed codes", false, "RCPT", "250-ok\r\n550 no\r\n", true},
        {"SMTP DATA refused", false, "DATA", "451 later\r\n", true},
        {"SMTP DATA unanswered", false, "DATA", "", true},
    };
    for (const auto& c : cases) {
        TScriptedPair pair;
        TScriptedMailServer& server = c.pop ? pair.Pop : pair.Smtp;
        if (c.command.isEmpty())
            server.Greeting = c.reply;
        else
            pair.Reply(server, c.command, c.reply);
        const TOutcome outcome = Send(pair.Settings(), "x\r\n");
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_FALSE(outcome.Ok) << c.what;
        EXPECT_EQ(pair.Smtp.Connections > 0, c.smtpReached) << c.what;
        EXPECT_TRUE(pair.Smtp.Data.isEmpty()) << c.what;
    }
}

TEST(ReportExchange, EncryptedWithCertificateChecks) {
    // Dovecot's STLS; OpenSMTPD here has no working TLS, so SMTP is scripted.
    const QString ca = SvcRunDir() + "/tls/ca.pem";
    const QString otherCa = SvcRunDir() + "/tls/other-ca.pem";
    for (const QString& trusted : {ca, otherCa}) {
        TScriptedPair pair;
        pair.Reply(pair.Smtp, "EHLO", "250-scripted\r\n250 STARTTLS\r\n");
        pair.Reply(pair.Smtp, "STARTTLS", "220 go ahead\r\n");
        pair.Smtp.TlsCommand = "STARTTLS";
        TReportSettings settings = pair.Settings();
        settings.PopPort = 12110;
        settings.StartTls = true;
        qputenv("CURL_CA_BUNDLE", trusted.toLocal8Bit());
        const TOutcome outcome = Send(settings, "x\r\n");
        qunsetenv("CURL_CA_BUNDLE");
        ASSERT_TRUE(outcome.Finished);
        if (trusted == ca) {
            EXPECT_TRUE(outcome.Ok);
            EXPECT_EQ(pair.Smtp.Commands.mid(0, 4),
                      (QList<QByteArray>{"EHLO [127.0.0.1]", "STARTTLS", "EHLO [127.0.0.1]",
                                         "MAIL FROM:<orvelta@example.org>"}));
            EXPECT_EQ(pair.Smtp.Data, "x\r\n");
        } else {
            // Dovecot's certificate is not trusted: no login, no SMTP.
            EXPECT_FALSE(outcome.Ok);
            EXPECT_EQ(pair.Smtp.Connections, 0);
        }
    }
}

TEST(ReportExchange, EncryptionIsNeverDroppedOrTricked) {
    const struct {
        const char* what;
        QByteArray ehlo, starttls;
    } cases[] = {
        {"STARTTLS not offered", "250-scripted\r\n250 8BITMIME\r\n", "220 go ahead\r\n"},
        {"STARTTLS refused", "250-scripted\r\n250 STARTTLS\r\n", "454 not now\r\n"},
        {"bytes slipped in before the handshake", "250-scripted\r\n250 STARTTLS\r\n", "220 go\r\n250 injected\r\n"},
    };
    for (const auto& c : cases) {
        TScriptedPair pair;
        pair.Reply(pair.Pop, "STLS", "+OK begin\r\n");
        pair.Pop.TlsCommand = "STLS";
        pair.Reply(pair.Smtp, "EHLO", c.ehlo);
        pair.Reply(pair.Smtp, "STARTTLS", c.starttls);
        pair.Smtp.TlsCommand = "STARTTLS";
        TReportSettings settings = pair.Settings();
        settings.StartTls = true;
        qputenv("CURL_CA_BUNDLE", (SvcRunDir() + "/tls/ca.pem").toLocal8Bit());
        const TOutcome outcome = Send(settings, "x\r\n");
        qunsetenv("CURL_CA_BUNDLE");
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_FALSE(outcome.Ok) << c.what;
        EXPECT_FALSE(pair.Smtp.Commands.contains("MAIL FROM:<orvelta@example.org>")) << c.what;
        // The POP3 login itself went through TLS.
        EXPECT_EQ(pair.Pop.Commands.value(0), "STLS") << c.what;
    }
}
