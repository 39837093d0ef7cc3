// The installed program as a process: the closing steps on SIGTERM, and one
// running copy per program folder.
#include "SingleInstance.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace orvelta::test {
namespace {

class ProgramTest : public WindowFixture {
protected:
    void SetUp() override {
        m_exe = ProgramDir() + QStringLiteral("/orvelta");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELTA_EXE), m_exe));
        AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    }

    std::unique_ptr<QProcess> Launch() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigDir());
        env.insert(QStringLiteral("ORVELTA_DIALUP"), QStringLiteral("fake"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_exe, {});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits until the program has started up: it then answers on its socket.
    bool WaitUntilListening(const QString& name) {
        for (int i = 0; i < 100; ++i) {
            QLocalSocket probe;
            probe.connectToServer(name);
            if (probe.waitForConnected(100)) {
                probe.disconnectFromServer();
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    ino_t TarifFileInode() {
        struct stat st = {};
        ::stat(QFile::encodeName(LookupTarifPath(ProgramDir(), m_user)).constData(), &st);
        return st.st_ino;
    }

    QString m_exe;
};

TEST_F(ProgramTest, TermHangupAndInterruptRunTheClosingSteps) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        const ino_t before = TarifFileInode();
        auto process = Launch();
        ASSERT_TRUE(WaitUntilListening(TSingleInstance(ProgramDir()).ServerName()));
        ::kill(static_cast<pid_t>(process->processId()), sig);
        ASSERT_TRUE(process->waitForFinished(10000)) << sig;
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(process->exitCode(), 0) << sig;
        // The tariff file was saved (replaced as a whole) on the way out.
        EXPECT_NE(TarifFileInode(), before) << sig;
    }
}

TEST_F(ProgramTest, ASecondStartFromTheSameFolderEndsAndLeavesTheFirstRunning) {
    auto first = Launch();
    ASSERT_TRUE(WaitUntilListening(TSingleInstance(ProgramDir()).ServerName()));
    auto second = Launch();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    EXPECT_TRUE(first->waitForFinished(10000));
}

} // namespace
} // namespace orvelta::test
