#pragma once
// Runs a command-line tool to its end and keeps what it printed.
#include <QProcess>
#include <QStringList>

struct ToolRun {
    int status = -1; // -1 when the tool did not end within 30 s
    QByteArray out;
    QByteArray err;
};

// Runs program with args; env (when not empty) replaces its environment, and
// workDir (when not empty) is its working folder.
inline ToolRun RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
                       const QString& workDir = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
