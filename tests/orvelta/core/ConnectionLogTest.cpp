/*
 * Checks the connection log through real files: each test gets its own temporary program folder,
 * fills dialup.otl by AppendLog or from a fixture, then reads it back through ReloadLog,
 * ReloadLogLines or ReadAllLogRecords, or compares raw bytes. Records are 64 bytes with no file
 * header, so sizes and offsets here are multiples of 64. The torn-tail tests pin down how a
 * partial last record affects the short list, the next append and the full read.
 */
#include "ConnectionLog.h"
#include "DataTestSupport.h"

#include <QFileInfo>

using namespace orvelta;
using datatest::readFile;

namespace {

// Derives every field from i, so comparing with entry(n) proves both the position and the content
// of a record. Seconds is independent of the two times: 0.01 day is 864 seconds whatever i is.
TConnectionRec entry(int i) {
    TConnectionRec r;
    r.Account = QStringLiteral("Provider %1").arg(i);
    r.StartTime = 46000.0 + i;
    r.EndTime = 46000.0 + i + 0.01;
    r.Seconds = i;
    r.Cost = 10.0 * i;
    r.BytesReceived = 1000 + i;
    r.BytesSent = 100 + i;
    return r;
}

QString logFile(const datatest::ProgramDir& dir) {
    return dir.file(QStringLiteral("dialup.otl"));
}

// A failed ASSERT leaves only this helper; the calling test goes on with fewer records.
void appendEntries(const datatest::ProgramDir& dir, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(AppendLog(dir.path(), entry(i)).ok());
}

} // namespace

TEST(ConnectionLog, ShowsTheNewest30OldestFirst) {
    struct Case {
        int entries;
        int shown;
        int first;
    };
    // first is entries minus 30 once the list is full: 31 records start at entry 1, 100 at entry
    // 70.
    for (const Case& c :
         {Case{0, 0, 0}, Case{1, 1, 0}, Case{29, 29, 0}, Case{30, 30, 0}, Case{31, 30, 1}, Case{100, 30, 70}}) {
        SCOPED_TRACE(c.entries);
        datatest::ProgramDir dir;
        appendEntries(dir, c.entries);
        QList<TConnectionRec> shown;
        ASSERT_TRUE(ReloadLog(dir.path(), shown).ok());
        ASSERT_EQ(shown.size(), c.shown);
        for (int i = 0; i < c.shown; ++i)
            EXPECT_EQ(shown[i], entry(c.first + i));
    }
}

TEST(ConnectionLog, ReloadLogLinesGivesTheListAndTheRunningLinesIndex) {
    datatest::ProgramDir dir;
    QStringList lines = {QStringLiteral("stale")};
    int index = -1;
    ASSERT_TRUE(ReloadLogLines(
                    dir.path(), [](const QString&) { return 1; }, {}, lines, index)
                    .ok());
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(index, 0); // the first connection's running line is line 0
    appendEntries(dir, 31);
    ASSERT_TRUE(ReloadLogLines(
                    dir.path(), [](const QString&) { return 1; }, {}, lines, index)
                    .ok());
    EXPECT_EQ(index, 30);
    EXPECT_EQ(lines.first(), LogLine(entry(1), [](const QString&) { return 1; }));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Provider 30\t")));
}

TEST(ConnectionLog, TornTailDropsItselfAndTheRecordBeforeIt) {
    datatest::ProgramDir dir;
    datatest::writeFile(logFile(dir), readFile(datatest::fixture(QStringLiteral("log-5-torn.otl"))));
    QList<TConnectionRec> shown;
    ASSERT_TRUE(ReloadLog(dir.path(), shown).ok());
    // Of the 330 bytes, five records are complete, yet Provider4 is not listed; it is still on
    // disk.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].Account, QStringLiteral("Provider0"));
    EXPECT_EQ(shown[3].Account, QStringLiteral("Provider3"));
    EXPECT_EQ(QFileInfo(logFile(dir)).size(), 64 * 5 + 10); // not repaired by reading
}

TEST(ConnectionLog, AppendAfterATornTailRealignsTheRecords) {
    datatest::ProgramDir dir;
    const QByteArray torn = readFile(datatest::fixture(QStringLiteral("log-5-torn.otl")));
    datatest::writeFile(logFile(dir), torn);
    ASSERT_TRUE(AppendLog(dir.path(), entry(7)).ok());
    const QByteArray after = readFile(logFile(dir));
    // The new record starts at offset 320, over the 10 stray bytes. Written at 330, it would sit
    // off the 64-byte grid that readers rely on.
    ASSERT_EQ(after.size(), 64 * 6);
    EXPECT_EQ(after.left(320), torn.left(320));
    QList<TConnectionRec> shown;
    ASSERT_TRUE(ReloadLog(dir.path(), shown).ok());
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[4].Account, QStringLiteral("Provider4"));
    EXPECT_EQ(shown.last(), entry(7)); // the just-ended connection is the last line
}

TEST(ConnectionLog, AppendWritesTheRecordBytes) {
    datatest::ProgramDir dir;
    const QByteArray fixture = readFile(datatest::fixture(QStringLiteral("log-3.otl")));
    // Keeps the first two records, so the append has to reproduce the fixture's third.
    datatest::writeFile(logFile(dir), fixture.left(128));
    TConnectionRec r;
    r.Account = QString(20, QLatin1Char('x'));
    r.StartTime = 46002.5;
    // One hour is 3600 seconds, but Seconds is 3602: the stored count must not be recomputed from
    // the times.
    r.EndTime = 46002.5 + 1.0 / 24;
    r.Seconds = 3602;
    r.Cost = 152.0;
    r.BytesReceived = 1000002;
    r.BytesSent = 20002;
    ASSERT_TRUE(AppendLog(dir.path(), r).ok());
    QByteArray expected = fixture;
    expected.replace(128 + 21, 3, QByteArray(3, '\0')); // padding is written as zero
    EXPECT_EQ(readFile(logFile(dir)), expected);
}

TEST(ConnectionLog, MissingLogIsCreatedEmptyAndAnExistingOneNeverTruncated) {
    datatest::ProgramDir dir;
    // Starts non-empty to show that reloading clears the caller's list.
    QList<TConnectionRec> shown = {entry(1)};
    ASSERT_TRUE(ReloadLog(dir.path(), shown).ok());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(logFile(dir)));
    EXPECT_EQ(QFileInfo(logFile(dir)).size(), 0);

    appendEntries(dir, 3);
    ASSERT_TRUE(ReloadLog(dir.path(), shown).ok());
    EXPECT_EQ(QFileInfo(logFile(dir)).size(), 192);
}

TEST(ConnectionLog, FailuresAreReported) {
    datatest::ProgramDir dir;
    const QString gone = dir.file(QStringLiteral("no-such-folder"));
    QList<TConnectionRec> shown;
    EXPECT_EQ(ReloadLog(gone, shown).message(), QStringLiteral("Datei nicht gefunden"));
    EXPECT_EQ(AppendLog(gone, entry(1)).message(), QStringLiteral("Datei nicht gefunden"));
    // A folder in the log's place makes opening for writing fail whatever the user's permissions.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dialup.otl")));
    EXPECT_EQ(AppendLog(dir.path(), entry(1)).message(), QStringLiteral("Dateizugriff verweigert"));
}

TEST(ConnectionLog, ReadAllVisitsEveryCompleteRecordAndReportsATornTail) {
    datatest::ProgramDir dir;
    appendEntries(dir, 2500); // more than one read chunk
    QFile f(logFile(dir));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("torn");
    f.close();
    int count = 0;
    int torn = -1;
    bool ordered = true;
    // count moves only while the order holds, so a mismatch also leaves it short of 2500. Unlike
    // ReloadLog, this read delivers the complete record before the torn tail.
    ASSERT_TRUE(ReadAllLogRecords(
                    logFile(dir), [&](const TConnectionRec& r) { ordered = ordered && r == entry(count++); }, torn)
                    .ok());
    EXPECT_EQ(count, 2500);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(torn, 4);
}
