// The program started from a folder that a package installed: its data files
// go to the user's data folder, and the program folder stays as installed.
#include "PackagedInstall.h"
#include "SingleInstance.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace orvelta::test {
namespace {

TEST(PackagedProgramTest, DataFilesGoToTheUserDataFolderAndTheProgramFolderStaysUntouched) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath(QStringLiteral("opt-orvelta"));
    const QString dataHome = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELTA_EXE), program + QStringLiteral("/orvelta")));
    WriteFile(program + QLatin1Char('/') + QLatin1String(common::kPackagedMarker), QByteArray());
    const QStringList installed = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("ORVELTA_DIALUP"), QStringLiteral("fake"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program + QStringLiteral("/orvelta"), {});
    ASSERT_TRUE(process.waitForStarted(5000));

    // Started up: it then answers on its socket.
    bool listening = false;
    QElapsedTimer waited;
    waited.start();
    while (!listening && waited.elapsed() < 10000) {
        QLocalSocket probe;
        probe.connectToServer(TSingleInstance(program).ServerName());
        listening = probe.waitForConnected(100);
        if (!listening)
            QTest::qWait(50);
    }
    ASSERT_TRUE(listening);
    // The start creates the connection log, in the user's data folder.
    const QString log = dataHome + QStringLiteral("/orvelta/dialup.otl");
    while (!QFileInfo(log).isFile() && waited.elapsed() < 10000)
        QTest::qWait(50);
    EXPECT_TRUE(QFileInfo(log).isFile());

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), installed);
}

} // namespace
} // namespace orvelta::test
