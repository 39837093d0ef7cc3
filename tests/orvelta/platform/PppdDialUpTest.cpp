// The pppd backend against a temporary file tree that stands in for
// /etc/ppp/peers, /run, /sys/class/net and /proc, with a runner that records
// pon/poff and plays pppd's part by creating and removing the files; and
// against the real process runner with a pon that takes its time.
#include "linux/PppdDialUp.h"
#include "DialUpAnswers.h"
#include "TestFiles.h"
#include "TestTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <signal.h>

using namespace orvelta;
using namespace orvelta::test;
using ::testing::ElementsAre;

namespace {

// Commands stay running until the test finishes them.
class TRecordingRunner : public TCommandRunner {
public:
    int Start(const TCommand& command, TDone done) override {
        Commands << command;
        Done << std::move(done);
        if (OnRun)
            OnRun(command);
        return static_cast<int>(Commands.size());
    }
    void Cancel(int id) override {
        Cancelled << id;
        Done[id - 1] = {};
    }
    // Ends command number id (1 for the first) with an exit status.
    void Finish(int id, int exitStatus = 0) {
        if (TDone done = std::exchange(Done[id - 1], {}))
            done(exitStatus);
    }
    QStringList Programs() const {
        QStringList names;
        for (const TCommand& c : Commands)
            names << c.Program + " " + c.Arguments.value(0);
        return names;
    }
    QList<TCommand> Commands;
    QList<TDone> Done;
    QList<int> Cancelled;
    std::function<void(const TCommand&)> OnRun;
};

class PppdDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        paths.PeersDir = dir.filePath("peers");
        paths.RunDir = dir.filePath("run");
        paths.SysNetDir = dir.filePath("net");
        paths.ProcDir = dir.filePath("proc");
        QDir().mkpath(paths.PeersDir);
        QDir().mkpath(paths.RunDir);
        QDir().mkpath(paths.SysNetDir);
        QDir().mkpath(paths.ProcDir);
    }

    void AddPeer(const QString& name) { WriteFile(paths.PeersDir + "/" + name, "ttyS0\n115200\n"); }

    // A running pppd: its process, its interface with counters, its pid file.
    void StartLink(const QString& peer, const QString& iface, int pid, bool linkName = false) {
        QByteArray cmdline = "/usr/sbin/pppd";
        cmdline += QByteArray(1, '\0') + "call" + QByteArray(1, '\0') + peer.toUtf8() + QByteArray(1, '\0');
        WriteFile(QString("%1/%2/cmdline").arg(paths.ProcDir).arg(pid), cmdline);
        WriteFile(paths.SysNetDir + "/" + iface + "/type", "512\n");
        SetCounters(iface, 0, 0);
        if (linkName)
            WriteFile(paths.RunDir + "/ppp-" + peer + ".pid", QByteArray::number(pid) + "\n" + iface.toUtf8() + "\n");
        else
            WriteFile(paths.RunDir + "/" + iface + ".pid", QByteArray::number(pid) + "\n");
    }

    void StopLink(const QString& iface, int pid) {
        QFile::remove(paths.RunDir + "/" + iface + ".pid");
        QDir(paths.SysNetDir + "/" + iface).removeRecursively();
        QDir(QString("%1/%2").arg(paths.ProcDir).arg(pid)).removeRecursively();
    }

    void SetCounters(const QString& iface, quint64 rx, quint64 tx) {
        WriteFile(paths.SysNetDir + "/" + iface + "/statistics/rx_bytes", QByteArray::number(rx) + "\n");
        WriteFile(paths.SysNetDir + "/" + iface + "/statistics/tx_bytes", QByteArray::number(tx) + "\n");
    }

    QTemporaryDir dir;
    TPppdPaths paths;
    TRecordingRunner runner;
};

TEST_F(PppdDialUpTest, PeersAreTheEntriesWithoutBackupsAndHiddenFiles) {
    for (const char* name : {"Provider", "Arcor", ".hidden", "Provider~", "Provider.dpkg-old", "old.bak"})
        AddPeer(name);
    QDir().mkpath(paths.PeersDir + "/subdir");
    TPppdDialUp d(paths, runner);
    EXPECT_THAT(Entries(d), ElementsAre("Arcor", "Provider"));
    EXPECT_TRUE(TPppdDialUp::HasPeers(paths));
}

TEST_F(PppdDialUpTest, NoPeersFolderGivesNoEntries) {
    paths.PeersDir = dir.filePath("absent");
    TPppdDialUp d(paths, runner);
    EXPECT_TRUE(Entries(d).isEmpty());
    EXPECT_FALSE(TPppdDialUp::HasPeers(paths));
}

TEST_F(PppdDialUpTest, ActiveLinksComeFromUnitAndLinknamePidFiles) {
    StartLink("Provider", "ppp0", 4242);
    StartLink("Arcor", "ppp1", 4343, /*linkName=*/true);
    TPppdDialUp d(paths, runner);
    const auto links = Connections(d);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].EntryName, "Arcor");
    EXPECT_EQ(links[0].DeviceName, "ppp1");
    EXPECT_EQ(links[1].EntryName, "Provider");
    EXPECT_EQ(links[1].DeviceName, "ppp0");
    EXPECT_EQ(links[1].StatusText, "Connected");
}

TEST_F(PppdDialUpTest, StalePidFilesAreNoLinks) {
    StartLink("Provider", "ppp0", 4242);
    StartLink("Arcor", "ppp1", 4343);
    QDir(paths.ProcDir + "/4242").removeRecursively();   // pppd died, pid file left behind
    QDir(paths.SysNetDir + "/ppp1").removeRecursively(); // interface already gone
    WriteFile(paths.RunDir + "/ppp7.pid", "garbage\n");
    TPppdDialUp d(paths, runner);
    EXPECT_TRUE(Connections(d).isEmpty());
}

TEST_F(PppdDialUpTest, DialRunsPonWithPasswordOnDescriptorNotCommandLine) {
    AddPeer("Provider");
    TPppdDialUp d(paths, runner);
    d.SetEntry("Provider");
    d.SetEntryUserName("anna@provider");
    d.SetEntryPassword("geheim");
    EXPECT_TRUE(d.Dial());
    ASSERT_EQ(runner.Commands.size(), 1);
    const TCommand& c = runner.Commands[0];
    EXPECT_EQ(c.Program, "pon");
    EXPECT_THAT(c.Arguments, ElementsAre("Provider", "updetach", "user", "anna@provider", "plugin", "passwordfd.so",
                                         "passwordfd", "3"));
    EXPECT_EQ(c.SecretInput, "geheim");
    EXPECT_FALSE(c.Arguments.join(' ').contains("geheim"));
    EXPECT_EQ(d.DialledEntry(), "Provider");
}

TEST_F(PppdDialUpTest, DialWithoutPasswordLeavesItToTheSecretsFiles) {
    AddPeer("Provider");
    TPppdDialUp d(paths, runner);
    d.SetEntry("Provider");
    EXPECT_TRUE(d.Dial());
    ASSERT_EQ(runner.Commands.size(), 1);
    EXPECT_THAT(runner.Commands[0].Arguments, ElementsAre("Provider", "updetach"));
    EXPECT_TRUE(runner.Commands[0].SecretInput.isEmpty());
}

TEST_F(PppdDialUpTest, FailedDialIsNotRememberedAndBadNamesAreNotRun) {
    AddPeer("Provider");
    TPppdDialUp d(paths, runner);
    QStringList errors;
    QObject::connect(&d, &TDialUp::OnDialError, [&](const QString& entry) { errors << entry; });
    d.SetEntry("Provider");
    EXPECT_TRUE(d.Dial());
    EXPECT_EQ(d.DialledEntry(), "Provider") << "while pon runs";
    runner.Finish(1, 8); // pppd: connect script failed
    EXPECT_TRUE(d.DialledEntry().isEmpty());
    EXPECT_THAT(errors, ElementsAre("Provider"));
    for (const char* bad : {"", "..", "../../etc/passwd", ".hidden"}) {
        d.SetEntry(bad);
        EXPECT_FALSE(d.Dial()) << bad;
    }
    EXPECT_EQ(runner.Commands.size(), 1);
}

TEST_F(PppdDialUpTest, HangUpStopsOnlyTheOwnLink) {
    AddPeer("Provider");
    StartLink("Other", "ppp1", 200); // dialled by someone else
    TPppdDialUp d(paths, runner);
    d.HangUp(); // nothing dialled: nothing happens
    EXPECT_TRUE(runner.Commands.isEmpty());

    runner.OnRun = [&](const TCommand& c) {
        if (c.Program == "pon")
            StartLink("Provider", "ppp0", 100);
        else
            StopLink("ppp0", 100);
    };
    d.SetEntry("Provider");
    ASSERT_TRUE(d.Dial());
    runner.Finish(1); // the link is up
    d.HangUp();
    ASSERT_EQ(runner.Commands.size(), 2);
    EXPECT_TRUE(runner.Cancelled.isEmpty());
    EXPECT_EQ(runner.Commands[1].Program, "poff");
    EXPECT_THAT(runner.Commands[1].Arguments, ElementsAre("Provider"));
    const auto links = Connections(d);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].EntryName, "Other");
    d.HangUp(); // already hung up
    EXPECT_EQ(runner.Commands.size(), 2);
}

TEST_F(PppdDialUpTest, DialHangsUpTheEarlierOwnConnectionFirst) {
    AddPeer("A");
    AddPeer("B");
    TPppdDialUp d(paths, runner);
    d.SetEntry("A");
    d.Dial();
    runner.Finish(1); // A is up
    d.SetEntry("B");
    d.Dial();
    // pon B waits for poff A.
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A"));
    runner.Finish(2);
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A", "pon B"));
    EXPECT_EQ(d.DialledEntry(), "B");
}

TEST_F(PppdDialUpTest, ADialWhileOneIsUnderWayStopsTheFirst) {
    AddPeer("A");
    TPppdDialUp d(paths, runner);
    QStringList errors;
    QObject::connect(&d, &TDialUp::OnDialError, [&](const QString& entry) { errors << entry; });
    d.SetEntry("A");
    d.Dial();
    d.Dial(); // the same entry again, the first pon still running
    EXPECT_THAT(runner.Cancelled, ElementsAre(1));
    // poff would end the second pppd of the same peer too: pon waits for it.
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A"));
    runner.Finish(1, 5); // a late answer of the stopped pon changes nothing
    runner.Finish(2);
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A", "pon A"));
    EXPECT_EQ(d.DialledEntry(), "A");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PppdDialUpTest, HangUpWhileADialIsUnderWayStopsItAndRunsPoff) {
    AddPeer("A");
    TPppdDialUp d(paths, runner);
    QStringList errors;
    QObject::connect(&d, &TDialUp::OnDialError, [&](const QString& entry) { errors << entry; });
    d.SetEntry("A");
    d.Dial();
    d.HangUp();
    EXPECT_THAT(runner.Cancelled, ElementsAre(1));
    // The link may have come up just before: poff takes it down.
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A"));
    EXPECT_TRUE(d.DialledEntry().isEmpty());
    // A dial that waits for a hang-up is dropped without running.
    d.Dial();
    d.HangUp();
    runner.Finish(2);
    EXPECT_THAT(runner.Programs(), ElementsAre("pon A", "poff A"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PppdDialUpTest, DestroyedWhileDialling) {
    AddPeer("A");
    {
        TPppdDialUp d(paths, runner);
        d.SetEntry("A");
        d.Dial();
    }
    EXPECT_THAT(runner.Cancelled, ElementsAre(1));
    runner.Finish(1); // nothing left to call back
    {
        TPppdDialUp d(paths, runner);
        d.SetEntry("A");
        d.Dial();
        runner.Finish(2);
        d.HangUp();
    }
    EXPECT_THAT(runner.Cancelled, ElementsAre(1)) << "a hang-up is never stopped";
    runner.Finish(3);
}

TEST_F(PppdDialUpTest, StatisticsCountFromStartAndKeepTheLastCountsWhenTheLinkGoes) {
    StartLink("Provider", "ppp0", 100);
    SetCounters("ppp0", 5000, 700);
    TPppdDialUp d(paths, runner);
    d.StartStatistics();
    ASSERT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0u);
    EXPECT_EQ(d.BytesXmit(), 0u);
    SetCounters("ppp0", 8000, 900);
    ASSERT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 3000u);
    EXPECT_EQ(d.BytesXmit(), 200u);
    // 64-bit kernel counters past 2^32: the 32-bit counts wrap with them.
    SetCounters("ppp0", 5000ull + 0x100000010ull, 900);
    ASSERT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x10u);
    StopLink("ppp0", 100);
    EXPECT_FALSE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x10u);
    EXPECT_EQ(d.BytesXmit(), 200u);
}

TEST_F(PppdDialUpTest, ANewLinkOnTheSameInterfaceIsNotCountedAsTheOldOne) {
    StartLink("Provider", "ppp0", 100);
    SetCounters("ppp0", 9000, 900);
    TPppdDialUp d(paths, runner);
    d.StartStatistics();
    StopLink("ppp0", 100);
    StartLink("Provider", "ppp0", 101);
    SetCounters("ppp0", 10, 10);
    EXPECT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0u) << "a fresh link's small counters must not wrap into a huge count";
}

TEST_F(PppdDialUpTest, StatisticsWithoutAnyLinkFail) {
    TPppdDialUp d(paths, runner);
    d.StartStatistics();
    EXPECT_FALSE(d.ReadStatistics());
    // A link that comes up later becomes the zero point at its first read.
    StartLink("Provider", "ppp0", 100);
    SetCounters("ppp0", 400, 40);
    EXPECT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0u);
    SetCounters("ppp0", 450, 41);
    EXPECT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 50u);
    EXPECT_EQ(d.BytesXmit(), 1u);
}

} // namespace

// The real process runner and a pon that takes its time, as pppd does while
// the modem dials. Its pid file tells whether the process is still there.
class PppdProcessTest : public PppdDialUpTest {
protected:
    void SetUp() override {
        PppdDialUpTest::SetUp();
        AddPeer("Provider");
        // Records its arguments and what it reads on descriptor 3 (when open).
        paths.PonProgram = Script("pon", "d=$(dirname \"$0\")\n"
                                         "echo \"$@\" > \"$d/pon.args\"\n"
                                         "{ cat <&3 > \"$d/pon.fd3\"; } 2>/dev/null\n"
                                         "echo $$ > \"$d/pon.pid\"\n"
                                         "exec sleep 30\n");
        paths.PoffProgram = Script("poff", "echo \"$@\" >> \"$(dirname \"$0\")/poff.log\"\n");
    }
    QString Script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        WriteFile(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The pid of the running pon, once it wrote it.
    pid_t PonPid() {
        QFile f(dir.filePath("pon.pid"));
        if (!QTest::qWaitFor([&] { return f.size() > 0; }))
            return 0;
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }
    static bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }
};

// The time bounds guard against a hang; dialling itself never waits.
TEST_F(PppdProcessTest, DialReturnsWhilePonRunsAndHangUpStopsIt) {
    TProcessRunner processes;
    TPppdDialUp d(paths, processes);
    d.SetEntry("Provider");
    d.SetEntryPassword("geheim");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(d.Dial());
    EXPECT_LT(timer.elapsed(), ::test::kPromptMs) << "Dial waited for pon";
    const pid_t pon = PonPid();
    ASSERT_GT(pon, 0);
    EXPECT_TRUE(Alive(pon));
    // The password reached pppd through the pipe, never its command line.
    EXPECT_EQ(ReadFile(dir.filePath("pon.fd3")), "geheim");
    EXPECT_FALSE(ReadFile(dir.filePath("pon.args")).contains("geheim"));
    EXPECT_TRUE(ReadFile(dir.filePath("pon.args")).contains("passwordfd 3"));

    // The tick's hang-up while the dial is under way.
    timer.restart();
    d.HangUp();
    EXPECT_LT(timer.elapsed(), ::test::kPromptMs) << "HangUp waited";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("poff.log")); }));
    // Reaped by the runner from the event loop: gone, not a zombie.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Alive(pon); }));
}

TEST_F(PppdProcessTest, EndingTheProgramWhileDiallingLeavesNoProcessBehind) {
    pid_t pon = 0;
    QElapsedTimer timer;
    {
        TProcessRunner processes; // outlives the backend, as in the program
        TPppdDialUp d(paths, processes);
        d.SetEntry("Provider");
        ASSERT_TRUE(d.Dial());
        pon = PonPid();
        ASSERT_GT(pon, 0);
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), TProcessRunner::kGraceMs + ::test::kPromptMs);
    EXPECT_FALSE(Alive(pon));
    EXPECT_FALSE(QFile::exists(dir.filePath("poff.log"))) << "a stopped dial needs no poff";
}
