/*
 * Pins down the helpers that turn a server's update info into a file to fetch and that word the
 * download's progress. Several of them form a chain: an info body is split into lines, a matching
 * line gives an entry, and the entry gives a file name that is then checked. Most tests loop over
 * a table and print the failing case. The last one checks the CRC-32 of real files on disk.
 */
#include "UpdateInfo.h"
#include "FileCrc.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

// The CRC is matched as a prefix, one character after it is dropped whatever it is, and the rest
// is the entry: "2221 x.upd" with 222 loses the 1 and leaves " x.upd". A later match replaces an
// earlier one, even with an empty entry.
TEST(UpdateInfoTest, FindUpdateEntry) {
    struct Case {
        const char* name;
        QByteArray body;
        QString crc;
        QString entry;
    } cases[] = {
        {"one match", "111 a.upd\r\n222 b.upd\r\n", "222", "b.upd"},
        {"later line wins", "222 first.upd\n333 x.upd\n222;second.upd\n", "222", "second.upd"},
        {"no line for the CRC", "111 a.upd\n", "222", ""},
        {"empty info", "", "222", ""},
        {"line ends after the separator", "222 \n", "222", ""},
        {"line ends right after the CRC", "222\n", "222", ""},
        {"CR line ends", "111 a.upd\r222 b.upd\r", "222", "b.upd"},
        {"prefix match counts, the fourth character is the separator", "2221 x.upd\n", "222", " x.upd"},
        {"any separator", "222|ftp://h/d/c.upd\n", "222", "ftp://h/d/c.upd"},
        {"later empty entry wins", "222 a.upd\n222 \n", "222", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindUpdateEntry(SplitUpdateInfo(c.body), c.crc), c.entry) << c.name;
}

TEST(UpdateInfoTest, SplitUpdateInfoLineEnds) {
    EXPECT_EQ(SplitUpdateInfo("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
    // An empty line inside the text is kept, but the line end after the last line adds none.
    EXPECT_EQ(SplitUpdateInfo("a\n\nb\n"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(SplitUpdateInfo(""), QStringList{});
}

TEST(UpdateInfoTest, UpdateFileNameAndItsCheck) {
    EXPECT_EQ(UpdateFileNameOf("ftp://h/dir/orv101.upd"), "orv101.upd");
    EXPECT_EQ(UpdateFileNameOf("orv101.upd"), "orv101.upd");
    EXPECT_EQ(UpdateFileNameOf("dir/"), "");
    // Only the exact names . and .. are refused for their dots, so "..upd" passes.
    struct Case {
        QString name;
        bool plain;
    } cases[] = {
        {"orv101.upd", true}, {"Update 1.0.upd", true},
        {"äöü.upd", true},    {"..upd", true},
        {"", false},          {".", false},
        {"..", false},        {"..\\..\\etc", false},
        {"a\\b", false},      {"a\rb", false},
        {"a\nb", false},      {QString("a") + QChar(0) + "b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name.toStdString();
}

// The unit is picked before rounding, so 999999 is still divided by 1000 and 999.999 shows as
// 1000,00 Kb.
TEST(UpdateInfoTest, FormatByteCount) {
    struct Case {
        qint64 n;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},       {999, "999 bytes"},         {1000, "1,00 Kb"},
        {2500, "2,50 Kb"},    {999999, "1000,00 Kb"},     {1000000, "1,00 Mb"},
        {1234567, "1,23 Mb"}, {2147483647, "2147,48 Mb"}, {5000000000, "5000,00 Mb"},
        {-5, "-5 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteCount(c.n, kGerman), c.text) << c.n;
    EXPECT_EQ(FormatByteCount(2500, QLocale::c()), "2.50 Kb");
}

// 1 of 8 is 12.5 and goes to the even 12, 3 of 8 is 37.5 and goes to 38. 995 of 1000 would round
// to 100 but stays 99, because the total has not reached the size. A size of 0 gives 0.
TEST(UpdateInfoTest, DownloadPercentRoundsHalvesToEvenAndKeeps100ForTheEnd) {
    struct Case {
        qint64 total, size;
        int percent;
    } cases[] = {
        {0, 0, 0},          {0, 100, 0},        {1, 8, 12},          {3, 8, 38},
        {5, 200, 2},        {15, 200, 8},       {1, 3, 33},          {2, 3, 67},
        {199, 200, 99},     {995, 1000, 99},    {1993, 2000, 99},    {1969, 2000, 98},
        {985, 1000, 98},    {100, 100, 100},    {150, 100, 100},     {3000000000LL, 6000000000LL, 50},
        {4096, 3000000, 0}, {8192, 3000000, 0}, {16384, 3000000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadPercent(c.total, c.size), c.percent) << c.total << "/" << c.size;
}

TEST(UpdateInfoTest, DownloadStatusText) {
    EXPECT_EQ(DownloadStatusText(4096, 10000, kGerman), "Lade Update: 4,10 Kb von 10,00 Kb / 41 %");
    EXPECT_EQ(DownloadStatusText(0, 0, kGerman), "Lade Update: 0 bytes von 0 bytes / 0 %");
}

TEST(FileCrcTest, StandardCrc32OfFiles) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_EQ(FileCrc32(write("check", "123456789")), 0xCBF43926u);
    EXPECT_EQ(FileCrc32(write("empty", "")), 0u);
    // Larger than one read chunk.
    QByteArray big(200000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    // The whole buffer goes through in one call, with the inversions at start and end done here,
    // so a mistake in joining the file's chunks would show.
    const uint32_t expected =
        ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(big.constData()), std::size_t(big.size()));
    EXPECT_EQ(FileCrc32(write("big", big)), expected);
    // A file that cannot be read gives no value rather than 0, since 0 is the valid CRC of an
    // empty file.
    EXPECT_EQ(FileCrc32(dir.filePath("missing")), std::nullopt);
    EXPECT_EQ(FileCrc32(dir.path()), std::nullopt);
}

} // namespace
