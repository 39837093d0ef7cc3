// The tick over whole scenarios: a hand-set clock, the fake dial-up component
// and online state, a temporary program folder for the connection log.
#include "Engine.h"

#include "ConnectionLog.h"
#include "TariffPeriod.h"
#include "fake/FakeDialUp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace orvelta;

namespace {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Encoded(const TConnectionRec& r) {
    const ConnectionRecBytes b = encodeConnectionRec(r);
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return toTDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TTarifRec Tariff(const QString& name, const QString& entry, double price, double fee = 0) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.PricePerMinute = price;
    t.DialInFee = fee;
    t.StartDate = At(2026, 3, 1);
    return t;
}

// A dial-up component whose HangUp runs a callback, as the event loop would
// run timer events while the real component waits for the line to drop.
class THangUpHookDialUp : public TFakeDialUp {
public:
    std::function<void()> OnHangUp;

protected:
    void HangUpEntry(const QString& entry) override {
        if (OnHangUp)
            OnHangUp();
        TFakeDialUp::HangUpEntry(entry);
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock.Set(QDateTime(QDate(2026, 3, 15), QTime(9, 59, 58)));
        engine = std::make_unique<TEngine>(clock, dialUp, online, dir.path());
        online.SetFlags(ConnectedFlags::Offline);
        Tick(); // an offline tick at 09:59:59; the next is 10:00:00
    }

    void GoOnline(const QString& entry) {
        dialUp.Connect(entry);
        online.SetFlags(ConnectedFlags::Modem);
    }
    void GoOffline() {
        dialUp.DisconnectAll();
        online.SetFlags(ConnectedFlags::Offline);
    }
    // n processed ticks, one second apart.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.AddSecs(1);
            ASSERT_TRUE(engine->Timer1Timer()) << clock.Now().toString().toStdString();
        }
    }
    // A connection of n counted seconds: online for n ticks, then the
    // closing offline tick.
    void Connection(const QString& entry, int seconds) {
        GoOnline(entry);
        Tick(seconds);
        GoOffline();
        Tick();
    }
    QByteArray Log() { return ReadFile(logPath(dir.path())); }

    QTemporaryDir dir;
    TManualClock clock;
    THangUpHookDialUp dialUp;
    TFakeOnlineState online;
    std::unique_ptr<TEngine> engine;
};

TEST_F(EngineTest, FeeAndPriceOfAThirtySecondCallAndItsLogRecordByteForByte) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2, 5);
    GoOnline("Provider"); // first tick at 10:00:00
    Tick(5);              // 10:00:04
    dialUp.SetCounters("Provider", 1000, 50);
    Tick(15); // 10:00:19
    dialUp.SetCounters("Provider", 3000, 450);
    Tick(10); // 10:00:29: 30 counted seconds
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 3450);
    GoOffline();
    Tick(); // 10:00:30

    const TTarifRec& t = engine->Tarife[0];
    EXPECT_EQ(t.PeriodCost, 7);
    EXPECT_EQ(t.OnlineTime, 30);
    EXPECT_EQ(t.SecondsToday, 30);
    // The connection's traffic is in the period once, and no longer running.
    EXPECT_EQ(t.PeriodTraffic, 3450);
    EXPECT_EQ(t.ConnTraffic, 0);
    EXPECT_EQ(engine->Label5, "Offline");
    EXPECT_EQ(engine->ActiveTarif, -1);
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());
    // Cost 7; the first 1000/50 bytes were the counting baseline.
    EXPECT_EQ(Log(), ReadFile(QStringLiteral(ORVELTA_TEST_DATA_DIR "/engine/fee-30s.otl")));
    ASSERT_EQ(engine->ShownLog.size(), 1);
    EXPECT_EQ(engine->LogLineIndex, 1);
}

TEST_F(EngineTest, MinutesAreChargedAtCountedSecondsZero59And118) {
    const struct {
        int Seconds;
        int Minutes;
    } cases[] = {{1, 1}, {59, 1}, {60, 2}, {118, 2}, {119, 3}, {177, 3}, {178, 4}};
    engine->Tarife << Tariff("Tarif A", "Provider", 3);
    QByteArray expectedLog;
    double periodCost = 0;
    for (const auto& c : cases) {
        const TDateTime start = toTDateTime(clock.Now().addSecs(1));
        Connection("Provider", c.Seconds);
        periodCost += 3.0 * c.Minutes;
        EXPECT_EQ(engine->Tarife[0].PeriodCost, periodCost) << c.Seconds;

        TConnectionRec r;
        r.Account = "Provider";
        r.StartTime = start;
        r.EndTime = toTDateTime(clock.Now());
        r.Seconds = c.Seconds;
        r.Cost = 3.0 * c.Minutes;
        expectedLog += Encoded(r);
        EXPECT_EQ(Log(), expectedLog) << c.Seconds;
    }
}

TEST_F(EngineTest, AZeroSecondConnectionIsLoggedWithOneSecond) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2, 5);
    Connection("Provider", 1); // online at one tick, offline at the next
    TConnectionRec r;
    r.Account = "Provider";
    r.StartTime = At(2026, 3, 15, 10, 0, 0);
    r.EndTime = At(2026, 3, 15, 10, 0, 1);
    r.Seconds = 1;
    r.Cost = 7;
    EXPECT_EQ(Log(), Encoded(r));
}

TEST_F(EngineTest, NoMatchingTariffStillLogsTheConnectionWithoutCost) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2, 5);
    GoOnline("Unbekannt");
    Tick(3);
    EXPECT_EQ(engine->Label5, "Unbekannt:");
    EXPECT_EQ(engine->TopRow.Edit1, " - ");
    GoOffline();
    Tick();
    const QByteArray log = Log();
    ASSERT_EQ(log.size(), 64);
    const TConnectionRec r = decodeConnectionRec(*reinterpret_cast<const ConnectionRecBytes*>(log.constData()));
    EXPECT_EQ(r.Account, "Unbekannt");
    EXPECT_EQ(r.Seconds, 3);
    EXPECT_EQ(r.Cost, 0);
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 0);
    EXPECT_EQ(engine->Totals.TotalOnlineSeconds, 0);
}

TEST_F(EngineTest, TwoTariffsWithOneEntryNameCountOnTheLaterOne) {
    TTarifRec first = Tariff("Erster", "Provider", 1);
    first.WindowFrom = At(1899, 12, 30, 8);
    first.WindowTo = At(1899, 12, 30, 9); // outside at 10:00, but it is not the active one
    engine->Tarife << first << Tariff("Zweiter", "Provider", 4);
    GoOnline("Provider");
    Tick(2);
    EXPECT_EQ(engine->ActiveTarif, 1);
    EXPECT_EQ(engine->Label5, "Zweiter:");
    EXPECT_EQ(engine->Tarife[0].PeriodCost, 0);
    EXPECT_EQ(engine->Tarife[1].PeriodCost, 4);
    EXPECT_TRUE(dialUp.Calls.isEmpty());
}

TEST_F(EngineTest, MinutesGoOnTheConnectionOnlyWhenItsAccountIsTheTariffsEntry) {
    // An entry name longer than the log's 20-character Account: the tariff is
    // found and charged, the cut Account differs, so the connection carries
    // only the dial-in fee.
    const QString longEntry = "Provider mit Langname 25";
    engine->Tarife << Tariff("Lang", longEntry, 2, 5) << Tariff("Kurz", "Provider", 3);
    GoOnline(longEntry);
    dialUp.SetTrafficPerRead(100, 10);
    Tick(61);
    EXPECT_EQ(engine->ActiveTarif, 0);
    EXPECT_EQ(engine->RunningConn.Account, longEntry.left(20));
    EXPECT_EQ(engine->Tarife[0].PeriodCost, 5 + 2 * 2);
    EXPECT_EQ(engine->RunningConn.Cost, 5);
    EXPECT_GT(engine->Tarife[0].ConnTraffic, 0);
    EXPECT_EQ(engine->OverviewConnTraffic(0), engine->Tarife[0].ConnTraffic);
    engine->Tarife[1].ConnTraffic = 777; // left from an earlier connection
    EXPECT_EQ(engine->OverviewConnTraffic(1), 0);
}

TEST_F(EngineTest, ByteGrowthWrapsModulo2To32) {
    engine->Tarife << Tariff("Tarif A", "Provider", 1);
    GoOnline("Provider");
    Tick(); // opened: the statistics start at the link's counters
    dialUp.SetCounters("Provider", 0xFFFFFF00ull, 10);
    Tick(); // counts not yet seen: baseline
    dialUp.SetCounters("Provider", 0x100000100ull, 20);
    Tick(); // BytesRecv wrapped from 0xFFFFFF00 to 0x100
    EXPECT_EQ(engine->RunningConn.BytesReceived, 0x200);
    EXPECT_EQ(engine->RunningConn.BytesSent, 10);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 0x100 + 20);
    // A running count past 2^31 turns negative in the 32-bit field and keeps counting.
    engine->RunningConn.BytesReceived = 0x7FFFFFF0;
    dialUp.SetCounters("Provider", 0x100000120ull, 20);
    Tick();
    EXPECT_EQ(engine->RunningConn.BytesReceived, static_cast<std::int32_t>(0x80000010u));
}

TEST_F(EngineTest, StartWhileAlreadyOnlineOpensTheRecordAtTheFirstTick) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2);
    GoOnline("Provider");
    clock.Set(QDateTime(QDate(2026, 3, 15), QTime(14, 7, 9)));
    ASSERT_TRUE(engine->Timer1Timer());
    EXPECT_EQ(engine->RunningConn.Account, "Provider");
    EXPECT_EQ(engine->RunningConn.StartTime, At(2026, 3, 15, 14, 7, 9));
    EXPECT_EQ(engine->RunningConn.Seconds, 1);
    EXPECT_TRUE(engine->RunningLineShown);
    EXPECT_EQ(engine->LogLineIndex, 0);
}

TEST_F(EngineTest, LanWithoutDialUpConnectionNeitherChargesTheLastTariffNorMatchesAnEmptyEntry) {
    engine->Tarife << Tariff("Leer", "", 9) << Tariff("Tarif A", "Provider", 2);
    GoOnline("Provider");
    Tick(10);
    EXPECT_EQ(engine->ActiveTarif, 1);
    // The dial-up line drops; the computer stays online through the LAN.
    dialUp.DisconnectAll();
    online.SetFlags(ConnectedFlags::Lan);
    Tick();
    EXPECT_EQ(engine->GetConnectionState(), "LAN");
    EXPECT_EQ(engine->ConnEntryName, "Provider"); // kept, as the component keeps it
    EXPECT_EQ(engine->Label5, "Offline");
    EXPECT_EQ(Log().size(), 64);
    const double cost = engine->Tarife[1].PeriodCost;
    const double seconds = engine->Tarife[1].OnlineTime;
    Tick(120);
    EXPECT_EQ(engine->Tarife[1].PeriodCost, cost);
    EXPECT_EQ(engine->Tarife[1].OnlineTime, seconds);
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 0);
    EXPECT_EQ(Log().size(), 64);
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());

    // A program that never saw any dial-up connection: an empty entry name
    // matches no tariff, not even one with an empty EntryName.
    TEngine fresh(clock, dialUp, online, dir.path());
    fresh.Tarife << Tariff("Leer", "", 9);
    EXPECT_EQ(fresh.FindActiveTarif(), -1);
    EXPECT_EQ(fresh.Label5, ":");
}

TEST_F(EngineTest, OnlineThroughLanWithADialUpConnectionCountsOnItsTariff) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2);
    dialUp.Connect("Provider");
    online.SetFlags(ConnectedFlags::Lan | ConnectedFlags::Proxy);
    Tick(3);
    EXPECT_EQ(engine->GetConnectionState(), "Proxy");
    EXPECT_EQ(engine->ActiveTarif, 0);
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 3);
}

TEST_F(EngineTest, ConnectionStateTexts) {
    const struct {
        std::uint32_t Flags;
        const char* Text;
    } cases[] = {
        {ConnectedFlags::Offline, "keine Verbindung"},
        {ConnectedFlags::Modem, "Modem"},
        {ConnectedFlags::Lan, "LAN"},
        {ConnectedFlags::Modem | ConnectedFlags::Lan, "LAN"},
        {ConnectedFlags::Modem | ConnectedFlags::Proxy, "Proxy"},
        {ConnectedFlags::Modem | ConnectedFlags::ModemBusy, "Modem besetzt"},
        {ConnectedFlags::RasInstalled | ConnectedFlags::Configured, "keine Verbindung"},
    };
    for (const auto& c : cases) {
        online.SetFlags(c.Flags);
        EXPECT_EQ(engine->GetConnectionState(), c.Text) << c.Flags;
    }
}

TEST_F(EngineTest, MonthChangeOnThePeriodEndDay) {
    const struct {
        QDate Start, Today, NewStart;
    } cases[] = {
        {{2026, 3, 15}, {2026, 4, 15}, {2026, 4, 15}},
        {{2026, 12, 20}, {2027, 1, 20}, {2027, 1, 20}},
        {{2026, 1, 31}, {2026, 2, 28}, {2026, 2, 28}}, // a day number February lacks
        {{2026, 1, 15}, {2026, 3, 20}, {2026, 3, 15}}, // two month changes missed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Today.toString(Qt::ISODate).toStdString());
        engine->Tarife.clear();
        TTarifRec t = Tariff("Tarif A", "Provider", 2);
        t.StartDate = toTDateTime(c.Start);
        t.TimeLimit = 600;
        t.OnlineTime = 7200;
        t.PeriodCost = 123;
        t.PeriodTraffic = 999;
        t.CountsToTotal = true;
        engine->Tarife << t;
        engine->Totals.TotalOnlineSeconds = 50;
        clock.Set(QDateTime(c.Today, QTime(10, 0, 0)));
        GoOnline("Provider");
        Tick();
        const TTarifRec& n = engine->Tarife[0];
        EXPECT_EQ(dateOf(n.StartDate), c.NewStart);
        EXPECT_EQ(n.OnlineTime, 1);
        EXPECT_EQ(n.PeriodCost, 2); // the new period's first minute only
        EXPECT_EQ(n.PeriodTraffic, 0);
        // Days left 0 on the change's tick; never negative.
        EXPECT_EQ(n.TimeAccount, 0);
        EXPECT_EQ(n.DayQuota, 0);
        // Cents are not seconds: the total counts one more second, nothing is taken off.
        EXPECT_EQ(engine->Totals.TotalOnlineSeconds, 51);
        Tick();
        const int daysLeft = static_cast<int>(c.Today.daysTo(PeriodEnd(c.NewStart)));
        EXPECT_GT(daysLeft, 0);
        EXPECT_DOUBLE_EQ(engine->Tarife[0].DayQuota, (600 - 1 / 60.0) / daysLeft);
        GoOffline();
        Tick();
    }
}

TEST_F(EngineTest, BudgetsTotalsAndTopRowWhileOnline) {
    TTarifRec t = Tariff("Tarif A", "Provider", 2);
    t.StartDate = At(2026, 2, 25); // period ends 25 March: 10 days left on 15 March
    t.TimeLimit = 600;
    t.OnlineTime = 7200 - 1;
    t.CountsToTotal = true;
    t.DayDate = At(2026, 3, 15);
    t.SecondsToday = 100;
    engine->Tarife << t;
    GoOnline("Provider");
    Tick();
    // Before the tick's second is counted: (600 - 7199/60) / 10 -> 48.
    EXPECT_EQ(engine->Tarife[0].TimeAccount, 48);
    EXPECT_DOUBLE_EQ(engine->Totals.DayAccountSum, 48 - 100 / 60.0);
    Tick();
    EXPECT_EQ(engine->Tarife[0].TimeAccount, 48);
    EXPECT_DOUBLE_EQ(engine->Tarife[0].DayQuota, 48.0);
    EXPECT_DOUBLE_EQ(engine->Totals.DayQuotaSum, 48.0);
    EXPECT_EQ(engine->Totals.TotalOnlineSeconds, 2);
    EXPECT_EQ(engine->Totals.LastOnlineDate, At(2026, 3, 15));
    dialUp.SetCounters("Provider", 1234, 0);
    Tick();
    // The fields show the values as of the end of the previous tick.
    EXPECT_EQ(engine->TopRow.Edit1, " 00:01:42");
    EXPECT_EQ(engine->TopRow.Edit3, " 00:46:18"); // 2880 - 102 seconds
    EXPECT_EQ(engine->TopRow.Edit4, " 1.234 Bytes");
    EXPECT_EQ(engine->TopRow.Edit5, " 0,02");
    // Statistics unreadable: the fields show " - ", time and money go on.
    dialUp.SetCountersReadable(false);
    const double before = engine->Tarife[0].OnlineTime;
    Tick();
    EXPECT_EQ(engine->TopRow.Edit4, " - ");
    EXPECT_EQ(engine->Tarife[0].OnlineTime, before + 1);
    GoOffline();
    Tick();
    EXPECT_EQ(engine->TopRow.Edit1, " - ");
    // Offline: the sums are reset and stay 0.
    EXPECT_EQ(engine->Totals.DayQuotaSum, 0);
    EXPECT_EQ(engine->Totals.DayAccountSum, 0);
}

TEST_F(EngineTest, TrafficOfACallPastMidnightCountsOnce) {
    engine->Tarife << Tariff("Tarif A", "Provider", 1);
    clock.Set(QDateTime(QDate(2026, 3, 15), QTime(23, 59, 50)));
    GoOnline("Provider");
    Tick(3);
    dialUp.SetCounters("Provider", 100, 10); // taken as baseline
    Tick(2);
    dialUp.SetCounters("Provider", 1100, 110);
    Tick(10);                                     // past midnight: the day change
    EXPECT_EQ(engine->Tarife[0].SecondsToday, 6); // 00:00:00 to 00:00:05
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 0);
    dialUp.SetCounters("Provider", 2100, 210);
    Tick();
    GoOffline();
    Tick();
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 2310);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 0);
    // The next call without readable statistics adds nothing more.
    dialUp.SetCountersReadable(false);
    Connection("Provider", 5);
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 2310);
}

TEST_F(EngineTest, ClosingLogsTheOpenConnectionAndTakesItsTrafficIntoThePeriod) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2, 5);
    GoOnline("Provider");
    Tick(2);
    dialUp.SetCounters("Provider", 700, 300);
    Tick(2);
    clock.AddSecs(1);
    ASSERT_TRUE(engine->CloseConnection());
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 1000);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 0);
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());
    EXPECT_EQ(engine->RunningConn.Seconds, 0);
    ASSERT_TRUE(engine->CloseConnection()); // closing runs twice; the second logs nothing
    const QByteArray log = Log();
    ASSERT_EQ(log.size(), 64);
    const TConnectionRec r = decodeConnectionRec(*reinterpret_cast<const ConnectionRecBytes*>(log.constData()));
    EXPECT_EQ(r.Seconds, 4);
    EXPECT_EQ(r.Cost, 7);
    EXPECT_EQ(r.EndTime, At(2026, 3, 15, 10, 0, 4));
}

TEST_F(EngineTest, AFailedLogWriteKeepsTheConnectionForTheNextOfflineTick) {
    const QString missing = dir.filePath("not-yet");
    engine->ProgramDir = missing;
    engine->Tarife << Tariff("Tarif A", "Provider", 2);
    QStringList errors;
    QObject::connect(engine.get(), &TEngine::ErrorRaised, [&](const QString& m) { errors << m; });
    GoOnline("Provider");
    Tick(3);
    GoOffline();
    Tick();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(engine->RunningConn.Account, "Provider");
    ASSERT_TRUE(QDir().mkpath(missing));
    Tick();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(ReadFile(logPath(missing)).size(), 64);
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());
    Tick(5);
    EXPECT_EQ(ReadFile(logPath(missing)).size(), 64);
}

TEST_F(EngineTest, WindowTwentyTwoToSixHangsUpTheOwnCallAtTheFirstCountedSecond) {
    TTarifRec t = Tariff("Nacht", "Provider", 1);
    t.WindowFrom = At(1899, 12, 30, 22);
    t.WindowTo = At(1899, 12, 30, 6);
    engine->Tarife << t;
    online.SetFlags(ConnectedFlags::Modem);
    dialUp.SetEntry("Provider");
    ASSERT_TRUE(dialUp.Dial());
    dialUp.Connect("Provider"); // the link comes up after Dial returned
    Tick();
    EXPECT_EQ(dialUp.Calls, QStringList({"dial Provider user= password=", "hangup Provider"}));
    // The second was counted and the first minute charged before the line went.
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 1);
    EXPECT_EQ(engine->Tarife[0].PeriodCost, 1);
    online.SetFlags(ConnectedFlags::Offline);
    Tick();
    EXPECT_EQ(Log().size(), 64);
}

TEST_F(EngineTest, NoTickRunsInsideAnother) {
    TTarifRec t = Tariff("Tag", "Provider", 1);
    t.WindowFrom = At(1899, 12, 30, 1);
    t.WindowTo = At(1899, 12, 30, 2);
    engine->Tarife << t;
    online.SetFlags(ConnectedFlags::Modem);
    dialUp.SetEntry("Provider");
    dialUp.Dial();
    dialUp.Connect("Provider");
    int nested = 0;
    dialUp.OnHangUp = [&] {
        // Timer events fall due while the line drops.
        for (int i = 0; i < 3; ++i) {
            clock.AddSecs(1);
            nested += engine->Timer1Timer() ? 1 : 0;
        }
    };
    Tick();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 1);
    EXPECT_EQ(engine->RunningConn.Seconds, 1);
}

TEST_F(EngineTest, AtMostOneProcessedTickPerWallClockSecond) {
    engine->Tarife << Tariff("Tarif A", "Provider", 1);
    GoOnline("Provider");
    Tick();
    EXPECT_FALSE(engine->Timer1Timer()); // the same second again
    clock.AddSecs(60);                   // a delay of exactly a minute: same second, skipped
    EXPECT_FALSE(engine->Timer1Timer());
    clock.AddSecs(5); // several seconds late: one tick
    EXPECT_TRUE(engine->Timer1Timer());
    EXPECT_EQ(engine->RunningConn.Seconds, 2);
}

TEST_F(EngineTest, SignalsTellTheWindowWhatChanged) {
    engine->Tarife << Tariff("Tarif A", "Provider", 1);
    int overview = 0, running = 0, reloaded = 0;
    QStringList labels;
    QObject::connect(engine.get(), &TEngine::OverviewChanged, [&] { ++overview; });
    QObject::connect(engine.get(), &TEngine::RunningLineChanged, [&] { ++running; });
    QObject::connect(engine.get(), &TEngine::LogReloaded, [&] { ++reloaded; });
    QObject::connect(engine.get(), &TEngine::Label5Changed, [&](const QString& l) { labels << l; });
    Tick(); // offline
    Connection("Provider", 2);
    EXPECT_EQ(overview, 4);
    EXPECT_EQ(running, 2);
    EXPECT_EQ(reloaded, 1);
    EXPECT_EQ(labels, QStringList({"Tarif A:", "Offline"}));
    EXPECT_EQ(engine->OverviewConnTraffic(0), 0);
}

} // namespace
