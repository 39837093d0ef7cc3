// NetworkManager's Metered property as the updater reads it, against the
// mock NetworkManager on a private bus: yes and guessed yes count, no and
// guessed no do not, unknown and no NetworkManager are not known.
#include "MeteredConnection.h"
#include "NetworkManagerWorld.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace updater;
using orvelta::test::TNetworkManagerWorld;

namespace {

void SetMetered(TNetworkManagerWorld& world, uint value) {
    world.Call("/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock", "SetProperty",
               {QVariant::fromValue(QDBusObjectPath("/org/freedesktop/NetworkManager")),
                QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("Metered"),
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)))});
}

TEST(MeteredConnectionTest, TheValuesOfNetworkManager) {
    TNetworkManagerWorld world;
    if (!world.Missing().isEmpty())
        GTEST_SKIP() << world.Missing().toStdString();
    const QDBusConnection program = world.NewConnection();
    EXPECT_EQ(NetworkManagerSaysMetered(program), std::nullopt) << "NM_METERED_UNKNOWN at start";
    const struct {
        uint value;
        std::optional<bool> metered;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {0, std::nullopt}, {7, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetMetered(world, c.value);
        EXPECT_EQ(NetworkManagerSaysMetered(program), c.metered);
    }
}

TEST(MeteredConnectionTest, NoNetworkManagerOrOneThatDoesNotAnswerIsNotKnown) {
    TNetworkManagerWorld world(false);
    if (!world.Missing().isEmpty())
        GTEST_SKIP() << world.Missing().toStdString();
    EXPECT_EQ(NetworkManagerSaysMetered(world.NewConnection()), std::nullopt) << "no NetworkManager on the bus";
    ASSERT_TRUE(world.Start());
    SetMetered(world, 1);
    const QDBusConnection program = world.NewConnection();
    EXPECT_EQ(NetworkManagerSaysMetered(program), true);
    world.Pause(); // it holds its name but answers nothing: the short wait ends
    EXPECT_EQ(NetworkManagerSaysMetered(program, 200), std::nullopt);
    world.Resume();
    EXPECT_EQ(NetworkManagerSaysMetered(QDBusConnection(QStringLiteral("never-connected"))), std::nullopt) << "no bus";
}

} // namespace
