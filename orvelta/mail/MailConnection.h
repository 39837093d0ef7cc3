#pragma once
// One blocking connection to a POP3 or SMTP server, for a worker thread: reads
// replies line by line through the strict parsers of MailReply.h, writes
// command lines, and switches to TLS in the middle of the dialogue (STLS,
// STARTTLS). Every wait ends after the time-out or soon after abort is set.
//
// Certificates are always verified against the host name that was dialled.
// The trusted CAs are the system's, or, as for the updater's downloads, the
// PEM file named by the environment variable CURL_CA_BUNDLE when it is set.

#include "MailReply.h"

#include <QByteArray>
#include <QSslSocket>
#include <QString>

#include <atomic>
#include <optional>

namespace orvelta::mail {

class TMailConnection {
public:
    TMailConnection(QString host, int port, int timeoutMs, const std::atomic<bool>& abort);

    bool Connect();
    // Sends line and CR LF.
    bool SendLine(QByteArrayView line);
    // Sends bytes as they are and waits until the socket has taken them.
    bool Write(QByteArrayView bytes);
    std::optional<TPopReply> ReadPopReply();
    std::optional<TSmtpReply> ReadSmtpReply();
    // Starts TLS after the server agreed to it. Bytes the server sent before
    // the handshake would be read as if they came through TLS, so they end the
    // connection instead.
    bool StartTls();
    bool Encrypted() const { return m_socket.isEncrypted(); }
    void Close();

    // "[a.b.c.d]": the local address for EHLO and HELO.
    QByteArray LocalAddressLiteral() const;

    // What went wrong last, in English, for the log; never holds what was sent.
    QString Error() const { return m_error; }

private:
    std::optional<QByteArray> ReadLine();
    // Waits in short slices so that abort is seen; false on time-out or abort.
    template <typename Wait> bool WaitFor(Wait wait, const char* what);
    bool Fail(const QString& error);

    QString m_host;
    int m_port;
    int m_timeoutMs;
    const std::atomic<bool>& m_abort;
    QSslSocket m_socket;
    TLineReader m_reader;
    QString m_error;
};

} // namespace orvelta::mail
