#pragma once
// One orvelta per program folder: the first start listens on a local socket
// named after the folder (and the user); a second start from the same folder
// finds it, asks it to come to the front and ends.

#include <QObject>
#include <QString>

class QLocalServer;

namespace orvelta {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& programDir, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first for the folder (and now listens);
    // false when a running one was asked to come forward.
    bool Claim();
    QString ServerName() const { return m_name; }

signals:
    void ActivationRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace orvelta
