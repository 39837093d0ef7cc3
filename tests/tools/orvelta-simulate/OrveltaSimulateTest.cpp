// orvelta-simulate as a user runs it: exit statuses, and the log and tariff
// file a scenario leaves behind.
#include "ConnectionLog.h"
#include "TariffFile.h"
#include "TariffFileBytes.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

// Runs the orvelta-simulate program in a child process and checks its exit status, its printed
// text and the files it leaves. Each test starts in a fresh temporary folder with a writable copy
// of a tariff fixture; the test writes a scenario there, Run starts the tool on it, and LogRecords
// and Saved parse the log and the tariff file back from disk. The captured output belongs to the
// fixture object and holds the latest run only, so it must be checked before the next one. The
// statuses expected are 0 for success, 1 for unusable input and 64 for wrong arguments.
const QString kFixtures = QStringLiteral(ORVELTA_TEST_DATA_DIR "/engine");

// The example of the tool's help: 30 minutes on "Provider" from 10:00:00.
const char* kExample = R"({"start": "2026-03-15T09:59:58", "until": "2026-03-15T11:00:00", "events": [
    {"at": "2026-03-15T10:00:00", "online": true, "entry": "Provider"},
    {"at": "2026-03-15T10:00:05", "rx": 1000, "tx": 50},
    {"at": "2026-03-15T10:10:00", "rx": 51000, "tx": 2050},
    {"at": "2026-03-15T10:30:00", "online": false}]})";

// Leaving the time out gives midnight, the form in which the tests expect a bare day such as
// DayDate.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return toTDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

class OrveltaSimulateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tariff = dir.filePath("Anna.tfd");
        log = dir.filePath("dialup.otl");
        scenario = dir.filePath("scenario.json");
        ASSERT_TRUE(QFile::copy(kFixtures + "/two-tariffs-v2.tfd", tariff));
        // QFile::copy carries over the permissions of its source, so a fixture from a read-only
        // source tree would give a copy that cannot be opened for writing.
        QFile::setPermissions(tariff, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Replaces the scenario of an earlier call, which the loop over bad scenarios relies on. A
    // failed ASSERT leaves only this helper, not the test that called it. The file is closed on
    // return, so the tool sees the complete text.
    void WriteScenario(const QByteArray& json) {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }

    // Blocks until the tool ends and returns its exit code, or -1 after a crash, a value no test
    // expects. If the tool cannot start or needs more than 60 seconds, the EXPECT records the
    // failure.
    int Run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ORVELTA_SIMULATE_PATH), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int Run() { return Run({scenario, tariff, log}); }

    // A missing or unreadable file gives the same empty array as an empty one, so the absence of a
    // log has to be checked with QFile::exists.
    QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The list is returned even if one of the EXPECTs failed, so callers assert its size before
    // they index it.
    QList<TConnectionRec> LogRecords() {
        QList<TConnectionRec> records;
        int torn = 0;
        EXPECT_TRUE(ReadAllLogRecords(
            log, [&](const TConnectionRec& r) { records << r; }, torn));
        EXPECT_EQ(torn, 0);
        return records;
    }
    ParsedTarifFile Saved() {
        ParsedTarifFile parsed;
        EXPECT_TRUE(parseTarifFile(Read(tariff), parsed));
        return parsed;
    }

    QTemporaryDir dir;
    QString tariff, log, scenario;
    QByteArray out, err;
};

TEST_F(OrveltaSimulateTest, HelpAndUsageErrors) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(out.contains("orvelta-simulate SZENARIO_JSON TARIFDATEI PROTOKOLLDATEI"));
    EXPECT_TRUE(out.contains("\"online\": true, \"entry\": \"Provider\""));
    EXPECT_TRUE(out.contains("\"clock\": \"2029-03-01T10:00:00\""));
    EXPECT_EQ(Run({}), 64);
    EXPECT_EQ(Run({scenario, tariff}), 64);
    EXPECT_EQ(Run({"--fast", scenario, tariff}), 64);
    EXPECT_EQ(Run({scenario, tariff, log, "extra"}), 64);
    EXPECT_TRUE(err.contains("Aufruf: orvelta-simulate"));
}

TEST_F(OrveltaSimulateTest, UnreadableInputsExitWithOneAndChangeNothing) {
    const QByteArray original = Read(tariff);
    const struct {
        const char* Name;
        QByteArray Scenario;
    } badScenarios[] = {
        {"not JSON", "{\"start\": "},
        {"no start", R"({"until": "2026-03-15T11:00:00"})"},
        {"until before start", R"({"start": "2026-03-15T11:00:00", "until": "2026-03-15T10:00:00"})"},
        {"span of years", R"({"start": "2026-03-15T11:00:00", "until": "2036-03-15T10:00:00"})"},
        {"event outside", R"({"start": "2026-03-15T10:00:00", "until": "2026-03-15T11:00:00",
                              "events": [{"at": "2026-03-15T12:00:00", "online": false}]})"},
        {"online without entry", R"({"start": "2026-03-15T10:00:00", "until": "2026-03-15T11:00:00",
                                     "events": [{"at": "2026-03-15T10:00:00", "online": true}]})"},
        {"negative bytes", R"({"start": "2026-03-15T10:00:00", "until": "2026-03-15T11:00:00",
                               "events": [{"at": "2026-03-15T10:00:00", "rx": -5}]})"},
        {"time with zone", R"({"start": "2026-03-15T10:00:00Z", "until": "2026-03-15T11:00:00"})"},
    };
    // Each case spoils one thing in the scenario while the tariff file stays usable, so status 1
    // comes from the scenario. "event outside", for example, has its event at 12:00 although the
    // span ends at 11:00.
    for (const auto& c : badScenarios) {
        WriteScenario(c.Scenario);
        EXPECT_EQ(Run(), 1) << c.Name;
        EXPECT_FALSE(err.isEmpty()) << c.Name;
    }
    // Checked once after the loop, this covers all the bad scenarios together: a single run that
    // saved tariffs or created a log would show here.
    EXPECT_EQ(Read(tariff), original);
    EXPECT_FALSE(QFile::exists(log));

    WriteScenario(kExample);
    // With a good scenario in place, the arguments are now broken one at a time: no scenario file,
    // no tariff file, a folder in place of the log, and a log in a folder that does not exist.
    EXPECT_EQ(Run({dir.filePath("missing.json"), tariff, log}), 1);
    EXPECT_EQ(Run({scenario, dir.filePath("missing.tfd"), log}), 1);
    EXPECT_EQ(Run({scenario, tariff, dir.path()}), 1);
    EXPECT_EQ(Run({scenario, tariff, dir.filePath("no-such-folder/dialup.otl")}), 1);
    // A damaged tariff file is left as it is.
    {
        // The enclosing block closes the file before the tool runs; without it the 60 bytes could
        // still sit in QFile's buffer.
        QFile f(tariff);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(original.left(60));
    }
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Read(tariff), original.left(60));
}

TEST_F(OrveltaSimulateTest, ExampleScenarioLogsTheCallAndSavesTheTariffs) {
    WriteScenario(kExample);
    ASSERT_EQ(Run(), 0) << err.toStdString();

    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 1);
    TConnectionRec expected;
    expected.Account = "Provider";
    expected.StartTime = At(2026, 3, 15, 10, 0, 0);
    expected.EndTime = At(2026, 3, 15, 10, 30, 0);
    expected.Seconds = 1800;
    expected.Cost = 31 * 2;         // minutes begun at 0, 59, ..., 1770 seconds
    expected.BytesReceived = 50000; // the first count (1000/50) is the baseline
    expected.BytesSent = 2000;
    EXPECT_EQ(records[0], expected);

    // Saved as version 3: 100 + 2 x 344 bytes.
    EXPECT_EQ(Read(tariff).size(), 788);
    const ParsedTarifFile saved = Saved();
    EXPECT_EQ(saved.header.Version, 3);
    ASSERT_EQ(saved.tarife.size(), 2);
    const TTarifRec& a = saved.tarife[0];
    EXPECT_EQ(a.Name, "Tarif A");
    EXPECT_EQ(a.OnlineTime, 1800);
    EXPECT_EQ(a.SecondsToday, 1800);
    EXPECT_EQ(a.PeriodCost, 62);
    // Unlike the log record, the tariff's traffic includes the first count: 51000 + 2050 = 53050,
    // where the log has 50000 + 2000.
    EXPECT_EQ(a.PeriodTraffic, 53050);
    EXPECT_EQ(a.ConnTraffic, 0);
    EXPECT_EQ(a.DayDate, At(2026, 3, 15));
    EXPECT_EQ(a.UserName, "anna");
    // As of the last counted second: (600 - 1799 / 60) / 17 days left, rounded.
    EXPECT_EQ(a.TimeAccount, 34);
    EXPECT_EQ(saved.tarife[1].OnlineTime, 0);
    EXPECT_EQ(saved.tarife[1].EntryName, "Other");
    EXPECT_EQ(saved.totals.TotalOnlineSeconds, 1800);
    // The tool also prints the tariff with tabs between its fields: name, online seconds, cost
    // with two decimals, and traffic.
    EXPECT_TRUE(out.contains("Tarif A\t1800\t62.00\t53050"));
}

TEST_F(OrveltaSimulateTest, TwoOnlineEventsInARowCountTheBytesOfBothLinksOnce) {
    // The second "online" is a redial between two ticks: a new link whose
    // counters start at 0, within the one connection the program sees.
    WriteScenario(R"({"start": "2026-03-15T09:59:58", "until": "2026-03-15T10:01:00", "events": [
        {"at": "2026-03-15T10:00:00", "online": true, "entry": "Provider"},
        {"at": "2026-03-15T10:00:05", "rx": 1000, "tx": 50},
        {"at": "2026-03-15T10:00:10", "rx": 3000, "tx": 250},
        {"at": "2026-03-15T10:00:20", "online": true},
        {"at": "2026-03-15T10:00:25", "rx": 700, "tx": 70},
        {"at": "2026-03-15T10:00:30", "online": false}]})");
    ASSERT_EQ(Run(), 0) << err.toStdString();

    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 1);
    // Both links form one record from 10:00:00 to 10:00:30; the redial at 10:00:20 neither ends it
    // nor starts another. That second event may leave out the entry, which a first "online" may
    // not.
    EXPECT_EQ(records[0].Seconds, 30);
    EXPECT_EQ(records[0].BytesReceived, 2000 + 700); // the first count (1000/50) is the baseline
    EXPECT_EQ(records[0].BytesSent, 200 + 70);
    // The tariff adds the final counts of both links, baseline included: 3250 for the first and
    // 770 for the second, 4020 in all. Taking the drop from 3000 to 700 as a continuing counter
    // would lose the second link.
    EXPECT_EQ(Saved().tarife[0].PeriodTraffic, 3000 + 250 + 700 + 70);
}

TEST_F(OrveltaSimulateTest, OpenCallAtTheEndIsLoggedAsClosingDoesAndTheLogIsAppendedTo) {
    // One record already in the log.
    ASSERT_TRUE(QFile::copy(kFixtures + "/fee-30s.otl", log));
    QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);
    // Across midnight, and into April: the period of "Tarif A" (from 1 March)
    // changes on 1 April at the first counted second.
    WriteScenario(R"({"start": "2026-03-31T23:59:50", "until": "2026-04-01T00:00:20", "events": [
        {"at": "2026-03-31T23:59:55", "online": true, "entry": "Provider"},
        {"at": "2026-03-31T23:59:57", "rx": 100, "tx": 10},
        {"at": "2026-04-01T00:00:10", "rx": 600, "tx": 60}]})");
    ASSERT_EQ(Run(), 0) << err.toStdString();

    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 2);
    // The old record must survive byte for byte, so the new one was appended and the log was not
    // rewritten. The comparison needs a fixture of exactly 64 bytes.
    EXPECT_EQ(Read(log).left(64), Read(kFixtures + "/fee-30s.otl"));
    EXPECT_EQ(records[1].Account, "Provider");
    EXPECT_EQ(records[1].StartTime, At(2026, 3, 31, 23, 59, 55));
    EXPECT_EQ(records[1].EndTime, At(2026, 4, 1, 0, 0, 20));
    // A call still open at the end counts its last second too: 5 seconds from 23:59:55 to 23:59:59
    // and 21 from 00:00:00 to 00:00:20. The example's call, ended by an event, has exactly the
    // 1800 seconds between its two times.
    EXPECT_EQ(records[1].Seconds, 26);
    EXPECT_EQ(records[1].BytesReceived, 500);

    const TTarifRec a = Saved().tarife[0];
    EXPECT_EQ(dateOf(a.StartDate), QDate(2026, 4, 1));
    EXPECT_EQ(a.OnlineTime, 21); // 00:00:00 to 00:00:20 in the new period
    // The minute begun at 23:59:55 belongs to March; the next begins at 00:00:54.
    EXPECT_EQ(a.PeriodCost, 0);
    EXPECT_EQ(a.PeriodTraffic, 660); // the whole call, once
    // The day changes together with the period here, so the 5 seconds before midnight are missing
    // from both counters.
    EXPECT_EQ(a.SecondsToday, 21);
}

// "clock" events replay a wall clock that was set: billing days of 29 to 31
// over months in minutes of the scenario's own time, a clock that was ahead and
// is corrected, a date that goes backwards, clock steps during a call. One
// tariff (1 cent a minute, 600 minutes a month); every value worked out by hand.
TEST_F(OrveltaSimulateTest, ClockEventsReplayTheCalendarAsTheClockShowsIt) {
    struct TLogged {
        QDateTime Start, End;
        std::int32_t Seconds;
        double Cost;
    };
    struct TCase {
        const char* Name;
        QDate TariffStart;
        QByteArray Events; // the events of a scenario from 2027-01-05T09:59:59 to 10:10:00
        QList<TLogged> Log;
        // the saved tariff
        QDate StartDate;
        double OnlineTime, PeriodCost;
        QDate DayDate;
        std::int32_t SecondsToday;
        double TimeAccount; // as of the last counted second
    };
    const auto at = [](int y, int mo, int d, int h, int mi, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    // Ten clock steps of step seconds in the 60-second call from 10:00:00,
    // one every 6 seconds of the scenario's time; the tenth as it ends.
    const auto steps = [](int step) {
        QByteArray events = R"({"at": "2027-01-05T10:00:00", "online": true, "entry": "Provider"})";
        for (int k = 1; k <= 10; ++k) {
            const QDateTime when(QDate(2027, 1, 5), QTime(10, 0).addSecs(6 * k));
            events += R"(, {"at": ")" + when.toString(Qt::ISODate).toUtf8() + R"(", "clock": ")" +
                      when.addSecs(k * step).toString(Qt::ISODate).toUtf8() + R"("})";
        }
        return events + R"(, {"at": "2027-01-05T10:01:00", "online": false})";
    };
    // A 10-second call at each wall-clock time, one a minute from 10:00:00,
    // the clock set to it as the call begins.
    const auto callsOn = [](const QList<QDateTime>& walls) {
        QByteArray events;
        for (int k = 0; k < walls.size(); ++k) {
            const QDateTime when(QDate(2027, 1, 5), QTime(10, k));
            const QByteArray t = when.toString(Qt::ISODate).toUtf8();
            const QByteArray off = when.addSecs(10).toString(Qt::ISODate).toUtf8();
            events += QByteArray(k ? ", " : "") + R"({"at": ")" + t + R"(", "clock": ")" +
                      walls[k].toString(Qt::ISODate).toUtf8() + R"(", "online": true, "entry": "Provider"}, )" +
                      R"({"at": ")" + off + R"(", "online": false})";
        }
        return events;
    };
    const TCase cases[] = {
        {"billing day 31: 29.02. of a leap year, then 30.03. still in February's period",
         {2027, 12, 31},
         callsOn({at(2028, 1, 31, 10, 0), at(2028, 2, 29, 10, 0), at(2028, 3, 30, 10, 0)}),
         {{at(2028, 1, 31, 10, 0), at(2028, 1, 31, 10, 0, 10), 10, 1},
          {at(2028, 2, 29, 10, 0), at(2028, 2, 29, 10, 0, 10), 10, 1},
          {at(2028, 3, 30, 10, 0), at(2028, 3, 30, 10, 0, 10), 10, 1}},
         {2028, 2, 29},
         20,
         2,
         {2028, 3, 30},
         10,
         // (600 - 19 / 60) / 1 day left: the period ends on 31.03.
         600},
        {"billing day 31 on to 31.03. and 30.04.",
         {2027, 12, 31},
         callsOn({at(2028, 2, 29, 10, 0), at(2028, 3, 31, 10, 0), at(2028, 4, 30, 10, 0)}),
         {{at(2028, 2, 29, 10, 0), at(2028, 2, 29, 10, 0, 10), 10, 1},
          {at(2028, 3, 31, 10, 0), at(2028, 3, 31, 10, 0, 10), 10, 1},
          {at(2028, 4, 30, 10, 0), at(2028, 4, 30, 10, 0, 10), 10, 1}},
         {2028, 4, 30},
         10,
         1,
         {2028, 4, 30},
         10,
         // (600 - 9 / 60) / 31 days to 31.05. = 19.35
         19},
        {"billing day 30 through a leap February",
         {2027, 12, 30},
         callsOn({at(2028, 2, 29, 10, 0), at(2028, 3, 30, 10, 0)}),
         {{at(2028, 2, 29, 10, 0), at(2028, 2, 29, 10, 0, 10), 10, 1},
          {at(2028, 3, 30, 10, 0), at(2028, 3, 30, 10, 0, 10), 10, 1}},
         {2028, 3, 30},
         10,
         1,
         {2028, 3, 30},
         10,
         // (600 - 9 / 60) / 31 days to 30.04. = 19.35
         19},
        {"billing day 29 in a year without 29.02.",
         {2028, 12, 29},
         callsOn({at(2029, 2, 28, 10, 0), at(2029, 3, 28, 10, 0), at(2029, 3, 29, 10, 0)}),
         {{at(2029, 2, 28, 10, 0), at(2029, 2, 28, 10, 0, 10), 10, 1},
          {at(2029, 3, 28, 10, 0), at(2029, 3, 28, 10, 0, 10), 10, 1},
          {at(2029, 3, 29, 10, 0), at(2029, 3, 29, 10, 0, 10), 10, 1}},
         {2029, 3, 29},
         10,
         1,
         {2029, 3, 29},
         10,
         // (600 - 9 / 60) / 31 days to 29.04. = 19.35
         19},
        // 30 s on 05.01.2027, 30 s on the wrong 01.03.2029 (a new period and
        // day: the minute of second 0 goes with the old period), 60 s after
        // the correction, kept in the period of 01.01.2027 and on 05.01.
        {"clock two years ahead, corrected during the call",
         {2027, 1, 1},
         R"({"at": "2027-01-05T10:00:00", "online": true, "entry": "Provider"},
            {"at": "2027-01-05T10:00:30", "clock": "2029-03-01T10:00:00"},
            {"at": "2027-01-05T10:01:00", "clock": "2027-01-05T10:01:00"},
            {"at": "2027-01-05T10:02:00", "online": false})",
         {{at(2027, 1, 5, 10, 0), at(2027, 1, 5, 10, 2), 120, 3}},
         {2027, 1, 1},
         90,
         2,
         {2027, 1, 5},
         90,
         // (600 - 89 / 60) / 27 days to 01.02. = 22.17
         22},
        // 29.01. 23:00: 10 s, then the clock reads 01.02. (a new period), 30 s,
        // then 29.01. again for 20 s: back to January's period and day, with the
        // 50 s. The real 01.02. starts February's period.
        {"clock three days ahead over the month end, corrected, then the real month change",
         {2027, 1, 1},
         R"({"at": "2027-01-05T10:00:00", "clock": "2027-01-29T23:00:00", "online": true, "entry": "Provider"},
            {"at": "2027-01-05T10:00:10", "clock": "2027-02-01T23:00:10"},
            {"at": "2027-01-05T10:00:40", "clock": "2027-01-29T23:00:40"},
            {"at": "2027-01-05T10:01:00", "online": false},
            {"at": "2027-01-05T10:02:00", "clock": "2027-02-01T00:00:00", "online": true},
            {"at": "2027-01-05T10:02:20", "online": false})",
         {{at(2027, 1, 29, 23, 0), at(2027, 1, 29, 23, 1), 60, 2},
          {at(2027, 2, 1, 0, 0), at(2027, 2, 1, 0, 0, 20), 20, 1}},
         {2027, 2, 1},
         20,
         1,
         {2027, 2, 1},
         20,
         // (600 - 19 / 60) / 28 days to 01.03. = 21.42
         21},
        {"a date that goes backwards starts no new day",
         {2027, 1, 1},
         R"({"at": "2027-01-05T10:00:00", "clock": "2027-01-06T10:00:00", "online": true, "entry": "Provider"},
            {"at": "2027-01-05T10:00:30", "clock": "2027-01-05T10:00:30"},
            {"at": "2027-01-05T10:01:00", "online": false},
            {"at": "2027-01-05T10:02:00", "clock": "2027-01-05T18:00:00", "online": true},
            {"at": "2027-01-05T10:02:10", "online": false})",
         {{at(2027, 1, 6, 10, 0), at(2027, 1, 5, 10, 1), 60, 2},
          {at(2027, 1, 5, 18, 0), at(2027, 1, 5, 18, 0, 10), 10, 1}},
         {2027, 1, 1},
         70,
         3,
         {2027, 1, 5},
         70,
         // (600 - 69 / 60) / 27 days to 01.02. = 22.18
         22},
        {"ten clock steps of -1 s in a 60-second call",
         {2027, 1, 1},
         steps(-1),
         {{at(2027, 1, 5, 10, 0), at(2027, 1, 5, 10, 0, 50), 60, 2}},
         {2027, 1, 1},
         60,
         2,
         {2027, 1, 5},
         60,
         // (600 - 59 / 60) / 27 days = 22.19
         22},
        {"ten clock steps of +59 s in a 60-second call",
         {2027, 1, 1},
         steps(59),
         {{at(2027, 1, 5, 10, 0), at(2027, 1, 5, 10, 10, 50), 60, 2}},
         {2027, 1, 1},
         60,
         2,
         {2027, 1, 5},
         60,
         22},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(log);
        TTarifRec t;
        t.Name = QStringLiteral("Tarif A");
        t.EntryName = QStringLiteral("Provider");
        t.StartDate = toTDateTime(c.TariffStart);
        t.PricePerMinute = 1;
        t.TimeLimit = 600;
        WriteTariffFile(tariff, {t});
        WriteScenario(R"({"start": "2027-01-05T09:59:59", "until": "2027-01-05T10:10:00", "events": [)" + c.Events +
                      "]}");
        ASSERT_EQ(Run(), 0) << err.toStdString();

        const QList<TConnectionRec> records = LogRecords();
        ASSERT_EQ(records.size(), c.Log.size());
        for (int i = 0; i < c.Log.size(); ++i) {
            TConnectionRec expected;
            expected.Account = "Provider";
            expected.StartTime = toTDateTime(c.Log[i].Start);
            expected.EndTime = toTDateTime(c.Log[i].End);
            expected.Seconds = c.Log[i].Seconds;
            expected.Cost = c.Log[i].Cost;
            EXPECT_EQ(records[i], expected) << "call " << i + 1;
        }
        const ParsedTarifFile saved = Saved();
        ASSERT_EQ(saved.tarife.size(), 1);
        const TTarifRec& a = saved.tarife[0];
        EXPECT_EQ(dateOf(a.StartDate), c.StartDate);
        EXPECT_EQ(a.OnlineTime, c.OnlineTime);
        EXPECT_EQ(a.PeriodCost, c.PeriodCost);
        EXPECT_EQ(dateOf(a.DayDate), c.DayDate);
        EXPECT_EQ(a.SecondsToday, c.SecondsToday);
        EXPECT_EQ(a.TimeAccount, c.TimeAccount);
    }
}

TEST_F(OrveltaSimulateTest, AClockEventMustBeALocalTime) {
    WriteScenario(R"({"start": "2027-01-05T10:00:00", "until": "2027-01-05T10:01:00",
                      "events": [{"at": "2027-01-05T10:00:00", "clock": "tomorrow"}]})");
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(err.contains("\"clock\" muss eine Ortszeit")) << err.toStdString();
}

TEST_F(OrveltaSimulateTest, DayAndNightTariffsOnOneLineAsTheWizardAdvisesThem) {
    // The wizard's example: 09:00-23:00 for 0,99 ct and 23:00-09:00 for
    // 0,49 ct, the night tariff made second. Windows count in whole hours,
    // so both hold 9 and 23, which go to the later one: the night runs from
    // 23:00 to 09:59.
    const auto windowed = [](const QString& name, double price, QTime from, QTime to) {
        TTarifRec t;
        t.Name = name;
        t.EntryName = QStringLiteral("Provider");
        t.StartDate = At(2026, 3, 1);
        t.PricePerMinute = price;
        t.DialInFee = 5;
        t.CostLimit = 1000;
        t.WindowFrom = toTDateTime(QDate(1899, 12, 30), from);
        t.WindowTo = toTDateTime(QDate(1899, 12, 30), to);
        return t;
    };
    WriteTariffFile(tariff, {windowed(QStringLiteral("Tag"), 0.99, {9, 0}, {23, 0}),
                             windowed(QStringLiteral("Nacht"), 0.49, {23, 0}, {9, 0})});
    WriteScenario(R"({"start": "2026-03-16T08:58:58", "until": "2026-03-16T23:05:00", "events": [
        {"at": "2026-03-16T08:59:00", "online": true, "entry": "Provider"},
        {"at": "2026-03-16T09:01:00", "online": false},
        {"at": "2026-03-16T09:59:00", "online": true},
        {"at": "2026-03-16T10:01:00", "online": false},
        {"at": "2026-03-16T22:58:00", "online": true},
        {"at": "2026-03-16T22:58:10", "rx": 1000, "tx": 100},
        {"at": "2026-03-16T23:01:00", "rx": 5000, "tx": 500},
        {"at": "2026-03-16T23:02:00", "online": false}]})");
    ASSERT_EQ(Run(), 0) << err.toStdString();

    // One log entry per call, each with its one dial-in fee and its minutes
    // begun at counted seconds 0, 59, 118, 177, 236 at the price of the hour.
    const QList<TConnectionRec> records = LogRecords();
    ASSERT_EQ(records.size(), 3);
    const struct {
        TDateTime Start, End;
        std::int32_t Seconds;
        double Cost;
    } calls[] = {
        // across 09:00, all night: fee + 3 x 0,49
        {At(2026, 3, 16, 8, 59), At(2026, 3, 16, 9, 1), 120, 5 + 3 * 0.49},
        // across 10:00: the night's fee, 2 x 0,49 (seconds 0 and 59), then 0,99 (second 118)
        {At(2026, 3, 16, 9, 59), At(2026, 3, 16, 10, 1), 120, 5 + 2 * 0.49 + 0.99},
        // across 23:00: the day's fee, 3 x 0,99 until 22:59:59, then 2 x 0,49
        {At(2026, 3, 16, 22, 58), At(2026, 3, 16, 23, 2), 240, 5 + 3 * 0.99 + 2 * 0.49},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].Account, "Provider") << i;
        EXPECT_EQ(records[i].StartTime, calls[i].Start) << i;
        EXPECT_EQ(records[i].EndTime, calls[i].End) << i;
        EXPECT_EQ(records[i].Seconds, calls[i].Seconds) << i;
        EXPECT_DOUBLE_EQ(records[i].Cost, calls[i].Cost) << i;
    }
    EXPECT_EQ(records[2].BytesReceived, 4000); // 1000 was the baseline
    EXPECT_EQ(records[2].BytesSent, 400);

    // Time, money and traffic on the tariff of each second's hour.
    const ParsedTarifFile saved = Saved();
    ASSERT_EQ(saved.tarife.size(), 2);
    const TTarifRec& tag = saved.tarife[0];
    const TTarifRec& nacht = saved.tarife[1];
    EXPECT_EQ(tag.OnlineTime, 60 + 120);         // 10:00-10:00:59, 22:58-22:59:59
    EXPECT_EQ(nacht.OnlineTime, 120 + 60 + 120); // 08:59-09:00:59, 09:59-09:59:59, 23:00-23:01:59
    EXPECT_DOUBLE_EQ(tag.PeriodCost, 0.99 + (5 + 3 * 0.99));
    EXPECT_DOUBLE_EQ(nacht.PeriodCost, (5 + 3 * 0.49) + (5 + 2 * 0.49) + 2 * 0.49);
    EXPECT_EQ(tag.PeriodTraffic, 1100);   // counted until 22:59:59
    EXPECT_EQ(nacht.PeriodTraffic, 4400); // 5500 - 1100 from 23:00
    EXPECT_TRUE(out.contains("Tag\t180\t8.96\t1100")) << out.toStdString();
    EXPECT_TRUE(out.contains("Nacht\t300\t13.43\t4400")) << out.toStdString();

    // orvelta-export status shows each tariff's own use.
    const ToolRun status =
        RunTool(QStringLiteral(ORVELTA_EXPORT_PATH), {QStringLiteral("status"), QStringLiteral("--json"),
                                                      QStringLiteral("--today"), QStringLiteral("2026-03-16"), tariff});
    ASSERT_EQ(status.status, 0) << status.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(status.out).array();
    ASSERT_EQ(rows.size(), 2) << status.out.toStdString();
    EXPECT_EQ(rows[0].toObject().value("name").toString(), QStringLiteral("Tag"));
    EXPECT_EQ(rows[0].toObject().value("used").toDouble(), 8.96);
    EXPECT_EQ(rows[1].toObject().value("name").toString(), QStringLiteral("Nacht"));
    EXPECT_EQ(rows[1].toObject().value("used").toDouble(), 13.43);
}

} // namespace
