// orvelta-demo as a process: its help, its usage errors, and a prepared folder.
#include "ToolRun.h"
#include "UserList.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the tool with its settings store in config.
ToolRun RunDemo(const QStringList& args, const QString& config) {
    // The variable is replaced in a copy of the environment, so only the child process sees it and
    // the test program keeps its own value.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return RunTool(QStringLiteral(ORVELTA_DEMO_PATH), args, env, config);
}

TEST(OrveltaDemo, HelpAndUsageErrorsPrepareNothing) {
    struct Case {
        QStringList args;
        int status;
        const char* startOfOutput;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Aufruf: orvelta-demo PROGRAMMORDNER"},
        {{QStringLiteral("-h")}, 0, "Aufruf: orvelta-demo PROGRAMMORDNER"},
        {{}, 64, ""},
        {{QStringLiteral("--verbose")}, 64, ""},
        {{QStringLiteral("a"), QStringLiteral("b")}, 64, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so something written by one call cannot be blamed on the
        // next, and the empty check below speaks for this call alone.
        QTemporaryDir config;
        const ToolRun r = RunDemo(c.args, config.path());
        const std::string args = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.status, c.status) << args << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(c.startOfOutput)) << args;
        // Help goes to standard output with status 0; a wrong call ends with 64 and must point to
        // --help on standard error.
        if (c.status != 0) {
            EXPECT_TRUE(r.err.contains("--help")) << args;
        }
        // Nothing written: no settings, no folder named after an option.
        EXPECT_TRUE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << args;
    }
}

TEST(OrveltaDemo, PreparesTheDemoUserWithItsTwoTariffs) {
    // Settings and prepared data get separate folders, so the user list read below holds nothing
    // but what the tool put into program.
    QTemporaryDir config, program;
    const ToolRun r = RunDemo({program.path()}, config.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList users;
    // Reads the folder back through ListUsers, so the result on disk is checked and not just the
    // tool's report.
    ASSERT_TRUE(orvelta::ListUsers(program.path(), users).ok());
    EXPECT_EQ(users.size(), 1);
    EXPECT_TRUE(r.out.contains("Modem-Tarif"));
}

} // namespace
