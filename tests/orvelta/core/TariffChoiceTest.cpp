// Which of the tariffs that share a dial-up entry counts at an hour.
#include "TariffChoice.h"

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

TTarifRec Windowed(const QString& entry, QTime from, QTime to) {
    TTarifRec t;
    t.EntryName = entry;
    t.WindowFrom = toTDateTime(QDate(1899, 12, 30), from);
    t.WindowTo = toTDateTime(QDate(1899, 12, 30), to);
    return t;
}

TTarifRec AllDay(const QString& entry) {
    return Windowed(entry, QTime(0, 0), QTime(0, 0));
}

TEST(TariffChoice, TheTariffWhoseWindowHoldsTheHourTheLaterOfSeveralOrTheLaterOfAll) {
    const QString p = QStringLiteral("Provider");
    // Night and day on one line, with windows that meet exactly.
    const QList<TTarifRec> dayNight = {Windowed(p, {9, 0}, {22, 59}), Windowed(p, {23, 0}, {8, 59})};
    // The wizard's example: both windows hold the hours 9 and 23.
    const QList<TTarifRec> wizard = {Windowed(p, {9, 0}, {23, 0}), Windowed(p, {23, 0}, {9, 0})};
    const QList<TTarifRec> wizardReversed = {wizard[1], wizard[0]};
    // A tariff without a window under two with windows, and another entry's tariff last.
    const QList<TTarifRec> three = {AllDay(p), Windowed(p, {22, 0}, {5, 59}), Windowed(p, {12, 0}, {13, 59}),
                                    AllDay(QStringLiteral("Anderer"))};
    // Windows that leave the hours 22 to 5 uncovered.
    const QList<TTarifRec> gaps = {Windowed(p, {6, 0}, {8, 59}), Windowed(p, {9, 0}, {17, 59}),
                                   Windowed(p, {18, 0}, {21, 59})};
    const QList<TTarifRec> unnamed = {AllDay(QString())};
    struct TCase {
        const char* Name;
        const QList<TTarifRec>& Tarife;
        QString Entry;
        QList<int> ByHour; // hours 0 to 23
    };
    const TCase cases[] = {
        {"day and night", dayNight, p, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"wizard, night later", wizard, p, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"wizard, day later", wizardReversed, p, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"three on one entry", three, p, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"the other entry", three, QStringLiteral("Anderer"), QList<int>(24, 3)},
        {"none holds: the later", gaps, p, {2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}},
        {"no tariff of the entry", three, QStringLiteral("Fremd"), QList<int>(24, -1)},
        {"an empty name", unnamed, QString(), QList<int>(24, -1)},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(c.ByHour.size(), 24) << c.Name;
        for (int hour = 0; hour < 24; ++hour)
            EXPECT_EQ(TarifForEntry(c.Tarife, c.Entry, hour), c.ByHour[hour]) << c.Name << " at " << hour;
    }
}

} // namespace
