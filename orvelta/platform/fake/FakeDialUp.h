// A dial-up component whose phonebook, links and counters are set by a test,
// the simulator or a demo run. Dial brings the entry's link up after a delay
// (from the event loop, never inside Dial) and HangUp takes it down or stops
// the dial; calls are recorded.
#pragma once

#include "../DialUp.h"
#include "../OnlineState.h"

#include <QStringList>
#include <QTimer>

namespace orvelta {

class TFakeDialUp : public TDialUp {
    Q_OBJECT
public:
    explicit TFakeDialUp(QObject* parent = nullptr);
    QString BackendName() const override { return QStringLiteral("fake"); }

    void SetEntries(const QStringList& entries) { m_entries = entries; }
    // Brings a link up for an entry (device "fakeN"); its counters start at 0.
    void Connect(const QString& entry);
    // Takes every link of an entry down.
    void Disconnect(const QString& entry);
    void DisconnectAll() { m_links.clear(); }
    bool IsConnected() const { return !m_links.isEmpty(); }
    // Sets the counters of the entry's link (of the first link when entry is empty).
    void SetCounters(const QString& entry, std::uint64_t rx, std::uint64_t tx);
    // Makes counter reads fail (statistics unreadable) or succeed again.
    void SetCountersReadable(bool readable) { m_countersReadable = readable; }
    // Demo traffic: every counter read adds these amounts to each link.
    void SetTrafficPerRead(std::uint64_t rx, std::uint64_t tx) {
        m_trafficRx = rx;
        m_trafficTx = tx;
    }
    // Demo calls: every link that comes up goes down by itself after this many
    // seconds (0: links stay until taken down).
    void SetCallSeconds(int seconds) { m_callSeconds = seconds; }
    // Whether a dial connects when its delay is over.
    void SetDialSucceeds(bool succeeds) { m_dialSucceeds = succeeds; }
    // How long a dial takes (0: the link is up at the next turn of the event loop).
    void SetDialDelayMs(int ms) { m_dial.setInterval(ms); }
    // True while a dial is under way.
    bool DialPending() const { return m_dial.isActive(); }

    // What was asked of the component, in order: "dial NAME user=U password=P",
    // "hangup NAME".
    QStringList Calls;

protected:
    QStringList ListEntries() override { return m_entries; }
    QList<TActiveConnection> ListActiveConnections() override;
    bool DialEntry(const QString& entry, const TCredentials& credentials) override;
    void HangUpEntry(const QString& entry) override;
    bool ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) override;

private:
    struct TLink {
        TActiveConnection Connection;
        std::uint64_t Rx = 0;
        std::uint64_t Tx = 0;
    };
    TLink* FindLink(const QString& handle);
    void DialDone();

    QStringList m_entries;
    QList<TLink> m_links;
    QTimer m_dial;
    QString m_dialEntry;
    int m_nextLink = 0;
    bool m_countersReadable = true;
    bool m_dialSucceeds = true;
    int m_callSeconds = 0;
    std::uint64_t m_trafficRx = 0;
    std::uint64_t m_trafficTx = 0;
};

// Online state for tests and demo runs: either set by hand, or following a
// fake dial-up component (modem flag while it has a link).
class TFakeOnlineState : public TOnlineState {
public:
    explicit TFakeOnlineState(const TFakeDialUp* follow = nullptr) : m_follow(follow) {}
    void SetFlags(std::uint32_t flags) {
        m_flags = flags;
        m_follow = nullptr;
    }
    bool GetConnectedState(std::uint32_t& flags) override;

private:
    const TFakeDialUp* m_follow;
    std::uint32_t m_flags = ConnectedFlags::Offline;
};

} // namespace orvelta
