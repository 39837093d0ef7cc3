// The installed program as a process: the closing steps on SIGTERM, and one
// running copy per program folder.
#include "SingleInstance.h"
#include "ToolRun.h"
#include "WidgetTest.h"
#include "WindowFixture.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvelta::test {
namespace {

// Runs a copy of the built program as a child process and checks it from outside: by its socket,
// its exit code, its output and the tariff file it saves. SetUp puts the binary and one tariff
// into the fixture's program folder, so a TSingleInstance made here for that folder gives the
// socket name the child answers on. The process tests launch, wait for that socket and only then
// send a signal or start another copy. The last two tests need no child: they use TSingleInstance
// directly.
class ProgramTest : public WindowFixture {
protected:
    void SetUp() override {
        // The copy has to lie in ProgramDir(), because the tests work out the socket name from
        // that folder.
        m_exe = ProgramDir() + QStringLiteral("/orvelta");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELTA_EXE), m_exe));
        AddAnna({Tarif(QStringLiteral("Arcor"), QStringLiteral("Arcor"))});
    }

    QProcessEnvironment Environment() const {
        // insert() replaces a value that is already there, so a platform or settings folder set on
        // the machine doesn't reach the child.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigDir());
        env.insert(QStringLiteral("ORVELTA_DIALUP"), QStringLiteral("fake"));
        return env;
    }

    // The caller owns the process. On return it has only started, so WaitUntilListening comes
    // before any signal. Destroying a running QProcess kills its child, so a test that stops early
    // leaves no copy behind.
    std::unique_ptr<QProcess> Launch() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_exe, {});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits until the program has started up: it then answers on its socket.
    bool WaitUntilListening(const QString& name) {
        // Each try takes at most 100 ms for the connection and a 50 ms pause, so the whole wait
        // ends after about 15 seconds.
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

    // A save that replaces the file gives the path another inode even if the content is the same,
    // which a comparison of contents would miss.
    ino_t TarifFileInode() {
        struct stat st = {};
        ::stat(QFile::encodeName(LookupTarifPath(ProgramDir(), m_user)).constData(), &st);
        return st.st_ino;
    }

    QString m_exe;
};

TEST_F(ProgramTest, TermHangupAndInterruptRunTheClosingSteps) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        // Read again in each round: the run before has already replaced the file, so the inode of
        // the first round would differ even without a save.
        const ino_t before = TarifFileInode();
        auto process = Launch();
        ASSERT_TRUE(WaitUntilListening(TSingleInstance(ProgramDir()).ServerName()));
        ::kill(static_cast<pid_t>(process->processId()), sig);
        ASSERT_TRUE(process->waitForFinished(10000)) << sig;
        // A signal that nobody handles ends the process as CrashExit. NormalExit with code 0 shows
        // that the program left by its own way out.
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

TEST_F(ProgramTest, HelpIsPrintedBesideARunningCopy) {
    auto first = Launch();
    ASSERT_TRUE(WaitUntilListening(TSingleInstance(ProgramDir()).ServerName()));
    const ToolRun help = RunTool(m_exe, {QStringLiteral("--help")}, Environment());
    EXPECT_EQ(help.status, 0);
    // A second copy that gives way also ends with 0, so only the text shows that the help was
    // printed.
    EXPECT_TRUE(help.out.startsWith("Aufruf: orvelta")) << help.out.left(80).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    EXPECT_TRUE(first->waitForFinished(10000));
}

// One copy per folder within one process: the guard as the program's entry uses it.
TEST_F(ProgramTest, TheFirstClaimListensAndEveryLaterOneAsksItToComeForward) {
    // Held by pointer so that reset() can end the guard in the middle of the test.
    auto first = std::make_unique<TSingleInstance>(ProgramDir());
    ASSERT_TRUE(first->Claim());
    QSignalSpy asked(first.get(), &TSingleInstance::ActivationRequested);
    const QString path = first->SocketPath();
    EXPECT_EQ(path, QDir::tempPath() + QLatin1Char('/') + first->ServerName());
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 masks the rights of group and others: a mode of 0700 gives 0, one of 0755 gives 055.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only its user may connect";

    EXPECT_FALSE(TSingleInstance(ProgramDir()).Claim());
    EXPECT_FALSE(TSingleInstance(ProgramDir() + QStringLiteral("/.")).Claim()) << "the same folder, spelt otherwise";
    // The count adds up: two refused claims make 2, the bare connection below makes 3. The first
    // guard lives in this thread, so the wait has to keep the event loop running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 2; }, 3000)) << asked.count();
    // A client that only connects, as QLocalSocket does, counts the same.
    QLocalSocket probe;
    probe.connectToServer(first->ServerName());
    ASSERT_TRUE(probe.waitForConnected(1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 3; }, 3000)) << asked.count();

    // Another folder has its own copy.
    QTemporaryDir other;
    TSingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.Claim());

    // The end removes the socket: the next start is the first again.
    first.reset();
    EXPECT_NE(::access(QFile::encodeName(path).constData(), F_OK), 0);
    TSingleInstance next(ProgramDir());
    EXPECT_TRUE(next.Claim());
}

TEST_F(ProgramTest, ASocketLeftByACrashedRunIsTakenOver) {
    TSingleInstance guard(ProgramDir());
    // A socket file nobody listens on any more, as a killed run leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(guard.SocketPath());
    // size() leaves out the closing zero; the zeroed structure supplies it.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the socket file and close() leaves it there, so the path exists but refuses
    // connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    ASSERT_TRUE(guard.Claim());
    QSignalSpy asked(&guard, &TSingleInstance::ActivationRequested);
    EXPECT_FALSE(TSingleInstance(ProgramDir()).Claim());
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 3000));
}

} // namespace
} // namespace orvelta::test
