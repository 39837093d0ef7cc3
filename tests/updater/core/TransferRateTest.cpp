// The download's rate and time left: rounded texts, and a smoothed rate that a
// bursty line does not shake.
#include "TransferRate.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace updater;

namespace {

TEST(TransferRateTest, TimeLeftIsRoundedToSteadyFigures) {
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "noch weniger als eine Minute"},
        {59, "noch weniger als eine Minute"},
        {60, "noch etwa 1 Minute"},
        {61, "noch etwa 2 Minuten"},
        {678, "noch etwa 12 Minuten"},
        {3540, "noch etwa 59 Minuten"},
        {3541, "noch etwa 1 Stunde"},
        {3600, "noch etwa 1 Stunde"},
        {3600 + 4 * 60, "noch etwa 1 Stunde"},
        {3600 + 5 * 60, "noch etwa 1 Stunde 10 Minuten"},
        {2 * 3600, "noch etwa 2 Stunden"},
        {2 * 3600 + 50 * 60, "noch etwa 2 Stunden 50 Minuten"},
        {2 * 3600 + 56 * 60, "noch etwa 3 Stunden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST(TransferRateTest, RateTextWithAndWithoutTimeLeft) {
    const QLocale de(QLocale::German);
    EXPECT_EQ(TransferRateText(0, 100, std::nullopt, de), "") << "no rate yet";
    EXPECT_EQ(TransferRateText(267400, 5012345, 7000.0, de), "7,00 Kb/s, noch etwa 12 Minuten");
    EXPECT_EQ(TransferRateText(100, 100, 7000.0, de), "7,00 Kb/s") << "nothing left";
    EXPECT_EQ(TransferRateText(10, 100, 0.0, de), "0 bytes/s") << "a stalled line promises no time";
}

TEST(TransferRateTest, NoFigureBeforeASecondThenTheAverage) {
    TTransferRate rate;
    rate.Add(10000, 500000); // a resumed part: counted from here, not from 0
    rate.Add(10500, 503500);
    EXPECT_FALSE(rate.BytesPerSecond());
    rate.Add(11000, 507000);
    ASSERT_TRUE(rate.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 7000.0);
    rate.Reset();
    EXPECT_FALSE(rate.BytesPerSecond());
}

// A modem line delivers in bursts: 2,800 bytes, then nothing, every 200 ms
// (7,000 bytes a second on average). The time left must not jump between
// neighbours from one report to the next.
TEST(TransferRateTest, BurstsDoNotShakeTheTimeLeft) {
    TTransferRate rate;
    const qint64 size = 5000000;
    qint64 total = 0;
    QStringList texts;
    for (int i = 0; i <= 300; ++i) {
        if (i % 2 == 1)
            total += 2800;
        rate.Add(qint64(i) * 200, total);
        if (i >= 150)
            texts << TransferRateText(total, size, rate.BytesPerSecond(), QLocale(QLocale::German)).section(", ", 1);
    }
    ASSERT_TRUE(rate.BytesPerSecond());
    EXPECT_NEAR(*rate.BytesPerSecond(), 7000.0, 350.0);
    texts.removeDuplicates();
    // Over 30 s the estimate may go down a minute as the file nears its end, not flicker.
    EXPECT_LE(texts.size(), 2) << texts.join(" | ").toStdString();
}

// A line that slows down from 7,000 to 3,500 bytes a second is followed within some seconds.
TEST(TransferRateTest, ASlowerLineIsFollowed) {
    TTransferRate rate;
    qint64 total = 0;
    for (int i = 0; i <= 50; ++i, total += 1400)
        rate.Add(qint64(i) * 200, total);
    for (int i = 51; i <= 250; ++i, total += 700)
        rate.Add(qint64(i) * 200, total);
    ASSERT_TRUE(rate.BytesPerSecond());
    EXPECT_NEAR(*rate.BytesPerSecond(), 3500.0, 250.0);
}

} // namespace
