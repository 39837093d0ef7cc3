// Two backends behind one phonebook: entries and links side by side, and each
// operation routed to the backend the entry or link belongs to.
#include "CombinedDialUp.h"
#include "DialUpAnswers.h"
#include "fake/FakeDialUp.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvelta;
using ::testing::ElementsAre;

namespace {

// Puts two fake backends behind one combined phonebook and checks which of them each operation
// reaches. Tests act through the combined object and then read the call lists of the two fakes, or
// change a fake and watch the combined object answer. Results of a dial appear only after the
// event loop has run, so tests that look for a link or an error call processEvents first. The two
// raw pointers are borrowed: the combined object owns the fakes.
class CombinedDialUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto a = std::make_unique<TFakeDialUp>();
        auto b = std::make_unique<TFakeDialUp>();
        first = a.get();
        second = b.get();
        // Both phonebooks hold "Beide", so the tests can show that a duplicate name is listed
        // once, at its first position, and belongs to the first backend.
        first->SetEntries({"Modem", "Beide"});
        second->SetEntries({"DSL", "Beide"});
        std::vector<std::unique_ptr<TDialUp>> parts;
        // Moving the unique_ptr leaves the fake at the same address, so first and second stay
        // usable as long as combined lives.
        parts.push_back(std::move(a));
        parts.push_back(std::move(b));
        combined = std::make_unique<TCombinedDialUp>(std::move(parts));
    }

    QStringList Entries() { return test::Entries(*combined); }
    QStringList Active() {
        QStringList names;
        for (const TActiveConnection& a : test::Connections(*combined))
            names << a.EntryName;
        return names;
    }

    TFakeDialUp* first = nullptr;
    TFakeDialUp* second = nullptr;
    std::unique_ptr<TCombinedDialUp> combined;
};

TEST_F(CombinedDialUpTest, EntriesAndLinksOfBothBackends) {
    EXPECT_EQ(combined->BackendName(), "fake+fake");
    EXPECT_THAT(Entries(), ElementsAre("Modem", "Beide", "DSL"));
    first->Connect("Modem");
    second->Connect("DSL");
    EXPECT_THAT(Active(), ElementsAre("Modem", "DSL"));
}

TEST_F(CombinedDialUpTest, DialAndHangUpGoToTheEntrysBackend) {
    combined->SetEntry("DSL");
    combined->SetEntryUserName("anna");
    ASSERT_TRUE(combined->Dial());
    combined->SetEntry("Modem");
    ASSERT_TRUE(combined->Dial()); // hangs up DSL first
    combined->HangUp();
    combined->SetEntry("Beide");
    ASSERT_TRUE(combined->Dial());
    combined->SetEntry("Unbekannt");
    EXPECT_FALSE(combined->Dial());
    // The user name was stored while DSL was selected, so Modem and Beide dial without one. The
    // last hang-up comes from the failed dial of "Unbekannt": the running connection is ended even
    // though no new one starts.
    EXPECT_THAT(first->Calls, ElementsAre("dial Modem user= password=", "hangup Modem",
                                          "dial Beide user= password=", "hangup Beide"));
    EXPECT_THAT(second->Calls, ElementsAre("dial DSL user=anna password=", "hangup DSL"));
}

TEST_F(CombinedDialUpTest, TheBackendsLinkAndDialErrorShowLater) {
    combined->SetEntry("DSL");
    ASSERT_TRUE(combined->Dial());
    EXPECT_TRUE(Active().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_THAT(Active(), ElementsAre("DSL"));

    QStringList errors;
    QObject::connect(combined.get(), &TDialUp::OnDialError, [&](const QString& e) { errors << e; });
    first->SetDialSucceeds(false);
    combined->SetEntry("Modem");
    ASSERT_TRUE(combined->Dial());
    QCoreApplication::processEvents();
    EXPECT_THAT(errors, ElementsAre("Modem"));
    EXPECT_TRUE(combined->DialledEntry().isEmpty());
    EXPECT_TRUE(Active().isEmpty()) << "DSL was hung up before";
}

TEST_F(CombinedDialUpTest, CountersComeFromTheLinksBackend) {
    second->Connect("DSL");
    second->SetCounters("DSL", 1000, 100);
    combined->StartStatistics();
    second->SetCounters("DSL", 1500, 130);
    // The zero point was taken at 1000 and 100, so 1500 and 130 read as 500 received and 30 sent.
    ASSERT_TRUE(combined->ReadStatistics());
    EXPECT_EQ(combined->BytesRecv(), 500u);
    EXPECT_EQ(combined->BytesXmit(), 30u);
    second->DisconnectAll();
    EXPECT_FALSE(combined->ReadStatistics());
}

} // namespace
