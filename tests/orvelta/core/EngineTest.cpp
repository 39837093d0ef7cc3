// The tick over whole scenarios: a hand-set clock, the fake dial-up component
// and online state, a temporary program folder for the connection log.
#include "Engine.h"

#include "ConnectionLog.h"
#include "MemorySecretStore.h"
#include "Registry.h"
#include "TariffFile.h"
#include "TariffPeriod.h"
#include "TestFiles.h"
#include "fake/FakeDialUp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace orvelta;

namespace {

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
    QList<TConnectionRec> LogRecords() {
        QList<TConnectionRec> records;
        int torn = 0;
        EXPECT_TRUE(ReadAllLogRecords(
            logPath(dir.path()), [&](const TConnectionRec& r) { records << r; }, torn));
        EXPECT_EQ(torn, 0);
        return records;
    }
    // Saves the tariffs to the user's tariff file and loads them back, as a
    // change of user or the next start of the program does.
    void SaveAndReload() {
        const QString user = QStringLiteral("Anna (anna.tfd)");
        QFile list(dir.filePath("userlist.ini"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("[" + user.toUtf8() + "]\r\nfile=" + dir.filePath("anna.tfd").toUtf8() + "\r\n");
        list.close();
        MemorySecretStore secrets;
        ASSERT_TRUE(SaveTarifFile(dir.path(), user, engine->Tarife, engine->Totals, secrets).ok());
        engine->Tarife.clear();
        ASSERT_EQ(LoadTarifFile(dir.path(), user, engine->Tarife, engine->Totals, secrets).outcome,
                  LoadTarifReport::Outcome::Loaded);
    }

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

TEST_F(EngineTest, EntryNamesMatchInTheirStoredFormBeforeAndAfterAReload) {
    // The tariff file keeps 20 Windows-1252 characters of an entry name; a
    // connection matches its tariff the same way before and after a reload.
    const struct {
        const char* What;
        QString Entry;
    } cases[] = {
        {"24 characters", QStringLiteral("Provider mit Langname 25")},
        {"characters Windows-1252 lacks", QString::fromUtf8("Łódź Internet")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        engine->Tarife = {Tariff("Lang", c.Entry, 2, 5), Tariff("Kurz", "Provider", 3)};
        for (const bool reloaded : {false, true}) {
            SCOPED_TRACE(reloaded ? "after a reload" : "before a reload");
            if (reloaded)
                SaveAndReload();
            GoOnline(c.Entry);
            dialUp.SetTrafficPerRead(100, 10);
            Tick(60);
            EXPECT_EQ(engine->ActiveTarif, 0);
            EXPECT_EQ(engine->Label5, "Lang:");
            EXPECT_EQ(engine->RunningConn.Account, StoredEntryName(c.Entry));
            // Fee and two minutes, on the tariff and on the connection.
            EXPECT_EQ(engine->RunningConn.Cost, 5 + 2 * 2);
            EXPECT_GT(engine->Tarife[0].ConnTraffic, 0);
            EXPECT_EQ(engine->OverviewConnTraffic(0), engine->Tarife[0].ConnTraffic);
            EXPECT_EQ(engine->OverviewConnTraffic(1), 0);
            GoOffline();
            Tick();
        }
        EXPECT_EQ(engine->Tarife[0].PeriodCost, 2 * (5 + 2 * 2));
        EXPECT_EQ(engine->Tarife[1].PeriodCost, 0);
    }
}

TEST_F(EngineTest, DiallingAStoredEntryNameReachesItsOnePhonebookEntry) {
    const QString longEntry = "Provider mit Langname 25";
    const QString polish = QString::fromUtf8("Łódź Internet");
    engine->Tarife = {Tariff("Lang", longEntry, 2), Tariff("Polnisch", polish, 2), Tariff("Kurz", "Provider", 3)};
    SaveAndReload();
    ASSERT_EQ(engine->Tarife[0].EntryName, "Provider mit Langnam");
    const struct {
        QStringList Phonebook;
        int Tariff;
        const char* Dialled; // nullptr: no entry is dialled
    } cases[] = {
        {{"Provider", longEntry}, 0, "Provider mit Langname 25"},
        {{"Provider", polish}, 1, "Łódź Internet"},
        {{"Provider", longEntry}, 2, "Provider"},
        // An entry whose name is the stored name itself is the one.
        {{"Provider mit Langname 26", "Provider mit Langnam", longEntry}, 0, "Provider mit Langnam"},
        // Two entries share the stored name: neither is the one.
        {{"Provider mit Langname 26", longEntry}, 0, nullptr},
        {{"Provider"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Phonebook.join(", ").toStdString());
        dialUp.HangUp();
        dialUp.DisconnectAll();
        dialUp.Calls.clear();
        dialUp.SetEntries(c.Phonebook);
        dialUp.SetEntry(engine->Tarife[c.Tariff].EntryName);
        EXPECT_EQ(dialUp.Dial(), c.Dialled != nullptr);
        if (c.Dialled != nullptr) {
            ASSERT_EQ(dialUp.Calls.size(), 1);
            EXPECT_TRUE(dialUp.Calls[0].startsWith("dial " + QString::fromUtf8(c.Dialled) + " user="))
                << dialUp.Calls[0].toStdString();
            EXPECT_EQ(dialUp.DialledEntry(), QString::fromUtf8(c.Dialled));
        }
    }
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

TEST_F(EngineTest, AnUnreadableReadNeitherLosesNorWrapsTheBytesCountedBefore) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2);
    GoOnline("Provider");
    dialUp.SetCounters("Provider", 1000, 100);
    Tick(); // opened: the statistics' zero point is 1000/100
    dialUp.SetCounters("Provider", 1500, 150);
    Tick(); // the first counts are the baseline
    dialUp.SetCounters("Provider", 2000, 200);
    Tick(); // +500/+50
    dialUp.SetCountersReadable(false);
    Tick();
    EXPECT_EQ(engine->TopRow.Edit4, " - ");
    dialUp.SetCountersReadable(true);
    dialUp.SetCounters("Provider", 2600, 260);
    Tick(); // +600/+60: what flowed meanwhile
    dialUp.SetCounters("Provider", 3000, 300);
    Tick(); // +400/+40
    EXPECT_EQ(engine->RunningConn.BytesReceived, 1500);
    EXPECT_EQ(engine->RunningConn.BytesSent, 150);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 2200);
    GoOffline();
    Tick();
    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].BytesReceived, 1500);
    EXPECT_EQ(records[0].BytesSent, 150);
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 2200);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 0);
}

TEST_F(EngineTest, ARedialBetweenTwoTicksCountsEveryByteOnceAndOnTheTariffItRanOn) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2) << Tariff("Tarif B", "Zweiter", 3);
    GoOnline("Provider");
    Tick();
    dialUp.SetCounters("Provider", 100, 10);
    Tick(); // baseline
    dialUp.SetCounters("Provider", 1100, 110);
    Tick(); // +1000/+100
    // The line drops and is dialled again between two ticks; the new link's
    // counters start at 0. The tick sees one connection going on.
    dialUp.DisconnectAll();
    dialUp.Connect("Provider");
    Tick();
    dialUp.SetCounters("Provider", 500, 50);
    Tick(); // +500/+50
    EXPECT_EQ(engine->RunningConn.BytesReceived, 1500);
    EXPECT_EQ(engine->RunningConn.BytesSent, 150);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 1760);
    // Once more, now on the entry of the other tariff: what ran on the first
    // tariff stays with it.
    dialUp.DisconnectAll();
    dialUp.Connect("Zweiter");
    Tick();
    dialUp.SetCounters("Zweiter", 300, 30);
    Tick();
    EXPECT_EQ(engine->ActiveTarif, 1);
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 1760);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 0);
    EXPECT_EQ(engine->Tarife[1].ConnTraffic, 330);
    GoOffline();
    Tick();
    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Account, "Provider");
    EXPECT_EQ(records[0].BytesReceived, 1800);
    EXPECT_EQ(records[0].BytesSent, 180);
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 1760);
    EXPECT_EQ(engine->Tarife[1].PeriodTraffic, 330);
    EXPECT_EQ(engine->Tarife[1].ConnTraffic, 0);

    // The next call starts counting from nothing.
    GoOnline("Provider");
    Tick();
    dialUp.SetCounters("Provider", 40, 4);
    Tick();
    EXPECT_EQ(engine->RunningConn.BytesReceived, 0);
    EXPECT_EQ(engine->Tarife[0].ConnTraffic, 44);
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
        const int daysLeft = static_cast<int>(c.Today.daysTo(PeriodEnd(c.NewStart, c.Start.day())));
        EXPECT_GT(daysLeft, 0);
        EXPECT_DOUBLE_EQ(engine->Tarife[0].DayQuota, (600 - 1 / 60.0) / daysLeft);
        GoOffline();
        Tick();
    }
}

TEST_F(EngineTest, ACaughtUpMonthChangeStartsOnePeriodThatHoldsToday) {
    const struct {
        QDate Start, Today, NewStart;
    } cases[] = {
        // the billing day stays 31 and 30: the period from 28.02. ends on 31.03. and 30.03.
        {{2026, 1, 31}, {2026, 3, 29}, {2026, 2, 28}},
        {{2026, 1, 30}, {2026, 3, 28}, {2026, 2, 28}},
        {{2026, 3, 31}, {2026, 5, 29}, {2026, 4, 30}},
        {{2026, 1, 15}, {2026, 3, 13}, {2026, 2, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Today.toString(Qt::ISODate).toStdString());
        TTarifRec t = Tariff("Tarif A", "Provider", 2, 5);
        t.StartDate = toTDateTime(c.Start);
        t.TimeLimit = 600;
        t.OnlineTime = 7200;
        t.PeriodCost = 123;
        t.PeriodTraffic = 999;
        engine->Tarife = {t};
        clock.Set(QDateTime(c.Today, QTime(10, 0, 0)));
        Connection("Provider", 3);
        clock.Set(QDateTime(c.Today.addDays(1), QTime(10, 0, 0)));
        Connection("Provider", 2);
        const TTarifRec& n = engine->Tarife[0];
        EXPECT_EQ(dateOf(n.StartDate), c.NewStart);
        // Reset once: both calls are in the new period.
        EXPECT_EQ(n.OnlineTime, 5);
        EXPECT_EQ(n.PeriodCost, 2 * (5 + 2));
        EXPECT_EQ(n.PeriodTraffic, 0);
        EXPECT_GT(n.TimeAccount, 0);
    }
}

// The calendar as users meet it: billing days that short months lack, a
// clock that was wrong and is corrected, dates that go backwards, clock steps
// during a call. One tariff (1 cent a minute, 600 minutes a month), calls of
// whole seconds; every value after each call worked out by hand.
TEST_F(EngineTest, PeriodsDaysAndSecondsFollowTheCalendarWhateverTheClockDoes) {
    struct TCall {
        QDateTime Start; // the wall clock reads this at the call's first tick
        int Seconds;     // ticks online, one second apart on the monotonic clock
        // Before every StepEvery-th tick after the first (the closing tick
        // included) the wall clock is set by StepSecs; no time passes.
        int StepEvery;
        qint64 StepSecs;
        bool Restart; // the program restarts before the call (tariff file and settings store read again)
        // The tariff after the call: the period's start, its seconds and
        // cents, the day and its seconds, and the days left at the last tick.
        QDate StartDate;
        double OnlineTime, PeriodCost;
        QDate DayDate;
        int SecondsToday, DaysLeft;
        // The call's log record: it ends EndAfter seconds after Start by the
        // wall clock, with Seconds counted seconds and Cost cents.
        int EndAfter;
        double Cost;
    };
    struct TCase {
        const char* Name;
        QDate StartDate; // of the tariff at the beginning; no billing day kept yet
        QList<TCall> Calls;
    };
    const auto at = [](int y, int mo, int d, int h = 10, int mi = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi));
    };
    const TCase cases[] = {
        {"billing day 31 through a leap year, restarts between",
         {2027, 12, 31},
         {
             {at(2028, 1, 31), 10, 0, 0, false, {2028, 1, 31}, 10, 1, {2028, 1, 31}, 10, 29, 10, 1},
             {at(2028, 2, 29), 10, 0, 0, true, {2028, 2, 29}, 10, 1, {2028, 2, 29}, 10, 31, 10, 1},
             // 30.03. is still February's period: it ends on the 31st
             {at(2028, 3, 30), 10, 0, 0, true, {2028, 2, 29}, 20, 2, {2028, 3, 30}, 10, 1, 10, 1},
             {at(2028, 3, 31), 10, 0, 0, false, {2028, 3, 31}, 10, 1, {2028, 3, 31}, 10, 30, 10, 1},
             {at(2028, 4, 30), 10, 0, 0, true, {2028, 4, 30}, 10, 1, {2028, 4, 30}, 10, 31, 10, 1},
             {at(2028, 5, 31), 10, 0, 0, false, {2028, 5, 31}, 10, 1, {2028, 5, 31}, 10, 30, 10, 1},
         }},
        {"billing day 30 through a leap February",
         {2027, 12, 30},
         {
             {at(2028, 1, 30), 10, 0, 0, false, {2028, 1, 30}, 10, 1, {2028, 1, 30}, 10, 30, 10, 1},
             {at(2028, 2, 29), 10, 0, 0, true, {2028, 2, 29}, 10, 1, {2028, 2, 29}, 10, 30, 10, 1},
             {at(2028, 3, 30), 10, 0, 0, true, {2028, 3, 30}, 10, 1, {2028, 3, 30}, 10, 31, 10, 1},
         }},
        {"billing day 29: a leap February has it, the next February lacks it",
         {2028, 1, 29},
         {
             {at(2028, 2, 29), 10, 0, 0, false, {2028, 2, 29}, 10, 1, {2028, 2, 29}, 10, 29, 10, 1},
             {at(2029, 1, 29), 10, 0, 0, true, {2029, 1, 29}, 10, 1, {2029, 1, 29}, 10, 30, 10, 1},
             {at(2029, 2, 28), 10, 0, 0, true, {2029, 2, 28}, 10, 1, {2029, 2, 28}, 10, 29, 10, 1},
             {at(2029, 3, 29), 10, 0, 0, true, {2029, 3, 29}, 10, 1, {2029, 3, 29}, 10, 31, 10, 1},
         }},
        {"clock two years ahead, then corrected",
         {2027, 1, 1},
         {
             {at(2027, 1, 5), 30, 0, 0, false, {2027, 1, 1}, 30, 1, {2027, 1, 5}, 30, 27, 30, 1},
             // the wrong clock starts a period
             {at(2029, 3, 1), 20, 0, 0, false, {2029, 3, 1}, 20, 1, {2029, 3, 1}, 20, 31, 20, 1},
             // corrected: back to the period that holds today, the counted seconds kept
             {at(2027, 1, 5, 10, 5), 10, 0, 0, true, {2027, 1, 1}, 30, 2, {2027, 1, 5}, 30, 27, 10, 1},
             {at(2027, 2, 1), 5, 0, 0, false, {2027, 2, 1}, 5, 1, {2027, 2, 1}, 5, 28, 5, 1},
         }},
        {"clock three days ahead over a month end, then corrected",
         {2027, 1, 1},
         {
             {at(2027, 1, 29, 23), 10, 0, 0, false, {2027, 1, 1}, 10, 1, {2027, 1, 29}, 10, 3, 10, 1},
             {at(2027, 2, 1, 23), 10, 0, 0, false, {2027, 2, 1}, 10, 1, {2027, 2, 1}, 10, 28, 10, 1},
             {at(2027, 1, 29, 23, 10), 10, 0, 0, false, {2027, 1, 1}, 20, 2, {2027, 1, 29}, 20, 3, 10, 1},
             // the real month change
             {at(2027, 2, 1, 8), 10, 0, 0, false, {2027, 2, 1}, 10, 1, {2027, 2, 1}, 10, 28, 10, 1},
         }},
        {"a date that goes backwards starts no new day",
         {2027, 1, 1},
         {
             {at(2027, 1, 6), 10, 0, 0, false, {2027, 1, 1}, 10, 1, {2027, 1, 6}, 10, 26, 10, 1},
             {at(2027, 1, 5), 10, 0, 0, false, {2027, 1, 1}, 20, 2, {2027, 1, 5}, 20, 27, 10, 1},
             {at(2027, 1, 5, 18), 10, 0, 0, false, {2027, 1, 1}, 30, 3, {2027, 1, 5}, 30, 27, 10, 1},
             {at(2027, 1, 6), 10, 0, 0, false, {2027, 1, 1}, 40, 4, {2027, 1, 6}, 10, 26, 10, 1},
         }},
        // The wall clock ends 10 s behind, or 590 s ahead.
        {"ten clock steps of -1 s in a 60-second call",
         {2027, 1, 1},
         {{at(2027, 1, 5), 60, 6, -1, false, {2027, 1, 1}, 60, 2, {2027, 1, 5}, 60, 27, 50, 2}}},
        {"ten clock steps of +59 s in a 60-second call",
         {2027, 1, 1},
         {{at(2027, 1, 5), 60, 6, 59, false, {2027, 1, 1}, 60, 2, {2027, 1, 5}, 60, 27, 650, 2}}},
        // The wall clock reaches 06.01. at the 30th tick (30 + 5 x 59 s past
        // 23:55:00): that day's seconds are the last 30.
        {"clock steps of +59 s over midnight",
         {2027, 1, 1},
         {{at(2027, 1, 5, 23, 55), 60, 6, 59, false, {2027, 1, 1}, 60, 2, {2027, 1, 6}, 30, 26, 650, 2}}},
    };

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(logPath(dir.path()));
        QFile::remove(common::Registry::HiveFile(common::Registry::HKEY_CURRENT_USER));
        const auto startProgram = [&](QList<TTarifRec> tarife) {
            engine = std::make_unique<TEngine>(clock, dialUp, online, dir.path());
            engine->CurrentUser = QStringLiteral("Anna (anna.tfd)");
            engine->BillingDays.UseStore(common::Registry::HKEY_CURRENT_USER);
            engine->Tarife = std::move(tarife);
            // The first tick comes in another wall-clock second than the last.
            engine->LastTickTime = clock.Now().time().msecsSinceStartOfDay() / 86400000.0;
        };
        TTarifRec t = Tariff("Tarif A", "Provider", 1);
        t.StartDate = toTDateTime(c.StartDate);
        t.TimeLimit = 600;
        startProgram({t});
        for (int i = 0; i < c.Calls.size(); ++i) {
            const TCall& call = c.Calls[i];
            SCOPED_TRACE("call " + std::to_string(i + 1));
            if (call.Restart) {
                SaveAndReload();
                startProgram(engine->Tarife);
            }
            clock.AddSecs(1);
            clock.SetWall(call.Start);
            GoOnline("Provider");
            ASSERT_TRUE(engine->Timer1Timer());
            for (int tick = 1; tick <= call.Seconds; ++tick) {
                clock.AddSecs(1);
                if (call.StepEvery > 0 && tick % call.StepEvery == 0)
                    clock.SetWall(clock.Now().addSecs(call.StepSecs));
                if (tick == call.Seconds)
                    GoOffline();
                ASSERT_TRUE(engine->Timer1Timer());
            }
            const TTarifRec& n = engine->Tarife[0];
            EXPECT_EQ(dateOf(n.StartDate), call.StartDate);
            EXPECT_EQ(n.OnlineTime, call.OnlineTime);
            EXPECT_EQ(n.PeriodCost, call.PeriodCost);
            EXPECT_EQ(dateOf(n.DayDate), call.DayDate);
            EXPECT_EQ(n.SecondsToday, call.SecondsToday);
            EXPECT_DOUBLE_EQ(n.DayQuota, (600 - (call.OnlineTime - 1) / 60) / call.DaysLeft);
        }
        const QList<TConnectionRec> records = LogRecords();
        ASSERT_EQ(records.size(), c.Calls.size());
        for (int i = 0; i < c.Calls.size(); ++i) {
            const TCall& call = c.Calls[i];
            TConnectionRec expected;
            expected.Account = "Provider";
            expected.StartTime = toTDateTime(call.Start);
            expected.EndTime = toTDateTime(call.Start.addSecs(call.EndAfter));
            expected.Seconds = call.Seconds;
            expected.Cost = call.Cost;
            EXPECT_EQ(records[i], expected) << "call " << i + 1;
        }
    }
    qunsetenv("XDG_CONFIG_HOME");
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

TEST_F(EngineTest, ACallThatCouldNotBeLoggedWaitsInMemoryWhileTheUserRedials) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2, 5);
    QStringList errors;
    QObject::connect(engine.get(), &TEngine::ErrorRaised, [&](const QString& m) { errors << m; });
    // A folder where the log belongs: every write fails until it goes.
    ASSERT_TRUE(QDir().mkdir(logPath(dir.path())));

    const TDateTime start1 = toTDateTime(clock.Now().addSecs(1));
    GoOnline("Provider");
    Tick();
    dialUp.SetCounters("Provider", 100, 10);
    Tick();
    dialUp.SetCounters("Provider", 600, 60);
    Tick(58); // 60 counted seconds: fee and two minutes
    GoOffline();
    Tick();
    const TDateTime end1 = toTDateTime(clock.Now());
    ASSERT_EQ(errors.size(), 1);
    // The call is over all the same.
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());
    EXPECT_EQ(engine->Tarife[0].PeriodTraffic, 660);
    Tick(3); // retried at every tick; the same cause is reported once
    EXPECT_EQ(errors.size(), 1);

    // The user dials again: a new call with its own fee and minutes.
    const TDateTime start2 = toTDateTime(clock.Now().addSecs(1));
    GoOnline("Provider");
    Tick();
    dialUp.SetCounters("Provider", 200, 20);
    Tick();
    dialUp.SetCounters("Provider", 1200, 120);
    Tick(8);
    ASSERT_TRUE(QDir().rmdir(logPath(dir.path())));
    Tick(); // the waiting record is written while the second call runs
    ASSERT_EQ(LogRecords().size(), 1);
    GoOffline();
    Tick();
    const TDateTime end2 = toTDateTime(clock.Now());
    Tick(3);

    TConnectionRec first;
    first.Account = "Provider";
    first.StartTime = start1;
    first.EndTime = end1;
    first.Seconds = 60;
    first.Cost = 5 + 2 * 2;
    first.BytesReceived = 500;
    first.BytesSent = 50;
    TConnectionRec second = first;
    second.StartTime = start2;
    second.EndTime = end2;
    second.Seconds = 11;
    second.Cost = 5 + 2;
    second.BytesReceived = 1000;
    second.BytesSent = 100;
    EXPECT_EQ(LogRecords(), QList<TConnectionRec>({first, second}));
    EXPECT_EQ(errors.size(), 1);
    const TTarifRec& t = engine->Tarife[0];
    EXPECT_EQ(t.PeriodCost, first.Cost + second.Cost);
    EXPECT_EQ(t.OnlineTime, 71);
    EXPECT_EQ(t.PeriodTraffic, 660 + 1320);
    EXPECT_EQ(t.ConnTraffic, 0);
    EXPECT_EQ(engine->ShownLog.size(), 2);
}

TEST_F(EngineTest, ClosingWritesTheCallsThatWait) {
    engine->Tarife << Tariff("Tarif A", "Provider", 2);
    ASSERT_TRUE(QDir().mkdir(logPath(dir.path())));
    Connection("Provider", 3);
    GoOnline("Provider");
    Tick(2);
    EXPECT_FALSE(engine->CloseConnection());
    EXPECT_TRUE(engine->RunningConn.Account.isEmpty());
    ASSERT_TRUE(QDir().rmdir(logPath(dir.path())));
    EXPECT_TRUE(engine->CloseConnection());
    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].Seconds, 3);
    EXPECT_EQ(records[1].Seconds, 2);
    EXPECT_TRUE(engine->CloseConnection());
    EXPECT_EQ(LogRecords().size(), 2);
}

TEST_F(EngineTest, AWindowAcrossMidnightHangsUpTheOwnCallOutsideItsHours) {
    TTarifRec t = Tariff("Nacht", "Provider", 1);
    t.WindowFrom = At(1899, 12, 30, 22);
    t.WindowTo = At(1899, 12, 30, 6);
    engine->Tarife << t;
    online.SetFlags(ConnectedFlags::Modem);
    dialUp.SetEntry("Provider");
    ASSERT_TRUE(dialUp.Dial());
    dialUp.Connect("Provider"); // the link comes up after Dial returned
    Tick();                     // 10:00, outside 22 to 6
    EXPECT_EQ(dialUp.Calls, QStringList({"dial Provider user= password=", "hangup Provider"}));
    // The second was counted and the first minute charged before the line went.
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 1);
    EXPECT_EQ(engine->Tarife[0].PeriodCost, 1);
    online.SetFlags(ConnectedFlags::Offline);
    Tick();
    EXPECT_EQ(Log().size(), 64);
}

// A tariff of the entry "Provider" for the hours from..to (equal ends: every hour).
TTarifRec ForHours(const QString& name, double price, double fee, QTime from, QTime to) {
    TTarifRec t = Tariff(name, "Provider", price, fee);
    t.WindowFrom = toTDateTime(QDate(1899, 12, 30), from);
    t.WindowTo = toTDateTime(QDate(1899, 12, 30), to);
    return t;
}

// Calls on 16 March 2026, each dialled by the program, on tariffs that share
// the line. At counted second k of a call its link has received 100 k and
// sent 10 k bytes: a tariff's traffic is 110 bytes per second it held the call
// after the first (its ConnTraffic as of the last tick before it lost it),
// and the logged bytes leave out the second of the baseline:
// received = 100 x (seconds - 2).
TEST_F(EngineTest, TariffsThatShareALineCountEachSecondOnTheTariffOfItsHour) {
    struct TCall {
        QTime Start;
        int Seconds; // online for this many ticks unless the tick hangs up
    };
    struct TUse {
        double OnlineTime, PeriodCost;
        std::int32_t PeriodTraffic;
    };
    struct TLogged {
        QTime Start, End;
        std::int32_t Seconds;
        double Cost;
        std::int32_t Received;
    };
    struct TCase {
        const char* Name;
        QList<TTarifRec> Tarife;
        QList<TCall> Calls;
        QList<TUse> Use; // per tariff
        QList<TLogged> Log;
        int HangUps;
    };
    const TTarifRec tag = ForHours("Tag", 2, 5, {9, 0}, {22, 59});
    const TTarifRec nacht = ForHours("Nacht", 1, 5, {23, 0}, {8, 59});
    // The wizard's example: both windows hold the hours 9 and 23, which go
    // to the later tariff, the night.
    const TTarifRec wizardTag = ForHours("Tag", 2, 5, {9, 0}, {23, 0});
    const TTarifRec wizardNacht = ForHours("Nacht", 1, 5, {23, 0}, {9, 0});
    const TCase cases[] = {
        {"day and night, a call on each side of 23:00",
         {tag, nacht},
         {{{22, 58, 0}, 30}, {{23, 5, 0}, 30}},
         // fee 5 + one minute; 110 x 29 bytes each
         {{30, 5 + 2, 3190}, {30, 5 + 1, 3190}},
         {{{22, 58, 0}, {22, 58, 30}, 30, 7, 2800}, {{23, 5, 0}, {23, 5, 30}, 30, 6, 2800}},
         0},
        {"day and night, a call across 23:00",
         {tag, nacht},
         {{{22, 59, 30}, 90}},
         // seconds 0-29 on the day (fee, the minute of second 0), 30-89 on
         // the night (the minute of second 59); 110 x 29 and 110 x 60 bytes
         {{30, 5 + 2, 3190}, {60, 1, 6600}},
         {{{22, 59, 30}, {23, 1, 0}, 90, 5 + 2 + 1, 8800}},
         0},
        {"day and night, a call across 09:00",
         {tag, nacht},
         {{{8, 59, 30}, 90}},
         {{60, 2, 6600}, {30, 5 + 1, 3190}},
         {{{8, 59, 30}, {9, 1, 0}, 90, 5 + 1 + 2, 8800}},
         0},
        {"the wizard's 09:00-23:00 and 23:00-09:00: across 09:00, 10:00 and 23:00",
         {wizardTag, wizardNacht},
         {{{8, 59, 30}, 90}, {{9, 59, 30}, 90}, {{22, 59, 30}, 90}},
         // 1st call all night (fee + minutes at seconds 0 and 59, 110 x 89 bytes);
         // 2nd night until 10:00, then day; 3rd day until 23:00, then night
         {{60 + 30, 2 + (5 + 2), 6600 + 3190}, {90 + 30 + 60, (5 + 1 + 1) + (5 + 1) + 1, 9790 + 3190 + 6600}},
         {{{8, 59, 30}, {9, 1, 0}, 90, 7, 8800},
          {{9, 59, 30}, {10, 1, 0}, 90, 5 + 1 + 2, 8800},
          {{22, 59, 30}, {23, 1, 0}, 90, 5 + 2 + 1, 8800}},
         0},
        {"three on one entry: all day, night 22:00-05:59, noon 12:00-13:59",
         {ForHours("Flat", 4, 0, {0, 0}, {0, 0}), ForHours("Nacht", 1, 0, {22, 0}, {5, 59}),
          ForHours("Mittag", 2, 3, {12, 0}, {13, 59})},
         {{{11, 59, 30}, 90}, {{13, 59, 30}, 90}, {{21, 59, 30}, 90}},
         // Flat: seconds 0-29 of the 1st and 3rd call, 30-89 of the 2nd
         {{30 + 60 + 30, 4 + 4 + 4, 3190 + 6600 + 3190}, {60, 1, 6600}, {60 + 30, 2 + (3 + 2), 6600 + 3190}},
         {{{11, 59, 30}, {12, 1, 0}, 90, 4 + 2, 8800},
          {{13, 59, 30}, {14, 1, 0}, 90, 3 + 2 + 4, 8800},
          {{21, 59, 30}, {22, 1, 0}, 90, 4 + 1, 8800}},
         0},
        {"three whose windows leave 22:00-05:59: the last one counts and the call is hung up",
         {ForHours("Früh", 3, 0, {6, 0}, {8, 59}), ForHours("Tag", 2, 0, {9, 0}, {17, 59}),
          ForHours("Abend", 1, 0, {18, 0}, {21, 59})},
         {{{5, 0, 0}, 30}, {{21, 59, 30}, 90}},
         // hung up at 05:00:00 and at 22:00:00, each second counted and
         // charged before the line went; 110 x 30 bytes until 22:00:00
         {{0, 0, 0}, {0, 0, 0}, {1 + 31, 1 + 1, 3300}},
         {{{5, 0, 0}, {5, 0, 1}, 1, 1, 0}, {{21, 59, 30}, {22, 0, 1}, 31, 1, 2900}},
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir caseDir;
        TEngine e(clock, dialUp, online, caseDir.path());
        e.Tarife = c.Tarife;
        int hangUps = 0;
        const auto tickAt = [&](const QDateTime& t) {
            clock.Set(t);
            ASSERT_TRUE(e.Timer1Timer()) << t.toString().toStdString();
        };
        for (const TCall& call : c.Calls) {
            const QDateTime start(QDate(2026, 3, 16), call.Start);
            GoOffline();
            tickAt(start.addSecs(-1));
            dialUp.SetEntry("Provider");
            ASSERT_TRUE(dialUp.Dial());
            GoOnline("Provider");
            int k = 0;
            for (; k < call.Seconds; ++k) {
                dialUp.SetCounters("Provider", 100 * k, 10 * k);
                tickAt(start.addSecs(k));
                if (!dialUp.IsConnected()) {
                    ++hangUps;
                    ++k;
                    break;
                }
            }
            GoOffline();
            tickAt(start.addSecs(k));
        }
        EXPECT_EQ(hangUps, c.HangUps);
        ASSERT_EQ(e.Tarife.size(), c.Use.size());
        for (int i = 0; i < c.Use.size(); ++i) {
            const TTarifRec& t = e.Tarife[i];
            EXPECT_EQ(t.OnlineTime, c.Use[i].OnlineTime) << t.Name.toStdString();
            EXPECT_EQ(t.SecondsToday, c.Use[i].OnlineTime) << t.Name.toStdString();
            EXPECT_DOUBLE_EQ(t.PeriodCost, c.Use[i].PeriodCost) << t.Name.toStdString();
            EXPECT_EQ(t.PeriodTraffic, c.Use[i].PeriodTraffic) << t.Name.toStdString();
            EXPECT_EQ(t.ConnTraffic, 0) << t.Name.toStdString();
        }
        QList<TConnectionRec> records;
        int torn = 0;
        ASSERT_TRUE(ReadAllLogRecords(
            logPath(caseDir.path()), [&](const TConnectionRec& r) { records << r; }, torn));
        ASSERT_EQ(records.size(), c.Log.size()); // one entry per call, boundaries or not
        for (int i = 0; i < c.Log.size(); ++i) {
            const TLogged& want = c.Log[i];
            TConnectionRec expected;
            expected.Account = "Provider";
            expected.StartTime = toTDateTime(QDate(2026, 3, 16), want.Start);
            expected.EndTime = toTDateTime(QDate(2026, 3, 16), want.End);
            expected.Seconds = want.Seconds;
            expected.Cost = want.Cost;
            expected.BytesReceived = want.Received;
            expected.BytesSent = want.Received / 10;
            EXPECT_EQ(records[i], expected) << "call " << i + 1;
        }
    }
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

TEST_F(EngineTest, ALateTickCountsEverySecondThatPassed) {
    engine->Tarife << Tariff("Tarif A", "Provider", 1);
    GoOnline("Provider");
    Tick();                              // 10:00:00, second 0: the first minute
    EXPECT_FALSE(engine->Timer1Timer()); // no second has passed
    clock.AddSecs(60);                   // a tick a minute late: seconds 1 to 60, the second minute at 59
    EXPECT_TRUE(engine->Timer1Timer());
    clock.AddSecs(5); // 61 to 65
    EXPECT_TRUE(engine->Timer1Timer());
    EXPECT_EQ(engine->RunningConn.Seconds, 66);
    EXPECT_EQ(engine->RunningConn.Cost, 2);
    EXPECT_EQ(engine->Tarife[0].OnlineTime, 66);
    EXPECT_EQ(engine->Tarife[0].SecondsToday, 66);
    EXPECT_EQ(engine->Totals.TotalOnlineSeconds, 66);
    EXPECT_EQ(engine->ChargeMark, 118);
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
