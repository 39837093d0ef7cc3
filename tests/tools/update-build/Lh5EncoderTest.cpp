// The -lh5- encoder: its output must decode byte for byte with the project's
// decoder and with two independent LHA programs, lhasa and jlha's lha.

#include "Lh5Encoder.h"
#include "Lzh5Decoder.h"
#include "TestData.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace updatebuild;
using namespace updatebuild::test;
namespace fs = std::filesystem;

namespace {

// Encodes a shared set of inputs with EncodeLh5 and checks that the project's decoder, lhasa and
// lha all give the original bytes back. Decode puts the size in front of the bare stream, since
// DecodeLzh5 is handed nothing but the source. Corpus supplies the same inputs to the project
// decoder test and to the archive test. Other tests check the Huffman code lengths on their own,
// the cost of changing data, and that writing in pieces changes nothing.
Bytes Decode(const Bytes& stream, std::size_t size) {
    Bytes source(4);
    // Four bytes, lowest first: 300000 is 0x000493E0 and becomes E0 93 04 00.
    for (int k = 0; k < 4; ++k)
        source[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
    source.insert(source.end(), stream.begin(), stream.end());
    patch::TMemoryStream src(std::move(source));
    patch::TMemoryStream dst;
    patch::DecodeLzh5(src, dst);
    return dst.Bytes();
}

struct TCase {
    std::string Name;
    Bytes Data;
};

// The fixture corpus, then generated data around the window and block sizes.
std::vector<TCase> Corpus() {
    // The generators get fixed seeds, so each call returns the same cases in the same order.
    std::vector<TCase> cases;
    for (const char* name : {"text.txt", "binary.bin"})
        cases.push_back({name, ReadFile(fs::path(ORVELTA_TEST_DATA_DIR) / "lh5" / name)});
    Bytes allBytes;
    // Three rounds of 0 to 255, 768 bytes: every literal occurs, and the second and third round
    // can be coded as copies.
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 256; ++b)
            allBytes.push_back(static_cast<std::uint8_t>(b));
    cases.push_back({"empty", {}});
    cases.push_back({"one byte", {'x'}});
    cases.push_back({"two bytes", {0, 0}});
    cases.push_back({"every byte value", allBytes});
    // One byte below, at and above 8192, the size of the -lh5- window.
    cases.push_back({"8191 text", Text(8191, 1)});
    cases.push_back({"8192 text", Text(8192, 2)});
    cases.push_back({"8193 text", Text(8193, 3)});
    cases.push_back({"zeros", Bytes(300000, 0)});
    cases.push_back({"random", Random(200000, 4)});
    cases.push_back({"text", Text(700000, 5)});
    cases.push_back({"binary", Binary(1500000, 6)});
    // Many symbols of equal weight next to a few very frequent ones push the
    // Huffman tree past 16 levels unless the lengths are limited.
    Bytes skewed;
    // The standard fixes the output of mt19937 for a given seed, so the data is the same on every
    // platform.
    std::mt19937 rng(7);
    for (int i = 0; i < 400000; ++i) {
        const unsigned r = rng() % 100000;
        // 99 % of the bytes are 0 or 1, about 198000 of each; the other 1000 values of r spread
        // over the bytes 2 to 255, about 16 of each. For example, r = 99005 gives 99005 % 254 =
        // 199, plus 2 = 201.
        skewed.push_back(static_cast<std::uint8_t>(r < 99000 ? r % 2 : 2 + r % 254));
    }
    cases.push_back({"skewed", skewed});
    cases.push_back({"text, random, text", Concat({Text(100000, 8), Random(60000, 9), Text(100000, 10)})});
    return cases;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so the string must be writable.
        std::string pattern = (fs::temp_directory_path() / "lh5enc-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    // Runs on every way out of the test, also when a failed ASSERT returns early.
    ~TempDir() { fs::remove_all(Path); }
    fs::path Path;
};

} // namespace

TEST(HuffmanLengths, LimitedAndComplete) {
    struct TLengthCase {
        const char* Name;
        std::vector<std::uint32_t> Frequencies;
    };
    // Each Fibonacci weight is about the sum of all smaller ones, so an unlimited Huffman tree
    // grows by one level per symbol: 30 weights give a depth of 29, far beyond the limit of 16.
    std::vector<std::uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 30)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    const std::vector<TLengthCase> cases = {
        {"two symbols", {5, 0, 9}},
        {"equal weights", std::vector<std::uint32_t>(510, 3)},
        {"fibonacci weights (a tree 29 deep)", fibonacci},
        {"one dominant symbol", {1000000, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto lengths = HuffmanLengths(c.Frequencies, 16);
        // The Kraft sum in units of 2^-16. A sum of 65536 means that the lengths form a complete
        // prefix code: more could not be decoded, less would leave codes unused. For {5, 0, 9}
        // both used symbols get length 1, and 2 * 2^15 = 65536.
        std::uint64_t kraft = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            // A length of 0 marks an unused symbol, so it must appear exactly where the frequency
            // is 0.
            EXPECT_EQ(lengths[s] == 0, c.Frequencies[s] == 0) << c.Name << " symbol " << s;
            EXPECT_LE(lengths[s], 16) << c.Name;
            if (lengths[s] != 0)
                kraft += std::uint64_t{1} << (16 - lengths[s]);
        }
        EXPECT_EQ(kraft, 65536u) << c.Name;
    }
    // With a single used symbol there is nothing to tell apart and all lengths are 0. Its Kraft
    // sum would be 0, so it is checked outside the loop.
    EXPECT_EQ(HuffmanLengths({0, 7, 0}, 16), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(Lh5Encoder, ProjectDecoderReadsEveryCase) {
    for (const TCase& c : Corpus()) {
        const Bytes stream = EncodeLh5(c.Data);
        // EXPECT_TRUE on a comparison, so that a failure prints the name of the case and not the
        // content of both buffers.
        EXPECT_TRUE(Decode(stream, c.Data.size()) == c.Data) << c.Name;
        // Small inputs are left out of the size check, and so is random data, which does not
        // shrink. The mixed case stays in: 60000 of its 260000 bytes are random, and it must still
        // come out below 130000.
        if (c.Data.size() > 100000 && c.Name != "random") {
            EXPECT_LT(stream.size(), c.Data.size() / 2) << c.Name;
        }
    }
    EXPECT_TRUE(EncodeLh5(Bytes{}).empty());
}

// Where the data changes its kind, a block ends: the stream costs hardly more
// than the parts coded on their own, each with codes of its own (blocks of a
// fixed 16384 symbols cost 4 % more here, chunks that straddle a change 1 %).
TEST(Lh5Encoder, BlocksFollowChangesInTheData) {
    const std::vector<Bytes> parts = {Text(100000, 11), Random(60000, 12), Binary(100000, 13), Text(100000, 14)};
    // Each part gets an encoder run of its own, so the sum has no block that spans two kinds of
    // data.
    std::size_t apart = 0;
    Bytes joined;
    for (const Bytes& part : parts) {
        apart += EncodeLh5(part).size();
        joined.insert(joined.end(), part.begin(), part.end());
    }
    const Bytes stream = EncodeLh5(joined);
    EXPECT_TRUE(Decode(stream, joined.size()) == joined);
    // apart / 50 allows 2 %: parts of 200000 bytes in total may cost 204000 when joined.
    EXPECT_LE(stream.size(), apart + apart / 50);
}

TEST(Lh5Encoder, PiecesGiveTheSameStreamAsOneWrite) {
    const Bytes data = Binary(600000, 11);
    Bytes pieces;
    // The encoder hands its output over in portions, so the callback appends.
    TLh5Encoder encoder([&](const std::uint8_t* p, std::size_t n) { pieces.insert(pieces.end(), p, p + n); });
    std::mt19937 rng(3);
    for (std::size_t at = 0; at < data.size();) {
        // The length may be 0, so empty writes are covered too, and goes up to 69999; min stops it
        // at the end of the data.
        const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 70000);
        encoder.Write(data.data() + at, n);
        at += n;
    }
    // The stream is complete only after Finish, so the comparison has to wait for it.
    encoder.Finish();
    EXPECT_TRUE(pieces == EncodeLh5(data));
}

// One archive with every case, extracted once by each program (lha starts a
// Java VM, so it runs once).
TEST(Lh5Encoder, LhasaAndJlhaExtractEveryCase) {
    const std::vector<TCase> cases = Corpus();
    std::vector<TLhaMember> members;
    // The members are named by index, because the case names contain spaces and commas; members[i]
    // and cases[i] belong together below.
    for (std::size_t i = 0; i < cases.size(); ++i)
        members.push_back({"case" + std::to_string(i) + ".bin", cases[i].Data, EncodeLh5(cases[i].Data)});
    TempDir dir;
    const fs::path archive = dir.Path / "corpus.lzh";
    WriteFile(archive, LhaArchive(members));

    struct TTool {
        const char* Name;
        std::vector<std::string> Args;
    };
    // One directory per program, so that neither can pass on files the other extracted. The
    // directory names must equal the tool names, as the loop builds its path from tool.Name.
    const fs::path lhasaDir = dir.Path / "lhasa";
    const fs::path lhaDir = dir.Path / "lha";
    fs::create_directories(lhasaDir);
    fs::create_directories(lhaDir);
    const std::vector<TTool> tools = {
        {"lhasa", {"lhasa", "xqfw=" + lhasaDir.string(), archive.string()}},
        {"lha", {"lha", "xqfw=" + lhaDir.string(), archive.string()}},
    };
    for (const TTool& tool : tools) {
        // ASSERT, since without a successful extraction each case below would fail as well.
        ASSERT_EQ(RunProgram(tool.Args, (dir.Path / (std::string(tool.Name) + ".out")).string()), 0) << tool.Name;
        const fs::path out = dir.Path / tool.Name;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const fs::path file = out / members[i].Name;
            ASSERT_TRUE(fs::exists(file)) << tool.Name << " " << cases[i].Name;
            EXPECT_TRUE(ReadFile(file) == cases[i].Data) << tool.Name << " " << cases[i].Name;
        }
    }
}
