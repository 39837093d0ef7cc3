#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace orvelta {

TSingleInstance::TSingleInstance(const QString& programDir, QObject* parent) : QObject(parent) {
    const QString folder =
        QDir(programDir).canonicalPath().isEmpty() ? QDir(programDir).absolutePath() : QDir(programDir).canonicalPath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_name = QStringLiteral("orvelta-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Claim() {
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(500)) {
        probe.write("raise\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a crashed run is stale.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return true; // no socket to be had: run unguarded rather than not at all
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            emit ActivationRequested();
        }
    });
    return true;
}

} // namespace orvelta
