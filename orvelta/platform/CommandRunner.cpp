#include "CommandRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace orvelta {

int TProcessRunner::Run(const TCommand& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (command.SecretInput.isEmpty()) {
        process.setProgram(command.Program);
        process.setArguments(command.Arguments);
        process.setStandardInputFile(QProcess::nullDevice());
    } else {
        // The secret goes through the shell's standard input onto descriptor
        // 3 of the program; program and arguments stay positional parameters
        // of the script, so nothing in them is ever parsed by the shell.
        process.setProgram(QStringLiteral("/bin/sh"));
        QStringList args{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 3<&0 </dev/null"), command.Program};
        args += command.Arguments;
        process.setArguments(args);
    }

    process.start();
    if (!process.waitForStarted(10000))
        return -1;
    if (!command.SecretInput.isEmpty()) {
        process.write(command.SecretInput);
        process.closeWriteChannel();
    }
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread()) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        process.waitForFinished(m_timeoutMs);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        if (QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread()) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            QThread::msleep(100);
        }
    }
}

} // namespace orvelta
