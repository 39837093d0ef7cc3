#pragma once
// The scenario file of orvelta-simulate: a time span and the events that
// change the simulated connection within it.
//
//   {"start": "2026-03-15T09:59:58", "until": "2026-03-15T11:00:00",
//    "events": [{"at": "2026-03-15T10:00:00", "online": true, "entry": "Provider"},
//               {"at": "2026-03-15T10:00:05", "rx": 1000, "tx": 50},
//               {"at": "2026-03-15T10:30:00", "online": false}]}
//
// Times are local, ISO 8601 to the second. An event may switch the state
// ("online", with "entry" naming the dial-up entry; without it the last entry
// is used again; "online": true while online is a redial, a new link whose
// counters start at 0), set the link's byte counters ("rx", "tx": bytes since the
// link came up), set the wall clock ("clock": from then the clock reads that
// time and runs on from it, one second per tick, as a clock that was set
// does), or several of these.
//
// "start", "until" and every "at" lie on the scenario's own timeline: what the
// clock would read had nobody set it. A "clock" event moves only what the
// program reads, so the events after it keep their times.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvelta::simulate {

struct TEvent {
    QDateTime At;
    std::optional<bool> Online;
    QString Entry; // empty: keep the last one
    std::optional<quint64> Rx;
    std::optional<quint64> Tx;
    std::optional<QDateTime> Clock; // the wall clock reads this from the event on
};

struct TScenario {
    QDateTime Start;
    QDateTime Until;
    QList<TEvent> Events; // in time order
};

// The longest span one run may cover, so a typing error in "until" cannot
// start a run of years.
constexpr qint64 MaxSpanSeconds = 400LL * 86400;

// Parses a scenario; false with a message in error for anything that does
// not fit the format above.
bool ParseScenario(const QByteArray& json, TScenario& scenario, QString& error);

} // namespace orvelta::simulate
