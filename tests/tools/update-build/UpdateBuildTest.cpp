// update-build run as a process on release trees generated here; its update
// files are applied with update-apply (the patch engine), and the applied tree
// must equal the new tree: names, contents, and modification times to the two
// seconds that MS-DOS dates keep.

#include "Crc32.h"
#include "InfoBinding.h"
#include "Signature.h"
#include "TestData.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

using namespace updatebuild::test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string ReadText(const fs::path& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// when an ASSERT leaves the test early.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "upbuild-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable
        // string and not a literal.
        Path = ::mkdtemp(pattern.data());
    }
    // Uses the error_code overloads so that a failed cleanup does not throw out of a destructor.
    // The owner's rights are added first, since a folder without them could not be emptied.
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

using TTree = std::map<std::string, Bytes>; // relative name ("/" between folders) to content

// Writes the files. Each gets a modification time with odd seconds, so the
// two-second steps of MS-DOS dates show; the time follows from name and
// content, so a file that did not change keeps its time in the new tree (an
// update carries no entry, and so no date, for it).
void MakeTree(const fs::path& root, const TTree& files) {
    // Needed for an empty map as well, where the loop creates nothing. Files already below root
    // stay, so a call adds to a tree and does not reset it.
    fs::create_directories(root);
    for (const auto& [name, content] : files) {
        WriteFile(root / name, content);
        // Mixes in the name and then the content, one byte at a time, so two files with equal
        // content but different names normally get different times.
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : name)
            h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        for (const std::uint8_t b : content)
            h = (h ^ b) * 1099511628211ull;
        // An odd start plus an even number stays odd. The results run from 1700000001 to
        // 1799999999, and rounding down to two seconds changes each of them by exactly one.
        const auto t = static_cast<std::time_t>(1700000001 + 2 * (h % 50000000));
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, (root / name).c_str(), times, 0);
    }
}

// What a finished program left behind. Status is the value RunProgram returns, so it is -1 for a
// program ended by a signal and 127 for one that could not be started.
struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// The output files lie directly in dir, beside the old, new and target trees and not inside them,
// so they do not become part of what is compared. A second run of the same program in the same dir
// overwrites them.
TRun Run(const fs::path& dir, std::vector<std::string> args) {
    // One pair of files per program, so that a later run keeps the earlier output.
    const std::string program = fs::path(args.front()).filename().string();
    const fs::path out = dir / (program + ".out");
    const fs::path err = dir / (program + ".err");
    const int status = RunProgram(args, out.string(), err.string());
    return {status, ReadText(out), ReadText(err)};
}

// args is a copy, so putting the program in front leaves the caller's list as it was and the list
// can be used for another run.
TRun Build(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), UPDATE_BUILD_EXE);
    return Run(dir, args);
}

// Options go before the two paths, the update file first and the target folder second.
TRun Apply(const fs::path& dir, const fs::path& update, const fs::path& target, std::vector<std::string> options = {}) {
    std::vector<std::string> args{UPDATE_APPLY_EXE};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(update.string());
    args.push_back(target.string());
    return Run(dir, args);
}

// Every regular file below root, by relative name.
std::map<std::string, fs::path> FilesBelow(const fs::path& root) {
    // Folders get no entry of their own, so an empty folder goes unnoticed by callers. The map
    // sorts by name, which makes the listings of two trees comparable whatever order the file
    // system returns.
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = entry.path();
    return files;
}

std::time_t ModificationTime(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

// Compares names first, then content and time for each file. Only regular files count, because
// both lists come from FilesBelow.
void ExpectSameTree(const fs::path& applied, const fs::path& expected) {
    const auto have = FilesBelow(applied);
    const auto want = FilesBelow(expected);
    std::vector<std::string> haveNames, wantNames;
    for (const auto& [name, path] : have)
        haveNames.push_back(name);
    for (const auto& [name, path] : want)
        wantNames.push_back(name);
    // Fatal on purpose: it leaves this function, so the have.at(name) calls below cannot throw for
    // a name that is missing. The calling test itself goes on.
    ASSERT_EQ(haveNames, wantNames);
    for (const auto& [name, path] : want) {
        // EXPECT_TRUE on the comparison, and not EXPECT_EQ, keeps megabytes of file content out of
        // a failure message.
        EXPECT_TRUE(ReadFile(have.at(name)) == ReadFile(path)) << name;
        const std::time_t a = ModificationTime(have.at(name));
        const std::time_t b = ModificationTime(path);
        // The applied time may be equal or one second earlier, never later. For an expected time
        // of 1700000001, an updated file carries 1700000000 (difference 1), while an untouched
        // file keeps 1700000001 (difference 0).
        EXPECT_LE(b - a, 1) << name;
        EXPECT_GE(b - a, 0) << name;
    }
}

// Builds OLD -> NEW, applies it to a copy of OLD and compares with NEW.
// Returns the update file's size.
std::uintmax_t RoundTrip(const fs::path& dir, const TTree& oldFiles, const TTree& newFiles,
                         std::vector<std::string> options = {}) {
    MakeTree(dir / "old", oldFiles);
    MakeTree(dir / "new", newFiles);
    // Made from the same map as the old tree, so it has the same contents and, since the times
    // follow from name and content, the same times.
    MakeTree(dir / "target", oldFiles);
    const fs::path update = dir / "release.upd";
    options.insert(options.end(), {(dir / "old").string(), (dir / "new").string(), update.string()});
    const TRun built = Build(dir, options);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed build the later steps still run, and file_size throws if there is no
    // update file.
    EXPECT_EQ(built.Status, 0) << built.Err;
    const TRun applied = Apply(dir, update, dir / "target");
    EXPECT_EQ(applied.Status, 0) << applied.Out << applied.Err;
    ExpectSameTree(dir / "target", dir / "new");
    return fs::file_size(update);
}

} // namespace

TEST(UpdateBuild, RoundTripOfEveryKindOfChange) {
    TempDir dir;
    const Bytes library = Binary(2 * kMiB + 1, 1);
    const Bytes program = Binary(3 * kMiB, 2);
    const TTree oldFiles = {
        {"program.exe", program},
        {"lib/library.dll", library},
        {"lib/old-only.dll", Binary(5000, 3)},
        {"daten/Gebühren.txt", Text(4000, 4)},
        {"docs/readme.txt", Text(2000, 5)},
        {"docs/tiny.txt", {'a'}},
        {"empty-then-full.txt", {}},
        {"full-then-empty.txt", Text(100, 6)},
        {"unchanged/same.bin", Binary(70000, 7)},
        {"plugin.cfg", Text(300, 8)},
        {"was-a-file", Text(50, 9)},
    };
    TTree newFiles = oldFiles;
    newFiles.erase("lib/old-only.dll");
    // The name must go as a file before the new tree can use it as a folder further down; one path
    // cannot be both on disk.
    newFiles.erase("was-a-file");
    newFiles["program.exe"] = Concat({Random(1000, 10), program}); // insertion at the start
    // Twelve edits of at most 4096 bytes each touch no more than 49152 bytes of the library, which
    // leaves ample room below the size limit checked later.
    newFiles["lib/library.dll"] = Mutate(library, 11, 12);
    newFiles["daten/Gebühren.txt"] = Mutate(oldFiles.at("daten/Gebühren.txt"), 12, 3);
    newFiles["docs/tiny.txt"] = {'b'};
    newFiles["empty-then-full.txt"] = Text(10, 13);
    newFiles["full-then-empty.txt"] = {};
    newFiles["plugin.cfg"] = Text(310, 14);
    newFiles["neu/tief/verschachtelt/Übersicht.txt"] = Text(900, 15);
    newFiles["neu/leer.txt"] = {};
    newFiles["neu/ein-byte"] = {'x'};
    newFiles["was-a-file/now-a-folder.txt"] = Text(20, 16);

    // The pattern matches plugin.cfg alone, which is why that file is counted as replaced below
    // and not as changed.
    const auto size = RoundTrip(dir.Path, oldFiles, newFiles, {"--replace", "*.cfg", "--json"});
    // The inserted bytes and the edits, not the 3 MiB that only moved.
    EXPECT_LT(size, 200000u);
    // Still the report of the build, although update-apply has run since: Run names its output
    // files after the program.
    const std::string json = ReadText(dir.Path / "update-build.out");
    // Changed are program.exe, library.dll, Gebühren.txt, tiny.txt and the two files that switch
    // between empty and full. Added are the three files below neu and now-a-folder.txt, deleted
    // are old-only.dll and was-a-file. A file added to either tree above must be counted here too.
    EXPECT_NE(json.find("\"entries\":{\"changed\":6,\"added\":4,\"deleted\":2,\"replaced\":1}"), std::string::npos)
        << json;
    // These are docs/readme.txt and unchanged/same.bin.
    EXPECT_NE(json.find("\"unchanged\":2"), std::string::npos) << json;
}

TEST(UpdateBuild, TwentyMegabytesWithReleaseEdits) {
    TempDir dir;
    const Bytes big = Binary(20 * kMiB, 20);
    const auto size = RoundTrip(dir.Path, {{"big.bin", big}}, {{"big.bin", Mutate(big, 21, 60)}});
    // Mutate changes at most 4096 bytes per edit, so 60 edits come to at most 245760 bytes. The
    // update must stay below that although the file has 20 MiB.
    EXPECT_LT(size, 60u * 4096u);
}

TEST(UpdateBuild, OptionBytesReachTheEngine) {
    TempDir dir;
    const TTree oldFiles = {{"a.txt", Text(5000, 1)}, {"b.txt", Text(5000, 2)}};
    const TTree newFiles = {{"a.txt", Text(5100, 3)}, {"b.txt", Text(5200, 4)}, {"c/new.txt", Text(10, 5)}};
    MakeTree(dir.Path / "old", oldFiles);
    MakeTree(dir.Path / "new", newFiles);
    const fs::path update = dir.Path / "u.upd";
    ASSERT_EQ(Build(dir.Path, {"--undo", "--new-prefix", "--group", "Orvelta 2.1,Ausgabe Mai",
                               (dir.Path / "old").string(), (dir.Path / "new").string(), update.string()})
                  .Status,
              0);
    const Bytes file = ReadFile(update);
    // Fatal, because the two lines below index into the file and would read past the end of a
    // shorter one.
    ASSERT_GE(file.size(), 25u);
    // Both options were given to the build, so both bytes must be 1.
    EXPECT_EQ(file[19], 1);
    EXPECT_EQ(file[20], 1);

    // Undo: b.txt is the wrong version, the host aborts on code 12, and the
    // engine takes back a.txt and the new folder.
    MakeTree(dir.Path / "target", oldFiles);
    // Ten bytes that match neither the old nor the new b.txt, so the run fails at this file while
    // a.txt has a valid old version.
    WriteFile(dir.Path / "target" / "b.txt", Text(10, 9));
    const TRun aborted = Apply(dir.Path, update, dir.Path / "target", {"--abort-on", "12"});
    EXPECT_NE(aborted.Out.find("error 12"), std::string::npos) << aborted.Out;
    // The space after the 1 matters: without it the text would also be found in "error 12", which
    // the line above already expects.
    EXPECT_NE(aborted.Out.find("error 1 "), std::string::npos) << aborted.Out;
    // Together with the check for folder c, this shows that the target is back in its old state
    // and not left half updated.
    EXPECT_TRUE(ReadFile(dir.Path / "target" / "a.txt") == oldFiles.at("a.txt"));
    EXPECT_FALSE(fs::exists(dir.Path / "target" / "c"));

    // "New_": a read-only a.txt cannot be replaced without undo.
    TempDir second;
    MakeTree(second.Path / "old", oldFiles);
    // The same call as for the new a.txt above, and repeated once more in the final check: equal
    // size and seed give equal bytes.
    MakeTree(second.Path / "new", {{"a.txt", Text(5100, 3)}});
    MakeTree(second.Path / "target", oldFiles);
    const fs::path prefixed = second.Path / "p.upd";
    ASSERT_EQ(Build(second.Path,
                    {"--new-prefix", (second.Path / "old").string(), (second.Path / "new").string(), prefixed.string()})
                  .Status,
              0);
    // Done after MakeTree, which has to write the file first.
    fs::permissions(second.Path / "target" / "a.txt", fs::perms::owner_write, fs::perm_options::remove);
    // The status is not looked at; the test is about the New_ file that the run must leave beside
    // the protected one.
    Apply(second.Path, prefixed, second.Path / "target");
    EXPECT_TRUE(ReadFile(second.Path / "target" / "New_a.txt") == Text(5100, 3));
}

TEST(UpdateBuild, WrongOldFileIsRefusedByTheEngine) {
    TempDir dir;
    const Bytes base = Binary(3 * kMiB, 30);
    MakeTree(dir.Path / "old", {{"app.bin", base}});
    MakeTree(dir.Path / "new", {{"app.bin", Mutate(base, 31, 5)}});
    // Mutated from the same base with another seed, so the target resembles the old file but is
    // neither the old nor the new version. The build itself succeeds, and only applying it must
    // report the error.
    MakeTree(dir.Path / "target", {{"app.bin", Mutate(base, 32, 5)}});
    const fs::path update = dir.Path / "u.upd";
    ASSERT_EQ(Build(dir.Path, {(dir.Path / "old").string(), (dir.Path / "new").string(), update.string()}).Status, 0);
    const TRun applied = Apply(dir.Path, update, dir.Path / "target");
    EXPECT_NE(applied.Out.find("error 12 "), std::string::npos) << applied.Out;
}

TEST(UpdateBuild, WarnsAboutWhatTheFormatCannotCarry) {
    TempDir dir;
    MakeTree(dir.Path / "old", {{"gone/file.txt", Text(10, 1)}, {"tool.sh", Text(10, 2)}});
    MakeTree(dir.Path / "new", {{"tool.sh", Text(10, 2)}, {"bin/start.sh", Text(10, 3)}});
    // Makes two nested folders without a file. Both are expected in the report, the outer one as
    // well, since it holds nothing but an empty folder.
    fs::create_directories(dir.Path / "new" / "cache" / "empty");
    // tool.sh has the same content in both trees, so its permission warning must appear although
    // the file itself did not change.
    fs::permissions(dir.Path / "new" / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(dir.Path / "new" / "bin" / "start.sh", fs::perms::owner_exec, fs::perm_options::add);
    const TRun built = Build(
        dir.Path, {"--json", (dir.Path / "old").string(), (dir.Path / "new").string(), (dir.Path / "u.upd").string()});
    ASSERT_EQ(built.Status, 0) << built.Err;
    // One entry for each loss: the execute bit on a new and on an unchanged file, the two empty
    // folders, and the folder gone, whose only file has no counterpart in the new tree.
    for (const char* expected :
         {R"({"kind":"permissions","name":"bin/start.sh"})", R"({"kind":"permissions","name":"tool.sh"})",
          R"({"kind":"empty-folder","name":"cache"})", R"({"kind":"empty-folder","name":"cache/empty"})",
          R"({"kind":"folder-removed","name":"gone"})"}) {
        EXPECT_NE(built.Out.find(expected), std::string::npos) << expected << "\n" << built.Out;
    }
    // The warnings also go to standard error for a human reader, while the JSON stays on standard
    // output and the status stays 0.
    EXPECT_NE(built.Err.find("Warnung"), std::string::npos);
}

TEST(UpdateBuild, RefusalsLeaveNoFile) {
    // One way to make a build fail. Prepare alters the finished trees, and Message must occur in
    // standard error. ExtraOptions works only as a flag: when it is not empty the output path
    // moves into the new tree, and its text is not passed to the program.
    struct TRefusal {
        const char* Name;
        std::function<void(const fs::path& dir)> Prepare;
        std::vector<std::string> ExtraOptions;
        const char* Message;
    };
    // Both trees start with the same single file, so each entry needs to add only what is to be
    // refused; entries that add nothing test identical trees or the output path. The long names
    // have 200 + 1 + 60 = 261 bytes and are split into a folder and a file, because common file
    // systems limit a single component to 255 bytes.
    const std::vector<TRefusal> refusals = {
        {"character missing from Windows-1252",
         [](const fs::path& d) { WriteFile(d / "new" / "日本.txt", {1}); },
         {},
         "Windows-1252"},
        {"control character", [](const fs::path& d) { WriteFile(d / "new" / "a\tb.txt", {1}); }, {}, "Steuerzeichen"},
        // Named with \xNN, so that no escape sequence reaches the terminal.
        {"escape sequence in a name",
         [](const fs::path& d) { WriteFile(d / "new" / "a\x1b[2Jb.txt", {1}); },
         {},
         "a\\x1B[2Jb.txt"},
        {"C1 control in a name",
         [](const fs::path& d) {
             // The literal is split because a hex escape takes in every hex digit that follows:
             // unsplit, \x9b would swallow the 2 of "2Jb.txt". The [ after \x1b in the entry above
             // ends that escape by itself.
             WriteFile(d / "new" /
                           "a\xc2\x9b"
                           "2Jb.txt",
                       {1});
         },
         {},
         "a\\xC2\\x9B2Jb.txt"},
        {"identical trees", [](const fs::path&) {}, {}, "--allow-empty"},
        {"identical but for an installation's state folder",
         [](const fs::path& d) { WriteFile(d / "new" / ".updater" / "previous" / "manifest", {1}); },
         {},
         "--allow-empty"},
        {"backslash", [](const fs::path& d) { WriteFile(d / "new" / "a\\b.txt", {1}); }, {}, "\\"},
        {"name over 255 bytes",
         [](const fs::path& d) { WriteFile(d / "new" / std::string(200, 'a') / std::string(60, 'b'), {1}); },
         {},
         "255 Bytes"},
        {"deleted name over 255 bytes",
         [](const fs::path& d) { WriteFile(d / "old" / std::string(200, 'a') / std::string(60, 'b'), {1}); },
         {},
         "255 Bytes"},
        {"symbolic link",
         [](const fs::path& d) { fs::create_symlink("same.txt", d / "new" / "link.txt"); },
         {},
         "Verknüpfung"},
        {"fifo", [](const fs::path& d) { ::mkfifo((d / "old" / "pipe").c_str(), 0600); }, {}, "gewöhnliche"},
        {"file of 2 GiB",
         [](const fs::path& d) {
             WriteFile(d / "new" / "huge.bin", {});
             // Exactly 2147483648 bytes, one more than a signed 32-bit size can hold. Growing an
             // empty file leaves a hole on file systems that support it, so the test writes no 2
             // GiB of data.
             fs::resize_file(d / "new" / "huge.bin", std::uintmax_t{1} << 31);
         },
         {},
         "2 GiB"},
        {"file in place of an old folder",
         [](const fs::path& d) {
             // The name plugins is a folder in the old tree and a plain file in the new one.
             WriteFile(d / "old" / "plugins" / "a.dll", {1});
             WriteFile(d / "new" / "plugins", {2});
         },
         {},
         "Ordner"},
        {"output inside the new tree", [](const fs::path&) {}, {"OUT_IN_NEW"}, "UPDATE_DATEI"},
    };
    for (const TRefusal& r : refusals) {
        // Each case gets its own folder, so nothing a Prepare adds can cause the refusal of a
        // later case.
        TempDir dir;
        MakeTree(dir.Path / "old", {{"same.txt", Text(10, 1)}});
        MakeTree(dir.Path / "new", {{"same.txt", Text(10, 1)}});
        r.Prepare(dir.Path);
        // A folder of its own for the output, so that the emptiness check below also catches a
        // partial or temporary file under another name.
        fs::path out = dir.Path / "out" / "u.upd";
        fs::create_directories(out.parent_path());
        if (!r.ExtraOptions.empty())
            out = dir.Path / "new" / "u.upd";
        const TRun built = Build(dir.Path, {(dir.Path / "old").string(), (dir.Path / "new").string(), out.string()});
        // Exactly 1, which tells a deliberate refusal from a crash (-1) or a program that could
        // not be started (127).
        EXPECT_EQ(built.Status, 1) << r.Name;
        EXPECT_NE(built.Err.find(r.Message), std::string::npos) << r.Name << ": " << built.Err;
        EXPECT_FALSE(fs::exists(out)) << r.Name;
        // With the output inside the new tree, the out folder is not where a leftover would
        // appear, so only the path itself is checked.
        if (r.ExtraOptions.empty()) {
            EXPECT_TRUE(fs::is_empty(dir.Path / "out")) << r.Name;
        }
    }
}

TEST(UpdateBuild, ExcludedLinksAndFilesAreLeftOut) {
    TempDir dir;
    MakeTree(dir.Path / "old", {{"a.txt", Text(10, 1)}});
    MakeTree(dir.Path / "new", {{"a.txt", Text(10, 1)}, {"build/obj.o", {1, 2}}});
    // A symbolic link in the new tree is normally a reason to refuse the build, as the refusal
    // cases above show; status 0 therefore proves that the exclusion comes first.
    fs::create_symlink("a.txt", dir.Path / "new" / "current");
    // With the link and the build folder left out, both trees hold the same a.txt, so
    // --allow-empty is needed for the build to succeed. Excluding a folder by name must cover the
    // file inside it.
    const TRun built =
        Build(dir.Path, {"--exclude", "current", "--exclude", "build", "--allow-empty", "--json",
                         (dir.Path / "old").string(), (dir.Path / "new").string(), (dir.Path / "u.upd").string()});
    ASSERT_EQ(built.Status, 0) << built.Err;
    EXPECT_NE(built.Out.find("\"entries\":{\"changed\":0,\"added\":0,\"deleted\":0,\"replaced\":0}"), std::string::npos)
        << built.Out;
}

// Two empty trees make an update without entries only when asked for; the
// engine then applies it as a run that changes nothing.
TEST(UpdateBuild, EmptyUpdateOnlyWithAllowEmpty) {
    TempDir dir;
    fs::create_directories(dir.Path / "old");
    fs::create_directories(dir.Path / "new");
    // Used for both runs, so the added option is the only difference between them.
    const std::vector<std::string> trees{(dir.Path / "old").string(), (dir.Path / "new").string(),
                                         (dir.Path / "u.upd").string()};
    const TRun refused = Build(dir.Path, trees);
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("unterscheiden sich nicht"), std::string::npos) << refused.Err;
    // Also needed for the last check: the file found there can only come from the second run.
    EXPECT_FALSE(fs::exists(dir.Path / "u.upd"));

    std::vector<std::string> allowed = trees;
    allowed.insert(allowed.begin(), "--allow-empty");
    const TRun built = Build(dir.Path, allowed);
    EXPECT_EQ(built.Status, 0) << built.Err;
    EXPECT_TRUE(fs::exists(dir.Path / "u.upd"));
}

// keygen, sign and --sign, with every signature checked by the openssl
// program as well as by the project's own check.
TEST(UpdateBuild, KeygenSignAndSignedBuild) {
    TempDir dir;
    const fs::path key = dir.Path / "release.key";
    const TRun made = Build(dir.Path, {"keygen", key.string()});
    ASSERT_EQ(made.Status, 0) << made.Err;
    // Readable and writable by the owner and by nobody else. The mask drops the bits beyond the
    // nine for reading, writing and executing before the comparison.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string keyText = ReadText(key);
    const std::optional<signature::TSeed> seed = signature::ParseSeed(keyText);
    ASSERT_TRUE(seed);
    const std::optional<signature::TPublicKey> publicKey = signature::ParsePublicKey(made.Out);
    ASSERT_TRUE(publicKey) << made.Out;
    // The key file and the printed key must form a pair: the public key is derived again from the
    // stored seed and compared.
    EXPECT_EQ(*publicKey, signature::PublicKeyOf(*seed));
    // Searching for the first 40 characters also finds a key printed with another line ending or
    // cut short at its end.
    EXPECT_EQ(made.Out.find(keyText.substr(0, 40)), std::string::npos) << "the private key is never printed";
    EXPECT_EQ(made.Err.find(keyText.substr(0, 40)), std::string::npos);

    const TRun again = Build(dir.Path, {"keygen", key.string()});
    EXPECT_EQ(again.Status, 1);
    EXPECT_EQ(ReadText(key), keyText) << "an existing key is never replaced";

    // A DER SubjectPublicKeyInfo for Ed25519 is a fixed 12-byte prefix and the key.
    Bytes der = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
    der.insert(der.end(), publicKey->begin(), publicKey->end());
    WriteFile(dir.Path / "public.der", der);
    // Checks file against the .sig beside it, first with the project's code and then with openssl.
    // It relies on public.der being written already. A failed ASSERT leaves only the lambda, not
    // the test.
    const auto expectSigned = [&](const fs::path& file) {
        const std::optional<signature::TSignature> sig = signature::ParseSignature(ReadText(file.string() + ".sig"));
        ASSERT_TRUE(sig) << file;
        const Bytes content = ReadFile(file);
        EXPECT_TRUE(signature::Verify(*publicKey, content.data(), content.size(), *sig)) << file;
        // openssl expects the bare signature bytes, whereas the .sig file holds them in the text
        // form that ParseSignature reads.
        WriteFile(dir.Path / "sig.bin", Bytes(sig->begin(), sig->end()));
        // The name openssl is looked up in PATH. -rawin passes the file itself and not a digest of
        // it, as Ed25519 signs the whole message.
        EXPECT_EQ(RunProgram({"openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                              (dir.Path / "public.der").string(), "-rawin", "-in", file.string(), "-sigfile",
                              (dir.Path / "sig.bin").string()},
                             "/dev/null", "/dev/null"),
                  0)
            << file;
    };

    const fs::path info = dir.Path / "update.txt";
    // Ends in CR LF, so a signer that changed line endings before signing would fail the check,
    // which reads the file's bytes as they are.
    WriteFile(info, {'1', '2', '3', ' ', 'a', '.', 'u', 'p', 'd', '\r', '\n'});
    const TRun signedInfo = Build(dir.Path, {"sign", key.string(), info.string()});
    ASSERT_EQ(signedInfo.Status, 0) << signedInfo.Err;
    expectSigned(info);

    MakeTree(dir.Path / "old", {{"a.txt", Text(1000, 1)}});
    MakeTree(dir.Path / "new", {{"a.txt", Text(1200, 2)}});
    const fs::path update = dir.Path / "release.upd";
    const TRun built = Build(dir.Path, {"--sign", key.string(), "--json", (dir.Path / "old").string(),
                                        (dir.Path / "new").string(), update.string()});
    ASSERT_EQ(built.Status, 0) << built.Err;
    EXPECT_NE(built.Out.find("\"signature\":"), std::string::npos) << built.Out;
    // The build must have written release.upd.sig itself; no separate sign call comes before this.
    expectSigned(update);
}

TEST(UpdateBuild, BadKeyFilesAreRefused) {
    TempDir dir;
    MakeTree(dir.Path / "old", {{"a.txt", Text(100, 1)}});
    MakeTree(dir.Path / "new", {{"a.txt", Text(100, 2)}});
    WriteFile(dir.Path / "short.key", {'A', 'A', 'A', 'A', '\n'});
    const fs::path update = dir.Path / "release.upd";
    // One key file exists but is too short for a key, the other was never written. Both must give
    // the same kind of message.
    for (const char* keyName : {"short.key", "missing.key"}) {
        const std::string keyFile = (dir.Path / keyName).string();
        // The trees differ and would build without the option, so the key is the only reason for a
        // refusal.
        const TRun built = Build(
            dir.Path, {"--sign", keyFile, (dir.Path / "old").string(), (dir.Path / "new").string(), update.string()});
        EXPECT_EQ(built.Status, 1) << keyName;
        EXPECT_NE(built.Err.find("Schlüsseldatei"), std::string::npos) << built.Err;
        EXPECT_FALSE(fs::exists(update)) << keyName;
        // a.txt exists, so here too only the key can be at fault.
        const TRun signedFile = Build(dir.Path, {"sign", keyFile, (dir.Path / "old" / "a.txt").string()});
        EXPECT_EQ(signedFile.Status, 1) << keyName;
        EXPECT_FALSE(fs::exists(dir.Path / "old" / "a.txt.sig")) << keyName;
    }
}

namespace {

// Copies the characters unchanged, with no terminating zero.
Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The CRC text of a file, as an update info's entry lines begin.
std::string CrcTextOf(const fs::path& file) {
    // The CRC-32 of the whole content as a decimal number without leading zeros.
    const Bytes content = ReadFile(file);
    return std::to_string(patch::Crc32(content.data(), content.size()));
}

// Every file below root with its content (the state folder too).
std::map<std::string, Bytes> TreeContent(const fs::path& root) {
    // Holds neither times nor folders, so two equal results mean equal names and bytes, no more.
    std::map<std::string, Bytes> tree;
    for (const auto& [name, path] : FilesBelow(root))
        tree[name] = ReadFile(path);
    return tree;
}

} // namespace

// sign-info binds every update file an entry names and the folder holds, adds
// the serial and the expiry, replaces the lines of an earlier signing, and
// signs the result; update-apply --info then checks a file as the updater does.
TEST(UpdateBuild, SignInfoBindsAndUpdateApplyChecks) {
    TempDir dir;
    const fs::path key = dir.Path / "release.key";
    const TRun made = Build(dir.Path, {"keygen", key.string()});
    ASSERT_EQ(made.Status, 0) << made.Err;
    // Only the first line of the output, without its line break, so that it can be passed as a
    // command-line argument later.
    const std::string publicKey = made.Out.substr(0, made.Out.find('\n'));
    MakeTree(dir.Path / "old", {{"app", Text(3000, 1)}, {"liesmich.txt", Text(100, 2)}});
    MakeTree(dir.Path / "new", {{"app", Text(3300, 3)}, {"liesmich.txt", Text(120, 4)}});
    const fs::path files = dir.Path / "files";
    fs::create_directory(files);
    ASSERT_EQ(Build(dir.Path, {"--sign", key.string(), (dir.Path / "old").string(), (dir.Path / "new").string(),
                               (files / "app2.upd").string()})
                  .Status,
              0);
    // Taken from the old app: the number at the start of an entry stands for the version that is
    // installed, not for the one the update brings.
    const std::string crc = CrcTextOf(dir.Path / "old/app");
    const fs::path info = dir.Path / "update.txt";
    // The first entry names a file that is not in the folder, so it must be warned of and left
    // unbound. The second names the update built above.
    const std::string entries = "1 ftp://h/missing.upd\r\n" + crc + " ftp://h/dir/app2.upd\r\n";
    WriteFile(info, ToBytes(entries + "@info 1 2020-01-01T00:00:00Z\r\n"));

    // Taken before the run. The signing moment lies between this time and the one read at the
    // later check, so the expiry can be tested without knowing the exact second.
    const std::int64_t before = std::int64_t(std::time(nullptr));
    const TRun signedInfo = Build(
        dir.Path, {"sign-info", "--serial", "10", "--valid-days", "2", key.string(), info.string(), files.string()});
    ASSERT_EQ(signedInfo.Status, 0) << signedInfo.Err;
    EXPECT_NE(signedInfo.Err.find("missing.upd"), std::string::npos) << "a named file the folder lacks is warned of";
    const std::string text = ReadText(info);
    EXPECT_EQ(text.substr(0, entries.size()), entries) << "the entries stay as they were";
    signature::TInfoBinding binding;
    ASSERT_EQ(signature::ReadInfoBinding(signature::SplitInfoLines(text), binding), signature::TBindingRead::Ok);
    EXPECT_EQ(binding.Serial, 10u) << "the earlier @info line is replaced";
    // Two days are 172800 seconds. The lower bound counts from before the run, the upper bound
    // from now.
    EXPECT_GE(binding.Expires, before + 2 * 86400);
    EXPECT_LE(binding.Expires, std::int64_t(std::time(nullptr)) + 2 * 86400);
    // Only app2.upd is bound, not the missing file, although the entries name both.
    ASSERT_EQ(binding.Files.size(), 1u);
    EXPECT_EQ(binding.Files[0].Name, "app2.upd");
    EXPECT_EQ(binding.Files[0].Size, fs::file_size(files / "app2.upd"));
    const std::optional<signature::TSignature> sig = signature::ParseSignature(ReadText(info.string() + ".sig"));
    ASSERT_TRUE(sig);
    const Bytes infoBytes = ReadFile(info);
    // Computed over the whole rewritten info, so the added lines are covered as well as the
    // entries.
    EXPECT_TRUE(signature::Verify(*signature::ParsePublicKey(publicKey), infoBytes.data(), infoBytes.size(), *sig));

    // update-apply --info, on copies of the old tree; a refusal leaves the copy byte for byte.
    const Bytes goodUpdate = ReadFile(files / "app2.upd");
    const std::string goodSig = ReadText(files.string() + "/app2.upd.sig");
    const auto signFile = [&](const fs::path& file) {
        ASSERT_EQ(Build(dir.Path, {"sign", key.string(), file.string()}).Status, 0);
    };
    // One run of update-apply. arrange may change the target or the info, or point update at
    // another file; keyed decides whether the public key is passed. An empty message with a
    // failing status means that only the general German sentence is looked for.
    struct Case {
        const char* name;
        std::function<void(const fs::path& target, fs::path& update)> arrange;
        bool keyed;
        int status;
        std::string message; // on standard error
    } cases[] = {
        {"bound and signed", [](const fs::path&, fs::path&) {}, true, 0, ""},
        {"no key: the entry names the file", [](const fs::path&, fs::path&) {}, false, 0, ""},
        {"an older serial than the target accepted",
         [](const fs::path& target, fs::path&) {
             // One above the serial 10 in the info, so the info counts as older than what this
             // target has seen.
             ASSERT_TRUE(signature::StoreAcceptedSerial(target.string() + "/", 11));
         },
         true, 5, signature::texts::InfoReplayed(10, 11)},
        {"expired",
         [&](const fs::path&, fs::path&) {
             // Same entries, same binding and same serial, but an expiry one minute before the
             // test began, so nothing except the expiry is wrong.
             WriteFile(info, ToBytes(entries + signature::FileLine(binding.Files[0]) + "\n" +
                                     signature::InfoLine(10, before - 60) + "\n"));
             // Without a new signature the changed info would be refused as unsigned, and the
             // expiry would not be what is tested.
             signFile(info);
         },
         true, 5, signature::texts::InfoExpired(before - 60)},
        {"an info changed after signing",
         [&](const fs::path&, fs::path&) {
             // The .sig is left as it was, so it no longer fits the longer content.
             WriteFile(info, Concat({infoBytes, ToBytes("0 x\n")}));
         },
         true, 5, signature::texts::InfoNotSigned()},
        {"another correctly signed file of the bound name",
         [&](const fs::path&, fs::path& update) {
             // Has the file name the info binds and a valid signature by the same key, but other
             // content. Name and signature alone must therefore not be enough.
             update = dir.Path / "other/app2.upd";
             fs::create_directories(update.parent_path());
             MakeTree(dir.Path / "older", {{"app", Text(3000, 1)}, {"liesmich.txt", Text(90, 5)}});
             ASSERT_EQ(Build(dir.Path, {"--sign", key.string(), "--replace", "*", (dir.Path / "old").string(),
                                        (dir.Path / "older").string(), update.string()})
                           .Status,
                       0);
         },
         true, 5, ""},
        {"a file the entry does not name",
         [&](const fs::path&, fs::path& update) {
             // The same bytes under another name, signed again for that name. No key is passed
             // here, so the refusal rests on the name alone.
             update = dir.Path / "app3.upd";
             fs::copy_file(files / "app2.upd", update);
             signFile(update);
         },
         false, 5, signature::texts::FileNotTheEntry("app3.upd", "app2.upd")},
        {"no entry for the installed version",
         [](const fs::path& target, fs::path&) { WriteFile(target / "app", Text(10, 9)); }, false, 5,
         signature::texts::NoUpdateFound()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases overwrite the info or its signature, so both are restored before each case.
        // Without this the expired info would carry over into the cases after it.
        WriteFile(info, infoBytes);
        WriteFile(info.string() + ".sig", ToBytes(signature::Base64Encode(*sig) + "\n"));
        // The index of the case, from the distance to the start of the array. This works only
        // because c is a reference into the array and not a copy.
        const fs::path target = dir.Path / ("target-" + std::to_string(&c - cases));
        // The same contents as the old tree, so the app matches the second entry unless arrange
        // changes it, as the last case does.
        MakeTree(target, {{"app", Text(3000, 1)}, {"liesmich.txt", Text(100, 2)}});
        fs::path update = files / "app2.upd";
        c.arrange(target, update);
        // Taken after arrange, so that a stored serial or a replaced app counts as part of the
        // starting state.
        const auto treeBefore = TreeContent(target);
        std::vector<std::string> options{"--info", info.string(), "--exe", "app"};
        if (c.keyed)
            options.insert(options.end(), {"--public-key", publicKey});
        const TRun r = Apply(dir.Path, update, target, options);
        EXPECT_EQ(r.Status, c.status) << r.Out << r.Err;
        if (c.status == 0) {
            if (c.keyed) {
                // A successful run with the key must remember the serial in the target; this is
                // the state the replay case sets up by hand.
                EXPECT_EQ(signature::ReadAcceptedSerial(target.string() + "/"), 10u);
            }
            // The new tree has no such folder, so it must go before the names are compared. If it
            // does not exist, the call does nothing.
            fs::remove_all(target / ".updater");
            ExpectSameTree(target, dir.Path / "new");
            continue;
        }
        // A refused update must leave no trace, not even in the state folder, which TreeContent
        // includes.
        EXPECT_EQ(TreeContent(target), treeBefore);
        if (!c.message.empty()) {
            // The whole of standard error must be this one line, so an additional message fails
            // the case too.
            EXPECT_EQ(r.Err, c.message + "\n");
        } else {
            EXPECT_NE(r.Err.find("Es wurde nichts installiert."), std::string::npos) << r.Err;
        }
    }
    EXPECT_EQ(ReadFile(files / "app2.upd"), goodUpdate);
    EXPECT_EQ(ReadText(files.string() + "/app2.upd.sig"), goodSig);
}
