#include "Lzh5Decoder.h"

#include "LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// -lh5- in brief. The stream is read most significant bit first. It is a
// sequence of blocks; each block starts with
//
//   16 bits   number of literal/length symbols in the block (0 stands for 65536)
//   code-length code (19 symbols): 5-bit count n; n == 0: a 5-bit symbol that
//             every lookup yields without consuming bits; else n lengths, each 3
//             bits, where 7 is followed by one 1 bit per extra unit and a 0 bit;
//             after the third length a 2-bit count of zero lengths follows
//   literal/length code (510 symbols): 9-bit count n; n == 0: a 9-bit single
//             symbol; else lengths coded with the code-length code: item 0 =
//             one zero length, 1 = 4 bits + 3 zero lengths, 2 = 9 bits + 20
//             zero lengths, k >= 3 = length k - 2; until n lengths are given
//   position code (14 symbols): like the code-length code with 4-bit counts
//             and no zero run after the third length
//
// followed by the symbols. Symbols 0-255 are literal bytes, 256-509 a match of
// length symbol - 253 (3 to 256), followed by a position symbol j: distance 0
// for j == 0, else 2^(j-1) plus the next j-1 bits. A match copies from
// distance + 1 bytes back (bytes before the start of the output read as 0),
// one byte after the other, so it may overlap what it writes.
//
// All codes are canonical (codes assigned in symbol order within each length,
// shorter lengths first) and must fill the 16-bit code space exactly.
//
// The compressed bytes are the byte budget's worth after the size field; past
// the budget the stream reads as zero bits. The source is read in blocks of
// 8192 bytes and the output written in chunks of 8192 bytes.

namespace patch {

namespace {

constexpr int WindowSize = 8192;
constexpr int InputBlockSize = 8192;
constexpr int OutputChunkSize = 8192;
constexpr int LiteralAlphabet = 510;
constexpr int PositionAlphabet = 14;
constexpr int CodeLengthAlphabet = 19;
constexpr int MaxCodeLength = 16;
constexpr int MaxMatch = 256;

// The output is produced in spans of several chunks behind a copy of the last
// window's bytes, so matches never wrap; each span is written chunk by chunk.
constexpr int SpanSize = 8 * OutputChunkSize;
// Room past a span for the fast match copy, which writes in 8-byte steps.
constexpr int CopySlack = 16;

[[noreturn]] void Invalid(const char* what) {
    throw ELzh5Error(std::string("Invalid -lh5- data: ") + what);
}

// A decoding table for one canonical code: the primary table is indexed by the
// top PrimaryBits of the bit buffer; codes longer than that send the lookup on
// to a secondary table indexed by the following 16 - PrimaryBits bits.
//
// The classic form of this decoder walks trees of left/right nodes for long
// codes and rejects a code that would need node number 1019 or more. A code
// whose lengths fill the code space exactly (checked first) has alphabet - 1
// inner nodes in all, so that limit can never be reached here and the
// secondary tables (one per long prefix, at most one per symbol) always fit.
// An entry holds the symbol in bits 0-15, the code length in bits 16-23, and
// bit 31 marks a link whose bits 0-15 are the secondary table's offset.
template <int PrimaryBits, int Alphabet> class HuffmanTable {
public:
    static constexpr int SecondaryBits = MaxCodeLength - PrimaryBits;
    static constexpr std::uint32_t Link = 0x80000000u;

    // Every lookup yields Symbol and consumes nothing.
    void SetSingle(int symbol) { std::fill(Primary.begin(), Primary.end(), static_cast<std::uint32_t>(symbol)); }

    // Builds the table from code lengths (0 = unused). Raises ELzh5Error when
    // the lengths do not fill the code space exactly.
    void Build(const std::uint8_t* lengths) {
        std::array<std::uint32_t, MaxCodeLength + 2> count{};
        for (int s = 0; s < Alphabet; ++s)
            ++count[lengths[s]];
        std::array<std::uint32_t, MaxCodeLength + 2> start{};
        std::uint32_t total = 0;
        for (int len = 1; len <= MaxCodeLength; ++len) {
            start[len] = total;
            total += count[len] << (MaxCodeLength - len);
        }
        if (total != (1u << MaxCodeLength))
            Invalid("code lengths do not fill the code space");

        int secondaryUsed = 0;
        Linked.fill(false);
        for (int s = 0; s < Alphabet; ++s) {
            const int len = lengths[s];
            if (len == 0)
                continue;
            const std::uint32_t code = start[len]; // left-aligned in 16 bits
            start[len] += 1u << (MaxCodeLength - len);
            const std::uint32_t entry = static_cast<std::uint32_t>(s) | (static_cast<std::uint32_t>(len) << 16);
            if (len <= PrimaryBits) {
                const std::uint32_t first = code >> SecondaryBits;
                const std::uint32_t n = 1u << (PrimaryBits - len);
                std::fill_n(Primary.begin() + first, n, entry);
            } else {
                const std::uint32_t prefix = code >> SecondaryBits;
                std::uint32_t& slot = Primary[prefix];
                if (!Linked[prefix]) {
                    slot = Link | static_cast<std::uint32_t>(secondaryUsed);
                    Linked[prefix] = true;
                    secondaryUsed += 1 << SecondaryBits;
                }
                const std::uint32_t base = slot & 0xFFFF;
                const std::uint32_t first = code & ((1u << SecondaryBits) - 1);
                const std::uint32_t n = 1u << (MaxCodeLength - len);
                std::fill_n(Secondary.begin() + base + first, n, entry);
            }
        }
    }

    // Symbol and length for the bits at the top of a 64-bit buffer.
    std::uint32_t Lookup(std::uint64_t bits) const {
        std::uint32_t e = Primary[bits >> (64 - PrimaryBits)];
        if (e & Link)
            e = Secondary[(e & 0xFFFF) + ((bits >> (64 - MaxCodeLength)) & ((1u << SecondaryBits) - 1))];
        return e;
    }

private:
    std::array<std::uint32_t, 1u << PrimaryBits> Primary{};
    // At most one secondary table per symbol whose code is long.
    std::array<std::uint32_t, Alphabet << SecondaryBits> Secondary{};
    std::array<bool, 1u << PrimaryBits> Linked{};
};

class Decoder {
public:
    Decoder(TStream& source, std::int64_t budget) : Source(source), BudgetRest(std::max<std::int64_t>(budget, 0)) {}

    void Run(TStream& dest, std::int64_t payloadSize);

private:
    // --- bit input

    // Loads the next input block from the source when the budget reaches into it.
    void LoadBlock() {
        const std::int64_t n = Source.Read(Input.data(), InputBlockSize);
        // A source that delivers less than its size promised reads as zeros.
        std::fill(Input.begin() + n, Input.end(), 0);
        const std::int64_t take = std::min<std::int64_t>(BudgetRest, InputBlockSize);
        BudgetRest -= take;
        In = Input.data();
        InEnd = In + take;
    }

    std::uint8_t FetchByte() {
        if (In == InEnd) {
            if (BudgetRest == 0)
                return 0;
            LoadBlock();
        }
        return *In++;
    }

    // Tops the bit buffer up to 56..63 valid bits. The fast path loads eight
    // bytes at once and keeps the whole bytes that fit; the bits of a partly
    // fitting byte land below the valid ones and are simply loaded again.
    void Refill() {
        if (InEnd - In >= 8) {
            std::uint64_t word;
            std::memcpy(&word, In, 8);
            word = __builtin_bswap64(word);
            Bits |= word >> BitCount;
            In += (63 - BitCount) >> 3;
            BitCount |= 56;
            return;
        }
        while (BitCount < 56) {
            Bits |= static_cast<std::uint64_t>(FetchByte()) << (56 - BitCount);
            BitCount += 8;
        }
    }

    void Consume(int n) {
        Bits <<= n;
        BitCount -= n;
    }

    std::uint32_t GetBits(int n) {
        if (BitCount < n)
            Refill();
        const auto v = static_cast<std::uint32_t>(Bits >> (64 - n));
        Consume(n);
        return v;
    }

    // --- block header

    template <int PrimaryBits, int Alphabet>
    void ReadSmallCode(HuffmanTable<PrimaryBits, Alphabet>& table, int countBits, int zeroRunAfter) {
        const int n = static_cast<int>(GetBits(countBits));
        if (n == 0) {
            const int symbol = static_cast<int>(GetBits(countBits));
            if (symbol >= Alphabet)
                Invalid("single symbol outside its alphabet");
            table.SetSingle(symbol);
            return;
        }
        if (n > Alphabet)
            Invalid("more code lengths than symbols");
        std::array<std::uint8_t, CodeLengthAlphabet> lengths{};
        int i = 0;
        while (i < n) {
            if (BitCount < 20)
                Refill();
            int c = static_cast<int>(Bits >> 61);
            if (c == 7) {
                // Unary extension: one more for every 1 bit after the first three.
                std::uint64_t mask = std::uint64_t{1} << 60;
                while (c <= MaxCodeLength && (Bits & mask)) {
                    ++c;
                    mask >>= 1;
                }
                if (c > MaxCodeLength)
                    Invalid("code length above 16");
                Consume(c - 3);
            } else {
                Consume(3);
            }
            lengths[i++] = static_cast<std::uint8_t>(c);
            if (i == zeroRunAfter) {
                i += static_cast<int>(GetBits(2)); // these lengths stay 0
            }
        }
        table.Build(lengths.data());
    }

    void ReadLiteralCode() {
        const int n = static_cast<int>(GetBits(9));
        if (n == 0) {
            const int symbol = static_cast<int>(GetBits(9));
            if (symbol >= LiteralAlphabet)
                Invalid("single symbol outside its alphabet");
            Literals.SetSingle(symbol);
            return;
        }
        if (n > LiteralAlphabet)
            Invalid("more code lengths than symbols");
        std::array<std::uint8_t, LiteralAlphabet> lengths{};
        int i = 0;
        while (i < n) {
            if (BitCount < 32)
                Refill();
            const std::uint32_t e = CodeLengths.Lookup(Bits);
            Consume(static_cast<int>(e >> 16));
            const int item = static_cast<int>(e & 0xFFFF);
            if (item <= 2) {
                int run = 1;
                if (item == 1)
                    run = static_cast<int>(GetBits(4)) + 3;
                else if (item == 2)
                    run = static_cast<int>(GetBits(9)) + 20;
                if (i + run > LiteralAlphabet)
                    Invalid("zero run past the end of the alphabet");
                i += run; // zero lengths
            } else {
                lengths[i++] = static_cast<std::uint8_t>(item - 2);
            }
        }
        Literals.Build(lengths.data());
    }

    void ReadBlockHeader() {
        BlockLeft = GetBits(16);
        if (BlockLeft == 0)
            BlockLeft = 65536;
        ReadSmallCode(CodeLengths, 5, 3);
        ReadLiteralCode();
        ReadSmallCode(Positions, 4, -1);
    }

    // --- symbols

    // Decodes one literal/length symbol; the bit buffer holds at least 16 bits.
    std::uint32_t DecodeSymbol() {
        if (BlockLeft == 0) {
            ReadBlockHeader();
            Refill();
        }
        --BlockLeft;
        const std::uint32_t e = Literals.Lookup(Bits);
        Consume(static_cast<int>(e >> 16));
        return e & 0xFFFF;
    }

    // Decodes a position and returns how far back the match starts
    // (distance + 1); the bit buffer holds at least 28 bits.
    std::uint32_t DecodeBack() {
        const std::uint32_t e = Positions.Lookup(Bits);
        Consume(static_cast<int>(e >> 16));
        const std::uint32_t j = e & 0xFFFF;
        if (j <= 1)
            return j + 1;
        const std::uint32_t extra = static_cast<std::uint32_t>(Bits >> (64 - (j - 1)));
        Consume(static_cast<int>(j - 1));
        return (1u << (j - 1)) + extra + 1;
    }

    void Flush(TStream& dest, const std::uint8_t* from, std::int64_t count);

    TStream& Source;
    std::int64_t BudgetRest;
    std::array<std::uint8_t, InputBlockSize> Input{};
    const std::uint8_t* In = nullptr;
    const std::uint8_t* InEnd = nullptr;
    std::uint64_t Bits = 0;
    int BitCount = 0;
    std::uint32_t BlockLeft = 0;

    HuffmanTable<8, CodeLengthAlphabet> CodeLengths;
    HuffmanTable<12, LiteralAlphabet> Literals;
    HuffmanTable<8, PositionAlphabet> Positions;

    // Window copy + one span + slack, zeroed: bytes before the output's start read as 0.
    std::array<std::uint8_t, WindowSize + SpanSize + CopySlack> Out{};
};

void Decoder::Flush(TStream& dest, const std::uint8_t* from, std::int64_t count) {
    while (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, OutputChunkSize);
        std::int64_t written = 0;
        try {
            written = dest.Write(from, n);
        } catch (const EStreamError&) {
            written = -1;
        }
        if (written != n)
            throw ELzh5Error("Cannot write the decoded data");
        from += n;
        count -= n;
    }
}

void Decoder::Run(TStream& dest, std::int64_t payloadSize) {
    std::uint8_t* const spanStart = Out.data() + WindowSize;
    std::uint8_t* const spanEnd = spanStart + SpanSize;
    std::int64_t left = payloadSize;                  // bytes not yet produced
    std::uint32_t pendingLength = 0, pendingBack = 0; // a match cut by the end of a span

    while (left > 0) {
        std::uint8_t* op = spanStart;
        std::uint8_t* const limit = spanStart + std::min<std::int64_t>(left, SpanSize);
        try {
            // Finish a match that the previous span cut off.
            while (pendingLength > 0 && op < limit) {
                *op = *(op - pendingBack);
                ++op;
                --pendingLength;
            }

            // Fast loop: far enough from the limit for any match and the
            // 8-byte overshoot of the copy. The bit reader lives in locals
            // here: stores through the byte pointer op may alias any member,
            // which would make the compiler reload and store the members
            // around every output byte. They go back to the members around
            // every call that uses them.
            std::uint8_t* const fastLimit = limit - std::min<std::int64_t>(limit - spanStart, MaxMatch + 8);
            std::uint64_t bits = Bits;
            int bitCount = BitCount;
            const std::uint8_t* in = In;
            const std::uint8_t* inEnd = InEnd;
            std::uint32_t blockLeft = BlockLeft;
            const auto save = [&] {
                Bits = bits;
                BitCount = bitCount;
                In = in;
                BlockLeft = blockLeft;
            };
            const auto load = [&] {
                bits = Bits;
                bitCount = BitCount;
                in = In;
                inEnd = InEnd;
                blockLeft = BlockLeft;
            };
            const auto consume = [&](int n) {
                bits <<= n;
                bitCount -= n;
            };
            while (op < fastLimit) {
                // 56 bits or more: a symbol, a position and its extra bits
                // take 44 at most (16 + 16 + 12).
                if (inEnd - in >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, in, 8);
                    bits |= __builtin_bswap64(word) >> bitCount;
                    in += (63 - bitCount) >> 3;
                    bitCount |= 56;
                } else {
                    save();
                    Refill();
                    load();
                }
                if (blockLeft == 0) {
                    save();
                    ReadBlockHeader();
                    Refill();
                    load();
                }
                --blockLeft;
                const std::uint32_t e = Literals.Lookup(bits);
                consume(static_cast<int>(e >> 16));
                const std::uint32_t symbol = e & 0xFFFF;
                if (symbol < 256) {
                    *op++ = static_cast<std::uint8_t>(symbol);
                    // Incompressible stretches are long runs of literals: two
                    // more come from the same refill (56 bits, a symbol takes
                    // 16 at most), and op stays two bytes short of the slack
                    // fastLimit keeps. A match is left for the next round,
                    // which refills for its position.
                    for (int more = 0; more < 2 && blockLeft != 0; ++more) {
                        const std::uint32_t next = Literals.Lookup(bits);
                        if ((next & 0xFFFF) >= 256)
                            break;
                        consume(static_cast<int>(next >> 16));
                        --blockLeft;
                        *op++ = static_cast<std::uint8_t>(next);
                    }
                    continue;
                }
                const std::uint32_t length = symbol - 253;
                const std::uint32_t p = Positions.Lookup(bits);
                consume(static_cast<int>(p >> 16));
                const std::uint32_t j = p & 0xFFFF;
                std::uint32_t back = j + 1;
                if (j > 1) {
                    back = (1u << (j - 1)) + static_cast<std::uint32_t>(bits >> (64 - (j - 1))) + 1;
                    consume(static_cast<int>(j - 1));
                }
                const std::uint8_t* src = op - back;
                std::uint8_t* const end = op + length;
                if (back >= 8) {
                    do {
                        std::memcpy(op, src, 8);
                        op += 8;
                        src += 8;
                    } while (op < end);
                } else if (back == 1) {
                    std::memset(op, *src, length);
                } else {
                    for (std::uint8_t* d = op; d < end; ++d, ++src)
                        *d = *src;
                }
                op = end;
            }
            save();

            // Careful loop up to the limit; a match may be cut and carried over.
            while (op < limit) {
                Refill();
                const std::uint32_t symbol = DecodeSymbol();
                if (symbol < 256) {
                    *op++ = static_cast<std::uint8_t>(symbol);
                    continue;
                }
                std::uint32_t length = symbol - 253;
                const std::uint32_t back = DecodeBack();
                while (length > 0 && op < limit) {
                    *op = *(op - back);
                    ++op;
                    --length;
                }
                pendingLength = length;
                pendingBack = back;
            }
        } catch (const ELzh5Error&) {
            // The chunks completed before the bad data are written, as a
            // chunk-by-chunk decoder would have done.
            const std::int64_t done = op - spanStart;
            Flush(dest, spanStart, done - done % OutputChunkSize);
            throw;
        }

        Flush(dest, spanStart, limit - spanStart);
        left -= limit - spanStart;
        // Keep the last window's bytes in front of the next span.
        std::memcpy(Out.data(), spanEnd - WindowSize, WindowSize);
    }
}

} // namespace

void DecodeLzh5(TStream& Source, TStream& Dest) {
    const std::int64_t budget = Source.Size() - Source.Position() - 4;
    std::uint8_t sizeField[4];
    if (Source.Read(sizeField, 4) != 4)
        return; // the file ends inside the size: an empty payload
    const std::int32_t payloadSize = common::le::readI32(sizeField);
    if (payloadSize <= 0)
        return;
    // The decoder's storage lives for this call only and is zeroed at its start.
    auto decoder = std::make_unique<Decoder>(Source, budget);
    decoder->Run(Dest, payloadSize);
}

} // namespace patch
