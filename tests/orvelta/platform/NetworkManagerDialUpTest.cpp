// The NetworkManager backend, alone and under the engine's tick, against a
// NetworkManager on a private bus (NetworkManagerWorld: python-dbusmock) that
// binds devices on activation, reuses active-connection paths, asks secret
// agents, refreshes counters per RefreshRateMs, and can be stopped, started
// again and paused.
#include "linux/NetworkManagerDialUp.h"
#include "Engine.h"
#include "Platform.h"
#include "PlatformOptions.h"
#include "fake/FakeDialUp.h"

#include "ConnectionLog.h"
#include "DialUpAnswers.h"
#include "NetworkManagerWorld.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace orvelta;
using namespace orvelta::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const QString kManager = "/org/freedesktop/NetworkManager";
const QString kMock = "org.freedesktop.DBus.Mock";
const QString kProps = "org.freedesktop.DBus.Properties";
const QString kStats = "org.freedesktop.NetworkManager.Device.Statistics";
const QString kUnreachable = "NetworkManager ist nicht erreichbar";
const QString kNotAnswering = "NetworkManager antwortet nicht";
constexpr uint kModem = 8;
constexpr uint kEthernet = 1;
constexpr int kStallMs = 1500;
// Waits that cover a counter refresh (once a second) and a call that hangs
// (TNetworkManagerDialUp::kCallTimeoutMs) with its retry.
constexpr int kLongWaitMs = 15000;

class NetworkManagerDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<TNmSettings>();
        if (!world.Missing().isEmpty()) {
            GTEST_FAIL() << "needs " << world.Missing().toStdString() << " (scripts/setup installs it)";
        }
    }

    // The program's component on a connection of its own, once it has read
    // NetworkManager.
    std::unique_ptr<TNetworkManagerDialUp> Program(bool waitUntilRead = true) {
        auto d = std::make_unique<TNetworkManagerDialUp>(world.NewConnection());
        if (waitUntilRead) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return d->StatusText().isEmpty(); }, kLongWaitMs));
        }
        return d;
    }

    // A machine with a USB modem and an Ethernet port; a mobile broadband
    // profile (whose password NetworkManager keeps), a PPPoE one and a LAN one.
    void Populate() {
        modem = world.AddDevice("modem0", "ttyUSB0", "ppp0", kModem);
        eth = world.AddDevice("eth0", "eth0", "", kEthernet);
        handy = world.AddProfile("Handy", "gsm", {{"gsm", {{"username", "anna"}, {"password", "eigenes"}}}});
        dsl = world.AddProfile("DSL", "pppoe", {{"pppoe", {{"username", "dsl"}, {"password", "eigenes"}}}});
        lan = world.AddProfile("Kabel", "802-3-ethernet", {{"802-3-ethernet", {{"mtu", 0u}}}});
    }

    // Python-dbusmock's own objects, as other tests' NetworkManagers have them.
    QString AddStockEthernet(const QString& name, const QString& iface) {
        return world.Call(kManager, kMock, "AddEthernetDevice", {name, iface, 30}).arguments().value(0).toString();
    }
    QString AddStockActive(const QString& device, const QString& profile, const QString& name) {
        return world.Call(kManager, kMock, "AddActiveConnection", {QStringList{device}, profile, "/", name, uint(2)})
            .arguments()
            .value(0)
            .toString();
    }
    void AddStatistics(const QString& device, quint64 rx, quint64 tx) {
        world.Call(device, kMock, "AddProperties",
                   {kStats, QVariantMap{{"RefreshRateMs", uint(0)}, {"RxBytes", rx}, {"TxBytes", tx}}});
    }
    // Sets the published counters directly, as a refresh would.
    void SetCounters(const QString& device, quint64 rx, quint64 tx) {
        world.Call(device, kProps, "Set", {kStats, "RxBytes", QVariant::fromValue(QDBusVariant(rx))});
        world.Call(device, kProps, "Set", {kStats, "TxBytes", QVariant::fromValue(QDBusVariant(tx))});
    }
    // Queued behind whatever NetworkManager is busy with; not waited for.
    void SetCountersLater(const QString& device, quint64 rx, quint64 tx) {
        for (const auto& [name, value] : {std::pair{"RxBytes", rx}, std::pair{"TxBytes", tx}}) {
            QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", device, kProps, "Set");
            m << kStats << QString(name) << QVariant::fromValue(QDBusVariant(value));
            world.Bus().asyncCall(m);
        }
    }
    // Keeps NetworkManager busy for kStallMs: every call to it waits meanwhile.
    // The call finishes when the stall is over, whoever waits for it: while it
    // has not, no answer of NetworkManager can have come, so code that returned
    // meanwhile waited for none (on any machine, however busy).
    QDBusPendingCall Stall() {
        world.Call(kManager, kMock, "AddMethod", {"org.orvelta.Test", "Stall", "u", "", "time.sleep(args[0] / 1000)"});
        return world.Bus().asyncCall(
            QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", kManager, "org.orvelta.Test", "Stall")
            << uint(kStallMs));
    }

    TNetworkManagerWorld world;
    QString modem, eth, handy, dsl, lan;
};

// --- The phonebook and the active connections

TEST_F(NetworkManagerDialUpTest, DialUpProfilesAreTheEntries) {
    world.AddProfile("DSL Provider", "pppoe");
    world.AddProfile("Kabel", "802-3-ethernet");
    world.AddProfile("Handy", "gsm");
    world.AddProfile("Telefon", "bluetooth", {{"bluetooth", {{"type", "dun"}}}, {"gsm", {{"apn", "internet"}}}});
    world.AddProfile("Netz am Telefon", "bluetooth", {{"bluetooth", {{"type", "panu"}}}});
    auto d = Program();
    EXPECT_THAT(Entries(*d), ElementsAre("DSL Provider", "Handy", "Telefon"));
}

TEST_F(NetworkManagerDialUpTest, ActiveDialUpConnectionNamesItsEntryAndDevice) {
    const QString provider = world.AddProfile("DSL Provider", "pppoe");
    const QString phone =
        world.AddProfile("Telefon", "bluetooth", {{"bluetooth", {{"type", "dun"}}}, {"gsm", {{"apn", "internet"}}}});
    const QString wired = world.AddProfile("Kabel", "802-3-ethernet");
    const QString eth0 = AddStockEthernet("mock_Eth0", "eth0");
    const QString eth1 = AddStockEthernet("mock_Eth1", "eth1");
    const QString bt0 = AddStockEthernet("mock_Bt0", "bt0");
    AddStockActive(eth1, wired, "lan");
    AddStockActive(eth0, provider, "dsl");
    AddStockActive(bt0, phone, "dun");
    auto d = Program();
    QList<TActiveConnection> links;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        links = Connections(*d);
        return links.size() == 2 && !links[0].DeviceName.isEmpty() && !links[1].DeviceName.isEmpty();
    }));
    EXPECT_EQ(links[0].EntryName, "DSL Provider");
    EXPECT_EQ(links[0].DeviceName, "eth0");
    EXPECT_EQ(links[0].DeviceType, "pppoe");
    EXPECT_EQ(links[0].Handle, "/org/freedesktop/NetworkManager/ActiveConnection/dsl#DSL Provider-uuid");
    EXPECT_EQ(links[1].EntryName, "Telefon");
    EXPECT_EQ(links[1].DeviceName, "bt0");
}

TEST_F(NetworkManagerDialUpTest, HangUpLeavesConnectionsItDidNotDial) {
    Populate();
    auto d = Program();
    world.Activate(dsl);
    d->HangUp();
    EXPECT_EQ(world.ActivePaths().size(), 1);
    d->SetEntry("Nobody");
    EXPECT_FALSE(d->Dial());
    EXPECT_EQ(world.ActivePaths().size(), 1);
}

TEST_F(NetworkManagerDialUpTest, CountersComeFromTheDeviceStatistics) {
    const QString eth0 = AddStockEthernet("mock_Eth0", "eth0");
    AddStatistics(eth0, 1000, 100);
    const QString provider = world.AddProfile("DSL Provider", "pppoe");
    const QString active = AddStockActive(eth0, provider, "dsl");
    auto d = Program();
    d->StartStatistics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ReadStatistics(); }));
    EXPECT_EQ(d->BytesRecv(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.Property(eth0, kStats, "RefreshRateMs").toUInt() == 1000u; }))
        << "statistics refresh switched on";
    SetCounters(eth0, 5000, 350);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ReadStatistics() && d->BytesXmit() == 250u; }));
    EXPECT_EQ(d->BytesRecv(), 4000u);
    // Counters that start over under the link (a new link on the device):
    // what was counted stays, the new counts add to it.
    SetCounters(eth0, 300, 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->ReadStatistics() && d->BytesXmit() == 270u; }))
        << "sent " << d->BytesXmit();
    EXPECT_EQ(d->BytesRecv(), 4300u);
    // Once the connection is gone the device's counters are no longer its own.
    world.Call(kManager, kMock, "RemoveActiveConnection", {eth0, active});
    SetCounters(eth0, 9000, 900);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->ReadStatistics(); }));
    EXPECT_EQ(d->BytesRecv(), 4300u) << "the last counts stay";
}

// --- A NetworkManager that hangs

TEST_F(NetworkManagerDialUpTest, TheTickNeverWaitsForAStalledNetworkManager) {
    const QString eth0 = AddStockEthernet("mock_Eth0", "eth0");
    AddStatistics(eth0, 1000, 100);
    const QString provider = world.AddProfile("DSL Provider", "pppoe");
    AddStockActive(eth0, provider, "dsl");
    auto d = Program();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connections(*d).size() == 1; }));
    d->StartStatistics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ReadStatistics(); }));

    // NetworkManager hangs for a while; a counter change waits behind it.
    const QDBusPendingCall stall = Stall();
    SetCountersLater(eth0, 5000, 350);

    // What one tick asks of the component: it reads what is already known.
    const auto links = Connections(*d);
    const bool read = d->ReadStatistics();
    EXPECT_FALSE(stall.isFinished()) << "the tick waited for NetworkManager";
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].EntryName, "DSL Provider");
    EXPECT_TRUE(read);
    EXPECT_EQ(d->BytesRecv(), 0u);

    // The change arrives once NetworkManager answers again, at a later tick
    // (the two counters one after the other).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return d->ReadStatistics() && d->BytesRecv() == 4000u && d->BytesXmit() == 250u; }, 3 * kStallMs))
        << d->BytesRecv() << " bytes received, " << d->BytesXmit() << " sent";
}

TEST_F(NetworkManagerDialUpTest, APausedNetworkManagerIsNeverWaitedForAndSaysSo) {
    Populate();
    world.Pause();
    // Everything the window asks at start, in the settings and in a tick
    // returns from what is known. The bound tells that from a wait for the
    // call time-out (one such wait is as long as the bound).
    QElapsedTimer timer;
    timer.start();
    auto d = Program(false);
    QStringList notices;
    const QStringList entries = Entries(*d, &notices);
    const auto links = Connections(*d);
    d->SetEntry("Handy");
    const bool dialled = d->Dial();
    d->StartStatistics();
    const bool read = d->ReadStatistics();
    EXPECT_LT(timer.elapsed(), TNetworkManagerDialUp::kCallTimeoutMs);
    EXPECT_THAT(entries, IsEmpty());
    EXPECT_THAT(notices, ElementsAre(kNotAnswering)) << "until it answers, the lists say so";
    EXPECT_THAT(links, IsEmpty());
    EXPECT_FALSE(dialled) << "nothing known to dial";
    EXPECT_FALSE(read);

    QSignalSpy changed(d.get(), &TDialUp::OnPhonebookChanged);
    world.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->StatusText().isEmpty(); }, kLongWaitMs));
    notices.clear();
    EXPECT_THAT(Entries(*d, &notices), ElementsAre("Handy", "DSL"));
    EXPECT_THAT(notices, IsEmpty());
    EXPECT_FALSE(changed.isEmpty()) << "the lists are told to fill again";
}

TEST_F(NetworkManagerDialUpTest, DialAndHangUpWhileNetworkManagerHangsReturnAtOnce) {
    Populate();
    auto d = Program();
    const QDBusPendingCall stall = Stall();
    d->SetEntry("DSL");
    ASSERT_TRUE(d->Dial());
    d->HangUp(); // the tick's hang-up while the dial is under way
    EXPECT_FALSE(stall.isFinished()) << "the dial or the hang-up waited for NetworkManager";
    // NetworkManager takes the request once it answers again; the connection
    // it starts is taken down as soon as its answer arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.Calls("DeactivateConnection") == 1; }, 3 * kStallMs));
    EXPECT_EQ(world.Calls("ActivateConnection"), 1);
    EXPECT_TRUE(world.ActivePaths().isEmpty());
}

TEST_F(NetworkManagerDialUpTest, DestroyedWhileNetworkManagerTakesTheDial) {
    Populate();
    {
        auto d = Program();
        Stall();
        d->SetEntry("DSL");
        d->Dial();
    }
    // The request is NetworkManager's now: the connection comes up, and its
    // answer reaches no one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.ActivePaths().size() == 1; }, 3 * kStallMs));
    QCoreApplication::processEvents();
}

TEST_F(NetworkManagerDialUpTest, ADialNetworkManagerRefusesIsReportedAndForgotten) {
    Populate();
    auto d = Program();
    // Removed behind the component's back: it still lists the profile.
    world.Call(dsl, "org.freedesktop.NetworkManager.Settings.Connection", "Delete");
    QStringList errors;
    QObject::connect(d.get(), &TDialUp::OnDialError, [&](const QString& e) { errors << e; });
    d->SetEntry("DSL");
    ASSERT_TRUE(d->Dial()); // the removal has not arrived yet
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_THAT(errors, ElementsAre("DSL"));
    EXPECT_TRUE(d->DialledEntry().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Entries(*d).contains("DSL"); })) << "the phonebook follows";
}

// --- The tariff's login: for this activation only, through the secret agent

struct TLoginCase {
    const char* Name;
    const char* UserName;     // the tariff's, empty for none
    const char* Password;     // the tariff's, empty for none
    QVariantMap ProfileLogin; // the profile's "gsm" setting
    bool ComesUp;             // the activation succeeds
    const char* Supplied;     // the password the agent gave NetworkManager, empty for none
};

class NetworkManagerLoginTest : public NetworkManagerDialUpTest, public ::testing::WithParamInterface<TLoginCase> {};

TEST_P(NetworkManagerLoginTest, ThePasswordGoesToThisActivationAndTheProfileStays) {
    const TLoginCase& c = GetParam();
    world.AddDevice("modem0", "ttyUSB0", "ppp0", kModem);
    const QString profile = world.AddProfile("Handy", "gsm", {{"gsm", c.ProfileLogin}});
    const TNmWorldSettings before = world.Settings(profile);
    auto d = Program();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.SecretAgents().contains("org.orvelta.dialup"); }));
    QStringList errors;
    QObject::connect(d.get(), &TDialUp::OnDialError, [&](const QString& e) { errors << e; });

    d->SetEntry("Handy");
    if (*c.UserName)
        d->SetEntryUserName(c.UserName);
    if (*c.Password)
        d->SetEntryPassword(c.Password);
    ASSERT_TRUE(d->Dial());
    if (c.ComesUp) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Connections(*d).size() == 1; }, kLongWaitMs));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, kLongWaitMs));
        EXPECT_TRUE(world.ActivePaths().isEmpty());
    }
    EXPECT_EQ(world.SuppliedSecrets(profile).value("gsm").value("password").toString(), QString(c.Supplied));
    const TNmWorldSettings after = world.Settings(profile);
    EXPECT_EQ(after.value("gsm"), before.value("gsm")) << "user name, password and secret flags as the user set them";
    EXPECT_EQ(after.value("connection"), before.value("connection"));
}

const TLoginCase kLoginCases[] = {
    {"PasswordForAProfileWithoutOne", "", "geheim", {{"username", "anna"}}, true, "geheim"},
    {"KeyringFlagsStay", "bert", "geheim", {{"username", "anna"}, {"password-flags", 1u}}, true, "geheim"},
    {"NoLoginChangesNothing", "", "", {{"username", "anna"}, {"password", "eigenes"}}, true, ""},
    {"UserNameOnlyChangesNothing", "bert", "", {{"username", "anna"}, {"password", "eigenes"}}, true, ""},
    {"AStoredPasswordIsUsed", "", "geheim", {{"username", "anna"}, {"password", "eigenes"}}, true, ""},
    {"NoPasswordAnywhereFails", "", "", {{"username", "anna"}}, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Logins, NetworkManagerLoginTest, ::testing::ValuesIn(kLoginCases),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(NetworkManagerDialUpTest, TheSecretAgentAnswersNoOneButNetworkManager) {
    world.AddDevice("modem0", "ttyUSB0", "ppp0", kModem);
    const QString profile = world.AddProfile("Handy", "gsm", {{"gsm", {{"username", "anna"}}}});
    QDBusConnection program = world.NewConnection();
    TNetworkManagerDialUp d(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.StatusText().isEmpty(); }, kLongWaitMs));
    world.Pause(); // the dial stays under way, the password waiting for NetworkManager
    d.SetEntry("Handy");
    d.SetEntryPassword("geheim");
    ASSERT_TRUE(d.Dial());

    TNmSettings connection;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(program.baseService(), "/org/freedesktop/NetworkManager/SecretAgent",
                                       "org.freedesktop.NetworkManager.SecretAgent", "GetSecrets");
    ask << QVariant::fromValue(connection) << QVariant::fromValue(QDBusObjectPath(profile)) << QString("gsm")
        << QStringList() << uint(1);
    QDBusPendingCall pending = world.Bus().asyncCall(ask, 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 6000));
    EXPECT_TRUE(pending.isError());
    EXPECT_EQ(pending.error().name(), "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied");
    world.Resume();
}

// --- The backend under the engine's tick

constexpr std::uint32_t kBaseRx = 1000;
constexpr std::uint32_t kBaseTx = 100;
constexpr double kDialInFee = 5;
constexpr double kPricePerMinute = 2;

// What a call of that many counted seconds costs on the rig's tariff: the
// dial-in fee once, and every minute begun (at seconds 0, 59, 118, ...) once.
double CallCost(std::int32_t seconds) {
    return kDialInFee + kPricePerMinute * ((seconds + 58) / 59);
}

struct TCallRig {
    int Calls = 0;
    TNetworkManagerWorld& World;
    TNetworkManagerDialUp& DialUp;
    TFakeOnlineState Online;
    TManualClock Clock{QDateTime(QDate(2026, 3, 15), QTime(9, 59, 50))};
    QTemporaryDir Dir;
    TEngine Engine;
    QString Modem, Eth, Handy, Lan;

    TCallRig(TNetworkManagerWorld& world, TNetworkManagerDialUp& dialUp)
        : World(world), DialUp(dialUp), Engine(Clock, dialUp, Online, Dir.path()) {
        Online.SetFlags(ConnectedFlags::Modem);
        TTarifRec t;
        t.Name = "Handy-Tarif";
        t.EntryName = "Handy";
        t.PricePerMinute = kPricePerMinute;
        t.DialInFee = kDialInFee;
        t.StartDate = toTDateTime(QDate(2026, 3, 1));
        Engine.Tarife << t;
    }
    // What NetworkManager knows after every start: the same devices and profiles.
    void Populate() {
        Modem = World.AddDevice("modem0", "ttyUSB0", "ppp0", kModem);
        Eth = World.AddDevice("eth0", "eth0", "", kEthernet);
        Handy = World.AddProfile("Handy", "gsm", {{"gsm", {{"username", "anna"}, {"password", "eigenes"}}}});
        Lan = World.AddProfile("Kabel", "802-3-ethernet", {{"802-3-ethernet", {{"mtu", 0u}}}});
    }
    void WaitUntilRead() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return DialUp.StatusText().isEmpty(); }, kLongWaitMs));
    }
    // One second of the program: what NetworkManager said meanwhile, then a tick.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            QTest::qWait(20);
            Clock.AddSecs(1);
            Engine.Timer1Timer();
        }
    }
    bool TickUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            if (done())
                return true;
            QTest::qWait(150);
            Tick();
        }
        return done();
    }
    bool CallOpen() const { return !Engine.RunningConn.Account.isEmpty(); }
    // Dials; once the call is open, the link's first bytes are the engine's
    // baseline (a call's first counted tick is not added).
    void Dial() {
        DialUp.SetEntry("Handy");
        ASSERT_TRUE(DialUp.Dial());
        ASSERT_TRUE(TickUntil([&] { return CallOpen(); }));
        World.SetTraffic(Modem, kBaseRx, kBaseTx);
        ASSERT_TRUE(TickUntil([&] { return Engine.LastBytesRecv == kBaseRx && Engine.LastBytesXmit == kBaseTx; }))
            << "baseline " << Engine.LastBytesRecv;
        ++Calls;
    }
    void HangUp() {
        DialUp.HangUp();
        ASSERT_TRUE(TickUntil([&] { return !CallOpen(); }));
    }
    // Traffic on the modem's link after the baseline, once the running call
    // has counted it.
    void Traffic(quint64 rx, quint64 tx) {
        World.SetTraffic(Modem, kBaseRx + rx, kBaseTx + tx);
        EXPECT_TRUE(TickUntil([&] {
            return Engine.RunningConn.BytesReceived == std::int32_t(rx) &&
                   Engine.RunningConn.BytesSent == std::int32_t(tx);
        })) << "counted "
            << Engine.RunningConn.BytesReceived << " of " << rx;
    }
    void StopNetworkManager() {
        World.Stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return DialUp.StatusText() == kUnreachable; }));
    }
    void RestartNetworkManager() {
        StopNetworkManager();
        ASSERT_TRUE(World.Start());
        Populate();
        WaitUntilRead();
    }
    // A restart that finds the modem's link still up: the kernel's counters
    // of ppp0 went on meanwhile. NetworkManager numbers its devices anew.
    void RestartKeepingTheModemLink(quint64 rx, quint64 tx) {
        StopNetworkManager();
        Tick(3);
        EXPECT_TRUE(CallOpen()) << "held while NetworkManager is away";
        TNmWorldLink link{"modem1",
                          "ttyUSB0",
                          "ppp0",
                          kModem,
                          "Handy",
                          "gsm",
                          {{"gsm", {{"username", "anna"}, {"password", "eigenes"}}}},
                          kBaseRx + rx,
                          kBaseTx + tx};
        ASSERT_TRUE(World.Start({link}));
        Modem = "/org/freedesktop/NetworkManager/Devices/modem1";
        WaitUntilRead();
    }
    void SwitchOffTheRefresh() {
        World.Call(Modem, kProps, "Set", {kStats, "RefreshRateMs", QVariant::fromValue(QDBusVariant(0u))});
    }
    QList<TConnectionRec> Log() const {
        QList<TConnectionRec> records;
        int torn = 0;
        ReadAllLogRecords(
            logPath(Dir.path()), [&](const TConnectionRec& r) { records << r; }, torn);
        return records;
    }
};

struct TCallCase {
    const char* Name;
    void (*Run)(TCallRig& rig);
    // The calls logged: received and sent bytes each.
    QList<std::pair<std::int32_t, std::int32_t>> Calls;
};

class NetworkManagerCallTest : public NetworkManagerDialUpTest, public ::testing::WithParamInterface<TCallCase> {};

TEST_P(NetworkManagerCallTest, CallsAreCountedAsTheyHappened) {
    const TCallCase& c = GetParam();
    auto d = Program(false);
    TCallRig rig(world, *d);
    rig.Populate();
    rig.WaitUntilRead();
    c.Run(rig);
    if (rig.CallOpen())
        rig.HangUp();

    const QList<TConnectionRec> log = rig.Log();
    QList<std::pair<std::int32_t, std::int32_t>> calls;
    std::int64_t total = 0;
    double cost = 0;
    for (const TConnectionRec& r : log) {
        EXPECT_EQ(r.Account, "Handy");
        calls << std::pair{r.BytesReceived, r.BytesSent};
        total += std::int64_t(r.BytesReceived) + r.BytesSent;
        EXPECT_DOUBLE_EQ(r.Cost, CallCost(r.Seconds)) << r.Seconds << " s";
        cost += r.Cost;
    }
    EXPECT_EQ(calls, c.Calls);
    EXPECT_DOUBLE_EQ(rig.Engine.Tarife[0].PeriodCost, cost);
    // The month's traffic holds every call's bytes since it started, with
    // the baseline's.
    total += std::int64_t(rig.Calls) * (kBaseRx + kBaseTx);
    EXPECT_EQ(rig.Engine.Tarife[0].PeriodTraffic, total);
}

const TCallCase kCallCases[] = {
    {"ARestartWithTheLinkStillUpIsTheSameCall",
     [](TCallRig& rig) {
         rig.Dial();
         rig.Traffic(3000, 300);
         rig.RestartKeepingTheModemLink(3000, 300);
         rig.Tick(3);
         EXPECT_TRUE(rig.CallOpen());
         rig.Traffic(5000, 500);
         // Hung up at the end as the call this component dialled.
     },
     {{5000, 500}}},
    {"TwoRestartsInOneCall",
     [](TCallRig& rig) {
         rig.Dial();
         rig.Traffic(3000, 300);
         rig.RestartKeepingTheModemLink(3000, 300);
         rig.Traffic(4000, 400);
         rig.RestartKeepingTheModemLink(4000, 400);
         rig.Traffic(5000, 500);
     },
     {{5000, 500}}},
    {"ANetworkManagerThatStaysAwayEndsTheCallWhenTheHoldEnds",
     [](TCallRig& rig) {
         rig.DialUp.SetRestartHoldMs(500);
         rig.Dial();
         rig.Traffic(3000, 300);
         rig.StopNetworkManager();
         EXPECT_TRUE(rig.TickUntil([&] { return !rig.CallOpen(); }));
     },
     {{3000, 300}}},
    {"ARestartWithoutTheLinkEndsTheCallAndAReusedPathIsAnotherConnection",
     [](TCallRig& rig) {
         rig.Dial();
         const QString path = rig.World.ActivePaths().value(0);
         rig.Traffic(3000, 300);
         rig.StopNetworkManager();
         rig.Tick();
         EXPECT_TRUE(rig.CallOpen()) << "held while NetworkManager is away";
         ASSERT_TRUE(rig.World.Start());
         rig.Populate();
         rig.WaitUntilRead();
         EXPECT_TRUE(rig.TickUntil([&] { return !rig.CallOpen(); }))
             << "closed once the NetworkManager that took over shows no such link";
         // A LAN connection gets the modem call's old path.
         EXPECT_EQ(rig.World.Activate(rig.Lan), path);
         rig.Tick(5);
         EXPECT_FALSE(rig.CallOpen()) << "a LAN connection is no call";
         EXPECT_EQ(rig.Engine.Label5, "Offline");
     },
     {{3000, 300}}},
    {"ARedialWhoseCountersStartOverKeepsTheMonthsTraffic",
     [](TCallRig& rig) {
         rig.Dial();
         rig.Traffic(4000000, 300000);
         rig.HangUp();
         rig.Dial();
         rig.Traffic(2000000, 200000);
         rig.HangUp();
         // The refresh is off when the next call starts (another program,
         // or a NetworkManager restarted): the device still shows the last
         // link's counters while the new link's start from 0.
         rig.SwitchOffTheRefresh();
         rig.Dial();
         EXPECT_TRUE(QTest::qWaitFor([&] {
             return rig.World.Property(rig.Modem, kStats, "RefreshRateMs").toUInt() == 1000u;
         })) << "the refresh is switched on again";
         rig.Traffic(3000, 300);
     },
     {{4000000, 300000}, {2000000, 200000}, {3000, 300}}},
    {"AfterARestartTheRefreshIsSwitchedOnAgain",
     [](TCallRig& rig) {
         rig.Dial();
         rig.Traffic(5000, 500);
         rig.HangUp();
         rig.RestartNetworkManager();
         rig.Dial();
         EXPECT_TRUE(
             QTest::qWaitFor([&] { return rig.World.Property(rig.Modem, kStats, "RefreshRateMs").toUInt() == 1000u; }));
         rig.Traffic(7000, 700);
     },
     {{5000, 500}, {7000, 700}}},
    {"ARefreshSwitchedOffAgainAndAgainDuringACallIsSwitchedOnEachTime",
     [](TCallRig& rig) {
         rig.Dial();
         for (quint64 i = 1; i <= 3; ++i) {
             rig.SwitchOffTheRefresh(); // a desktop network panel closes
             EXPECT_TRUE(QTest::qWaitFor([&] {
                 return rig.World.Property(rig.Modem, kStats, "RefreshRateMs").toUInt() == 1000u;
             })) << "switched on again, time "
                 << i;
             rig.Traffic(1000 * i, 100 * i);
         }
     },
     {{3000, 300}}},
};
INSTANTIATE_TEST_SUITE_P(Calls, NetworkManagerCallTest, ::testing::ValuesIn(kCallCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// --- Choosing the backend

TEST_F(NetworkManagerDialUpTest, WithPeersAndNetworkManagerBothPhonebooksAreOffered) {
    world.AddProfile("DSL Provider", "pppoe");
    QTemporaryDir dir;
    TPlatformOptions options;
    options.Environment = QProcessEnvironment();
    options.Pppd.PeersDir = dir.filePath("peers");
    options.NetworkManagerBus = world.Address();
    QDir().mkpath(options.Pppd.PeersDir);
    QFile peer(options.Pppd.PeersDir + "/Modem");
    ASSERT_TRUE(peer.open(QIODevice::WriteOnly));
    peer.close();
    TPlatform p = CreatePlatform(options);
    EXPECT_EQ(p.DialUp->BackendName(), "pppd+networkmanager");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(*p.DialUp) == QStringList({"Modem", "DSL Provider"}); }));
}

TEST(NetworkManagerAbsent, WithoutPeersAndNetworkManagerNothingIsDialledUntilItComes) {
    TNetworkManagerWorld world(false); // a bus, and no NetworkManager on it
    if (!world.Missing().isEmpty()) {
        GTEST_FAIL() << "needs " << world.Missing().toStdString();
    }
    QTemporaryDir dir;
    TPlatformOptions options;
    options.Environment = QProcessEnvironment();
    options.Pppd.PeersDir = dir.filePath("peers");
    QDir().mkpath(options.Pppd.PeersDir);
    options.NetworkManagerBus = world.Address();
    TPlatform p = CreatePlatform(options);
    TDialUp& d = *p.DialUp;
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.StatusText() == kUnreachable; }));

    QStringList notices;
    EXPECT_THAT(Entries(d, &notices), IsEmpty());
    EXPECT_THAT(notices, ElementsAre(kUnreachable));
    // "ISDN-Zeit wählen...": the tariff's entry is dialled, and nothing happens.
    TFakeOnlineState online;
    online.SetFlags(ConnectedFlags::Lan);
    TManualClock clock(QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0)));
    TEngine engine(clock, d, online, dir.path());
    TTarifRec t;
    t.Name = "ISDN-Zeit";
    t.EntryName = "ISDN";
    t.DialInFee = 5;
    engine.Tarife << t;
    d.SetEntry("ISDN");
    EXPECT_FALSE(d.Dial());
    for (int i = 0; i < 7; ++i) {
        QTest::qWait(20);
        clock.AddSecs(1);
        engine.Timer1Timer();
    }
    EXPECT_TRUE(engine.RunningConn.Account.isEmpty());
    EXPECT_FALSE(QFile::exists(logPath(dir.path()))) << "no call was logged";

    // NetworkManager comes: its phonebook is used from then on.
    QSignalSpy changed(&d, &TDialUp::OnPhonebookChanged);
    ASSERT_TRUE(world.Start());
    world.AddProfile("ISDN", "pppoe", {{"pppoe", {{"username", "isdn"}, {"password", "eigenes"}}}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(d) == QStringList{"ISDN"}; }, kLongWaitMs));
    EXPECT_TRUE(d.StatusText().isEmpty());
    EXPECT_FALSE(changed.isEmpty());
}

TEST(NetworkManagerAbsent, NoBusAtAllSaysNetworkManagerIsNotReachable) {
    QTemporaryDir dir;
    TNetworkManagerDialUp d(QDBusConnection::connectToBus("unix:path=" + dir.filePath("no-bus"), "nm-no-bus"));
    QStringList notices;
    EXPECT_THAT(Entries(d, &notices), IsEmpty());
    EXPECT_THAT(notices, ElementsAre(kUnreachable));
    d.SetEntry("ISDN");
    EXPECT_FALSE(d.Dial());
    EXPECT_THAT(Connections(d), IsEmpty());
}

} // namespace
