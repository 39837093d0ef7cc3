// Dial-up over pppd: the peers in /etc/ppp/peers are the phonebook, pon and
// poff dial and hang up, pppd's pid files name the running links, and the
// ppp interface's counters in /sys/class/net give the bytes.
#pragma once

#include "../CommandRunner.h"
#include "../DialUp.h"

#include <QString>

namespace orvelta {

struct TPppdPaths {
    QString PeersDir = QStringLiteral("/etc/ppp/peers");
    QString RunDir = QStringLiteral("/run");              // pppN.pid, ppp-LINKNAME.pid
    QString SysNetDir = QStringLiteral("/sys/class/net"); // IF/statistics/{rx,tx}_bytes
    QString ProcDir = QStringLiteral("/proc");            // PID/cmdline of a running pppd
    QString PonProgram = QStringLiteral("pon");
    QString PoffProgram = QStringLiteral("poff");
    int HangUpTimeoutMs = 15000;
};

class TPppdDialUp : public TDialUp {
    Q_OBJECT
public:
    TPppdDialUp(TPppdPaths paths, TCommandRunner& runner, QObject* parent = nullptr);
    QString BackendName() const override { return QStringLiteral("pppd"); }

    // True when the peers folder names at least one entry.
    static bool HasPeers(const TPppdPaths& paths);

protected:
    QStringList ListEntries() override;
    QList<TActiveConnection> ListActiveConnections() override;
    bool DialEntry(const QString& entry, const TCredentials& credentials) override;
    void HangUpEntry(const QString& entry) override;
    bool ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) override;

private:
    TPppdPaths m_paths;
    TCommandRunner& m_runner;
};

} // namespace orvelta
