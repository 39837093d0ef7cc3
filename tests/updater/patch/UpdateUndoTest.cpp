// A host steering a run from its OnError handler: EDifferenceError aborts the
// run and, when the update file enables undo, puts everything back newest
// first; EHarmlessDifferenceError skips the entry. Undo ends at its first
// failure with codes 48, 49 or 50.
#include "UpdateTestSupport.h"

#include "LittleEndian.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

namespace fsys = std::filesystem;
using namespace patch;
using namespace patch::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

Bytes Numbered(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 8));
    }
    return out;
}

Bytes Changed(Bytes content) {
    for (std::size_t i = 100; i < content.size(); i += 997) {
        content[i] ^= 0xFF;
    }
    return content;
}

class UndoTest : public UpdateRunTest {
protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        PutOriginalTree();
    }

    void PutOriginalTree() {
        Put("y.exe", yOld);
        Put("z.txt", zOld);
        Put("lib.dll", libOld);
        Put("old.txt", "old");
    }

    // Creates A and A/B, adds A\B\x.dll, patches y.exe, replaces lib.dll, deletes old.txt;
    // then the entry `last` (which reports an error), then one more entry.
    UpdateFileBuilder Scenario(bool undo, const std::function<void(UpdateFileBuilder&)>& last) {
        UpdateFileBuilder b;
        b.UndoEnabled = undo;
        b.Added("A\\B\\x.dll", ToBytes("new library"));
        b.Changed("y.exe", yOld, yNew);
        b.Replaced("lib.dll", ToBytes("replacement"));
        b.Deleted("old.txt");
        last(b);
        b.Added("w.txt", ToBytes("after"));
        return b;
    }

    void ExpectOriginalTree() {
        EXPECT_THAT(Tree(), ElementsAre("lib.dll", "old.txt", "y.exe", "z.txt"));
        EXPECT_EQ(Get("y.exe"), yOld);
        EXPECT_EQ(Get("z.txt"), zOld);
        EXPECT_EQ(Get("lib.dll"), libOld);
        EXPECT_EQ(GetText("old.txt"), "old");
    }

    const Bytes yOld = Numbered(30000, 1);
    const Bytes yNew = Changed(yOld);
    const Bytes zOld = Numbered(5000, 2);
    const Bytes libOld = Numbered(700, 3);
};

} // namespace

// A host that aborts on any code after which an entry's run stops gets the
// whole installation back, whichever step failed.
TEST_F(UndoTest, AbortFromTheHandlerUndoesEveryChangeNewestFirst) {
    struct Case {
        std::string what;
        int code;
        std::function<void(UpdateFileBuilder&)> last;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"wrong version", 12, [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10)); },
         "IDS_FileWrongVersionFmt"},
        {"already updated", 11, [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), zOld); },
         "IDS_FileAlreadyUpdatedFmt"},
        {"difference damaged", 13,
         [&](UpdateFileBuilder& b) { b.Changed("z.txt", zOld, Changed(zOld)).Data.back() ^= 1; },
         "IDS_InvalidChangesForFile"},
        {"added file damaged", 8,
         [&](UpdateFileBuilder& b) { b.Added("B\\v.txt", ToBytes("v")).Header.NewFingerprint.Crc ^= 1; },
         "IDS_AddedFileFailsCRC"},
        {"name leaves the target", 6, [&](UpdateFileBuilder& b) { b.Added("..\\v.txt", ToBytes("v")); },
         "IDS_CannotReadUpdateFileFmt;" + UpdateName},
    };
    for (const Case& c : cases) {
        ResetUpdate();
        OnErrorHook = [&](std::int32_t code, const std::string&) {
            if (code == c.code) {
                throw EDifferenceError("aborted by host");
            }
        };
        Run(Scenario(true, c.last));
        EXPECT_THAT(WithoutProgress(Events),
                    ElementsAre(Err(c.code, c.text), Err(7, "aborted by host"), Err(1, ""), "end"))
            << c.what;
        EXPECT_FALSE(Update.Stopped()) << c.what; // the handler left before Stopped was set
        ExpectOriginalTree();
        EXPECT_FALSE(Exists("w.txt")) << c.what;
    }
}

TEST_F(UndoTest, AbortWithoutUndoGivesUpOnlyTheEntry) {
    OnErrorHook = [](std::int32_t code, const std::string&) {
        if (code == 12) {
            throw EDifferenceError("aborted by host");
        }
    };
    Run(Scenario(false, [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10)); }));
    EXPECT_THAT(WithoutProgress(Events),
                ElementsAre(Err(12, "IDS_FileWrongVersionFmt"), Err(7, "aborted by host"), "end"));
    EXPECT_THAT(Tree(), ElementsAre("A/", "A/B/", "A/B/x.dll", "lib.dll", "w.txt", "y.exe", "z.txt"));
    EXPECT_EQ(Get("y.exe"), yNew);
    EXPECT_EQ(Get("z.txt"), zOld);
    EXPECT_FALSE(Update.Stopped());
}

TEST_F(UndoTest, HarmlessErrorSkipsTheEntry) {
    for (const bool undo : {false, true}) {
        ResetTarget();
        ResetUpdate();
        PutOriginalTree();
        Put("z.txt", Changed(zOld)); // already the new version
        OnErrorHook = [](std::int32_t code, const std::string&) {
            if (code == 11) {
                throw EHarmlessDifferenceError("skip");
            }
        };
        Run(Scenario(undo, [&](UpdateFileBuilder& b) { b.Changed("z.txt", zOld, Changed(zOld)); }));
        EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(11, "IDS_FileAlreadyUpdatedFmt"), "end"));
        // Six entries, six progress events: the skipped one counts as well.
        EXPECT_EQ(Events.size(), 8u);
        EXPECT_FALSE(Update.Stopped());
        EXPECT_THAT(Tree(), ElementsAre("A/", "A/B/", "A/B/x.dll", "lib.dll", "w.txt", "y.exe", "z.txt"));
        EXPECT_EQ(GetText("w.txt"), "after");
    }
}

TEST_F(UndoTest, HarmlessErrorWhileAReplacedFileIsRemovedStillFindsTheNextEntry) {
    fsys::remove(Full("lib.dll"));
    OnErrorHook = [](std::int32_t code, const std::string&) {
        if (code == 2) {
            throw EHarmlessDifferenceError("skip");
        }
    };
    UpdateFileBuilder b;
    b.Replaced("lib.dll", Numbered(400, 5));
    b.Added("w.txt", ToBytes("after"));
    Run(b);
    EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(2, "IDS_FileNotFound;" + Full("lib.dll")), "end"));
    EXPECT_FALSE(Exists("lib.dll"));
    EXPECT_EQ(GetText("w.txt"), "after");
}

TEST_F(UndoTest, ForeignFileInACreatedDirectoryEndsUndoWithCode48) {
    // y.exe is patched before A is made, so its record is older and stays as it is.
    UpdateFileBuilder b;
    b.UndoEnabled = true;
    b.Changed("y.exe", yOld, yNew);
    b.Added("A\\x.dll", ToBytes("new library"));
    b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10));
    OnErrorHook = [this](std::int32_t code, const std::string&) {
        if (code == 12) {
            Put("A/foreign.txt", "not ours");
            throw EDifferenceError("abort");
        }
    };
    Run(b);
    EXPECT_THAT(WithoutProgress(Events),
                ElementsAre(Err(12, "IDS_FileWrongVersionFmt"), Err(7, "abort"),
                            Err(48, "IDS_CannotRemoveCreatedDirFmt;" + Full("A")), Err(1, ""), "end"));
    EXPECT_EQ(Get("y.exe"), yNew);
    EXPECT_FALSE(Exists("A/x.dll"));
    EXPECT_EQ(GetText("A/foreign.txt"), "not ours");
    // y.exe's backup stays in the target under its temporary name.
    ASSERT_EQ(TempFiles().size(), 1u);
    EXPECT_EQ(Get(TempFiles()[0]), yOld);
}

TEST_F(UndoTest, PlacedFileThatCannotBeDeletedEndsUndoWithCode49) {
    OnErrorHook = [this](std::int32_t code, const std::string&) {
        if (code == 12) {
            chmod(Full("A/B/x.dll").c_str(), 0444);
            throw EDifferenceError("abort");
        }
    };
    Run(Scenario(true, [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10)); }));
    const auto events = WithoutProgress(Events);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2], Err(49, "IDS_CannotDeleteChangedFileFmt;" + Full("A/B/x.dll")));
    EXPECT_EQ(events[3], Err(1, ""));
    // Newer records were undone before it, older ones stay.
    EXPECT_EQ(Get("y.exe"), yOld);
    EXPECT_EQ(Get("lib.dll"), libOld);
    EXPECT_EQ(GetText("old.txt"), "old");
    EXPECT_TRUE(Exists("A/B/x.dll"));
}

TEST_F(UndoTest, BackupThatCannotBeRestoredEndsUndoWithCode50) {
    UpdateFileBuilder b;
    b.UndoEnabled = true;
    b.Changed("y.exe", yOld, yNew);
    b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10));
    std::string backup;
    OnErrorHook = [&](std::int32_t code, const std::string&) {
        if (code == 12) {
            // Among the run's temporary files (payload, z.txt's new file) the one holding y.exe's old content.
            for (const std::string& name : TempFiles()) {
                if (Get(name) == yOld) {
                    backup = Full(name);
                }
            }
            ASSERT_FALSE(backup.empty());
            fsys::remove(backup);
            throw EDifferenceError("abort");
        }
    };
    Run(b);
    const auto events = WithoutProgress(Events);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2], Err(50, "IDS_CannotRestoreOriginalFileFmt;" + Full("y.exe") + ";" + backup));
    EXPECT_THAT(backup, MatchesRegex(".*/Upd[0-9A-F]{8}\\.tmp"));
}

// A directory that could not be made because a file has its name is not
// recorded, so undo never deletes that file.
TEST_F(UndoTest, UndoLeavesWhatTheRunDidNotCreate) {
    Put("f.txt", "a file where a directory should go");
    OnErrorHook = [](std::int32_t code, const std::string&) {
        if (code == 18 || code == 2) {
            throw EDifferenceError("abort");
        }
    };
    UpdateFileBuilder b;
    b.UndoEnabled = true;
    b.Added("f.txt\\inner.txt", ToBytes("x"));
    Run(b);
    // The file-creation step takes the exception raised on code 18 and reports it as code 2.
    EXPECT_THAT(WithoutProgress(Events),
                ElementsAre(Err(18, "IDS_CannotCreateDirectory"), Err(2, "IDS_CannotOpenFile;;abort"), Err(7, "abort"),
                            Err(1, ""), "end"));
    EXPECT_EQ(GetText("f.txt"), "a file where a directory should go");
    EXPECT_THAT(TempFiles(), IsEmpty());
}

// Hosts may raise anything else; it leaves ApplyUpdateFile after the end step
// and the run's temporary files are gone.
TEST_F(UndoTest, OtherExceptionsPassThroughAfterTheEnd) {
    OnErrorHook = [](std::int32_t code, const std::string&) {
        if (code == 12) {
            throw std::runtime_error("host failure");
        }
    };
    EXPECT_THROW(
        Run(Scenario(true, [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10)); })),
        std::runtime_error);
    EXPECT_EQ(Events.back(), "end");
    // No undo: the earlier entries stay applied, their backups (lib.dll, y.exe, old.txt) stay.
    EXPECT_EQ(Get("y.exe"), yNew);
    EXPECT_EQ(TempFiles().size(), 3u);
}

// A host that sets UndoOnStop gets the installation back after any stop while
// the entries are walked, also for a damaged entry (code 6) and for a stream
// error on the skip length, which still leaves the run after the undo.
TEST_F(UndoTest, UndoOnStopUndoesEveryStopInsideTheEntries) {
    const std::string damaged = "IDS_CannotReadUpdateFileFmt;" + UpdateName;
    struct Case {
        std::string what;
        std::function<void(UpdateFileBuilder&)> last;
        std::vector<std::string> reports; // before code 1; empty: a stream error leaves the run
    };
    const std::vector<Case> cases = {
        {"wrong version",
         [&](UpdateFileBuilder& b) { b.Changed("z.txt", Numbered(5000, 9), Numbered(5000, 10)); },
         {Err(12, "IDS_FileWrongVersionFmt")}},
        {"name leaves the target",
         [&](UpdateFileBuilder& b) { b.Added("..\\v.txt", ToBytes("v")); },
         {Err(6, damaged)}},
        {"content longer than the payload",
         [&](UpdateFileBuilder& b) { b.Added("v.txt", ToBytes("v")).Header.NewFingerprint.SizeLow = 1u << 30; },
         {Err(6, damaged)}},
        {"DiffSize below 4",
         [&](UpdateFileBuilder& b) { common::le::writeU32(b.Changed("z.txt", zOld, Changed(zOld)).Data.data(), 3); },
         {Err(6, damaged)}},
        {"group header cut off after the entries",
         [&](UpdateFileBuilder& b) { b.Trailer = Bytes(10, 1); },
         {Err(6, damaged)}},
        {"skip length cut off", [](UpdateFileBuilder&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTarget();
        ResetUpdate();
        PutOriginalTree();
        Update.UndoOnStop = true;
        UpdateFileBuilder b = Scenario(true, c.last);
        if (c.reports.empty()) {
            // An unknown kind without room for its skip length ends the payload.
            b.Groups.back().Entries.pop_back();
            b.Unknown(9, {}).Data = {1, 0};
            EXPECT_THROW(Run(b), EReadError);
            EXPECT_THAT(WithoutProgress(Events), ElementsAre("end"));
        } else {
            Run(b);
            std::vector<std::string> expected = c.reports;
            expected.push_back(Err(1, ""));
            expected.push_back("end");
            EXPECT_EQ(WithoutProgress(Events), expected);
        }
        ExpectOriginalTree();
        EXPECT_THAT(TempFiles(), IsEmpty());
    }
}

// Without undo in the update file, UndoOnStop changes nothing: the run stops
// with the entries before applied.
TEST_F(UndoTest, UndoOnStopNeedsUndoInTheUpdateFile) {
    Update.UndoOnStop = true;
    Run(Scenario(false, [&](UpdateFileBuilder& b) { b.Added("..\\v.txt", ToBytes("v")); }));
    EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(6, "IDS_CannotReadUpdateFileFmt;" + UpdateName), "end"));
    EXPECT_TRUE(Update.Stopped());
    EXPECT_EQ(Get("y.exe"), yNew);
}

// A patched file that can be neither moved to its backup nor replaced keeps
// its new content under a temporary name (code 15). When the run is then
// undone, by the host's abort or by UndoOnStop, that file goes as well.
TEST_F(UndoTest, UndoneRunLeavesNoTemporaryFile) {
    for (const bool hostAborts : {true, false}) {
        SCOPED_TRACE(hostAborts ? "host aborts on 15" : "UndoOnStop");
        ResetTarget();
        ResetUpdate();
        PutOriginalTree();
        if (!MakeUnchangeable("z.txt")) {
            GTEST_SKIP() << "this file system cannot make a file unchangeable";
        }
        Update.UndoOnStop = !hostAborts;
        OnErrorHook = [&](std::int32_t code, const std::string&) {
            if (hostAborts && code == 15) {
                throw EDifferenceError("abort");
            }
        };
        Run(Scenario(true, [&](UpdateFileBuilder& b) { b.Changed("z.txt", zOld, Changed(zOld)); }));
        std::vector<std::string> expected = {Err(17, "IDS_CannotDeleteOldFile"),
                                             Err(15, "IDS_CannotRenameUpdatedFile")};
        if (hostAborts) {
            expected.push_back(Err(7, "abort"));
        }
        expected.push_back(Err(1, ""));
        expected.push_back("end");
        EXPECT_EQ(WithoutProgress(Events), expected);
        ExpectOriginalTree();
        EXPECT_THAT(TempFiles(), IsEmpty());
    }
}
