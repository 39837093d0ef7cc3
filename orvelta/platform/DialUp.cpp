#include "DialUp.h"

#include "ShortString.h"

#include <algorithm>
#include <utility>

namespace orvelta {

TDialUp::TDialUp(QObject* parent) : QObject(parent) {}

TDialUp::~TDialUp() = default;

void TDialUp::GetEntries() {
    const QStringList entries = ListEntries();
    for (const QString& entry : entries)
        emit OnEntryGet(entry);
    if (const QString notice = StatusText(); !notice.isEmpty())
        emit OnEntryNotice(notice);
}

void TDialUp::GetConnections() {
    const QList<TActiveConnection> connections = ListActiveConnections();
    for (const TActiveConnection& connection : connections)
        emit OnActiveConnection(connection);
}

void TDialUp::SetEntryUserName(const QString& userName) {
    TCredentials& c = m_credentials[m_entry];
    c.UserName = userName;
    c.HasUserName = true;
}

void TDialUp::SetEntryPassword(const QString& password) {
    TCredentials& c = m_credentials[m_entry];
    c.Password = password;
    c.HasPassword = true;
}

bool TDialUp::Dial() {
    if (!m_dialled.isEmpty())
        HangUp();
    const QString entry = PhonebookEntry(m_entry);
    if (entry.isEmpty())
        return false;
    // The login was saved under the name the caller gave.
    if (!DialEntry(entry, m_credentials.value(m_entry)))
        return false;
    m_dialled = entry;
    return true;
}

void TDialUp::HangUp() {
    if (m_dialled.isEmpty())
        return;
    HangUpEntry(std::exchange(m_dialled, QString()));
}

void TDialUp::DialFailed(const QString& entry) {
    if (m_dialled == entry)
        m_dialled.clear();
    emit OnDialError(entry);
}

QString TDialUp::PhonebookEntry(const QString& name) {
    const QString stored = common::shortstring::StoredForm(name, kStoredEntryNameMax);
    const QStringList entries = ListEntries();
    QStringList matching;
    for (const QString& entry : entries) {
        if (entry == name)
            return entry;
        if (common::shortstring::StoredForm(entry, kStoredEntryNameMax) == stored)
            matching << entry;
    }
    // None or several: the name is dialled as it is (the backend refuses a
    // name its phonebook lacks).
    return matching.size() == 1 ? matching.first() : name;
}

void TDialUp::PrepareCounters(const TActiveConnection&) {}

bool TDialUp::IsListed(const TActiveConnection& link) {
    const QList<TActiveConnection> connections = ListActiveConnections();
    return std::any_of(connections.begin(), connections.end(), [&](const TActiveConnection& c) {
        return c.Handle == link.Handle && c.CounterSource == link.CounterSource;
    });
}

bool TDialUp::BindStatistics() {
    const QList<TActiveConnection> connections = ListActiveConnections();
    for (const TActiveConnection& link : connections) {
        PrepareCounters(link);
        std::uint64_t rx = 0;
        std::uint64_t tx = 0;
        if (!ReadCounters(link, rx, tx))
            continue;
        m_statsLink = link;
        m_baseRx = rx;
        m_baseTx = tx;
        m_statsBound = true;
        m_bytesRecv = m_carriedRecv;
        m_bytesXmit = m_carriedXmit;
        return true;
    }
    return false;
}

void TDialUp::StartStatistics() {
    m_statsBound = false;
    m_bytesRecv = m_bytesXmit = 0;
    m_carriedRecv = m_carriedXmit = 0;
    BindStatistics();
}

bool TDialUp::ReadStatistics() {
    if (m_statsBound) {
        std::uint64_t rx = 0;
        std::uint64_t tx = 0;
        if (ReadCounters(m_statsLink, rx, tx)) {
            // Unsigned arithmetic: a counter that wrapped still gives its
            // growth modulo 2^32.
            m_bytesRecv = m_carriedRecv + static_cast<std::uint32_t>(rx - m_baseRx);
            m_bytesXmit = m_carriedXmit + static_cast<std::uint32_t>(tx - m_baseTx);
            return true;
        }
        // A read that failed on a link still there (a busy bus, a file being
        // rewritten): its zero point stays for the next read.
        if (IsListed(m_statsLink))
            return false;
        // The link's counters vanished with it. What it counted stays; a new
        // link goes on from there.
        m_carriedRecv = m_bytesRecv;
        m_carriedXmit = m_bytesXmit;
        m_statsBound = false;
    }
    // No link when the statistics were started, or it went: a link seen now
    // becomes the zero point.
    return BindStatistics();
}

} // namespace orvelta
