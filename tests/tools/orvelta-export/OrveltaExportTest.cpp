/*
 * Runs the export program as a child process and checks exit status, standard output and standard
 * error for its log, tariffs and status commands. Input is either a fixture or a file written into
 * a temporary folder when a case needs its own numbers. CSV and text are compared as bytes, since
 * separators, quoting and line ends matter there, while JSON is parsed and checked by value. The
 * status runs pass --today, so their results do not depend on the day the tests run. No test
 * relies on files left by another.
 */
#include "DateTime.h"
#include "TariffFileBytes.h"
#include "TariffRecord.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ToolRun run(const QStringList& args) {
    return RunTool(QStringLiteral(ORVELTA_EXPORT_PATH), args);
}

QString fixture(const char* name) {
    return QStringLiteral(ORVELTA_TEST_DATA_DIR "/orvelta/") + QString::fromLatin1(name);
}

// Sets a cost limit and no time limit, which is what makes the status row come out as kind "cost".
// The period starts on 1 March 2026 unless the caller overwrites StartDate.
orvelta::TTarifRec costTariff(const QString& name, double limit, double cost) {
    orvelta::TTarifRec t;
    t.Name = name;
    t.StartDate = orvelta::toTDateTime(QDate(2026, 3, 1));
    t.CostLimit = limit;
    t.PeriodCost = cost;
    return t;
}

} // namespace

TEST(OrveltaExport, LogAsCsvHasAHeaderRowAndEveryRecord) {
    const ToolRun r = run({QStringLiteral("log"), fixture("log-3.otl")});
    EXPECT_EQ(r.status, 0);
    // The seconds are the record's own count and not the difference of the two times: the second
    // row says 3601 for a span of exactly one hour. Names come out as UTF-8.
    EXPECT_EQ(r.out,
              QByteArray("account,start,end,seconds,cost_cents,bytes_received,bytes_sent\r\n"
                         "T-Online,2025-12-09T12:00:00,2025-12-09T13:00:00,3600,150,1000000,20000\r\n"
                         "M\xc3\xbcller-Net,2025-12-10T12:00:00,2025-12-10T13:00:00,3601,151,1000001,20001\r\n"
                         "xxxxxxxxxxxxxxxxxxxx,2025-12-11T12:00:00,2025-12-11T13:00:00,3602,152,1000002,20002\r\n"));
    EXPECT_TRUE(r.err.isEmpty());
    // Without a format option the log is written as CSV, so naming --csv must change nothing.
    EXPECT_EQ(run({QStringLiteral("log"), QStringLiteral("--csv"), fixture("log-3.otl")}).out, r.out);
}

TEST(OrveltaExport, LogQuotesAccountsThatNeedIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dialup.otl"));
    // A record made by hand: 64 zero bytes, then a length byte of 5 and the five characters a,"b"
    // as the account.
    QByteArray rec(64, '\0');
    rec[0] = 5;
    rec.replace(1, 5, "a,\"b\"");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rec);
    // Closing writes out the buffered bytes, which the child process must find in the file.
    f.close();
    const ToolRun r = run({QStringLiteral("log"), path});
    // The comma forces quotes around the field and each inner quote is doubled. Zero times print
    // as 30 December 1899, the zero day of TDateTime. Splitting at the newline leaves the carriage
    // return on the line.
    EXPECT_EQ(r.out.split('\n').value(1),
              QByteArray("\"a,\"\"b\"\"\",1899-12-30T00:00:00,1899-12-30T00:00:00,0,0,0,0\r"));
}

TEST(OrveltaExport, LogAsJsonSkipsATornTailAndSaysSo) {
    const ToolRun r = run({QStringLiteral("log"), QStringLiteral("--json"), fixture("log-5-torn.otl")});
    // A torn tail is no failure: the status stays 0 and the remark goes to standard error, so
    // standard output remains valid JSON.
    EXPECT_EQ(r.status, 0);
    QJsonParseError error{};
    const QJsonArray rows = QJsonDocument::fromJson(r.out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.constData();
    ASSERT_EQ(rows.size(), 5); // every complete record, not only the newest 30 or the ReloadLog view
    EXPECT_EQ(rows[4].toObject().value(QStringLiteral("account")).toString(), QStringLiteral("Provider4"));
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("bytes_sent")).toInt(), 20000);
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("cost_cents")).toDouble(), 150.0);
    EXPECT_TRUE(r.err.contains("torn")) << r.err.constData();
}

TEST(OrveltaExport, TariffsAsJsonNeverShowPasswords) {
    const ToolRun r = run({QStringLiteral("tariffs"), fixture("v2-two.tfd")});
    EXPECT_EQ(r.status, 0);
    // Searches the raw output, so the password would be noticed in whatever field it turned up.
    EXPECT_FALSE(r.out.contains("geheim"));
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    const QJsonObject header = doc.value(QStringLiteral("header")).toObject();
    EXPECT_EQ(header.value(QStringLiteral("Version")).toInt(), 2);
    // LastIndex counts from 0, so 1 goes with the two tariffs checked below.
    EXPECT_EQ(header.value(QStringLiteral("LastIndex")).toInt(), 1);
    EXPECT_EQ(header.value(QStringLiteral("HeaderName")).toString(), QStringLiteral("Old (Old.tfd)"));
    EXPECT_EQ(doc.value(QStringLiteral("Totals")).toObject().value(QStringLiteral("TotalOnlineSeconds")).toDouble(),
              12345.0);
    const QJsonArray tarife = doc.value(QStringLiteral("Tarife")).toArray();
    ASSERT_EQ(tarife.size(), 2);
    const QJsonObject second = tarife[1].toObject();
    // Shows that a password exists without showing it.
    EXPECT_EQ(second.value(QStringLiteral("Password")).toString(), QStringLiteral("(set)"));
    EXPECT_EQ(second.value(QStringLiteral("EntryName")).toString(), QStringLiteral("Freenet"));
    EXPECT_EQ(second.value(QStringLiteral("DialInFee")).toDouble(), 0.0);
    EXPECT_EQ(second.value(QStringLiteral("Reserved2")).toString(), QStringLiteral("5152535455565758"));

    // Here --json is given, while the run above got JSON without it: that is the default for
    // tariffs.
    const QJsonObject three =
        QJsonDocument::fromJson(run({QStringLiteral("tariffs"), QStringLiteral("--json"), fixture("v3-three.tfd")}).out)
            .object();
    const QJsonObject first = three.value(QStringLiteral("Tarife")).toArray()[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("Name")).toString(), QString::fromUtf16(u"Müller-Tarif"));
    EXPECT_EQ(first.value(QStringLiteral("Password")).toString(), QString());
    EXPECT_EQ(first.value(QStringLiteral("DialInFee")).toDouble(), 9.5);
}

TEST(OrveltaExport, ExitStatus) {
    struct Case {
        QStringList args;
        int status;
    };
    // 64 stands for a call that does not fit: no or an unknown command, a missing or surplus file,
    // or a format the command does not offer, such as --csv for tariffs. 1 stands for a file that
    // is missing or too damaged to read. An oversized last index alone is no reason to fail.
    const Case cases[] = {
        {{}, 64},
        {{QStringLiteral("dump"), fixture("log-3.otl")}, 64},
        {{QStringLiteral("log")}, 64},
        {{QStringLiteral("log"), QStringLiteral("--xml"), fixture("log-3.otl")}, 64},
        {{QStringLiteral("tariffs"), QStringLiteral("--csv"), fixture("v3-one.tfd")}, 64},
        {{QStringLiteral("log"), fixture("log-3.otl"), fixture("log-3.otl")}, 64},
        {{QStringLiteral("log"), fixture("no-such-file.otl")}, 1},
        {{QStringLiteral("tariffs"), fixture("no-such-file.tfd")}, 1},
        {{QStringLiteral("tariffs"), fixture("short-header.tfd")}, 1},
        {{QStringLiteral("tariffs"), fixture("v3-lastindex-large.tfd")}, 0},
        {{QStringLiteral("--help")}, 0},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        // A failed read must leave standard output empty, so that nobody takes part of an export
        // for the whole.
        if (c.status == 1) {
            EXPECT_TRUE(r.out.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
        }
    }
    EXPECT_TRUE(run({QStringLiteral("--help")}).out.startsWith("Aufruf: orvelta-export log"));
}

TEST(OrveltaExport, StatusPerTariffWithForecastAndAlert) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Anna.tfd"));
    orvelta::TTarifRec time;
    time.Name = QStringLiteral("Zeit");
    time.StartDate = orvelta::toTDateTime(QDate(2026, 3, 1));
    // The limit is in minutes and the use in seconds: 8 hours are 480 of 600 minutes. With only a
    // time limit set, the row becomes kind "time".
    time.TimeLimit = 600;
    time.OnlineTime = 8 * 3600;
    WriteTariffFile(file, {costTariff(QStringLiteral("Modem"), 8000, 2000), time});
    const ToolRun json = run({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--today"),
                              QStringLiteral("2026-03-16"), file});
    EXPECT_EQ(json.status, 0) << json.err.constData();
    const QJsonArray rows = QJsonDocument::fromJson(json.out).array();
    ASSERT_EQ(rows.size(), 2) << json.out.constData();
    const QJsonObject modem = rows[0].toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // column order of the text form.
    EXPECT_EQ(modem.keys(), (QStringList{"days_left", "forecast", "forecast_percent", "kind", "limit", "name",
                                         "percent", "reached_on", "used"}));
    EXPECT_EQ(modem.value("kind").toString(), QStringLiteral("cost"));
    EXPECT_EQ(modem.value("used").toDouble(), 2000);
    EXPECT_EQ(modem.value("percent").toDouble(), 25);
    // From 16 March to the next period on 1 April are 16 days. Today also counts as begun, so the
    // use so far is spread over 16 days as well.
    EXPECT_EQ(modem.value("days_left").toInt(), 16);
    EXPECT_EQ(modem.value("forecast").toDouble(), 3875);         // 2000 / 16 x 31
    // 3875 of 8000 is 48.4375 percent. The forecast stays below the limit, which is why reached_on
    // is null.
    EXPECT_EQ(modem.value("forecast_percent").toDouble(), 48.4); // rounded to one decimal
    EXPECT_TRUE(modem.value("reached_on").isNull());
    const QJsonObject zeit = rows[1].toObject();
    EXPECT_EQ(zeit.value("kind").toString(), QStringLiteral("time"));
    EXPECT_EQ(zeit.value("used").toDouble(), 480);
    // 480 minutes in 16 days are 30 a day, so 930 in 31 days, and 930 of 600 is 155 percent. At 30
    // a day the 600 minutes are used up on the 20th day, hence 20 March.
    EXPECT_EQ(zeit.value("forecast_percent").toDouble(), 155);
    EXPECT_EQ(zeit.value("reached_on").toString(), QStringLiteral("2026-03-20"));

    const ToolRun text = run({QStringLiteral("status"), QStringLiteral("--today"), QStringLiteral("2026-03-16"), file});
    // The text form separates columns with tabs and prints "-" where JSON has null.
    EXPECT_TRUE(text.out.startsWith("name\tkind\tused\tlimit\tpercent\tdays_left\tforecast\tforecast_percent\t"
                                    "reached_on\nModem\tcost\t2000\t8000\t25\t16\t3875\t48.4\t-\n"))
        << text.out.constData();

    // --alert P: 2 when a forecast reaches P percent, 0 below it, 1 for errors.
    struct Case {
        QStringList args;
        int status;
    };
    const QStringList on16 = {QStringLiteral("--today"), QStringLiteral("2026-03-16")};
    // The highest forecast in the file is 155 percent, so 155 raises the alert and 155.1 does not:
    // the bound is inclusive. Unlike in the ExitStatus cases, a wrong call of status ends with 1
    // and not 64. Among these are a date that does not exist (30 February), a date not in ISO
    // form, and --alert with no number after it.
    const Case cases[] = {
        {on16 + QStringList{QStringLiteral("--alert"), QStringLiteral("155"), file}, 2},
        {on16 + QStringList{QStringLiteral("--alert"), QStringLiteral("155.1"), file}, 0},
        {on16 + QStringList{QStringLiteral("--alert"), QStringLiteral("80"), QStringLiteral("--json"), file}, 2},
        {on16 + QStringList{QStringLiteral("--alert"), QStringLiteral("abc"), file}, 1},
        {on16 + QStringList{QStringLiteral("--alert"), file}, 1},
        {QStringList{QStringLiteral("--today"), QStringLiteral("2026-02-30"), file}, 1},
        {QStringList{QStringLiteral("--today"), QStringLiteral("16.03.2026"), file}, 1},
        {on16 + QStringList{QStringLiteral("--csv"), file}, 1},
        {on16, 1},
        {on16 + QStringList{fixture("no-such-file.tfd")}, 1},
        {on16 + QStringList{fixture("short-header.tfd")}, 1},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(QStringList{QStringLiteral("status")} + c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        if (c.status == 1) {
            EXPECT_TRUE(r.out.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
        }
    }
    // A new period without use yet: no forecast, no alert.
    const ToolRun april = run({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--today"),
                               QStringLiteral("2026-04-02"), QStringLiteral("--alert"), QStringLiteral("1"), file});
    // Even a threshold of 1 percent stays quiet: the period begun on 1 March is over on 2 April,
    // so March's 480 minutes must not count any more.
    EXPECT_EQ(april.status, 0);
    EXPECT_EQ(QJsonDocument::fromJson(april.out).array()[1].toObject().value("used").toDouble(), 0);
}

TEST(OrveltaExport, LogAsGermanCsv) {
    const ToolRun r = run({QStringLiteral("log"), QStringLiteral("--csv-de"), fixture("log-3.otl")});
    EXPECT_EQ(r.status, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // A header, three records and the empty piece after the last newline make five.
    ASSERT_EQ(lines.size(), 5);
    // The literal is split after the byte order mark because the A of "Account" is a hex digit and
    // would be read as part of the last escape.
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBF"
                                    "Account;Start;Ende;"));
    // The duration appears twice, as 1:00:01 and as 3601 seconds, and 151 cents become 1,51. The
    // decimal comma is why the fields are separated by semicolons.
    EXPECT_EQ(lines[2], QByteArray("M\xc3\xbcller-Net;10.12.2025 12:00:00;10.12.2025 13:00:00;1:00:01;3601;1,51;"
                                   "1000001;20001\r"));
}

// A period begun by a clock two years ahead, read after the clock was
// corrected: the period that holds today (01.01. to 31.01.2027), with the use
// counted, never the 817 days to the wrong period's end.
TEST(OrveltaExport, StatusOfAPeriodBegunByAWrongClock) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Anna.tfd"));
    orvelta::TTarifRec t = costTariff(QStringLiteral("Modem"), 8000, 300);
    // Overwrites the helper's start with one more than two years after the --today used below, as
    // a wrong clock would leave it. The first of the month stays the billing day.
    t.StartDate = orvelta::toTDateTime(QDate(2029, 3, 1));
    WriteTariffFile(file, {t});
    const ToolRun json = run({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--today"),
                              QStringLiteral("2027-01-05"), file});
    EXPECT_EQ(json.status, 0) << json.err.constData();
    const QJsonObject row = QJsonDocument::fromJson(json.out).array()[0].toObject();
    // From 5 January to 1 February are 27 days; with the 4 days already over they make up the 31
    // of the period.
    EXPECT_EQ(row.value("days_left").toInt(), 27);
    EXPECT_EQ(row.value("used").toDouble(), 300);
    EXPECT_EQ(row.value("forecast").toDouble(), 1860); // 300 / 5 days begun x 31
}
