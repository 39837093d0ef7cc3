#include "NetworkManagerDialUp.h"

#include "../CommandRunner.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace orvelta {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kStatisticsIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Statistics");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

// NMActiveConnectionState
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;

void RegisterTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<TNmSettings>();
        return true;
    }();
    (void)done;
}

QList<QDBusObjectPath> ToPathList(const QVariant& v) {
    QList<QDBusObjectPath> paths;
    if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> paths;
    else
        paths = qvariant_cast<QList<QDBusObjectPath>>(v);
    return paths;
}

// The setting of a profile type that holds its login.
QString LoginSetting(const QString& type) {
    if (type == QLatin1String("pppoe") || type == QLatin1String("gsm") || type == QLatin1String("cdma") ||
        type == QLatin1String("adsl"))
        return type;
    return {};
}

} // namespace

TNetworkManagerDialUp::TNetworkManagerDialUp(const QDBusConnection& bus, QObject* parent)
    : TDialUp(parent), m_bus(bus) {
    RegisterTypes();
}

bool TNetworkManagerDialUp::Available(const QDBusConnection& bus) {
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

bool TNetworkManagerDialUp::IsDialUpType(const QString& type) {
    return !LoginSetting(type).isEmpty();
}

QVariant TNetworkManagerDialUp::Property(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kPropertiesIface, QStringLiteral("Get"));
    msg << interface << name;
    const QDBusMessage reply = m_bus.call(msg, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QList<TNetworkManagerDialUp::TProfile> TNetworkManagerDialUp::Profiles() {
    QList<TProfile> profiles;
    QDBusMessage list =
        QDBusMessage::createMethodCall(kService, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"));
    const QDBusReply<QList<QDBusObjectPath>> paths = m_bus.call(list, QDBus::Block, 10000);
    if (!paths.isValid())
        return profiles;
    for (const QDBusObjectPath& path : paths.value()) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(kService, path.path(), kConnectionIface, QStringLiteral("GetSettings"));
        const QDBusReply<TNmSettings> settings = m_bus.call(get, QDBus::Block, 10000);
        if (!settings.isValid())
            continue;
        const QVariantMap connection = settings.value().value(QStringLiteral("connection"));
        TProfile p;
        p.Path = path.path();
        p.Id = connection.value(QStringLiteral("id")).toString();
        p.Type = connection.value(QStringLiteral("type")).toString();
        if (IsDialUpType(p.Type) && !p.Id.isEmpty())
            profiles << p;
    }
    return profiles;
}

QStringList TNetworkManagerDialUp::ListEntries() {
    QStringList entries;
    for (const TProfile& p : Profiles())
        entries << p.Id;
    return entries;
}

QList<TActiveConnection> TNetworkManagerDialUp::ListActiveConnections() {
    QList<TActiveConnection> result;
    const QList<QDBusObjectPath> active =
        ToPathList(Property(kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    for (const QDBusObjectPath& path : active) {
        const QString type = Property(path.path(), kActiveIface, QStringLiteral("Type")).toString();
        if (!IsDialUpType(type))
            continue;
        if (Property(path.path(), kActiveIface, QStringLiteral("State")).toUInt() != kActivated)
            continue;
        TActiveConnection c;
        c.EntryName = Property(path.path(), kActiveIface, QStringLiteral("Id")).toString();
        c.DeviceType = type;
        c.StatusText = QStringLiteral("Connected");
        c.Handle = path.path();
        const QList<QDBusObjectPath> devices =
            ToPathList(Property(path.path(), kActiveIface, QStringLiteral("Devices")));
        if (!devices.isEmpty()) {
            const QString device = devices.first().path();
            c.CounterSource = device;
            // PPP-based links carry IP on their own interface (ppp0) next to
            // the device's (the modem's tty, the Ethernet port).
            c.DeviceName = Property(device, kDeviceIface, QStringLiteral("IpInterface")).toString();
            if (c.DeviceName.isEmpty())
                c.DeviceName = Property(device, kDeviceIface, QStringLiteral("Interface")).toString();
        }
        result << c;
    }
    return result;
}

bool TNetworkManagerDialUp::ApplyCredentials(const TProfile& profile, const TCredentials& credentials) {
    const QString setting = LoginSetting(profile.Type);
    const bool setUser = credentials.HasUserName && !credentials.UserName.isEmpty();
    const bool setPassword = credentials.HasPassword && !credentials.Password.isEmpty();
    if (setting.isEmpty() || (!setUser && !setPassword))
        return true;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, profile.Path, kConnectionIface, QStringLiteral("GetSettings"));
    const QDBusReply<TNmSettings> reply = m_bus.call(get, QDBus::Block, 10000);
    if (!reply.isValid())
        return false;
    // Values of other settings come back as they were read (Qt passes
    // received D-Bus values through unchanged), so the update keeps them.
    TNmSettings settings = reply.value();
    QVariantMap& login = settings[setting];
    if (setUser)
        login.insert(QStringLiteral("username"), credentials.UserName);
    if (setPassword) {
        login.insert(QStringLiteral("password"), credentials.Password);
        // 0: NetworkManager stores the secret itself (root-only), so it is
        // available when the link is brought up.
        login.insert(QStringLiteral("password-flags"), QVariant::fromValue(uint(0)));
    }
    QDBusMessage update =
        QDBusMessage::createMethodCall(kService, profile.Path, kConnectionIface, QStringLiteral("Update"));
    update << QVariant::fromValue(settings);
    const QDBusMessage answer = m_bus.call(update, QDBus::Block, 10000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

bool TNetworkManagerDialUp::ActiveConnectionPresent(const QString& activePath) {
    const QList<QDBusObjectPath> active =
        ToPathList(Property(kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    for (const QDBusObjectPath& p : active) {
        if (p.path() == activePath)
            return true;
    }
    return false;
}

bool TNetworkManagerDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    const QList<TProfile> profiles = Profiles();
    const TProfile* profile = nullptr;
    for (const TProfile& p : profiles) {
        if (p.Id == entry) {
            profile = &p;
            break;
        }
    }
    if (profile == nullptr || !ApplyCredentials(*profile, credentials))
        return false;
    QDBusMessage activate =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"));
    // No device and no specific object: NetworkManager picks the device the
    // profile fits.
    activate << QVariant::fromValue(QDBusObjectPath(profile->Path)) << QVariant::fromValue(QDBusObjectPath("/"))
             << QVariant::fromValue(QDBusObjectPath("/"));
    const QDBusReply<QDBusObjectPath> reply = m_bus.call(activate, QDBus::Block, 30000);
    if (!reply.isValid())
        return false;
    const QString activePath = reply.value().path();
    m_dialledActivePath = activePath;
    uint state = 0;
    WaitUntil(
        [&] {
            if (!ActiveConnectionPresent(activePath)) {
                state = kDeactivated;
                return true;
            }
            state = Property(activePath, kActiveIface, QStringLiteral("State")).toUInt();
            return state == kActivated || state >= kDeactivated;
        },
        m_timeoutMs);
    return state == kActivated;
}

void TNetworkManagerDialUp::HangUpEntry(const QString&) {
    const QString activePath = m_dialledActivePath;
    m_dialledActivePath.clear();
    if (activePath.isEmpty())
        return;
    QDBusMessage deactivate =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"));
    deactivate << QVariant::fromValue(QDBusObjectPath(activePath));
    m_bus.call(deactivate, QDBus::Block, 30000);
    WaitUntil([&] { return !ActiveConnectionPresent(activePath); }, m_timeoutMs);
}

void TNetworkManagerDialUp::PrepareCounters(const TActiveConnection& connection) {
    if (connection.CounterSource.isEmpty())
        return;
    // NetworkManager refreshes device statistics only while a refresh rate is set.
    if (Property(connection.CounterSource, kStatisticsIface, QStringLiteral("RefreshRateMs")).toUInt() != 0)
        return;
    QDBusMessage set =
        QDBusMessage::createMethodCall(kService, connection.CounterSource, kPropertiesIface, QStringLiteral("Set"));
    set << kStatisticsIface << QStringLiteral("RefreshRateMs") << QVariant::fromValue(QDBusVariant(uint(1000)));
    m_bus.call(set, QDBus::Block, 10000);
}

bool TNetworkManagerDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    if (connection.CounterSource.isEmpty() || !ActiveConnectionPresent(connection.Handle))
        return false;
    const QVariant r = Property(connection.CounterSource, kStatisticsIface, QStringLiteral("RxBytes"));
    const QVariant t = Property(connection.CounterSource, kStatisticsIface, QStringLiteral("TxBytes"));
    if (!r.isValid() || !t.isValid())
        return false;
    rx = r.toULongLong();
    tx = t.toULongLong();
    return true;
}

} // namespace orvelta
