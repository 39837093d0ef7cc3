#include "CommandRunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

namespace orvelta {

TProcessRunner::~TProcessRunner() {
    // No callback runs from here on: their owners may be gone already.
    m_running.clear();
    m_done.clear();
    const QList<QProcess*> processes = m_context.findChildren<QProcess*>();
    for (QProcess* p : processes) {
        if (p->state() != QProcess::NotRunning)
            p->terminate();
    }
    const QDeadlineTimer deadline(kGraceMs);
    for (QProcess* p : processes) {
        if (p->state() == QProcess::NotRunning)
            continue;
        if (!p->waitForFinished(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())))) {
            p->kill();
            p->waitForFinished(1000); // SIGKILL cannot be held up; this only reaps
        }
    }
}

int TProcessRunner::Start(const TCommand& command, TDone done) {
    const int id = ++m_lastId;
    auto* process = new QProcess(&m_context);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    if (command.SecretInput.isEmpty()) {
        process->setProgram(command.Program);
        process->setArguments(command.Arguments);
        process->setStandardInputFile(QProcess::nullDevice());
    } else {
        // The secret goes through the shell's standard input onto descriptor
        // 3 of the program; program and arguments stay positional parameters
        // of the script, so nothing in them is ever parsed by the shell. exec
        // keeps one process, so stopping it reaches the program itself.
        process->setProgram(QStringLiteral("/bin/sh"));
        QStringList args{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 3<&0 </dev/null"), command.Program};
        args += command.Arguments;
        process->setArguments(args);
        const QByteArray secret = command.SecretInput;
        QObject::connect(process, &QProcess::started, process, [process, secret] {
            process->write(secret);
            process->closeWriteChannel();
        });
    }
    m_running.insert(id, process);
    if (done)
        m_done.insert(id, std::move(done));

    QObject::connect(process, &QProcess::finished, process, [this, id, process](int code, QProcess::ExitStatus how) {
        process->deleteLater();
        Finish(id, how == QProcess::NormalExit ? code : -1);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [this, id, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished
        process->deleteLater();
        // Never inside Start, where a failed start may be reported.
        QTimer::singleShot(0, &m_context, [this, id] { Finish(id, -1); });
    });
    QTimer::singleShot(m_timeoutMs, process, [this, process] { Stop(process); });
    process->start();
    return id;
}

void TProcessRunner::Cancel(int id) {
    m_done.remove(id);
    if (QProcess* process = m_running.take(id))
        Stop(process);
}

void TProcessRunner::Stop(QProcess* process) {
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QTimer::singleShot(kGraceMs, process, [process] { process->kill(); });
}

void TProcessRunner::Finish(int id, int exitStatus) {
    if (m_running.remove(id) == 0)
        return; // cancelled
    if (TDone done = m_done.take(id))
        done(exitStatus);
}

} // namespace orvelta
