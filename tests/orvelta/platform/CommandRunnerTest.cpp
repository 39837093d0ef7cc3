// The process runner: exit status reported later from the event loop, a
// cancelled command that ends and is never reported, and a secret that
// reaches the program on descriptor 3 without ever being on its command line.
#include "CommandRunner.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

using namespace orvelta;

namespace {

// Starts a command and runs the event loop until it is reported; -2 when it
// never is.
int RunToEnd(TCommandRunner& runner, const TCommand& command) {
    int status = -2;
    bool reported = false;
    runner.Start(command, [&](int s) {
        status = s;
        reported = true;
    });
    EXPECT_FALSE(reported) << "reported inside Start";
    return QTest::qWaitFor([&] { return reported; }, 10000) ? status : -2;
}

TEST(ProcessRunner, ReportsExitStatusOrMinusOne) {
    TProcessRunner runner(10000);
    EXPECT_EQ(RunToEnd(runner, {"/bin/sh", {"-c", "exit 0"}, {}}), 0);
    EXPECT_EQ(RunToEnd(runner, {"/bin/sh", {"-c", "exit 8"}, {}}), 8);
    EXPECT_EQ(RunToEnd(runner, {"/nonexistent/pon", {}, {}}), -1);
    EXPECT_EQ(RunToEnd(runner, {"/bin/sh", {"-c", "kill -9 $$"}, {}}), -1);
}

TEST(ProcessRunner, GivesUpAfterItsTimeout) {
    TProcessRunner runner(300);
    EXPECT_EQ(RunToEnd(runner, {"/bin/sleep", {"5"}, {}}), -1);
}

TEST(ProcessRunner, ACancelledCommandEndsAndIsNeverReported) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    TProcessRunner runner(10000);
    bool reported = false;
    const int id = runner.Start({"/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile}, {}},
                                [&](int) { reported = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(pidFile).size() > 0; }));
    const pid_t pid = ReadFile(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    runner.Cancel(id);
    // Ended by SIGTERM and reaped from the event loop, not left as a zombie.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_FALSE(reported);
}

TEST(ProcessRunner, SecretGoesToDescriptorThreeNotTheArguments) {
    QTemporaryDir dir;
    const QString secretOut = dir.filePath("secret");
    const QString argsOut = dir.filePath("args");
    // Arguments with shell syntax in them must arrive unchanged.
    const QStringList args{
        "-c", "cat <&3 > \"$1\"; printf '%s|' \"$@\" > \"$2\"", "sh", secretOut, argsOut, "$(touch injected)", "a b"};
    TProcessRunner runner(10000);
    EXPECT_EQ(RunToEnd(runner, {"/bin/sh", args, "p4ss word"}), 0);
    EXPECT_EQ(ReadFile(secretOut), "p4ss word");
    const QByteArray seen = ReadFile(argsOut);
    EXPECT_EQ(seen, (secretOut + "|" + argsOut + "|$(touch injected)|a b|").toUtf8());
    EXPECT_FALSE(seen.contains("p4ss"));
    EXPECT_FALSE(QFile::exists("injected"));
}

} // namespace
