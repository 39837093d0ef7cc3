// update-apply as its users run it: a separate process with arguments, output
// lines and an exit status.
#include "Signature.h"
#include "UpdateFileBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fsys = std::filesystem;
using namespace patch::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Builds small update files, runs update-apply on them as a child process, and compares its exit
// status, printed lines and standard error, and the files it leaves behind, with what is expected.
// Each test works in its own directory under /tmp, where the update file lies beside the
// installation, so listings of the installation show only what the tool put there. The usual order
// is Put for the old files, Write for the update, Tool for the run, then Get or a listing. Result
// carries what one run gave; the later tests add signature files and resource limits.
struct Result {
    int status = -1;
    std::vector<std::string> lines; // standard output
    std::string err;                // standard error
    // Taken from ru_maxrss, which Linux counts in KiB.
    long peakKiB = 0;               // the tool's peak resident memory
};

std::string Slurp(const std::string& path) {
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

class UpdateApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/update-apply-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        // Root ends in "/", so file names are simply appended to it; Target does not, and Put and
        // Get add the slash themselves.
        Root = std::string(name) + "/";
        Target = Root + "install";
        fsys::create_directory(Target);
    }
    void TearDown() override { fsys::remove_all(Root); }

    void Put(const std::string& rel, const Bytes& content) { WriteFile(Target + "/" + rel, content); }
    Bytes Get(const std::string& rel) { return ReadFile(Target + "/" + rel); }

    // Runs the tool in Root; fileSizeLimit > 0 limits the size of every file it writes.
    Result Tool(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
        // Files instead of pipes: the tool cannot block on a full pipe, so the parent may wait
        // first and read afterwards. They lie in Root, outside Target, and each call overwrites
        // those of the last.
        const std::string out = Root + "stdout", err = Root + "stderr";
        const pid_t pid = fork();
        // The child leaves this branch only through execv or _exit, so it never returns into the
        // test program or runs its exit handlers.
        if (pid == 0) {
            // Relative names in args are looked up in Root because of this; out and err are
            // absolute and not affected.
            if (chdir(Root.c_str()) != 0) {
                _exit(120);
            }
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            // Both settings survive execv. Without ignoring SIGXFSZ, its default action would kill
            // the tool at the limit instead of letting the write fail. The limit also holds for
            // the two output files.
            if (fileSizeLimit > 0) {
                // A full disk as the tool sees it: writes past the limit fail with EFBIG.
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {
                    fileSizeLimit, fileSizeLimit
                };
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // execv takes pointers to non-const characters, hence the casts. The strings in args
            // outlive the call, and the list must end in a null pointer.
            std::vector<char*> argv{const_cast<char*>(UPDATE_APPLY_EXE)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(UPDATE_APPLY_EXE, argv.data());
            // Reached only if execv failed; 127 matches no status the tests expect.
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        // wait4 gives the resource usage of this one child; getrusage for all children would mix
        // in the peak of earlier runs.
        wait4(pid, &status, 0, &usage);
        Result r;
        // A tool ended by a signal has no exit status and is reported as -1, which no test
        // expects, so a crash always fails the status check.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKiB = usage.ru_maxrss;
        std::istringstream lines(Slurp(out));
        // getline drops the line end, so output with and without a final newline gives the same
        // lines, and no output gives an empty list.
        for (std::string line; std::getline(lines, line);) {
            r.lines.push_back(line);
        }
        r.err = Slurp(err);
        return r;
    }

    std::string Root;
    std::string Target; // without a trailing "/": the tool adds it
    // Root plus a fixed name. AutomaticModeNamesItsLog relies on the stem, as the log is named
    // after it.
    std::string UpdateFile() const { return Root + "patch-2.0.upd"; }
};

// Repeatable test content: the same size and seed give the same bytes. The term i >> 10 changes
// every 1024 bytes, so the 251-byte cycle does not simply repeat. For index 1000 and seed 1: 1000
// % 251 = 247, XOR 1 = 246, XOR 0 = 246. Two different seeds below 256 differ at every index,
// which is how a wrong version of a file is made.
Bytes Pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>((i % 251) ^ seed ^ (i >> 10));
    }
    return b;
}

} // namespace

TEST_F(UpdateApplyTest, HelpAndUsageErrors) {
    const Result help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // The lines are joined so that a word is found wherever the help text breaks its lines.
    const std::string text = [&] {
        std::string all;
        for (const auto& l : help.lines) {
            all += l + "\n";
        }
        return all;
    }();
    for (const char* word : {"--abort-on", "--skip-on", "--undo-on-stop", "--auto", "--info", "--exe", "Rückgabewert",
                             "progress MAX POSITION"}) {
        EXPECT_THAT(text, HasSubstr(word));
    }

    // Too few or too many names, an unknown option, a code list that does not parse, an option
    // without its value, one code in both lists, and --info or --exe in combinations that are not
    // accepted.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only-one"},
        {"a", "b", "c"},
        {"--unknown", "a", "b"},
        {"--abort-on", "x", "a", "b"},
        {"--abort-on", "11,,12", "a", "b"},
        {"--skip-on"},
        {"--abort-on", "11", "--skip-on", "11", "a", "b"},
        {"a", ""},
        {"--info", "update.txt", "a", "b"},
        {"--exe", "app", "a", "b"},
        {"--info", "", "--exe", "app", "a", "b"},
    };
    for (const auto& args : bad) {
        const Result r = Tool(args);
        // Status 64 is kept apart from 1, which a missing update file gives: a and b do not exist
        // in Root, yet the complaint is about the arguments.
        EXPECT_EQ(r.status, 64) << ::testing::PrintToString(args);
        EXPECT_THAT(r.lines, IsEmpty());
        EXPECT_THAT(r.err, HasSubstr("Aufruf: update-apply"));
    }
}

TEST_F(UpdateApplyTest, PrintsEventsAndExitsByOutcome) {
    const Bytes oldExe = Pattern(40000, 1);
    Bytes newExe = oldExe;
    // One flipped bit keeps the size equal, so only the content tells old from new.
    newExe[1000] ^= 1;
    Put("app.exe", oldExe);
    UpdateFileBuilder b;
    b.Changed("app.exe", oldExe, newExe);
    // Names inside an update file use backslashes; the tool creates the directory and writes
    // docs/readme.txt.
    b.Added("docs\\readme.txt", ToBytes("hello"));
    b.Write(UpdateFile());
    // The progress maximum is the size of the payload, so it is taken from the builder and not
    // written as a fixed number.
    const std::string max = std::to_string(b.Payload().size());

    const Result ok = Tool({UpdateFile(), Target});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // ASSERT, because the checks below index the three lines.
    ASSERT_EQ(ok.lines.size(), 3u);
    // The position of the first progress line is left open; only the last one must reach the
    // maximum.
    EXPECT_THAT(ok.lines[0], StartsWith("progress " + max + " "));
    EXPECT_EQ(ok.lines[1], "progress " + max + " " + max);
    EXPECT_EQ(ok.lines[2], "end");
    EXPECT_EQ(Get("app.exe"), newExe);
    EXPECT_EQ(Get("docs/readme.txt"), ToBytes("hello"));

    // Again: the file is already updated, an error; the run stops.
    const Result again = Tool({UpdateFile(), Target + "/"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.lines, ElementsAre("error 11 IDS_FileAlreadyUpdatedFmt", "end"));

    // Missing update file: code 2 with the name as given.
    const Result missing = Tool({"no-such.upd", Target});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.lines, ElementsAre("error 2 no-such.upd", "end"));

    // Not an update file: the 15 bytes read are printed with control characters escaped.
    WriteFile(Root + "zeros.upd", Bytes(40, 0));
    const Result zeros = Tool({Root + "zeros.upd", Target});
    EXPECT_EQ(zeros.status, 1);
    std::string escaped;
    // Each of the 15 zero bytes becomes the four characters \x00. The event then names the file,
    // what was read and the expected text, which is 15 characters long too.
    for (int i = 0; i < 15; ++i) {
        escaped += "\\x00";
    }
    EXPECT_THAT(zeros.lines, ElementsAre("error 4 " + Root + "zeros.upd;" + escaped + ";Update-32  1.04", "end"));

    // Truncated inside FileCrc: an exception, after the end event.
    const Bytes good = ReadFile(UpdateFile());
    // 17 bytes are the 15 checked above and 2 more, so the format check passes and the next read
    // runs out of data. Status 2 sets this apart from a run that ends with an error event.
    WriteFile(Root + "short.upd", Bytes(good.begin(), good.begin() + 17));
    const Result shortFile = Tool({Root + "short.upd", Target});
    EXPECT_EQ(shortFile.status, 2);
    EXPECT_THAT(shortFile.lines, ElementsAre("end"));
    EXPECT_THAT(shortFile.err, HasSubstr("Stream read error"));
}

// Two entries succeed before the third fails with 12, so the undo has a changed file, a new file
// and a new directory to take back.
TEST_F(UpdateApplyTest, AbortOnACodeUndoesTheRun) {
    const Bytes a = Pattern(20000, 2), z = Pattern(3000, 3);
    Bytes a2 = a;
    a2[5] ^= 1;
    Put("a.bin", a);
    Put("z.bin", z);
    UpdateFileBuilder b;
    b.UndoEnabled = true;
    b.Changed("a.bin", a, a2);
    b.Added("new\\file.txt", ToBytes("new"));
    // The z.bin on disk was made with seed 3, while this entry expects the content of seed 9.
    b.Changed("z.bin", Pattern(3000, 9), Pattern(3000, 10)); // wrong version
    b.Write(UpdateFile());

    const Result r = Tool({"--abort-on", "11,12", UpdateFile(), Target});
    EXPECT_EQ(r.status, 1);
    // The number of progress lines before the error is not fixed, so only the last four lines are
    // compared; this check keeps end() - 4 inside the list.
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(r.lines.end() - 4, r.lines.end()),
                ElementsAre("error 12 IDS_FileWrongVersionFmt", "error 7 aborted on code 12", "error 1 ", "end"));
    EXPECT_EQ(Get("a.bin"), a);
    EXPECT_FALSE(fsys::exists(Target + "/new"));
    // The full listing also shows that no backup or temporary file is left. It is sorted because
    // directory_iterator promises no order.
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(Target)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("a.bin", "z.bin"));

    // Skipping instead: the run goes on past the entry.
    UpdateFileBuilder s;
    s.Changed("z.bin", Pattern(3000, 9), Pattern(3000, 10));
    s.Added("after.txt", ToBytes("after"));
    s.Write(UpdateFile());
    const Result skip = Tool({"--skip-on=12", UpdateFile(), Target});
    // The run reaches its last entry, but an error that was skipped still makes the status 1.
    EXPECT_EQ(skip.status, 1);
    EXPECT_EQ(skip.lines.front(), "error 12 IDS_FileWrongVersionFmt");
    EXPECT_EQ(skip.lines.back(), "end");
    EXPECT_EQ(Get("after.txt"), ToBytes("after"));
}

// --undo-on-stop: a run that stops inside its entries, here on a damaged entry
// (code 6), is undone as the updater has it; without it the first entry stays.
TEST_F(UpdateApplyTest, UndoOnStopUndoesADamagedRun) {
    const Bytes a = Pattern(20000, 2);
    Bytes a2 = a;
    a2[5] ^= 1;
    // The order matters: the undone pass leaves only a.bin, while the other leaves a backup that
    // would spoil the listing check if it came first. Put renews a.bin for each pass.
    for (const bool undoOnStop : {true, false}) {
        SCOPED_TRACE(undoOnStop);
        Put("a.bin", a);
        UpdateFileBuilder b;
        b.UndoEnabled = true;
        b.Changed("a.bin", a, a2);
        // The name leads out of the target directory, which is what makes the entry count as
        // damaged.
        b.Added("..\\outside.txt", ToBytes("x"));
        b.Write(UpdateFile());
        std::vector<std::string> args = {UpdateFile(), Target};
        if (undoOnStop) {
            // Options go before the two names, so this one is inserted at the front.
            args.insert(args.begin(), "--undo-on-stop");
        }
        const Result r = Tool(args);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(Target)) {
            names.push_back(e.path().filename().string());
        }
        if (undoOnStop) {
            EXPECT_EQ(r.lines.back(), "end");
            // With fewer than two lines the index wraps round to a huge value, and at() throws
            // instead of reading outside the list.
            EXPECT_EQ(r.lines.at(r.lines.size() - 2), "error 1 ");
            EXPECT_EQ(Get("a.bin"), a);
            EXPECT_THAT(names, ElementsAre("a.bin"));
        } else {
            EXPECT_EQ(Get("a.bin"), a2);
            EXPECT_EQ(names.size(), 2u) << "the backup of a.bin stays";
        }
    }
}

TEST_F(UpdateApplyTest, AutomaticModeNamesItsLog) {
    UpdateFileBuilder b;
    b.Added("x.txt", ToBytes("x"));
    b.Write(UpdateFile());
    const Result ok = Tool({"--auto", UpdateFile(), Target});
    EXPECT_EQ(ok.status, 0);
    // In automatic mode the last line is the path of the log: the update file's name with .upd
    // replaced by .log after success and by .err after an error.
    EXPECT_EQ(ok.lines.back(), Root + "patch-2.0.log");
    EXPECT_TRUE(fsys::exists(Root + "patch-2.0.log"));

    UpdateFileBuilder d;
    // Deleting a file that is not there gives error 2 and so leads to the .err name.
    d.Deleted("missing.txt");
    d.Write(Root + "del.upd");
    const Result err = Tool({"--auto", Root + "del.upd", Target});
    EXPECT_EQ(err.status, 1);
    EXPECT_EQ(err.lines.back(), Root + "del.err");
    // The whole file is compared: one line with the code, the message and the full path, and
    // nothing else.
    EXPECT_EQ(Slurp(Root + "del.err"), "2 IDS_FileNotFound;" + Target + "/missing.txt\n");
}

// A disk that fills up while a patched file is rebuilt: the entry is abandoned
// and the installation keeps its old file, with no temporary file left.
TEST_F(UpdateApplyTest, FullDiskWhileRebuildingLeavesTheOldFile) {
    // The rebuilt file needs 600000 bytes and the limit is 200000, so writing fails part of the
    // way through. With one changed bit the difference is small, which keeps the update file
    // itself far below the limit.
    const Bytes big = Pattern(600000, 4);
    Bytes bigNew = big;
    bigNew[300000] ^= 1;
    Put("big.dat", big);
    UpdateFileBuilder b;
    b.UndoEnabled = true;
    b.Changed("big.dat", big, bigNew);
    b.Added("after.txt", ToBytes("after"));
    b.Write(UpdateFile());
    ASSERT_LT(fsys::file_size(UpdateFile()), 100000u); // the payload fits under the limit, the new file does not

    const Result r = Tool({UpdateFile(), Target}, 200000);
    EXPECT_EQ(r.status, 1) << r.err;
    // The run stops at the error: no progress line follows, and the listing below shows that
    // after.txt was not added.
    EXPECT_THAT(r.lines, ElementsAre("error 14 IDS_ErrorApplyingChanges", "end"));
    EXPECT_EQ(Get("big.dat"), big);
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(Target)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre("big.dat"));
}

// --public-key: only a file whose .sig holds its signature by that key is
// applied; every other case leaves the installation byte for byte as it was.
// A signed file of 1 GiB is checked and copied in blocks: the tool's memory
// does not grow with it, its copy lies in the target (never in $TMPDIR) and is
// gone afterwards, with a wrong signature and with a right one alike. (The
// file is sparse zeros, so the engine refuses it as no update file, code 4.)
TEST_F(UpdateApplyTest, SignedGigabyteFileCostsNoMemory) {
    // 2^30 bytes, 1073741824.
    constexpr off_t kSize = off_t(1) << 30;
    const std::string big = UpdateFile();
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data, so the file takes up hardly any disk space
        // and reads as zeros.
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        close(fd);
    }
    const signature::TSeed seed = signature::GenerateSeed();
    const std::string key = signature::Base64Encode(signature::PublicKeyOf(seed));
    signature::TSignature right{};
    {
        // Sign wants the content as one block of memory; mapping the file gives it that without a
        // 1 GiB buffer. The mapping stays valid after close.
        const int fd = open(big.c_str(), O_RDONLY);
        void* map = mmap(nullptr, std::size_t(kSize), PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        ASSERT_NE(map, MAP_FAILED);
        right = signature::Sign(seed, static_cast<const std::uint8_t*>(map), std::size_t(kSize));
        munmap(map, std::size_t(kSize));
    }
    const std::uint8_t other[] = {1, 2, 3};
    // A genuine signature by the same key, but over three other bytes: its form is right and only
    // the match with the file can fail.
    const signature::TSignature wrong = signature::Sign(seed, other, sizeof other);
    const std::string tmp = Root + "tmp";
    fsys::create_directory(tmp);
    // Copied into a string, because setenv below may invalidate the pointer getenv returns.
    const std::optional<std::string> oldTmp =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    // The tool inherits this through fork and execv, so a copy made in $TMPDIR would show up in
    // this empty directory.
    setenv("TMPDIR", tmp.c_str(), 1);
    struct Case {
        const char* name;
        signature::TSignature sig;
        int status;
        const char* err;
    } cases[] = {
        {"a well-formed but wrong .sig", wrong, 3, "signature does not match"},
        {"the right .sig", right, 1, ""},
    };
    // The one file in the installation, so a count of 1 after the run means that nothing was left
    // beside it.
    Put("app.exe", Pattern(100, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(big + ".sig", ToBytes(signature::Base64Encode(c.sig) + "\n"));
        const Result r = Tool({"--public-key", key, big, Target});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
        // Error 4 comes from the engine, so seeing it proves that the signature was accepted and
        // the file handed on.
        if (c.status == 1) {
            EXPECT_THAT(r.lines, ElementsAre(StartsWith("error 4 "), "end"));
        }
        // 128 MiB, an eighth of the file: holding the whole file in memory would exceed it many
        // times over.
        EXPECT_LT(r.peakKiB, 128 * 1024) << "peak memory in KiB";
        EXPECT_TRUE(fsys::is_empty(tmp)) << "nothing in $TMPDIR";
        EXPECT_EQ(std::distance(fsys::directory_iterator(Target), fsys::directory_iterator()), 1) << "the copy is gone";
    }
    // Later tests in this process need the old value back. The checks since setenv are all EXPECT,
    // so a failed one does not skip this.
    if (oldTmp)
        setenv("TMPDIR", oldTmp->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(UpdateApplyTest, PublicKeyRefusesAnythingButAValidSignature) {
    const Bytes oldExe = Pattern(30000, 4);
    Bytes newExe = oldExe;
    newExe[500] ^= 1;
    UpdateFileBuilder b;
    b.Changed("app.exe", oldExe, newExe);
    b.Write(UpdateFile());
    // The signature covers the file exactly as it lies on disk, so the bytes are read back after
    // Write.
    const Bytes update = ReadFile(UpdateFile());
    const signature::TSeed seed = signature::GenerateSeed();
    const std::string key = signature::Base64Encode(signature::PublicKeyOf(seed));
    const signature::TSignature good = signature::Sign(seed, update.data(), update.size());
    // Generic, because it encodes signatures as well as the 63-byte array, which have different
    // types.
    const auto sigText = [](const auto& bytes) { return ToBytes(signature::Base64Encode(bytes) + "\n"); };
    signature::TSignature flippedSig = good;
    // One flipped bit leaves the length and the base64 form intact, so only the verification can
    // notice it.
    flippedSig[10] ^= 0x04;
    Bytes flippedUpdate = update;
    flippedUpdate[update.size() / 2] ^= 0x01;
    const signature::TSeed otherSeed = signature::GenerateSeed();

    struct Case {
        const char* name;
        Bytes update;
        std::optional<Bytes> sig; // nothing: no .sig file
        int status;
    } cases[] = {
        {"a flipped byte in the file", flippedUpdate, sigText(good), 3},
        {"a flipped byte in the signature", update, sigText(flippedSig), 3},
        {"signed by another key", update, sigText(signature::Sign(otherSeed, update.data(), update.size())), 3},
        {"no .sig", update, std::nullopt, 3},
        {".sig of 63 bytes", update, sigText(std::array<std::uint8_t, 63>{}), 3},
        {"empty .sig", update, Bytes{}, 3},
        {"valid", update, sigText(good), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the old file, whatever the one before has done.
        Put("app.exe", oldExe);
        WriteFile(UpdateFile(), c.update);
        // Without this the case with no .sig would find the signature of the case before it.
        // Removing a file that does not exist is no error here.
        fsys::remove(UpdateFile() + ".sig");
        if (c.sig)
            WriteFile(UpdateFile() + ".sig", *c.sig);
        const Result r = Tool({"--public-key", key, UpdateFile(), Target});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(Get("app.exe"), newExe);
        } else {
            // Not even the end event is printed, unlike in runs that fail after the signature was
            // accepted.
            EXPECT_THAT(r.lines, IsEmpty());
            EXPECT_THAT(r.err, HasSubstr("nothing applied"));
            EXPECT_EQ(Get("app.exe"), oldExe);
            EXPECT_EQ(fsys::directory_iterator(Target)->path().filename(), "app.exe");
            EXPECT_EQ(std::distance(fsys::directory_iterator(Target), fsys::directory_iterator()), 1);
        }
    }

    // The last case above left a valid update and .sig in place, so the key alone is at fault:
    // missing, four characters short, four too long, or made of characters outside the base64
    // alphabet. That is a usage error, 64, and not a refused signature, 3.
    for (const std::string& badKey : {std::string(), key.substr(4), key + "AAAA", std::string(44, '!')}) {
        const Result r = Tool({"--public-key", badKey, UpdateFile(), Target});
        EXPECT_EQ(r.status, 64) << badKey;
        EXPECT_THAT(r.err, HasSubstr("--public-key")) << badKey;
    }
}
