/*
 * Runs the python-dbusmock NetworkManager as a child process on a dbus-daemon of its own and
 * drives it over D-Bus. The constructor brings up the daemon, then the connection m_bus, then the
 * mock, and records the first step that fails; the destructor takes them down in reverse.
 * Populating and reading both go through Call(), partly to NetworkManager's own interfaces and
 * partly to the mock's control interface. The object paths that AddProfile() and Activate() return
 * are the handles the other methods take. Waiting blocks the calling thread without running its
 * event loop.
 */
#include "NetworkManagerWorld.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace orvelta::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManager = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettings = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
// Debian's python: an earlier python3 on PATH may lack its dist-packages,
// where python3-dbusmock lives.
const QString kPython = QStringLiteral("/usr/bin/python3");
// The path climbs out of the test data folder, so support and the data folder must stay siblings.
const QString kTemplate = QStringLiteral(ORVELTA_TEST_DATA_DIR "/../support/NetworkManagerMock.py");
constexpr int kWaitMs = 20000;

// A profile's settings as NetworkManager keeps them: uuid "<id>-uuid" unless
// extra names one.
TNmWorldSettings ProfileSettings(const QString& id, const QString& type, const TNmWorldSettings& extra) {
    // The defaults are merged with extra key by key, not group by group: an extra of ipv4
    // {"method": "manual"} changes only that key, while a new group or key is added beside the
    // defaults.
    TNmWorldSettings s;
    s["connection"] = QVariantMap{{"id", id}, {"type", type}, {"uuid", id + "-uuid"}};
    s["ipv4"] = QVariantMap{{"method", "auto"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        for (auto v = it.value().begin(); v != it.value().end(); ++v)
            s[it.key()][v.key()] = v.value();
    }
    return s;
}

// JSON carries no D-Bus types: a uint and an int in a profile both arrive at the template as plain
// numbers.
QJsonObject ToJson(const TNmWorldSettings& settings) {
    QJsonObject out;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        out[it.key()] = QJsonObject::fromVariantMap(it.value());
    return out;
}

// The condition is tested before the deadline, so it runs at least once, and once more after the
// last sleep. It must not depend on events delivered to this thread, because none are processed
// here.
bool WaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

// After an early return m_bus is still the unconnected default, so the destructor checks each part
// before it ends it. The type registration comes first because AddProfile() cannot marshal its
// settings without it.
TNetworkManagerWorld::TNetworkManagerWorld(bool startNetworkManager) {
    qDBusRegisterMetaType<TNmWorldSettings>();
    if (!QFile::exists(kPython) || QProcess::execute(kPython, {"-c", "import dbusmock"}) != 0) {
        m_missing = QStringLiteral("python3-dbusmock");
        return;
    }
    // A bus with the permissive session policy, so the mock may own
    // NetworkManager's name.
    m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // The daemon prints its address once it listens, and readLine() does not wait for data by
    // itself.
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(kWaitMs)) {
        m_missing = QStringLiteral("dbus-daemon");
        return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Qt keeps connections by name within the process and returns the existing one for a known
    // name, so a fixed name would tie two worlds to one bus.
    m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("world-") + QUuid::createUuid().toString());
    if (!m_bus.isConnected()) {
        m_missing = QStringLiteral("a private bus");
        return;
    }
    if (startNetworkManager && !Start())
        m_missing = QStringLiteral("the NetworkManager mock");
}

TNetworkManagerWorld::~TNetworkManagerWorld() {
    // What NetworkManager was asked, for a test that failed.
    if (::testing::Test::HasFailure()) {
        // Start() appends to this log, so it covers every mock this world ran; the last 6000 bytes
        // are shown.
        QFile log(m_dir.filePath(QStringLiteral("mock.log")));
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "--- NetworkManager's log:\n%s\n", log.readAll().right(6000).constData());
    }
    // A stopped process acts on SIGTERM only once it continues, so Resume() precedes Stop();
    // SIGCONT does nothing to one that is running. Stop() also queries m_bus, so the bus must
    // still be up.
    if (Running()) {
        Resume();
        Stop();
    }
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_bus.name());
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

// The destructor disconnects only m_bus; a connection made here stays in Qt's list under its name
// until disconnectFromBus().
QDBusConnection TNetworkManagerWorld::NewConnection() {
    return QDBusConnection::connectToBus(m_address, QStringLiteral("program-") + QUuid::createUuid().toString());
}

bool TNetworkManagerWorld::Start(const QList<TNmWorldLink>& upLinks) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With --system the mock connects to the address in this variable, which puts it on the
    // private bus instead of the machine's system bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_nm.setProcessEnvironment(env);
    m_nm.setStandardOutputFile(m_dir.filePath(QStringLiteral("mock.log")), QIODevice::Append);
    m_nm.setStandardErrorFile(m_dir.filePath(QStringLiteral("mock.log")), QIODevice::Append);
    QJsonArray links;
    for (const TNmWorldLink& l : upLinks) {
        // QJsonValue has no unsigned constructors, hence the casts to qint64.
        links.append(QJsonObject{{"device", l.Device},
                                 {"iface", l.Iface},
                                 {"ip_iface", l.IpIface},
                                 {"device_type", qint64(l.DeviceType)},
                                 {"profile", ToJson(ProfileSettings(l.ProfileId, l.ProfileType, l.Extra))},
                                 {"rx", qint64(l.Rx)},
                                 {"tx", qint64(l.Tx)}});
    }
    const QString parameters = QString::fromUtf8(QJsonDocument(QJsonObject{{"links", links}}).toJson());
    m_nm.start(kPython, {"-m", "dbusmock", "--system", "--template", kTemplate, "--parameters", parameters});
    if (!m_nm.waitForStarted())
        return false;
    // A started process only means that Python runs; the mock can be called once it owns the name.
    return WaitFor([&] { return m_bus.interface()->isServiceRegistered(kService).value(); });
}

// Waiting for the name to go matters for a restart: Start() would otherwise take the old owner's
// registration for the new one. A paused mock needs Resume() first.
void TNetworkManagerWorld::Stop() {
    m_nm.terminate();
    m_nm.waitForFinished();
    EXPECT_TRUE(WaitFor([&] { return !m_bus.interface()->isServiceRegistered(kService).value(); }));
}

// The paused mock keeps its connection and its name, so calls to it get no answer instead of
// failing at once. Requires Running(): without a process processId() is 0, which kill() takes as
// the caller's own process group.
void TNetworkManagerWorld::Pause() {
    ::kill(static_cast<pid_t>(m_nm.processId()), SIGSTOP);
}

void TNetworkManagerWorld::Resume() {
    ::kill(static_cast<pid_t>(m_nm.processId()), SIGCONT);
}

QDBusMessage TNetworkManagerWorld::Call(const QString& path, const QString& iface, const QString& method,
                                        const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    // An error or a timeout after 20 s marks the test failed but does not end it; the caller gets
    // the error message as the reply.
    QDBusMessage r = m_bus.call(m, QDBus::Block, kWaitMs);
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": " << r.errorMessage().toStdString();
    return r;
}

QString TNetworkManagerWorld::AddDevice(const QString& name, const QString& iface, const QString& ipIface,
                                        uint deviceType) {
    return Call(kManager, kMock, "AddDialUpDevice", {name, iface, ipIface, deviceType}).arguments().value(0).toString();
}

QString TNetworkManagerWorld::AddProfile(const QString& id, const QString& type, const TNmWorldSettings& extra) {
    // The settings travel as a{sa{sv}}, which needs the metatype registered in the constructor.
    const QDBusMessage r = Call(kSettings, "org.freedesktop.NetworkManager.Settings", "AddConnection",
                                {QVariant::fromValue(ProfileSettings(id, type, extra))});
    return r.arguments().value(0).value<QDBusObjectPath>().path();
}

QString TNetworkManagerWorld::Activate(const QString& profile) {
    // The paths are wrapped because D-Bus tells an object path from a string. "/" stands for no
    // object: NetworkManager picks the device itself.
    const QDBusMessage r = Call(kManager, "org.freedesktop.NetworkManager", "ActivateConnection",
                                {QVariant::fromValue(QDBusObjectPath(profile)),
                                 QVariant::fromValue(QDBusObjectPath("/")), QVariant::fromValue(QDBusObjectPath("/"))});
    return r.arguments().value(0).value<QDBusObjectPath>().path();
}

void TNetworkManagerWorld::Drop(const QString& active) {
    Call(kManager, kMock, "DropActiveConnection", {active});
}

void TNetworkManagerWorld::SetTraffic(const QString& device, quint64 rx, quint64 tx) {
    Call(kManager, kMock, "SetTraffic", {device, rx, tx});
}

// Get wraps its result in a variant, which is removed here. A container may still be a
// QDBusArgument that the caller has to demarshal, as ActivePaths() does.
QVariant TNetworkManagerWorld::Property(const QString& path, const QString& iface, const QString& name) {
    return Call(path, kProps, "Get", {iface, name}).arguments().value(0).value<QDBusVariant>().variant();
}

QStringList TNetworkManagerWorld::ActivePaths() {
    QList<QDBusObjectPath> paths;
    // The manager's interface has the same name as the service, so kService serves for both.
    Property(kManager, kService, "ActiveConnections").value<QDBusArgument>() >> paths;
    QStringList out;
    for (const auto& p : paths)
        out << p.path();
    return out;
}

TNmWorldSettings TNetworkManagerWorld::Settings(const QString& profile) {
    const QDBusMessage r = Call(profile, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
    return qdbus_cast<TNmWorldSettings>(r.arguments().value(0).value<QDBusArgument>());
}

TNmWorldSettings TNetworkManagerWorld::SuppliedSecrets(const QString& profile) {
    const QDBusMessage r = Call(kManager, kMock, "GetSuppliedSecrets", {profile});
    return qdbus_cast<TNmWorldSettings>(r.arguments().value(0).value<QDBusArgument>());
}

QStringList TNetworkManagerWorld::SecretAgents() {
    return Call(kManager, kMock, "GetSecretAgents").arguments().value(0).toStringList();
}

qsizetype TNetworkManagerWorld::Calls(const QString& method) {
    const QDBusMessage r = Call(kManager, kMock, "GetMethodCalls", {method});
    // const selects the reading overloads of beginStructure() and its kin; on a non-const argument
    // they would be the writing ones.
    const QDBusArgument calls = r.arguments().value(0).value<QDBusArgument>();
    qsizetype n = 0;
    calls.beginArray();
    while (!calls.atEnd()) {
        calls.beginStructure();
        quint64 time = 0;
        QVariantList args;
        // The values are not used, but reading them moves the cursor to the next entry: two logged
        // calls give two passes and n = 2.
        calls >> time >> args;
        calls.endStructure();
        ++n;
    }
    calls.endArray();
    return n;
}

} // namespace orvelta::test
