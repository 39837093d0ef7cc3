#include "Stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace patch;
namespace fs = std::filesystem;

TEST(MemoryStream, ReadWriteSeekAndWholeTransfers) {
    TMemoryStream s;
    EXPECT_EQ(s.Write("abcdef", 6), 6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(4);
    char buf[8] = {};
    // Read returns what is there; ReadBuffer insists on the whole count.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    s.SetPosition(4);
    EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
    // Seeking past the end is allowed; writing there fills the gap with zeros.
    s.Seek(2, TSeekOrigin::soEnd);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 9);
    EXPECT_EQ(s.Bytes()[6], 0);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Size(), 3);
}

TEST(MemoryStream, CopyFromCopiesExactlyCount) {
    TMemoryStream src(std::vector<std::uint8_t>(200000, 7));
    src.SetPosition(10);
    TMemoryStream dst;
    // A count of 0 copies nothing (not the whole source).
    EXPECT_EQ(dst.CopyFrom(src, 0), 0);
    EXPECT_EQ(dst.Size(), 0);
    EXPECT_EQ(dst.CopyFrom(src, 150000), 150000);
    EXPECT_EQ(dst.Size(), 150000);
    EXPECT_EQ(src.Position(), 150010);
    EXPECT_THROW(dst.CopyFrom(src, 60000), EReadError);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("patch-stream-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
    const std::string name = (dir / "a.bin").string();
    {
        TFileStream f(name, TFileMode::fmCreate);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.Size(), 11);
        f.SetSize(5);
    }
    TFileStream f(name, TFileMode::fmOpenRead);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(f.Write("x", 1), 0); // read-only: nothing taken
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
}

TEST_F(FileStreamTest, OpenErrorsNameTheFile) {
    const std::string missing = (dir / "missing.bin").string();
    try {
        TFileStream f(missing, TFileMode::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
    }
    EXPECT_THROW(TFileStream((dir / "no" / "dir.bin").string(), TFileMode::fmCreate), EFCreateError);
}

TEST(HandleStream, WithoutAFileEveryTransferFails) {
    THandleStream s(-1);
    char buf[4];
    EXPECT_THROW(s.Read(buf, 4), EReadError);
    EXPECT_EQ(s.Write("abcd", 4), 0);
    EXPECT_THROW(s.WriteBuffer("abcd", 4), EWriteError);
    EXPECT_THROW(s.Position(), EStreamError);
}
