/*
 * Decodes one -lh5- stream on demand: Run asks for symbols, DecodeC and DecodeP look them up in
 * the bit buffer, and FillBuf refills that buffer from Fetch. When a block is used up, DecodeC
 * reads the next header and builds the code-length, literal and position tables, in that order,
 * because the first and the last share PtTable. Output forms in a circular 8192-byte window and is
 * written chunk by chunk. Invalid codes raise ELzh5Error, while input that ends early continues as
 * zero bits.
 */
#include "Lh5ReferenceDecoder.h"

#include "Lzh5Decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace lh5test {

namespace {

using patch::ELzh5Error;

constexpr int NC = 510; // literal/length alphabet
constexpr int NT = 19;  // code-length alphabet
constexpr int NP = 14;  // position alphabet
constexpr int NPT = 19; // the shared small table's arrays
// A full binary tree with 510 leaves has 509 inner nodes. Numbered from 510, they end at 1018, so
// 1019 entries suffice.
constexpr int MaxNode = 2 * NC - 1;

[[noreturn]] void Bad(const char* what) {
    throw ELzh5Error(std::string("reference: ") + what);
}

// Holds the state of a single decode. Run resets only the bit buffer, so a new stream needs a new
// object.
class Reference {
public:
    Reference(patch::TStream& source, std::int64_t budget)
        : Source(source), Budget(std::max<std::int64_t>(budget, 0)) {}

    void Run(patch::TStream& dest, std::int64_t payload) {
        BitBuf = 0;
        SubBitBuf = 0;
        BitCount = 0;
        FillBuf(16);
        std::int64_t left = payload;
        while (left > 0) {
            // Only the last chunk can be shorter than 8192 bytes, so each chunk may start at
            // window index 0 and still follow its predecessor in the circle. An error inside a
            // chunk leaves that chunk unwritten, but earlier ones have already gone to dest.
            const int chunk = static_cast<int>(std::min<std::int64_t>(left, 8192));
            int r = 0;
            // Finishes a match that the end of the previous chunk cut off, before any new symbol
            // is read.
            while (PendingLength > 0 && r < chunk) {
                Window[r++] = Window[PendingSource];
                PendingSource = (PendingSource + 1) & 8191;
                --PendingLength;
            }
            while (r < chunk) {
                const int c = DecodeC();
                if (c < 256) {
                    Window[r++] = static_cast<std::uint8_t>(c);
                    continue;
                }
                // Symbol 256 gives length 3 and symbol 509 gives 256. Position 0 means the byte
                // just before; at r = 0 the mask turns -1 into 8191, the last byte of the previous
                // chunk.
                PendingLength = c - 253;
                PendingSource = (r - DecodeP() - 1) & 8191;
                // Copies one byte at a time because source and target may overlap: with position 0
                // the match repeats the byte it has just written. Sources before the start of the
                // output read the window's initial zeros.
                while (PendingLength > 0 && r < chunk) {
                    Window[r++] = Window[PendingSource];
                    PendingSource = (PendingSource + 1) & 8191;
                    --PendingLength;
                }
            }
            if (dest.Write(Window.data(), chunk) != chunk)
                Bad("short write");
            left -= chunk;
        }
    }

private:
    std::uint8_t Fetch() {
        // Past the end of the input the bit buffer is fed zeros instead of raising an error, since
        // it always reads ahead of the symbol being decoded.
        if (Budget <= 0)
            return 0;
        --Budget;
        if (InIndex == 0) {
            const std::int64_t n = Source.Read(In.data(), 8192);
            std::fill(In.begin() + n, In.end(), 0);
        }
        const std::uint8_t b = In[InIndex];
        InIndex = static_cast<std::uint16_t>((InIndex + 1) & 8191);
        return b;
    }

    // Drops the top n bits of BitBuf and shifts n new ones in from below. SubBitBuf keeps the
    // BitCount low bits not yet used of the last byte fetched. With n = 0 nothing changes, which
    // codes with a single symbol rely on.
    void FillBuf(int n) {
        std::uint32_t buf = static_cast<std::uint32_t>(BitBuf) << n;
        while (n > BitCount) {
            n -= BitCount;
            buf |= static_cast<std::uint32_t>(SubBitBuf) << n;
            SubBitBuf = Fetch();
            BitCount = 8;
        }
        BitCount -= n;
        buf |= SubBitBuf >> BitCount;
        SubBitBuf = static_cast<std::uint8_t>(SubBitBuf & ((1u << BitCount) - 1));
        BitBuf = static_cast<std::uint16_t>(buf);
    }

    int GetBits(int n) {
        const int x = BitBuf >> (16 - n);
        FillBuf(n);
        return x;
    }

    // Canonical code -> table of `bits` bits plus tree nodes numbered from nchar.
    void MakeTable(int nchar, const std::uint8_t* bitlen, int bits, std::uint16_t* table) {
        std::array<std::uint32_t, 18> count{}, start{};
        for (int i = 0; i < nchar; ++i)
            ++count[bitlen[i]];
        std::uint32_t s = 0;
        // Codes are kept left-aligned in 16 bits, so a code of length len covers 1 << (16 - len)
        // values. Lengths 1, 2, 2 cover 32768 + 16384 + 16384 = 65536, exactly the whole space;
        // any other sum is refused.
        for (int len = 1; len <= 16; ++len) {
            start[len] = s;
            s += count[len] << (16 - len);
        }
        if (s != 65536)
            Bad("code space not filled");
        std::fill(table, table + (1 << bits), 0);
        int avail = nchar;
        for (int ch = 0; ch < nchar; ++ch) {
            const int len = bitlen[ch];
            if (len == 0)
                continue;
            const std::uint32_t code = start[len];
            start[len] += 1u << (16 - len);
            // A short code owns every table entry that begins with it: in the 8-bit table a code
            // of length 3 fills 32 entries.
            if (len <= bits) {
                const std::uint32_t first = code >> (16 - bits);
                for (std::uint32_t i = 0; i < (1u << (bits - len)); ++i)
                    table[first + i] = static_cast<std::uint16_t>(ch);
                continue;
            }
            std::uint16_t* p = &table[code >> (16 - bits)];
            std::uint32_t k = code << bits; // next bit at bit 15
            for (int i = len - bits; i > 0; --i) {
                // 0 marks a branch without a node yet. Node numbers start at nchar, so they cannot
                // be mistaken for it, and lookups tell a node from a symbol by comparing with
                // nchar.
                if (*p == 0) {
                    if (avail >= MaxNode)
                        Bad("tree too large");
                    Left[avail] = Right[avail] = 0;
                    *p = static_cast<std::uint16_t>(avail++);
                }
                p = (k & 0x8000) ? &Right[*p] : &Left[*p];
                k <<= 1;
            }
            *p = static_cast<std::uint16_t>(ch);
        }
    }

    void ReadPtLen(int nn, int nbit, int special) {
        const int n = GetBits(nbit);
        // A count of 0 means one symbol that takes no bits: every table entry names it and all
        // lengths are 0.
        if (n == 0) {
            const int c = GetBits(nbit);
            if (c >= nn)
                Bad("single symbol outside");
            std::fill(PtLen.begin(), PtLen.end(), 0);
            std::fill(PtTable.begin(), PtTable.end(), static_cast<std::uint16_t>(c));
            return;
        }
        if (n > nn)
            Bad("count too large");
        int i = 0;
        while (i < n) {
            int c = BitBuf >> 13;
            // Lengths from 7 up are three 1 bits, then a 1 for each step above 7, then a 0. Length
            // 9 is 111110, which is 9 - 3 = 6 bits.
            if (c == 7) {
                std::uint32_t mask = 1u << 12;
                while (mask & BitBuf) {
                    mask >>= 1;
                    ++c;
                }
            }
            if (c > 16)
                Bad("length above 16");
            FillBuf(c < 7 ? 3 : c - 3);
            PtLen[i++] = static_cast<std::uint8_t>(c);
            // After the third length, two bits say how many further lengths are zero. Passing -1
            // turns this off, because i is at least 1 here.
            if (i == special) {
                int z = GetBits(2);
                while (--z >= 0)
                    PtLen[i++] = 0;
            }
        }
        while (i < nn)
            PtLen[i++] = 0;
        MakeTable(nn, PtLen.data(), 8, PtTable.data());
    }

    void ReadCLen() {
        const int n = GetBits(9);
        if (n == 0) {
            const int c = GetBits(9);
            if (c >= NC)
                Bad("single symbol outside");
            std::fill(CLen.begin(), CLen.end(), 0);
            std::fill(CTable.begin(), CTable.end(), static_cast<std::uint16_t>(c));
            return;
        }
        if (n > NC)
            Bad("count too large");
        int i = 0;
        while (i < n) {
            int c = PtTable[BitBuf >> 8];
            // The table lookup used the top 8 bits, so the walk through the tree goes on from bit
            // 7.
            if (c >= NT) {
                std::uint32_t mask = 1u << 7;
                do {
                    c = (BitBuf & mask) ? Right[c] : Left[c];
                    mask >>= 1;
                } while (c >= NT);
            }
            FillBuf(PtLen[c]);
            if (c <= 2) {
                if (c == 0)
                    c = 1;
                else if (c == 1)
                    c = GetBits(4) + 3;
                else
                    c = GetBits(9) + 20;
                // The run may pass n but not the array: nine extra bits allow runs of up to 531,
                // more than the 510 entries.
                if (i + c > NC)
                    Bad("zero run too long");
                while (--c >= 0)
                    CLen[i++] = 0;
            } else {
                CLen[i++] = static_cast<std::uint8_t>(c - 2);
            }
        }
        while (i < NC)
            CLen[i++] = 0;
        MakeTable(NC, CLen.data(), 12, CTable.data());
    }

    int DecodeC() {
        // The counter counts symbols, not bytes, so a match of any length uses one. It outlives
        // chunks, and a block may end in the middle of one.
        if (BlockSize == 0) {
            BlockSize = static_cast<std::uint16_t>(GetBits(16));
            ReadPtLen(NT, 5, 3);
            ReadCLen();
            ReadPtLen(NP, 4, -1);
        }
        // The 16-bit wrap is needed: a stored size of 0 becomes 65535 here, which makes a block of
        // 65536 symbols.
        BlockSize = static_cast<std::uint16_t>(BlockSize - 1);
        int j = CTable[BitBuf >> 4];
        if (j >= NC) {
            std::uint32_t mask = 1u << 3;
            do {
                j = (BitBuf & mask) ? Right[j] : Left[j];
                mask >>= 1;
            } while (j >= NC);
        }
        FillBuf(CLen[j]);
        return j;
    }

    int DecodeP() {
        int j = PtTable[BitBuf >> 8];
        if (j >= NP) {
            std::uint32_t mask = 1u << 7;
            do {
                j = (BitBuf & mask) ? Right[j] : Left[j];
                mask >>= 1;
            } while (j >= NP);
        }
        FillBuf(PtLen[j]);
        // Symbol j above 0 stands for 1 << (j - 1) plus j - 1 extra bits: 5 covers 16 to 31, and
        // 13 covers 4096 to 8191.
        if (j != 0)
            j = (1 << (j - 1)) + (j > 1 ? GetBits(j - 1) : 0);
        return j;
    }

    patch::TStream& Source;
    std::int64_t Budget;
    std::array<std::uint8_t, 8192> In{};
    std::uint16_t InIndex = 0;
    std::uint16_t BitBuf = 0;
    std::uint8_t SubBitBuf = 0;
    int BitCount = 0;
    std::uint16_t BlockSize = 0;
    std::array<std::uint8_t, NC> CLen{};
    std::array<std::uint8_t, NPT> PtLen{};
    std::array<std::uint16_t, 4096> CTable{};
    std::array<std::uint16_t, 256> PtTable{};
    // Shared by both tables without a clash: nodes of the small codes start at 14 or 19 and stay
    // far below 510, where the literal nodes begin. The position table can thus be built after the
    // literal table.
    std::array<std::uint16_t, MaxNode> Left{}, Right{};
    int PendingLength = 0;
    int PendingSource = 0;
    std::array<std::uint8_t, 8192> Window{};
};

} // namespace

void ReferenceDecodeLzh5(patch::TStream& source, patch::TStream& dest) {
    // Must be taken before the size field is read, as reading moves the position. The 4 leaves out
    // that field.
    const std::int64_t budget = source.Size() - source.Position() - 4;
    std::uint8_t size[4];
    if (source.Read(size, 4) != 4)
        return;
    const auto payload = static_cast<std::int32_t>(static_cast<std::uint32_t>(size[0]) | (size[1] << 8) |
                                                   (size[2] << 16) | (static_cast<std::uint32_t>(size[3]) << 24));
    if (payload <= 0)
        return;
    auto r = std::make_unique<Reference>(source, budget);
    r->Run(dest, payload);
}

} // namespace lh5test
