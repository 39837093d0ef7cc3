// The NetworkManager backend against python-dbusmock's NetworkManager on a
// private bus (run through with-nm-mock.sh, which exports the bus as the
// system bus). CTest runs every test in its own process with a fresh mock;
// run by hand, use --gtest_filter with one test at a time.
#include "linux/NetworkManagerDialUp.h"
#include "Platform.h"
#include "PlatformOptions.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvelta;
using ::testing::ElementsAre;

namespace {

const QString kService = "org.freedesktop.NetworkManager";
const QString kManager = "/org/freedesktop/NetworkManager";
const QString kMock = "org.freedesktop.DBus.Mock";
const QString kProps = "org.freedesktop.DBus.Properties";
const QString kStats = "org.freedesktop.NetworkManager.Device.Statistics";
constexpr int kStallMs = 1500;

class NetworkManagerDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<TNmSettings>();
        if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") || !TNetworkManagerDialUp::Available(bus))
            GTEST_SKIP() << "needs the mock NetworkManager (with-nm-mock.sh)";
    }

    QDBusMessage Call(const QString& path, const QString& iface, const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
        m.setArguments(args);
        QDBusMessage r = bus.call(m, QDBus::Block, 10000);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << r.errorMessage().toStdString();
        return r;
    }

    QString AddProfile(const QString& id, const QString& type, const QString& section) {
        TNmSettings s;
        s["connection"] = QVariantMap{{"id", id}, {"type", type}, {"uuid", id + "-uuid"}};
        s[section] = QVariantMap{{"username", "old"}};
        s["ipv4"] = QVariantMap{{"method", "auto"}, {"dns", QVariant::fromValue(QList<uint>{0x08080808u})}};
        QDBusMessage r = Call("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                              "AddConnection", {QVariant::fromValue(s)});
        return r.arguments().value(0).value<QDBusObjectPath>().path();
    }

    QString AddEthernet(const QString& name, const QString& iface) {
        QDBusMessage r = Call(kManager, kMock, "AddEthernetDevice", {name, iface, 30});
        return r.arguments().value(0).toString();
    }

    QString AddActive(const QString& device, const QString& profile, const QString& name) {
        QDBusMessage r =
            Call(kManager, kMock, "AddActiveConnection", {QStringList{device}, profile, QString("/"), name, uint(2)});
        return r.arguments().value(0).toString();
    }

    void AddStatistics(const QString& device, quint64 rx, quint64 tx) {
        Call(device, kMock, "AddProperties",
             {kStats, QVariantMap{{"RefreshRateMs", uint(0)}, {"RxBytes", rx}, {"TxBytes", tx}}});
    }

    void SetCounters(const QString& device, quint64 rx, quint64 tx) {
        Call(device, kProps, "Set", {kStats, "RxBytes", QVariant::fromValue(QDBusVariant(rx))});
        Call(device, kProps, "Set", {kStats, "TxBytes", QVariant::fromValue(QDBusVariant(tx))});
    }

    // Keeps the mock busy for kStallMs: every call to it waits meanwhile.
    void Stall() {
        Call(kManager, kMock, "AddMethod", {"org.orvelta.Test", "Stall", "u", "", "time.sleep(args[0] / 1000)"});
        bus.asyncCall(QDBusMessage::createMethodCall(kService, kManager, "org.orvelta.Test", "Stall")
                      << uint(kStallMs));
    }

    // How often the mock's manager was asked for a method.
    qsizetype Calls(const QString& method) {
        QDBusMessage r = Call(kManager, kMock, "GetMethodCalls", {method});
        const QDBusArgument calls = r.arguments().value(0).value<QDBusArgument>();
        qsizetype n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            quint64 time = 0;
            QVariantList args;
            calls >> time >> args;
            calls.endStructure();
            ++n;
        }
        calls.endArray();
        return n;
    }

    QStringList Entries(TDialUp& d) {
        QStringList names;
        auto c = QObject::connect(&d, &TDialUp::OnEntryGet, [&](const QString& n) { names << n; });
        d.GetEntries();
        QObject::disconnect(c);
        return names;
    }

    // Queued behind whatever the mock is busy with; not waited for.
    void SetCountersLater(const QString& device, quint64 rx, quint64 tx) {
        for (const auto& [name, value] : {std::pair{"RxBytes", rx}, std::pair{"TxBytes", tx}}) {
            QDBusMessage m = QDBusMessage::createMethodCall(kService, device, kProps, "Set");
            m << kStats << QString(name) << QVariant::fromValue(QDBusVariant(value));
            bus.asyncCall(m);
        }
    }

    QVariant Property(const QString& path, const QString& iface, const QString& name) {
        QDBusMessage r = Call(path, kProps, "Get", {iface, name});
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }

    QStringList ActivePaths() {
        QList<QDBusObjectPath> paths;
        Property(kManager, kService, "ActiveConnections").value<QDBusArgument>() >> paths;
        QStringList out;
        for (const auto& p : paths)
            out << p.path();
        return out;
    }

    TNmSettings Settings(const QString& profile) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            kService, profile, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
        QDBusReply<TNmSettings> r = bus.call(m, QDBus::Block, 10000);
        EXPECT_TRUE(r.isValid());
        return r.value();
    }

    QList<TActiveConnection> Connections(TDialUp& d) {
        QList<TActiveConnection> list;
        auto c = QObject::connect(&d, &TDialUp::OnActiveConnection, [&](const TActiveConnection& a) { list << a; });
        d.GetConnections();
        QObject::disconnect(c);
        return list;
    }

    QDBusConnection bus = QDBusConnection::systemBus();
};

TEST_F(NetworkManagerDialUpTest, DialUpProfilesAreTheEntries) {
    AddProfile("DSL Provider", "pppoe", "pppoe");
    AddProfile("Kabel", "802-3-ethernet", "802-3-ethernet");
    AddProfile("Handy", "gsm", "gsm");
    TNetworkManagerDialUp d(bus);
    QStringList entries;
    QObject::connect(&d, &TDialUp::OnEntryGet, [&](const QString& n) { entries << n; });
    d.GetEntries();
    EXPECT_THAT(entries, ElementsAre("DSL Provider", "Handy"));
}

TEST_F(NetworkManagerDialUpTest, ActiveDialUpConnectionNamesItsEntryAndDevice) {
    const QString dsl = AddProfile("DSL Provider", "pppoe", "pppoe");
    const QString lan = AddProfile("Kabel", "802-3-ethernet", "802-3-ethernet");
    const QString eth0 = AddEthernet("mock_Eth0", "eth0");
    const QString eth1 = AddEthernet("mock_Eth1", "eth1");
    AddActive(eth1, lan, "lan");
    AddActive(eth0, dsl, "dsl");
    TNetworkManagerDialUp d(bus);
    QList<TActiveConnection> links;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        links = Connections(d);
        return links.size() == 1 && !links[0].DeviceName.isEmpty();
    }));
    EXPECT_EQ(links[0].EntryName, "DSL Provider");
    EXPECT_EQ(links[0].DeviceName, "eth0");
    EXPECT_EQ(links[0].DeviceType, "pppoe");
    EXPECT_EQ(links[0].Handle, "/org/freedesktop/NetworkManager/ActiveConnection/dsl");
}

TEST_F(NetworkManagerDialUpTest, DialStoresTheLoginInTheProfileAndActivatesIt) {
    AddEthernet("mock_Eth0", "eth0"); // the mock deactivates only through devices
    const QString other = AddProfile("DSL Provider", "pppoe", "pppoe");
    const QString handy = AddProfile("Handy", "gsm", "gsm");
    TNetworkManagerDialUp d(bus);
    d.SetEntry("Handy");
    d.SetEntryUserName("anna");
    d.SetEntryPassword("geheim");
    ASSERT_TRUE(d.Dial());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActivePaths().size() == 1; }));

    const TNmSettings s = Settings(handy);
    EXPECT_EQ(s["gsm"]["username"].toString(), "anna");
    EXPECT_EQ(s["connection"]["id"].toString(), "Handy");
    EXPECT_EQ(s["ipv4"]["method"].toString(), "auto");
    EXPECT_EQ(Settings(other)["pppoe"]["username"].toString(), "old");
    // The password is a system-owned secret of that setting (NetworkManager
    // keeps those root-only; the mock hands them back with the settings).
    EXPECT_EQ(s["gsm"]["password"].toString(), "geheim");
    EXPECT_EQ(s["gsm"]["password-flags"].toUInt(), 0u);

    const QStringList active = ActivePaths();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(Property(active[0], "org.freedesktop.NetworkManager.Connection.Active", "Connection")
                  .value<QDBusObjectPath>()
                  .path(),
              handy);

    d.HangUp();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActivePaths().isEmpty(); }));
}

TEST_F(NetworkManagerDialUpTest, HangUpLeavesConnectionsItDidNotDial) {
    const QString eth0 = AddEthernet("mock_Eth0", "eth0");
    const QString dsl = AddProfile("DSL Provider", "pppoe", "pppoe");
    AddActive(eth0, dsl, "foreign");
    TNetworkManagerDialUp d(bus);
    d.HangUp();
    EXPECT_EQ(ActivePaths().size(), 1);
    d.SetEntry("Nobody");
    EXPECT_FALSE(d.Dial());
    EXPECT_EQ(ActivePaths().size(), 1);
}

TEST_F(NetworkManagerDialUpTest, CountersComeFromTheDeviceStatistics) {
    const QString eth0 = AddEthernet("mock_Eth0", "eth0");
    AddStatistics(eth0, 1000, 100);
    const QString dsl = AddProfile("DSL Provider", "pppoe", "pppoe");
    const QString active = AddActive(eth0, dsl, "dsl");
    TNetworkManagerDialUp d(bus);
    d.StartStatistics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ReadStatistics(); }));
    EXPECT_EQ(d.BytesRecv(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Property(eth0, kStats, "RefreshRateMs").toUInt() == 1000u; }))
        << "statistics refresh switched on";
    SetCounters(eth0, 5000, 350);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ReadStatistics() && d.BytesXmit() == 250u; }));
    EXPECT_EQ(d.BytesRecv(), 4000u);
    // Once the connection is gone the device's counters are no longer its own.
    Call(kManager, kMock, "RemoveActiveConnection", {eth0, active});
    SetCounters(eth0, 9000, 900);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.ReadStatistics(); }));
    EXPECT_EQ(d.BytesRecv(), 4000u) << "the last counts stay";
}

TEST_F(NetworkManagerDialUpTest, TheTickNeverWaitsForAStalledNetworkManager) {
    const QString eth0 = AddEthernet("mock_Eth0", "eth0");
    AddStatistics(eth0, 1000, 100);
    const QString dsl = AddProfile("DSL Provider", "pppoe", "pppoe");
    AddActive(eth0, dsl, "dsl");
    TNetworkManagerDialUp d(bus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connections(d).size() == 1; }));
    d.StartStatistics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ReadStatistics(); }));

    // NetworkManager hangs for a while; a counter change waits behind it.
    Stall();
    SetCountersLater(eth0, 5000, 350);

    // What one tick asks of the component. The bound only guards against a
    // hang: the tick reads what is already known.
    QElapsedTimer timer;
    timer.start();
    const auto links = Connections(d);
    const bool read = d.ReadStatistics();
    EXPECT_LT(timer.elapsed(), 100);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].EntryName, "DSL Provider");
    EXPECT_TRUE(read);
    EXPECT_EQ(d.BytesRecv(), 0u);

    // The change arrives once NetworkManager answers again, at a later tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.ReadStatistics() && d.BytesRecv() == 4000u; }, 3 * kStallMs));
    EXPECT_EQ(d.BytesXmit(), 250u);
}

TEST_F(NetworkManagerDialUpTest, DialAndHangUpWhileNetworkManagerHangsReturnAtOnce) {
    AddEthernet("mock_Eth0", "eth0"); // the mock deactivates only through devices
    AddProfile("DSL Provider", "pppoe", "pppoe");
    TNetworkManagerDialUp d(bus);
    ASSERT_THAT(Entries(d), ElementsAre("DSL Provider"));
    Stall();
    d.SetEntry("DSL Provider");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(d.Dial());
    d.HangUp(); // the tick's hang-up while the dial is under way
    EXPECT_LT(timer.elapsed(), 100);
    // NetworkManager takes the request once it answers again; the connection
    // it starts is taken down as soon as its answer arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Calls("DeactivateConnection") == 1; }, 3 * kStallMs));
    EXPECT_EQ(Calls("ActivateConnection"), 1);
    EXPECT_TRUE(ActivePaths().isEmpty());
}

TEST_F(NetworkManagerDialUpTest, DestroyedWhileNetworkManagerTakesTheDial) {
    AddEthernet("mock_Eth0", "eth0");
    AddProfile("DSL Provider", "pppoe", "pppoe");
    {
        TNetworkManagerDialUp d(bus);
        ASSERT_THAT(Entries(d), ElementsAre("DSL Provider"));
        Stall();
        d.SetEntry("DSL Provider");
        d.Dial();
    }
    // The request is NetworkManager's now: the connection comes up, and its
    // answer reaches no one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActivePaths().size() == 1; }, 3 * kStallMs));
    QCoreApplication::processEvents();
}

TEST_F(NetworkManagerDialUpTest, ADialNetworkManagerRefusesIsReportedAndForgotten) {
    const QString dsl = AddProfile("DSL Provider", "pppoe", "pppoe");
    TNetworkManagerDialUp d(bus);
    ASSERT_THAT(Entries(d), ElementsAre("DSL Provider"));
    // Removed behind the component's back: it still lists the profile.
    Call(dsl, "org.freedesktop.NetworkManager.Settings.Connection", "Delete", {});
    QStringList errors;
    QObject::connect(&d, &TDialUp::OnDialError, [&](const QString& e) { errors << e; });
    d.SetEntry("DSL Provider");
    ASSERT_TRUE(d.Dial());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_THAT(errors, ElementsAre("DSL Provider"));
    EXPECT_TRUE(d.DialledEntry().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(d).isEmpty(); })) << "the phonebook follows NetworkManager";
}

TEST_F(NetworkManagerDialUpTest, WithPeersAndNetworkManagerBothPhonebooksAreOffered) {
    AddProfile("DSL Provider", "pppoe", "pppoe");
    QTemporaryDir dir;
    TPlatformOptions options;
    options.Environment = QProcessEnvironment();
    options.Pppd.PeersDir = dir.filePath("peers");
    QDir().mkpath(options.Pppd.PeersDir);
    QFile peer(options.Pppd.PeersDir + "/Modem");
    ASSERT_TRUE(peer.open(QIODevice::WriteOnly));
    peer.close();
    TPlatform p = CreatePlatform(options);
    EXPECT_EQ(p.DialUp->BackendName(), "pppd+networkmanager");
    QStringList entries;
    QObject::connect(p.DialUp.get(), &TDialUp::OnEntryGet, [&](const QString& n) { entries << n; });
    p.DialUp->GetEntries();
    EXPECT_THAT(entries, ElementsAre("Modem", "DSL Provider"));
}

} // namespace
