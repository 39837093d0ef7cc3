// Dial-up over NetworkManager (D-Bus): its mobile broadband, PPPoE, ADSL and
// Bluetooth dial-up (DUN) profiles are the phonebook, its active connections
// name the entry, the device statistics give the bytes, and activation and
// deactivation dial and hang up.
//
// Nothing here waits for NetworkManager: the component keeps what it knows of
// the profiles, the active connections, their devices and counters current
// from NetworkManager's signals and from calls whose answers arrive through
// the event loop, and every question of the program is answered from that.
// A NetworkManager that hangs freezes the counts and the phonebook, not the
// program; StatusText says so until it answers again.
//
// The component follows NetworkManager's bus name: when NetworkManager stops,
// everything it reported is forgotten (an empty phonebook); when it starts
// (again, or for the first time after the program), everything is read anew.
// A dial-up link that was up stays listed meanwhile, held, its counters
// unread: when the NetworkManager that takes over shows the same profile up on
// the same device and interface, the link goes on as the same call (its handle
// and its counts as before); when it shows no such link, or none takes over
// within kRestartHoldMs, the link is gone.
//
// A tariff's password reaches NetworkManager only for the activation this
// component starts, through NetworkManager's secret-agent interface: the
// component registers as a secret agent and answers the request for that
// profile's login setting. The profile itself (its user name, stored secrets
// and secret flags) is never changed.
#pragma once

#include "../DialUp.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusMessage;
class QDBusServiceWatcher;

namespace orvelta {

// NetworkManager's a{sa{sv}} settings of one profile.
using TNmSettings = QMap<QString, QVariantMap>;

class TNmSecretAgent;

class TNetworkManagerDialUp : public TDialUp {
    Q_OBJECT
public:
    explicit TNetworkManagerDialUp(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                   QObject* parent = nullptr);
    // A dial NetworkManager has accepted is its own: destroying the component
    // (the program ends) drops the answers still due and stops nothing.
    ~TNetworkManagerDialUp() override;
    QString BackendName() const override { return QStringLiteral("networkmanager"); }
    QString StatusText() const override;

    // True when NetworkManager's service is on the bus (asks the bus, not
    // NetworkManager).
    static bool Available(const QDBusConnection& bus = QDBusConnection::systemBus());
    // The setting that holds a dial-up profile's login ("gsm", "pppoe", ...);
    // empty when the profile is no dial-up entry.
    static QString LoginSetting(const TNmSettings& settings);

    // How long a call to NetworkManager may take before it counts as hanging.
    static constexpr int kCallTimeoutMs = 3000;
    // How soon calls that hung are tried again.
    static constexpr int kRetryMs = 2000;
    // How long links that were up are held for a NetworkManager that restarts.
    static constexpr int kRestartHoldMs = 30000;
    // For tests: another hold time.
    void SetRestartHoldMs(int ms) { m_hold.setInterval(ms); }

protected:
    QStringList ListEntries() override;
    QList<TActiveConnection> ListActiveConnections() override;
    bool DialEntry(const QString& entry, const TCredentials& credentials) override;
    void HangUpEntry(const QString& entry) override;
    bool ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) override;
    void PrepareCounters(const TActiveConnection& connection) override;

private slots:
    void OnPropertiesChanged(const QDBusMessage& message);
    void OnProfilesChanged();

private:
    friend class TNmSecretAgent;

    struct TProfile {
        QString Path;
        QString Uuid;
        QString Id;
        QString Login; // the setting holding its login
    };
    // A link's counters as handed out: they never go down, also when the
    // device's start over under it.
    struct TLinkCounts {
        std::uint64_t OffsetRx = 0;
        std::uint64_t OffsetTx = 0;
        std::uint64_t LastRx = 0;
        std::uint64_t LastTx = 0;
    };
    struct TActive {
        bool Known = false; // its properties have arrived
        QString Uuid;       // of its profile
        QString Id;
        QString Type;
        uint State = 0;
        QString Device;
        // The link as handed out (ListActiveConnections): empty for
        // "<path>#<Uuid>" and Device; set when it goes on from a link held
        // over a restart.
        QString Handle;
        QString CounterSource;
        TLinkCounts Counts;
        // Counts the signals applied: a read sent before one of them may
        // answer with older values.
        quint64 Signals = 0;
    };
    struct TDevice {
        bool InterfaceKnown = false;
        QString Interface;
        QString IpInterface;
        bool CountersKnown = false;
        std::uint64_t Rx = 0;
        std::uint64_t Tx = 0;
        bool RefreshRateKnown = false;
        uint RefreshRateMs = 0;
        bool RefreshAsked = false;
        quint64 Signals = 0; // as TActive's
    };
    // A dial-up link that was up when its NetworkManager left, as it was
    // handed out, until the next one shows it again or not.
    struct THeld {
        TActiveConnection Link;
        QString Uuid;
        QString Interface;
        QString IpInterface;
        TLinkCounts Counts;
        bool Dialled = false; // this component dialled it, and it was up
        quint64 DialAttempt = 0;
    };
    // The login of the dial under way, handed to NetworkManager's request
    // for that profile's secrets.
    struct TLogin {
        QString ProfilePath;
        QString Setting;
        QString Password;
    };
    using TOnReply = std::function<void(const QDBusMessage& reply)>;

    // Sends a call and returns at once; onReply runs from the event loop with
    // the answer or an error, never after this component is gone and never
    // for a NetworkManager other than the one asked. A call that hangs makes
    // StatusText say so and has everything read again a little later.
    void CallAsync(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
                   int timeoutMs, TOnReply onReply);
    void OnOwnerChanged(const QString& owner);
    void Forget();
    void ReadEverything();
    void SetNotAnswering(bool notAnswering);

    void RequestActiveConnections();
    void SetActivePaths(const QStringList& paths);
    void RequestActive(const QString& path);
    void ApplyActive(const QString& path, const QVariantMap& properties);
    void RequestDevice(const QString& devicePath);
    void ReadDevice(const QString& devicePath, const QString& iface);
    void ApplyDevice(const QString& path, const QString& interface, const QVariantMap& properties);
    bool IsDialUp(const TActive& active) const;
    TActiveConnection LinkOf(const QString& path, const TActive& active) const;
    // The active connection that carries a link handed out; nullptr once it is gone.
    TActive* FindLink(const TActiveConnection& link);
    void HoldLinks();
    // Gives held links to the connections that carry them on, and lets the
    // rest go once everything NetworkManager has active is known.
    void ResolveHeld();
    bool IsHeldProfile(const QString& uuid) const;
    void SwitchOnRefresh(const QString& devicePath);
    void FinishLogin();
    // The connection dialled left: a failed dial unless it was up.
    void DialledGone();

    void RequestProfiles();

    void ActivateProfile(const QString& profilePath, const QString& entry, quint64 attempt);
    void Deactivate(const QString& activePath);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<TNmSecretAgent> m_agent;
    bool m_agentExported = false;

    // NetworkManager's unique bus name; empty while it is not on the bus.
    QString m_owner;
    bool m_ownerKnown = false;
    // Counts the NetworkManagers seen: answers from an earlier one are stale.
    quint64 m_generation = 0;
    bool m_notAnswering = false;
    QTimer m_retry;

    QStringList m_activePaths;    // in NetworkManager's order
    bool m_activesListed = false; // m_activePaths came from this NetworkManager
    QHash<QString, TActive> m_actives;
    QHash<QString, TDevice> m_devices;
    QList<THeld> m_held;
    QTimer m_hold;

    QList<TProfile> m_profiles;
    bool m_profilesLoaded = false;
    quint64 m_profilesRequest = 0;

    // Counts dials and hang-ups: an answer to an older attempt is stale.
    quint64 m_dialAttempt = 0;
    QString m_dialledActivePath;
    bool m_dialledUp = false;
    TLogin m_login;
};

} // namespace orvelta
