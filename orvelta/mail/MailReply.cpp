/*
 * Turns received bytes into checked lines, and checked lines into POP3 or SMTP replies. Bytes
 * enter through Append and leave line by line through Next; a line then goes to ParsePopReply,
 * which needs just one, or to a TSmtpReplyParser, which collects lines until Done. Both classes
 * latch their garbled state, and a parser that is done takes no further line, so the next SMTP
 * reply needs a fresh parser.
 */
#include "MailReply.h"

namespace orvelta::mail {

void TLineReader::Append(QByteArrayView bytes) {
    if (!m_garbled)
        m_buffer.append(bytes);
}

TLineReader::TStatus TLineReader::Next(QByteArray& line) {
    if (m_garbled)
        return TStatus::Garbled;
    const qsizetype lf = m_buffer.indexOf('\n');
    const qsizetype end = lf < 0 ? m_buffer.size() : lf + 1;
    // Only the first line counts against the cap; a line still arriving may not exceed it either.
    bool bad = end > kMaxReplyLine;
    // For "+OK" with CR LF, lf is 4, end is 5 and body is 3. An LF at index 0 would make body -1;
    // the next test marks it bad before body serves as a length.
    const qsizetype body = lf < 0 ? m_buffer.size() : lf - 1; // length before CR LF
    if (lf == 0 || (lf > 0 && m_buffer[lf - 1] != '\r'))
        bad = true;
    for (qsizetype i = 0; !bad && i < body; ++i) {
        const char c = m_buffer[i];
        // A CR may end the buffer while its LF is still on the way.
        if (c == '\n' || c == '\0' || (c == '\r' && (lf >= 0 || i + 1 < m_buffer.size())))
            bad = true;
    }
    if (bad) {
        m_garbled = true;
        m_buffer.clear();
        return TStatus::Garbled;
    }
    if (lf < 0)
        return TStatus::NeedMore;
    line = m_buffer.left(body);
    m_buffer.remove(0, lf + 1);
    return TStatus::Line;
}

std::optional<TPopReply> ParsePopReply(QByteArrayView line) {
    auto status = [&](QByteArrayView word, bool ok) -> std::optional<TPopReply> {
        if (!line.startsWith(word))
            return std::nullopt;
        if (line.size() == word.size())
            return TPopReply{ok, {}};
        if (line[word.size()] != ' ')
            return std::nullopt;
        return TPopReply{ok, line.sliced(word.size() + 1).toByteArray()};
    };
    if (auto ok = status("+OK", true))
        return ok;
    return status("-ERR", false);
}

TSmtpReplyParser::TStatus TSmtpReplyParser::AddLine(QByteArrayView line) {
    if (m_garbled || m_done || line.size() < 3) {
        m_garbled = true;
        return TStatus::Garbled;
    }
    const char c0 = line[0], c1 = line[1], c2 = line[2];
    const bool digits = c0 >= '2' && c0 <= '5' && c1 >= '0' && c1 <= '5' && c2 >= '0' && c2 <= '9';
    // A bare "250" counts as a last line, as if a blank followed.
    const char sep = line.size() > 3 ? line[3] : ' ';
    const int code = (c0 - '0') * 100 + (c1 - '0') * 10 + (c2 - '0');
    // Code stays 0 until the first line is accepted, so only later lines are compared with it:
    // "250-SIZE" followed by "251 OK" is garbled.
    if (!digits || (sep != ' ' && sep != '-') || (m_reply.Code != 0 && code != m_reply.Code) ||
        m_reply.Lines.size() >= kMaxReplyLines) {
        m_garbled = true;
        return TStatus::Garbled;
    }
    m_reply.Code = code;
    m_reply.Lines.append(line.size() > 4 ? line.sliced(4).toByteArray() : QByteArray());
    if (sep == '-')
        return TStatus::More;
    m_done = true;
    return TStatus::Done;
}

} // namespace orvelta::mail
