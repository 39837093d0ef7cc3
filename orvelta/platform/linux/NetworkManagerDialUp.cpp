#include "NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

#include <memory>
#include <utility>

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

// NetworkManager answers property reads and settings calls within
// milliseconds; one that has not answered in ten seconds hangs. Only the
// first enumeration of the phonebook ever waits this long (the wizard and the
// editor ask for it, never the tick); everything else gives up on an answer
// after this time without having waited for it.
constexpr int kCallTimeoutMs = 10000;
// ActivateConnection answers once NetworkManager has taken the request, which
// can include asking a secret agent; the link itself comes up later.
constexpr int kActivateTimeoutMs = 30000;
// How often NetworkManager refreshes the device statistics once asked to:
// once a tick.
constexpr uint kStatisticsRefreshMs = 1000;

// NMActiveConnectionState
constexpr uint kActivated = 2;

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

QStringList ToStrings(const QList<QDBusObjectPath>& paths) {
    QStringList out;
    for (const QDBusObjectPath& p : paths)
        out << p.path();
    return out;
}

bool IsReply(const QDBusMessage& m) {
    return m.type() == QDBusMessage::ReplyMessage && !m.arguments().isEmpty();
}

QVariantMap ToMap(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

TNmSettings ToSettings(const QDBusMessage& reply) {
    return qdbus_cast<TNmSettings>(reply.arguments().first().value<QDBusArgument>());
}

// The setting of a profile type that holds its login.
QString LoginSetting(const QString& type) {
    if (type == QLatin1String("pppoe") || type == QLatin1String("gsm") || type == QLatin1String("cdma") ||
        type == QLatin1String("adsl"))
        return type;
    return {};
}

QDBusMessage MethodCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return m;
}

} // namespace

TNetworkManagerDialUp::TNetworkManagerDialUp(const QDBusConnection& bus, QObject* parent)
    : TDialUp(parent), m_bus(bus) {
    RegisterTypes();
    // Any object of NetworkManager: the manager's list of active connections,
    // an active connection's state and devices, a device's interface and
    // counters.
    m_bus.connect(kService, QString(), kPropertiesIface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnPropertiesChanged(QDBusMessage)));
    m_bus.connect(kService, kSettingsPath, kSettingsIface, QStringLiteral("NewConnection"), this,
                  SLOT(OnProfilesChanged()));
    m_bus.connect(kService, kSettingsPath, kSettingsIface, QStringLiteral("ConnectionRemoved"), this,
                  SLOT(OnProfilesChanged()));
    m_bus.connect(kService, QString(), kConnectionIface, QStringLiteral("Updated"), this, SLOT(OnProfilesChanged()));
    RequestActiveConnections();
    RequestProfiles();
}

bool TNetworkManagerDialUp::Available(const QDBusConnection& bus) {
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

bool TNetworkManagerDialUp::IsDialUpType(const QString& type) {
    return !LoginSetting(type).isEmpty();
}

void TNetworkManagerDialUp::CallAsync(const QString& path, const QString& interface, const QString& method,
                                      const QVariantList& args, int timeoutMs, TOnReply onReply) {
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(MethodCall(path, interface, method, args), timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, onReply = std::move(onReply)](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                if (onReply)
                    onReply(watcher->reply());
            });
}

// --- What is known: active connections, their devices and counters

void TNetworkManagerDialUp::RequestActiveConnections() {
    CallAsync(kManagerPath, kPropertiesIface, QStringLiteral("Get"),
              {kManagerIface, QStringLiteral("ActiveConnections")}, kCallTimeoutMs, [this](const QDBusMessage& reply) {
                  if (IsReply(reply))
                      SetActivePaths(ToStrings(ToPathList(reply.arguments().first().value<QDBusVariant>().variant())));
              });
}

void TNetworkManagerDialUp::SetActivePaths(const QStringList& paths) {
    m_activePaths = paths;
    for (auto it = m_actives.begin(); it != m_actives.end();) {
        if (paths.contains(it.key()))
            ++it;
        else
            it = m_actives.erase(it);
    }
    for (const QString& path : paths) {
        if (m_actives.contains(path))
            continue;
        m_actives.insert(path, TActive{});
        CallAsync(path, kPropertiesIface, QStringLiteral("GetAll"), {kActiveIface}, kCallTimeoutMs,
                  [this, path](const QDBusMessage& reply) {
                      if (IsReply(reply))
                          ApplyActive(path, ToMap(reply.arguments().first()));
                  });
    }
}

void TNetworkManagerDialUp::ApplyActive(const QString& path, const QVariantMap& properties) {
    auto it = m_actives.find(path);
    if (it == m_actives.end())
        return; // gone meanwhile
    TActive& a = *it;
    if (properties.contains(QStringLiteral("Id")))
        a.Id = properties.value(QStringLiteral("Id")).toString();
    if (properties.contains(QStringLiteral("Type")))
        a.Type = properties.value(QStringLiteral("Type")).toString();
    if (properties.contains(QStringLiteral("State")))
        a.State = properties.value(QStringLiteral("State")).toUInt();
    if (properties.contains(QStringLiteral("Devices"))) {
        const QList<QDBusObjectPath> devices = ToPathList(properties.value(QStringLiteral("Devices")));
        a.Device = devices.isEmpty() ? QString() : devices.first().path();
    }
    a.Known = a.Known || (!a.Id.isEmpty() && !a.Type.isEmpty());
    const QString device = a.Device;
    if (device.isEmpty() || m_devices.contains(device))
        return;
    m_devices.insert(device, TDevice{});
    for (const QString& iface : {kDeviceIface, kStatisticsIface}) {
        CallAsync(device, kPropertiesIface, QStringLiteral("GetAll"), {iface}, kCallTimeoutMs,
                  [this, device, iface](const QDBusMessage& reply) {
                      if (IsReply(reply))
                          ApplyDevice(device, iface, ToMap(reply.arguments().first()));
                  });
    }
}

void TNetworkManagerDialUp::ApplyDevice(const QString& path, const QString& interface, const QVariantMap& properties) {
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    TDevice& d = *it;
    if (interface == kDeviceIface) {
        if (properties.contains(QStringLiteral("Interface")))
            d.Interface = properties.value(QStringLiteral("Interface")).toString();
        // PPP-based links carry IP on their own interface (ppp0) next to the
        // device's (the modem's tty, the Ethernet port).
        if (properties.contains(QStringLiteral("IpInterface")))
            d.IpInterface = properties.value(QStringLiteral("IpInterface")).toString();
        return;
    }
    if (interface != kStatisticsIface)
        return;
    if (properties.contains(QStringLiteral("RefreshRateMs"))) {
        d.RefreshRateKnown = true;
        d.RefreshRateMs = properties.value(QStringLiteral("RefreshRateMs")).toUInt();
    }
    const bool rx = properties.contains(QStringLiteral("RxBytes"));
    const bool tx = properties.contains(QStringLiteral("TxBytes"));
    if (rx)
        d.Rx = properties.value(QStringLiteral("RxBytes")).toULongLong();
    if (tx)
        d.Tx = properties.value(QStringLiteral("TxBytes")).toULongLong();
    // A signal may carry one of the two; both are known after the first read.
    d.CountersKnown = d.CountersKnown || (rx && tx);
    SwitchOnRefresh(path);
}

void TNetworkManagerDialUp::SwitchOnRefresh(const QString& devicePath) {
    TDevice& d = m_devices[devicePath];
    // NetworkManager refreshes device statistics only while a refresh rate is
    // set; one another program set is left as it is.
    if (!d.RefreshWanted || d.RefreshAsked || !d.RefreshRateKnown || d.RefreshRateMs != 0)
        return;
    d.RefreshAsked = true;
    CallAsync(devicePath, kPropertiesIface, QStringLiteral("Set"),
              {kStatisticsIface, QStringLiteral("RefreshRateMs"),
               QVariant::fromValue(QDBusVariant(QVariant::fromValue(kStatisticsRefreshMs)))},
              kCallTimeoutMs, {});
}

void TNetworkManagerDialUp::OnPropertiesChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 2)
        return;
    const QString interface = args[0].toString();
    const QVariantMap changed = ToMap(args[1]);
    const QString path = message.path();
    if (path == kManagerPath && interface == kManagerIface) {
        if (changed.contains(QStringLiteral("ActiveConnections")))
            SetActivePaths(ToStrings(ToPathList(changed.value(QStringLiteral("ActiveConnections")))));
    } else if (interface == kActiveIface) {
        ApplyActive(path, changed);
    } else if (interface == kDeviceIface || interface == kStatisticsIface) {
        ApplyDevice(path, interface, changed);
    }
}

QList<TActiveConnection> TNetworkManagerDialUp::ListActiveConnections() {
    QList<TActiveConnection> result;
    for (const QString& path : std::as_const(m_activePaths)) {
        const TActive a = m_actives.value(path);
        if (!a.Known || !IsDialUpType(a.Type) || a.State != kActivated)
            continue;
        TActiveConnection c;
        c.EntryName = a.Id;
        c.DeviceType = a.Type;
        c.StatusText = QStringLiteral("Connected");
        c.Handle = path;
        c.CounterSource = a.Device;
        const TDevice d = m_devices.value(a.Device);
        c.DeviceName = d.IpInterface.isEmpty() ? d.Interface : d.IpInterface;
        result << c;
    }
    return result;
}

void TNetworkManagerDialUp::PrepareCounters(const TActiveConnection& connection) {
    if (!m_devices.contains(connection.CounterSource))
        return;
    m_devices[connection.CounterSource].RefreshWanted = true;
    SwitchOnRefresh(connection.CounterSource);
}

bool TNetworkManagerDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    // Once the connection is gone the device's counters are no longer its own.
    if (!m_activePaths.contains(connection.Handle))
        return false;
    const TDevice d = m_devices.value(connection.CounterSource);
    if (!d.CountersKnown)
        return false;
    rx = d.Rx;
    tx = d.Tx;
    return true;
}

// --- The phonebook

namespace {

// One profile from its GetSettings answer; empty Id when it is no dial-up entry.
struct TProfileSettings {
    QString Id;
    QString Type;
};
TProfileSettings ProfileFrom(const QDBusMessage& settingsReply) {
    if (!IsReply(settingsReply))
        return {};
    const QVariantMap connection = ToSettings(settingsReply).value(QStringLiteral("connection"));
    const QString type = connection.value(QStringLiteral("type")).toString();
    if (!TNetworkManagerDialUp::IsDialUpType(type))
        return {};
    return {connection.value(QStringLiteral("id")).toString(), type};
}

} // namespace

void TNetworkManagerDialUp::OnProfilesChanged() {
    RequestProfiles();
}

void TNetworkManagerDialUp::RequestProfiles() {
    const quint64 request = ++m_profilesRequest;
    CallAsync(kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"), {}, kCallTimeoutMs,
              [this, request](const QDBusMessage& reply) {
                  if (request != m_profilesRequest || !IsReply(reply))
                      return;
                  QList<QDBusObjectPath> paths;
                  reply.arguments().first().value<QDBusArgument>() >> paths;
                  // Answers come in any order; the phonebook keeps NetworkManager's.
                  auto found = std::make_shared<QList<TProfile>>(paths.size());
                  auto missing = std::make_shared<qsizetype>(paths.size());
                  auto done = [this, request, found] {
                      if (request != m_profilesRequest)
                          return;
                      m_profiles.clear();
                      for (const TProfile& p : std::as_const(*found)) {
                          if (!p.Id.isEmpty())
                              m_profiles << p;
                      }
                      m_profilesLoaded = true;
                  };
                  if (paths.isEmpty())
                      done();
                  for (qsizetype i = 0; i < paths.size(); ++i) {
                      const QString path = paths[i].path();
                      CallAsync(path, kConnectionIface, QStringLiteral("GetSettings"), {}, kCallTimeoutMs,
                                [found, missing, done, i, path](const QDBusMessage& settings) {
                                    const TProfileSettings p = ProfileFrom(settings);
                                    (*found)[i] = TProfile{path, p.Id, p.Type};
                                    if (--*missing == 0)
                                        done();
                                });
                  }
              });
}

const QList<TNetworkManagerDialUp::TProfile>& TNetworkManagerDialUp::KnownProfiles() {
    if (m_profilesLoaded)
        return m_profiles;
    // Asked for before the first answers arrived (the wizard enumerates at
    // program start): ask and wait this once. The tick never gets here.
    ++m_profilesRequest; // the answers still under way are older
    m_profiles.clear();
    const QDBusReply<QList<QDBusObjectPath>> paths = m_bus.call(
        MethodCall(kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"), {}), QDBus::Block, kCallTimeoutMs);
    if (!paths.isValid())
        return m_profiles; // stays unloaded: asked again next time
    for (const QDBusObjectPath& path : paths.value()) {
        const TProfileSettings p =
            ProfileFrom(m_bus.call(MethodCall(path.path(), kConnectionIface, QStringLiteral("GetSettings"), {}),
                                   QDBus::Block, kCallTimeoutMs));
        if (!p.Id.isEmpty())
            m_profiles << TProfile{path.path(), p.Id, p.Type};
    }
    m_profilesLoaded = true;
    return m_profiles;
}

QStringList TNetworkManagerDialUp::ListEntries() {
    QStringList entries;
    for (const TProfile& p : KnownProfiles())
        entries << p.Id;
    return entries;
}

// --- Dialling and hanging up

bool TNetworkManagerDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    TProfile profile;
    for (const TProfile& p : KnownProfiles()) {
        if (p.Id == entry) {
            profile = p;
            break;
        }
    }
    if (profile.Path.isEmpty())
        return false;
    const quint64 attempt = ++m_dialAttempt;
    m_dialledActivePath.clear();

    const QString setting = LoginSetting(profile.Type);
    const bool setUser = credentials.HasUserName && !credentials.UserName.isEmpty();
    const bool setPassword = credentials.HasPassword && !credentials.Password.isEmpty();
    if (!setUser && !setPassword) {
        ActivateProfile(profile.Path, entry, attempt);
        return true;
    }
    // The login goes into the profile first: read its settings, change the
    // login setting, write them back, then activate.
    CallAsync(profile.Path, kConnectionIface, QStringLiteral("GetSettings"), {}, kCallTimeoutMs,
              [this, profile, setting, credentials, setUser, setPassword, entry, attempt](const QDBusMessage& reply) {
                  if (attempt != m_dialAttempt)
                      return; // hung up meanwhile
                  if (!IsReply(reply)) {
                      DialFailed(entry);
                      return;
                  }
                  // Values of other settings come back as they were read (Qt
                  // passes received D-Bus values through unchanged), so the
                  // update keeps them.
                  TNmSettings settings = ToSettings(reply);
                  QVariantMap& login = settings[setting];
                  if (setUser)
                      login.insert(QStringLiteral("username"), credentials.UserName);
                  if (setPassword) {
                      login.insert(QStringLiteral("password"), credentials.Password);
                      // 0: NetworkManager stores the secret itself (root-only),
                      // so it is available when the link is brought up.
                      login.insert(QStringLiteral("password-flags"), QVariant::fromValue(uint(0)));
                  }
                  CallAsync(profile.Path, kConnectionIface, QStringLiteral("Update"), {QVariant::fromValue(settings)},
                            kCallTimeoutMs, [this, profile, entry, attempt](const QDBusMessage& updated) {
                                if (attempt != m_dialAttempt)
                                    return;
                                if (updated.type() != QDBusMessage::ReplyMessage)
                                    DialFailed(entry);
                                else
                                    ActivateProfile(profile.Path, entry, attempt);
                            });
              });
    return true;
}

void TNetworkManagerDialUp::ActivateProfile(const QString& profilePath, const QString& entry, quint64 attempt) {
    // No device and no specific object: NetworkManager picks the device the
    // profile fits.
    const QVariantList args{QVariant::fromValue(QDBusObjectPath(profilePath)),
                            QVariant::fromValue(QDBusObjectPath("/")), QVariant::fromValue(QDBusObjectPath("/"))};
    CallAsync(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"), args, kActivateTimeoutMs,
              [this, entry, attempt](const QDBusMessage& reply) {
                  if (!IsReply(reply)) {
                      if (attempt == m_dialAttempt)
                          DialFailed(entry);
                      return;
                  }
                  const QString activePath = reply.arguments().first().value<QDBusObjectPath>().path();
                  if (attempt != m_dialAttempt) {
                      // Hung up while NetworkManager took the request.
                      Deactivate(activePath);
                      return;
                  }
                  m_dialledActivePath = activePath;
              });
}

void TNetworkManagerDialUp::HangUpEntry(const QString&) {
    ++m_dialAttempt; // an attempt still under way stops at its next answer
    const QString activePath = std::exchange(m_dialledActivePath, QString());
    if (!activePath.isEmpty())
        Deactivate(activePath);
}

void TNetworkManagerDialUp::Deactivate(const QString& activePath) {
    // The connection leaves the list of active ones when it is down, which
    // the ticks that follow see.
    CallAsync(kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"),
              {QVariant::fromValue(QDBusObjectPath(activePath))}, kCallTimeoutMs, {});
}

} // namespace orvelta
