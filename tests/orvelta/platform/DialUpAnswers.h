#pragma once
// What a dial-up backend answers synchronously: GetEntries() and
// GetConnections() emit one signal per phonebook entry or active link.
#include "DialUp.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace orvelta::test {

// The phonebook's names; notices (entries the backend skips, with why) go to `notices`.
inline QStringList Entries(TDialUp& d, QStringList* notices = nullptr) {
    QStringList names;
    auto c1 = QObject::connect(&d, &TDialUp::OnEntryGet, [&](const QString& n) { names << n; });
    auto c2 = QObject::connect(&d, &TDialUp::OnEntryNotice, [&](const QString& n) {
        if (notices)
            *notices << n;
    });
    d.GetEntries();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return names;
}

inline QList<TActiveConnection> Connections(TDialUp& d) {
    QList<TActiveConnection> list;
    auto c = QObject::connect(&d, &TDialUp::OnActiveConnection, [&](const TActiveConnection& a) { list << a; });
    d.GetConnections();
    QObject::disconnect(c);
    return list;
}

} // namespace orvelta::test
