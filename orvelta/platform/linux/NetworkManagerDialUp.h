// Dial-up over NetworkManager (D-Bus): its mobile broadband, PPPoE and ADSL
// profiles are the phonebook, its active connections name the entry, the
// device statistics give the bytes, and activation and deactivation dial and
// hang up. User name and password are written into the profile's own setting
// ("pppoe", "gsm", ...), where NetworkManager keeps secrets in its root-only
// store.
//
// The tick never waits for NetworkManager: the component keeps what it knows
// of the active connections, their devices and counters current from
// NetworkManager's signals and from calls whose answers arrive through the
// event loop, and the reads of the tick take what is known. A NetworkManager
// that hangs freezes the counts, not the program.
#pragma once

#include "../DialUp.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace orvelta {

// NetworkManager's a{sa{sv}} settings of one profile.
using TNmSettings = QMap<QString, QVariantMap>;

class TNetworkManagerDialUp : public TDialUp {
    Q_OBJECT
public:
    explicit TNetworkManagerDialUp(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                   QObject* parent = nullptr);
    // A dial NetworkManager has accepted is its own: destroying the component
    // (the program ends) drops the answers still due and stops nothing.
    QString BackendName() const override { return QStringLiteral("networkmanager"); }

    // True when NetworkManager's service is on the bus.
    static bool Available(const QDBusConnection& bus = QDBusConnection::systemBus());
    // Profile types that are dial-up entries.
    static bool IsDialUpType(const QString& type);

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
    struct TProfile {
        QString Path;
        QString Id;
        QString Type;
    };
    struct TActive {
        bool Known = false; // its properties have arrived
        QString Id;
        QString Type;
        uint State = 0;
        QString Device;
    };
    struct TDevice {
        QString Interface;
        QString IpInterface;
        bool CountersKnown = false;
        std::uint64_t Rx = 0;
        std::uint64_t Tx = 0;
        bool RefreshRateKnown = false;
        uint RefreshRateMs = 0;
        bool RefreshWanted = false;
        bool RefreshAsked = false;
    };
    using TOnReply = std::function<void(const QDBusMessage& reply)>;

    // Sends a call and returns at once; onReply (when given) runs from the
    // event loop with the answer or an error, and never after this component
    // is gone.
    void CallAsync(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
                   int timeoutMs, TOnReply onReply);
    void RequestActiveConnections();
    void SetActivePaths(const QStringList& paths);
    void ApplyActive(const QString& path, const QVariantMap& properties);
    void ApplyDevice(const QString& path, const QString& interface, const QVariantMap& properties);
    void SwitchOnRefresh(const QString& devicePath);

    void RequestProfiles();
    const QList<TProfile>& KnownProfiles();

    void ActivateProfile(const QString& profilePath, const QString& entry, quint64 attempt);
    void Deactivate(const QString& activePath);

    QDBusConnection m_bus;

    QStringList m_activePaths; // in NetworkManager's order
    QHash<QString, TActive> m_actives;
    QHash<QString, TDevice> m_devices;

    QList<TProfile> m_profiles;
    bool m_profilesLoaded = false;
    quint64 m_profilesRequest = 0;

    // Counts dials and hang-ups: an answer to an older attempt is stale.
    quint64 m_dialAttempt = 0;
    QString m_dialledActivePath;
};

} // namespace orvelta
