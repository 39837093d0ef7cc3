/*
 * Pins down the contract shared by the memory, mapped, file and handle streams. Read and Write may
 * transfer less than asked and report the count, while ReadBuffer and WriteBuffer throw unless the
 * whole count goes through. Most tests run one stream through a sequence in which each step
 * depends on the position and size left by the step before, so steps cannot be reordered freely.
 */
#include "Stream.h"
#include "MappedMemoryStream.h"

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
    // Only two bytes remain after position 4, so asking for three must throw instead of returning
    // a short count.
    EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
    // Seeking past the end is allowed; writing there fills the gap with zeros.
    s.Seek(2, TSeekOrigin::soEnd);
    s.WriteBuffer("z", 1);
    // Six bytes plus a gap of two puts "z" at index 8, hence size 9; indices 6 and 7 are the gap.
    EXPECT_EQ(s.Size(), 9);
    EXPECT_EQ(s.Bytes()[6], 0);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    s.SetSize(3);
    // Shrinking pulls a position beyond the new end back to it.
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
    // Copying starts at the source's current position, not at its beginning: 10 + 150000 = 150010.
    // That leaves 49990 bytes, too few for the 60000 asked for next.
    EXPECT_EQ(src.Position(), 150010);
    EXPECT_THROW(dst.CopyFrom(src, 60000), EReadError);
}

TEST(MappedMemoryStream, BehavesAsAMemoryStreamUpToItsCapacity) {
    TMappedMemoryStream s(10);
    EXPECT_EQ(s.Write("abcdef", 6), 6);
    s.SetPosition(4);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    // A gap left by seeking past the end reads as zeros.
    s.Seek(2, TSeekOrigin::soEnd);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 9);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    // The capacity is a full medium: what does not fit is not taken.
    EXPECT_EQ(s.Write("0123", 4), 1);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Write("x", 1), 0);
    // Unlike Write, which takes what fits, SetSize past the capacity is an error.
    EXPECT_THROW(s.SetSize(11), EStreamError);
    // Bytes cut off read as zeros when the stream grows over them again.
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
    // Moves to position 5, leaving a gap over indices 3 and 4, which held "d" and "e" before the
    // cut. Stale memory would show up there.
    s.Seek(2, TSeekOrigin::soCurrent);
    s.WriteBuffer("!", 1);
    s.SetPosition(0);
    std::uint8_t all[6] = {};
    s.ReadBuffer(all, 6);
    // The explicit lengths matter: without them both strings would stop at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all), 6), std::string("abc\0\0!", 6));

    TMappedMemoryStream empty(0);
    EXPECT_EQ(empty.Write("a", 1), 0);
    EXPECT_EQ(empty.Size(), 0);
}

TEST(MappedMemoryStream, HoldsDataAcrossHugePageBoundaries) {
    const std::int64_t size = 5 * 1024 * 1024 + 3;
    TMappedMemoryStream s(size);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, so all pages would look alike and a swapped page
        // would go unnoticed. The slowly growing second term tells them apart: index 0 gives 0,
        // index 4096 gives 1.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
    }
    TMemoryStream source(data);
    EXPECT_EQ(s.CopyFrom(source, size), size);
    s.SetPosition(0);
    std::vector<std::uint8_t> back(data.size());
    s.ReadBuffer(back.data(), size);
    EXPECT_EQ(back, data);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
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
        // Cuts "hello world" to "hello". The inner scope then ends this stream before the file is
        // opened again.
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
        // rfind with position 0 tests for a prefix only, so the system's reason after it may vary.
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
    }
    // The parent directory "no" does not exist, so the file cannot be created in it.
    EXPECT_THROW(TFileStream((dir / "no" / "dir.bin").string(), TFileMode::fmCreate), EFCreateError);
}

TEST(HandleStream, WithoutAFileEveryTransferFails) {
    THandleStream s(-1);
    char buf[4];
    EXPECT_THROW(s.Read(buf, 4), EReadError);
    // Write reports failure as a count of 0; WriteBuffer turns the same failure into an exception.
    EXPECT_EQ(s.Write("abcd", 4), 0);
    EXPECT_THROW(s.WriteBuffer("abcd", 4), EWriteError);
    EXPECT_THROW(s.Position(), EStreamError);
}
