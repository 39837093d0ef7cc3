// Alert levels: the levels' text, and what the watch keeps in the settings
// store between runs. The levels firing across a restart of the program are
// tested through its start-up in tests/orvelta/ui/StatisticsTest.cpp.
#include "Alerts.h"
#include "DateTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvelta {
namespace {

TEST(AlertLevels, Parse) {
    struct Case {
        const char* text;
        QList<int> levels;
    };
    const Case cases[] = {
        {"75,90,100", {75, 90, 100}},
        {"", {}},
        {" 100 , 50,50,", {50, 100}},
        {"90,x,0,-5,1001,75.5,120", {90, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAlertLevels(QString::fromUtf8(c.text)), c.levels) << c.text;
}

TEST(AlertLevels, ReadFromOrveltaIni) {
    QTemporaryDir dir;
    EXPECT_EQ(ReadAlertLevels(dir.path()), QList<int>{}); // no file: no alerts
    QFile ini(dir.filePath(QStringLiteral("orvelta.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[About]\r\nWeb=\r\n\r\n; levels\r\n[Alerts]\r\nLevels=90,75\r\n");
    ini.close();
    EXPECT_EQ(ReadAlertLevels(dir.path()), (QList<int>{75, 90}));
}

class AlertWatchTest : public ::testing::Test {
protected:
    AlertWatchTest() { qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); }
    ~AlertWatchTest() override { qunsetenv("XDG_CONFIG_HOME"); }

    static TTarifRec Tarif(const QString& name, double costLimit, double cost) {
        TTarifRec t;
        t.Name = name;
        t.StartDate = toTDateTime(QDate(2026, 3, 1));
        t.CostLimit = costLimit;
        t.PeriodCost = cost;
        return t;
    }
    static QList<int> Levels(const QList<TAlert>& alerts) {
        QList<int> levels;
        for (const TAlert& a : alerts)
            levels << a.Level;
        return levels;
    }
    QString Stored(const QString& user, const QString& name) {
        common::Registry reg(common::Registry::HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Orvelta\\Alerts")))
            return {};
        return reg.ReadString(TAlertWatch::ValueName(user, name));
    }

    QTemporaryDir m_config;
    const QList<int> m_levels{75, 90, 100};
    const QDate m_today{2026, 3, 10};
};

TEST_F(AlertWatchTest, KeepsThePeriodAndTheFiredLevelsPerUserAndTariff) {
    TAlertWatch watch(m_levels);
    QList<TTarifRec> tarife = {Tarif(QStringLiteral("Modem"), 8000, 7300), Tarif(QStringLiteral("a/b\\c"), 0, 0)};
    const QList<TAlert> alerts = watch.Check(QStringLiteral("Anna (Anna.tfd)"), tarife, m_today);
    ASSERT_EQ(Levels(alerts), QList<int>{90});
    EXPECT_EQ(alerts[0].Tarif, 0);
    EXPECT_EQ(alerts[0].Title, QStringLiteral("Orvelta: 90 % des Kostenlimits"));
    EXPECT_EQ(alerts[0].Message, QStringLiteral("Der Tarif „Modem“ hat 90 % seines Kostenlimits erreicht "
                                                "(73,00 € von 80,00 €). Übrig: 7,00 € für 22 Tage."));
    EXPECT_EQ(Stored(QStringLiteral("Anna (Anna.tfd)"), QStringLiteral("Modem")), QStringLiteral("2026-03-01:75,90"));
    EXPECT_EQ(TAlertWatch::ValueName(QStringLiteral("Anna"), QStringLiteral("a/b\\c")), QStringLiteral("Anna|a_b_c"));

    // Another user's tariff of the same name has its own levels.
    EXPECT_EQ(Levels(watch.Check(QStringLiteral("Bert (Bert.tfd)"), tarife, m_today)), QList<int>{90});
    // Back to the first user: nothing new.
    EXPECT_TRUE(watch.Check(QStringLiteral("Anna (Anna.tfd)"), tarife, m_today).isEmpty());

    // A new period clears what fired in the old one.
    tarife[0].StartDate = toTDateTime(QDate(2026, 4, 1));
    tarife[0].PeriodCost = 0;
    EXPECT_TRUE(watch.Check(QStringLiteral("Anna (Anna.tfd)"), tarife, QDate(2026, 4, 1)).isEmpty());
    EXPECT_EQ(Stored(QStringLiteral("Anna (Anna.tfd)"), QStringLiteral("Modem")), QString());
}

TEST_F(AlertWatchTest, FiresNothingWithoutLevelsOrForAPeriodThatIsOver) {
    const QList<TTarifRec> tarife = {Tarif(QStringLiteral("Modem"), 8000, 8000)};
    TAlertWatch none({});
    EXPECT_TRUE(none.Check(QStringLiteral("Anna"), tarife, m_today).isEmpty());
    // The period ended on 1 April and the tick has not started the next one:
    // its use belongs to March, which is over.
    TAlertWatch watch(m_levels);
    EXPECT_TRUE(watch.Check(QStringLiteral("Anna"), tarife, QDate(2026, 4, 2)).isEmpty());
    // A time limit counts minutes.
    TTarifRec time = Tarif(QStringLiteral("Zeit"), 0, 0);
    time.TimeLimit = 100;
    time.OnlineTime = 75 * 60;
    const QList<TAlert> alerts = watch.Check(QStringLiteral("Anna"), {time}, m_today);
    ASSERT_EQ(Levels(alerts), QList<int>{75});
    EXPECT_EQ(alerts[0].Message, QStringLiteral("Der Tarif „Zeit“ hat 75 % seines Zeitlimits erreicht "
                                                "(1:15:00 von 1:40:00). Übrig: 0:25:00 für 22 Tage."));
}

} // namespace
} // namespace orvelta
