// The choice of the dial-up backend.
#include "Platform.h"
#include "PlatformOptions.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace orvelta;

namespace {

// Builds platforms from hand-made options and checks which dial-up backend CreatePlatform picks.
// The table test varies ORVELTA_DIALUP and the presence of a peer file; the last test takes the
// fake backend from listing to hang-up and watches the online state follow. Both start from an
// empty environment, so variables set on the test machine cannot sway the choice.
struct TChoiceCase {
    const char* Variable; // ORVELTA_DIALUP, nullptr for unset
    bool Peers;
    const char* Backend;
};

class PlatformChoice : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(PlatformChoice, PicksTheBackend) {
    const TChoiceCase& c = GetParam();
    QTemporaryDir dir;
    TPlatformOptions options;
    options.Environment = QProcessEnvironment();
    if (c.Variable != nullptr)
        options.Environment.insert("ORVELTA_DIALUP", c.Variable);
    options.Pppd.PeersDir = dir.filePath("peers");
    // A bus address where nothing listens: no NetworkManager.
    options.NetworkManagerBus = "unix:path=" + dir.filePath("no-bus");
    // Without peers the folder itself is absent, not merely empty.
    if (c.Peers) {
        QDir().mkpath(options.Pppd.PeersDir);
        QFile f(options.Pppd.PeersDir + "/Provider");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TPlatform p = CreatePlatform(options);
    ASSERT_TRUE(p.DialUp);
    ASSERT_TRUE(p.Online);
    EXPECT_EQ(p.DialUp->BackendName(), c.Backend);
}

// A known name wins over the peers, in any case of letters: PPPD gives pppd even with none. Unset
// decides by the peers, and unknown with peers ends at pppd too.
const TChoiceCase kChoices[] = {
    {nullptr, true, "pppd"}, {nullptr, false, "networkmanager"},         {"fake", true, "fake"},
    {"PPPD", false, "pppd"}, {"networkmanager", true, "networkmanager"}, {"unknown", true, "pppd"},
};
// Test names must be unique and a null pointer cannot become a string, so the first row is
// unset_peers.
std::string ChoiceName(const ::testing::TestParamInfo<TChoiceCase>& param) {
    return std::string(param.param.Variable ? param.param.Variable : "unset") +
           (param.param.Peers ? "_peers" : "_none");
}
INSTANTIATE_TEST_SUITE_P(Choices, PlatformChoice, ::testing::ValuesIn(kChoices), ChoiceName);

TEST(Platform, DemoFakeDialsItsEntriesAndGoesOnline) {
    TPlatformOptions options;
    options.Environment = QProcessEnvironment();
    options.Environment.insert("ORVELTA_DIALUP", "fake");
    options.Environment.insert("ORVELTA_FAKE_ENTRIES", "Demo, Zweit");
    TPlatform p = CreatePlatform(options);
    QStringList entries;
    QObject::connect(p.DialUp.get(), &TDialUp::OnEntryGet, [&](const QString& n) { entries << n; });
    p.DialUp->GetEntries();
    // The names arrive during GetEntries, without the event loop, and lose the blank after the
    // comma.
    EXPECT_EQ(entries, QStringList({"Demo", "Zweit"}));
    std::uint32_t flags = 0;
    EXPECT_FALSE(p.Online->GetConnectedState(flags));
    p.DialUp->SetEntry("Zweit");
    ASSERT_TRUE(p.DialUp->Dial());
    QCoreApplication::processEvents(); // the link comes up after Dial returned
    EXPECT_TRUE(p.Online->GetConnectedState(flags));
    p.DialUp->StartStatistics();
    ASSERT_TRUE(p.DialUp->ReadStatistics());
    EXPECT_GT(p.DialUp->BytesRecv(), 0u);
    p.DialUp->HangUp();
    // Unlike the dial, the hang-up shows at once, with no events processed.
    EXPECT_FALSE(p.Online->GetConnectedState(flags));
}

} // namespace
