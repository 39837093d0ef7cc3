// The check a downloaded update file passes before it is applied: good files
// of every entry kind pass, and each way a file can be damaged gives the
// engine's code for it. The check writes nothing but its temporary payload,
// which is gone afterwards.
#include "UpdateFileCheck.h"
#include "UpdateFileBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

using patch::test::Bytes;
using patch::test::ToBytes;
using patch::test::UpdateFileBuilder;

// Fixture that gives each test an empty work folder and a sound update file, Good(), which the
// tests then spoil in one place at a time.
class UpdateFileCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("update-file-check-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    // Tests in one process get the same folder name, so whatever stayed behind would upset the
    // file counts of the next test.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A file with an entry of every kind.
    static UpdateFileBuilder Good() {
        // The order of groups and entries matters, since the damage cases pick them by index:
        // Groups[0].Entries[3] is the changed "orvelta", Entries[4] the unknown kind,
        // Groups[1].Entries[0] the empty "leer.txt".
        UpdateFileBuilder b;
        b.Group("Orvelta", "1 -> 2");
        b.Added("hilfe\\index.txt", ToBytes("Hilfe"));
        b.Replaced("liesmich.txt", Bytes(70000, 'n'));
        b.Deleted("alt.txt");
        b.Changed("orvelta", Bytes(50000, 1), Bytes(50001, 2));
        b.Unknown(7, Bytes(10, 0));
        b.Group("zweite", "");
        b.Added("leer.txt", {});
        return b;
    }

    std::filesystem::path m_dir;
};

// Runs a table of cases through one loop. A change edits the builder before the file is built, so
// its fault lies in the structure and gets a code such as 6, 8 or 13; damage edits the finished
// bytes, where a flipped bit gives 5.
TEST_F(UpdateFileCheckTest, GoodFilesPassAndDamagedOnesGiveTheEnginesCode) {
    struct Case {
        const char* name;
        std::function<void(UpdateFileBuilder&)> change;
        std::function<void(Bytes&)> damage; // on the built file
        std::int32_t code;
    } cases[] = {
        {"every entry kind", {}, {}, 0},
        {"no groups at all", [](UpdateFileBuilder& b) { b.Groups.clear(); }, {}, 0},
        {"a group holding no entries", [](UpdateFileBuilder& b) { b.Groups.back().Entries.clear(); }, {}, 0},
        {"signature with one blank", [](UpdateFileBuilder& b) { b.Signature = "Update-32 1.04 "; }, {}, 4},
        {"shorter than the signature", {}, [](Bytes& f) { f.resize(9); }, 3},
        {"ends inside FileCrc", {}, [](Bytes& f) { f.resize(17); }, 6},
        {"a payload byte changed", {}, [](Bytes& f) { f[f.size() / 2] ^= 0x10; }, 5},
        {"an option byte changed", {}, [](Bytes& f) { f[19] ^= 1; }, 5},
        {"a group smaller than its header", [](UpdateFileBuilder& b) { b.Groups[0].GroupSize = 10; }, {}, 6},
        {"an entry name that leaves the folder",
         [](UpdateFileBuilder& b) { b.Groups[0].Entries[0].Header.FileName = "..\\..\\evil"; },
         {},
         6},
        {"added content without its fingerprint",
         [](UpdateFileBuilder& b) { b.Groups[0].Entries[0].Header.NewFingerprint.Crc ^= 1; },
         {},
         8},
        {"added content longer than the payload",
         [](UpdateFileBuilder& b) { b.Groups[1].Entries[0].Header.NewFingerprint.SizeLow = 1u << 30; },
         {},
         6},
        {"difference data failing DiffCrc",
         [](UpdateFileBuilder& b) { b.Groups[0].Entries[3].Data.back() ^= 1; },
         {},
         13},
        {"DiffSize below 4", [](UpdateFileBuilder& b) { b.Groups[0].Entries[3].Data = {2, 0, 0, 0, 0, 0}; }, {}, 6},
        {"a negative skip length",
         [](UpdateFileBuilder& b) {
             // Four 0xFF bytes are -1 as a signed 32-bit number, so a walk that trusted this
             // length would step backwards.
             b.Groups[0].Entries[4].Data = {0xFF, 0xFF, 0xFF, 0xFF};
         },
         {},
         6},
        {"the payload ends inside an entry header",
         [](UpdateFileBuilder& b) {
             b.Trailer = Bytes(100, 0);
             // The size comes to 453, of which the last 100 count the trailer into the group. The
             // walk therefore expects another entry after "leer.txt" and runs out of bytes in its
             // header.
             b.Groups.back().GroupSize = 68 + 285 + 100;
         },
         {},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder for each case, so that one case's change can't reach the next.
        UpdateFileBuilder builder = Good();
        // Calling an empty std::function throws, and most cases fill only one of the two.
        if (c.change)
            c.change(builder);
        Bytes file = builder.Build();
        if (c.damage)
            c.damage(file);
        // Each case overwrites the same name, which keeps the expected file count at 1 in every
        // round.
        const std::filesystem::path path = m_dir / "u.upd";
        WriteFile(path, file);
        const patch::TUpdateFileCheck check = patch::CheckUpdateFile(path.string(), m_dir.string());
        EXPECT_EQ(check.Code, c.code) << check.Reason;
        EXPECT_EQ(check.Ok(), c.code == 0);
        // A reason is given exactly when the code is not 0.
        EXPECT_EQ(check.Reason.empty(), c.code == 0);
        // Only the update file is left: the decoded payload's temporary file is gone.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
    }
}

// "Abbrechen" during the check of a big file: the walk ends without a verdict
// and leaves the file and nothing else.
TEST_F(UpdateFileCheckTest, AStopFlagEndsTheWalkWithoutAVerdict) {
    const std::filesystem::path path = m_dir / "u.upd";
    const Bytes file = Good().Build();
    WriteFile(path, file);
    // Set before the call, so the stop doesn't depend on timing and needs no second thread.
    const std::atomic<bool> stop{true};
    const patch::TUpdateFileCheck check = patch::CheckUpdateFile(path.string(), m_dir.string(), &stop);
    EXPECT_EQ(check.Code, patch::TUpdateFileCheck::kStopped);
    EXPECT_FALSE(check.Ok());
    EXPECT_EQ(ReadFile(path), file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
    // A flag that is passed but not set must not disturb the check; the same file now passes, so
    // the earlier stop came from the flag alone.
    const std::atomic<bool> go{false};
    EXPECT_TRUE(patch::CheckUpdateFile(path.string(), m_dir.string(), &go).Ok());
}

// The folder exists and only the file is missing; the code is the same 3 that a file shorter than
// the signature gets.
TEST_F(UpdateFileCheckTest, AMissingFileCannotBeOpened) {
    EXPECT_EQ(patch::CheckUpdateFile((m_dir / "none.upd").string(), m_dir.string()).Code, 3);
}

} // namespace
