// The report exchange against Dovecot and Exim on loopback (started by the mail
// fixture), directly and through a slow line with a modem's figures, and against
// a scripted server for what real servers never do.
#include "NetworkModule.h"
#include "ReportMessage.h"
#include "ReportSender.h"
#include "ScriptedMailServer.h"
#include "ServicePorts.h"
#include "SlowLine.h"
#include "TestTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdio>

using namespace orvelta::mail;

namespace {

QString SvcRunDir() {
    return qEnvironmentVariable("SVC_RUN_DIR", QStringLiteral("/tmp/svc-run"));
}

// The settings for the servers of the mail fixture (scripts/services/mail-start.sh).
TReportSettings FixtureSettings() {
    // Tests start from these settings and change only what they are about. Any host, login or port
    // they leave alone still points at the real servers.
    TReportSettings s;
    s.ReportMailHost = "127.0.0.1";
    s.ReportPopUser = "tester";
    s.ReportPopPassword = "secret";
    s.ReportSender = "orvelta@example.org";
    s.ReportSenderName = u"Orvelta Büro"_qs;
    s.ReportRecipient = "support@example.org";
    s.PopPort = test::ServicePort("mail", "POP3_PORT");
    s.SmtpPort = test::ServicePort("mail", "SMTP_PORT");
    // Well below the 30 seconds that Send waits, so a server that stops answering is normally
    // reported as a failure by the sender itself.
    s.TimeoutMs = 10000;
    return s;
}

// Finished is kept apart from Ok, so that an exchange that never ended can't pass for one that
// failed as expected. Tests assert Finished before they look at Ok.
struct TOutcome {
    bool Finished = false;
    bool Ok = false;
    QList<int> Progress;
};

TOutcome Send(const TReportSettings& settings, const QByteArray& message,
              TExchangeFunction exchange = RunReportExchange) {
    // The sender lives only as long as this call. Its signals arrive while the wait below runs the
    // event loop, which also means that a test needs a Qt application object.
    TReportSender sender(std::move(exchange));
    TOutcome outcome;
    // Both connections are made before Start, so no step can be missed. Each percentage is kept in
    // order, repeats included, which lets tests compare the whole sequence.
    QObject::connect(&sender, &TReportSender::SendProgress, &sender,
                     [&](int percent) { outcome.Progress.append(percent); });
    QObject::connect(&sender, &TReportSender::Finished, &sender, [&](bool ok) {
        outcome.Finished = true;
        outcome.Ok = ok;
    });
    // Start is expected to return true even for settings that can't work; such failures arrive
    // later, through Finished.
    EXPECT_TRUE(sender.Start(settings, message));
    (void)QTest::qWaitFor([&] { return outcome.Finished; }, 30000);
    // When the wait runs out, Finished is still false. That is why the result of the wait itself
    // can be dropped.
    return outcome;
}

// The text is chosen to be hard to carry: umlauts need the 8-bit path, and the lines "." and
// "..zwei Punkte" come out wrong if dot stuffing is missing or not undone. The token at the end is
// what DeliveredMessage is given to find this one message.
QByteArray Message(const QString& token, const QString& os = "WinXP") {
    return BuildReportMessage({"orvelta@example.org", u"Orvelta Büro"_qs, "support@example.org", os,
                               u"Über das Programm:\n.\n..zwei Punkte\nEnde "_qs + token},
                              QDateTime(QDate(2026, 12, 15), QTime(13, 5), QTimeZone("Europe/Berlin")));
}

// A delivered message without the trace headers that servers put on top.
QByteArray WithoutServerHeaders(const QByteArray& delivered) {
    QList<QByteArray> lines = delivered.split('\n');
    QByteArray out;
    // The value of skipping outlives one round of the loop on purpose: a folded header goes on in
    // lines that start with a blank or tab, and these must share the fate of the line they belong
    // to.
    bool skipping = false, inHeaders = true;
    for (const QByteArray& line : lines) {
        // The first empty line ends the headers for good. From there on every line is kept, so a
        // body line that happens to start with "Received:" is not lost.
        if (inHeaders && line.isEmpty())
            inHeaders = false;
        if (inHeaders) {
            // A continuation line is judged by the header before it and leaves skipping unchanged,
            // as a header may be folded more than once.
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
    // Splitting text that ends in LF gives one empty piece at the end, and the loop adds an LF to
    // that too. For "a\nb\n" the result would be "a\nb\n\n" without this.
    out.chop(1);
    return out;
}

} // namespace

TEST(ReportExchange, TheReportArrivesAsItWasSent) {
    // A fresh token for each run, so that a message left in the mailbox by an earlier run can't be
    // taken for this one.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The German quotation marks are not in ISO-8859-1, so the delivered text must show "?" in
    // their place.
    const QByteArray message = Message(token, u"Debian 12 „Bookworm“"_qs);
    const TOutcome outcome = Send(FixtureSettings(), message);
    ASSERT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Ok);
    // Ten steps, each reported once and in rising order; 100 belongs to a complete exchange only.
    EXPECT_EQ(outcome.Progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    const QByteArray delivered = DeliveredMessage(token);
    ASSERT_FALSE(delivered.isEmpty());
    // Maildir files end their lines in LF alone.
    EXPECT_EQ(WithoutServerHeaders(delivered), QByteArray(message).replace("\r\n", "\n"));
    EXPECT_TRUE(delivered.contains("\nBetriebssystem:Debian 12 ?Bookworm?\n"));
    // The literal is split after \xdc because "b" and "e" are hex digits too and would be read as
    // part of the escape.
    EXPECT_TRUE(delivered.contains("Fehlerbericht:\n\xdc"
                                   "ber das Programm:\n.\n..zwei Punkte\n"));
}

// The program sends through the network module it loads on first use: the
// same exchange, delivered the same way.
TEST(ReportExchange, TheNetworkModuleDeliversAsTheProgramSendsIt) {
    QString error;
    const TNetworkModuleApi* api = LoadNetworkModule(QStringLiteral(ORVELTA_NETWORK_MODULE_DIR), &error);
    ASSERT_TRUE(api) << error.toStdString();
    EXPECT_EQ(LoadNetworkModule(QStringLiteral(ORVELTA_NETWORK_MODULE_DIR)), api) << "loaded once";
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray message = Message(token);
    // Only the exchange function differs from the test above. The sender around it is the same, so
    // a difference in the outcome would come from the module.
    const TOutcome outcome = Send(FixtureSettings(), message, api->RunReportExchange);
    ASSERT_TRUE(outcome.Finished);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(outcome.Progress.size(), 10);
    EXPECT_EQ(WithoutServerHeaders(DeliveredMessage(token)), QByteArray(message).replace("\r\n", "\n"));

    // Without the module (a folder that lacks it, here the test's own), the
    // report fails the way an unreachable server does.
    QTemporaryDir empty;
    // The module has already been loaded from its own folder by now. Asking with another folder
    // must still fail and not hand back the loaded one.
    EXPECT_EQ(LoadNetworkModule(empty.path(), &error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("orvelta-network.so"))) << error.toStdString();
    // An empty function stands for the module that could not be loaded. The sender has to accept
    // it, report no progress and end with a failure instead of calling it.
    const TOutcome missing = Send(FixtureSettings(), Message(token + QStringLiteral("-2")), {});
    ASSERT_TRUE(missing.Finished);
    EXPECT_FALSE(missing.Ok);
    EXPECT_TRUE(missing.Progress.isEmpty());
}

TEST(ReportExchange, ARefusedPopLoginSendsNothing) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TReportSettings settings = FixtureSettings();
    settings.ReportPopPassword = "wrong";
    const TOutcome outcome = Send(settings, Message(token));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
    // No percentage is reported before the POP3 login is accepted, so a refused one leaves the
    // list empty.
    EXPECT_TRUE(outcome.Progress.isEmpty());
    EXPECT_TRUE(DeliveredMessage(token, 1500).isEmpty());
}

TEST(ReportExchange, ARefusedRecipientIsAFailure) {
    TReportSettings settings = FixtureSettings();
    // Everything else is valid, login included, so the refusal comes from the SMTP server's answer
    // to this address.
    settings.ReportRecipient = "reject@example.org";
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
}

TEST(ReportExchange, NoServerListening) {
    TReportSettings settings = FixtureSettings();
    {
        TScriptedMailServer gone("pop"); // a port that was free a moment ago
        // The number is copied out before the block ends. The server is destroyed there, and the
        // exchange then meets a port where nobody listens.
        settings.PopPort = gone.Port();
    }
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
}

TEST(ReportExchange, SettingsWithAProblemConnectNowhere) {
    TScriptedMailServer pop("pop");
    TReportSettings settings = FixtureSettings();
    // A live server stands behind the port, so zero connections can only mean that the client
    // never tried.
    settings.PopPort = pop.Port();
    // The other settings are left usable, which makes this text the only reason to refuse. It has
    // to be checked before the first connect.
    settings.Problem = "Recipient is missing";
    const TOutcome outcome = Send(settings, Message("x"));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(pop.Connections, 0);
}

namespace {

// A POP3 and an SMTP server that script a whole successful exchange.
struct TScriptedPair {
    // Must stay ahead of the two servers: members are built in this order and both are given its
    // address. As they share one log, the order of steps across the two connections can be
    // checked, not just within each.
    QStringList Log;
    TScriptedMailServer Pop{"pop", &Log};
    TScriptedMailServer Smtp{"smtp", &Log};

    TScriptedPair() {
        Pop.Greeting = "+OK ready\r\n";
        Pop.Replies = {{"USER", "+OK\r\n"}, {"PASS", "+OK logged in\r\n"}, {"QUIT", "+OK bye\r\n"}};
        Smtp.Greeting = "220 scripted ESMTP\r\n";
        // A reply of several lines, which the client has to read to the end before it sends MAIL.
        // It offers 8BITMIME, and that decides how MAIL is written.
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
        // Short, because the cases with a silent server last until this time has run out.
        s.TimeoutMs = 1500;
        return s;
    }

    // Changes the answer to a command that is already scripted, or puts a new pair at the front of
    // the list. The command must equal the stored prefix exactly to replace it, so "AUTH PLAIN"
    // and "AUTH LOGIN" can have answers of their own. Call it before the exchange starts.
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
    // The POP3 session stays open while the mail is sent and is closed last, after the SMTP one.
    // The SMTP connect must not come before PASS has been answered, since the login is what
    // entitles the client to send.
    EXPECT_EQ(pair.Log, (QStringList{"pop connect", "pop USER", "pop PASS", "smtp connect", "smtp EHLO", "smtp MAIL",
                                     "smtp RCPT", "smtp DATA", "smtp data", "smtp QUIT", "pop QUIT"}));
    EXPECT_EQ(pair.Pop.Commands.mid(0, 2), (QList<QByteArray>{"USER tester", "PASS secret"}));
    EXPECT_EQ(pair.Smtp.Commands.value(0), "EHLO [127.0.0.1]");
    EXPECT_EQ(pair.Smtp.Commands.value(1), "MAIL FROM:<orvelta@example.org> BODY=8BITMIME");
    EXPECT_EQ(pair.Smtp.Commands.value(2), "RCPT TO:<support@example.org>");
    // The server keeps the data as it came over the wire, so the single dot shows up doubled.
    EXPECT_EQ(pair.Smtp.Data, "Subject: x\r\n\r\n..\r\n");
}

TEST(ReportExchange, HeloWhenEhloIsRefused) {
    TScriptedPair pair;
    // A refused EHLO is no failure yet: the client falls back to HELO on the same connection. As
    // HELO offers no extensions, MAIL must then go out without BODY=8BITMIME.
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
        // With both methods on offer PLAIN is taken, with user and password in one Base64 text,
        // each after a NUL; the length of 4 keeps those NULs in. LOGIN sends the two one by one,
        // each as an answer to a 334. The list stays empty where no usable method is offered.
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
        // The first line is marked as continued, so the row's line ends the reply and is the only
        // thing the client learns about the server.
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
        // Starts after EHLO. For a row with an empty list this compares nothing with nothing, so
        // there the outcome and the missing data carry the test.
        EXPECT_EQ(pair.Smtp.Commands.mid(1, c.sent.size()), c.sent) << c.offered.toStdString();
        // Without a login the mail is not offered at all.
        EXPECT_EQ(pair.Smtp.Data.isEmpty(), !c.ok) << c.offered.toStdString();
    }
}

TEST(ReportExchange, GarbledSilentOrClosingServersFail) {
    const struct {
        const char* what;
        // Chooses which of the two servers misbehaves; the other one keeps its good script.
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
        // An empty reply, here or for a command, leaves the client without an answer, so such a
        // row ends by the timeout. The others end at the reply itself.
        if (c.command.isEmpty())
            server.Greeting = c.reply;
        else
            pair.Reply(server, c.command, c.reply);
        const TOutcome outcome = Send(pair.Settings(), "x\r\n");
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_FALSE(outcome.Ok) << c.what;
        // A failed POP3 step must keep the client from even connecting to the SMTP server.
        EXPECT_EQ(pair.Smtp.Connections > 0, c.smtpReached) << c.what;
        // Holds for the DATA rows as well: the message may go out only after a 354, not after 451
        // or silence.
        EXPECT_TRUE(pair.Smtp.Data.isEmpty()) << c.what;
    }
}

// Exim's second port offers STARTTLS, AUTH only after it, and takes mail only after AUTH.
TEST(ReportExchange, StartTlsAndAuthOnARealServer) {
    const QByteArray ca = (SvcRunDir() + "/tls/ca.pem").toLocal8Bit();
    const QByteArray otherCa = (SvcRunDir() + "/tls/other-ca.pem").toLocal8Bit();
    const struct {
        const char* what;
        bool startTls;
        QString smtpPassword;
        QByteArray trusted;
        bool ok;
    } cases[] = {
        {"STARTTLS, then AUTH", true, "secret", ca, true},
        {"wrong SMTP password", true, "wrong", ca, false},
        // No login in the clear: without TLS the server offers no AUTH, and the client sends none.
        {"no STARTTLS asked for", false, "secret", ca, false},
        // Dovecot's and Exim's certificates are not trusted: no login at all.
        {"certificate of another CA", true, "secret", otherCa, false},
    };
    for (const auto& c : cases) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TReportSettings settings = FixtureSettings();
        // Only the SMTP port changes. The POP3 port stays the fixture's, and StartTls applies to
        // both connections.
        settings.SmtpPort = test::ServicePort("mail", "SMTP_TLS_PORT");
        settings.StartTls = c.startTls;
        settings.SmtpUser = "tester";
        settings.SmtpPassword = c.smtpPassword;
        // The trusted CA reaches the exchange through the environment of this process, so it must
        // be set before Send and stay set until it returns.
        qputenv("CURL_CA_BUNDLE", c.trusted);
        const TOutcome outcome = Send(settings, Message(token));
        // Removed before the assertions, since a failing ASSERT leaves the test at once and later
        // tests would inherit the setting.
        qunsetenv("CURL_CA_BUNDLE");
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_EQ(outcome.Ok, c.ok) << c.what;
        // Checks both directions: a message must be there when the row is meant to succeed, and
        // must be missing when it is not, whatever the sender reported.
        EXPECT_EQ(!DeliveredMessage(token, c.ok ? 8000 : 1000).isEmpty(), c.ok) << c.what;
    }
}

TEST(ReportExchange, EncryptionIsNeverDroppedOrTricked) {
    const struct {
        const char* what;
        // In the last row the 220 brings a second line with it, still in the clear. If the client
        // kept those bytes, it would read them after the handshake as if they had come encrypted.
        QByteArray ehlo, starttls;
    } cases[] = {
        {"STARTTLS not offered", "250-scripted\r\n250 8BITMIME\r\n", "220 go ahead\r\n"},
        {"STARTTLS refused", "250-scripted\r\n250 STARTTLS\r\n", "454 not now\r\n"},
        {"bytes slipped in before the handshake", "250-scripted\r\n250 STARTTLS\r\n", "220 go\r\n250 injected\r\n"},
    };
    for (const auto& c : cases) {
        TScriptedPair pair;
        // POP3 gets a working STLS, so the exchange gets as far as SMTP and fails there, at the
        // step each row is about.
        pair.Reply(pair.Pop, "STLS", "+OK begin\r\n");
        pair.Pop.TlsCommand = "STLS";
        pair.Reply(pair.Smtp, "EHLO", c.ehlo);
        pair.Reply(pair.Smtp, "STARTTLS", c.starttls);
        pair.Smtp.TlsCommand = "STARTTLS";
        TReportSettings settings = pair.Settings();
        // Asking for encryption makes it a condition: a server that doesn't offer or refuses it
        // ends the exchange, with no fallback to plain text.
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

// Through a slow line: 500 ms round trip, about 5 kB/s, and every connect
// taken only at the client's SYN retry after about 1 s.
namespace {

struct TDialUpPair {
    test::TSlowLine Pop;
    test::TSlowLine Smtp;

    // Relays to the fixture's POP3 server and to its SMTP server (the plain one, or the one with STARTTLS).
    explicit TDialUpPair(const test::TSlowLineOptions& smtpLine = test::DialUpLine(), bool smtpTls = false)
        : Pop(test::ServicePort("mail", "POP3_PORT"), test::DialUpLine()),
          Smtp(test::ServicePort("mail", smtpTls ? "SMTP_TLS_PORT" : "SMTP_PORT"), smtpLine) {}

    // Only the ports are replaced, so the client talks to the relays with the login the fixture's
    // servers know.
    TReportSettings Settings() const {
        TReportSettings s = FixtureSettings();
        s.PopPort = Pop.Port();
        s.SmtpPort = Smtp.Port();
        return s;
    }
};

} // namespace

TEST(ReportExchangeOverADialUpLine, TheReportArrivesWhole) {
    const struct {
        const char* what;
        bool encrypted;
        QString host;
    } cases[] = {{"plain", false, "127.0.0.1"},
                 {"STARTTLS and AUTH", true, "127.0.0.1"},
                 // a name, looked up while the connect waits (where it also names ::1, that try is refused first)
                 {"host name", false, "localhost"}};
    for (const auto& c : cases) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Long enough to take a few seconds on the line.
        const QByteArray message = Message(token + "\n" + QString(8000, u'x'));
        // Built anew for each row, so the connection counts below start from zero.
        TDialUpPair line(test::DialUpLine(), c.encrypted);
        TReportSettings settings = line.Settings();
        settings.ReportMailHost = c.host;
        if (c.encrypted) {
            settings.StartTls = true;
            settings.SmtpUser = "tester";
            settings.SmtpPassword = "secret";
            qputenv("CURL_CA_BUNDLE", (SvcRunDir() + "/tls/ca.pem").toLocal8Bit());
        }
        // Each wait is far shorter than the whole exchange.
        settings.TimeoutMs = 5000;
        QElapsedTimer clock;
        clock.start();
        const TOutcome outcome = Send(settings, message);
        const qint64 took = clock.elapsed();
        // Done for every row, also those that set nothing; unsetting a missing variable does no
        // harm.
        qunsetenv("CURL_CA_BUNDLE");
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_TRUE(outcome.Ok) << c.what;
        EXPECT_EQ(outcome.Progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << c.what;
        // One connection on each side: a connect that takes long is waited for, not given up and
        // started again.
        EXPECT_EQ(line.Pop.Connections(), 1) << c.what;
        EXPECT_EQ(line.Smtp.Connections(), 1) << c.what;
        const QByteArray delivered = DeliveredMessage(token);
        // The long line was already folded when the message was built, so the folded form is what
        // must arrive.
        EXPECT_EQ(WithoutServerHeaders(delivered), QByteArray(message).replace("\r\n", "\n")) << c.what;
        // Printed for the reader of the test log; no limit is set on the time.
        std::printf("[ measured ] %s report of %lld bytes over the dial-up line: %lld ms\n", c.what,
                    static_cast<long long>(message.size()), static_cast<long long>(took));
    }
}

TEST(ReportExchangeOverADialUpLine, ALineThatDiesFailsAndSendsNothingTwice) {
    using TCut = test::TSlowLineOptions::TCut;
    const struct {
        const char* what;
        TCut cut;
        int64_t atByte;
        bool downstream;
        // Only the first row sets its own delay, ten minutes, far beyond the timeout. The others
        // leave the field out and get the usual delay of the dial-up line.
        int connectDelayMs = test::DialUpLine().ConnectDelayMs;
    } cases[] = {
        {"SMTP connect never taken", TCut::None, 0, true, 600000},
        {"silent in the middle of the SMTP greeting", TCut::Silent, 20, true},
        {"reset in the middle of the message", TCut::Reset, 3000, false},
        {"silent in the middle of the message", TCut::Silent, 3000, false},
    };
    for (const auto& c : cases) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Only the SMTP side is damaged. POP3 runs over an ordinary slow line, so the login
        // succeeds and the failure falls in the part that sends.
        test::TSlowLineOptions smtpLine = test::DialUpLine();
        smtpLine.Cut = c.cut;
        // Counted in the direction the next field names: 20 bytes from the server end inside its
        // greeting, 3000 bytes from the client inside the message, whose text alone is over 6000
        // bytes.
        smtpLine.CutAtByte = c.atByte;
        smtpLine.CutCountsDownstream = c.downstream;
        smtpLine.ConnectDelayMs = c.connectDelayMs;
        TDialUpPair line(smtpLine);
        TReportSettings settings = line.Settings();
        // Every step that does answer takes about a second on the line (the connect at the
        // SYN retry, each reply a round trip behind); the wait is far longer, so only a dead
        // line ends it, also on a busy machine.
        settings.TimeoutMs = 8000;
        const TOutcome outcome = Send(settings, Message(token + "\n" + QString(6000, u'x')));
        ASSERT_TRUE(outcome.Finished) << c.what;
        EXPECT_FALSE(outcome.Ok) << c.what;
        // Where the line was cut there is exactly one connection. A second would mean that the
        // client tried again by itself, and the report might then arrive twice.
        EXPECT_EQ(line.Smtp.Connections(), c.cut == TCut::None ? 0 : 1) << c.what;
        EXPECT_TRUE(DeliveredMessage(token, 1500).isEmpty()) << c.what;
    }
}

// Closing the dialog destroys the sender; it stops a connect that is still held on the line.
TEST(ReportExchangeOverADialUpLine, AStopEndsAHeldConnectAtOnce) {
    test::TSlowLineOptions held;
    // Longer than the timeout in the settings, so within this test the connect neither succeeds
    // nor fails on its own.
    held.ConnectDelayMs = 60000;
    test::TSlowLine pop(test::ServicePort("mail", "POP3_PORT"), held);
    TReportSettings settings = FixtureSettings();
    settings.PopPort = pop.Port();
    QElapsedTimer clock;
    {
        TReportSender sender(RunReportExchange);
        ASSERT_TRUE(sender.Start(settings, Message("x")));
        // Lets the event loop run, so that the connect is under way when the sender goes; the
        // delay holds it far longer than this.
        QTest::qWait(300);
        // Started as the last step of the block, so that what is measured is the sender's
        // destructor at the closing brace. It must stop the exchange and not sit out the 10
        // seconds of the timeout.
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), test::kPromptMs);
    EXPECT_EQ(pop.Connections(), 0);
}
