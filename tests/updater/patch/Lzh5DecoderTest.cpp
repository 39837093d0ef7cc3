// -lh5- decoding of hand-made streams: the parts of the format that real
// encoders never exercise, every invalid-data rule, and the decoder's I/O
// pattern (8192-byte reads, 8192-byte chunks).

#include "Lzh5Decoder.h"
#include "Lh5ReferenceDecoder.h"
#include "Lh5Writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using namespace patch;
using lh5test::Lh5Writer;
using lh5test::StandardCodes;
using lh5test::WithPayloadSize;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Decode(const Bytes& source) {
    TMemoryStream src(source);
    TMemoryStream dst;
    DecodeLzh5(src, dst);
    EXPECT_EQ(dst.Position(), dst.Size());
    return dst.Bytes();
}

std::uint8_t PatternByte(std::size_t i) {
    return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
}

// A stream of standard blocks (65536 symbols each but the last): `before`
// pattern literals, then a match.
Bytes LiteralsThenMatch(std::size_t before, int length, int distance) {
    const StandardCodes codes;
    Lh5Writer w;
    const std::size_t symbols = before + 1;
    for (std::size_t i = 0; i < symbols; ++i) {
        if (i % 65536 == 0)
            codes.WriteHeader(w, static_cast<std::uint32_t>(std::min<std::size_t>(symbols - i, 65536) & 0xFFFF));
        if (i < before)
            codes.Literal(w, PatternByte(i));
        else
            codes.Match(w, length, distance);
    }
    return w.Bytes();
}

// The output a match must produce: bytes before the start read as 0.
Bytes Expected(std::size_t before, int length, int distance) {
    Bytes out;
    for (std::size_t i = 0; i < before; ++i)
        out.push_back(PatternByte(i));
    for (int k = 0; k < length; ++k) {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(out.size()) - distance - 1;
        out.push_back(from >= 0 ? out[static_cast<std::size_t>(from)] : 0);
    }
    return out;
}

// Records the size of every transfer.
class RecordingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    std::int64_t Read(void* buffer, std::int64_t count) override {
        Reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        Writes.push_back(count);
        if (Size() + count > Capacity)
            return 0;
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<std::int64_t> Reads, Writes;
    std::int64_t Capacity = INT64_MAX;
};

} // namespace

TEST(DecodeLzh5, EmptyPayloads) {
    const Bytes garbage(100, 0xFF); // would be invalid if it were decoded
    struct Case {
        const char* name;
        Bytes source;
    };
    const Case cases[] = {
        {"size 0", WithPayloadSize(0, garbage)},
        {"negative size", WithPayloadSize(-5, garbage)},
        {"no source", {}},
        {"source ends inside the size", {0x10, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Decode(c.source).empty()) << c.name;
}

TEST(DecodeLzh5, MatchesAcrossChunkAndSpanBoundaries) {
    struct Case {
        std::size_t before;
        int length;
        int distance;
    };
    const Case cases[] = {
        {8190, 10, 99},    // begins 2 bytes before the end of the first chunk
        {8190, 10, 0},     // a run over the chunk boundary
        {8190, 256, 8191}, // longest match from the far end of the window
        {65534, 10, 3},    // over the end of a span of output
        {131070, 256, 1},  // over the end of the second span
        {3, 20, 8191},     // from before the start of the output: zeros
        {0, 5, 0},         // before anything was written: zeros
        {1, 256, 0},       // one byte repeated
        {200, 37, 6},      // overlapping copy with a short period
    };
    for (const auto& c : cases) {
        const Bytes expected = Expected(c.before, c.length, c.distance);
        const Bytes stream = LiteralsThenMatch(c.before, c.length, c.distance);
        EXPECT_EQ(Decode(WithPayloadSize(static_cast<std::int32_t>(expected.size()), stream)), expected)
            << c.before << " " << c.length << " " << c.distance;
        // The payload may also end inside the match.
        Bytes cut = expected;
        cut.resize(expected.size() - 1);
        EXPECT_EQ(Decode(WithPayloadSize(static_cast<std::int32_t>(cut.size()), stream)), cut) << c.before;
    }
}

TEST(DecodeLzh5, ReadsAndWritesInBlocksOf8192) {
    for (std::size_t n :
         {std::size_t{1}, std::size_t{8191}, std::size_t{8192}, std::size_t{8193}, std::size_t{9 * 8192 + 5}}) {
        const StandardCodes codes;
        Lh5Writer w;
        codes.WriteHeader(w, static_cast<std::uint32_t>(n & 0xFFFF));
        for (std::size_t i = 0; i < n; ++i)
            codes.Literal(w, PatternByte(i));
        // Longer streams need a new block every 65536 symbols.
        ASSERT_LE(n, 65536u + 8192u * 2);
        Bytes stream = w.Bytes();
        if (n > 65535) {
            Lh5Writer w2;
            codes.WriteHeader(w2, 0);
            for (std::size_t i = 0; i < 65536; ++i)
                codes.Literal(w2, PatternByte(i));
            codes.WriteHeader(w2, static_cast<std::uint32_t>(n - 65536));
            for (std::size_t i = 65536; i < n; ++i)
                codes.Literal(w2, PatternByte(i));
            stream = w2.Bytes();
        }
        RecordingStream src(WithPayloadSize(static_cast<std::int32_t>(n), stream));
        RecordingStream dst;
        DecodeLzh5(src, dst);
        ASSERT_EQ(dst.Size(), static_cast<std::int64_t>(n));
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(dst.Bytes()[i], PatternByte(i)) << i;
        // Whole chunks of 8192, the last one holding the remainder.
        ASSERT_EQ(dst.Writes.size(), (n + 8191) / 8192) << n;
        for (std::size_t k = 0; k + 1 < dst.Writes.size(); ++k)
            EXPECT_EQ(dst.Writes[k], 8192);
        EXPECT_EQ(dst.Writes.back(), static_cast<std::int64_t>(n - (dst.Writes.size() - 1) * 8192));
        // The size field, then reads of 8192 bytes.
        ASSERT_GE(src.Reads.size(), 2u);
        EXPECT_EQ(src.Reads[0], 4);
        for (std::size_t k = 1; k < src.Reads.size(); ++k)
            EXPECT_EQ(src.Reads[k], 8192);
    }
}

TEST(DecodeLzh5, SingleSymbolCodesConsumeNoBits) {
    const StandardCodes codes;
    Lh5Writer w;
    // Block 1: five symbols of a literal code that only knows 'A'.
    w.Bits(5, 16);
    w.SmallCode(5, codes.CodeLengthLengths, true, 0);
    w.LiteralSingle('A');
    w.SmallCode(4, codes.PositionLengths, false);
    // Block 2 follows directly: a match of length 47 (symbol 300) from distance 0, twice.
    w.Bits(2, 16);
    w.SmallSingle(5, 0);
    w.LiteralSingle(300);
    w.SmallSingle(4, 0);
    // Block 3: the code-length code is the single item 10 (length 8), so 256
    // literal lengths of 8 make the identity code for bytes.
    w.Bits(3, 16);
    w.SmallSingle(5, 10);
    w.Bits(256, 9);
    w.SmallSingle(4, 0);
    w.Bits('x', 8);
    w.Bits('y', 8);
    w.Bits('z', 8);

    const Bytes out = Decode(WithPayloadSize(5 + 94 + 3, w.Bytes()));
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(99, 'A') + "xyz");
}

TEST(DecodeLzh5, BlockSizeZeroMeans65536Symbols) {
    Lh5Writer w;
    w.Bits(0, 16);
    w.SmallSingle(5, 0);
    w.LiteralSingle('A');
    w.SmallSingle(4, 0);
    w.Bits(1, 16);
    w.SmallSingle(5, 0);
    w.LiteralSingle('B');
    w.SmallSingle(4, 0);
    const Bytes out = Decode(WithPayloadSize(65537, w.Bytes()));
    ASSERT_EQ(out.size(), 65537u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'A'), 65536);
    EXPECT_EQ(out.back(), 'B');
}

// Code-length code for items 1 and 2 (zero runs, two bits each) and 10 (length 8, one bit).
const std::vector<int> RunCl{0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 1};

// Literal length items: lengths of 8 for the 256 bytes (the identity code), then more items.
std::vector<std::pair<int, int>> IdentityThen(std::vector<std::pair<int, int>> rest) {
    std::vector<std::pair<int, int>> items(256, {10, 0});
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
}

TEST(DecodeLzh5, ZeroRunsInTheLiteralLengths) {
    {
        // A run that ends exactly at the alphabet's end is fine.
        Lh5Writer w;
        w.Bits(3, 16);
        w.SmallCode(5, RunCl, true, 0);
        w.LiteralItems(510, IdentityThen({{2, 234}}), RunCl);
        w.SmallSingle(4, 0);
        for (char c : std::string("xyz"))
            w.Bits(static_cast<std::uint8_t>(c), 8);
        const Bytes out = Decode(WithPayloadSize(3, w.Bytes()));
        EXPECT_EQ(std::string(out.begin(), out.end()), "xyz");
    }

    Lh5Writer w;
    // Code-length code: items 0-3 with two bits each (lengths 2,2,2, no zero run, 2).
    const std::vector<int> cl{2, 2, 2, 2};
    w.Bits(2, 16);
    w.SmallCode(5, cl, true, 0);
    // 97 zeros (item 2), 'a' = length 1, one zero (item 0), 3 zeros (item 1), 'f' = length 1.
    w.LiteralItems(103, {{2, 77}, {3, 0}, {0, 0}, {1, 0}, {3, 0}}, cl);
    w.SmallSingle(4, 0);
    w.Bits(1, 1); // 'f'
    w.Bits(0, 1); // 'a'
    const Bytes out = Decode(WithPayloadSize(2, w.Bytes()));
    EXPECT_EQ(std::string(out.begin(), out.end()), "fa");
}

TEST(DecodeLzh5, InvalidDataIsADecompressionError) {
    const StandardCodes codes;
    const auto standardCl = [&](Lh5Writer& w) { w.SmallCode(5, codes.CodeLengthLengths, true, 0); };
    const auto standardLit = [&](Lh5Writer& w) { w.LiteralLengths(codes.LiteralLengths, codes.CodeLengthLengths); };
    const auto standardPos = [&](Lh5Writer& w) { w.SmallCode(4, codes.PositionLengths, false); };
    using Part = std::function<void(Lh5Writer&)>;
    struct Case {
        const char* name;
        Part cl, lit, pos;
    };
    const Case cases[] = {
        {"code-length code under-fills", [](Lh5Writer& w) { w.SmallCode(5, {1}, true); }, standardLit, standardPos},
        {"code-length code over-fills",
         [](Lh5Writer& w) {
             w.SmallCode(5, {1, 1, 1}, true, 0);
         },
         standardLit, standardPos},
        {"code-length lengths all zero",
         [](Lh5Writer& w) {
             w.SmallCode(5, {0, 0}, true);
         },
         standardLit, standardPos},
        {"code length 17",
         [](Lh5Writer& w) {
             w.SmallCode(5, {17, 1}, true);
         },
         standardLit, standardPos},
        {"20 code-length lengths", [](Lh5Writer& w) { w.Bits(20, 5); }, standardLit, standardPos},
        {"code-length single symbol 19", [](Lh5Writer& w) { w.SmallSingle(5, 19); }, standardLit, standardPos},
        {"literal code under-fills", standardCl,
         [&](Lh5Writer& w) { w.LiteralLengths(std::vector<int>(510, 9), codes.CodeLengthLengths); }, standardPos},
        {"literal code over-fills", standardCl,
         [&](Lh5Writer& w) { w.LiteralLengths(std::vector<int>(257, 8), codes.CodeLengthLengths); }, standardPos},
        {"511 literal lengths", standardCl, [](Lh5Writer& w) { w.Bits(511, 9); }, standardPos},
        {"literal single symbol 510", standardCl, [](Lh5Writer& w) { w.LiteralSingle(510); }, standardPos},
        // 256 lengths of 8 fill the code space; the runs then pass symbol 510.
        {"zero run (item 2) past the alphabet", [](Lh5Writer& w) { w.SmallCode(5, RunCl, true, 0); },
         [](Lh5Writer& w) {
             w.LiteralItems(510, IdentityThen({{2, 235}}), RunCl);
         },
         standardPos},
        {"zero run (item 1) past the alphabet", [](Lh5Writer& w) { w.SmallCode(5, RunCl, true, 0); },
         [](Lh5Writer& w) {
             w.LiteralItems(510, IdentityThen({{2, 231}, {1, 1}}), RunCl);
         },
         standardPos},
        {"position code under-fills", standardCl, standardLit, [](Lh5Writer& w) { w.SmallCode(4, {1}, false); }},
        {"position code over-fills", standardCl, standardLit,
         [](Lh5Writer& w) {
             w.SmallCode(4, {1, 1, 1}, false);
         }},
        {"position length 17", standardCl, standardLit,
         [](Lh5Writer& w) {
             w.SmallCode(4, {1, 17}, false);
         }},
        {"15 position lengths", standardCl, standardLit, [](Lh5Writer& w) { w.Bits(15, 4); }},
        {"position single symbol 14", standardCl, standardLit, [](Lh5Writer& w) { w.SmallSingle(4, 14); }},
    };
    for (const auto& c : cases) {
        // A valid first block of two chunks, then the broken one.
        Lh5Writer w;
        codes.WriteHeader(w, 2 * 8192);
        for (int i = 0; i < 2 * 8192; ++i)
            codes.Literal(w, 'k');
        w.Bits(100, 16);
        c.cl(w);
        c.lit(w);
        c.pos(w);
        for (int i = 0; i < 8; ++i)
            w.Bits(0x5A, 8);
        TMemoryStream src(WithPayloadSize(3 * 8192, w.Bytes()));
        TMemoryStream dst;
        EXPECT_THROW(DecodeLzh5(src, dst), ELzh5Error) << c.name;
        // The chunks completed before the bad block have been written.
        EXPECT_EQ(dst.Bytes(), Bytes(2 * 8192, 'k')) << c.name;
    }
}

TEST(DecodeLzh5, MissingBytesReadAsZeroBitsAndLeftoversAreIgnored) {
    const StandardCodes codes;
    Lh5Writer w;
    codes.WriteHeader(w, 100);
    for (int i = 0; i < 100; ++i)
        codes.Literal(w, 'x');
    const Bytes stream = w.Bytes();
    // Past the end, zero bits: symbol 0 (the all-zero 8-bit code) up to the
    // block's end, then a block header of zeros: 65536 symbols of single-symbol
    // codes, all literal 0.
    Bytes expected(100, 'x');
    expected.resize(70000, 0);
    EXPECT_EQ(Decode(WithPayloadSize(70000, stream)), expected);

    // Bytes after the payload's last symbol change nothing.
    Bytes padded = stream;
    padded.insert(padded.end(), 5000, 0xFF);
    EXPECT_EQ(Decode(WithPayloadSize(100, padded)), Bytes(100, 'x'));
}

TEST(DecodeLzh5, TheBudgetCountsFromTheSourcePosition) {
    const StandardCodes codes;
    Lh5Writer w;
    codes.WriteHeader(w, 3);
    for (char c : std::string("abc"))
        codes.Literal(w, static_cast<std::uint8_t>(c));
    Bytes file(21, 0xEE); // an update file's header in front
    const Bytes body = WithPayloadSize(3, w.Bytes());
    file.insert(file.end(), body.begin(), body.end());
    TMemoryStream src(file);
    src.SetPosition(21);
    TMemoryStream dst;
    DecodeLzh5(src, dst);
    EXPECT_EQ(std::string(dst.Bytes().begin(), dst.Bytes().end()), "abc");
}

TEST(DecodeLzh5, AShortWriteIsADecompressionError) {
    const StandardCodes codes;
    Lh5Writer w;
    codes.WriteHeader(w, 20000);
    for (int i = 0; i < 20000; ++i)
        codes.Literal(w, 'q');
    const Bytes source = WithPayloadSize(20000, w.Bytes());
    for (std::int64_t capacity : {std::int64_t{0}, std::int64_t{8192}, std::int64_t{19999}}) {
        TMemoryStream src(source);
        RecordingStream dst;
        dst.Capacity = capacity;
        EXPECT_THROW(DecodeLzh5(src, dst), ELzh5Error) << capacity;
    }
    // A destination without a file takes nothing.
    TMemoryStream src(source);
    THandleStream noFile(-1);
    EXPECT_THROW(DecodeLzh5(src, noFile), ELzh5Error);
}

namespace {

struct Outcome {
    Bytes written;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

template <typename F> Outcome RunDecoder(F decode, const Bytes& source) {
    TMemoryStream src(source);
    TMemoryStream dst;
    Outcome o;
    try {
        decode(src, dst);
    } catch (const ELzh5Error&) {
        o.failed = true;
    }
    o.written = dst.Bytes();
    return o;
}

} // namespace

// Damaged streams take the decoder through every odd corner; whatever comes
// out (bytes, chunks written before an error, the error itself) must be what
// the plain step-by-step decoder produces.
TEST(DecodeLzh5, BehavesLikeTheReferenceDecoderOnDamagedStreams) {
    const StandardCodes codes;
    std::mt19937 rng(2024);
    std::vector<Bytes> bases;
    for (int b = 0; b < 4; ++b) {
        Lh5Writer w;
        const std::size_t symbols = 3000 + rng() % 20000;
        codes.WriteHeader(w, static_cast<std::uint32_t>(symbols));
        for (std::size_t i = 0; i < symbols; ++i) {
            if (rng() % 3 == 0)
                codes.Match(w, 3 + static_cast<int>(rng() % 254), static_cast<int>(rng() % 8192));
            else
                codes.Literal(w, static_cast<std::uint8_t>(rng() % 40));
        }
        bases.push_back(w.Bytes());
    }
    int failures = 0;
    for (int round = 0; round < 600; ++round) {
        Bytes stream = bases[static_cast<std::size_t>(round) % bases.size()];
        switch (rng() % 4) {
        case 0: // bit flips, also inside the block header
            for (int k = 0; k < 1 + round % 4; ++k)
                stream[rng() % (k == 0 ? std::min<std::size_t>(stream.size(), 200) : stream.size())] ^=
                    static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1: // truncated
            stream.resize(rng() % stream.size());
            break;
        case 2: // random bytes after a valid start
            for (std::size_t i = rng() % stream.size(); i < stream.size(); ++i)
                stream[i] = static_cast<std::uint8_t>(rng());
            break;
        default: { // bytes removed from the middle
            const std::size_t from = rng() % stream.size();
            const std::size_t count = rng() % (stream.size() - from);
            stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(from),
                         stream.begin() + static_cast<std::ptrdiff_t>(from + count));
        }
        }
        const Bytes source = WithPayloadSize(static_cast<std::int32_t>(rng() % 150000), stream);
        const Outcome fast = RunDecoder(DecodeLzh5, source);
        const Outcome reference = RunDecoder(lh5test::ReferenceDecodeLzh5, source);
        ASSERT_TRUE(fast == reference) << "round " << round << ": fast " << fast.failed << "/" << fast.written.size()
                                       << " reference " << reference.failed << "/" << reference.written.size();
        failures += fast.failed;
    }
    // Both outcomes occur, so the comparison covers errors and output alike.
    EXPECT_GT(failures, 50);
    EXPECT_LT(failures, 550);
}

namespace {
Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(ORVELTA_TEST_DATA_DIR) + "/lh5/" + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
} // namespace

// Committed jlha streams (tests/data/lh5), so real data is decoded even where
// no Java runtime is installed.
TEST(DecodeLzh5, CommittedJlhaFixtures) {
    for (const auto& [stream, original] : {std::pair{"text.lzs", "text.txt"}, std::pair{"binary.lzs", "binary.bin"}}) {
        const Bytes expected = ReadFixture(original);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Decode(ReadFixture(stream)), expected) << stream;
    }
}
