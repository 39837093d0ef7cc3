// -lh5- streams written by a real LHA encoder (jlha, Debian jlha-utils) must
// decode byte for byte. The inputs are generated here; jlha compresses them at
// test time.

#include "Crc32.h"
#include "Lh5Encoder.h"
#include "Lh5ReferenceDecoder.h"
#include "Lh5Writer.h"
#include "Lzh5Decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace patch;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Text(std::size_t n, unsigned seed) {
    static const char* const words[] = {"Tarif", "Verbindung", "Minute", "Kosten", "the",   "update", "file",
                                        "patch", "window",     "code",   "und",    "ein",   "Datei",  "is",
                                        "a",     "of",         "Zeit",   "Gebühr", "online"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        s += (rng() % 12 == 0) ? ".\n" : " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// Runs of one byte: distance-0 matches, many of the longest length.
Bytes Runs(std::size_t n) {
    std::mt19937 rng(5);
    Bytes v;
    while (v.size() < n)
        v.insert(v.end(), 1 + rng() % 2000, static_cast<std::uint8_t>(rng() % 3));
    v.resize(n);
    return v;
}

// Mixed binary: little-endian records, random stretches, runs, and copies of
// earlier data from all over the window (distances up to 8191).
Bytes MixedBinary(std::size_t n) {
    std::mt19937 rng(9);
    Bytes v;
    std::uint32_t counter = 0;
    while (v.size() < n) {
        switch (rng() % 4) {
        case 0:
            for (int i = 0; i < 64; ++i, ++counter)
                for (int k = 0; k < 4; ++k)
                    v.push_back(static_cast<std::uint8_t>((counter * 2654435761u) >> (8 * k)));
            break;
        case 1:
            for (std::uint32_t i = 0, len = rng() % 512; i < len; ++i)
                v.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case 2:
            v.insert(v.end(), rng() % 300, static_cast<std::uint8_t>(rng()));
            break;
        default:
            if (v.size() > 8192) {
                const std::size_t back = 1 + rng() % 8192;
                const std::size_t len = 3 + rng() % 300;
                const std::size_t from = v.size() - back;
                for (std::size_t i = 0; i < len; ++i)
                    v.push_back(v[from + i]);
            }
        }
    }
    v.resize(n);
    return v;
}

Bytes Decode(std::int32_t size, const Bytes& stream) {
    TMemoryStream src(lh5test::WithPayloadSize(size, stream));
    TMemoryStream dst;
    DecodeLzh5(src, dst);
    return dst.Bytes();
}

} // namespace

TEST(DecodeLzh5RealData, JlhaStreamsRoundTrip) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"1 byte", {'x'}},
        {"8191 bytes", Text(8191, 1)},
        {"8192 bytes", Text(8192, 2)},
        {"8193 bytes", Text(8193, 3)},
        {"long runs", Runs(400000)},
        {"incompressible", Random(300000, 4)},
        {"text", Text(1500000, 6)},
        {"mixed binary", MixedBinary(3 * 1024 * 1024)},
    };
    std::vector<Bytes> inputs;
    for (const auto& c : cases)
        inputs.push_back(c.data);
    const std::vector<Bytes> streams = lh5test::EncodeLh5(inputs);
    ASSERT_EQ(streams.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Bytes& data = cases[i].data;
        const Bytes out = Decode(static_cast<std::int32_t>(data.size()), streams[i]);
        ASSERT_EQ(out.size(), data.size()) << cases[i].name;
        EXPECT_EQ(Crc32(out.data(), out.size()), Crc32(data.data(), data.size())) << cases[i].name;
        EXPECT_TRUE(out == data) << cases[i].name;
        // The plain step-by-step decoder reads these streams the same way.
        TMemoryStream src(lh5test::WithPayloadSize(static_cast<std::int32_t>(data.size()), streams[i]));
        TMemoryStream dst;
        lh5test::ReferenceDecodeLzh5(src, dst);
        EXPECT_TRUE(dst.Bytes() == data) << cases[i].name;
    }
}

// The lha command writes archives with level-2 headers; the raw stream is
// taken from behind the header:
//   0 2 header size, 2 5 method, 7 4 compressed size, 11 4 original size,
//   15 4 time, 19 1 attribute, 20 1 level (2), ... extended headers
TEST(DecodeLzh5RealData, LhaArchiveMember) {
    const fs::path dir = fs::temp_directory_path() / ("lha-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes text = Text(200000, 8);
    {
        std::ofstream f(dir / "doc.txt", std::ios::binary);
        f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::execlp("lha", "lha", "a", "doc.lzh", "doc.txt", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lha failed";

    std::ifstream f(dir / "doc.lzh", std::ios::binary);
    const Bytes archive{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    fs::remove_all(dir);
    ASSERT_GT(archive.size(), 24u);
    EXPECT_EQ(std::string(archive.begin() + 2, archive.begin() + 7), "-lh5-");
    EXPECT_EQ(archive[20], 2);
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(archive[at] | (archive[at + 1] << 8) | (archive[at + 2] << 16) |
                                          (archive[at + 3] << 24));
    };
    const std::size_t headerSize = archive[0] | (archive[1] << 8);
    const std::uint32_t packed = u32(7);
    ASSERT_EQ(u32(11), text.size());
    ASSERT_LE(headerSize + packed, archive.size());
    const Bytes stream(archive.begin() + static_cast<std::ptrdiff_t>(headerSize),
                       archive.begin() + static_cast<std::ptrdiff_t>(headerSize + packed));
    EXPECT_TRUE(Decode(static_cast<std::int32_t>(text.size()), stream) == text);
}
