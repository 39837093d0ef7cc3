#include "Crc32.h"
#include "Stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

using namespace patch;

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

std::uint32_t Zlib(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

} // namespace

TEST(Crc32, KnownValues) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    // Count 0 leaves any register as it is.
    EXPECT_EQ(UpdateCrc32(0x12345678u, check.data(), 0), 0x12345678u);
    // One table step from register 0 over a byte 1 is the table's entry 1.
    const std::uint8_t one = 1;
    EXPECT_EQ(UpdateCrc32(0, &one, 1), 0x77073096u);
}

// Every implementation the CPU has against zlib on every length up to 1100
// (the folding code switches at 64 and 256 bytes and works in steps of 16, 64
// and 256 bytes) and every alignment.
TEST(Crc32, BothPathsEqualZlibOnManyLengthsAndAlignments) {
    const auto data = RandomBytes(4096 + 64, 7);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n = 0; n <= 1100; ++n) {
            const std::uint8_t* p = data.data() + offset;
            const std::uint32_t expected = Zlib(p, n);
            ASSERT_EQ(~crc32_impl::UpdatePortable(0xFFFFFFFFu, p, n), expected) << "offset " << offset << " n " << n;
            if (crc32_impl::HasClmul()) {
                ASSERT_EQ(~crc32_impl::UpdateClmul(0xFFFFFFFFu, p, n), expected) << "offset " << offset << " n " << n;
            }
            if (crc32_impl::HasVpclmul()) {
                ASSERT_EQ(~crc32_impl::UpdateVpclmul(0xFFFFFFFFu, p, n), expected) << "offset " << offset << " n " << n;
            }
            ASSERT_EQ(Crc32(p, n), expected);
        }
    }
}

TEST(Crc32, LargeBuffersAndChainedCalls) {
    const auto data = RandomBytes(3 * 1024 * 1024 + 13, 11);
    const std::uint32_t expected = Zlib(data.data(), data.size());
    EXPECT_EQ(Crc32(data.data(), data.size()), expected);
    EXPECT_EQ(~crc32_impl::UpdatePortable(0xFFFFFFFFu, data.data(), data.size()), expected);
    if (crc32_impl::HasVpclmul()) {
        EXPECT_EQ(~crc32_impl::UpdateVpclmul(0xFFFFFFFFu, data.data(), data.size()), expected);
    }
    // The register carries over between calls at any split point.
    for (std::size_t split : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65521}, data.size() - 1}) {
        std::uint32_t r = UpdateCrc32(0xFFFFFFFFu, data.data(), split);
        r = UpdateCrc32(r, data.data() + split, data.size() - split);
        EXPECT_EQ(~r, expected) << split;
    }
}

// Joining the CRCs of two pieces gives the CRC of the whole at every split,
// and a sum built from known pieces equals one built from the bytes.
TEST(Crc32, CombineAndSumsOfPieces) {
    const auto data = RandomBytes(300000, 5);
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65536},
                              std::size_t{299999}, data.size()}) {
        const std::uint32_t a = Crc32(data.data(), split);
        const std::uint32_t b = Crc32(data.data() + split, data.size() - split);
        EXPECT_EQ(Crc32Combine(a, b, data.size() - split), Crc32(data.data(), data.size())) << split;
    }
    // Lengths far beyond any buffer, against zlib's own combination.
    for (std::uint64_t length : {std::uint64_t{1} << 32, (std::uint64_t{1} << 40) + 12345, ~std::uint64_t{0} >> 1}) {
        EXPECT_EQ(Crc32Combine(0x12345678u, 0x9ABCDEF0u, length),
                  static_cast<std::uint32_t>(crc32_combine64(0x12345678u, 0x9ABCDEF0u, static_cast<z_off64_t>(length))))
            << length;
    }

    TCrcSum bytes, pieces;
    std::size_t at = 0;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{100}, std::size_t{65536}, std::size_t{3}, std::size_t{150000}}) {
        bytes.Add(data.data() + at, size);
        pieces.Append(Crc32(data.data() + at, size), size);
        at += size;
        EXPECT_EQ(pieces.Crc, Crc32(data.data(), at)) << at;
        EXPECT_EQ(bytes.Crc, pieces.Crc) << at;
        EXPECT_EQ(bytes.Count, at);
        EXPECT_EQ(pieces.Count, at);
    }
}

TEST(StreamCrc, CoversPositionToEndAndRestoresThePosition) {
    // Sizes around the 65520-byte chunk.
    for (std::size_t size : {std::size_t{0}, std::size_t{19}, std::size_t{65520}, std::size_t{65521},
                             std::size_t{2 * 65520}, std::size_t{200000}}) {
        const auto data = RandomBytes(size + 19, static_cast<unsigned>(size));
        TMemoryStream s(data);
        s.SetPosition(19);
        EXPECT_EQ(StreamCrc(s), Zlib(data.data() + 19, size)) << size;
        EXPECT_EQ(s.Position(), 19) << size;
    }
}

namespace {
// Reads fine for a while, then fails like a broken disk.
class FailingStream : public TMemoryStream {
public:
    FailingStream(std::vector<std::uint8_t> data, std::int64_t failAt)
        : TMemoryStream(std::move(data)), FailAt(failAt) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (Position() + count > FailAt)
            throw EReadError();
        return TMemoryStream::Read(buffer, count);
    }
    std::int64_t FailAt;
};
} // namespace

namespace {
class CountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    std::int64_t Read(void* buffer, std::int64_t count) override {
        Requests.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::vector<std::int64_t> Requests;
};
} // namespace

TEST(StreamCrc, ReadsInChunksOf65520Bytes) {
    CountingStream s(RandomBytes(200000, 9));
    StreamCrc(s);
    ASSERT_EQ(s.Requests.size(), 4u); // three whole chunks, then the rest
    for (std::int64_t r : s.Requests)
        EXPECT_EQ(r, 65520);
}

TEST(StreamCrc, RestoresThePositionWhenReadingFails) {
    FailingStream s(RandomBytes(300000, 3), 100000);
    s.SetPosition(5);
    EXPECT_THROW(StreamCrc(s), EReadError);
    EXPECT_EQ(s.Position(), 5);
}
