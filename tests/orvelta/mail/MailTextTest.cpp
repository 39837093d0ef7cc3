// The report message and the strict reading of server replies.
#include "MailReply.h"
#include "ReportMessage.h"
#include "RunningSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace orvelta::mail;

namespace {

// Feeds bytes to a line reader and returns the lines, with "!" for garbled.
QList<QByteArray> Lines(QByteArrayView bytes) {
    TLineReader reader;
    reader.Append(bytes);
    QList<QByteArray> lines;
    QByteArray line;
    // There are two ways out. NeedMore returns what was gathered and drops an unfinished tail, so
    // "+OK part" yields an empty list. Garbled adds its "!" and returns at once, since the reader
    // goes on answering Garbled and the loop would never end.
    for (;;) {
        const auto status = reader.Next(line);
        if (status == TLineReader::TStatus::NeedMore)
            return lines;
        lines.append(status == TLineReader::TStatus::Line ? line : QByteArray("!"));
        if (status == TLineReader::TStatus::Garbled)
            return lines;
    }
}

} // namespace

// The table pins the length limit from both sides: 510 characters plus CR LF make 512 bytes and
// pass, 511 plus CR LF are garbled. The 600 bytes without any line end show that the reader gives
// up as soon as the limit is passed instead of waiting for more.
TEST(MailReply, LinesEndInCrLfAndAnythingElseIsGarbled) {
    const struct {
        // The row with a NUL inside gives its length, 9, because a plain literal would be cut at
        // the NUL and the case would test something else.
        QByteArray bytes;
        QList<QByteArray> lines;
    } cases[] = {
        {"+OK ready\r\n", {"+OK ready"}},
        {"250-a\r\n250 b\r\n", {"250-a", "250 b"}},
        {"+OK part", {}},        // still arriving
        {"+OK part\r", {}},      // CR waiting for its LF
        {"+OK bare\n", {"!"}},   // LF without CR
        {"+OK a\rb\r\n", {"!"}}, // lone CR inside
        {QByteArray("+OK a\0b\r\n", 9), {"!"}},
        {"\n", {"!"}},
        {"+OK one\r\n+OK two\n", {"+OK one", "!"}},
        {QByteArray(510, 'x') + "\r\n", {QByteArray(510, 'x')}},
        {QByteArray(511, 'x') + "\r\n", {"!"}},
        {QByteArray(600, 'x'), {"!"}}, // too long before its end arrives
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes.left(40).toStdString();
}

TEST(MailReply, GarbledStaysGarbled) {
    TLineReader reader;
    QByteArray line;
    reader.Append("oops\n");
    EXPECT_EQ(reader.Next(line), TLineReader::TStatus::Garbled);
    // The second line is well formed on its own. It must still be refused, because after one bad
    // line end the reader can no longer know where a reply begins.
    reader.Append("+OK fine\r\n");
    EXPECT_EQ(reader.Next(line), TLineReader::TStatus::Garbled);
}

// The status word has to stand at the very start, in capitals, and be followed by a blank or the
// end of the line: "+OKAY", "+ok" and " +OK" all fail. The text is what follows that blank, and is
// empty where there is none.
TEST(MailReply, PopStatusLines) {
    const struct {
        QByteArray line;
        bool valid, ok;
        QByteArray text;
    } cases[] = {
        {"+OK", true, true, ""},
        {"+OK Dovecot ready.", true, true, "Dovecot ready."},
        {"-ERR [AUTH] Authentication failed.", true, false, "[AUTH] Authentication failed."},
        {"-ERR", true, false, ""},
        {"+OKAY", false, false, ""},
        {"+ok", false, false, ""},
        {"OK", false, false, ""},
        {"", false, false, ""},
        {" +OK", false, false, ""},
    };
    for (const auto& c : cases) {
        const auto reply = ParsePopReply(c.line);
        ASSERT_EQ(reply.has_value(), c.valid) << c.line.toStdString();
        // Rows that are expected to be invalid get here too, with an empty optional, so the fields
        // may be read only under this check.
        if (reply) {
            EXPECT_EQ(reply->Ok, c.ok);
            EXPECT_EQ(reply->Text, c.text);
        }
    }
}

TEST(MailReply, SmtpReplies) {
    const struct {
        QList<QByteArray> lines;
        // The status of the last line only; the results of the lines before it are overwritten in
        // the loop and not compared.
        TSmtpReplyParser::TStatus last;
        // Compared only when the status is Done, so the value in the More and Garbled rows has no
        // effect.
        int code;
    } cases[] = {
        {{"220 localhost ESMTP"}, TSmtpReplyParser::TStatus::Done, 220},
        {{"250"}, TSmtpReplyParser::TStatus::Done, 250},
        {{"250-localhost", "250-8BITMIME", "250 HELP"}, TSmtpReplyParser::TStatus::Done, 250},
        {{"250-localhost"}, TSmtpReplyParser::TStatus::More, 250},
        {{"250-localhost", "251 other"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"25O ok"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"150 ok"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"260 ok"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"250_ok"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"25"}, TSmtpReplyParser::TStatus::Garbled, 0},
        {{"554 5.7.1 no"}, TSmtpReplyParser::TStatus::Done, 554},
    };
    for (const auto& c : cases) {
        TSmtpReplyParser parser;
        TSmtpReplyParser::TStatus status{};
        // One parser takes all lines of a row, as it has to remember the code of the first one:
        // "250-localhost" followed by "251 other" is garbled because the codes differ.
        for (const QByteArray& line : c.lines)
            status = parser.AddLine(line);
        EXPECT_EQ(status, c.last) << c.lines.join('|').toStdString();
        if (status == TSmtpReplyParser::TStatus::Done) {
            EXPECT_EQ(parser.Reply().Code, c.code);
        }
    }
}

// Continuation lines are accepted up to the cap. The line after that is garbled even though "250
// x" would properly end the reply, so a server can't keep the client reading without end.
TEST(MailReply, SmtpReplyLineCountIsCapped) {
    TSmtpReplyParser parser;
    for (int i = 0; i < kMaxReplyLines; ++i)
        ASSERT_EQ(parser.AddLine("250-x"), TSmtpReplyParser::TStatus::More);
    EXPECT_EQ(parser.AddLine("250 x"), TSmtpReplyParser::TStatus::Garbled);
}

namespace {

// A fixed winter date in a named zone, so the Date header has a known offset, +0100, wherever the
// test runs.
const QDateTime kDate(QDate(2026, 12, 15), QTime(13, 5, 9), QTimeZone("Europe/Berlin"));

// Cuts at the first blank line; the 4 skips its two CR LF pairs. The message must have such a
// line: without it indexOf gives -1 and the result would start at byte 3.
QByteArray Body(const QByteArray& message) {
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

} // namespace

// The text shows the three outcomes of the conversion: ä becomes the byte E4, Ö becomes D6, and
// the euro sign, which ISO-8859-1 lacks, becomes "?". The last line gets a CR LF although the
// input has none.
TEST(ReportMessage, HeadersAndBodyInIso88591) {
    const QByteArray message = BuildReportMessage(
        {"report@example.org", "Orvelta Fehlerbericht", "support@example.org", "WinXP", u"Zeile ä\nÖl €"_qs}, kDate);
    EXPECT_EQ(message, QByteArray("Date: Tue, 15 Dec 2026 13:05:09 +0100\r\n"
                                  "From: \"Orvelta Fehlerbericht\" <report@example.org>\r\n"
                                  "To: <support@example.org>\r\n"
                                  "Subject: Fehlerbericht\r\n"
                                  "MIME-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n"
                                  "\r\n"
                                  "Betriebssystem:WinXP\r\n"
                                  "\r\n"
                                  "Fehlerbericht:\r\n"
                                  "Zeile \xe4\r\n"
                                  "\xd6l ?\r\n"));
}

TEST(ReportMessage, DisplayNames) {
    const struct {
        QString name;
        // Forty ä need three encoded words of 19, 19 and 2 characters. Nineteen take 57 bytes as
        // "=E4", with 17 bytes of framing 74 in all; a twentieth would make 77 and pass the 75
        // that RFC 2047 allows for one word.
        QByteArray from;
    } cases[] = {
        {u"Support \"Team\""_qs, R"("Support \"Team\"" <a@b.c>)"},
        {u"Jörg Müller"_qs, "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <a@b.c>"},
        {u"日本"_qs, "\"??\" <a@b.c>"}, // characters ISO-8859-1 lacks
        {QString(40, u'ä'), "=?ISO-8859-1?Q?" + QByteArray("=E4").repeated(19) + "?=\r\n =?ISO-8859-1?Q?" +
                                QByteArray("=E4").repeated(19) + "?=\r\n =?ISO-8859-1?Q?=E4=E4?= <a@b.c>"},
    };
    for (const auto& c : cases) {
        const QByteArray message = BuildReportMessage({"a@b.c", c.name, "d@e.f", "", ""}, kDate);
        const qsizetype from = message.indexOf("From: ") + 6;
        // The value is cut at the To header and not at the first CR LF, since a long name is
        // folded and has line breaks of its own.
        EXPECT_EQ(message.mid(from, message.indexOf("\r\nTo:") - from), c.from);
    }
}

// CR LF counts as one break, while a lone CR, a lone LF and U+2029 are one each. The emoji, two
// UTF-16 units, gives a single "?", and so does the NUL. The line with only a dot stays as it is
// here; doubling it is left to DotStuff.
TEST(ReportMessage, LineBreaksBecomeCrLfAndNothingIsLost) {
    const QByteArray body = Body(BuildReportMessage(
        {"a@b.c", "n", "d@e.f", "Linux\r\nMint", u"a\r\nb\rc\u2029d\n.\n\n\U0001F600 \0e"_qs}, kDate));
    EXPECT_EQ(body, QByteArray(
                        "Betriebssystem:Linux\r\nMint\r\n\r\nFehlerbericht:\r\na\r\nb\r\nc\r\nd\r\n.\r\n\r\n? ?e\r\n"));
}

TEST(ReportMessage, LongLinesAreFoldedAtABlankOrTheLimit) {
    // This line has 1008 characters. The last blank within the limit follows the 990 w, so the
    // fold comes there and the blank stays at the end of the first part.
    const QString words = QString(990, u'w') + u" abcdefghijk "_qs + QString(5, u'z');
    // Without a blank the cut falls at the limit itself: 2100 = 998 + 998 + 104.
    const QString solid(2100, u'x');
    const QByteArray body = Body(BuildReportMessage({"a@b.c", "n", "d@e.f", "", words + u'\n' + solid}, kDate));
    const QList<QByteArray> lines = body.split('\n');
    for (const QByteArray& line : lines)
        EXPECT_LE(line.size(), kMaxTextLine + 1); // + CR
    EXPECT_TRUE(body.contains(QByteArray(990, 'w') + " \r\nabcdefghijk zzzzz\r\n"));
    EXPECT_TRUE(
        body.contains(QByteArray(998, 'x') + "\r\n" + QByteArray(998, 'x') + "\r\n" + QByteArray(104, 'x') + "\r\n"));
}

TEST(ReportMessage, DotStuffing) {
    // Only a dot at the start of a line is doubled, so "c." stays. The closing dot line is added
    // by the function, also for an empty message.
    EXPECT_EQ(DotStuff("a\r\n.\r\n..b\r\nc.\r\n"), QByteArray("a\r\n..\r\n...b\r\nc.\r\n.\r\n"));
    EXPECT_EQ(DotStuff(".\r\n"), QByteArray("..\r\n.\r\n"));
    EXPECT_EQ(DotStuff(""), QByteArray(".\r\n"));
}

// Unlike the mail, the file ends its lines in LF alone and keeps the euro sign, as UTF-8 can hold
// it.
TEST(ReportMessage, TheTextFileHoldsTheBodyInUtf8) {
    EXPECT_EQ(BuildReportText(u"Debian GNU/Linux 12 (bookworm)"_qs, u"Zeile ä\r\n€ 5\rEnde"_qs),
              QByteArray("Betriebssystem:Debian GNU/Linux 12 (bookworm)\n\nFehlerbericht:\nZeile \xc3\xa4\n"
                         "\xe2\x82\xac 5\nEnde\n"));
}

// An empty PRETTY_NAME counts as none and falls back to NAME, with VERSION after a blank if there
// is one. Commented lines are skipped, and ID alone gives no name.
TEST(RunningSystem, TheNameComesFromPrettyNameElseNameAndVersion) {
    const struct {
        QByteArray osRelease;
        QString name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", "Fedora Linux 40 (Workstation Edition)"},
        {"PRETTY_NAME=Arch\n", "Arch"},                                     // unquoted
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"}, // escapes
        {"# PRETTY_NAME=\"Kommentar\"\nNAME=Alpine\nVERSION=3.20\n", "Alpine 3.20"},
        {"NAME=\"openSUSE Tumbleweed\"\n", "openSUSE Tumbleweed"},
        {"PRETTY_NAME=\"\"\nNAME=Void\n", "Void"},
        {"ID=debian\n", ""},
        {"", ""},
        {"\xff\xfe=PRETTY_NAME\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunningSystemName(c.osRelease), c.name) << c.osRelease.toStdString();
}

TEST(RunningSystem, TheFirstFileThatCanBeReadCounts) {
    const QTemporaryDir dir;
    const QString etc = QDir(dir.path()).filePath("etc-os-release");
    const QString lib = QDir(dir.path()).filePath("lib-os-release");
    // The QFile closes when the lambda returns, so the bytes are on disk before the next read.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Only the second path exists at first, so the missing one must be passed over. Once both
    // exist, the order of the list decides.
    write(lib, "PRETTY_NAME=\"Aus lib\"\n");
    EXPECT_EQ(ReadRunningSystemName({etc, lib}), "Aus lib");
    write(etc, "PRETTY_NAME=\"Aus etc\"\n");
    EXPECT_EQ(ReadRunningSystemName({etc, lib}), "Aus etc");
    EXPECT_EQ(ReadRunningSystemName({QDir(dir.path()).filePath("none")}), "");
}
