#pragma once
// One orvelta per program folder: the first start listens on a local socket
// named after the folder (and the user); a second start from the same folder
// finds it, asks it to come to the front and ends.
//
// The socket is a Unix stream socket in the temporary folder
// (QDir::tempPath()/ServerName(), as QLocalServer names it), readable and
// writable by its user alone. A second start connects, writes "raise\n" and
// closes; the first one takes every connection as such a request.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orvelta {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& programDir, QObject* parent = nullptr);
    // Stops listening and removes the socket file.
    ~TSingleInstance() override;

    // True when this process is the first for the folder (and now listens);
    // false when a running one was asked to come forward.
    bool Claim();
    QString ServerName() const { return m_name; }
    // The socket file.
    QString SocketPath() const;

signals:
    void ActivationRequested();

private:
    void Listen();
    void AcceptAll();

    QString m_name;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvelta
