#include "DialUp.h"

#include <utility>

namespace orvelta {

TDialUp::TDialUp(QObject* parent) : QObject(parent) {}

TDialUp::~TDialUp() = default;

void TDialUp::GetEntries() {
    const QStringList entries = ListEntries();
    for (const QString& entry : entries)
        emit OnEntryGet(entry);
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
    const QString entry = m_entry;
    if (entry.isEmpty())
        return false;
    if (!DialEntry(entry, m_credentials.value(entry)))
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

void TDialUp::PrepareCounters(const TActiveConnection&) {}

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
        m_bytesRecv = 0;
        m_bytesXmit = 0;
        return true;
    }
    return false;
}

void TDialUp::StartStatistics() {
    m_statsBound = false;
    m_bytesRecv = 0;
    m_bytesXmit = 0;
    BindStatistics();
}

bool TDialUp::ReadStatistics() {
    if (m_statsBound) {
        std::uint64_t rx = 0;
        std::uint64_t tx = 0;
        if (ReadCounters(m_statsLink, rx, tx)) {
            // Unsigned arithmetic: a counter that wrapped still gives its
            // growth modulo 2^32.
            m_bytesRecv = static_cast<std::uint32_t>(rx - m_baseRx);
            m_bytesXmit = static_cast<std::uint32_t>(tx - m_baseTx);
            return true;
        }
        // The link's counters vanish with its interface. Its last counts stay
        // in BytesRecv/BytesXmit, but they are no reading of any link now.
        m_statsBound = false;
    }
    // No link when the statistics were started, or it went: a link seen now
    // becomes the zero point.
    return BindStatistics();
}

} // namespace orvelta
