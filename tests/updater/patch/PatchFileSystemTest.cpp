// File-system steps of the patch engine: entry names that must stay inside the
// target directory, temporary names, moves that never replace, Windows-style
// read-only files and MS-DOS dates.
#include "PatchFileSystem.h"
#include "TemporaryFileStream.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fsys = std::filesystem;
using namespace patch;
using patch::test::Listing;

namespace {

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/patchfs-XXXXXX";
        Path = mkdtemp(name);
        Path += '/';
    }
    ~TempDir() { fsys::remove_all(Path); }
    void Write(const std::string& rel, const std::string& text) const { std::ofstream(Path + rel) << text; }
    std::string Path;
};

} // namespace

TEST(EntryNameTest, ConvertsSeparatorsAndWindows1252) {
    EXPECT_EQ(fs::EntryNameToPath("a\\b\\c.txt"), "a/b/c.txt");
    EXPECT_EQ(fs::EntryNameToPath("\xDC"
                                  "bersicht.txt"),
              "\xC3\x9C"
              "bersicht.txt");
    EXPECT_EQ(fs::EntryNameToPath("\x80"), "\xE2\x82\xAC"); // euro sign
    EXPECT_EQ(fs::EntryNameToPath("\x81"), "\xC2\x81");     // undefined in 1252: kept as Latin-1
}

TEST(EntryNameTest, RefusesNamesThatLeaveTheTarget) {
    TempDir dir;
    TempDir outside;
    fsys::create_directory(dir.Path + "inside");
    fsys::create_directory_symlink(outside.Path, dir.Path + "out");
    fsys::create_directory_symlink(dir.Path + "inside", dir.Path + "in");
    fsys::create_symlink(outside.Path + "victim.txt", dir.Path + "outfile.txt");
    fsys::create_symlink("../../", dir.Path + "inside/up");

    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"a.txt", true},
        {"sub\\deeper\\a.txt", true},
        {"in\\a.txt", true},           // a link that stays inside
        {".\\a.txt", true},            // "." goes nowhere
        {"", false},                   // empty
        {"sub\\", false},              // ends in a separator
        {"sub/", false},               // also with "/"
        {"\\etc\\passwd", false},      // absolute
        {"/etc/passwd", false},        // absolute
        {"..\\a.txt", false},          // parent
        {"sub\\..\\..\\a.txt", false}, // parent further in
        {"sub\\..\\a.txt", false},     // any "..", even one that would come back
        {"out\\a.txt", false},         // through a link to outside
        {"outfile.txt", false},        // the name itself is a link to outside
        {"inside\\up\\a.txt", false},  // a relative link leading up and out
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        const auto full = fs::ResolveEntryName(dir.Path, c.name);
        EXPECT_EQ(full.has_value(), c.accepted) << "name: " << c.name;
        if (full && c.accepted) {
            EXPECT_EQ(*full, dir.Path + fs::EntryNameToPath(c.name));
        }
    }
}

TEST(TempNameTest, ReservesDistinctNamesExclusively) {
    TempDir dir;
    const std::string a = fs::ReserveTempName(dir.Path, "Update");
    const std::string b = fs::ReserveTempName(dir.Path, "Update");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    const std::regex pattern(dir.Path + "Upd[0-9A-F]{8}\\.tmp");
    EXPECT_TRUE(std::regex_match(a, pattern)) << a;
    // The name stays reserved by its empty file.
    EXPECT_TRUE(fs::FileExists(a));
    EXPECT_EQ(fsys::file_size(a), 0u);

    // Reopening never follows a link put in the reserved file's place.
    dir.Write("victim", "keep");
    fsys::remove(a);
    fsys::create_symlink(dir.Path + "victim", a);
    EXPECT_EQ(fs::OpenReservedForWriting(a), -1);
    EXPECT_EQ(fsys::file_size(dir.Path + "victim"), 4u);

    EXPECT_EQ(fs::ReserveTempName(dir.Path + "missing/", "Update"), "");
    EXPECT_EQ(fs::OpenReservedForWriting(""), -1);
}

TEST(TemporaryFileStreamTest, LivesAsLongAsTheStream) {
    TempDir dir;
    std::string name;
    {
        TTemporaryFileStream stream(dir.Path);
        name = stream.FileName();
        const std::string prefix = ProgramFileName().substr(0, 3);
        EXPECT_EQ(name.substr(0, dir.Path.size() + 3), dir.Path + prefix);
        EXPECT_TRUE(fs::FileExists(name));
        stream.WriteBuffer("hello", 5);
        stream.SetPosition(0);
        char buffer[5];
        stream.ReadBuffer(buffer, 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u); // nobody else reads the decoded payload
    }
    EXPECT_FALSE(fsys::exists(name));
    EXPECT_TRUE(Listing(dir.Path).empty());

    // Also when its file was removed or closed by someone else, freeing is quiet.
    {
        TTemporaryFileStream stream(dir.Path);
        fsys::remove(stream.FileName());
    }
}

// The read-ahead buffer must never show stale bytes or a wrong position:
// random reads, writes and seeks are checked against a memory stream.
TEST(TemporaryFileStreamTest, BufferedReadsAgreeWithAMemoryStream) {
    TempDir dir;
    TTemporaryFileStream file(dir.Path);
    TMemoryStream model;
    std::vector<std::uint8_t> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    file.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    model.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));

    std::uint32_t x = 12345;
    auto next = [&](std::uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    const std::int64_t sizes[] = {1, 4, 13, 285, 4096, 65535, 65536, 70000, 200000};
    for (int step = 0; step < 3000; ++step) {
        switch (next(5)) {
        case 0: { // read
            const std::int64_t n = sizes[next(9)];
            std::vector<std::uint8_t> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
            const std::int64_t ra = file.Read(a.data(), n);
            const std::int64_t rb = model.Read(b.data(), n);
            ASSERT_EQ(ra, rb) << "step " << step;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "step " << step;
            break;
        }
        case 1: { // write a few bytes
            std::uint8_t bytes[7];
            for (auto& c : bytes) {
                c = static_cast<std::uint8_t>(next(256));
            }
            ASSERT_EQ(file.Write(bytes, 7), model.Write(bytes, 7));
            break;
        }
        case 2: { // absolute seek, sometimes past the end
            const std::int64_t to = next(320000);
            ASSERT_EQ(file.Seek(to, TSeekOrigin::soBeginning), model.Seek(to, TSeekOrigin::soBeginning));
            break;
        }
        case 3: { // relative seek backwards or forwards
            const std::int64_t delta = static_cast<std::int64_t>(next(20000)) - 10000;
            if (model.Position() + delta >= 0) {
                ASSERT_EQ(file.Seek(delta, TSeekOrigin::soCurrent), model.Seek(delta, TSeekOrigin::soCurrent));
            }
            break;
        }
        default:
            ASSERT_EQ(file.Position(), model.Position()) << "step " << step;
            ASSERT_EQ(file.Size(), model.Size()) << "step " << step;
        }
    }
    // The file holds what the model holds.
    file.SetPosition(0);
    std::vector<std::uint8_t> all(static_cast<std::size_t>(file.Size()));
    file.ReadBuffer(all.data(), static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(all, model.Bytes());
}

TEST(TemporaryFileStreamTest, WithoutAFileEveryTransferFails) {
    TTemporaryFileStream stream("/nonexistent-dir-for-tests/");
    EXPECT_TRUE(stream.FileName().empty());
    char buffer[4] = {};
    EXPECT_THROW(stream.Read(buffer, 4), EReadError);
    EXPECT_EQ(stream.Write(buffer, 4), 0);
    EXPECT_THROW(stream.WriteBuffer(buffer, 4), EWriteError);
    EXPECT_THROW(stream.Seek(0, TSeekOrigin::soBeginning), EStreamError);
}

TEST(MoveFileTest, NeverReplacesAnExistingFile) {
    TempDir dir;
    dir.Write("a", "A");
    dir.Write("b", "B");
    EXPECT_FALSE(fs::MoveFileNoReplace(dir.Path + "a", dir.Path + "b"));
    EXPECT_EQ(errno, EEXIST);
    std::ifstream b(dir.Path + "b");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "B");
    EXPECT_TRUE(fs::MoveFileNoReplace(dir.Path + "a", dir.Path + "c"));
    EXPECT_FALSE(fsys::exists(dir.Path + "a"));
    EXPECT_FALSE(fs::MoveFileNoReplace(dir.Path + "missing", dir.Path + "d"));
    EXPECT_FALSE(fs::MoveFileNoReplace("", dir.Path + "d"));
}

TEST(ReadOnlyTest, ReadOnlyFilesCannotBeDeletedUntilCleared) {
    TempDir dir;
    dir.Write("ro", "x");
    chmod((dir.Path + "ro").c_str(), 0444);
    EXPECT_TRUE(fs::IsReadOnly(dir.Path + "ro"));
    EXPECT_FALSE(fs::DeleteFile(dir.Path + "ro"));
    EXPECT_TRUE(fsys::exists(dir.Path + "ro"));
    EXPECT_TRUE(fs::ClearReadOnly(dir.Path + "ro"));
    EXPECT_FALSE(fs::IsReadOnly(dir.Path + "ro"));
    EXPECT_TRUE(fs::DeleteFile(dir.Path + "ro"));
    EXPECT_FALSE(fsys::exists(dir.Path + "ro"));

    fsys::create_directory(dir.Path + "d");
    EXPECT_FALSE(fs::DeleteFile(dir.Path + "d"));
    EXPECT_FALSE(fs::FileExists(dir.Path + "d")); // a file is a regular file
    EXPECT_TRUE(fs::DirectoryExists(dir.Path + "d"));
}

TEST(DosDateTest, ConvertsLocalTime) {
    // The tests run with TZ=Europe/Berlin.
    struct Case {
        int year, month, day, hour, minute, second;
        long expected; // seconds since the epoch, or -1 for no date
    };
    const Case cases[] = {
        {2024, 3, 5, 14, 7, 8, 1709644028},    // CET, UTC+1
        {2024, 7, 1, 12, 0, 0, 1719828000},    // CEST, UTC+2
        {1980, 1, 1, 0, 0, 0, 315529200},      // the first MS-DOS date
        {2024, 2, 29, 23, 59, 58, 1709247598}, // leap day
        {2023, 2, 29, 0, 0, 0, -1},            // no leap day that year
        {2024, 0, 1, 0, 0, 0, -1},             // month 0
        {2024, 13, 1, 0, 0, 0, -1},            // month 13
        {2024, 4, 31, 0, 0, 0, -1},            // April 31st
        {2024, 1, 0, 0, 0, 0, -1},             // day 0
        {2024, 1, 1, 24, 0, 0, -1},            // hour 24
        {2024, 1, 1, 0, 60, 0, -1},            // minute 60
    };
    for (const Case& c : cases) {
        const auto dos =
            static_cast<int32_t>(static_cast<uint32_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day) << 16 |
                                 static_cast<uint32_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2)));
        const auto t = fs::DosDateTimeToTime(dos);
        if (c.expected < 0) {
            EXPECT_FALSE(t.has_value()) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
        } else {
            ASSERT_TRUE(t.has_value()) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(*t, c.expected) << c.year << "-" << c.month << "-" << c.day;
        }
    }
}
