/*
 * Builds the report mail as bytes, or the same body as UTF-8 text, from the strings the caller
 * passes in. Both start from the same splitter, which turns every line break into a line end. The
 * mail path then converts each line to ISO-8859-1 and folds it below a block of fixed headers.
 * Escaping leading dots is a separate step on the finished message, and nothing is kept between
 * calls.
 */
#include "ReportMessage.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace orvelta::mail {

namespace {

const QByteArray kCrLf = "\r\n";

// RFC 5322 date, always in English whatever the locale.
QByteArray MailDate(const QDateTime& date) {
    const QLocale c = QLocale::c();
    const int offset = date.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    // The sign is printed on its own, so hours and minutes come from the absolute offset. An
    // offset of -12600 seconds gives 210 minutes and thus "-0330".
    const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return (c.toString(date, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

// A display name as a quoted string when it is printable ASCII, else as
// encoded words (RFC 2047, "Q" encoding in ISO-8859-1) of at most 75 characters
// each, folded onto continuation lines.
QByteArray DisplayName(const QString& name) {
    const QByteArray latin1 = ToLatin1OrQuestionMark(name);
    bool plain = true;
    for (char c : latin1)
        plain = plain && c >= 0x20 && c < 0x7f;
    // Longer names take the encoded form even when they are plain ASCII, because only that form
    // can be folded.
    if (plain && latin1.size() <= 60) {
        QByteArray quoted = "\"";
        for (char c : latin1) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + '"';
    }
    const QByteArray open = "=?ISO-8859-1?Q?", close = "?=";
    QList<QByteArray> words;
    QByteArray word;
    for (char ch : latin1) {
        const auto u = static_cast<unsigned char>(ch);
        QByteArray piece;
        if (u == ' ')
            piece = "_";
        else if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            piece = QByteArray(1, ch);
        else
            piece = "=" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        // The frame takes 17 characters, which leaves 58 for text. The test is made on the whole
        // piece, so an escape such as "=FC" is never split between two words.
        if (open.size() + word.size() + piece.size() + close.size() > 75) {
            words.append(open + word + close);
            word.clear();
        }
        word += piece;
    }
    words.append(open + word + close);
    // Decoders drop the white space between adjacent encoded words, so folding adds nothing to the
    // name; its own blanks travel as "_".
    return words.join("\r\n ");
}

// Appends one line of text, folded to kMaxTextLine octets.
void AppendFolded(QByteArray& out, QByteArray line) {
    while (line.size() > kMaxTextLine) {
        // The search starts at index 997, so a blank found there still ends a line of exactly 998
        // octets. A blank at index 0 does not count, as the cut would leave a line holding nothing
        // else.
        const qsizetype blank = line.lastIndexOf(' ', kMaxTextLine - 1);
        const qsizetype cut = blank > 0 ? blank + 1 : kMaxTextLine;
        out += line.left(cut) + kCrLf;
        line.remove(0, cut);
    }
    out += line + kCrLf;
}

// The body's lines: every kind of line break ends a line.
QStringList BodyLines(const QString& operatingSystem, const QString& description) {
    QString text =
        QStringLiteral("Betriebssystem:") + operatingSystem + QStringLiteral("\n\nFehlerbericht:\n") + description;
    // The pair must go first: replacing a lone CR earlier would turn one CR LF into two line ends
    // and add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    return text.split(QChar(u'\n'));
}

} // namespace

QByteArray ToLatin1OrQuestionMark(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Skipping the low half makes the pair yield a single "?", since c still holds the high
        // half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out += (c.unicode() > 0xff || c.unicode() == 0) ? '?' : static_cast<char>(c.unicode());
    }
    return out;
}

QByteArray BuildReportMessage(const TReportMessage& message, const QDateTime& date) {
    QByteArray out;
    out += "Date: " + MailDate(date) + kCrLf;
    out += "From: " + DisplayName(message.SenderName) + " <" + message.Sender.toLatin1() + ">" + kCrLf;
    out += "To: <" + message.Recipient.toLatin1() + ">" + kCrLf;
    out += "Subject: Fehlerbericht" + kCrLf;
    out += "MIME-Version: 1.0" + kCrLf;
    out += "Content-Type: text/plain; charset=ISO-8859-1" + kCrLf;
    out += "Content-Transfer-Encoding: 8bit" + kCrLf;
    out += kCrLf;
    // Converting before folding makes one character one octet, so the length limit counts what is
    // sent.
    for (const QString& line : BodyLines(message.OperatingSystem, message.Description))
        AppendFolded(out, ToLatin1OrQuestionMark(line));
    return out;
}

QByteArray BuildReportText(const QString& operatingSystem, const QString& description) {
    return (BodyLines(operatingSystem, description).join(QChar(u'\n')) + QChar(u'\n')).toUtf8();
}

QByteArray DotStuff(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 3);
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf("\r\n", start);
        end = end < 0 ? message.size() : end + 2;
        // A line holding just "." goes out as "..", so it cannot be taken for the end of the data.
        if (message[start] == '.')
            out += '.';
        out += QByteArrayView(message).sliced(start, end - start);
        start = end;
    }
    out += ".\r\n";
    return out;
}

} // namespace orvelta::mail
