/*
 * Checks the fixed binary layouts of tariff and connection records against fixture files, and the
 * day-count dates stored in them. Raw bytes are cut out at a known offset, decoded and compared
 * field by field, then encoded again and compared with the raw bytes after their meaningless parts
 * have been zeroed. The last tests cover the conversion between Qt dates and days since 30
 * December 1899, including the ends of the calendar. The tests share no state, so each reads the
 * fixture it needs.
 */
#include "TariffRecord.h"
#include "ConnectionRecord.h"
#include "DataTestSupport.h"
#include "DateTime.h"

#include <cmath>
#include <limits>

using namespace orvelta;

namespace {

// Gives the decoders the fixed-size array they take. If the file is too short the check fails but
// the test goes on: mid() returns what there is and the rest of the array stays zero.
template <std::size_t N> std::array<std::uint8_t, N> bytesAt(const QByteArray& data, qsizetype offset) {
    std::array<std::uint8_t, N> b{};
    // ASSERT_GE would not compile here, as it returns without a value.
    EXPECT_GE(data.size(), offset + qsizetype(N));
    const QByteArray part = data.mid(offset, qsizetype(N));
    std::copy(part.begin(), part.end(), b.begin());
    return b;
}

// The bytes a writer produces for what a reader saw: padding and the unused
// tails of ShortStrings become zero.
template <std::size_t N>
std::array<std::uint8_t, N> canonical(std::array<std::uint8_t, N> b, std::initializer_list<std::pair<int, int>> padding,
                                      std::initializer_list<std::pair<int, int>> strings) {
    // The end is exclusive: {21, 24} clears bytes 21, 22 and 23.
    for (auto [from, to] : padding)
        std::fill(b.begin() + from, b.begin() + to, 0);
    // A ShortString is a length byte followed by room for max characters. For {0, 20} and length
    // 5, bytes 6 to 20 are cleared. The minimum keeps the start of the range from passing its end
    // when the length byte is larger than max.
    for (auto [offset, max] : strings)
        std::fill(b.begin() + offset + 1 + std::min<int>(b[offset], max), b.begin() + offset + 1 + max, 0);
    return b;
}

} // namespace

TEST(TariffRecord, DecodesEveryFieldAtItsOffset) {
    const QByteArray file = datatest::readFile(datatest::fixture(QStringLiteral("v3-three.tfd")));
    // The records follow 100 bytes of header and totals and are 344 bytes long, so this is the
    // second one.
    const TTarifRec r = decodeTarifRec(bytesAt<TarifRecSize>(file, 100 + 344));
    EXPECT_EQ(r.Name, QString::fromUtf16(u"Größe ÄÖÜß€"));
    EXPECT_EQ(r.StartDate, 45001.0);
    EXPECT_EQ(r.DayDate, 45011.5);
    EXPECT_EQ(r.SecondsToday, 101);
    EXPECT_EQ(r.ConnTraffic, 2001);
    EXPECT_EQ(r.PricePerMinute, 2.5);
    EXPECT_EQ(r.CostLimit, 2001.0);
    EXPECT_EQ(r.TimeLimit, 601.0);
    EXPECT_EQ(r.OnlineTime, 3601.0);
    EXPECT_EQ(r.PeriodCost, 124.25);
    EXPECT_EQ(r.DayQuota, 21.5);
    EXPECT_EQ(r.TimeAccount, 301.0);
    EXPECT_EQ(r.Reserved1[0], 0x11);
    EXPECT_EQ(r.PeriodTraffic, 5000001);
    EXPECT_EQ(r.WindowFrom, 0.25);
    EXPECT_EQ(r.WindowTo, 0.75);
    EXPECT_FALSE(r.CountsToTotal);
    EXPECT_EQ(r.Reserved2[7], 0x28);
    EXPECT_EQ(r.DialInFee, 10.5);
    EXPECT_EQ(r.EntryName, QStringLiteral("Call-by-Call"));
    EXPECT_EQ(r.UserName, QStringLiteral("user1"));
    EXPECT_EQ(r.Password, QString());
    EXPECT_EQ(r.Reserved3[0], 0x41);
    EXPECT_EQ(r.Reserved3[90], 0x41 + 90);
}

TEST(TariffRecord, EncodesByteForByteWhatItDecoded) {
    const QByteArray file = datatest::readFile(datatest::fixture(QStringLiteral("v3-three.tfd")));
    for (int i = 0; i < 3; ++i) {
        const auto raw = bytesAt<TarifRecSize>(file, 100 + 344 * i);
        // The 21 bytes of the name are padded up to 24. The three later strings lie back to back,
        // 160 + 21 = 181 and 181 + 51 = 232, and need no padding between them.
        const auto expected =
            canonical(raw, {{21, 24}, {116, 120}, {137, 144}}, {{0, 20}, {160, 20}, {181, 50}, {232, 20}});
        EXPECT_EQ(encodeTarifRec(decodeTarifRec(raw)), expected) << "record " << i;
    }
    const auto header = bytesAt<TarifHeaderSize>(file, 0);
    const TTarifHeader h = decodeTarifHeader(header);
    EXPECT_EQ(h.HeaderName, QString::fromUtf16(u"Jürgen Größenwahn (J"));
    // The index of the last record, not the count: three records give 2.
    EXPECT_EQ(h.LastIndex, 2);
    EXPECT_EQ(h.Version, 3);
    EXPECT_EQ(encodeTarifHeader(h), canonical(header, {{21, 44}}, {{0, 20}}));
    const auto totals = bytesAt<TotalsSize>(file, 52);
    // The totals hold neither padding nor strings, so they must come back without any clean-up.
    EXPECT_EQ(encodeTotals(decodeTotals(totals)), totals);
}

TEST(TariffRecord, NewRecordIsAllZeroAndCutsLongStrings) {
    TTarifRec r;
    EXPECT_EQ(encodeTarifRec(r), TarifRecBytes{});
    r.Name = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    r.UserName = QString(60, QLatin1Char('u'));
    r.CountsToTotal = true;
    const TarifRecBytes b = encodeTarifRec(r);
    // Offsets 0 and 181 are the length bytes, which must hold the cut length: 26 letters become
    // 20, 60 become 50.
    EXPECT_EQ(b[0], 20);
    EXPECT_EQ(b[181], 50);
    EXPECT_EQ(b[136], 1);
    const TTarifRec back = decodeTarifRec(b);
    EXPECT_EQ(back.Name, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(back.UserName.size(), 50);
}

TEST(TariffRecord, Version2MapsTheOlderOffsets) {
    const QByteArray file = datatest::readFile(datatest::fixture(QStringLiteral("v2-two.tfd")));
    // Version 2 records are 248 bytes long after the same 100 bytes. The record is decoded into
    // the current type, where DialInFee and Reserved3 stay zero.
    const TTarifRec r = decodeTarifRecV2(bytesAt<TarifRecV2Size>(file, 100 + 248));
    EXPECT_EQ(r.Name, QStringLiteral("Zweiter"));
    EXPECT_EQ(r.StartDate, 44001.0);
    EXPECT_EQ(r.SecondsToday, 51);
    EXPECT_EQ(r.ConnTraffic, 0); // offset 44 is not taken over
    EXPECT_EQ(r.PricePerMinute, 3.0);
    EXPECT_EQ(r.TimeAccount, 201.0);
    EXPECT_EQ(r.PeriodTraffic, 4001);
    EXPECT_TRUE(r.CountsToTotal);
    EXPECT_EQ(r.Reserved2[0], 0x51);
    EXPECT_EQ(r.DialInFee, 0.0);
    EXPECT_EQ(r.EntryName, QStringLiteral("Freenet"));
    EXPECT_EQ(r.UserName, QStringLiteral("fn-user"));
    EXPECT_EQ(r.Password, QStringLiteral("geheim2"));
    EXPECT_EQ(r.Reserved3, (std::array<std::uint8_t, 91>{}));
}

TEST(ConnectionRecord, DecodesAndEncodesTheLogLayout) {
    const QByteArray file = datatest::readFile(datatest::fixture(QStringLiteral("log-3.otl")));
    // 192 bytes are three records of 64 with nothing before them, so offset 64 is the second one.
    ASSERT_EQ(file.size(), 192);
    const auto raw = bytesAt<ConnectionRecSize>(file, 64);
    const TConnectionRec r = decodeConnectionRec(raw);
    EXPECT_EQ(r.Account, QString::fromUtf16(u"Müller-Net"));
    EXPECT_EQ(r.StartTime, 46001.5);
    EXPECT_DOUBLE_EQ(r.EndTime, 46001.5 + 1.0 / 24);
    EXPECT_EQ(r.Seconds, 3601);
    EXPECT_EQ(r.Cost, 151.0);
    EXPECT_EQ(r.BytesReceived, 1000001);
    EXPECT_EQ(r.BytesSent, 20001);
    EXPECT_EQ(encodeConnectionRec(r), canonical(raw, {{21, 24}}, {{0, 20}}));
}

TEST(DateTime, ConvertsDaysSince1899) {
    struct Case {
        double value;
        QDateTime expected;
    };
    // In a negative value the whole part counts days back, but the fraction still counts forward
    // from midnight: -1.25 is 29.12.1899 at 6:00, not 28.12. at 18:00.
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.75, QDateTime(QDate(1900, 1, 1), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {45366.5, QDateTime(QDate(2024, 3, 15), QTime(12, 0))},
        {45366.0 + 86399.9999 / 86400.0, QDateTime(QDate(2024, 3, 16), QTime(0, 0))}, // rounds into the next day
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toQDateTime(c.value), c.expected) << c.value;
        // The value that rounded into the next day cannot return to what it was: it is about
        // 1.2e-9 of a day short of midnight, more than the tolerance. The condition leaves it out
        // but keeps 0.0, which is a true midnight.
        if (c.expected.time().msecsSinceStartOfDay() != 0 || c.value == 0.0) {
            EXPECT_NEAR(toTDateTime(c.expected), c.value, 1e-9) << c.value;
        }
    }
    EXPECT_EQ(toTDateTime(QDate(2024, 3, 15)), 45366.0);
    EXPECT_EQ(dateOf(45366.99), QDate(2024, 3, 15));
    EXPECT_EQ(timeOf(45366.5), QTime(12, 0));
}

TEST(DateTime, ValuesOutsideTheCalendarGiveInvalidResults) {
    // The last two values are one day beyond each end: 2958465 is 31.12.9999 and -693593 is 1
    // January of year 1.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e300,
                     2958466.0, -693594.0}) {
        EXPECT_FALSE(toQDateTime(v).isValid()) << v;
        EXPECT_FALSE(dateOf(v).isValid()) << v;
    }
    EXPECT_EQ(dateOf(2958465.5), QDate(9999, 12, 31));
}
