// A whole call through the engine with the real pppd backend and the real
// routing-table source, on a fake /run, /sys/class/net and /proc: the program
// dials, pppd brings ppp0 up with a default route, bytes flow, the line drops.
#include "Engine.h"
#include "linux/PppdDialUp.h"
#include "linux/RouteOnlineState.h"

#include "ConnectionLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

// Missing parent folders are made first, so callers can write straight into a deep fake tree. The
// ASSERT inside returns from this helper alone: a failed open marks the test as failed, but the
// caller runs on. The file is closed when f goes out of scope, so its content is there once the
// call returns.
void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

const QByteArray kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

class TPppdPlayer : public TCommandRunner {
public:
    explicit TPppdPlayer(const QTemporaryDir& dir) : m_dir(dir) {}
    // pppd's work is done at once; the exit status is not waited for here.
    int Start(const TCommand& command, TDone) override {
        if (command.Program == "pon")
            Up();
        else if (command.Program == "poff")
            Down();
        return ++m_started;
    }
    void Cancel(int) override {}
    void Up() {
        // The length is given because the text holds NUL bytes, as a real cmdline does: 4+1 for
        // pppd, 4+1 for call and 8+1 for Provider make 19, the last NUL included. Built from the
        // literal alone, the array would end after "pppd".
        WriteFile(m_dir.filePath("proc/700/cmdline"), QByteArray("pppd\0call\0Provider\0", 19));
        WriteFile(m_dir.filePath("net/ppp0/type"), "512\n");
        Counters(0, 0);
        // The number here has to match the proc/700 folder written above; that pair ties the
        // running pppd to the peer named in its command line.
        WriteFile(m_dir.filePath("run/ppp0.pid"), "700\n");
        // The eth0 row has a network mask and so covers the LAN alone. The ppp0 row, with
        // destination and mask both zero, is the default route that puts the program online.
        WriteFile(m_dir.filePath("proc/net/route"), kRouteHeader +
                                                        "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                                        "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    }
    // Undoes Up and also serves as the starting state: the test calls it once before anything was
    // dialled, where the removals find nothing and their results are ignored.
    void Down() {
        QFile::remove(m_dir.filePath("run/ppp0.pid"));
        QDir(m_dir.filePath("net/ppp0")).removeRecursively();
        QDir(m_dir.filePath("proc/700")).removeRecursively();
        WriteFile(m_dir.filePath("proc/net/route"),
                  kRouteHeader + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    }
    // Sets absolute readings as the kernel shows them, not increments; the expected differences
    // are worked out by the code under test.
    void Counters(quint64 rx, quint64 tx) {
        WriteFile(m_dir.filePath("net/ppp0/statistics/rx_bytes"), QByteArray::number(rx));
        WriteFile(m_dir.filePath("net/ppp0/statistics/tx_bytes"), QByteArray::number(tx));
    }

private:
    // Held by reference, so the folder must be declared before the player and outlive it.
    const QTemporaryDir& m_dir;
    int m_started = 0;
};

TEST(PppdEngine, ACallDialledByTheProgramIsCountedAndLogged) {
    QTemporaryDir root;
    QTemporaryDir programDir;
    TPppdPaths paths;
    paths.PeersDir = root.filePath("peers");
    paths.RunDir = root.filePath("run");
    paths.SysNetDir = root.filePath("net");
    paths.ProcDir = root.filePath("proc");
    WriteFile(paths.PeersDir + "/Provider", "ttyS0\n");
    QDir().mkpath(paths.RunDir);
    TPppdPlayer pppd(root);
    pppd.Down();

    TPppdDialUp dialUp(paths, pppd);
    TRouteOnlineState online(TRoutePaths{paths.ProcDir, paths.SysNetDir}, [] { return false; });
    TManualClock clock(QDateTime(QDate(2026, 3, 15), QTime(9, 59, 58)));
    TEngine engine(clock, dialUp, online, programDir.path());
    TTarifRec t;
    t.Name = "Tarif A";
    t.EntryName = "Provider";
    t.PricePerMinute = 2;
    t.DialInFee = 5;
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    engine.Tarife << t;
    // The clock moves before the timer runs, so each tick sees a new second. Starting from
    // 09:59:58, the first tick is 09:59:59 and still offline.
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.AddSecs(1);
            ASSERT_TRUE(engine.Timer1Timer());
        }
    };

    tick(1);
    EXPECT_EQ(engine.GetConnectionState(), "keine Verbindung");
    dialUp.SetEntry("Provider");
    ASSERT_TRUE(dialUp.Dial());
    tick(2); // 10:00:00 opens, 10:00:01
    EXPECT_EQ(engine.GetConnectionState(), "Modem");
    EXPECT_EQ(engine.Label5, "Tarif A:");
    pppd.Counters(4000, 300); // baseline
    tick(1);
    pppd.Counters(9000, 800);
    tick(1);
    EXPECT_EQ(engine.TopRow.Edit4, " 9.800 Bytes");
    pppd.Down(); // the line drops; the LAN stays without a default route
    tick(1);
    EXPECT_EQ(engine.Label5, "Offline");

    QList<TConnectionRec> records;
    int torn = 0;
    ASSERT_TRUE(ReadAllLogRecords(
        logPath(programDir.path()), [&](const TConnectionRec& r) { records << r; }, torn));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Account, "Provider");
    // Ticks at 10:00:00, :01, :02 and :03 found the line up and the one at :04 found it gone,
    // which makes 4 seconds. The cost is the fee of 5 plus one begun minute at 2.
    EXPECT_EQ(records[0].Seconds, 4);
    EXPECT_EQ(records[0].Cost, 7);
    // The log counts from the baseline: 9000-4000 received and 800-300 sent. The tariff's
    // PeriodTraffic below takes the whole reading, 9000+800.
    EXPECT_EQ(records[0].BytesReceived, 5000);
    EXPECT_EQ(records[0].BytesSent, 500);
    EXPECT_EQ(engine.Tarife[0].PeriodTraffic, 9800);
    EXPECT_EQ(engine.Tarife[0].PeriodCost, 7);
}

} // namespace
