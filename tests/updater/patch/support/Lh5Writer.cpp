/*
 * Builds -lh5- bit streams by hand, valid or deliberately broken. Lh5Writer puts every field
 * through Bits, while StandardCodes holds one complete set of codes and writes blocks with it. A
 * block needs its header first, then as many Literal and Match calls as the header announces;
 * nothing here counts them. The field layouts mirror what the decoder reads.
 */
#include "Lh5Writer.h"

#include <algorithm>
#include <stdexcept>

namespace lh5test {

// Lengths must be 0 to 16. Codes are counted left-aligned in 16 bits and shifted down when stored:
// lengths {2, 1, 2} give 10, 0 and 11 in binary. Symbols of length 0 keep the pair {0, 0}. Whether
// the lengths fill the code space is not checked, so invalid sets can be written too.
std::vector<std::pair<std::uint32_t, int>> CanonicalCodes(const std::vector<int>& lengths) {
    std::uint32_t count[18] = {};
    for (int len : lengths)
        ++count[len];
    std::uint32_t start[18] = {};
    std::uint32_t next = 0;
    for (int len = 1; len <= 16; ++len) {
        start[len] = next;
        next += count[len] << (16 - len);
    }
    std::vector<std::pair<std::uint32_t, int>> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int len = lengths[s];
        if (len == 0)
            continue;
        codes[s] = {start[len] >> (16 - len), len};
        start[len] += 1u << (16 - len);
    }
    return codes;
}

namespace {

void WriteSmallLength(Lh5Writer& w, int len) {
    if (len < 7) {
        w.Bits(static_cast<std::uint32_t>(len), 3);
        return;
    }
    // Length 9 becomes 111, then 11 for the two steps above 7, then the closing 0.
    w.Bits(7, 3);
    for (int i = 7; i < len; ++i)
        w.Bits(1, 1);
    w.Bits(0, 1);
}

} // namespace

void Lh5Writer::Bits(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        // FBitsInLast starts at 8, so the first bit ever written also opens a byte.
        if (FBitsInLast == 8) {
            FBytes.push_back(0);
            FBitsInLast = 0;
        }
        if ((value >> i) & 1)
            FBytes.back() |= static_cast<std::uint8_t>(0x80 >> FBitsInLast);
        ++FBitsInLast;
    }
}

void Lh5Writer::SmallCode(int countBits, const std::vector<int>& lengths, bool zeroRunAfterThird, int zeroRun) {
    Bits(static_cast<std::uint32_t>(lengths.size()), countBits);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        WriteSmallLength(*this, lengths[i]);
        if (zeroRunAfterThird && i == 2) {
            Bits(static_cast<std::uint32_t>(zeroRun), 2);
            // Skips the lengths the run stands for. With a run of 3, i goes from 2 to 5 and the
            // loop goes on at index 6.
            i += static_cast<std::size_t>(zeroRun);
        }
    }
}

void Lh5Writer::SmallSingle(int countBits, int symbol) {
    Bits(0, countBits);
    Bits(static_cast<std::uint32_t>(symbol), countBits);
}

// n is written as given and not compared with the items, which lets a test announce a wrong count.
void Lh5Writer::LiteralItems(int n, const std::vector<std::pair<int, int>>& items, const std::vector<int>& clLengths) {
    Bits(static_cast<std::uint32_t>(n), 9);
    for (const auto& [k, extra] : items) {
        Symbol(clLengths, k);
        if (k == 1)
            Bits(static_cast<std::uint32_t>(extra), 4);
        else if (k == 2)
            Bits(static_cast<std::uint32_t>(extra), 9);
    }
}

void Lh5Writer::LiteralLengths(const std::vector<int>& lengths, const std::vector<int>& clLengths) {
    std::vector<std::pair<int, int>> items;
    // Items 0 to 2 are zero runs, so a real length is stored two higher: length 8 is item 10.
    for (int len : lengths)
        items.emplace_back(len == 0 ? 0 : len + 2, 0);
    LiteralItems(static_cast<int>(lengths.size()), items, clLengths);
}

void Lh5Writer::LiteralSingle(int symbol) {
    Bits(0, 9);
    Bits(static_cast<std::uint32_t>(symbol), 9);
}

void Lh5Writer::Symbol(const std::vector<int>& lengths, int symbol) {
    const auto codes = CanonicalCodes(lengths);
    // A symbol without a code would write no bits and shift the meaning of all that follows, so it
    // is refused.
    if (symbol < 0 || static_cast<std::size_t>(symbol) >= codes.size() || codes[symbol].second == 0)
        throw std::invalid_argument("symbol has no code");
    Bits(codes[symbol].first, codes[symbol].second);
}

std::vector<std::uint8_t> Lh5Writer::Bytes() const {
    return FBytes;
}

// Each set fills the code space exactly, as the decoder demands: 2 * 256 + 508 * 128 = 65536 for
// literals, and 2 * 8192 + 12 * 4096 = 65536 for positions.
StandardCodes::StandardCodes() {
    CodeLengthLengths.assign(19, 0);
    CodeLengthLengths[10] = 1; // item 10 = length 8
    CodeLengthLengths[11] = 1; // item 11 = length 9
    LiteralLengths.assign(510, 9);
    LiteralLengths[0] = LiteralLengths[1] = 8;
    PositionLengths.assign(14, 4);
    PositionLengths[0] = PositionLengths[1] = 3;
    FLiteralCodes = CanonicalCodes(LiteralLengths);
    FPositionCodes = CanonicalCodes(PositionLengths);
}

void StandardCodes::WriteHeader(Lh5Writer& w, std::uint32_t blockSize) const {
    w.Bits(blockSize, 16);
    // Lengths 0..11; the zero run after the third length covers 3..5.
    w.SmallCode(5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, true, 3);
    w.LiteralLengths(LiteralLengths, CodeLengthLengths);
    w.SmallCode(4, PositionLengths, false);
}

void StandardCodes::Literal(Lh5Writer& w, std::uint8_t byte) const {
    w.Bits(FLiteralCodes[byte].first, FLiteralCodes[byte].second);
}

void StandardCodes::Match(Lh5Writer& w, int length, int distance) const {
    // Lengths 3 to 256 map to symbols 256 to 509, right after the 256 byte values.
    const auto& lit = FLiteralCodes[static_cast<std::size_t>(length + 253)];
    w.Bits(lit.first, lit.second);
    if (distance == 0) {
        w.Bits(FPositionCodes[0].first, FPositionCodes[0].second);
        return;
    }
    int j = 1;
    // Finds the number of bits in distance. For 5, j becomes 3, and the rest, 5 - 4 = 1, follows
    // in two bits.
    while ((1 << j) <= distance)
        ++j;
    w.Bits(FPositionCodes[static_cast<std::size_t>(j)].first, FPositionCodes[static_cast<std::size_t>(j)].second);
    if (j > 1)
        w.Bits(static_cast<std::uint32_t>(distance - (1 << (j - 1))), j - 1);
}

std::vector<std::uint8_t> WithPayloadSize(std::int32_t payloadSize, const std::vector<std::uint8_t>& stream) {
    // The unsigned cast lets negative sizes through for tests: -1 gives four 0xFF bytes.
    const auto v = static_cast<std::uint32_t>(payloadSize);
    std::vector<std::uint8_t> out(4 + stream.size());
    for (int k = 0; k < 4; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    std::copy(stream.begin(), stream.end(), out.begin() + 4);
    return out;
}

} // namespace lh5test
