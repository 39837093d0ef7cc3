// Dial-up over pppd: the peers in /etc/ppp/peers are the phonebook, pon and
// poff dial and hang up (both run in the background), pppd's pid files name
// the running links, and the ppp interface's counters in /sys/class/net give
// the bytes.
#pragma once

#include "../CommandRunner.h"
#include "../DialUp.h"

#include <QString>

#include <optional>
#include <utility>

namespace orvelta {

struct TPppdPaths {
    QString PeersDir = QStringLiteral("/etc/ppp/peers");
    QString RunDir = QStringLiteral("/run");              // pppN.pid, ppp-LINKNAME.pid
    QString SysNetDir = QStringLiteral("/sys/class/net"); // IF/statistics/{rx,tx}_bytes
    QString ProcDir = QStringLiteral("/proc");            // PID/cmdline of a running pppd
    QString PonProgram = QStringLiteral("pon");
    QString PoffProgram = QStringLiteral("poff");
};

class TPppdDialUp : public TDialUp {
    Q_OBJECT
public:
    // The runner must outlive the component.
    TPppdDialUp(TPppdPaths paths, TCommandRunner& runner, QObject* parent = nullptr);
    // A dial still under way is stopped: a call that came up after the
    // program ended would run without being counted.
    ~TPppdDialUp() override;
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
    void StartDial(const TCommand& pon, const QString& entry);
    void StartHangUp(const QString& entry);

    TPppdPaths m_paths;
    TCommandRunner& m_runner;
    // The pon of the dial under way, 0 for none.
    int m_dialCommand = 0;
    // poff commands still running, and a dial that waits for them: poff
    // signals every "pppd call NAME", so it would end a new dial of the same
    // entry started meanwhile.
    int m_hangUpsRunning = 0;
    std::optional<std::pair<TCommand, QString>> m_waitingDial;
};

} // namespace orvelta
