#pragma once
// The error report as an Internet message (RFC 5322, MIME): plain text in
// ISO-8859-1, sent as 8-bit data without a transfer encoding.
//
//   Date: Tue, 15 Dec 2026 13:05:00 +0100
//   From: SenderName <Sender>          (the name as RFC 2047 words when not plain ASCII)
//   To: <Recipient>
//   Subject: Fehlerbericht
//   MIME-Version: 1.0
//   Content-Type: text/plain; charset=ISO-8859-1
//   Content-Transfer-Encoding: 8bit
//
//   Betriebssystem:<operating system>
//
//   Fehlerbericht:
//   <description, line by line>
//
// Every line ends in CR LF. A character that ISO-8859-1 lacks, and NUL, become
// "?". A line longer than SMTP allows (998 octets) is folded after its last
// blank within the limit, or cut at the limit when it has none. Dot-stuffing
// is the SMTP client's job (see DotStuff), as it belongs to the transfer.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace orvelta::mail {

inline constexpr qsizetype kMaxTextLine = 998;

struct TReportMessage {
    QString Sender;
    QString SenderName;
    QString Recipient;
    QString OperatingSystem; // the text of ComboBox1
    QString Description;     // the text of Memo1
};

QByteArray BuildReportMessage(const TReportMessage& message, const QDateTime& date);

// The report as a text file, for a user who cannot send it: the body's lines
// as in the mail, in UTF-8, each ending in LF.
QByteArray BuildReportText(const QString& operatingSystem, const QString& description);

// Text as ISO-8859-1; characters it lacks (a pair of surrogates counts as one) become "?".
QByteArray ToLatin1OrQuestionMark(const QString& text);

// The DATA part of an SMTP transaction: a dot is put before every line that
// begins with one, and the closing "." line is appended (RFC 5321, 4.5.2).
// message must end in CR LF.
QByteArray DotStuff(const QByteArray& message);

} // namespace orvelta::mail
