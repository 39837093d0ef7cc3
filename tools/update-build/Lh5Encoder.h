#pragma once

// Encoder for the LHA method -lh5-: LZSS over an 8 KiB window, whose literals,
// match lengths and match positions are coded per block with static Huffman
// codes sent at the start of the block.
//
// Stream layout (bits are written most significant first):
//   block:  symbol count (16 bits, 1..65535)
//           code-length code: count n (5 bits), n lengths (3 bits, or 7+
//             written as 1110, 11110, ...), a 2-bit zero run after the third;
//             or n = 0 and a single symbol (5 bits)
//           literal/length code: count n (9 bits), n items in the code-length
//             code (0: one zero length, 1 + 4 bits: 3..18 zeros, 2 + 9 bits:
//             20..531 zeros, k >= 3: length k - 2); or 0 and one symbol (9 bits)
//           position code: as the code-length code, 4-bit fields, no zero run
//           symbols: 0..255 literal byte, 256..509 match of length sym - 253,
//             followed by the position symbol j (distance d: 0 for d = 0,
//             else the bit length of d) and the j - 1 low bits of d; the match
//             copies from d + 1 bytes back.
// Every code is canonical (codes of one length assigned in symbol order) and
// fills the 16-bit code space exactly, with no code longer than 16 bits.
//
// The output carries no size: the reader is told the decoded size. An empty
// input gives an empty stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace updatebuild {

// How the encoder chooses its matches: Full finds the cheapest parse of each
// segment of the input (see Lh5Encoder.cpp); Quick matches lazily with a
// short search, several times faster, for estimating what a stream costs.
enum class TLh5Effort { Full, Quick };

class TLh5Encoder {
public:
    // Receives the compressed bytes in order, in pieces of any size.
    using TSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

    explicit TLh5Encoder(TSink sink, TLh5Effort effort = TLh5Effort::Full);
    ~TLh5Encoder();
    TLh5Encoder(const TLh5Encoder&) = delete;
    TLh5Encoder& operator=(const TLh5Encoder&) = delete;

    // Feeds input; may be called any number of times with pieces of any size.
    void Write(const std::uint8_t* data, std::size_t size);
    // Encodes what is left and flushes the last bits, followed by 7 to 14 0
    // bits that end on a whole byte. The encoder takes no input afterwards.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

// The whole -lh5- stream of data.
std::vector<std::uint8_t> EncodeLh5(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> EncodeLh5(const std::vector<std::uint8_t>& data);

// Code lengths of at most maxLength bits for the given symbol frequencies:
// symbols with frequency 0 get length 0. With two or more used symbols the
// lengths fill the code space exactly (sum of 2^-length is 1); a single used
// symbol gets length 0 too, since the format sends such a code as that symbol
// alone. Exposed for tests.
std::vector<std::uint8_t> HuffmanLengths(const std::vector<std::uint32_t>& frequencies, int maxLength);

} // namespace updatebuild
