/*
 * Carries a line-based POP or SMTP dialogue over one socket, blocking the caller until a step
 * succeeds, times out or the abort flag is set. Connect comes first; lines are then sent and
 * replies read in turn, and StartTls can switch the open connection to TLS between two exchanges.
 * Received bytes pass through m_reader, which keeps what follows the current line for the next
 * read. A failed step returns false or nullopt and leaves its text in m_error.
 */
#include "MailConnection.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace orvelta::mail {

namespace {
// Longest single wait in milliseconds, and so roughly the delay before a set abort flag is
// noticed.
constexpr int kSliceMs = 50;
}

// An atomic cannot be copied, so the flag stays the caller's and must outlive this object.
TMailConnection::TMailConnection(QString host, int port, int timeoutMs, const std::atomic<bool>& abort)
    : m_host(std::move(host)), m_port(port), m_timeoutMs(timeoutMs), m_abort(abort) {}

bool TMailConnection::Fail(const QString& error) {
    // The first text is kept, so a follow-up failure cannot hide the cause.
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

// Repeats wait, which blocks for one slice at most and returns true when the step is done. It runs
// before the deadline test, so a result already at hand counts even if time has just run out. With
// a time-out of 30000 ms a silent server gets about 600 slices.
template <typename Wait> bool TMailConnection::WaitFor(Wait wait, const char* what) {
    QDeadlineTimer deadline(m_timeoutMs);
    while (!m_abort.load()) {
        if (wait())
            return true;
        // A slice that runs out sets SocketTimeoutError, which is no sign of a lost connection;
        // only another error in the unconnected state ends the wait early.
        if (m_socket.state() == QAbstractSocket::UnconnectedState &&
            m_socket.error() != QAbstractSocket::SocketTimeoutError)
            return Fail(QStringLiteral("%1:%2: %3 (%4)")
                            .arg(m_host)
                            .arg(m_port)
                            .arg(QString::fromLatin1(what), m_socket.errorString()));
        if (deadline.hasExpired())
            return Fail(QStringLiteral("%1:%2: no answer within %3 s (%4)")
                            .arg(m_host)
                            .arg(m_port)
                            .arg(m_timeoutMs / 1000.0)
                            .arg(QString::fromLatin1(what)));
    }
    return Fail(QStringLiteral("stopped"));
}

bool TMailConnection::Connect() {
    // waitForConnected() gives the attempt up when its own time-out passes, so a
    // short slice would end every connect that takes longer. The socket connects
    // in an event loop instead, which also looks the host name up without
    // blocking; a timer checks the deadline and the abort flag in between.
    QDeadlineTimer deadline(m_timeoutMs);
    QEventLoop loop;
    QTimer slice;
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&m_socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    m_socket.connectToHost(m_host, static_cast<quint16>(m_port));
    slice.start(kSliceMs);
    const auto trying = [&] {
        const QAbstractSocket::SocketState state = m_socket.state();
        return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
    };
    // Each timer tick ends exec() so that the conditions are looked at again. A quit that comes
    // before exec() is not lost, because trying() reads the socket's state and not the signal.
    while (trying() && !m_abort.load() && !deadline.hasExpired())
        loop.exec();
    // Tested before the flag and the deadline, so a connection completed in the last slice still
    // counts.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        return true;
    if (m_abort.load())
        return Fail(QStringLiteral("stopped"));
    if (trying())
        return Fail(
            QStringLiteral("%1:%2: no answer within %3 s (connect)").arg(m_host).arg(m_port).arg(m_timeoutMs / 1000.0));
    return Fail(QStringLiteral("%1:%2: connect (%3)").arg(m_host).arg(m_port).arg(m_socket.errorString()));
}

bool TMailConnection::Write(QByteArrayView bytes) {
    if (m_socket.write(bytes.data(), bytes.size()) != bytes.size())
        return Fail(QStringLiteral("%1:%2: write failed (%3)").arg(m_host).arg(m_port).arg(m_socket.errorString()));
    // Under TLS, written bytes move from the plain buffer to the encrypted one, so both must be
    // empty before the data has left the socket object. The counters decide, not the result of
    // waitForBytesWritten.
    return WaitFor(
        [&] {
            m_socket.waitForBytesWritten(kSliceMs);
            return m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0;
        },
        "send");
}

bool TMailConnection::SendLine(QByteArrayView line) {
    QByteArray bytes = line.toByteArray();
    bytes += "\r\n";
    return Write(bytes);
}

std::optional<QByteArray> TMailConnection::ReadLine() {
    QByteArray line;
    TLineReader::TStatus status = TLineReader::TStatus::NeedMore;
    const bool ok = WaitFor(
        [&] {
            // The reader is asked before the socket, since one read may have brought several
            // lines; waiting first would stall on a reply that is already here.
            status = m_reader.Next(line);
            if (status != TLineReader::TStatus::NeedMore)
                return true;
            // waitForReadyRead waits for new data only, so bytes already buffered must skip it.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(kSliceMs))
                return false;
            m_reader.Append(m_socket.readAll());
            return false;
        },
        "reply");
    if (!ok)
        return std::nullopt;
    if (status == TLineReader::TStatus::Garbled) {
        Fail(QStringLiteral("%1:%2: garbled reply").arg(m_host).arg(m_port));
        return std::nullopt;
    }
    return line;
}

std::optional<TPopReply> TMailConnection::ReadPopReply() {
    const std::optional<QByteArray> line = ReadLine();
    if (!line)
        return std::nullopt;
    std::optional<TPopReply> reply = ParsePopReply(*line);
    // When ReadLine fails it has set the error itself; only a line that does not parse needs one
    // here.
    if (!reply)
        Fail(QStringLiteral("%1:%2: garbled reply").arg(m_host).arg(m_port));
    return reply;
}

// Feeds lines to the parser until it reports the reply complete. Each line gets the full time-out
// anew, so a three-line reply may take up to three times m_timeoutMs.
std::optional<TSmtpReply> TMailConnection::ReadSmtpReply() {
    TSmtpReplyParser parser;
    for (;;) {
        const std::optional<QByteArray> line = ReadLine();
        if (!line)
            return std::nullopt;
        switch (parser.AddLine(*line)) {
        case TSmtpReplyParser::TStatus::More:
            continue;
        case TSmtpReplyParser::TStatus::Done:
            return parser.Reply();
        case TSmtpReplyParser::TStatus::Garbled:
            Fail(QStringLiteral("%1:%2: garbled reply").arg(m_host).arg(m_port));
            return std::nullopt;
        }
    }
}

bool TMailConnection::StartTls() {
    // Bytes received in plain text would otherwise be read after the handshake as if they had come
    // encrypted.
    if (m_reader.Pending() > 0 || m_socket.bytesAvailable() > 0)
        return Fail(QStringLiteral("%1:%2: data before the TLS handshake").arg(m_host).arg(m_port));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
    // The bundle replaces the default CA list instead of adding to it.
    if (!caBundle.isEmpty())
        config.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(caBundle)));
    // The configuration and the name to verify must be set before the handshake starts, or it
    // would run without them.
    m_socket.setSslConfiguration(config);
    m_socket.setPeerVerifyName(m_host);
    m_socket.startClientEncryption();
    if (!WaitFor([&] { return m_socket.waitForEncrypted(kSliceMs) || m_socket.isEncrypted(); }, "TLS handshake"))
        return false;
    return true;
}

void TMailConnection::Close() {
    // Drops the connection at once and discards unsent data; Write has already waited for its own
    // bytes to go out.
    m_socket.abort();
}

QByteArray TMailConnection::LocalAddressLiteral() const {
    const QHostAddress local = m_socket.localAddress();
    // An IPv4 address mapped into IPv6 converts to a non-zero IPv4 value and is written in dotted
    // form; other IPv6 addresses get the "IPv6:" tag.
    if (local.protocol() == QAbstractSocket::IPv6Protocol && !local.toIPv4Address())
        return "[IPv6:" + local.toString().toLatin1() + "]";
    return "[" + QHostAddress(local.toIPv4Address()).toString().toLatin1() + "]";
}

} // namespace orvelta::mail
