// The process runner: exit status, and a secret that reaches the program on
// descriptor 3 without ever being on its command line.
#include "CommandRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ProcessRunner, ReturnsExitStatusOrMinusOne) {
    TProcessRunner runner(10000);
    EXPECT_EQ(runner.Run({"/bin/sh", {"-c", "exit 0"}, {}}), 0);
    EXPECT_EQ(runner.Run({"/bin/sh", {"-c", "exit 8"}, {}}), 8);
    EXPECT_EQ(runner.Run({"/nonexistent/pon", {}, {}}), -1);
    EXPECT_EQ(runner.Run({"/bin/sh", {"-c", "kill -9 $$"}, {}}), -1);
}

TEST(ProcessRunner, GivesUpAfterItsTimeout) {
    TProcessRunner runner(300);
    EXPECT_EQ(runner.Run({"/bin/sleep", {"5"}, {}}), -1);
}

TEST(ProcessRunner, SecretGoesToDescriptorThreeNotTheArguments) {
    QTemporaryDir dir;
    const QString secretOut = dir.filePath("secret");
    const QString argsOut = dir.filePath("args");
    // Arguments with shell syntax in them must arrive unchanged.
    const QStringList args{
        "-c", "cat <&3 > \"$1\"; printf '%s|' \"$@\" > \"$2\"", "sh", secretOut, argsOut, "$(touch injected)", "a b"};
    TProcessRunner runner(10000);
    EXPECT_EQ(runner.Run({"/bin/sh", args, "p4ss word"}), 0);
    EXPECT_EQ(ReadAll(secretOut), "p4ss word");
    const QByteArray seen = ReadAll(argsOut);
    EXPECT_EQ(seen, (secretOut + "|" + argsOut + "|$(touch injected)|a b|").toUtf8());
    EXPECT_FALSE(seen.contains("p4ss"));
    EXPECT_FALSE(QFile::exists("injected"));
}

} // namespace
