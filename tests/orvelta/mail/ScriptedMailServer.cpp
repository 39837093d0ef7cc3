/*
 * Plays a mail server on loopback from a script: each line of the client is logged and answered
 * with the first entry of Replies whose prefix fits, or with silence. It runs in the event loop of
 * its thread, so the test has to keep that loop turning, and the greeting must be set before a
 * client connects. DATA and the TLS command switch the state of the connection if their scripted
 * reply agrees. DeliveredMessage is separate and searches the real servers' Maildir.
 */
#include "ScriptedMailServer.h"

#include <QSslCertificate>
#include <QSslKey>

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString TlsDir() {
    return qEnvironmentVariable("SVC_RUN_DIR", QStringLiteral("/tmp/svc-run")) + QStringLiteral("/tls/");
}

} // namespace

TScriptedMailServer::TScriptedMailServer(QByteArray name, QStringList* log) : m_name(std::move(name)), m_log(log) {
    // Set before listen, so that no connection finds it empty. The system picks the port.
    m_server.OnIncoming = [this](qintptr descriptor) { Accept(descriptor); };
    m_server.listen(QHostAddress::LocalHost);
}

void TScriptedMailServer::Log(const QByteArray& event) {
    if (m_log)
        m_log->append(QString::fromLatin1(m_name + ' ' + event));
}

void TScriptedMailServer::Accept(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    ++Connections;
    Log("connect");
    m_client = socket;
    // Buffer and DATA state belong to the newest connection and start afresh with it.
    m_buffer.clear();
    m_inData = false;
    connect(socket, &QSslSocket::readyRead, this, &TScriptedMailServer::Read);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (!Greeting.isEmpty())
        socket->write(Greeting);
}

void TScriptedMailServer::Read() {
    auto* socket = qobject_cast<QSslSocket*>(sender());
    m_buffer += socket->readAll();
    // One read may bring several lines or half of one, so the loop runs until the rest is
    // incomplete.
    for (;;) {
        if (m_inData) {
            const qsizetype end = m_buffer.indexOf("\r\n.\r\n");
            if (end < 0)
                return;
            // For "x\r\n.\r\n" end is 1: Data becomes "x\r\n" and all 6 bytes leave the buffer.
            // Doubled dots stay doubled.
            Data = m_buffer.left(end + 2);
            m_buffer.remove(0, end + 5);
            m_inData = false;
            Log("data");
            socket->write(AfterData);
            continue;
        }
        const qsizetype lf = m_buffer.indexOf("\r\n");
        if (lf < 0)
            return;
        const QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 2);
        Commands.append(line);
        Log(line.split(' ').first().toUpper());
        QByteArray reply;
        for (const auto& [prefix, answer] : Replies) {
            if (line.toUpper().startsWith(prefix.toUpper())) {
                reply = answer;
                break;
            }
        }
        if (!reply.isEmpty())
            socket->write(reply);
        if (line.toUpper() == "DATA" && reply.startsWith("354"))
            m_inData = true;
        // The reply has gone out in the clear by now, as the client waits for it before its
        // handshake.
        if (!TlsCommand.isEmpty() && line.toUpper() == TlsCommand &&
            reply.startsWith(TlsCommand == "STLS" ? "+OK" : "220")) {
            socket->setLocalCertificate(QSslCertificate::fromPath(TlsDir() + QStringLiteral("server.pem")).value(0));
            QFile key(TlsDir() + QStringLiteral("server.key"));
            key.open(QIODevice::ReadOnly);
            socket->setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
            socket->startServerEncryption();
        }
        if (line.toUpper() == "QUIT") {
            socket->disconnectFromHost();
            return;
        }
    }
}

void TScriptedMailServer::SendNow(const QByteArray& bytes) {
    if (m_client)
        m_client->write(bytes);
}

QByteArray DeliveredMessage(const QString& token, int waitMs) {
    const QDir maildir(qEnvironmentVariable("SVC_RUN_DIR", QStringLiteral("/tmp/svc-run")) +
                       QStringLiteral("/mail/Maildir"));
    QByteArray found;
    (void)QTest::qWaitFor(
        [&] {
            for (const char* sub : {"new", "cur"}) {
                const QDir dir(maildir.filePath(QString::fromLatin1(sub)));
                for (const QString& name : dir.entryList(QDir::Files)) {
                    // Dovecot may move a file from new/ to cur/ between listing and opening.
                    QFile file(dir.filePath(name));
                    if (file.open(QIODevice::ReadOnly) && (found = file.readAll()).contains(token.toLatin1()))
                        return true;
                }
            }
            // Drops the last file read, which did not match; otherwise a timeout would return a
            // stranger's mail.
            found.clear();
            return false;
        },
        waitMs);
    return found;
}
