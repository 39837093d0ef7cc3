// update-apply --journal, --recover and --rollback as separate processes: an
// apply killed at any point is taken back byte for byte, a completed one can be
// rolled back exactly, and what must not be rolled back is refused untouched.
#include "KillAtBytes.h"
#include "ReleasePair.h"
#include "UpdateFileBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace fsys = std::filesystem;
using namespace patch::test;
using ::testing::HasSubstr;

namespace {

// Everything of a tree that an update or a rollback may change: every file's
// content, permission bits and modification time; every directory's permission
// bits. (Access times are left out: reading a file for the snapshot moves them.)
// The state folder is left out unless asked for.
struct TEntryState {
    bool directory = false;
    Bytes content;
    mode_t mode = 0;
    std::int64_t mtime = 0; // nanoseconds
    bool operator==(const TEntryState&) const = default;
};
using TSnapshot = std::map<std::string, TEntryState>;

TSnapshot Snapshot(const fsys::path& root, bool withStateFolder = false, bool withTimes = true) {
    TSnapshot snap;
    for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it) {
        const std::string rel = fsys::relative(it->path(), root).string();
        if (!withStateFolder && rel.rfind(".updater", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        lstat(it->path().c_str(), &st);
        TEntryState e;
        e.mode = st.st_mode & 07777;
        e.directory = S_ISDIR(st.st_mode);
        if (!e.directory) {
            e.content = ReadFile(it->path());
            if (withTimes) {
                e.mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
            }
        }
        snap[rel] = std::move(e);
    }
    return snap;
}

// The first difference, for a readable failure instead of 50 MB of bytes.
std::string FirstDifference(const TSnapshot& got, const TSnapshot& want) {
    for (const auto& [name, state] : want) {
        const auto it = got.find(name);
        if (it == got.end())
            return name + " is missing";
        if (it->second.content != state.content)
            return name + " has other content";
        if (it->second.mode != state.mode)
            return name + " has other permissions";
        if (it->second.mtime != state.mtime)
            return name + " has another modification time";
    }
    for (const auto& [name, state] : got) {
        if (want.count(name) == 0)
            return name + " should not be there";
    }
    return {};
}

std::string Slurp(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Members are public: the cases' tables reach them from lambdas.
class JournalTest : public ::testing::Test {
public:
    void SetUp() override {
        char name[] = "/tmp/update-journal-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        Root = std::string(name) + "/";
        Target = Root + "install/";
    }
    void TearDown() override {
        std::error_code ec;
        fsys::remove_all(Root, ec);
    }

    // Runs update-apply; limit > 0 kills it once it has written that many bytes.
    TTracedRun Tool(const std::vector<std::string>& args, std::uint64_t limit = 0) {
        std::vector<std::string> all{UPDATE_APPLY_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return RunKilledAfterBytes(all, limit, Root + "stdout", Root + "stderr");
    }
    std::string Out() { return Slurp(Root + "stdout"); }
    std::string Err() { return Slurp(Root + "stderr"); }

    // A copy of a tree with its permissions and times.
    void CopyTree(const fsys::path& from, const fsys::path& to) {
        fsys::remove_all(to);
        ASSERT_EQ(std::system(("cp -a '" + from.string() + "' '" + to.string() + "'").c_str()), 0);
    }
    bool StateFolderExists() { return fsys::exists(Target + ".updater"); }

    void Put(const std::string& rel, const Bytes& content, mode_t mode = 0644, time_t mtime = 1500000000) {
        WriteFile(Target + rel, content);
        chmod((Target + rel).c_str(), mode);
        const struct timespec times[2] = {{mtime - 1000, 123}, {mtime, 456}};
        utimensat(AT_FDCWD, (Target + rel).c_str(), times, 0);
    }

    std::string Root, Target;
};

Bytes Pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i % 251) ^ seed ^ (i >> 10));
    return b;
}

Bytes Flipped(Bytes b, std::size_t at) {
    b[at] ^= 1;
    return b;
}

} // namespace

// kill -9 at 50 points spread evenly over the bytes a 50 MB apply writes (the
// decoded payload, the journal, every new file); after each, --recover brings
// back the old tree: every byte, permission and time, no temporary file, no
// backup, no state folder. One more kill lands right after the payload, and
// the journal is then found torn, as a power cut while it was written would
// leave it: the old tree stays, and nothing of the run remains.
TEST_F(JournalTest, KilledApplyIsTakenBackAtEveryPoint) {
    MakeReleasePair(Root + "pair", KILL_LOOP_TREE_MB);
    const std::string update = Root + "pair/update.upd";
    CopyTree(Root + "pair/old", Target);
    const TSnapshot old = Snapshot(Target);
    const TSnapshot fresh = Snapshot(Root + "pair/new", false, false);

    const TTracedRun whole = Tool({"--journal", update, Target});
    ASSERT_EQ(whole.ExitStatus, 0) << Err();
    EXPECT_EQ(FirstDifference(Snapshot(Target, false, false), fresh), "");
    // The kept version takes the tree back, times and all.
    ASSERT_EQ(Tool({"--rollback", Target}).ExitStatus, 0) << Out();
    ASSERT_EQ(FirstDifference(Snapshot(Target), old), "");
    ASSERT_FALSE(StateFolderExists());

    constexpr int kPoints = 50;
    int recoveredJournals = 0;
    for (int k = 1; k <= kPoints; ++k) {
        const std::uint64_t limit = whole.Written * k / (kPoints + 1);
        SCOPED_TRACE("killed after " + std::to_string(limit) + " of " + std::to_string(whole.Written) + " bytes");
        const TTracedRun killed = Tool({"--journal", update, Target}, limit);
        ASSERT_TRUE(killed.Killed);
        const bool hadJournal = fsys::exists(Target + ".updater/journal");
        recoveredJournals += hadJournal ? 1 : 0;
        ASSERT_EQ(Tool({"--recover", Target}).ExitStatus, 0) << Err();
        EXPECT_THAT(Err(), HasSubstr(hadJournal ? "wurde rückgängig gemacht" : "kein unterbrochenes Update"));
        ASSERT_EQ(FirstDifference(Snapshot(Target), old), "");
        ASSERT_FALSE(StateFolderExists());
    }
    // Most points fall after the journal was written, when files were being changed.
    EXPECT_GT(recoveredJournals, kPoints * 3 / 4);

    // A start of an apply recovers too, then applies.
    ASSERT_TRUE(Tool({"--journal", update, Target}, whole.Written / 2).Killed);
    ASSERT_EQ(Tool({"--journal", update, Target}).ExitStatus, 0) << Err();
    EXPECT_THAT(Err(), HasSubstr("wurde rückgängig gemacht"));
    EXPECT_EQ(FirstDifference(Snapshot(Target, false, false), fresh), "");
    ASSERT_EQ(Tool({"--rollback", Target}).ExitStatus, 0);

    // Torn journal: the kill lands in the first writes into the work folder, and
    // the journal holds only part of its plan. The first byte written is not always
    // the work folder's (a sanitizer runtime writes its own first), so the limit
    // doubles until a kill leaves the work folder.
    bool inWork = false;
    for (std::uint64_t limit = 1; !inWork && limit < whole.Written; limit *= 2) {
        ASSERT_TRUE(Tool({"--journal", update, Target}, limit).Killed);
        inWork = fsys::exists(Target + ".updater/work");
        if (!inWork) {
            ASSERT_EQ(Tool({"--recover", Target}).ExitStatus, 0) << Err();
        }
    }
    ASSERT_TRUE(inWork);
    WriteFile(Target + ".updater/journal", ToBytes("orvelta-journal 1\nfile 1 bin/module0.so\nfile 1 bin/mod"));
    ASSERT_EQ(Tool({"--recover", Target}).ExitStatus, 0) << Err();
    EXPECT_THAT(Err(), HasSubstr("wurde rückgängig gemacht"));
    EXPECT_EQ(FirstDifference(Snapshot(Target), old), "");
    EXPECT_FALSE(StateFolderExists());
}

// A small tree with every kind of change, permissions and times of its own.
class RollbackTest : public JournalTest {
public:
    void SetUp() override {
        JournalTest::SetUp();
        Put("app.exe", Pattern(30000, 1), 0755, 1500000000);
        Put("lib/replaced.dat", Pattern(5000, 2), 0640, 1500000100);
        Put("lib/obsolete.dat", Pattern(4000, 3), 0444, 1500000200);
        Put("doc/readme.txt", ToBytes("stays"), 0600, 1500000300);
        UpdateFileBuilder b;
        b.Changed("app.exe", Pattern(30000, 1), Flipped(Pattern(30000, 1), 700));
        b.Replaced("lib\\replaced.dat", Pattern(6000, 4));
        b.Added("plugins\\extra\\new.dat", Pattern(7000, 5));
        b.Deleted("lib\\obsolete.dat");
        b.Write(Root + "v2.upd");
    }
};

TEST_F(RollbackTest, UpdateThenRollbackIsByteIdenticalWithModesAndTimes) {
    const TSnapshot old = Snapshot(Target);
    ASSERT_EQ(Tool({"--journal", Root + "v2.upd", Target}).ExitStatus, 0) << Err();
    EXPECT_THAT(Err(), HasSubstr("Die vorherige Version wird aufbewahrt und belegt "));
    EXPECT_EQ(ReadFile(Target + "plugins/extra/new.dat"), Pattern(7000, 5));
    EXPECT_FALSE(fsys::exists(Target + "lib/obsolete.dat"));
    // Nothing of the run lies about but the kept version.
    std::vector<std::string> state;
    for (const auto& e : fsys::directory_iterator(Target + ".updater"))
        state.push_back(e.path().filename().string());
    EXPECT_THAT(state, ::testing::ElementsAre("previous"));

    const TTracedRun back = Tool({"--rollback", Target});
    EXPECT_EQ(back.ExitStatus, 0) << Out();
    EXPECT_EQ(Out(), "Die vorherige Version wurde wiederhergestellt.\n");
    EXPECT_EQ(FirstDifference(Snapshot(Target), old), "");
    EXPECT_FALSE(StateFolderExists());

    // One level: nothing is left to go back to.
    EXPECT_EQ(Tool({"--rollback", Target}).ExitStatus, 1);
    EXPECT_EQ(Out(), "Es ist keine vorherige Version vorhanden.\n");
}

TEST_F(RollbackTest, RollbackIsRefusedWhenAFileChangedSinceTheUpdate) {
    struct Case {
        const char* name;
        std::function<void(RollbackTest&)> change;
        const char* named; // the file the message names
    } cases[] = {
        {"a patched file edited", [](RollbackTest& t) { t.Put("app.exe", Pattern(30000, 9), 0755); }, "app.exe"},
        {"a replaced file edited", [](RollbackTest& t) { t.Put("lib/replaced.dat", Pattern(6000, 8)); },
         "lib/replaced.dat"},
        {"an added file removed", [](RollbackTest& t) { fsys::remove(t.Target + "plugins/extra/new.dat"); },
         "plugins/extra/new.dat"},
        {"a deleted file back", [](RollbackTest& t) { t.Put("lib/obsolete.dat", ToBytes("mine")); },
         "lib/obsolete.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsys::remove_all(Target);
        SetUp();
        ASSERT_EQ(Tool({"--journal", Root + "v2.upd", Target}).ExitStatus, 0) << Err();
        c.change(*this);
        const TSnapshot before = Snapshot(Target, true);
        EXPECT_EQ(Tool({"--rollback", Target}).ExitStatus, 1);
        EXPECT_THAT(Out(), HasSubstr("die Datei " + std::string(c.named) + " wurde seit dem Update verändert"));
        EXPECT_THAT(Out(), HasSubstr("Es wurde nichts geändert."));
        EXPECT_EQ(FirstDifference(Snapshot(Target, true), before), "");
    }
}

// The next update replaces the kept version: a rollback then goes back one
// update, not two, and the state folder holds only the newest backups.
TEST_F(RollbackTest, ASecondUpdateReplacesTheKeptVersion) {
    ASSERT_EQ(Tool({"--journal", Root + "v2.upd", Target}).ExitStatus, 0) << Err();
    const TSnapshot v2 = Snapshot(Target);
    UpdateFileBuilder b;
    b.Added("v3.txt", ToBytes("three"));
    b.Write(Root + "v3.upd");
    ASSERT_EQ(Tool({"--journal", Root + "v3.upd", Target}).ExitStatus, 0) << Err();
    // CRC-32 of "three" (zlib.crc32).
    EXPECT_EQ(Slurp(Target + ".updater/previous/manifest"), "orvelta-kept-version 1\nadded 46C5D8F5 5 v3.txt\n");
    EXPECT_FALSE(fsys::exists(Target + ".updater/previous/files"));

    ASSERT_EQ(Tool({"--rollback", Target}).ExitStatus, 0) << Out();
    EXPECT_EQ(FirstDifference(Snapshot(Target), v2), "");
}

// A journaled run that stops half way is undone from the journal as the
// update file and the host ask (undo enabled, --undo-on-stop), and the version
// kept before survives it; without undo the entries before stay applied, as
// without a journal, and what they replaced is kept for a rollback.
TEST_F(RollbackTest, AStoppedJournaledRunIsUndoneAsAskedAndKeepsTheKeptVersion) {
    ASSERT_EQ(Tool({"--journal", Root + "v2.upd", Target}).ExitStatus, 0) << Err();
    const TSnapshot before = Snapshot(Target, true), beforeTree = Snapshot(Target);
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "no undo");
        UpdateFileBuilder b;
        b.UndoEnabled = undo;
        b.Added("first.txt", ToBytes("first"));
        b.Replaced("doc\\readme.txt", ToBytes("changed"));
        b.Changed("app.exe", Pattern(100, 1), Pattern(100, 2)); // wrong version
        b.Write(Root + "bad.upd");
        EXPECT_EQ(Tool({"--journal", "--undo-on-stop", Root + "bad.upd", Target}).ExitStatus, 1);
        if (undo) {
            EXPECT_THAT(Out(), HasSubstr("error 12 IDS_FileWrongVersionFmt\nerror 1 \nend\n"));
            EXPECT_EQ(FirstDifference(Snapshot(Target, true), before), "");
            continue;
        }
        EXPECT_THAT(Out(), HasSubstr("error 12 IDS_FileWrongVersionFmt\nend\n"));
        EXPECT_EQ(ReadFile(Target + "first.txt"), ToBytes("first"));
        EXPECT_EQ(ReadFile(Target + "doc/readme.txt"), ToBytes("changed"));
        EXPECT_EQ(Tool({"--rollback", Target}).ExitStatus, 0) << Out();
        EXPECT_EQ(FirstDifference(Snapshot(Target), beforeTree), "");
    }
}

// The state folder belongs to the updater: an update file that names anything
// in it (in any letter case) is refused as damaged, journaled or not.
TEST_F(RollbackTest, AnUpdateThatTouchesTheStateFolderIsRefused) {
    ASSERT_EQ(Tool({"--journal", Root + "v2.upd", Target}).ExitStatus, 0) << Err();
    const TSnapshot before = Snapshot(Target, true);
    for (const char* name : {".updater\\previous\\manifest", ".Updater\\journal", ".updater\\x\\y.txt"}) {
        for (const bool journaled : {true, false}) {
            SCOPED_TRACE(std::string(name) + (journaled ? " journaled" : ""));
            UpdateFileBuilder b;
            b.Added(name, ToBytes("x"));
            b.Write(Root + "evil.upd");
            std::vector<std::string> args{Root + "evil.upd", Target};
            if (journaled)
                args.insert(args.begin(), "--journal");
            EXPECT_EQ(Tool(args).ExitStatus, 1);
            EXPECT_THAT(Out(), HasSubstr("error 6 IDS_CannotReadUpdateFileFmt"));
            EXPECT_EQ(FirstDifference(Snapshot(Target, true), before), "");
        }
    }
}
