/*
 * Turns the bytes of a scenario file into a TScenario and refuses whatever does not fit the
 * format. ParseScenario works from the outside in, from JSON syntax through the root object and
 * the time span to the single events, and stops at the first problem with a German message in
 * error. ParseTime and ParseCount convert single values and only say yes or no; the caller
 * supplies the wording. The span has to be settled before the events, because event times are
 * checked against it. After a failure scenario may hold part of the input, so use it only when the
 * result is true.
 */
#include "Scenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace orvelta::simulate {

namespace {

// A missing key arrives as an undefined value, fails isString and is refused like a wrong type.
// out may be overwritten even when the result is false.
bool ParseTime(const QJsonValue& value, QDateTime& out) {
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // Local wall-clock time to the second, without a zone.
    static const QString kFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    out = QDateTime::fromString(text, kFormat);
    if (!out.isValid())
        return false;
    out.setTimeSpec(Qt::LocalTime);
    return out.isValid();
}

// The limit is 2^53. 1000 passes, 0.5 fails the floor test and -1 the range test; the negated
// range test also refuses NaN, which compares false with everything. out is written only on
// success.
bool ParseCount(const QJsonValue& value, quint64& out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Whole numbers a double holds exactly.
    if (!(d >= 0 && d <= 9007199254740992.0) || std::floor(d) != d)
        return false;
    out = static_cast<quint64>(d);
    return true;
}

} // namespace

bool ParseScenario(const QByteArray& json, TScenario& scenario, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("kein JSON: %1 an Stelle %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("das Szenario muss ein JSON-Objekt sein");
        return false;
    }
    const QJsonObject root = doc.object();
    if (!ParseTime(root.value(QStringLiteral("start")), scenario.Start) ||
        !ParseTime(root.value(QStringLiteral("until")), scenario.Until)) {
        error = QStringLiteral("\"start\" und \"until\" müssen Ortszeiten wie \"2026-03-15T09:59:58\" sein");
        return false;
    }
    const qint64 span = scenario.Start.secsTo(scenario.Until);
    if (span < 0 || span > MaxSpanSeconds) {
        error = QStringLiteral("\"until\" muss zwischen \"start\" und 400 Tagen danach liegen");
        return false;
    }
    const QJsonValue events = root.value(QStringLiteral("events"));
    // "events" may be left out: undefined passes and toArray then gives an empty list. An explicit
    // null is refused.
    if (!events.isUndefined() && !events.isArray()) {
        error = QStringLiteral("\"events\" muss ein Array sein");
        return false;
    }
    scenario.Events.clear();
    const QJsonArray list = events.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("Ereignis %1: ").arg(i + 1);
        if (!list[i].isObject()) {
            error = where + QStringLiteral("kein Objekt");
            return false;
        }
        const QJsonObject o = list[i].toObject();
        TEvent e;
        if (!ParseTime(o.value(QStringLiteral("at")), e.At)) {
            error = where + QStringLiteral("\"at\" muss eine Ortszeit wie \"2026-03-15T10:00:00\" sein");
            return false;
        }
        if (e.At < scenario.Start || e.At > scenario.Until) {
            error = where + QStringLiteral("\"at\" liegt außerhalb von \"start\" bis \"until\"");
            return false;
        }
        // An absent key leaves the optional empty, which keeps "no change" apart from false.
        if (o.contains(QStringLiteral("online"))) {
            if (!o.value(QStringLiteral("online")).isBool()) {
                error = where + QStringLiteral("\"online\" muss true oder false sein");
                return false;
            }
            e.Online = o.value(QStringLiteral("online")).toBool();
        }
        if (o.contains(QStringLiteral("entry"))) {
            // An empty name is refused because an empty Entry in TEvent already means "keep the
            // last one".
            if (!o.value(QStringLiteral("entry")).isString() || o.value(QStringLiteral("entry")).toString().isEmpty()) {
                error = where + QStringLiteral("\"entry\" muss ein nicht leerer Text sein");
                return false;
            }
            e.Entry = o.value(QStringLiteral("entry")).toString();
        }
        if (o.contains(QStringLiteral("clock"))) {
            QDateTime clock;
            if (!ParseTime(o.value(QStringLiteral("clock")), clock)) {
                error = where + QStringLiteral("\"clock\" muss eine Ortszeit wie \"2029-03-01T10:00:00\" sein");
                return false;
            }
            e.Clock = clock;
        }
        for (const char* key : {"rx", "tx"}) {
            const QString k = QString::fromLatin1(key);
            if (!o.contains(k))
                continue;
            quint64 count = 0;
            if (!ParseCount(o.value(k), count)) {
                error = where + QStringLiteral("\"%1\" muss eine ganze Zahl von Bytes sein").arg(k);
                return false;
            }
            (k == QLatin1String("rx") ? e.Rx : e.Tx) = count;
        }
        scenario.Events << e;
    }
    // Stable, so events of the same second keep their file order. A dial-in resets the counters,
    // so moving it behind an "rx" event of that second would lose the count.
    std::stable_sort(scenario.Events.begin(), scenario.Events.end(),
                     [](const TEvent& a, const TEvent& b) { return a.At < b.At; });
    return true;
}

} // namespace orvelta::simulate
