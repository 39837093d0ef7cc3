/*
 * Simulates dial-up links in a list. DialEntry arms a timer whose DialDone adds a link through
 * Connect or reports failure; hanging up or the call's time limit removes it. Traffic grows with
 * each counter reading, not with time.
 */
#include "FakeDialUp.h"

#include <QTimer>

namespace orvelta {

TFakeDialUp::TFakeDialUp(QObject* parent) : TDialUp(parent) {
    m_dial.setSingleShot(true);
    // Zero still waits for the event loop, so DialEntry returns before the link appears.
    m_dial.setInterval(0);
    connect(&m_dial, &QTimer::timeout, this, &TFakeDialUp::DialDone);
}

void TFakeDialUp::Connect(const QString& entry) {
    TLink link;
    link.Connection.EntryName = entry;
    link.Connection.DeviceName = QStringLiteral("fake%1").arg(m_nextLink);
    link.Connection.DeviceType = QStringLiteral("modem");
    link.Connection.StatusText = QStringLiteral("Connected");
    link.Connection.Handle = QStringLiteral("fake-link-%1").arg(m_nextLink);
    link.Connection.CounterSource = link.Connection.Handle;
    // Numbers are not reused, so each link's handle stays unique.
    ++m_nextLink;
    m_links << link;
    if (m_callSeconds > 0) {
        const QString handle = link.Connection.Handle;
        // Matched by handle, not entry: if the entry was redialled meanwhile, its newer link
        // survives.
        QTimer::singleShot(m_callSeconds * 1000, this, [this, handle] {
            m_links.removeIf([&](const TLink& l) { return l.Connection.Handle == handle; });
        });
    }
}

void TFakeDialUp::Disconnect(const QString& entry) {
    m_links.removeIf([&](const TLink& l) { return l.Connection.EntryName == entry; });
}

void TFakeDialUp::SetCounters(const QString& entry, std::uint64_t rx, std::uint64_t tx) {
    for (TLink& l : m_links) {
        // An empty entry picks the first link; only one link is set.
        if (entry.isEmpty() || l.Connection.EntryName == entry) {
            l.Rx = rx;
            l.Tx = tx;
            return;
        }
    }
}

QList<TActiveConnection> TFakeDialUp::ListActiveConnections() {
    QList<TActiveConnection> result;
    result.reserve(m_links.size());
    for (const TLink& l : m_links)
        result << l.Connection;
    return result;
}

bool TFakeDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    // Recorded before the phonebook check, so refused dials appear too.
    Calls << QStringLiteral("dial %1 user=%2 password=%3")
                 .arg(entry, credentials.UserName, credentials.HasPassword ? QStringLiteral("set") : QString());
    // An empty phonebook accepts every name.
    if (!m_entries.isEmpty() && !m_entries.contains(entry))
        return false;
    m_dialEntry = entry;
    m_dial.start();
    return true;
}

void TFakeDialUp::DialDone() {
    if (m_dialSucceeds)
        Connect(m_dialEntry);
    else
        DialFailed(m_dialEntry);
}

void TFakeDialUp::HangUpEntry(const QString& entry) {
    Calls << QStringLiteral("hangup %1").arg(entry);
    // Without this, a dial still pending would add its link after the hang-up.
    m_dial.stop();
    Disconnect(entry);
}

// The pointer goes into m_links and holds only until that list changes.
TFakeDialUp::TLink* TFakeDialUp::FindLink(const QString& handle) {
    for (TLink& l : m_links) {
        if (l.Connection.Handle == handle)
            return &l;
    }
    return nullptr;
}

bool TFakeDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    TLink* link = FindLink(connection.Handle);
    if (link == nullptr || !m_countersReadable)
        return false;
    // With 5000 and 700 per read, counters set to 1000 and 200 read 6000 and 900 next.
    link->Rx += m_trafficRx;
    link->Tx += m_trafficTx;
    rx = link->Rx;
    tx = link->Tx;
    return true;
}

bool TFakeOnlineState::GetConnectedState(std::uint32_t& flags) {
    if (m_follow != nullptr)
        flags = m_follow->IsConnected() ? ConnectedFlags::Modem : ConnectedFlags::Offline;
    else
        flags = m_flags;
    // Offline, RasInstalled and Configured do not count as online: 0x50 gives false, 0x51 true.
    return (flags &
            (ConnectedFlags::Modem | ConnectedFlags::Lan | ConnectedFlags::Proxy | ConnectedFlags::ModemBusy)) != 0;
}

} // namespace orvelta
