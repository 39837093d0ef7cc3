// The pppd backend against a temporary file tree that stands in for
// /etc/ppp/peers, /run, /sys/class/net and /proc, with a runner that records
// pon/poff and plays pppd's part by creating and removing the files.
#include "linux/PppdDialUp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace orvelta;
using ::testing::ElementsAre;

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

class TRecordingRunner : public TCommandRunner {
public:
    int Run(const TCommand& command) override {
        Commands << command;
        if (OnRun)
            OnRun(command);
        return ExitCode;
    }
    QList<TCommand> Commands;
    std::function<void(const TCommand&)> OnRun;
    int ExitCode = 0;
};

class PppdDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        paths.PeersDir = dir.filePath("peers");
        paths.RunDir = dir.filePath("run");
        paths.SysNetDir = dir.filePath("net");
        paths.ProcDir = dir.filePath("proc");
        paths.HangUpTimeoutMs = 300;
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

    QStringList Entries(TDialUp& d) {
        QStringList names;
        QObject::connect(&d, &TDialUp::OnEntryGet, [&](const QString& n) { names << n; });
        d.GetEntries();
        return names;
    }

    QList<TActiveConnection> Connections(TDialUp& d) {
        QList<TActiveConnection> list;
        auto c = QObject::connect(&d, &TDialUp::OnActiveConnection, [&](const TActiveConnection& a) { list << a; });
        d.GetConnections();
        QObject::disconnect(c);
        return list;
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
    runner.OnRun = [&](const TCommand&) { StartLink("Provider", "ppp0", 100); };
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
    runner.ExitCode = 8; // pppd: connect script failed
    d.SetEntry("Provider");
    EXPECT_FALSE(d.Dial());
    EXPECT_TRUE(d.DialledEntry().isEmpty());
    for (const char* bad : {"", "..", "../../etc/passwd", ".hidden"}) {
        d.SetEntry(bad);
        EXPECT_FALSE(d.Dial()) << bad;
    }
    EXPECT_EQ(runner.Commands.size(), 1);
}

TEST_F(PppdDialUpTest, HangUpStopsOnlyTheOwnLinkAndWaitsForIt) {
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
    d.HangUp();
    ASSERT_EQ(runner.Commands.size(), 2);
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
    d.SetEntry("B");
    d.Dial();
    ASSERT_EQ(runner.Commands.size(), 3);
    EXPECT_EQ(runner.Commands[1].Program, "poff");
    EXPECT_THAT(runner.Commands[1].Arguments, ElementsAre("A"));
    EXPECT_THAT(runner.Commands[2].Arguments.first(), "B");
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

// With the real process runner and a pon that takes its time, as pppd does
// while the modem dials.
TEST_F(PppdDialUpTest, DialReturnsWhilePonIsStillRunning) {
    AddPeer("Provider");
    const QString pon = dir.filePath("pon");
    WriteFile(pon, "#!/bin/sh\nexec sleep 5\n");
    QFile::setPermissions(pon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    paths.PonProgram = pon;
    TProcessRunner processes;
    TPppdDialUp d(paths, processes);
    d.SetEntry("Provider");
    QElapsedTimer timer;
    timer.start();
    d.Dial();
    EXPECT_LT(timer.elapsed(), 1000) << "Dial waited for pon";
}
