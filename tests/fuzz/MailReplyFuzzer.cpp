// Replies of POP3 and SMTP servers: bytes from the network, cut into lines
// (the input is split at its first byte's value, as a reply may arrive in two
// reads) and read as POP3 status lines and SMTP replies.
#include "MailReply.h"

#include <cstdint>
#include <cstdlib>

using namespace orvelta::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = qMin<qsizetype>(data[0], bytes.size());

    TLineReader reader;
    TSmtpReplyParser smtp;
    QByteArray line;
    reader.Append(bytes.first(cut));
    for (int part = 0; part < 2; ++part) {
        for (;;) {
            const TLineReader::TStatus status = reader.Next(line);
            if (status != TLineReader::TStatus::Line)
                break;
            // A line never exceeds the cap nor holds a line break.
            if (line.size() + 2 > kMaxReplyLine || line.contains('\n') || line.contains('\r') || line.contains('\0'))
                std::abort();
            if (const auto pop = ParsePopReply(line); pop && !line.startsWith(pop->Ok ? "+OK" : "-ERR"))
                std::abort();
            if (smtp.AddLine(line) == TSmtpReplyParser::TStatus::Done) {
                const int code = smtp.Reply().Code;
                if (code < 200 || code > 559 || smtp.Reply().Lines.size() > kMaxReplyLines)
                    std::abort();
                smtp = TSmtpReplyParser();
            }
        }
        reader.Append(bytes.sliced(cut));
    }
    return 0;
}
