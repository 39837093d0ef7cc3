// Running the helper programs of a dial-up backend (pon, poff).
//
// Behind an interface so tests record the commands instead of running them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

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
    virtual ~TCommandRunner() = default;
    // Runs the command to its end; its exit status, or -1 when it could not
    // be started or did not finish in time.
    virtual int Run(const TCommand& command) = 0;
};

// Runs commands with QProcess. While it waits, the caller's event loop keeps
// running (the window stays responsive), so callers must expect re-entry.
class TProcessRunner : public TCommandRunner {
public:
    explicit TProcessRunner(int timeoutMs = 120000) : m_timeoutMs(timeoutMs) {}
    int Run(const TCommand& command) override;

private:
    int m_timeoutMs;
};

// Waits until a condition holds or the time is up, polling every 100 ms with
// the event loop running when there is one. True when the condition held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

} // namespace orvelta
