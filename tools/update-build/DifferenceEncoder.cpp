#include "DifferenceEncoder.h"

#include "Crc32.h"
#include "Lh5Encoder.h"

#include <algorithm>
#include <cstring>

namespace updatebuild {

namespace {

// --- Lining the files up ---------------------------------------------------
//
// Anchors are places where new and old hold the same kAnchorWindow bytes.
// Both files are sampled at the same content-defined points (where a rolling
// hash of the window has its low bits zero), so an insertion or deletion does
// not move the sampling grid of the unchanged bytes around it. Each sample of
// the new file is looked up among the old file's samples; of several equal
// windows (runs of zeros, repeated tables) the one that agrees longest wins,
// and among equals the one nearest to the current alignment.

constexpr std::size_t kAnchorWindow = 32;
constexpr std::uint64_t kHashBase = 0x100000001B3ull;
constexpr int kMaxAnchorCandidates = 16;
// Of several old places with the sample's window, the one that agrees with
// the new file for longest (up to this many bytes) is taken: copied stretches
// inside a file repeat a window, but rarely for long.
constexpr std::size_t kAnchorReach = 4096;
// An anchor only counts as a place to cut when the files agree for at least
// this long after it, so that a stray equal window does not pair blocks.
constexpr std::size_t kSolidAnchor = 1024;
// Anchors count only in runs of this many with the same alignment.
constexpr std::size_t kAnchorRun = 3;

struct TAnchor {
    std::size_t New;
    std::size_t Old;
};

class TRollingHash {
public:
    TRollingHash() {
        m_outFactor = 1;
        for (std::size_t i = 1; i < kAnchorWindow; ++i)
            m_outFactor *= kHashBase;
    }
    std::uint64_t Start(const std::uint8_t* p) const {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < kAnchorWindow; ++i)
            h = h * kHashBase + p[i];
        return h;
    }
    std::uint64_t Roll(std::uint64_t h, std::uint8_t out, std::uint8_t in) const {
        return (h - out * m_outFactor) * kHashBase + in;
    }

private:
    std::uint64_t m_outFactor;
};

bool Sampled(std::uint64_t h, std::uint64_t mask) {
    return ((h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull >> 40 & mask) == 0;
}

std::size_t CommonForward(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            break;
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

std::vector<TAnchor> FindAnchors(const std::uint8_t* oldFile, std::size_t oldSize, const std::uint8_t* newFile,
                                 std::size_t newSize) {
    std::vector<TAnchor> anchors;
    if (oldSize < kAnchorWindow || newSize < kAnchorWindow)
        return anchors;
    // About one sample per 64 bytes, fewer for very large files (at most
    // about four million samples of the old file).
    std::uint64_t mask = 63;
    while ((oldSize / (mask + 1)) > (std::size_t{1} << 22))
        mask = mask * 2 + 1;

    const TRollingHash rolling;
    std::vector<std::pair<std::uint64_t, std::size_t>> oldSamples;
    oldSamples.reserve(oldSize / (mask + 1) + 16);
    std::uint64_t h = rolling.Start(oldFile);
    for (std::size_t p = 0;; ++p) {
        if (Sampled(h, mask))
            oldSamples.emplace_back(h, p);
        if (p + kAnchorWindow >= oldSize)
            break;
        h = rolling.Roll(h, oldFile[p], oldFile[p + kAnchorWindow]);
    }
    std::sort(oldSamples.begin(), oldSamples.end());

    std::ptrdiff_t delta = 0; // old position minus new position of the last anchor
    h = rolling.Start(newFile);
    for (std::size_t p = 0;; ++p) {
        if (Sampled(h, mask)) {
            auto it = std::lower_bound(oldSamples.begin(), oldSamples.end(), std::make_pair(h, std::size_t{0}));
            const std::size_t expected =
                static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, delta + static_cast<std::ptrdiff_t>(p)));
            std::size_t best = SIZE_MAX;
            std::size_t bestLength = 0;
            std::size_t bestDistance = SIZE_MAX;
            for (int k = 0; it != oldSamples.end() && it->first == h && k < kMaxAnchorCandidates; ++it, ++k) {
                const std::size_t o = it->second;
                const std::size_t length =
                    CommonForward(oldFile + o, newFile + p, std::min({kAnchorReach, oldSize - o, newSize - p}));
                if (length < kAnchorWindow)
                    continue;
                const std::size_t distance = o > expected ? o - expected : expected - o;
                if (length > bestLength || (length == bestLength && distance < bestDistance)) {
                    best = o;
                    bestLength = length;
                    bestDistance = distance;
                }
            }
            // Only where the files agree for a good stretch (or to an end) is
            // an anchor a place to cut.
            if (best != SIZE_MAX &&
                (bestLength >= kSolidAnchor || best + bestLength == oldSize || p + bestLength == newSize)) {
                anchors.push_back({p, best});
                delta = static_cast<std::ptrdiff_t>(best) - static_cast<std::ptrdiff_t>(p);
            }
        }
        if (p + kAnchorWindow >= newSize)
            break;
        h = rolling.Roll(h, newFile[p], newFile[p + kAnchorWindow]);
    }
    // A stretch that the files share yields a run of anchors with one
    // alignment; a lone anchor is more likely a window that repeats inside
    // the file (a copied table, a run of zeros) and would pair the wrong blocks.
    std::vector<TAnchor> kept;
    for (std::size_t begin = 0, end = 0; begin < anchors.size(); begin = end) {
        const auto alignment = [&](std::size_t k) { return anchors[k].Old - anchors[k].New; };
        end = begin + 1;
        while (end < anchors.size() && alignment(end) == alignment(begin))
            ++end;
        if (end - begin >= kAnchorRun)
            kept.insert(kept.end(), anchors.begin() + static_cast<std::ptrdiff_t>(begin),
                        anchors.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return kept;
}

// --- Writing records ---------------------------------------------------------

struct TCommand {
    std::uint16_t Count;
    std::uint32_t OldPos; // 1-based
    std::uint32_t NewPos; // 1-based
    bool operator==(const TCommand&) const = default;
};

class TBodyWriter {
public:
    std::vector<std::uint8_t> Bytes;

    void Byte(std::uint8_t v) { Bytes.push_back(v); }
    void UInt16(std::uint16_t v) {
        Bytes.push_back(static_cast<std::uint8_t>(v));
        Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void UInt32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Size(std::size_t v) { UInt32(static_cast<std::uint32_t>(v)); }
    void Append(const std::uint8_t* p, std::size_t n) { Bytes.insert(Bytes.end(), p, p + n); }

    // A patch record: literal area, then the commands.
    void PatchRecord(std::size_t oldBlockSize, std::uint32_t newCrc, std::uint32_t oldCrc,
                     const std::vector<std::uint8_t>& literal, const std::vector<TCommand>& commands);

    // A literal record: the old block is skipped, the new bytes come as they are.
    void LiteralRecord(std::size_t oldBlockSize, const std::uint8_t* literal, std::size_t size) {
        Size(oldBlockSize);
        Byte(0);
        Size(size);
        if (size == 0)
            return;
        UInt32(patch::Crc32(literal, size));
        Append(literal, size);
    }
};

void TBodyWriter::PatchRecord(std::size_t oldBlockSize, std::uint32_t newCrc, std::uint32_t oldCrc,
                              const std::vector<std::uint8_t>& literal, const std::vector<TCommand>& commands) {
    Size(oldBlockSize);
    Byte(1);
    UInt32(newCrc);
    UInt32(oldCrc);
    Size(literal.size());
    Size(10 * commands.size());
    Append(literal.data(), literal.size());
    for (const TCommand& command : commands) {
        UInt16(command.Count);
        UInt32(command.OldPos);
        UInt32(command.NewPos);
    }
}

// About what -lh5- makes of bytes on their own.
std::size_t Lh5Size(const std::vector<std::uint8_t>& bytes) {
    std::size_t size = 0;
    TLh5Encoder encoder([&size](const std::uint8_t*, std::size_t n) { size += n; }, TLh5Effort::Quick);
    encoder.Write(bytes.data(), bytes.size());
    encoder.Finish();
    return size;
}

constexpr std::size_t kPatchRecordHeader = 4 + 1 + 4 + 4 + 4 + 4;
constexpr std::size_t kLiteralRecordHeader = 4 + 1 + 4 + 4;
constexpr std::size_t kCommandSize = 10;

// --- Matching one block --------------------------------------------------------
//
// Within a record the new block is matched against its old block greedily:
// at each new position the old block is searched through hash chains over
// every old position (keyed by the next kHashedBytes bytes), the candidates are
// extended forward and back into the pending literal bytes, and the longest
// wins. The place where the previous copy would continue is tried first; it
// catches bytes changed in place with a shorter minimum, since such a copy
// needs no search to be found again.

constexpr std::size_t kHashedBytes = 8;
constexpr int kHashBits = 20;
constexpr int kMaxChain = 48;
constexpr std::size_t kMaxCount = 65535;

// The shortest copies worth a command: a copy command costs 10 bytes before
// compression, so shorter matches are cheaper as literal bytes.
constexpr std::size_t kMinMatch = 16;
constexpr std::size_t kMinContinuation = 10;
// A match this long ends the search at a position.
constexpr std::size_t kLongEnough = 4096;

class TBlockMatcher {
public:
    // Commands and literal area that rebuild newBlock from oldBlock.
    void Match(const std::uint8_t* oldBlock, std::size_t oldSize, const std::uint8_t* newBlock, std::size_t newSize,
               std::vector<TCommand>& commands, std::vector<std::uint8_t>& literal) {
        commands.clear();
        literal.clear();
        Index(oldBlock, oldSize);
        std::size_t i = 0;
        std::size_t literalStart = 0;
        std::size_t continueOld = 0; // where the last copy ended in the old block
        while (i + kHashedBytes <= newSize) {
            std::size_t bestOld = 0;
            std::size_t bestBack = 0;
            std::size_t bestLength = 0;
            const auto consider = [&](std::size_t o, std::size_t minimum) {
                const std::size_t forward =
                    CommonForward(oldBlock + o, newBlock + i, std::min(oldSize - o, newSize - i));
                std::size_t back = 0;
                while (back < i - literalStart && back < o && oldBlock[o - back - 1] == newBlock[i - back - 1])
                    ++back;
                if (forward + back >= minimum && forward + back > bestLength + bestBack) {
                    bestOld = o;
                    bestBack = back;
                    bestLength = forward;
                }
            };
            const std::size_t continuation = continueOld + (i - literalStart);
            if (continuation < oldSize)
                consider(continuation, kMinContinuation);
            int chain = kMaxChain;
            for (std::int32_t o = m_head[Hash(newBlock + i)]; o >= 0 && chain-- > 0;
                 o = m_prev[static_cast<std::size_t>(o)]) {
                if (bestLength >= kLongEnough)
                    break;
                const auto candidate = static_cast<std::size_t>(o);
                if (candidate != continuation)
                    consider(candidate, kMinMatch);
            }
            if (bestLength == 0) {
                ++i;
                continue;
            }
            const std::size_t from = i - bestBack;
            literal.insert(literal.end(), newBlock + literalStart, newBlock + from);
            std::size_t length = bestBack + bestLength;
            std::size_t oldPos = bestOld - bestBack;
            std::size_t newPos = from;
            while (length > 0) {
                const std::size_t count = std::min(length, kMaxCount);
                commands.push_back({static_cast<std::uint16_t>(count), static_cast<std::uint32_t>(oldPos + 1),
                                    static_cast<std::uint32_t>(newPos + 1)});
                oldPos += count;
                newPos += count;
                length -= count;
            }
            i = newPos;
            literalStart = i;
            continueOld = oldPos;
        }
        if (literalStart < newSize) {
            // Literal bytes are written only in front of a command: a last
            // command of count 0 just past the block's end carries them.
            literal.insert(literal.end(), newBlock + literalStart, newBlock + newSize);
            commands.push_back({0, 1, static_cast<std::uint32_t>(newSize + 1)});
        }
    }

private:
    std::size_t Hash(const std::uint8_t* p) const {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - m_hashBits));
    }

    // Chains over every old position, the highest position first; the chain
    // length limit keeps repetitive data (long runs of one byte) fast.
    void Index(const std::uint8_t* oldBlock, std::size_t oldSize) {
        // About one head per old position: small blocks get small tables.
        m_hashBits = 10;
        while (m_hashBits < kHashBits && (std::size_t{1} << m_hashBits) < oldSize)
            ++m_hashBits;
        m_head.assign(std::size_t{1} << m_hashBits, -1);
        m_prev.assign(oldSize, -1);
        if (oldSize < kHashedBytes)
            return;
        for (std::size_t o = 0; o + kHashedBytes <= oldSize; ++o) {
            const std::size_t h = Hash(oldBlock + o);
            m_prev[o] = m_head[h];
            m_head[h] = static_cast<std::int32_t>(o);
        }
    }

    int m_hashBits = kHashBits;
    std::vector<std::int32_t> m_head;
    std::vector<std::int32_t> m_prev;
};

// --- Choosing between copies and literal bytes --------------------------------
//
// After compression a command costs about 5 bytes, a literal byte anything
// from a fraction of a byte (when -lh5- finds it in its window) to a whole one.
// So which copies pay depends on the data: code whose bytes change in many
// places is cheaper with only the long copies, since its literal area then
// holds whole stretches of code that -lh5- compresses well; tables whose
// entries change in one or two bytes each are cheaper with every copy. The
// matcher's parse is thinned by each of these rules, and of the records the one
// that -lh5- codes smallest is kept.

struct TSparseRule {
    std::size_t MinCopy;         // a copy from elsewhere in the old block
    std::size_t MinContinuation; // a copy that resumes where the last one ended
};
constexpr TSparseRule kSparseRules[] = {{32, 16}, {96, 32}};

struct TParse {
    std::vector<TCommand> Commands;
    std::vector<std::uint8_t> Literal;
};

// The commands that the rule keeps, with the literal area that then fills the
// gaps between them.
TParse Thin(const std::vector<TCommand>& commands, const std::uint8_t* newBlock, std::size_t newSize,
            const TSparseRule& rule) {
    TParse thinned;
    std::size_t written = 0; // new bytes placed so far
    std::size_t oldEnd = 0;  // where the last copy, kept or not, ended in the old block (0-based)
    std::size_t newEnd = 0;  // and in the new block
    for (const TCommand& command : commands) {
        const std::size_t oldPos = command.OldPos - 1;
        const std::size_t newPos = command.NewPos - 1;
        const bool continues = oldPos >= oldEnd && oldPos - oldEnd == newPos - newEnd;
        oldEnd = oldPos + command.Count;
        newEnd = newPos + command.Count;
        if (command.Count == 0 || command.Count < (continues ? rule.MinContinuation : rule.MinCopy))
            continue;
        thinned.Literal.insert(thinned.Literal.end(), newBlock + written, newBlock + newPos);
        thinned.Commands.push_back(command);
        written = newPos + command.Count;
    }
    if (written < newSize) {
        // The bytes after the last copy come with a command of count 0.
        thinned.Literal.insert(thinned.Literal.end(), newBlock + written, newBlock + newSize);
        thinned.Commands.push_back({0, 1, static_cast<std::uint32_t>(newSize + 1)});
    }
    return thinned;
}

} // namespace

std::vector<std::uint8_t> LiteralDifference(const std::uint8_t* newFile, std::size_t newSize,
                                            const TDifferenceOptions& options) {
    TBodyWriter body;
    for (std::size_t c = 0; c < newSize; c += options.MaxBlock)
        body.LiteralRecord(0, newFile + c, std::min(options.MaxBlock, newSize - c));
    body.LiteralRecord(0, nullptr, 0);
    return std::move(body.Bytes);
}

std::vector<std::uint8_t> EncodeDifference(const std::uint8_t* oldFile, std::size_t oldSize,
                                           const std::uint8_t* newFile, std::size_t newSize,
                                           const TDifferenceOptions& options, TDifferenceStats* stats) {
    TDifferenceStats counted;
    const std::size_t maxBlock = options.MaxBlock;
    const std::vector<TAnchor> anchors = FindAnchors(oldFile, oldSize, newFile, newSize);
    TBodyWriter body;
    TBlockMatcher matcher;
    std::vector<TCommand> commands;
    std::vector<std::uint8_t> literal;
    std::size_t c = 0;    // new position
    std::size_t a = 0;    // old position
    std::size_t next = 0; // first anchor not behind c
    while (c < newSize) {
        while (next < anchors.size() && anchors[next].New <= c)
            ++next;
        // The alignment ahead: that of the next anchor in the old file's
        // order, or the current one.
        std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(a) - static_cast<std::ptrdiff_t>(c);
        for (std::size_t k = next; k < anchors.size() && anchors[k].New <= c + 4 * maxBlock; ++k) {
            if (anchors[k].Old >= a) {
                delta = static_cast<std::ptrdiff_t>(anchors[k].Old) - static_cast<std::ptrdiff_t>(anchors[k].New);
                break;
            }
        }
        // Old bytes deleted in bulk: skip them with records that rebuild
        // nothing, until the new position's counterpart is within reach.
        const std::ptrdiff_t target = static_cast<std::ptrdiff_t>(c) + delta;
        while (target > static_cast<std::ptrdiff_t>(a + maxBlock) && a + maxBlock <= oldSize) {
            body.Size(maxBlock);
            body.Byte(1);
            body.UInt32(0);
            body.UInt32(patch::Crc32(oldFile + a, maxBlock));
            body.UInt32(0);
            body.UInt32(0);
            ++counted.PatchRecords;
            a += maxBlock;
        }

        std::size_t newEnd = std::min(newSize, c + maxBlock);
        std::size_t oldEnd = std::min(oldSize, a + maxBlock);
        if (newEnd < newSize) {
            // Cut at the farthest solid anchor that both blocks can reach, so
            // that the next block starts paired with its own old bytes.
            bool cut = false;
            std::size_t last = next;
            while (last < anchors.size() && anchors[last].New <= newEnd)
                ++last;
            for (std::size_t k = last; k-- > next;) {
                const TAnchor& anchor = anchors[k];
                if (anchor.Old < a || anchor.Old > a + maxBlock || anchor.New <= c)
                    continue;
                newEnd = anchor.New;
                oldEnd = anchor.Old;
                cut = true;
                break;
            }
            if (!cut) {
                // No anchor to cut at: the old block ends where the first
                // anchor behind the new block's end says the old file continues.
                std::ptrdiff_t deltaAtEnd = static_cast<std::ptrdiff_t>(a) - static_cast<std::ptrdiff_t>(c);
                for (std::size_t k = last; k < anchors.size() && anchors[k].New <= newEnd + 4 * maxBlock; ++k) {
                    if (anchors[k].Old >= a) {
                        deltaAtEnd =
                            static_cast<std::ptrdiff_t>(anchors[k].Old) - static_cast<std::ptrdiff_t>(anchors[k].New);
                        break;
                    }
                }
                const std::ptrdiff_t aligned = static_cast<std::ptrdiff_t>(newEnd) + deltaAtEnd;
                oldEnd = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(aligned, static_cast<std::ptrdiff_t>(a),
                                                                             static_cast<std::ptrdiff_t>(oldEnd)));
            }
        }

        const std::uint8_t* const oldBlock = oldFile + a;
        const std::size_t oldBlockSize = oldEnd - a;
        const std::uint8_t* const newBlock = newFile + c;
        const std::size_t newBlockSize = newEnd - c;
        const std::size_t literalSize = kLiteralRecordHeader + newBlockSize;
        const std::uint32_t newCrc = patch::Crc32(newBlock, newBlockSize);
        const std::uint32_t oldCrc = patch::Crc32(oldBlock, oldBlockSize);
        matcher.Match(oldBlock, oldBlockSize, newBlock, newBlockSize, commands, literal);
        // The matcher's parse and its thinned forms, each as a patch record
        // or, where that is not smaller before compression, as the literal
        // record; priced by their -lh5- size when there are two or more.
        struct TCandidate {
            std::vector<std::uint8_t> Record;
            const TParse* Parse; // nullptr: the literal record
        };
        std::vector<TParse> parses;
        parses.push_back({commands, literal});
        for (const TSparseRule& rule : kSparseRules)
            parses.push_back(Thin(commands, newBlock, newBlockSize, rule));
        std::vector<TCandidate> candidates;
        for (const TParse& parse : parses) {
            const std::size_t patchSize =
                kPatchRecordHeader + parse.Literal.size() + kCommandSize * parse.Commands.size();
            const TParse* const kept = patchSize < literalSize ? &parse : nullptr;
            const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const TCandidate& other) {
                return kept == nullptr ? other.Parse == nullptr
                                       : other.Parse != nullptr && other.Parse->Commands == kept->Commands;
            });
            if (known)
                continue;
            TBodyWriter record;
            if (kept != nullptr)
                record.PatchRecord(oldBlockSize, newCrc, oldCrc, parse.Literal, parse.Commands);
            else
                record.LiteralRecord(oldBlockSize, newBlock, newBlockSize);
            candidates.push_back({std::move(record.Bytes), kept});
        }
        // The candidates come sparser and sparser; once one costs more than
        // the one before, the sparser ones are not tried.
        const TCandidate* chosen = &candidates.front();
        if (candidates.size() > 1) {
            std::size_t bestPrice = Lh5Size(chosen->Record);
            for (std::size_t k = 1; k < candidates.size(); ++k) {
                const std::size_t price = Lh5Size(candidates[k].Record);
                if (price >= bestPrice)
                    break;
                bestPrice = price;
                chosen = &candidates[k];
            }
        }
        body.Append(chosen->Record.data(), chosen->Record.size());
        if (chosen->Parse != nullptr) {
            for (const TCommand& command : chosen->Parse->Commands)
                counted.CopiedBytes += command.Count;
            counted.LiteralBytes += chosen->Parse->Literal.size();
            ++counted.PatchRecords;
            counted.SparseRecords += chosen->Parse != &parses.front() ? 1 : 0;
        } else {
            // Nothing worth copying: the old block is only skipped.
            counted.LiteralBytes += newBlockSize;
            ++counted.LiteralRecords;
        }
        c = newEnd;
        a = oldEnd;
    }
    body.LiteralRecord(0, nullptr, 0);
    if (stats != nullptr)
        *stats = counted;
    return std::move(body.Bytes);
}

} // namespace updatebuild
