// -lh5- streams written by a real LHA encoder (jlha, Debian jlha-utils) must
// decode byte for byte. The inputs are generated here; jlha compresses them at
// test time.

#include "Crc32.h"
#include "JlhaEncoder.h"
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

struct Case {
    const char* name;
    Bytes data;
};

std::vector<Case> Cases() {
    return {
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
}

} // namespace

TEST(DecodeLzh5RealData, JlhaStreamsRoundTrip) {
    const std::vector<Case> cases = Cases();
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

// The lha command writes archives with level-2 headers; each member's raw
// stream follows its header:
//   0 2 header size (all of it, extended headers included), 2 5 method,
//   7 4 compressed size, 11 4 original size, 15 4 time, 19 1 attribute,
//   20 1 level (2), 21 2 CRC-16, 23 1 OS, 24 2 size of the first extended
//   header; each extended header is a type byte, its data and the size of the
//   next one (0 ends the list); type 1 holds the file name.
// lha stores what it cannot shrink as -lh0-; those members are not -lh5- data
// and are skipped here (the library-made streams above cover them).
TEST(DecodeLzh5RealData, LhaArchivesRoundTrip) {
    const fs::path dir = fs::temp_directory_path() / ("lha-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<Case> cases = Cases();
    std::vector<std::string> args{"lha", "a", "all.lzh"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "case" + std::to_string(i);
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(cases[i].data.data()),
                static_cast<std::streamsize>(cases[i].data.size()));
        args.push_back(name);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::chdir(dir.c_str()) == 0 && ::freopen("/dev/null", "w", stdout))
            ::execvp("lha", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream f(dir / "all.lzh", std::ios::binary);
    const Bytes archive{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lha failed";

    const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(archive[at] | (archive[at + 1] << 8)); };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    std::size_t pos = 0;
    int decoded = 0;
    while (pos + 26 <= archive.size() && archive[pos] != 0) {
        ASSERT_EQ(archive[pos + 20], 2) << "level-2 header expected";
        const std::size_t headerSize = u16(pos);
        const std::string method(archive.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                                 archive.begin() + static_cast<std::ptrdiff_t>(pos + 7));
        const std::uint32_t packed = u32(pos + 7);
        const std::uint32_t original = u32(pos + 11);
        std::string name;
        for (std::size_t ext = pos + 26, size = u16(pos + 24); size != 0; ext += size, size = u16(ext - 2)) {
            ASSERT_GE(size, 3u);
            ASSERT_LE(ext + size, pos + headerSize);
            if (archive[ext] == 1)
                name.assign(archive.begin() + static_cast<std::ptrdiff_t>(ext + 1),
                            archive.begin() + static_cast<std::ptrdiff_t>(ext + size - 2));
        }
        ASSERT_EQ(name.rfind("case", 0), 0u) << name;
        const Case& c = cases.at(std::stoul(name.substr(4)));
        ASSERT_EQ(original, c.data.size()) << c.name;
        ASSERT_LE(pos + headerSize + packed, archive.size());
        if (method == "-lh5-") {
            const Bytes stream(archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize),
                               archive.begin() + static_cast<std::ptrdiff_t>(pos + headerSize + packed));
            EXPECT_TRUE(Decode(static_cast<std::int32_t>(original), stream) == c.data) << c.name;
            ++decoded;
        }
        pos += headerSize + packed;
    }
    // Everything but the empty file, one byte and the incompressible data is -lh5-.
    EXPECT_GE(decoded, 6);
}
