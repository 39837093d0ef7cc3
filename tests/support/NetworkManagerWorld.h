#pragma once
// A private message bus with a NetworkManager on it (python-dbusmock with
// NetworkManagerMock.py) that a test can stop and start again (a new owner of
// the name, with nothing active), pause (SIGSTOP) and resume, and populate with
// devices, profiles and traffic. The bus outlives the NetworkManagers on it;
// everything ends with the world.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>

namespace orvelta::test {

// NetworkManager's a{sa{sv}} settings of one profile.
using TNmWorldSettings = QMap<QString, QVariantMap>;

// A link a NetworkManager finds up when it starts, as one that restarts finds
// the links it left up: its device, its profile and its counters.
struct TNmWorldLink {
    QString Device; // the device's name in its path
    QString Iface;
    QString IpIface;
    uint DeviceType = 0;
    QString ProfileId; // a profile as AddProfile makes it
    QString ProfileType;
    TNmWorldSettings Extra;
    quint64 Rx = 0;
    quint64 Tx = 0;
};

class TNetworkManagerWorld {
public:
    // Starts the bus; with startNetworkManager, NetworkManager too.
    explicit TNetworkManagerWorld(bool startNetworkManager = true);
    ~TNetworkManagerWorld();
    TNetworkManagerWorld(const TNetworkManagerWorld&) = delete;
    TNetworkManagerWorld& operator=(const TNetworkManagerWorld&) = delete;

    // Why the world could not be built (no dbus-daemon or dbusmock); empty when it stands.
    QString Missing() const { return m_missing; }
    QString Address() const { return m_address; }
    // The test's own connection (as nmcli's would be).
    QDBusConnection& Bus() { return m_bus; }
    // A new connection for the program under test.
    QDBusConnection NewConnection();

    // A fresh NetworkManager takes the name: nothing is known to it but the
    // links it finds up.
    bool Start(const QList<TNmWorldLink>& upLinks = {});
    // NetworkManager ends and its name leaves the bus.
    void Stop();
    void Pause();
    void Resume();
    bool Running() const { return m_nm.state() != QProcess::NotRunning; }

    // Populating (every call waits for NetworkManager's answer).
    QDBusMessage Call(const QString& path, const QString& iface, const QString& method, const QVariantList& args = {});
    // NMDeviceType 1 ethernet, 5 bluetooth, 8 modem; ipIface e.g. "ppp0".
    QString AddDevice(const QString& name, const QString& iface, const QString& ipIface, uint deviceType);
    // A profile with uuid "<id>-uuid" unless extra names one; extra adds settings.
    QString AddProfile(const QString& id, const QString& type, const TNmWorldSettings& extra = {});
    // Activates a profile as another program would; returns the active connection.
    QString Activate(const QString& profile);
    void Drop(const QString& active);
    // The counters of the device's current link (published per RefreshRateMs).
    void SetTraffic(const QString& device, quint64 rx, quint64 tx);

    // Reading.
    QVariant Property(const QString& path, const QString& iface, const QString& name);
    QStringList ActivePaths();
    TNmWorldSettings Settings(const QString& profile);
    TNmWorldSettings SuppliedSecrets(const QString& profile);
    QStringList SecretAgents();
    // How often NetworkManager's manager was asked for a method.
    qsizetype Calls(const QString& method);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_nm;
    QString m_address;
    QString m_missing;
    QDBusConnection m_bus{QString()};
};

} // namespace orvelta::test
