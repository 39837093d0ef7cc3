// What every backend inherits from the component: dialling and hanging up
// only its own connection without waiting, synchronous events, and the
// statistics' zero point.
#include "fake/FakeDialUp.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvelta;
using ::testing::ElementsAre;

namespace {

// Exercises the fake backend and the fake online state directly, without a combined phonebook or
// an engine around them. Queries answer through signals during the call, while a dial only starts
// something that the event loop finishes later. Connect stands for a link that came up by other
// means, so it counts as connected at once but is not the component's own to hang up. Statistics
// need StartStatistics for their zero point and ReadStatistics for each new count.
TEST(FakeDialUp, EventsFireBeforeTheCallReturns) {
    TFakeDialUp d;
    d.SetEntries({"Provider", "Arcor"});
    d.Connect("Arcor");
    QStringList entries, active;
    QObject::connect(&d, &TDialUp::OnEntryGet, [&](const QString& n) { entries << n; });
    QObject::connect(&d, &TDialUp::OnActiveConnection, [&](const TActiveConnection& c) { active << c.EntryName; });
    d.GetEntries();
    d.GetConnections();
    EXPECT_THAT(entries, ElementsAre("Provider", "Arcor"));
    EXPECT_THAT(active, ElementsAre("Arcor"));
    d.DisconnectAll();
    active.clear();
    d.GetConnections();
    EXPECT_TRUE(active.isEmpty());
}

// User name and password are kept per entry and survive switching between entries: A still has
// "anna" and its password after B was given "bert". Dialling B ends A first, because the component
// holds one connection of its own at a time.
TEST(FakeDialUp, DialUsesTheSavedParametersOfItsEntryAndHangsUpItsOwnOnly) {
    TFakeDialUp d;
    d.SetEntries({"A", "B"});
    d.Connect("B"); // someone else's connection
    d.SetEntry("A");
    d.SetEntryUserName("anna");
    d.SetEntryPassword("pw");
    d.SetEntry("B");
    d.SetEntryUserName("bert");
    d.SetEntry("A");
    ASSERT_TRUE(d.Dial());
    d.SetEntry("B");
    ASSERT_TRUE(d.Dial());
    d.HangUp();
    // The second hang-up finds nothing of its own left and adds no call, so the expected list ends
    // with a single "hangup B".
    d.HangUp();
    EXPECT_THAT(d.Calls,
                ElementsAre("dial A user=anna password=set", "hangup A", "dial B user=bert password=", "hangup B"));
}

TEST(FakeDialUp, AStoredEntryNameDialsItsEntryWithTheLoginSavedUnderIt) {
    TFakeDialUp d;
    d.SetEntries({"Provider mit Langname 25"});
    // The stored name is the first 20 characters of the entry's name. Dial has to resolve it to
    // the full name and still find the login that was saved under the short one.
    d.SetEntry("Provider mit Langnam"); // as a tariff keeps it
    d.SetEntryUserName("anna");
    d.SetEntryPassword("pw");
    ASSERT_TRUE(d.Dial());
    EXPECT_THAT(d.Calls, ElementsAre("dial Provider mit Langname 25 user=anna password=set"));
}

TEST(FakeDialUp, TheLinkComesUpAfterDialReturned) {
    // Declared outside the inner block so that it outlives the component, whose error handler
    // appends to it by reference.
    QStringList errors;
    {
        TFakeDialUp d;
        QObject::connect(&d, &TDialUp::OnDialError, [&](const QString& e) { errors << e; });
        d.SetEntry("A");
        ASSERT_TRUE(d.Dial());
        EXPECT_FALSE(d.IsConnected());
        EXPECT_TRUE(d.DialPending());
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.IsConnected());

        // Hung up while still dialling: the link never comes up.
        d.HangUp();
        d.Dial();
        d.HangUp();
        QCoreApplication::processEvents();
        EXPECT_FALSE(d.IsConnected());
        EXPECT_FALSE(d.DialPending());

        // A dial that fails is forgotten and reported.
        d.SetDialSucceeds(false);
        d.Dial();
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.DialledEntry().isEmpty());
        EXPECT_THAT(errors, ElementsAre("A"));

        d.SetDialSucceeds(true);
        // The dial is still pending when the block ends. Were its result delivered after
        // destruction, the processEvents below would run it; the error list must stay at one
        // entry.
        d.Dial(); // destroyed while dialling
    }
    QCoreApplication::processEvents();
    EXPECT_THAT(errors, ElementsAre("A"));
}

TEST(FakeDialUp, StatisticsAreCountsSinceStartModulo2To32) {
    TFakeDialUp d;
    d.Connect("A");
    d.SetCounters("A", 0xFFFFFF00ull, 10);
    d.StartStatistics();
    EXPECT_EQ(d.BytesRecv(), 0u);
    // The counter passes 2^32 here: 0x100000010 - 0xFFFFFF00 = 0x110, so the wrap does not disturb
    // the difference.
    d.SetCounters("A", 0x100000010ull, 15);
    ASSERT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x110u);
    EXPECT_EQ(d.BytesXmit(), 5u);
    d.SetCountersReadable(false);
    EXPECT_FALSE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x110u) << "the last counts stay";
    d.SetCountersReadable(true);
    d.DisconnectAll();
    EXPECT_FALSE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x110u);
    // A new link is not read against the old one's zero point: its growth
    // goes on from the counts the old one reached.
    d.Connect("B");
    // The first read of the new link only sets its zero point at 50 and adds nothing. The next
    // read at 80 adds 80 - 50 = 30 to the 0x110 already counted.
    d.SetCounters("B", 50, 5);
    EXPECT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x110u);
    d.SetCounters("B", 80, 5);
    EXPECT_TRUE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0x110u + 30);
    EXPECT_EQ(d.BytesXmit(), 5u);
    d.DisconnectAll();
    d.SetCountersReadable(true);
    // Starting without a link still clears the counts, although the read that follows fails.
    d.StartStatistics();
    EXPECT_FALSE(d.ReadStatistics());
    EXPECT_EQ(d.BytesRecv(), 0u);
}

TEST(FakeOnlineState, FollowsTheFakeLinkOrTheFlagsSet) {
    TFakeDialUp d;
    TFakeOnlineState online(&d);
    std::uint32_t flags = 0;
    EXPECT_FALSE(online.GetConnectedState(flags));
    d.Connect("Demo");
    EXPECT_TRUE(online.GetConnectedState(flags));
    EXPECT_EQ(flags, ConnectedFlags::Modem);
    // Flags set by hand take precedence over the link: "Demo" is still connected, yet Modem no
    // longer appears in the result.
    online.SetFlags(ConnectedFlags::Lan | ConnectedFlags::Proxy);
    EXPECT_TRUE(online.GetConnectedState(flags));
    EXPECT_EQ(flags, ConnectedFlags::Lan | ConnectedFlags::Proxy);
}

} // namespace
