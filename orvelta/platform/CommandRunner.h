// Running the helper programs of a dial-up backend (pon, poff).
//
// Behind an interface so tests record the commands instead of running them.
// Commands run in the background: the window and the tick never wait for a
// modem to dial or a line to drop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace orvelta {

struct TCommand {
    QString Program;
    QStringList Arguments;
    // Handed to the child on file descriptor 3 through a pipe (pppd's
    // passwordfd), so a secret never shows on a command line.
    QByteArray SecretInput;
};

class TCommandRunner {
public:
    // The exit status of a command, or -1 when it could not be started,
    // crashed or was stopped because it took too long.
    using TDone = std::function<void(int exitStatus)>;

    virtual ~TCommandRunner() = default;
    // Starts the command and returns at once with a number for Cancel (never
    // 0). done, when given, runs later from the event loop, never inside Start.
    virtual int Start(const TCommand& command, TDone done) = 0;
    // Ends a command that is still running (SIGTERM, which pppd takes as
    // "hang up"; SIGKILL after a grace period). Its done never runs.
    virtual void Cancel(int id) = 0;
};

// Runs commands with QProcess. Destroying the runner ends what still runs, as
// Cancel does, and waits at most the grace period for it.
class TProcessRunner : public TCommandRunner {
public:
    // A dial with pppd's "updetach" takes as long as the modem needs; one
    // that is still running after two minutes is stuck.
    static constexpr int kDefaultTimeoutMs = 120000;
    // pppd ends a call within a second or two of SIGTERM (it runs its
    // disconnect script and removes its lock and pid files); SIGKILL would
    // leave the modem and those files behind.
    static constexpr int kGraceMs = 3000;

    explicit TProcessRunner(int timeoutMs = kDefaultTimeoutMs) : m_timeoutMs(timeoutMs) {}
    ~TProcessRunner() override;
    TProcessRunner(const TProcessRunner&) = delete;
    TProcessRunner& operator=(const TProcessRunner&) = delete;

    int Start(const TCommand& command, TDone done) override;
    void Cancel(int id) override;

private:
    void Stop(QProcess* process);
    void Finish(int id, int exitStatus);

    // Parent of the processes, running or about to be deleted; also the
    // context of queued calls, which end with the runner.
    QObject m_context;
    int m_timeoutMs;
    int m_lastId = 0;
    QHash<int, QProcess*> m_running;
    QHash<int, TDone> m_done;
};

} // namespace orvelta
