// Applying update files with TUpdate: the checks on the file, every entry kind,
// the error codes with their exact texts, progress and end events, Stopped,
// damaged payloads and entry names that must not leave the target directory.
#include "UpdateTestSupport.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "Lzh5Decoder.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fsys = std::filesystem;
using namespace patch;
using namespace patch::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Reproducible content: a byte pattern with some structure so that jlha finds
// matches, varied by seed.
Bytes Content(std::size_t size, std::uint32_t seed) {
    // Each 64-byte block starts with 40 copies of one letter, followed by 24 pseudo-random bytes.
    // The letter moves on with the block number and the seed: with seed 1 the first block repeats
    // 'b', the second 'c'. The generator relies on unsigned 32-bit wrap-around, so the same size
    // and seed give the same bytes on any platform.
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] =
            (i % 64 < 40) ? static_cast<std::uint8_t>('a' + (i / 64 + seed) % 26) : static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// The same content with every step-th byte changed.
Bytes Mutated(Bytes content, std::size_t step) {
    // Starts half a step in, so the first change is not at the very beginning. Size 150000 with
    // step 5000 changes offsets 2500, 7500 and so on up to 147500, 30 bytes in all. XOR with a
    // non-zero value guarantees that each of them really differs; the size stays the same.
    for (std::size_t i = step / 2; i < content.size(); i += step) {
        content[i] ^= 0x5A;
    }
    return content;
}

// Modification time of the default FileDate, 2024-03-05 14:07:08 in Berlin.
constexpr time_t kDefaultFileTime = 1709644028;

time_t ModificationTime(const std::string& name) {
    // Zeroed first because the result of stat is not looked at: a missing file then shows up as
    // time 0 and not as a random value.
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mtime;
}

} // namespace

// --- The update file itself

TEST_F(UpdateRunTest, RejectsBadUpdateFilesBeforeTouchingTheTarget) {
    UpdateFileBuilder builder;
    builder.Added("new.txt", ToBytes("content"));
    const Bytes good = builder.Build();
    const std::string zeros(15, '\0');

    struct Case {
        std::string what;
        std::function<Bytes()> file; // nothing: no file at all
        std::vector<std::string> events;
    };
    // Overwrites bytes without recomputing FileCrc. The altered signatures are still expected to
    // give code 4 and not 5, which pins the order of the checks: signature first, then CRC.
    auto patched = [&](std::size_t offset, const std::string& bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        return b;
    };
    // Flips one bit, which a CRC always detects. Offset 15 hits the stored FileCrc itself; 19, 21
    // and the last byte hit the options, the size and the compressed payload, so the CRC has to
    // cover everything that follows it.
    auto flipped = [&](std::size_t offset) {
        Bytes b = good;
        b[offset] ^= 1;
        return b;
    };
    auto truncated = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
    const std::string sig = "Update-32  1.04";
    const std::vector<Case> cases = {
        {"missing", nullptr, {Err(2, UpdateName), "end"}},
        {"empty", [] { return Bytes(); }, {Err(3, UpdateName), "end"}},
        {"shorter than the signature", [&] { return truncated(14); }, {Err(3, UpdateName), "end"}},
        {"one blank",
         [&] { return patched(0, "Update-32 1.04 "); },
         {Err(4, UpdateName + ";Update-32 1.04 ;" + sig), "end"}},
        {"lower case",
         [&] { return patched(0, "update-32  1.04"); },
         {Err(4, UpdateName + ";update-32  1.04;" + sig), "end"}},
        {"zero bytes", [&] { return patched(0, zeros); }, {Err(4, UpdateName + ";" + zeros + ";" + sig), "end"}},
        {"FileCrc changed", [&] { return flipped(15); }, {Err(5, "IDS_InvalidChangesForFile"), "end"}},
        {"option byte changed", [&] { return flipped(19); }, {Err(5, "IDS_InvalidChangesForFile"), "end"}},
        {"size changed", [&] { return flipped(21); }, {Err(5, "IDS_InvalidChangesForFile"), "end"}},
        {"last byte changed", [&] { return flipped(good.size() - 1); }, {Err(5, "IDS_InvalidChangesForFile"), "end"}},
    };
    Put("keep.txt", "unchanged");
    const auto before = Tree();
    for (const Case& c : cases) {
        ResetUpdate();
        // Clears away the previous case's file, so that a case with an empty function really runs
        // without one.
        fsys::remove(UpdateName);
        if (c.file) {
            WriteFile(UpdateName, c.file());
        }
        RunFile(UpdateName);
        EXPECT_EQ(Events, c.events) << c.what;
        EXPECT_EQ(Tree(), before) << c.what;
        // A rejected file does not set Stopped; that state belongs to runs which broke off at an
        // entry.
        EXPECT_FALSE(Update.Stopped()) << c.what;
    }

    // 19 bytes: signature and a FileCrc over nothing (0); the option bytes are missing.
    ResetUpdate();
    Bytes header(sig.begin(), sig.end());
    header.insert(header.end(), 4, 0);
    WriteFile(UpdateName, header);
    RunFile(UpdateName);
    // The CRC over zero remaining bytes matches the stored 0, so the check that gives code 5 is
    // passed and the failure only appears when the options are read.
    EXPECT_EQ(Events, (std::vector<std::string>{Err(6, "IDS_CannotReadUpdateFileFmt;" + UpdateName), "end"}));
    EXPECT_EQ(Tree(), before);
}

TEST_F(UpdateRunTest, TruncatedHeaderOrUndecodablePayloadLeavesAsExceptionAfterTheEnd) {
    UpdateFileBuilder builder;
    builder.Added("new.txt", ToBytes("content"));
    const Bytes good = builder.Build();

    // Ends inside FileCrc: the stream read error.
    WriteFile(UpdateName, Bytes(good.begin(), good.begin() + 17));
    EXPECT_THROW(RunFile(UpdateName), EReadError);
    // The end event is still delivered although the exception leaves the run, so a listener is
    // told about the end in either case.
    EXPECT_THAT(Events, ElementsAre("end"));

    // A payload whose first block asks for 31 code lengths of a 19-symbol code.
    ResetUpdate();
    // The file is well formed around its payload, so the header checks pass and the error comes
    // from the decoder.
    WriteFile(UpdateName, AssembleUpdateFile("Update-32  1.04", true, false, 1000, Bytes(32, 0xFF)));
    EXPECT_THROW(RunFile(UpdateName), ELzh5Error);
    EXPECT_THAT(Events, ElementsAre("end"));
    EXPECT_THAT(Tree(), IsEmpty()); // the payload's temporary file is gone too
}

// --- Every entry kind

// Undo off and on, each with the payload in memory and in a temporary file.
class UpdateKindsTest : public UpdateRunTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// One update with all four kinds over two groups, run for the four combinations of the parameters.
// The result in the target must be the same each time; only the temporary files seen during the
// run differ, and these are observed from the progress hook.
TEST_P(UpdateKindsTest, AppliesEveryKindInNestedNewDirectories) {
    const auto [undo, payloadInMemory] = GetParam();
    if (!payloadInMemory) {
        // With a limit of 0 the decoded payload goes to a temporary file, which the hook below
        // then counts.
        Update.PayloadInMemoryLimit = 0;
    }
    const Bytes appOld = Content(150000, 1);
    const Bytes appNew = Mutated(appOld, 5000);
    const Bytes pluginNew = Content(3000, 3);
    const Bytes added = Content(2000, 4);
    Put("app.exe", appOld);
    // Sets the executable bits that the patched file must still carry at the end, though its
    // content is written to a new file.
    chmod(Full("app.exe").c_str(), 0755);
    Put("old.dll", "to be deleted");
    Put("lib/plugin.dll", Content(1000, 2));
    Put("keep.txt", "untouched");

    UpdateFileBuilder builder;
    builder.UndoEnabled = undo;
    builder.Group("Text one", "Text two");
    builder.Changed("app.exe", appOld, appNew);
    builder.Added("new\\deep\\er\\file.txt", added);
    builder.Group();
    builder.Deleted("old.dll");
    builder.Replaced("lib\\plugin.dll", pluginNew);
    builder.Added("empty.txt", {});
    // Backups taken so far, after each entry: with undo, the old files wait
    // under temporary names until the last entry; without, they are deleted.
    // The other temporary file is the decoded payload's, when it is not in memory.
    std::vector<std::size_t> backups;
    std::set<std::size_t> payloadFiles;
    // Runs in the middle of the update, after each entry, which is the only time the backups can
    // be seen: a completed run removes them.
    OnProgressHook = [&](std::int32_t, std::int32_t) {
        std::size_t n = 0;
        const std::vector<std::string> names = TempFiles();
        for (const std::string& name : names) {
            // Names that start with "Upd" count as backups; whatever else is temporary is taken to
            // be the payload's file.
            n += name.rfind("Upd", 0) == 0 ? 1 : 0;
        }
        backups.push_back(n);
        payloadFiles.insert(names.size() - n);
    };
    Run(builder);

    EXPECT_THAT(WithoutProgress(Events), ElementsAre("end"));
    // A set, so one element means that the number was the same at all five progress events.
    EXPECT_THAT(payloadFiles, ElementsAre(payloadInMemory ? 0u : 1u));
    if (undo) {
        // Changing app.exe makes the first backup, adding a file makes none, deleting old.dll the
        // second, replacing the plugin the third, and the final added file again none.
        EXPECT_THAT(backups, ElementsAre(1, 1, 2, 3, 3));
    } else {
        EXPECT_THAT(backups, ElementsAre(0, 0, 0, 0, 0));
    }
    EXPECT_TRUE(Update.UndoEnabled() == undo);
    EXPECT_FALSE(Update.Stopped());
    EXPECT_EQ(Get("app.exe"), appNew);
    EXPECT_EQ(Get("new/deep/er/file.txt"), added);
    EXPECT_EQ(Get("lib/plugin.dll"), pluginNew);
    EXPECT_EQ(Get("empty.txt"), Bytes());
    EXPECT_EQ(GetText("keep.txt"), "untouched");
    EXPECT_FALSE(Exists("old.dll"));
    // Nothing else: no backups and no temporary files are left after a completed run.
    EXPECT_THAT(Tree(), ElementsAre("app.exe", "empty.txt", "keep.txt", "lib/", "lib/plugin.dll", "new/", "new/deep/",
                                    "new/deep/er/", "new/deep/er/file.txt"));
    for (const char* name : {"app.exe", "new/deep/er/file.txt", "lib/plugin.dll", "empty.txt"}) {
        EXPECT_EQ(ModificationTime(Full(name)), kDefaultFileTime) << name;
    }
    // A patched program stays executable.
    struct stat st {};
    stat(Full("app.exe").c_str(), &st);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);

    // One progress event per entry, same Max, rising Position ending at Max.
    const auto progress = ProgressEvents(Events);
    ASSERT_EQ(progress.size(), 5u);
    const std::string max = std::to_string(builder.Payload().size());
    long last = -1;
    for (const std::string& p : progress) {
        // Cuts off "progress " with its 9 characters, leaving Max and Position.
        std::istringstream in(p.substr(9));
        long m = 0, pos = 0;
        in >> m >> pos;
        EXPECT_EQ(std::to_string(m), max);
        // Strictly greater, so no two entries may report the same position; starting from -1 lets
        // the first one be any non-negative value.
        EXPECT_GT(pos, last);
        last = pos;
    }
    EXPECT_EQ(std::to_string(last), max);
}

INSTANTIATE_TEST_SUITE_P(UndoAndPayloadPlace, UpdateKindsTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(UpdateRunTest, EmptyPayloadsChangeNothing) {
    Put("keep.txt", "x");
    UpdateFileBuilder onlyGroup;
    onlyGroup.Group("a", "b"); // GroupSize 68, no entries
    Run(onlyGroup);
    // Progress is reported per entry, so a payload without entries gives the end event alone.
    EXPECT_THAT(Events, ElementsAre("end"));

    ResetUpdate();
    UpdateFileBuilder empty; // PayloadSize 0
    Run(empty);
    EXPECT_THAT(Events, ElementsAre("end"));
    EXPECT_THAT(Tree(), ElementsAre("keep.txt"));
}

TEST_F(UpdateRunTest, UnknownKindsAreSkippedByTheirLength) {
    UpdateFileBuilder builder;
    builder.Unknown(7, Bytes(10, 0xEE));
    builder.Unknown(200, {});
    builder.Added("after.txt", ToBytes("after"));
    Run(builder);
    const std::string max = std::to_string(builder.Payload().size());
    // Position counts payload bytes up to the end of the entry: group header 68, entry header 285,
    // the length field 4 and 10 skipped bytes make 367. The second entry skips nothing and ends at
    // 367 + 289 = 656.
    const int first = 68 + 285 + 4 + 10;
    const int second = first + 285 + 4;
    EXPECT_THAT(Events,
                ElementsAre("progress " + max + " " + std::to_string(first),
                            "progress " + max + " " + std::to_string(second), "progress " + max + " " + max, "end"));
    EXPECT_EQ(GetText("after.txt"), "after");
}

TEST_F(UpdateRunTest, SkipLengthPastTheEndCompletesTheRun) {
    UpdateFileBuilder builder;
    builder.Added("first.txt", ToBytes("1"));
    BuiltEntry& e = builder.Unknown(9, Bytes(10, 1));
    // Overwrites the stored skip length: 1000 bytes are announced but only 10 follow.
    common::le::writeU32(e.Data.data(), 1000);
    // The group claims more than the payload holds as well, so the payload's end is the only limit
    // the skip can run into.
    builder.Groups.back().GroupSize = 5000;
    Run(builder);
    const std::string max = std::to_string(builder.Payload().size());
    EXPECT_THAT(WithoutProgress(Events), ElementsAre("end"));
    // The position is held at Max and does not run past it.
    EXPECT_EQ(ProgressEvents(Events).back(), "progress " + max + " " + max);
    EXPECT_FALSE(Update.Stopped());
}

TEST_F(UpdateRunTest, SkipLengthCutByTheEndIsAStreamReadError) {
    UpdateFileBuilder builder;
    BuiltEntry& e = builder.Unknown(9, {});
    // Two of the four bytes of the skip length. Unlike a complete length that reaches too far, a
    // length that cannot be read raises an exception.
    e.Data = {1, 0};
    EXPECT_THROW(Run(builder), EReadError);
    EXPECT_THAT(Events, ElementsAre("end"));
    EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(UpdateRunTest, MissingFilesToDeleteOrReplaceAreReportedAndTheRunGoesOn) {
    UpdateFileBuilder builder;
    builder.Deleted("gone.txt");
    builder.Replaced("sub\\also-gone.txt", ToBytes("new"));
    builder.Added("after.txt", ToBytes("after"));
    Run(builder);
    // Both are reported with code 2 and the full path, in which the entry's backslash has become a
    // slash. The replacing entry still places its new file, including the directory "sub" that did
    // not exist.
    EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(2, "IDS_FileNotFound;" + Full("gone.txt")),
                                                     Err(2, "IDS_FileNotFound;" + Full("sub/also-gone.txt")), "end"));
    // Entries that reported a missing file count as progress too.
    EXPECT_EQ(ProgressEvents(Events).size(), 3u);
    EXPECT_EQ(GetText("sub/also-gone.txt"), "new");
    EXPECT_EQ(GetText("after.txt"), "after");
    EXPECT_FALSE(Update.Stopped());
}

// --- Entries that stop the run

TEST_F(UpdateRunTest, ChangedEntriesThatCannotBeAppliedStopTheRunUntouched) {
    const Bytes oldContent = Content(20000, 7);
    const Bytes newContent = Mutated(oldContent, 700);

    struct Case {
        std::string what;
        std::function<void(UpdateFileBuilder&)> build;
        std::function<void()> prepare;
        std::vector<std::string> events;
    };
    // Each case breaks one precondition of a changed entry and expects its own code. "already
    // updated" has the new content on disk; "wrong version" was built from seed 8 while seed 7 is
    // on disk, so neither fingerprint matches. The CRC case flips a bit after DiffCrc was
    // computed. The last case passes every check up to the rebuilt file, whose size cannot match a
    // SizeHigh of 1.
    const std::vector<Case> cases = {
        {"file missing",
         [&](UpdateFileBuilder& b) { b.Changed("app.exe", oldContent, newContent); },
         [&] { fsys::remove(Full("app.exe")); },
         {Err(2, "IDS_FileNotFound"),
          Err(10, "IDS_CannotOpenFile;Cannot open file \"" + Full("app.exe") + "\". No such file or directory"),
          "end"}},
        {"already updated",
         [&](UpdateFileBuilder& b) { b.Changed("app.exe", oldContent, newContent); },
         [&] { Put("app.exe", newContent); },
         {Err(11, "IDS_FileAlreadyUpdatedFmt"), "end"}},
        {"wrong version",
         [&](UpdateFileBuilder& b) { b.Changed("app.exe", Content(20000, 8), newContent); },
         nullptr,
         {Err(12, "IDS_FileWrongVersionFmt"), "end"}},
        {"difference CRC",
         [&](UpdateFileBuilder& b) { b.Changed("app.exe", oldContent, newContent).Data.back() ^= 1; },
         nullptr,
         {Err(13, "IDS_InvalidChangesForFile"), "end"}},
        {"difference longer than the payload",
         [&](UpdateFileBuilder& b) {
             // DiffSize is the first field of the entry's data. A gigabyte is far beyond the
             // payload, and this is reported as an invalid difference, code 13, not as an
             // unreadable update file.
             common::le::writeU32(b.Changed("app.exe", oldContent, newContent).Data.data(), 1 << 30);
         },
         nullptr,
         {Err(13, "IDS_InvalidChangesForFile"), "end"}},
        {"difference invalid",
         [&](UpdateFileBuilder& b) {
             // Block type 2 after an old block size of 0, with a matching DiffCrc.
             b.ChangedWithBody("app.exe", oldContent, newContent, Bytes{0, 0, 0, 0, 2});
         },
         nullptr,
         {Err(14, "IDS_ErrorApplyingChanges"), "end"}},
        {"rebuilt file fails its fingerprint",
         [&](UpdateFileBuilder& b) { b.Changed("app.exe", oldContent, newContent).Header.NewFingerprint.SizeHigh = 1; },
         nullptr,
         {Err(15, "IDS_UpdatedFileFailsCRC"), "end"}},
    };
    for (const Case& c : cases) {
        // Both resets are needed: a stopped component would end the next case at once, and the
        // target must start out the same.
        ResetTarget();
        ResetUpdate();
        Put("app.exe", oldContent);
        if (c.prepare) {
            c.prepare();
        }
        // Taken after prepare, because that may remove or rewrite app.exe.
        const auto before = Tree();
        const bool existed = Exists("app.exe");
        const Bytes content = existed ? Get("app.exe") : Bytes();
        UpdateFileBuilder builder;
        // With undo on, a backup taken too early would show up as an extra file in the tree
        // comparison below.
        builder.UndoEnabled = true;
        c.build(builder);
        builder.Added("after.txt", ToBytes("not reached"));
        Run(builder);
        EXPECT_EQ(Events, c.events) << c.what;
        EXPECT_TRUE(Update.Stopped()) << c.what;
        EXPECT_EQ(Tree(), before) << c.what; // no temporary file, nothing placed, after.txt not reached
        if (existed) {
            EXPECT_EQ(Get("app.exe"), content) << c.what;
        }
    }
}

TEST_F(UpdateRunTest, AddedFileFailingItsFingerprintIsNotPlaced) {
    UpdateFileBuilder builder;
    builder.Added("a.txt", ToBytes("aaa"));
    // The content is intact and the expected CRC is wrong, so the mismatch is only found once the
    // file has been written under its temporary name.
    builder.Added("sub\\b.txt", ToBytes("bbb")).Header.NewFingerprint.Crc ^= 1;
    builder.Added("c.txt", ToBytes("ccc"));
    Run(builder);
    EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(8, "IDS_AddedFileFailsCRC"), "end"));
    // Only a.txt counts; the entry that stops the run reports no progress.
    EXPECT_EQ(ProgressEvents(Events).size(), 1u);
    // The directory made for it stays; the file and its temporary name do not.
    EXPECT_THAT(Tree(), ElementsAre("a.txt", "sub/"));
}

TEST_F(UpdateRunTest, AddedFileThatCannotTakeItsNameStopsWithItsContentKept) {
    // A file cannot be renamed onto a directory, so the last step of adding fails after the
    // content has been written and verified.
    fsys::create_directory(Full("taken"));
    UpdateFileBuilder builder;
    builder.Added("taken", ToBytes("new content"));
    builder.Added("after.txt", ToBytes("x"));
    Run(builder);
    EXPECT_THAT(Events, ElementsAre(Err(9, "IDS_CannotRenameUpdatedFile"), "end"));
    // In contrast to a failed fingerprint, the content here is good, so it stays under its
    // temporary name.
    ASSERT_EQ(TempFiles().size(), 1u);
    EXPECT_EQ(GetText(TempFiles()[0]), "new content");
    EXPECT_FALSE(Exists("after.txt"));
}

TEST_F(UpdateRunTest, StoppedComponentOnlyEndsLaterRuns) {
    const Bytes oldContent = Content(1000, 9);
    Put("app.exe", oldContent);
    UpdateFileBuilder wrong;
    // The entry's old content (seed 10) is not what is on disk; the file already equals the
    // entry's new content. The entry cannot be applied, and only the stopped state that follows
    // matters here.
    wrong.Changed("app.exe", Content(1000, 10), oldContent);
    Run(wrong);
    ASSERT_TRUE(Update.Stopped());

    // Clears the recorded events alone. Calling ResetUpdate here would do away with the stopped
    // state that the next two runs depend on.
    Events.clear();
    UpdateFileBuilder good;
    good.Added("new.txt", ToBytes("x"));
    Run(good);
    EXPECT_THAT(Events, ElementsAre("end"));
    EXPECT_FALSE(Exists("new.txt"));

    Events.clear();
    RunFile(Root + "missing.upd");
    // The checks on the file itself still run and report on a stopped component; it is the entries
    // that are no longer applied.
    EXPECT_THAT(Events, ElementsAre(Err(2, Root + "missing.upd"), "end"));
}

// --- Files that stay in the way

TEST_F(UpdateRunTest, ReadOnlyFileWithoutUndoFallsBackToNewPrefix) {
    const Bytes oldContent = Content(5000, 11);
    const Bytes newContent = Mutated(oldContent, 300);
    // The same obstacle with and without permission to use the "New_" name: the first goes on, the
    // second stops.
    for (const bool prefixAllowed : {true, false}) {
        ResetTarget();
        ResetUpdate();
        Put("app.exe", oldContent);
        chmod(Full("app.exe").c_str(), 0444);
        UpdateFileBuilder builder;
        builder.NewPrefixAllowed = prefixAllowed;
        builder.Changed("app.exe", oldContent, newContent);
        builder.Added("after.txt", ToBytes("after"));
        Run(builder);
        // In both cases the old file has to survive with its content.
        EXPECT_EQ(Get("app.exe"), oldContent);
        if (prefixAllowed) {
            EXPECT_THAT(WithoutProgress(Events), ElementsAre(Err(17, "IDS_CannotDeleteOldFile"), "end"));
            EXPECT_EQ(Get("New_app.exe"), newContent);
            EXPECT_EQ(GetText("after.txt"), "after"); // the run goes on
            EXPECT_THAT(TempFiles(), IsEmpty());
        } else {
            // Compared without filtering out progress, which also shows that the entry did not
            // count as completed.
            EXPECT_THAT(Events,
                        ElementsAre(Err(17, "IDS_CannotDeleteOldFile"), Err(15, "IDS_CannotRenameUpdatedFile"), "end"));
            EXPECT_TRUE(Update.Stopped());
            // The new content stays under its temporary name.
            ASSERT_EQ(TempFiles().size(), 1u);
            EXPECT_EQ(Get(TempFiles()[0]), newContent);
        }
    }
}

TEST_F(UpdateRunTest, ReadOnlyFileWithUndoIsMovedAndItsBackupDeleted) {
    const Bytes oldContent = Content(5000, 12);
    const Bytes newContent = Mutated(oldContent, 300);
    Put("app.exe", oldContent);
    chmod(Full("app.exe").c_str(), 0444);
    UpdateFileBuilder builder;
    // Undo makes the difference to the test before: the old file is moved aside instead of
    // deleted, and its read-only mode does not prevent that.
    builder.UndoEnabled = true;
    builder.Changed("app.exe", oldContent, newContent);
    // Removes the file the first entry has just patched, so the run has two backups of the same
    // name to clear away: the original and the patched version.
    builder.Deleted("app.exe"); // a read-only backup is deleted at the end as well
    Run(builder);
    EXPECT_THAT(WithoutProgress(Events), ElementsAre("end"));
    EXPECT_THAT(Tree(), IsEmpty());
}

TEST_F(UpdateRunTest, UnchangeableDirectoryStopsTheRunWithEarlierBackupsKept) {
    const Bytes appOld = Content(4000, 13);
    const Bytes appNew = Mutated(appOld, 100);
    const Bytes fileOld = Content(3000, 14);
    const Bytes fileNew = Mutated(fileOld, 100);
    Put("app.exe", appOld);
    Put("ro/file.txt", fileOld);
    // Depends on the system and the rights of the user running the tests, so the test is skipped
    // where it cannot be arranged.
    if (!MakeUnchangeable("ro")) {
        GTEST_SKIP() << "cannot make a directory unchangeable here";
    }
    UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    // Permission for the "New_" name does not help here, as that name would lie in the same
    // unchangeable directory. Hence code 17 for the old file is followed by code 15 for the new
    // one.
    builder.NewPrefixAllowed = true;
    builder.Changed("app.exe", appOld, appNew);
    builder.Changed("ro\\file.txt", fileOld, fileNew);
    builder.Added("after.txt", ToBytes("x"));
    Run(builder);
    EXPECT_THAT(WithoutProgress(Events),
                ElementsAre(Err(17, "IDS_CannotDeleteOldFile"), Err(15, "IDS_CannotRenameUpdatedFile"), "end"));
    EXPECT_EQ(Get("app.exe"), appNew);
    EXPECT_EQ(Get("ro/file.txt"), fileOld);
    EXPECT_FALSE(Exists("after.txt"));
    // The stopped run keeps app.exe's backup; file.txt's new content waits under its temporary name.
    const auto temps = TempFiles();
    ASSERT_EQ(temps.size(), 2u);
    std::vector<Bytes> contents{Get(temps[0]), Get(temps[1])};
    // Order is left open because the temporary names do not tell which file is which.
    EXPECT_THAT(contents, ::testing::UnorderedElementsAre(appOld, fileNew));
}

TEST_F(UpdateRunTest, FileThatDisappearsDuringTheRunStopsIt) {
    const Bytes aOld = Content(3000, 15);
    const Bytes bOld = Content(3000, 16);
    Put("a.txt", aOld);
    Put("b.txt", bOld);
    // The first call comes after a.txt is finished and before b.txt is opened, so the file
    // vanishes between two entries. It was there when the run began.
    OnProgressHook = [this](std::int32_t, std::int32_t) { fsys::remove(Full("b.txt")); };
    UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Changed("a.txt", aOld, Mutated(aOld, 50));
    builder.Changed("b.txt", bOld, Mutated(bOld, 50));
    Run(builder);
    EXPECT_THAT(WithoutProgress(Events),
                ElementsAre(Err(2, "IDS_FileNotFound"), StartsWith("error 10 IDS_CannotOpenFile;"), "end"));
    EXPECT_EQ(Get("a.txt"), Mutated(aOld, 50));
    // The run did not complete, so the backup of the entry already applied is kept.
    ASSERT_EQ(TempFiles().size(), 1u); // a.txt's backup
    EXPECT_EQ(Get(TempFiles()[0]), aOld);
}

// --- Damaged payloads and names that leave the target

TEST_F(UpdateRunTest, DamagedEntriesStopTheRunWithCode6AndTouchNothing) {
    const std::string outside = Root + "outside/";
    fsys::create_directory(outside);
    // Gives the link cases a real file that a wrong path would delete or overwrite.
    WriteFile(outside + "victim.txt", ToBytes("victim"));

    struct Case {
        std::string what;
        std::function<void(UpdateFileBuilder&)> build;
    };
    // The names try each way out of the target: "a\..\..\evil.txt" ends one level above it, the
    // absolute case has its leading slash turned into a backslash, and "out\..." contains no ".."
    // but passes through a link. The others damage lengths: -12 would move the reading position
    // backwards, and SizeLow 100000 stands before 5 bytes of content. All must give the same code
    // 6.
    const std::vector<Case> cases = {
        {"parent in name", [](UpdateFileBuilder& b) { b.Added("..\\evil.txt", ToBytes("x")); }},
        {"parent deeper", [](UpdateFileBuilder& b) { b.Added("a\\..\\..\\evil.txt", ToBytes("x")); }},
        {"absolute", [&](UpdateFileBuilder& b) { b.Added("\\" + outside.substr(1) + "evil.txt", ToBytes("x")); }},
        {"empty name", [](UpdateFileBuilder& b) { b.Added("", ToBytes("x")); }},
        {"ends in separator", [](UpdateFileBuilder& b) { b.Added("dir\\", ToBytes("x")); }},
        {"delete through link", [](UpdateFileBuilder& b) { b.Deleted("out\\victim.txt"); }},
        {"replace through link", [](UpdateFileBuilder& b) { b.Replaced("out\\victim.txt", ToBytes("x")); }},
        {"change through link",
         [](UpdateFileBuilder& b) { b.Changed("out\\victim.txt", ToBytes("victim"), ToBytes("changed")); }},
        {"negative skip length",
         [](UpdateFileBuilder& b) { common::le::writeU32(b.Unknown(9, Bytes(8, 0)).Data.data(), -12); }},
        {"DiffSize below 4",
         [](UpdateFileBuilder& b) {
             common::le::writeU32(b.Changed("keep.txt", ToBytes("keep"), ToBytes("k")).Data.data(), 3);
         }},
        {"SizeLow past the payload",
         [](UpdateFileBuilder& b) { b.Added("big.txt", ToBytes("12345")).Header.NewFingerprint.SizeLow = 100000; }},
        {"group smaller than its header", [](UpdateFileBuilder& b) { b.Group().GroupSize = 67; }},
        {"group size 0", [](UpdateFileBuilder& b) { b.Group().GroupSize = 0; }},
        {"negative group size", [](UpdateFileBuilder& b) { b.Group().GroupSize = -100; }},
        {"payload ends in a group header", [](UpdateFileBuilder& b) { b.Trailer = Bytes(10, 1); }},
        {"payload ends in an entry header",
         [](UpdateFileBuilder& b) {
             // The group has room for a 285-byte entry header, but the trailer supplies only 100
             // bytes, so the payload ends first and not the group.
             b.Group().GroupSize = 68 + 300;
             b.Trailer = Bytes(100, 1);
         }},
    };
    for (const Case& c : cases) {
        ResetTarget();
        ResetUpdate();
        Put("keep.txt", "keep");
        // Placed before the tree is recorded, so the link itself belongs to the expected state.
        fsys::create_directory_symlink(outside, Full("out"));
        const auto before = Tree();
        UpdateFileBuilder builder;
        builder.UndoEnabled = true;
        c.build(builder);
        // The trailer comes after all groups in the payload. An extra entry would be reached
        // before the damage and be placed, which would break the comparison of the trees.
        if (builder.Trailer.empty()) {
            builder.Added("after.txt", ToBytes("not reached"));
        }
        Run(builder);
        EXPECT_EQ(Events, (std::vector<std::string>{Err(6, "IDS_CannotReadUpdateFileFmt;" + UpdateName), "end"}))
            << c.what;
        EXPECT_TRUE(Update.Stopped()) << c.what;
        EXPECT_EQ(Tree(), before) << c.what;
        EXPECT_EQ(ReadFile(outside + "victim.txt"), ToBytes("victim")) << c.what;
        // The listing catches a new file, which the check of victim.txt alone would miss.
        EXPECT_THAT(Listing(outside), ElementsAre("victim.txt")) << c.what;
    }
}

TEST_F(UpdateRunTest, LinksThatStayInsideAreFollowed) {
    fsys::create_directory(Full("real"));
    // A relative link target is resolved from the directory that holds the link, so this one leads
    // to "real" inside the target.
    fsys::create_directory_symlink("real", Full("alias"));
    UpdateFileBuilder builder;
    builder.Added("alias\\new.txt", ToBytes("through the link"));
    Run(builder);
    EXPECT_THAT(WithoutProgress(Events), ElementsAre("end"));
    EXPECT_EQ(GetText("real/new.txt"), "through the link");
}

// --- Automatic mode

TEST_F(UpdateRunTest, AutomaticModeWritesALogInsteadOfEnding) {
    Update.AutoUpdate = true;
    UpdateFileBuilder builder;
    builder.Added("a.txt", ToBytes("a"));
    // Written by hand instead of through Run, because the log's name is derived from the update
    // file's name: release-1.2.upd gives release-1.2.log.
    builder.Write(Root + "release-1.2.upd");
    RunFile(Root + "release-1.2.upd");
    EXPECT_THAT(ProgressEvents(Events).size(), 1u);
    EXPECT_THAT(WithoutProgress(Events), IsEmpty()); // no OnEndUpdate
    EXPECT_EQ(Update.LogFileName(), Root + "release-1.2.log");
    // A run without errors leaves an empty log, so the file's existence and extension carry the
    // message.
    EXPECT_EQ(ReadFile(Root + "release-1.2.log"), Bytes());

    ResetUpdate();
    Update.AutoUpdate = true;
    Update.StartDir = Root.substr(0, Root.size() - 1); // a "/" is added
    // The builder still holds a.txt, which is now added over the file from the first run without
    // an error; the missing file is therefore the only line in the log.
    builder.Deleted("missing.txt");
    builder.Write(Root + "release-1.3.upd");
    RunFile(Root + "release-1.3.upd");
    // A missing file does not stop a run, yet it is enough to turn ".log" into ".err".
    EXPECT_EQ(Update.LogFileName(), Root + "release-1.3.err");
    EXPECT_EQ(ReadFile(Root + "release-1.3.err"), ToBytes("2 IDS_FileNotFound;" + Full("missing.txt") + "\n"));

    // An exception that leaves the run counts as a failure too.
    ResetUpdate();
    Update.AutoUpdate = true;
    // Just the signature, so reading FileCrc fails. The name has no extension to replace, and
    // ".err" is appended.
    WriteFile(Root + "broken", ToBytes("Update-32  1.04"));
    EXPECT_THROW(RunFile(Root + "broken"), EReadError);
    EXPECT_EQ(Update.LogFileName(), Root + "broken.err");
    EXPECT_EQ(ReadFile(Root + "broken.err"), ToBytes("exception Stream read error\n"));
}

// A target that turns read-only during the run: no temporary name can be
// reserved (code 19), so the file creation that needs it fails and stops the
// run; nothing is placed.
TEST_F(UpdateRunTest, NoTemporaryNameStopsTheEntry) {
    const Bytes oldContent = Content(3000, 21);
    struct Case {
        std::string what;
        std::function<void(UpdateFileBuilder&)> second;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"added",
         [](UpdateFileBuilder& b) { b.Added("b.txt", ToBytes("b")); },
         {Err(19, "IDS_CantMakeTemporaryFile"),
          Err(2, "IDS_CannotOpenFile;;Cannot create file \"\". No such file or directory")}},
        {"changed",
         [&](UpdateFileBuilder& b) { b.Changed("c.bin", oldContent, Mutated(oldContent, 100)); },
         {Err(19, "IDS_CantMakeTemporaryFile"),
          Err(10, "IDS_CannotOpenFile;Cannot create file \"\". No such file or directory")}},
    };
    for (const Case& c : cases) {
        ResetTarget();
        ResetUpdate();
        Put("c.bin", oldContent);
        bool unchangeable = true;
        // Called after a.txt is in place, so the first entry succeeds and the second meets the
        // unchangeable directory. The result is kept, as the test can only be skipped once the run
        // is over.
        OnProgressHook = [&](std::int32_t, std::int32_t) { unchangeable = MakeUnchangeable(""); };
        UpdateFileBuilder builder;
        builder.Added("a.txt", ToBytes("a"));
        c.second(builder);
        Run(builder);
        if (!unchangeable) {
            GTEST_SKIP() << "cannot make a directory unchangeable here";
        }
        std::vector<std::string> expected = c.errors;
        expected.push_back("end");
        // Code 19 comes first, then the failed creation of a file whose name is empty because none
        // could be reserved. An added entry reports that with code 2, a changed one with code 10.
        EXPECT_EQ(WithoutProgress(Events), expected) << c.what;
        EXPECT_TRUE(Update.Stopped()) << c.what;
        // c.bin must be intact in both cases, also where it was the file to be changed.
        EXPECT_EQ(Get("c.bin"), oldContent) << c.what;
        EXPECT_FALSE(Exists("b.txt")) << c.what;
    }
}
