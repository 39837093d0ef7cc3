#pragma once
// A mail server on loopback that answers from a script, for the replies a real
// server never gives: garbled lines, silence, a refused EHLO, bytes slipped in
// before a TLS handshake. It runs on the test's thread; the client under test
// runs on TReportSender's worker.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

#include <functional>

// Hands each connection's descriptor over, so it can become a QSslSocket.
class TDescriptorServer : public QTcpServer {
public:
    std::function<void(qintptr)> OnIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { OnIncoming(descriptor); }
};

class TScriptedMailServer : public QObject {
    Q_OBJECT
public:
    // log, when given, is shared by several servers to record the order of events.
    explicit TScriptedMailServer(QByteArray name, QStringList* log = nullptr);

    quint16 Port() const { return m_server.serverPort(); }

    // Sent when a client connects; empty: the server says nothing.
    QByteArray Greeting;
    // The reply to the first command line that starts with a prefix (any
    // case), sent as it stands; an empty reply leaves the command unanswered.
    QList<std::pair<QByteArray, QByteArray>> Replies;
    // After the reply to this command (STLS, STARTTLS), the server starts TLS
    // with the test certificate of the service scripts.
    QByteArray TlsCommand;
    // The reply to the message after DATA.
    QByteArray AfterData = "250 2.0.0 queued\r\n";

    // Sends bytes to the connected client now (a reply held back by an empty script entry).
    void SendNow(const QByteArray& bytes);

    // Every command line received, and the message received after DATA.
    QList<QByteArray> Commands;
    QByteArray Data;
    int Connections = 0;

private:
    void Accept(qintptr descriptor);
    void Read();
    void Log(const QByteArray& event);

    QByteArray m_name;
    QStringList* m_log;
    TDescriptorServer m_server;
    QPointer<QSslSocket> m_client;
    QByteArray m_buffer;
    bool m_inData = false;
};

// The message in the mail fixture's maildir (new/ or cur/) that holds token,
// waiting up to waitMs for its delivery; empty when none arrived.
QByteArray DeliveredMessage(const QString& token, int waitMs = 8000);
