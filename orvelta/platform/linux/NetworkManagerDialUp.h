// Dial-up over NetworkManager (D-Bus): its mobile broadband, PPPoE and ADSL
// profiles are the phonebook, its active connections name the entry, the
// device statistics give the bytes, and activation and deactivation dial and
// hang up. User name and password are written into the profile's own setting
// ("pppoe", "gsm", ...), where NetworkManager keeps secrets in its root-only
// store.
#pragma once

#include "../DialUp.h"

#include <QDBusConnection>
#include <QMap>
#include <QVariantMap>

namespace orvelta {

// NetworkManager's a{sa{sv}} settings of one profile.
using TNmSettings = QMap<QString, QVariantMap>;

class TNetworkManagerDialUp : public TDialUp {
    Q_OBJECT
public:
    explicit TNetworkManagerDialUp(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                   QObject* parent = nullptr);
    QString BackendName() const override { return QStringLiteral("networkmanager"); }

    // How long Dial and HangUp wait for NetworkManager to finish.
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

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

private:
    struct TProfile {
        QString Path;
        QString Id;
        QString Type;
    };
    QList<TProfile> Profiles();
    bool ApplyCredentials(const TProfile& profile, const TCredentials& credentials);
    QVariant Property(const QString& path, const QString& interface, const QString& name);
    bool ActiveConnectionPresent(const QString& activePath);

    QDBusConnection m_bus;
    int m_timeoutMs = 60000;
    QString m_dialledActivePath;
};

} // namespace orvelta
