// The statistics window's figures from a connection log, and the export
// formats the window and orvelta-export share.
#include "Statistics.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "ExportFormats.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvelta {
namespace {

// Builds a log record as a finished call leaves it. The end follows from start and seconds, so the
// two can't disagree; the cost is in cents, and the default traffic adds up to 1100 bytes.
TConnectionRec Call(const QString& account, const QDateTime& start, int seconds, double cents,
                    std::int32_t received = 1000, std::int32_t sent = 100) {
    TConnectionRec r;
    r.Account = account;
    r.StartTime = toTDateTime(start);
    r.EndTime = toTDateTime(start.addSecs(seconds));
    r.Seconds = seconds;
    r.Cost = cents;
    r.BytesReceived = received;
    r.BytesSent = sent;
    return r;
}

// The entry is what a logged call's account is matched against; the name is only for display here.
// The price is not zero, so a tariff without a time limit is charted in money unless a test
// changes that.
TTarifRec Tarif(const QString& name, const QString& entry, const QDate& start) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.StartDate = toTDateTime(start);
    t.PricePerMinute = 1.5;
    return t;
}

// Every test gets its own fixture and with it an empty temporary directory, which is removed
// afterwards. Append writes through the real log code, and Log names the file that the readers are
// given.
class StatisticsTest : public ::testing::Test {
protected:
    QString Log() const { return logPath(m_dir.path()); }
    // A failed ASSERT leaves only this helper, not the calling test; the test goes on and is still
    // marked as failed.
    void Append(const TConnectionRec& r) { ASSERT_TRUE(AppendLog(m_dir.path(), r).ok()); }
    QTemporaryDir m_dir;
};

// The calls are placed around the edges of the Modem tariff, whose periods begin on the 15th: just
// after its start, over midnight, on the last day before it, and on both sides of a period
// boundary one year back. The other tariffs cover the matching of accounts and the choice between
// money and minutes.
TEST_F(StatisticsTest, SumsCallsPerDayOfThePeriodAndPerPeriod) {
    const QString longEntry = QStringLiteral("Ein sehr langer DFÜ-Eintrag"); // logged as its first 20 characters
    QList<TTarifRec> tarife = {Tarif(QStringLiteral("Modem"), QStringLiteral("Arcor"), QDate(2026, 3, 15)),
                               Tarif(QStringLiteral("Lang"), longEntry, QDate(2026, 3, 1)),
                               Tarif(QStringLiteral("Zeit"), QStringLiteral("Freenet"), QDate(2026, 3, 1)),
                               Tarif(QStringLiteral("Zweiter"), QStringLiteral("Freenet"), QDate(2026, 3, 1))};
    tarife[0].CostLimit = 5000;
    tarife[2].TimeLimit = 600;
    tarife[2].PricePerMinute = 0;
    tarife[3].PricePerMinute = 0;
    const QDate today(2026, 4, 3);
    // Modem: the current period began on 15 March.
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 3, 15), QTime(0, 0, 5)), 60, 150));
    // Begins one minute before midnight and runs for two hours. The -1 received is a wrapped
    // counter, 4294967295; with the 1 sent the sum no longer fits into 32 bits.
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 3, 15), QTime(23, 59)), 7200, 300, -1, 1));
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 4, 3), QTime(9, 0)), 30, 10.5));
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 3, 14), QTime(23, 59)), 600, 20)); // the period before
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2025, 3, 14), QTime(12, 0)), 60, 99));   // 13 periods ago
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2025, 3, 15), QTime(12, 0)), 60, 7));    // 12 periods ago
    Append(Call(longEntry.left(20), QDateTime(QDate(2026, 4, 1), QTime(8, 0)), 120, 3));
    Append(Call(QStringLiteral("Freenet"), QDateTime(QDate(2026, 4, 2), QTime(8, 0)), 180, 0));
    // No tariff has this entry, so the call shows up in LoggedCalls and in no tariff's figures.
    Append(Call(QStringLiteral("Unbekannt"), QDateTime(QDate(2026, 4, 2), QTime(8, 0)), 180, 0));

    TStatistics s;
    ASSERT_TRUE(CollectStatistics(Log(), tarife, today, s).ok());
    EXPECT_EQ(s.LoggedCalls, 9);
    // Has to stop the test on a mismatch, since the list is indexed below.
    ASSERT_EQ(s.Tariffs.size(), 4);

    const TTariffFigures& modem = s.Tariffs[0];
    EXPECT_TRUE(modem.ChartsMoney);
    // 17 days of March and 3 of April. Days without a call have an entry too, so the index is the
    // distance from the period's start.
    ASSERT_EQ(modem.Days.size(), 20); // 15 March to 3 April
    EXPECT_EQ(modem.Days.first().Day, QDate(2026, 3, 15));
    EXPECT_EQ(modem.Days.first().Use.Calls, 2); // a call over midnight counts on the day it began
    EXPECT_EQ(modem.Days.first().Use.Seconds, 7260);
    EXPECT_DOUBLE_EQ(modem.Days.first().Use.Cost, 450);
    EXPECT_EQ(modem.Days.first().Use.Bytes, 1100 + 4294967295LL + 1); // a wrapped counter counts as unsigned
    EXPECT_EQ(modem.Days.last().Day, today);
    EXPECT_DOUBLE_EQ(modem.Days.last().Use.Cost, 10.5);
    EXPECT_EQ(modem.Days[1].Use.Calls, 0);
    ASSERT_EQ(modem.Periods.size(), StatisticsPeriods);
    // The list runs from oldest to newest and includes the current period, so 12 periods reach
    // back to 15 April 2025 and not to March.
    EXPECT_EQ(modem.Periods.first().Start, QDate(2025, 4, 15));
    EXPECT_EQ(modem.Periods.last().Start, QDate(2026, 3, 15));
    EXPECT_EQ(modem.Periods.last().End, QDate(2026, 4, 15));
    EXPECT_EQ(modem.Periods.last().Use.Calls, 3);
    // The last period but one, 15 February to 14 March, which holds just the call of 14 March.
    EXPECT_DOUBLE_EQ(modem.Periods[10].Use.Cost, 20);
    int calls = 0;
    for (const TPeriodFigure& p : modem.Periods)
        calls += p.Use.Calls;
    EXPECT_EQ(calls, 4); // the calls of March 2025 lie before the 12 periods

    EXPECT_EQ(s.Tariffs[1].Periods.last().Use.Calls, 1); // matched by the stored entry name
    // Two tariffs with one entry: the calls go to the later one, as the tick counts them.
    EXPECT_EQ(s.Tariffs[2].Periods.last().Use.Calls, 0);
    EXPECT_EQ(s.Tariffs[3].Periods.last().Use.Calls, 1);
    EXPECT_FALSE(s.Tariffs[2].ChartsMoney); // a time limit: minutes
    EXPECT_FALSE(s.Tariffs[3].ChartsMoney); // free of charge: minutes
}

// Both tariffs share one entry, so only the time window decides. A call is not split: one from
// 08:59:30 lasting 90 s ends at 09:01 and still counts whole on the night tariff.
TEST_F(StatisticsTest, ACallOfALineWithDayAndNightTariffsCountsWholeOnTheTariffOfItsStart) {
    QList<TTarifRec> tarife = {Tarif(QStringLiteral("Tag"), QStringLiteral("Provider"), QDate(2026, 3, 1)),
                               Tarif(QStringLiteral("Nacht"), QStringLiteral("Provider"), QDate(2026, 3, 1))};
    // 30 December 1899 is day zero of a TDateTime, so the stored value is the bare time of day.
    tarife[0].WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(9, 0));
    // The last minute belongs to the window: a call at 22:59:30 is still on the day tariff, one at
    // 23:00 is not.
    tarife[0].WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(22, 59));
    tarife[1].WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(23, 0));
    // This window ends earlier than it begins, which means that it runs over midnight.
    tarife[1].WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(8, 59));
    const QDate today(2026, 3, 16);
    const struct {
        QTime Start;
        int Seconds;
        int Tarif; // the one active at the start
    } calls[] = {
        {{0, 10}, 120, 1}, {{8, 30}, 300, 1}, {{8, 59, 30}, 90, 1}, // the last one went on after 09:00
        {{9, 0}, 60, 0},   {{12, 0}, 600, 0}, {{22, 59, 30}, 90, 0}, {{23, 0}, 30, 1},
    };
    // The expected sums are built from the same table that fills the log, so a new row needs no
    // other change than the two fixed totals at the end.
    qint64 seconds[2] = {};
    int count[2] = {};
    for (const auto& c : calls) {
        Append(Call(QStringLiteral("Provider"), QDateTime(today, c.Start), c.Seconds, 1));
        seconds[c.Tarif] += c.Seconds;
        ++count[c.Tarif];
    }
    TStatistics s;
    ASSERT_TRUE(CollectStatistics(Log(), tarife, today, s).ok());
    for (int i = 0; i < 2; ++i) {
        // The last day is today, the day on which each of these calls begins.
        const TUsage& day = s.Tariffs[i].Days.last().Use;
        EXPECT_EQ(day.Calls, count[i]) << i;
        EXPECT_EQ(day.Seconds, seconds[i]) << i;
        EXPECT_EQ(s.Tariffs[i].Periods.last().Use.Calls, count[i]) << i;
    }
    // Checks the table itself: a wrong tariff index there would otherwise shift both the
    // expectation and the blame.
    EXPECT_EQ(count[0], 3);
    EXPECT_EQ(seconds[1], 120 + 300 + 90 + 30);
}

TEST_F(StatisticsTest, AMissingLogIsNoErrorAndATornTailIsSkipped) {
    const QList<TTarifRec> tarife = {Tarif(QStringLiteral("Modem"), QStringLiteral("Arcor"), QDate(2026, 3, 1))};
    TStatistics s;
    EXPECT_TRUE(CollectStatistics(Log(), tarife, QDate(2026, 3, 10), s).ok());
    // Ten days, 1 to 10 March, exist without any log. value() yields an empty default if the list
    // is empty, so a failure here doesn't index out of range.
    EXPECT_EQ(s.Tariffs.value(0).Days.size(), 10);
    EXPECT_EQ(s.LoggedCalls, 0);

    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), 60, 1.5));
    QFile f(Log());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Bypasses AppendLog to leave a tail shorter than a record, as an interrupted write would. The
    // record before it must still count, and the ten bytes are reported, not treated as an error.
    f.write(QByteArray(10, 'x'));
    // Flushes the bytes, which the reader could otherwise miss.
    f.close();
    ASSERT_TRUE(CollectStatistics(Log(), tarife, QDate(2026, 3, 10), s).ok());
    EXPECT_EQ(s.LoggedCalls, 1);
    EXPECT_EQ(s.TornBytes, 10);
    EXPECT_EQ(s.Tariffs[0].Days[1].Use.Calls, 1);
}

// The first account contains the separator and must therefore be quoted. Its 9.5 cents must keep
// the fraction as 0,095, while whole cents show two decimals.
TEST_F(StatisticsTest, GermanCsvAndJsonRows) {
    Append(Call(QStringLiteral("Müller;Net"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), 3723, 9.5, 12345, -1));
    Append(Call(QStringLiteral("Arcor"), QDateTime(QDate(2026, 3, 3), QTime(20, 5, 9)), 59, 150));
    QByteArray csv;
    int torn = 0;
    ASSERT_TRUE(ExportLog(Log(), TLogFormat::GermanCsv, csv, torn).ok());
    // The file begins with a byte order mark and its lines end in CR LF. The wrapped counter is
    // written as unsigned.
    EXPECT_EQ(csv,
              QStringLiteral("\uFEFFAccount;Start;Ende;Dauer;Sekunden;Kosten (€);Bytes empfangen;Bytes gesendet\r\n"
                             "\"Müller;Net\";02.03.2026 08:00:00;02.03.2026 09:02:03;1:02:03;3723;0,095;12345;"
                             "4294967295\r\n"
                             "Arcor;03.03.2026 20:05:09;03.03.2026 20:06:08;0:00:59;59;1,50;1000;100\r\n")
                  .toUtf8());
    QByteArray json;
    ASSERT_TRUE(ExportLog(Log(), TLogFormat::Json, json, torn).ok());
    EXPECT_EQ(json.split('\n').value(2), QByteArray("  {\"account\":\"Arcor\",\"start\":\"2026-03-03T20:05:09\","
                                                    "\"end\":\"2026-03-03T20:06:08\",\"seconds\":59,\"cost_cents\":150,"
                                                    "\"bytes_received\":1000,\"bytes_sent\":100}"));
    // An unreadable log writes nothing.
    QByteArray none = "x";
    // For an export a missing log is an error, while CollectStatistics accepts it. The buffer
    // starts with a byte in it, so its being empty shows that it was cleared.
    EXPECT_FALSE(ExportLog(m_dir.filePath(QStringLiteral("missing.otl")), TLogFormat::GermanCsv, none, torn).ok());
    EXPECT_TRUE(none.isEmpty());
}

// One row for each case: a cost limit with a forecast, a time limit passed on the first day, and
// no limit. The quotes in the first name must come out escaped.
TEST(StatusFormats, JsonTextAndAlertPercent) {
    TTarifRec cost = Tarif(QStringLiteral("Modem \"A\""), QStringLiteral("Arcor"), QDate(2026, 3, 1));
    cost.CostLimit = 8000;
    cost.PeriodCost = 3200;
    TTarifRec time = Tarif(QStringLiteral("Zeit"), QStringLiteral("Freenet"), QDate(2026, 3, 10));
    time.TimeLimit = 600;
    time.OnlineTime = 700 * 60; // already past its limit on its first day
    const TTarifRec none = Tarif(QStringLiteral("Frei"), QStringLiteral("Demo"), QDate(2026, 3, 1));
    const QList<TStatusRow> rows = StatusRows({cost, time, none}, QDate(2026, 3, 10));
    // Figures that don't exist are null, not 0. The second row has no forecast yet, but its limit
    // is already passed (700 of 600 minutes, 116.7 %), so it has a date all the same.
    EXPECT_EQ(
        StatusJson(rows),
        QByteArray("[\n"
                   "  {\"name\":\"Modem \\\"A\\\"\",\"kind\":\"cost\",\"used\":3200,\"limit\":8000,\"percent\":40,"
                   "\"days_left\":22,\"forecast\":9920,\"forecast_percent\":124,\"reached_on\":\"2026-03-25\"},\n"
                   "  {\"name\":\"Zeit\",\"kind\":\"time\",\"used\":700,\"limit\":600,\"percent\":116.7,"
                   "\"days_left\":31,\"forecast\":null,\"forecast_percent\":null,\"reached_on\":\"2026-03-10\"},\n"
                   "  {\"name\":\"Frei\",\"kind\":\"none\",\"used\":null,\"limit\":null,\"percent\":null,"
                   "\"days_left\":22,\"forecast\":null,\"forecast_percent\":null,\"reached_on\":null}\n"
                   "]\n"));
    EXPECT_EQ(StatusText(rows).split('\n').value(2), QByteArray("Zeit\ttime\t700\t600\t116.7\t31\t-\t-\t2026-03-10"));
    // The forecast's 124 % wins over the 40 % used so far.
    EXPECT_DOUBLE_EQ(AlertPercent(rows[0].Forecast), 124);
    EXPECT_NEAR(AlertPercent(rows[1].Forecast), 116.67, 0.01); // no forecast yet: the use counts
    EXPECT_EQ(AlertPercent(rows[2].Forecast), 0);
    EXPECT_EQ(StatusJson({}), QByteArray("[]\n"));
}

} // namespace
} // namespace orvelta
