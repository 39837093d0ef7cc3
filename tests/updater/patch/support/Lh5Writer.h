#pragma once

// Hand-made -lh5- streams, for what real encoders never write: single-symbol
// codes in odd places, a block size of 0, invalid code lengths and counts.
// Codes are canonical, as the decoder expects: within each length, codes are
// assigned in symbol order.

#include <cstdint>
#include <utility>
#include <vector>

namespace lh5test {

class Lh5Writer {
public:
    // Appends the low n bits of value, most significant first.
    void Bits(std::uint32_t value, int n);

    // The code-length code (countBits 5, zero run after the third length) or
    // the position code (countBits 4, no zero run). Lengths at and after index
    // lengths.size() are 0. zeroRun is written after the third length when
    // zeroRunAfterThird is set; the lengths it stands for must be 0 and are
    // not written.
    void SmallCode(int countBits, const std::vector<int>& lengths, bool zeroRunAfterThird, int zeroRun = 0);
    // A code given as count 0 and one symbol (countBits wide).
    void SmallSingle(int countBits, int symbol);

    // The literal/length code: count n (9 bits), then items coded with the
    // code-length code whose lengths are clLengths. An item is {k, extra}:
    // k 0 = one zero length, 1 = extra (4 bits) + 3 zeros, 2 = extra (9 bits)
    // + 20 zeros, k >= 3 = length k - 2.
    void LiteralItems(int n, const std::vector<std::pair<int, int>>& items, const std::vector<int>& clLengths);
    // The literal/length lengths as plain items (no zero runs).
    void LiteralLengths(const std::vector<int>& lengths, const std::vector<int>& clLengths);
    void LiteralSingle(int symbol);

    // The canonical code of symbol in the code with these lengths.
    void Symbol(const std::vector<int>& lengths, int symbol);

    // The bytes written, the last one padded with 0 bits.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<std::uint8_t> FBytes;
    int FBitsInLast = 8;
};

// A complete, simple set of codes for test blocks: literal/length symbols 0
// and 1 take 8 bits, all others 9; position symbols 0 and 1 take 3 bits, the
// others 4; the code-length code gives items 10 and 11 one bit each.
struct StandardCodes {
    std::vector<int> CodeLengthLengths;
    std::vector<int> LiteralLengths;
    std::vector<int> PositionLengths;
    StandardCodes();
    // Writes a block header with these codes for blockSize symbols (16 bits; 0 = 65536).
    void WriteHeader(Lh5Writer& w, std::uint32_t blockSize) const;
    void Literal(Lh5Writer& w, std::uint8_t byte) const;
    // A match of length 3..256 copying from distance + 1 bytes back (distance 0..8191).
    void Match(Lh5Writer& w, int length, int distance) const;

private:
    // Code value and length per symbol.
    std::vector<std::pair<std::uint32_t, int>> FLiteralCodes, FPositionCodes;
};

// Canonical code value and length of every symbol of a code with these lengths.
std::vector<std::pair<std::uint32_t, int>> CanonicalCodes(const std::vector<int>& lengths);

// A DecodeLzh5 source: the 4-byte little-endian PayloadSize, then the stream.
std::vector<std::uint8_t> WithPayloadSize(std::int32_t payloadSize, const std::vector<std::uint8_t>& stream);

} // namespace lh5test
