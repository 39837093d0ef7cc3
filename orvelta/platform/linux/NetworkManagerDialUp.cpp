#include "NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <algorithm>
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
const QString kAgentManagerPath = QStringLiteral("/org/freedesktop/NetworkManager/AgentManager");
const QString kAgentManagerIface = QStringLiteral("org.freedesktop.NetworkManager.AgentManager");
const QString kAgentPath = QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent");
const QString kAgentIface = QStringLiteral("org.freedesktop.NetworkManager.SecretAgent");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
// The name this program's secret agent registers under.
const QString kAgentIdentifier = QStringLiteral("org.orvelta.dialup");

const QString kUnreachable = QStringLiteral("NetworkManager ist nicht erreichbar");
const QString kNotAnswering = QStringLiteral("NetworkManager antwortet nicht");

// ActivateConnection answers once NetworkManager has taken the request; the
// link itself comes up later.
constexpr int kActivateTimeoutMs = 30000;
// How often NetworkManager refreshes the device statistics once asked to:
// once a tick.
constexpr uint kStatisticsRefreshMs = 1000;

// NMActiveConnectionState
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;
// NMSecretAgentGetSecretsFlags: the secrets given before were wrong.
constexpr uint kRequestNew = 0x2;

// A link is "<active connection path>#<profile UUID>": NetworkManager may give
// a later connection the path of an earlier one.
constexpr QChar kHandleSeparator = QLatin1Char('#');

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

bool TimedOut(const QDBusMessage& m) {
    return m.type() == QDBusMessage::ErrorMessage &&
           (m.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            m.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

QVariantMap ToMap(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

TNmSettings ToSettings(const QDBusMessage& reply) {
    return qdbus_cast<TNmSettings>(reply.arguments().first().value<QDBusArgument>());
}

// Profile types whose login lives in a setting of the same name.
bool IsPlainDialUpType(const QString& type) {
    return type == QLatin1String("pppoe") || type == QLatin1String("gsm") || type == QLatin1String("cdma") ||
           type == QLatin1String("adsl");
}

QDBusMessage MethodCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return m;
}

} // namespace

// The secret agent NetworkManager asks for a profile's secrets while it
// activates it. It hands out the login of the dial under way, only to
// NetworkManager itself, only for that profile's login setting and only once
// per attempt; every other request gets "no secrets", so the next agent (the
// desktop's keyring) answers as if this one were not there.
class TNmSecretAgent : public QDBusVirtualObject {
public:
    explicit TNmSecretAgent(TNetworkManagerDialUp& dialUp) : m_dialUp(dialUp) {}

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.NetworkManager.SecretAgent\">"
                              "<method name=\"GetSecrets\">"
                              "<arg name=\"connection\" type=\"a{sa{sv}}\" direction=\"in\"/>"
                              "<arg name=\"connection_path\" type=\"o\" direction=\"in\"/>"
                              "<arg name=\"setting_name\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"hints\" type=\"as\" direction=\"in\"/>"
                              "<arg name=\"flags\" type=\"u\" direction=\"in\"/>"
                              "<arg name=\"secrets\" type=\"a{sa{sv}}\" direction=\"out\"/>"
                              "</method>"
                              "<method name=\"CancelGetSecrets\">"
                              "<arg name=\"connection_path\" type=\"o\" direction=\"in\"/>"
                              "<arg name=\"setting_name\" type=\"s\" direction=\"in\"/>"
                              "</method>"
                              "<method name=\"SaveSecrets\">"
                              "<arg name=\"connection\" type=\"a{sa{sv}}\" direction=\"in\"/>"
                              "<arg name=\"connection_path\" type=\"o\" direction=\"in\"/>"
                              "</method>"
                              "<method name=\"DeleteSecrets\">"
                              "<arg name=\"connection\" type=\"a{sa{sv}}\" direction=\"in\"/>"
                              "<arg name=\"connection_path\" type=\"o\" direction=\"in\"/>"
                              "</method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kAgentIface)
            return false;
        // Anyone on the bus can call an exported object: only the
        // NetworkManager this component follows gets an answer.
        if (m_dialUp.m_owner.isEmpty() || message.service() != m_dialUp.m_owner) {
            connection.send(message.createErrorReply(kAgentIface + QStringLiteral(".PermissionDenied"),
                                                     QStringLiteral("Only NetworkManager may ask this agent.")));
            return true;
        }
        if (message.member() != QLatin1String("GetSecrets")) {
            // Nothing is stored by this agent, so nothing to save, delete or
            // cancel.
            connection.send(message.createReply());
            return true;
        }
        const QVariantList args = message.arguments();
        const QString path = args.value(1).value<QDBusObjectPath>().path();
        const QString setting = args.value(2).toString();
        const uint flags = args.value(4).toUInt();
        TNetworkManagerDialUp::TLogin& login = m_dialUp.m_login;
        if (login.Password.isEmpty() || path != login.ProfilePath || setting != login.Setting ||
            (flags & kRequestNew) != 0) {
            connection.send(message.createErrorReply(kAgentIface + QStringLiteral(".NoSecrets"),
                                                     QStringLiteral("No secrets for this connection.")));
            return true;
        }
        TNmSettings secrets;
        secrets[setting] = QVariantMap{{QStringLiteral("password"), login.Password}};
        // Once: a second request for the same attempt means the password did
        // not work, and a loop of wrong answers helps no one.
        login.Password.clear();
        connection.send(message.createReply(QVariant::fromValue(secrets)));
        return true;
    }

private:
    TNetworkManagerDialUp& m_dialUp;
};

TNetworkManagerDialUp::TNetworkManagerDialUp(const QDBusConnection& bus, QObject* parent)
    : TDialUp(parent), m_bus(bus), m_agent(std::make_unique<TNmSecretAgent>(*this)) {
    RegisterTypes();
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &TNetworkManagerDialUp::ReadEverything);
    m_hold.setSingleShot(true);
    m_hold.setInterval(kRestartHoldMs);
    // No NetworkManager has shown the links since: they are gone for the
    // ticks that follow.
    connect(&m_hold, &QTimer::timeout, this, [this] { m_held.clear(); });
    if (!m_bus.isConnected()) {
        m_ownerKnown = true; // no bus, no NetworkManager
        return;
    }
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
    m_agentExported = m_bus.registerVirtualObject(kAgentPath, m_agent.get());

    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { OnOwnerChanged(newOwner); });
    // Who owns the name now; the bus answers, not NetworkManager.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << kService;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        if (m_ownerKnown)
            return; // the watcher told first
        const QDBusMessage reply = watcher->reply();
        OnOwnerChanged(IsReply(reply) ? reply.arguments().first().toString() : QString());
    });
}

TNetworkManagerDialUp::~TNetworkManagerDialUp() {
    if (!m_agentExported)
        return;
    m_bus.unregisterObject(kAgentPath);
    if (!m_owner.isEmpty())
        m_bus.send(MethodCall(kAgentManagerPath, kAgentManagerIface, QStringLiteral("Unregister"), {}));
}

bool TNetworkManagerDialUp::Available(const QDBusConnection& bus) {
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

QString TNetworkManagerDialUp::LoginSetting(const TNmSettings& settings) {
    const QString type = settings.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString();
    if (IsPlainDialUpType(type))
        return type;
    // Dial-up over a phone paired by Bluetooth: the login is in the mobile
    // broadband setting the profile carries.
    if (type == QLatin1String("bluetooth") &&
        settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString() == QLatin1String("dun")) {
        return settings.contains(QStringLiteral("cdma")) ? QStringLiteral("cdma") : QStringLiteral("gsm");
    }
    return {};
}

QString TNetworkManagerDialUp::StatusText() const {
    if (!m_ownerKnown)
        return kNotAnswering; // the bus is being asked
    if (m_owner.isEmpty())
        return kUnreachable;
    if (m_notAnswering || !m_profilesLoaded)
        return kNotAnswering;
    return {};
}

void TNetworkManagerDialUp::CallAsync(const QString& path, const QString& interface, const QString& method,
                                      const QVariantList& args, int timeoutMs, TOnReply onReply) {
    const quint64 generation = m_generation;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(MethodCall(path, interface, method, args), timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation, onReply = std::move(onReply)](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                if (generation != m_generation)
                    return; // asked of a NetworkManager that has gone since
                const QDBusMessage reply = watcher->reply();
                if (TimedOut(reply)) {
                    SetNotAnswering(true);
                    if (!m_retry.isActive())
                        m_retry.start();
                } else {
                    SetNotAnswering(false);
                }
                if (onReply)
                    onReply(reply);
            });
}

void TNetworkManagerDialUp::SetNotAnswering(bool notAnswering) {
    if (m_notAnswering == notAnswering)
        return;
    m_notAnswering = notAnswering;
    emit OnPhonebookChanged();
}

// --- Following NetworkManager's bus name

void TNetworkManagerDialUp::OnOwnerChanged(const QString& owner) {
    if (m_ownerKnown && owner == m_owner)
        return;
    HoldLinks();
    Forget();
    m_owner = owner;
    m_ownerKnown = true;
    if (!m_owner.isEmpty()) {
        if (m_agentExported) {
            CallAsync(kAgentManagerPath, kAgentManagerIface, QStringLiteral("Register"), {kAgentIdentifier},
                      kCallTimeoutMs, {});
        }
        ReadEverything();
    }
    emit OnPhonebookChanged();
}

void TNetworkManagerDialUp::Forget() {
    // What an earlier NetworkManager said is void: its active connections
    // are gone, and a later one may give other connections their paths.
    ++m_generation;
    m_retry.stop();
    m_notAnswering = false;
    m_activePaths.clear();
    m_activesListed = false;
    m_actives.clear();
    m_devices.clear();
    m_profiles.clear();
    m_profilesLoaded = false;
    ++m_profilesRequest;
    m_dialledActivePath.clear();
    m_login = {};
}

void TNetworkManagerDialUp::ReadEverything() {
    if (m_owner.isEmpty())
        return;
    RequestActiveConnections();
    RequestProfiles();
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
    m_activesListed = true;
    for (auto it = m_actives.begin(); it != m_actives.end();) {
        if (paths.contains(it.key()))
            ++it;
        else
            it = m_actives.erase(it);
    }
    if (!m_dialledActivePath.isEmpty() && !paths.contains(m_dialledActivePath))
        DialledGone();
    // Every one is read again: a path that left and came back between two
    // lists may be another connection now.
    for (const QString& path : paths) {
        if (!m_actives.contains(path))
            m_actives.insert(path, TActive{});
        RequestActive(path);
    }
    ResolveHeld();
}

void TNetworkManagerDialUp::RequestActive(const QString& path) {
    const quint64 signalsBefore = m_actives.value(path).Signals;
    CallAsync(path, kPropertiesIface, QStringLiteral("GetAll"), {kActiveIface}, kCallTimeoutMs,
              [this, path, signalsBefore](const QDBusMessage& reply) {
                  auto it = m_actives.find(path);
                  if (!IsReply(reply) || it == m_actives.end())
                      return;
                  // A signal came between question and answer, and the
                  // answer may be the older of the two: ask again.
                  if (it->Signals != signalsBefore)
                      RequestActive(path);
                  else
                      ApplyActive(path, ToMap(reply.arguments().first()));
              });
}

void TNetworkManagerDialUp::ApplyActive(const QString& path, const QVariantMap& properties) {
    auto it = m_actives.find(path);
    if (it == m_actives.end())
        return; // gone meanwhile
    TActive& a = *it;
    const QString uuid = properties.value(QStringLiteral("Uuid")).toString();
    if (properties.contains(QStringLiteral("Uuid")) && uuid != a.Uuid && !a.Uuid.isEmpty()) {
        // Another connection than the one known under this path.
        const quint64 signalCount = a.Signals;
        a = TActive{};
        a.Signals = signalCount;
    }
    if (properties.contains(QStringLiteral("Uuid")))
        a.Uuid = uuid;
    if (properties.contains(QStringLiteral("Id")))
        a.Id = properties.value(QStringLiteral("Id")).toString();
    if (properties.contains(QStringLiteral("Type")))
        a.Type = properties.value(QStringLiteral("Type")).toString();
    if (properties.contains(QStringLiteral("State")))
        a.State = properties.value(QStringLiteral("State")).toUInt();
    const bool wasKnown = a.Known;
    a.Known = !a.Uuid.isEmpty() && !a.Id.isEmpty() && !a.Type.isEmpty();
    QString device = a.Device;
    if (properties.contains(QStringLiteral("Devices"))) {
        const QList<QDBusObjectPath> devices = ToPathList(properties.value(QStringLiteral("Devices")));
        device = devices.isEmpty() ? QString() : devices.first().path();
    }
    if (device != a.Device || (a.Known && !wasKnown)) {
        // A new link: its counters are read before they count, and they
        // count from what they are then.
        a.Device = device;
        a.CounterSource.clear();
        a.Counts = {};
        if (!device.isEmpty())
            RequestDevice(device);
    }
    if (path == m_dialledActivePath && a.State == kActivated) {
        m_dialledUp = true;
        FinishLogin();
    } else if (path == m_dialledActivePath && a.State == kDeactivated) {
        DialledGone();
    }
    if (!a.Device.isEmpty() && IsDialUp(a))
        SwitchOnRefresh(a.Device);
    ResolveHeld();
}

void TNetworkManagerDialUp::RequestDevice(const QString& devicePath) {
    // Seen anew: nothing known of it counts until it is read again; answers
    // to earlier reads are older.
    TDevice& d = m_devices[devicePath];
    const quint64 signalCount = d.Signals + 1;
    d = TDevice{};
    d.Signals = signalCount;
    ReadDevice(devicePath, kDeviceIface);
    ReadDevice(devicePath, kStatisticsIface);
}

void TNetworkManagerDialUp::ReadDevice(const QString& devicePath, const QString& iface) {
    const quint64 signalsBefore = m_devices.value(devicePath).Signals;
    CallAsync(devicePath, kPropertiesIface, QStringLiteral("GetAll"), {iface}, kCallTimeoutMs,
              [this, devicePath, iface, signalsBefore](const QDBusMessage& reply) {
                  auto it = m_devices.find(devicePath);
                  if (!IsReply(reply) || it == m_devices.end())
                      return;
                  // Counters older than a signal applied meanwhile would
                  // look like counters that fell: ask again.
                  if (it->Signals != signalsBefore)
                      ReadDevice(devicePath, iface);
                  else
                      ApplyDevice(devicePath, iface, ToMap(reply.arguments().first()));
              });
}

void TNetworkManagerDialUp::ApplyDevice(const QString& path, const QString& interface, const QVariantMap& properties) {
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    TDevice& d = *it;
    if (interface == kDeviceIface) {
        if (properties.contains(QStringLiteral("Interface"))) {
            d.Interface = properties.value(QStringLiteral("Interface")).toString();
            d.InterfaceKnown = true;
        }
        // PPP-based links carry IP on their own interface (ppp0) next to the
        // device's (the modem's tty, the Ethernet port).
        if (properties.contains(QStringLiteral("IpInterface")))
            d.IpInterface = properties.value(QStringLiteral("IpInterface")).toString();
        ResolveHeld();
        return;
    }
    if (interface != kStatisticsIface)
        return;
    if (properties.contains(QStringLiteral("RefreshRateMs"))) {
        d.RefreshRateKnown = true;
        d.RefreshRateMs = properties.value(QStringLiteral("RefreshRateMs")).toUInt();
        // Seen on: the next time it is seen at 0 it is switched on again.
        if (d.RefreshRateMs != 0)
            d.RefreshAsked = false;
    }
    const bool rx = properties.contains(QStringLiteral("RxBytes"));
    const bool tx = properties.contains(QStringLiteral("TxBytes"));
    if (rx)
        d.Rx = properties.value(QStringLiteral("RxBytes")).toULongLong();
    if (tx)
        d.Tx = properties.value(QStringLiteral("TxBytes")).toULongLong();
    // A signal may carry one of the two; both are known after the first read.
    d.CountersKnown = d.CountersKnown || (rx && tx);
    for (const TActive& a : std::as_const(m_actives)) {
        if (a.Device == path && IsDialUp(a)) {
            SwitchOnRefresh(path);
            break;
        }
    }
}

bool TNetworkManagerDialUp::IsDialUp(const TActive& active) const {
    if (!active.Known)
        return false;
    if (IsPlainDialUpType(active.Type))
        return true;
    // Bluetooth is dial-up only for a DUN profile of the phonebook.
    for (const TProfile& p : m_profiles) {
        if (p.Uuid == active.Uuid)
            return true;
    }
    return false;
}

void TNetworkManagerDialUp::SwitchOnRefresh(const QString& devicePath) {
    auto it = m_devices.find(devicePath);
    if (it == m_devices.end())
        return;
    TDevice& d = *it;
    // NetworkManager refreshes device statistics only while a refresh rate is
    // set; one another program set is left as it is. Desktop network panels
    // set it to 0 when they close, also during a call: each time it is seen
    // at 0 it is asked for once, until it is seen on again.
    if (d.RefreshAsked || !d.RefreshRateKnown || d.RefreshRateMs != 0)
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
        if (auto it = m_actives.find(path); it != m_actives.end())
            ++it->Signals;
        ApplyActive(path, changed);
    } else if (interface == kDeviceIface || interface == kStatisticsIface) {
        if (auto it = m_devices.find(path); it != m_devices.end())
            ++it->Signals;
        ApplyDevice(path, interface, changed);
    }
}

TActiveConnection TNetworkManagerDialUp::LinkOf(const QString& path, const TActive& a) const {
    TActiveConnection c;
    c.EntryName = a.Id;
    c.DeviceType = a.Type;
    c.StatusText = QStringLiteral("Connected");
    c.Handle = a.Handle.isEmpty() ? path + kHandleSeparator + a.Uuid : a.Handle;
    c.CounterSource = a.CounterSource.isEmpty() ? a.Device : a.CounterSource;
    const TDevice d = m_devices.value(a.Device);
    c.DeviceName = d.IpInterface.isEmpty() ? d.Interface : d.IpInterface;
    return c;
}

QList<TActiveConnection> TNetworkManagerDialUp::ListActiveConnections() {
    QList<TActiveConnection> result;
    for (const THeld& h : std::as_const(m_held))
        result << h.Link;
    for (const QString& path : std::as_const(m_activePaths)) {
        const TActive a = m_actives.value(path);
        // A connection of a held link's profile is not told apart from that
        // link until its device is known.
        if (!IsDialUp(a) || a.State != kActivated || IsHeldProfile(a.Uuid))
            continue;
        result << LinkOf(path, a);
    }
    return result;
}

TNetworkManagerDialUp::TActive* TNetworkManagerDialUp::FindLink(const TActiveConnection& link) {
    for (auto it = m_actives.begin(); it != m_actives.end(); ++it) {
        const TActiveConnection own = LinkOf(it.key(), *it);
        if (own.Handle == link.Handle && own.CounterSource == link.CounterSource)
            return &*it;
    }
    return nullptr;
}

void TNetworkManagerDialUp::PrepareCounters(const TActiveConnection& connection) {
    // A call starts on this link: its device refreshes its counters, whatever
    // was asked before.
    const TActive* a = FindLink(connection);
    if (a == nullptr)
        return;
    auto it = m_devices.find(a->Device);
    if (it == m_devices.end())
        return;
    it->RefreshAsked = false;
    SwitchOnRefresh(a->Device);
}

bool TNetworkManagerDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    // Once the connection is gone the device's counters are no longer its
    // own; a held link has none to read.
    TActive* found = FindLink(connection);
    if (found == nullptr)
        return false;
    TActive& a = *found;
    const TDevice d = m_devices.value(a.Device);
    if (!d.CountersKnown)
        return false;
    // Counters that fall have started over (a new link on the device): what
    // was counted stays, the new counts add to it.
    TLinkCounts& c = a.Counts;
    if (d.Rx < c.LastRx)
        c.OffsetRx += c.LastRx;
    if (d.Tx < c.LastTx)
        c.OffsetTx += c.LastTx;
    c.LastRx = d.Rx;
    c.LastTx = d.Tx;
    rx = c.OffsetRx + d.Rx;
    tx = c.OffsetTx + d.Tx;
    return true;
}

// --- Links held over a restart of NetworkManager

void TNetworkManagerDialUp::HoldLinks() {
    // Links still held from a restart just before stay held as they are.
    for (const QString& path : std::as_const(m_activePaths)) {
        const TActive a = m_actives.value(path);
        const TDevice d = m_devices.value(a.Device);
        if (!IsDialUp(a) || a.State != kActivated || IsHeldProfile(a.Uuid) || !d.InterfaceKnown)
            continue;
        THeld h;
        h.Link = LinkOf(path, a);
        h.Uuid = a.Uuid;
        h.Interface = d.Interface;
        h.IpInterface = d.IpInterface;
        h.Counts = a.Counts;
        h.Dialled = path == m_dialledActivePath && m_dialledUp;
        h.DialAttempt = m_dialAttempt;
        m_held << h;
    }
    if (!m_held.isEmpty())
        m_hold.start();
}

bool TNetworkManagerDialUp::IsHeldProfile(const QString& uuid) const {
    return std::any_of(m_held.begin(), m_held.end(), [&](const THeld& h) { return h.Uuid == uuid; });
}

void TNetworkManagerDialUp::ResolveHeld() {
    if (m_held.isEmpty())
        return;
    // Settled once NetworkManager's active connections, and the devices of
    // those of a held profile, are known.
    bool settled = m_activesListed;
    for (const QString& path : std::as_const(m_activePaths)) {
        TActive& a = m_actives[path];
        if (!a.Known) {
            settled = false;
            continue;
        }
        const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const THeld& h) { return h.Uuid == a.Uuid; });
        if (held == m_held.end())
            continue;
        const TDevice d = m_devices.value(a.Device);
        if (a.State != kActivated || !d.InterfaceKnown) {
            settled = false; // it may still be the held link
            continue;
        }
        if (d.Interface != held->Interface || d.IpInterface != held->IpInterface)
            continue; // the profile up on another line: another call
        // The same link: it goes on as it was handed out, with its counts.
        a.Handle = held->Link.Handle;
        a.CounterSource = held->Link.CounterSource;
        a.Counts = held->Counts;
        if (held->Dialled && held->DialAttempt == m_dialAttempt) {
            m_dialledActivePath = path;
            m_dialledUp = true;
        } else if (held->Dialled) {
            // Hung up, or another dial started, while NetworkManager was away.
            Deactivate(path);
        }
        m_held.erase(held);
    }
    if (settled)
        m_held.clear();
    if (m_held.isEmpty())
        m_hold.stop();
}

// --- The phonebook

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
                      emit OnPhonebookChanged();
                  };
                  if (paths.isEmpty())
                      done();
                  for (qsizetype i = 0; i < paths.size(); ++i) {
                      const QString path = paths[i].path();
                      CallAsync(path, kConnectionIface, QStringLiteral("GetSettings"), {}, kCallTimeoutMs,
                                [found, missing, done, i, path](const QDBusMessage& settings) {
                                    if (IsReply(settings)) {
                                        const TNmSettings s = ToSettings(settings);
                                        const QString login = LoginSetting(s);
                                        const QVariantMap c = s.value(QStringLiteral("connection"));
                                        if (!login.isEmpty()) {
                                            (*found)[i] = TProfile{path, c.value(QStringLiteral("uuid")).toString(),
                                                                   c.value(QStringLiteral("id")).toString(), login};
                                        }
                                    }
                                    if (--*missing == 0)
                                        done();
                                });
                  }
              });
}

QStringList TNetworkManagerDialUp::ListEntries() {
    QStringList entries;
    for (const TProfile& p : std::as_const(m_profiles))
        entries << p.Id;
    return entries;
}

// --- Dialling and hanging up

bool TNetworkManagerDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    TProfile profile;
    for (const TProfile& p : std::as_const(m_profiles)) {
        if (p.Id == entry) {
            profile = p;
            break;
        }
    }
    if (profile.Path.isEmpty())
        return false;
    const quint64 attempt = ++m_dialAttempt;
    m_dialledActivePath.clear();
    // The password is handed to NetworkManager when it asks for this
    // profile's secrets during this activation; the profile stays as the
    // user set it up. NetworkManager has no such way for a user name: the
    // profile's own is used.
    m_login = {};
    if (credentials.HasPassword && !credentials.Password.isEmpty())
        m_login = TLogin{profile.Path, profile.Login, credentials.Password};
    ActivateProfile(profile.Path, entry, attempt);
    return true;
}

void TNetworkManagerDialUp::FinishLogin() {
    m_login = {};
}

void TNetworkManagerDialUp::DialledGone() {
    FinishLogin();
    const QString activePath = std::exchange(m_dialledActivePath, QString());
    // Down before it was ever up (no secrets, no carrier): the dial failed.
    if (!activePath.isEmpty() && !m_dialledUp && !DialledEntry().isEmpty())
        DialFailed(DialledEntry());
}

void TNetworkManagerDialUp::ActivateProfile(const QString& profilePath, const QString& entry, quint64 attempt) {
    // No device and no specific object: NetworkManager picks the device the
    // profile fits.
    const QVariantList args{QVariant::fromValue(QDBusObjectPath(profilePath)),
                            QVariant::fromValue(QDBusObjectPath("/")), QVariant::fromValue(QDBusObjectPath("/"))};
    CallAsync(kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"), args, kActivateTimeoutMs,
              [this, entry, attempt](const QDBusMessage& reply) {
                  if (!IsReply(reply)) {
                      if (attempt == m_dialAttempt) {
                          FinishLogin();
                          DialFailed(entry);
                      }
                      return;
                  }
                  const QString activePath = reply.arguments().first().value<QDBusObjectPath>().path();
                  if (attempt != m_dialAttempt) {
                      // Hung up while NetworkManager took the request.
                      Deactivate(activePath);
                      return;
                  }
                  m_dialledActivePath = activePath;
                  // Its signals may have come first: it may be up already, down
                  // already, or even gone from the list of active connections
                  // (a dial that fails at once, on a busy machine).
                  const auto known = m_actives.constFind(activePath);
                  m_dialledUp = known != m_actives.cend() && known->State == kActivated;
                  if (m_dialledUp)
                      FinishLogin();
                  else if (known != m_actives.cend() && known->State == kDeactivated)
                      DialledGone();
                  else if (!m_activePaths.contains(activePath))
                      RequestActiveConnections(); // not listed yet, or gone already: the list tells
              });
}

void TNetworkManagerDialUp::HangUpEntry(const QString&) {
    ++m_dialAttempt; // an attempt still under way stops at its next answer
    FinishLogin();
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
