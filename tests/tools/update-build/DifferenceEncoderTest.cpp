// Difference bodies: applied by the patch engine's ApplyDifference they must
// rebuild the new file exactly, and stay small where the files share content,
// also after insertions and deletions that shift everything behind them.

#include "DifferenceEncoder.h"
#include "Difference.h"
#include "TestData.h"

#include <gtest/gtest.h>

using namespace updatebuild;
using namespace updatebuild::test;

namespace {

// ApplyDifference reads the body and the old file from memory streams and writes its result to a
// third. Its exceptions pass through, which WrongOldFileFailsItsBlockCheck relies on.
Bytes Apply(const Bytes& body, const Bytes& oldFile) {
    patch::TMemoryStream diff(body);
    patch::TMemoryStream oldStream(oldFile);
    patch::TMemoryStream newStream;
    patch::ApplyDifference(diff, oldStream, newStream);
    return newStream.Bytes();
}

// Takes the half-open range [from, to); from <= to <= b.size() must hold, as nothing is checked
// here.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

constexpr std::size_t kMiB = 1024 * 1024;

struct TCase {
    std::string Name;
    Bytes Old;
    Bytes New;
    // Largest body that shows the shared content was used (0 = no limit).
    std::size_t MaxBody;
};

std::vector<TCase> Cases() {
    // The size limits below add an allowance to the bytes that the old file cannot supply: 70000
    // inserted random bytes give 70000 + 3000, and 40 edits of up to 4096 bytes give 40 * 4096 +
    // 20000.
    const Bytes base = Binary(5 * kMiB + 12345, 1);
    const Bytes text = Text(300000, 2);
    return {
        {"both empty", {}, {}, 0},
        {"old empty", {}, text, 0},
        {"new empty", text, {}, 32},
        {"one byte", {1}, {2}, 0},
        {"identical", base, base, 1000},
        {"bytes changed in place", Mutate(Slice(base, 0, kMiB), 3, 0),
         [&] {
             // XOR with a nonzero value changes each byte it touches. From 100 in steps of 9973
             // that is 106 bytes in 1 MiB, so the limit of 6000 leaves about 56 bytes for each
             // change.
             Bytes v = Slice(base, 0, kMiB);
             for (std::size_t i = 100; i < v.size(); i += 9973)
                 v[i] ^= 0x5A;
             return v;
         }(),
         6000},
        {"insertion at the start", base, Concat({Random(70000, 4), base}), 70000 + 3000},
        {"deletion at the start", base, Slice(base, 50000, base.size()), 3000},
        {"insertion of 3 MiB in the middle", base,
         Concat({Slice(base, 0, 2 * kMiB), Random(3 * kMiB, 5), Slice(base, 2 * kMiB, base.size())}), 3 * kMiB + 4000},
        {"deletion of 3 MiB in the middle", base, Concat({Slice(base, 0, kMiB), Slice(base, 4 * kMiB, base.size())}),
         16000},
        {"release-like edits", base, Mutate(base, 6, 40), 40 * 4096 + 20000},
        {"unrelated content", Random(300000, 7), Random(310000, 8), 0},
        {"text edits", text, Mutate(text, 9, 30), 30 * 4096 + 5000},
    };
}

} // namespace

TEST(DifferenceEncoder, RebuildsTheNewFile) {
    // The second setting repeats the cases with a much smaller block limit. There only the rebuilt
    // content counts; the sizes in MaxBody are checked with 2 MiB blocks alone.
    for (const std::size_t maxBlock : {std::size_t{2 * kMiB}, std::size_t{100000}}) {
        for (const TCase& c : Cases()) {
            TDifferenceOptions options;
            options.MaxBlock = maxBlock;
            // data() of an empty vector may be null, so the encoder has to accept a null pointer
            // together with size 0.
            const Bytes body = EncodeDifference(c.Old.data(), c.Old.size(), c.New.data(), c.New.size(), options);
            EXPECT_TRUE(Apply(body, c.Old) == c.New) << c.Name << ", blocks of " << maxBlock;
            if (c.MaxBody != 0 && maxBlock == 2 * kMiB) {
                EXPECT_LE(body.size(), c.MaxBody) << c.Name;
            }
        }
    }
}

// The second half of the file has one byte in every 14 changed: its record
// either copies the 13 bytes between the changes (a command each) or gives
// them literally, keeping only the long copy of the first half. Text is
// cheaper literally once -lh5- has compressed it; random bytes are not. Where
// no long copy is left, the literal record stands in for the patch record.
TEST(DifferenceEncoder, ShortCopiesStayOnlyWhereTheyPayAfterCompression) {
    struct TSparseCase {
        std::string Name;
        Bytes Old;
        std::size_t ChangedFrom;
        std::size_t SparseRecords;
        std::size_t LiteralRecords;
    };
    const std::vector<TSparseCase> cases = {
        {"text", Text(300000, 13), 150000, 1, 0},
        {"random bytes", Random(300000, 14), 150000, 0, 0},
        {"text changed throughout", Text(300000, 15), 0, 0, 1},
    };
    for (const TSparseCase& c : cases) {
        Bytes newFile = c.Old;
        for (std::size_t i = c.ChangedFrom + 7; i < newFile.size(); i += 14)
            newFile[i] ^= 0x20;
        TDifferenceOptions oneRecord;
        oneRecord.MaxBlock = kMiB;
        TDifferenceStats stats;
        const Bytes body =
            EncodeDifference(c.Old.data(), c.Old.size(), newFile.data(), newFile.size(), oneRecord, &stats);
        EXPECT_TRUE(Apply(body, c.Old) == newFile) << c.Name;
        EXPECT_EQ(stats.PatchRecords + stats.LiteralRecords, 1u) << c.Name;
        EXPECT_EQ(stats.SparseRecords, c.SparseRecords) << c.Name;
        EXPECT_EQ(stats.LiteralRecords, c.LiteralRecords) << c.Name;
    }
}

TEST(DifferenceEncoder, LiteralBodyRebuildsWithoutTheOldContent) {
    const Bytes newFile = Binary(5 * kMiB, 10);
    const Bytes body = LiteralDifference(newFile.data(), newFile.size());
    EXPECT_TRUE(Apply(body, Bytes{}) == newFile);
    const std::size_t records = (newFile.size() + TDifferenceOptions{}.MaxBlock - 1) / TDifferenceOptions{}.MaxBlock;
    EXPECT_LE(body.size(), newFile.size() + records * 13 + 9);
    EXPECT_TRUE(Apply(LiteralDifference(nullptr, 0), Random(10, 1)).empty());
}

TEST(DifferenceEncoder, WrongOldFileFailsItsBlockCheck) {
    const Bytes oldFile = Binary(3 * kMiB, 11);
    const Bytes newFile = Mutate(oldFile, 12, 10);
    const Bytes body = EncodeDifference(oldFile.data(), oldFile.size(), newFile.data(), newFile.size());
    Bytes wrong = oldFile;
    // One flipped bit behind the 2 MiB mark: the size and the other bytes still match, so the
    // error has to come from a check of the content.
    wrong[2 * kMiB + 100] ^= 1;
    EXPECT_THROW(Apply(body, wrong), patch::Exception);
}
