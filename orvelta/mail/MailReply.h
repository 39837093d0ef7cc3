#pragma once
// Replies of POP3 (RFC 1939) and SMTP (RFC 5321) servers, read strictly.
//
// Both protocols answer in lines that end in CR LF. A POP3 status line is
// "+OK" or "-ERR", then nothing or a blank and free text. An SMTP reply is one
// or more lines of a three-digit code (first digit 2 to 5, second 0 to 5), then
// "-" on every line but the last and a blank or nothing on the last; all lines
// of one reply carry the same code. Anything else is garbled: a line without
// CR LF, a lone CR or LF or NUL inside a line, a line longer than the cap, or
// more lines than the cap. A client stops talking to a server that garbles.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace orvelta::mail {

// RFC 1939 and RFC 5321 both limit a reply line to 512 octets with its CR LF.
inline constexpr qsizetype kMaxReplyLine = 512;
// An EHLO reply lists one extension per line; real servers send about a dozen.
inline constexpr int kMaxReplyLines = 64;

// Splits received bytes into lines. Append what arrived, then take lines until
// none is complete. After a garbled line the reader stays garbled.
class TLineReader {
public:
    enum class TStatus { Line, NeedMore, Garbled };

    void Append(QByteArrayView bytes);
    // On Line, line holds the line without its CR LF.
    TStatus Next(QByteArray& line);
    // Bytes received but not yet taken as lines.
    qsizetype Pending() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_garbled = false;
};

struct TPopReply {
    bool Ok = false;
    QByteArray Text;
};

// One POP3 status line (without CR LF); nullopt when it is neither +OK nor -ERR.
std::optional<TPopReply> ParsePopReply(QByteArrayView line);

struct TSmtpReply {
    int Code = 0;
    QList<QByteArray> Lines; // the text of each line, after the code and separator
};

// Collects the lines of one SMTP reply.
class TSmtpReplyParser {
public:
    enum class TStatus { More, Done, Garbled };

    TStatus AddLine(QByteArrayView line);
    const TSmtpReply& Reply() const { return m_reply; }

private:
    TSmtpReply m_reply;
    bool m_garbled = false;
    bool m_done = false;
};

} // namespace orvelta::mail
