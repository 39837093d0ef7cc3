#include "Lh5Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace updatebuild {

namespace {

constexpr int kWindowSize = 8192;
constexpr int kWindowMask = kWindowSize - 1;
// The farthest match copies from 8191 bytes back (distance field 8190). A copy
// from exactly 8192 back would be valid for a decoder whose window is the full
// 8 KiB, but some LHA decoders keep one byte less.
constexpr int kMaxBack = kWindowSize - 1;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kLiteralAlphabet = 510; // 256 bytes + 254 match lengths
constexpr int kPositionAlphabet = 14; // distance bit lengths 0..13
constexpr int kCodeLengthAlphabet = 19;
constexpr int kMaxCodeLength = 16;

// Blocks are made of chunks of kChunkSymbols symbols: each chunk either joins
// the current block or, when coding it with codes of its own saves more than
// its tables cost, starts the next one. So blocks follow changes in the data
// (the literal area of a difference record, then its command table) and stay
// long where it is uniform. The count field has 16 bits; 0 would mean 65536
// to some decoders and an empty block to others, so blocks stop short of that.
constexpr int kChunkSymbols = 2048;
constexpr int kMaxBlockSymbols = 65535 / kChunkSymbols * kChunkSymbols;
constexpr int kQuickBlockSymbols = 16384;

// Hash chains over 3-byte prefixes (as deflate does): head holds the newest
// position of each hash, prev links every position of the window to the
// previous one with the same hash.
constexpr int kHashBits = 15;
constexpr int kHashSize = 1 << kHashBits;
// The quick effort's lazy matching, for estimates of what a stream costs: a
// chain is followed for at most kQuickChain candidates; a match of kNiceLength
// ends the search; after a match of kMaxLazy or longer the next position is
// not tried for a better one; after kQuickMisses literals in a row only every
// other position is searched.
constexpr int kQuickChain = 8;
constexpr int kNiceLength = 160;
constexpr int kMaxLazy = 64;
constexpr int kGoodLength = 32; // a match this long quarters the chain for the lazy try
constexpr int kQuickMisses = 64;
// A 3-byte match from far back costs more bits than three literals.
constexpr int kTooFarForMinMatch = 4096;

// The full effort parses the input in segments of kSegment bytes: for every
// position the matches of each length that the window offers (the nearest
// distance for each), then the cheapest path of literals and matches through
// the segment, priced by the bits that the symbols have been costing so far.
// A match of kSufficientLength or more is taken as it is and ends the segment;
// long stretches of repeated data then cost no search at each of their bytes.
constexpr int kSegment = 4096;
// Every position is searched, so the chain is shorter than for lazy matching.
constexpr int kOptimalChain = 32;
constexpr int kSufficientLength = 128;
// The counts behind the prices are halved when their sum reaches this, so the
// prices follow the data.
constexpr std::uint32_t kPriceHalfLife = 1 << 15;

// Input kept in one linear buffer: the last kWindowSize bytes already encoded,
// then unencoded input. When it is full, the front is dropped in whole windows,
// so prev[position & kWindowMask] stays valid.
constexpr int kBufferSize = 1 << 18;
constexpr int kLookahead = kMaxMatch + 1;

constexpr int kNone = -(1 << 30);

class TBitWriter {
public:
    explicit TBitWriter(TLh5Encoder::TSink& sink) : m_sink(sink) {}

    // The low n bits of value (n <= 16), most significant first.
    void Put(std::uint32_t value, int n) {
        m_written = true;
        m_acc = (m_acc << n) | (value & ((1u << n) - 1));
        m_count += n;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.push_back(static_cast<std::uint8_t>(m_acc >> m_count));
        }
        if (m_out.size() >= 65536)
            Flush();
    }

    // Seven 0 bits, as LHA's own encoder ends its streams, then 0 bits up to a
    // whole byte; everything goes to the sink. Some decoders (jlha's) need
    // those bits: they drop the last symbol when the stream ends within the
    // bits they read ahead. Nothing is added to an empty stream.
    void Finish() {
        if (m_written)
            Put(0, 7);
        if (m_count > 0)
            Put(0, 8 - m_count);
        Flush();
    }

private:
    void Flush() {
        if (!m_out.empty())
            m_sink(m_out.data(), m_out.size());
        m_out.clear();
    }

    TLh5Encoder::TSink& m_sink;
    std::vector<std::uint8_t> m_out;
    std::uint64_t m_acc = 0;
    int m_count = 0;
    bool m_written = false;
};

struct TCode {
    std::vector<std::uint8_t> Lengths;
    std::vector<std::uint16_t> Codes;
    int Single = -1; // the one symbol of a code sent as "count 0, symbol"
};

// Canonical codes: within each length, codes follow symbol order, starting
// where the shorter lengths left the 16-bit code space.
TCode MakeCode(const std::vector<std::uint32_t>& frequencies) {
    TCode code;
    code.Lengths = HuffmanLengths(frequencies, kMaxCodeLength);
    code.Codes.assign(frequencies.size(), 0);
    if (std::all_of(code.Lengths.begin(), code.Lengths.end(), [](std::uint8_t l) { return l == 0; })) {
        const auto used = std::find_if(frequencies.begin(), frequencies.end(), [](std::uint32_t f) { return f != 0; });
        code.Single = used == frequencies.end() ? 0 : static_cast<int>(used - frequencies.begin());
        return code;
    }
    std::uint32_t count[kMaxCodeLength + 1] = {};
    for (std::uint8_t l : code.Lengths)
        ++count[l];
    std::uint32_t start[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= kMaxCodeLength; ++l)
        start[l + 1] = start[l] + (count[l] << (kMaxCodeLength - l));
    for (std::size_t s = 0; s < code.Lengths.size(); ++s) {
        const int l = code.Lengths[s];
        if (l == 0)
            continue;
        code.Codes[s] = static_cast<std::uint16_t>(start[l] >> (kMaxCodeLength - l));
        start[l] += 1u << (kMaxCodeLength - l);
    }
    return code;
}

int BitLength(unsigned value) {
    int n = 0;
    while (value != 0) {
        ++n;
        value >>= 1;
    }
    return n;
}

// The code-length code or the position code: a count of lengths, the lengths
// (0..6 in 3 bits, 7 and more as that many minus 4 one bits after "111" and a
// closing 0), for the code-length code a 2-bit run of zero lengths after the
// third length; or a count of 0 and the single symbol.
void WriteSmallCode(TBitWriter& bits, const TCode& code, int countBits, bool zeroRunAfterThird) {
    if (code.Single >= 0) {
        bits.Put(0, countBits);
        bits.Put(static_cast<std::uint32_t>(code.Single), countBits);
        return;
    }
    int n = static_cast<int>(code.Lengths.size());
    while (n > 0 && code.Lengths[static_cast<std::size_t>(n - 1)] == 0)
        --n;
    bits.Put(static_cast<std::uint32_t>(n), countBits);
    for (int i = 0; i < n;) {
        const int length = code.Lengths[static_cast<std::size_t>(i++)];
        if (length <= 6)
            bits.Put(static_cast<std::uint32_t>(length), 3);
        else
            bits.Put((1u << (length - 3)) - 2, length - 3);
        if (zeroRunAfterThird && i == 3) {
            int zeros = 0;
            while (zeros < 3 && i < n && code.Lengths[static_cast<std::size_t>(i)] == 0) {
                ++zeros;
                ++i;
            }
            bits.Put(static_cast<std::uint32_t>(zeros), 2);
        }
    }
}

// The items that send the literal/length lengths in the code-length code:
// 0 = one zero length, 1 = 3..18 zeros (4 more bits), 2 = 20..531 zeros
// (9 more bits), k >= 3 = length k - 2. A run of 19 zeros is sent as a
// single zero and a run of 18.
struct TLengthItem {
    std::uint8_t Item;
    std::uint16_t Extra;
};

std::vector<TLengthItem> LengthItems(const std::vector<std::uint8_t>& lengths, int n) {
    std::vector<TLengthItem> items;
    for (int i = 0; i < n;) {
        const int length = lengths[static_cast<std::size_t>(i++)];
        if (length != 0) {
            items.push_back({static_cast<std::uint8_t>(length + 2), 0});
            continue;
        }
        int run = 1;
        while (i < n && lengths[static_cast<std::size_t>(i)] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            items.insert(items.end(), static_cast<std::size_t>(run), TLengthItem{0, 0});
        } else if (run <= 18) {
            items.push_back({1, static_cast<std::uint16_t>(run - 3)});
        } else if (run == 19) {
            items.push_back({0, 0});
            items.push_back({1, 15});
        } else {
            items.push_back({2, static_cast<std::uint16_t>(run - 20)});
        }
    }
    return items;
}

} // namespace

std::vector<std::uint8_t> HuffmanLengths(const std::vector<std::uint32_t>& frequencies, int maxLength) {
    const std::size_t n = frequencies.size();
    std::vector<std::uint8_t> lengths(n, 0);
    std::vector<int> symbols;
    for (std::size_t s = 0; s < n; ++s)
        if (frequencies[s] != 0)
            symbols.push_back(static_cast<int>(s));
    if (symbols.size() < 2)
        return lengths;

    // Huffman's tree by the two-queue method: leaves sorted by frequency, and
    // the inner nodes, which are made in rising weight order.
    std::stable_sort(symbols.begin(), symbols.end(), [&](int a, int b) {
        return frequencies[static_cast<std::size_t>(a)] < frequencies[static_cast<std::size_t>(b)];
    });
    const std::size_t leaves = symbols.size();
    std::vector<std::uint64_t> weight(2 * leaves - 1);
    std::vector<std::size_t> parent(2 * leaves - 1, 0);
    for (std::size_t i = 0; i < leaves; ++i)
        weight[i] = frequencies[static_cast<std::size_t>(symbols[i])];
    std::size_t nextLeaf = 0;
    std::size_t nextInner = leaves;
    for (std::size_t made = leaves; made < 2 * leaves - 1; ++made) {
        std::size_t pick[2];
        for (std::size_t& p : pick) {
            if (nextLeaf < leaves && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
                p = nextLeaf++;
            else
                p = nextInner++;
        }
        weight[made] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = made;
    }
    // Depths from the root (the last node) down; leaves deeper than the limit
    // are counted at the limit and the counts are then mended below.
    std::vector<int> depth(2 * leaves - 1, 0);
    std::vector<std::uint32_t> perLength(static_cast<std::size_t>(maxLength) + 1, 0);
    for (std::size_t i = 2 * leaves - 1; i-- > 0;) {
        if (i != 2 * leaves - 2)
            depth[i] = depth[parent[i]] + 1;
        if (i < leaves)
            ++perLength[static_cast<std::size_t>(std::min(depth[i], maxLength))];
    }
    // Kraft sum in units of 2^-maxLength. Clamping only adds to it; while it is
    // above one, take a code from the longest length and split a shorter code
    // into two of the next length (LHA's own repair).
    const std::uint64_t full = std::uint64_t{1} << maxLength;
    std::uint64_t sum = 0;
    for (int l = 1; l <= maxLength; ++l)
        sum += static_cast<std::uint64_t>(perLength[static_cast<std::size_t>(l)]) << (maxLength - l);
    while (sum > full) {
        --perLength[static_cast<std::size_t>(maxLength)];
        for (int l = maxLength - 1; l > 0; --l) {
            if (perLength[static_cast<std::size_t>(l)] != 0) {
                --perLength[static_cast<std::size_t>(l)];
                perLength[static_cast<std::size_t>(l + 1)] += 2;
                break;
            }
        }
        --sum;
    }
    // The shortest codes go to the most frequent symbols.
    std::size_t next = leaves;
    for (int l = 1; l <= maxLength; ++l)
        for (std::uint32_t k = 0; k < perLength[static_cast<std::size_t>(l)]; ++k)
            lengths[static_cast<std::size_t>(symbols[--next])] = static_cast<std::uint8_t>(l);
    return lengths;
}

struct TLh5Encoder::TState {
    // The input buffer is left uninitialised: only bytes that were written
    // into it are ever read, and a short input touches few of its pages.
    TState(TSink s, TLh5Effort effort)
        : Sink(std::move(s)), Bits(Sink), Buffer(new std::uint8_t[kBufferSize]), Optimal(effort == TLh5Effort::Full),
          MaxChain(Optimal ? kOptimalChain : kQuickChain) {
        Head.assign(kHashSize, kNone);
        Prev.assign(kWindowSize, kNone);
        Symbols.reserve(kMaxBlockSymbols);
        Distances.reserve(kMaxBlockSymbols);
    }

    TSink Sink;
    TBitWriter Bits;

    std::unique_ptr<std::uint8_t[]> Buffer;
    const bool Optimal; // the segment parse, else lazy matching
    const int MaxChain;
    int Pos = 0; // next position to encode
    int End = 0; // end of the input in Buffer
    std::vector<int> Head;
    std::vector<int> Prev;
    int Inserted = 0; // positions below this are in the hash chains

    // The match found at the previous position, waiting for the lazy check.
    bool PendingLiteral = false;
    int PendingLength = 0;
    int PendingDistance = 0;
    int Misses = 0; // literals since the last match

    // The current block: literal/length symbols, and the distance field of
    // each match, in order.
    std::vector<std::uint16_t> Symbols;
    std::vector<std::uint16_t> Distances;
    std::vector<std::uint32_t> LiteralFrequency = std::vector<std::uint32_t>(kLiteralAlphabet, 0);
    std::vector<std::uint32_t> PositionFrequency = std::vector<std::uint32_t>(kPositionAlphabet, 0);
    // What the symbols have cost so far, for the segment parse.
    std::vector<std::uint32_t> LiteralCount = std::vector<std::uint32_t>(kLiteralAlphabet, 0);
    std::vector<std::uint32_t> PositionCount = std::vector<std::uint32_t>(kPositionAlphabet, 0);
    std::uint32_t LiteralTotal = 0;
    std::uint32_t PositionTotal = 0;
    std::vector<float> LiteralPrice = std::vector<float>(kLiteralAlphabet, 0);
    std::vector<float> PositionPrice = std::vector<float>(kPositionAlphabet, 0);
    // The segment parse's cheapest cost to each position and the step that
    // reaches it (length 1: a literal).
    std::vector<float> Cost;
    std::vector<std::uint16_t> StepLength;
    std::vector<std::uint16_t> StepDistance;
    std::vector<std::size_t> Path;
    // Room for the matches of one position (made once: a local array of
    // pairs would be cleared at every search).
    std::vector<std::pair<int, int>> Found = std::vector<std::pair<int, int>>(kMaxMatch);
    // The frequencies of the block without its last chunk.
    std::vector<std::uint32_t> ChunkLiteral;
    std::vector<std::uint32_t> ChunkPosition;

    bool Finished = false;

    int HashAt(int p) const {
        const std::uint8_t* b = &Buffer[static_cast<std::size_t>(p)];
        return static_cast<int>(
            ((static_cast<std::uint32_t>(b[0]) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2]) * 2654435761u) >>
            (32 - kHashBits));
    }

    // Puts every position below `upTo` that has three bytes into the chains.
    void InsertUpTo(int upTo) {
        const int last = std::min(upTo, End - kMinMatch + 1);
        for (; Inserted < last; ++Inserted) {
            const int h = HashAt(Inserted);
            Prev[static_cast<std::size_t>(Inserted & kWindowMask)] = Head[static_cast<std::size_t>(h)];
            Head[static_cast<std::size_t>(h)] = Inserted;
        }
        Inserted = std::max(Inserted, std::min(upTo, End));
    }

    // Longest earlier match at p (p itself is not in the chains yet), at most
    // `available` bytes long; returns its length (0 when shorter than 3).
    int LongestMatch(int p, int available, int chain, int& distance) {
        const int maxLength = std::min(kMaxMatch, available);
        std::pair<int, int>* const found = Found.data();
        const int count = Matches(p, maxLength, chain, std::min(maxLength, kNiceLength), found);
        if (count == 0)
            return 0;
        const auto [best, nearest] = found[count - 1];
        if (best == kMinMatch && nearest >= kTooFarForMinMatch)
            return 0;
        distance = nearest;
        return best;
    }

    // Earlier matches at p (length, distance), each longer than the one
    // before and the nearest of its length, at most maxLength long, from at
    // most `chain` candidates; a match of `enough` ends the search. Returns
    // how many.
    int Matches(int p, int maxLength, int chain, int enough, std::pair<int, int>* found) const {
        if (maxLength < kMinMatch)
            return 0;
        const int limit = p - kMaxBack;
        const std::uint8_t* const here = &Buffer[static_cast<std::size_t>(p)];
        int best = kMinMatch - 1;
        int count = 0;
        int candidate = Head[static_cast<std::size_t>(HashAt(p))];
        while (candidate >= limit && candidate >= 0 && chain-- > 0) {
            const std::uint8_t* const there = &Buffer[static_cast<std::size_t>(candidate)];
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                int length = 2;
                while (length < maxLength && there[length] == here[length])
                    ++length;
                if (length > best) {
                    best = length;
                    found[count++] = {length, p - candidate - 1};
                    if (length >= enough)
                        break;
                }
            }
            candidate = Prev[static_cast<std::size_t>(candidate & kWindowMask)];
        }
        return count;
    }

    // Prices in bits from the counts so far (each symbol as if it had been
    // seen half a time more, so that unseen ones are dear but not impossible).
    void UpdatePrices() {
        for (auto [count, price] :
             {std::pair{&LiteralCount, &LiteralPrice}, std::pair{&PositionCount, &PositionPrice}}) {
            const double total = std::accumulate(count->begin(), count->end(), 0.0) + 0.5 * count->size();
            for (std::size_t s = 0; s < count->size(); ++s)
                (*price)[s] = static_cast<float>(std::log2(total / ((*count)[s] + 0.5)));
        }
    }

    float MatchPrice(int length, int distance) const {
        const int j = BitLength(static_cast<unsigned>(distance));
        return LiteralPrice[static_cast<std::size_t>(length + 253)] + PositionPrice[static_cast<std::size_t>(j)] +
               static_cast<float>(std::max(0, j - 1));
    }

    static void Count(std::vector<std::uint32_t>& counts, std::uint32_t& total, std::size_t symbol) {
        ++counts[symbol];
        if (++total < kPriceHalfLife)
            return;
        total = 0;
        for (std::uint32_t& c : counts)
            total += c /= 2;
    }

    // The cheapest parse of the segment from Pos to end (see kSegment).
    void ParseSegment(int end) {
        const int start = Pos;
        const int n = end - start;
        UpdatePrices();
        Cost.assign(static_cast<std::size_t>(n) + 1, std::numeric_limits<float>::infinity());
        StepLength.assign(static_cast<std::size_t>(n) + 1, 0);
        StepDistance.assign(static_cast<std::size_t>(n) + 1, 0);
        Cost[0] = 0;
        std::pair<int, int>* const found = Found.data();
        int stop = n;
        std::pair<int, int> sufficient{0, 0};
        for (int k = 0; k < n; ++k) {
            const int p = start + k;
            const auto at = static_cast<std::size_t>(k);
            InsertUpTo(p);
            const float literal = Cost[at] + LiteralPrice[Buffer[static_cast<std::size_t>(p)]];
            if (literal < Cost[at + 1]) {
                Cost[at + 1] = literal;
                StepLength[at + 1] = 1;
            }
            const int maxLength = std::min(kMaxMatch, end - p);
            const int count = Matches(p, maxLength, MaxChain, maxLength, found);
            if (count > 0 && found[count - 1].first >= kSufficientLength) {
                stop = k;
                sufficient = found[count - 1];
                break;
            }
            int length = kMinMatch;
            for (int m = 0; m < count; ++m) {
                for (; length <= found[m].first; ++length) {
                    const float cost = Cost[at] + MatchPrice(length, found[m].second);
                    const auto to = at + static_cast<std::size_t>(length);
                    if (cost < Cost[to]) {
                        Cost[to] = cost;
                        StepLength[to] = static_cast<std::uint16_t>(length);
                        StepDistance[to] = static_cast<std::uint16_t>(found[m].second);
                    }
                }
            }
        }
        // The steps from the end back to the start, then sent in order.
        Path.clear();
        for (int k = stop; k > 0; k -= StepLength[static_cast<std::size_t>(k)])
            Path.push_back(static_cast<std::size_t>(k));
        for (auto it = Path.rbegin(); it != Path.rend(); ++it) {
            const std::size_t to = *it;
            const int length = StepLength[to];
            if (length == 1)
                PricedLiteral(Buffer[static_cast<std::size_t>(start) + to - 1]);
            else
                PricedMatch(length, StepDistance[to]);
        }
        Pos = start + stop;
        if (sufficient.first != 0) {
            PricedMatch(sufficient.first, sufficient.second);
            Pos += sufficient.first;
        }
    }

    void PricedLiteral(std::uint8_t byte) {
        Count(LiteralCount, LiteralTotal, byte);
        Literal(byte);
    }

    void PricedMatch(int length, int distance) {
        Count(LiteralCount, LiteralTotal, static_cast<std::size_t>(length + 253));
        Count(PositionCount, PositionTotal, static_cast<std::size_t>(BitLength(static_cast<unsigned>(distance))));
        Match(length, distance);
    }

    void Literal(std::uint8_t byte) {
        Symbols.push_back(byte);
        ++LiteralFrequency[byte];
        ChunkDone();
    }

    void Match(int length, int distance) {
        const int symbol = length + 253;
        Symbols.push_back(static_cast<std::uint16_t>(symbol));
        Distances.push_back(static_cast<std::uint16_t>(distance));
        ++LiteralFrequency[static_cast<std::size_t>(symbol)];
        ++PositionFrequency[static_cast<std::size_t>(BitLength(static_cast<unsigned>(distance)))];
        ChunkDone();
    }

    // Encodes whole segments while a full lookahead follows them, or all
    // positions at the end of the input.
    void Encode(bool final) {
        if (!Optimal) {
            EncodeLazy(final);
            return;
        }
        while (Pos < End && (final || End - Pos >= kSegment + kLookahead))
            ParseSegment(std::min(End, Pos + kSegment));
    }

    // Lazy matching: a match is taken unless the next position has a longer
    // one. Where no match has been found for a while (data that does not
    // compress), only every other position is searched.
    void EncodeLazy(bool final) {
        while (true) {
            const int available = End - Pos;
            if (available <= 0 || (!final && available < kLookahead))
                return;
            InsertUpTo(Pos);
            int distance = 0;
            int length = 0;
            const bool skipped = Misses >= kQuickMisses && (Pos & 1) != 0;
            if (PendingLength < kMaxLazy && !skipped) {
                const int chain = PendingLength >= kGoodLength ? std::max(1, MaxChain / 4) : MaxChain;
                length = LongestMatch(Pos, available, chain, distance);
            }
            if (PendingLiteral && PendingLength >= kMinMatch && length <= PendingLength) {
                // The match that starts one byte back is at least as good:
                // take it, and skip the positions it covers.
                Match(PendingLength, PendingDistance);
                Misses = 0;
                const int matchEnd = Pos - 1 + PendingLength;
                InsertUpTo(matchEnd);
                Pos = matchEnd;
                PendingLiteral = false;
                PendingLength = 0;
            } else if (PendingLiteral) {
                // The byte one back goes out alone; the match here waits for
                // the next position's check.
                Literal(Buffer[static_cast<std::size_t>(Pos - 1)]);
                ++Misses;
                PendingLength = length;
                PendingDistance = distance;
                ++Pos;
            } else {
                PendingLiteral = true;
                PendingLength = length;
                PendingDistance = distance;
                ++Pos;
            }
        }
    }

    // Drops whole windows from the front of the buffer so that new input fits.
    void Slide() {
        const int keepFrom = std::max(0, std::min(Pos, Inserted) - kWindowSize - 1);
        const int shift = keepFrom & ~kWindowMask;
        if (shift == 0)
            return;
        std::memmove(Buffer.get(), Buffer.get() + shift, static_cast<std::size_t>(End - shift));
        Pos -= shift;
        End -= shift;
        Inserted -= shift;
        for (int& h : Head)
            h = h >= shift ? h - shift : kNone;
        for (int& p : Prev)
            p = p >= shift ? p - shift : kNone;
    }

    // At the end of each chunk: whether it joins the block or starts the next.
    void ChunkDone() {
        const std::size_t size = Symbols.size();
        if (size % kChunkSymbols != 0)
            return;
        // The quick effort sends fixed blocks of 16384 symbols, as the block
        // choice costs more time than its estimates need.
        if (size == kMaxBlockSymbols || (!Optimal && size == kQuickBlockSymbols)) {
            SendBlock(size, LiteralFrequency, PositionFrequency);
            return;
        }
        if (!Optimal)
            return;
        if (size == kChunkSymbols) {
            ChunkLiteral = LiteralFrequency;
            ChunkPosition = PositionFrequency;
            return;
        }
        // ChunkLiteral and ChunkPosition count the block without this chunk.
        std::vector<std::uint32_t> chunkLiteral(LiteralFrequency);
        std::vector<std::uint32_t> chunkPosition(PositionFrequency);
        for (std::size_t s = 0; s < chunkLiteral.size(); ++s)
            chunkLiteral[s] -= ChunkLiteral[s];
        for (std::size_t s = 0; s < chunkPosition.size(); ++s)
            chunkPosition[s] -= ChunkPosition[s];
        const std::uint64_t joined = CodedBits(LiteralFrequency, PositionFrequency);
        const std::uint64_t apart = CodedBits(ChunkLiteral, ChunkPosition) + CodedBits(chunkLiteral, chunkPosition);
        if (apart < joined) {
            SendBlock(size - kChunkSymbols, ChunkLiteral, ChunkPosition);
            LiteralFrequency = chunkLiteral;
            PositionFrequency = chunkPosition;
        }
        ChunkLiteral = LiteralFrequency;
        ChunkPosition = PositionFrequency;
    }

    // About the bits of a block with these frequencies: its symbols at their
    // entropy and its tables (the extra bits of distances are the same
    // however the blocks are cut, and are left out).
    static std::uint64_t CodedBits(const std::vector<std::uint32_t>& literal,
                                   const std::vector<std::uint32_t>& position) {
        std::uint64_t bits = 16 + 5 + 9 + 4 + 19 * 3;
        double symbolBits = 0;
        for (const auto* frequencies : {&literal, &position}) {
            const double total = std::accumulate(frequencies->begin(), frequencies->end(), 0.0);
            for (const std::uint32_t f : *frequencies) {
                if (f != 0) {
                    symbolBits += f * std::log2(total / f);
                    bits += 4;
                }
            }
        }
        return bits + static_cast<std::uint64_t>(symbolBits);
    }

    // Sends the first `count` symbols as a block with the given frequencies.
    void SendBlock(std::size_t count, const std::vector<std::uint32_t>& literalFrequency,
                   const std::vector<std::uint32_t>& positionFrequency) {
        if (count == 0)
            return;
        const TCode literal = MakeCode(literalFrequency);
        const TCode position = MakeCode(positionFrequency);

        Bits.Put(static_cast<std::uint32_t>(count), 16);
        if (literal.Single >= 0) {
            // A code-length code of one symbol (never used), then the single
            // literal/length symbol.
            Bits.Put(0, 5);
            Bits.Put(0, 5);
            Bits.Put(0, 9);
            Bits.Put(static_cast<std::uint32_t>(literal.Single), 9);
        } else {
            int n = kLiteralAlphabet;
            while (n > 0 && literal.Lengths[static_cast<std::size_t>(n - 1)] == 0)
                --n;
            const std::vector<TLengthItem> items = LengthItems(literal.Lengths, n);
            std::vector<std::uint32_t> itemFrequency(kCodeLengthAlphabet, 0);
            for (const TLengthItem& item : items)
                ++itemFrequency[item.Item];
            const TCode lengthCode = MakeCode(itemFrequency);
            WriteSmallCode(Bits, lengthCode, 5, true);
            Bits.Put(static_cast<std::uint32_t>(n), 9);
            for (const TLengthItem& item : items) {
                if (lengthCode.Single < 0)
                    Bits.Put(lengthCode.Codes[item.Item], lengthCode.Lengths[item.Item]);
                if (item.Item == 1)
                    Bits.Put(item.Extra, 4);
                else if (item.Item == 2)
                    Bits.Put(item.Extra, 9);
            }
        }
        WriteSmallCode(Bits, position, 4, false);

        std::size_t match = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint16_t symbol = Symbols[k];
            if (literal.Single < 0)
                Bits.Put(literal.Codes[symbol], literal.Lengths[symbol]);
            if (symbol < 256)
                continue;
            const unsigned distance = Distances[match++];
            const int j = BitLength(distance);
            if (position.Single < 0)
                Bits.Put(position.Codes[static_cast<std::size_t>(j)], position.Lengths[static_cast<std::size_t>(j)]);
            if (j > 1)
                Bits.Put(distance - (1u << (j - 1)), j - 1);
        }

        Symbols.erase(Symbols.begin(), Symbols.begin() + static_cast<std::ptrdiff_t>(count));
        Distances.erase(Distances.begin(), Distances.begin() + static_cast<std::ptrdiff_t>(match));
        if (Symbols.empty()) {
            std::fill(LiteralFrequency.begin(), LiteralFrequency.end(), 0);
            std::fill(PositionFrequency.begin(), PositionFrequency.end(), 0);
        }
    }
};

TLh5Encoder::TLh5Encoder(TSink sink, TLh5Effort effort) : m_state(std::make_unique<TState>(std::move(sink), effort)) {}

TLh5Encoder::~TLh5Encoder() = default;

void TLh5Encoder::Write(const std::uint8_t* data, std::size_t size) {
    TState& s = *m_state;
    while (size > 0) {
        if (s.End == kBufferSize)
            s.Slide();
        const std::size_t room = static_cast<std::size_t>(kBufferSize - s.End);
        const std::size_t take = std::min(room, size);
        std::memcpy(s.Buffer.get() + s.End, data, take);
        s.End += static_cast<int>(take);
        data += take;
        size -= take;
        s.Encode(false);
    }
}

void TLh5Encoder::Finish() {
    TState& s = *m_state;
    if (s.Finished)
        return;
    s.Finished = true;
    s.Encode(true);
    if (s.PendingLiteral) {
        // The last position's own match search found nothing better, or there
        // was no position after it.
        if (s.PendingLength >= kMinMatch)
            s.Match(s.PendingLength, s.PendingDistance);
        else
            s.Literal(s.Buffer[static_cast<std::size_t>(s.Pos - 1)]);
        s.PendingLiteral = false;
    }
    s.SendBlock(s.Symbols.size(), s.LiteralFrequency, s.PositionFrequency);
    s.Bits.Finish();
}

std::vector<std::uint8_t> EncodeLh5(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    TLh5Encoder encoder([&out](const std::uint8_t* bytes, std::size_t n) { out.insert(out.end(), bytes, bytes + n); });
    encoder.Write(data, size);
    encoder.Finish();
    return out;
}

std::vector<std::uint8_t> EncodeLh5(const std::vector<std::uint8_t>& data) {
    return EncodeLh5(data.data(), data.size());
}

} // namespace updatebuild
