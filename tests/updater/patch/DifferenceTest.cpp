/*
 * Checks that a difference body, a run of literal and patch records closed by an end record, turns
 * an old file into the expected new one, and that a malformed body raises "CRC Error". Most tests
 * build a body with DifferenceWriter or MakeDifference and give it to Apply, which runs
 * ApplyDifference twice through ApplyOnce and compares the outcomes. Records consume the old file
 * in order, so a record's old block starts where the previous one stopped. Two tests bypass Apply:
 * one needs a destination that accepts nothing, the other calls RebuildBlock directly.
 */
#include "Difference.h"
#include "Crc32.h"
#include "DifferenceBuilder.h"

#include <gtest/gtest.h>

#include <random>

using namespace patch;
using lh5test::DifferenceWriter;
using Bytes = std::vector<std::uint8_t>;
using Command = DifferenceWriter::Command;

namespace {

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An empty Error means that no exception was thrown. New is filled in either case, so a failed run
// still shows what was written before the error.
struct Applied {
    Bytes New;
    std::string Error;
};

// The sums and buffers may be null. The old file's position is stored after the catch, so the
// caller learns how far reading got even when a record failed.
Applied ApplyOnce(const Bytes& body, const Bytes& old, TCrcSum* oldSum, TCrcSum* newSum, TDifferenceBuffers* buffers,
                  std::int64_t* oldRead) {
    TMemoryStream diff(body), oldFile(old), newFile;
    Applied result;
    try {
        ApplyDifference(diff, oldFile, newFile, oldSum, newSum, buffers);
    } catch (const Exception& e) {
        result.Error = e.Message();
    }
    *oldRead = oldFile.Position();
    result.New = newFile.Bytes();
    return result;
}

// Applies body to old; returns the new file, or "CRC Error" in error. The body
// is applied a second time with sums and lent buffers: the outcome must be the
// same, and the sums must hold the CRC-32 of every byte read from the old file
// and written to the new one, also when a record fails.
Bytes Apply(const Bytes& body, const Bytes& old, std::string* error = nullptr) {
    std::int64_t position = 0;
    const Applied plain = ApplyOnce(body, old, nullptr, nullptr, nullptr, &position);
    // Without an error pointer the caller expects success, so an error is reported as a test
    // failure here instead of being lost.
    if (error)
        *error = plain.Error;
    else if (!plain.Error.empty())
        ADD_FAILURE() << "unexpected " << plain.Error;

    TCrcSum oldSum, newSum;
    TDifferenceBuffers buffers;
    std::int64_t oldRead = 0;
    const Applied summed = ApplyOnce(body, old, &oldSum, &newSum, &buffers, &oldRead);
    EXPECT_EQ(summed.New, plain.New);
    EXPECT_EQ(summed.Error, plain.Error);
    EXPECT_EQ(newSum.Count, summed.New.size());
    EXPECT_EQ(newSum.Crc, Crc32(summed.New.data(), summed.New.size()));
    // The sum must cover the old file from its start up to the final read position. That includes
    // blocks a literal record skips: after a literal record over 4 old bytes and a patch record
    // over 4 more, all 8 bytes have to be counted.
    EXPECT_EQ(oldSum.Count, static_cast<std::uint64_t>(oldRead));
    EXPECT_EQ(oldSum.Crc, Crc32(old.data(), static_cast<std::size_t>(oldRead)));
    return plain.New;
}

// The same n and seed give the same bytes on each run, so a failure can be reproduced.
Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng() % 16); // few values: equal runs happen
    return v;
}

} // namespace

TEST(ApplyDifference, RecordKinds) {
    const Bytes old = Str("ABCDEFGHIJ");
    struct Case {
        const char* name;
        std::function<void(DifferenceWriter&)> body;
        std::string expected;
    };
    const Case cases[] = {
        {"only the end record", [](DifferenceWriter&) {}, ""},
        {"a literal record skips its old block",
         [&](DifferenceWriter& w) {
             w.LiteralRecord(4, Str("xyz"));
             // The literal record has already consumed ABCD, so this block starts at E.
             w.PatchRecord(Str("EFGH"), Str("EFGH"), {}, {{4, 1, 1}});
         },
         "xyzEFGH"},
        {"5 old bytes then 3 literal bytes",
         [&](DifferenceWriter& w) {
             // A command first fills the gap up to its NewPos with literal bytes, then copies
             // Count old bytes. After 5 copied bytes the next new position is 6, so {0, 0, 9}
             // takes 9 - 6 = 3 literals and copies nothing.
             w.PatchRecord(old, Str("ABCDEabc"), Str("abc"), {{5, 1, 1}, {0, 0, 9}});
         },
         "ABCDEabc"},
        {"literal bytes after the last command are ignored",
         [&](DifferenceWriter& w) {
             // NewPos 2 leaves a gap of one, filled by x. Old positions 3 and 4 then give CD, and
             // yz stays unused.
             w.PatchRecord(old, Str("xCD"), Str("xyz"), {{2, 3, 2}});
         },
         "xCD"},
        {"copies in any order, from anywhere in the block",
         [&](DifferenceWriter& w) {
             // Only new positions have to ascend; old positions may jump back. Old 9 and 10 give
             // IJ, the gap at new position 3 takes the dash, and old 1 and 2 give AB.
             w.PatchRecord(old, Str("IJ-AB"), Str("-"), {{2, 9, 1}, {2, 1, 4}});
         },
         "IJ-AB"},
        {"an empty old block with CRC 0",
         [&](DifferenceWriter& w) {
             // Old position 0 is accepted here because the command copies no bytes. With a count
             // of 1 it is an error, as the invalid bodies below show.
             w.PatchRecord({}, Str("new"), Str("new"), {{0, 0, 4}});
         },
         "new"},
    };
    for (const auto& c : cases) {
        DifferenceWriter w;
        c.body(w);
        w.EndRecord();
        EXPECT_EQ(Apply(w.Bytes, old), Str(c.expected)) << c.name;
    }
}

TEST(ApplyDifference, TableSizeCountsWholeCommandsOnly) {
    const Bytes old = Str("0123456789");
    DifferenceWriter w;
    // The record is written field by field to get a table size that is no multiple of a command's
    // 10 bytes. The order is old block size, type 1, CRC of the new block, CRC of the old block,
    // literal area size, table size.
    w.Int32(10);
    w.Byte(1);
    w.UInt32(Crc32("01234", 5));
    w.UInt32(Crc32(old.data(), old.size()));
    w.Int32(0);
    w.Int32(25); // two commands and 5 bytes that are ignored
    for (const Command& c : {Command{3, 1, 1}, Command{2, 4, 4}, Command{5, 1, 6}}) {
        w.UInt16(c.Count);
        w.Int32(c.OldPos);
        w.Int32(c.NewPos);
    }
    // Three commands take 30 bytes; cutting 5 leaves the 25 announced. The third command would
    // have appended 01234 again, so the expected text shows that it was dropped while its 5
    // remaining bytes were still consumed before the end record.
    w.Bytes.resize(w.Bytes.size() - 5);
    w.EndRecord();
    EXPECT_EQ(Apply(w.Bytes, old), Str("01234"));
}

TEST(ApplyDifference, InvalidBodiesRaiseCrcErrorBeforeWritingTheRecord) {
    const Bytes old = Str("ABCDEFGHIJ");
    constexpr std::int32_t TwoMiB = 2 * 1024 * 1024;
    struct Case {
        const char* name;
        std::function<void(DifferenceWriter&)> body;
    };
    // Each body starts with a good literal record "ok" for the first old byte.
    const Case cases[] = {
        {"block type 2", [](DifferenceWriter& w) { w.Int32(3), w.Byte(2); }},
        {"old block size negative", [](DifferenceWriter& w) { w.Int32(-1), w.Byte(0); }},
        {"old block size over 2 MiB", [](DifferenceWriter& w) { w.Int32(TwoMiB + 1), w.Byte(0); }},
        {"literal size negative", [](DifferenceWriter& w) { w.Int32(0), w.Byte(0), w.Int32(-3); }},
        {"literal size over 2 MiB", [](DifferenceWriter& w) { w.Int32(0), w.Byte(0), w.Int32(TwoMiB + 1); }},
        {"literal CRC wrong",
         [](DifferenceWriter& w) {
             // The checksum is for "abd" but the bytes are "abc", so only the comparison of the
             // two can reject this record.
             w.Int32(0), w.Byte(0), w.Int32(3), w.UInt32(Crc32("abd", 3));
             w.Append(Str("abc"));
         }},
        {"old block does not match",
         [&](DifferenceWriter& w) {
             w.PatchRecord(Str("BCX"), Str("B"), {}, {{1, 1, 1}});
         }},
        {"old file ends inside the block",
         [&](DifferenceWriter& w) {
             // Nine bytes remain after the first record, but the block asks for ten.
             w.PatchRecord(Str("BCDEFGHIJK"), Str("B"), {}, {{1, 1, 1}});
         }},
        {"new block CRC wrong",
         [&](DifferenceWriter& w) {
             w.PatchRecord(Str("BCD"), Str("BCE"), {}, {{3, 1, 1}});
         }},
        {"negative gap",
         [&](DifferenceWriter& w) {
             // The first command fills new positions 1 and 2, so the next free one is 3. NewPos 2
             // would give a gap of -1.
             w.PatchRecord(Str("BCD"), Str("BCB"), {}, {{2, 1, 1}, {1, 1, 2}});
         }},
        {"gap past the literal area",
         [&](DifferenceWriter& w) {
             // NewPos 3 needs two literal bytes and the area holds one.
             w.PatchRecord(Str("BCD"), Str("xyB"), Str("x"), {{1, 1, 3}});
         }},
        {"old position 0",
         [&](DifferenceWriter& w) {
             w.PatchRecord(Str("BCD"), Str("B"), {}, {{1, 0, 1}});
         }},
        {"copy past the old block",
         [&](DifferenceWriter& w) {
             // Three bytes from old position 2 would reach position 4 of a 3-byte block.
             w.PatchRecord(Str("BCD"), Str("CD"), {}, {{3, 2, 1}});
         }},
        {"body ends inside a record", [](DifferenceWriter& w) { w.Int32(3), w.Byte(1), w.UInt32(0); }},
    };
    for (const auto& c : cases) {
        DifferenceWriter w;
        // This record uses up the A, which is why the matching blocks above begin with B. Its "ok"
        // must be the whole output: earlier records stay written, and the failing one adds
        // nothing.
        w.LiteralRecord(1, Str("ok"));
        c.body(w);
        w.EndRecord();
        std::string error;
        const Bytes out = Apply(w.Bytes, old, &error);
        EXPECT_EQ(error, "CRC Error") << c.name;
        EXPECT_EQ(out, Str("ok")) << c.name;
    }
}

TEST(ApplyDifference, AreaAndTableSizesAreCheckedBeforeReading) {
    // The bad table sizes are multiples of 10, so they cannot be mistaken for a cut command;
    // 2097160 is the first such multiple above 2 MiB.
    for (const auto& [a, b] : {std::pair{-1, 0}, std::pair{0, -10}, std::pair{2097153, 0}, std::pair{0, 2097160}}) {
        DifferenceWriter w;
        w.PatchRecord({}, {}, {}, {});
        // Overwrite A and B of the record just written.
        w.Bytes.resize(w.Bytes.size() - 8);
        w.Int32(a);
        w.Int32(b);
        w.EndRecord();
        std::string error;
        Apply(w.Bytes, {}, &error);
        EXPECT_EQ(error, "CRC Error") << a << " " << b;
    }
}

TEST(ApplyDifference, EveryCutOfAValidBodyFails) {
    const Bytes old = Random(120, 1);
    Bytes changed = old;
    changed[10] ^= 1;
    changed.insert(changed.begin() + 100, 7, 9);
    const Bytes body = lh5test::MakeDifference(old, changed, 40, 2);
    ASSERT_EQ(Apply(body, old), changed);
    // The cuts include the empty body and the one that lacks just part of the end record. Running
    // out of input is therefore never a normal end, even if all the data has been rebuilt.
    for (std::size_t n = 0; n < body.size(); ++n) {
        std::string error;
        Apply(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)), old, &error);
        ASSERT_EQ(error, "CRC Error") << n;
    }
}

TEST(ApplyDifference, BlocksOfExactly2MiBPassAndOneByteMoreFails) {
    const std::size_t two = 2 * 1024 * 1024;
    const Bytes old = Random(two, 2);
    // 32 copies of 65535 bytes and one of 32 make exactly 2 MiB.
    std::vector<Command> commands;
    // New positions count from 1. A command's count is 16 bits wide, so 65535 is the largest copy:
    // 32 * 65535 + 32 = 2097152.
    std::int32_t at = 1;
    for (int i = 0; i < 32; ++i, at += 65535)
        commands.push_back({65535, 1, at});
    commands.push_back({32, 1, at});
    Bytes rebuilt;
    for (int i = 0; i < 32; ++i)
        rebuilt.insert(rebuilt.end(), old.begin(), old.begin() + 65535);
    rebuilt.insert(rebuilt.end(), old.begin(), old.begin() + 32);
    ASSERT_EQ(rebuilt.size(), two);
    {
        DifferenceWriter w;
        w.PatchRecord(old, rebuilt, {}, commands);
        w.EndRecord();
        EXPECT_EQ(Apply(w.Bytes, old), rebuilt);
    }
    {
        commands.back().Count = 33; // one byte past the new-block buffer
        DifferenceWriter w;
        w.PatchRecord(old, rebuilt, {}, commands);
        w.EndRecord();
        std::string error;
        EXPECT_TRUE(Apply(w.Bytes, old, &error).empty());
        EXPECT_EQ(error, "CRC Error");
    }
}

TEST(ApplyDifference, ANewFileThatTakesNothingIsACrcError) {
    DifferenceWriter w;
    w.LiteralRecord(0, Str("data"));
    w.EndRecord();
    TMemoryStream diff(w.Bytes), oldFile;
    // A stream on handle -1 takes no bytes, so the write of "data" falls short, and that has to
    // surface as the same error as bad input.
    THandleStream noFile(-1);
    try {
        ApplyDifference(diff, oldFile, noFile);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "CRC Error");
    }
}

// Seeded mutations of an old file, at the sizes around the block size.
TEST(ApplyDifference, RoundTripsOverMutationsAndBlockEdges) {
    constexpr std::size_t B = 1000;
    std::mt19937 rng(42);
    // The sizes are 0, 1, 999, 1000, 1001, 2000 and 7333: empty, one byte, either side of one
    // block, two full blocks, and several blocks with a partial last one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, B - 1, B, B + 1, 2 * B, 7 * B + 333}) {
        const Bytes old = Random(size, static_cast<unsigned>(size));
        for (const char* kind : {"modify", "insert", "delete", "move", "same"}) {
            Bytes changed = old;
            const std::string k = kind;
            if (k == "modify") {
                for (std::size_t i = 0; i < changed.size(); i += 1 + rng() % 300)
                    changed[i] = static_cast<std::uint8_t>(rng());
            } else if (k == "insert") {
                // An empty file has no position to draw, and rng() % 0 must be avoided, so the
                // insertion goes to the front.
                changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(size ? rng() % size : 0), 1 + rng() % 50,
                               0xAB);
            } else if (k == "delete" && size > 0) {
                const std::size_t at = rng() % size;
                // Removes 1 to 80 bytes, clamped to the end of the file. Kinds that do not apply
                // to a small size leave the file unchanged, which must round-trip too.
                changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at),
                              changed.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + 1 + rng() % 80)));
            } else if (k == "move" && size > 10) {
                std::rotate(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(size / 3), changed.end());
            }
            for (std::size_t literalEvery : {std::size_t{0}, std::size_t{3}}) {
                const Bytes body = lh5test::MakeDifference(old, changed, B, literalEvery);
                EXPECT_EQ(Apply(body, old), changed) << kind << " size " << size << " literal " << literalEvery;
            }
        }
    }
}

TEST(RebuildBlock, AssemblesFromOldBytesAndGaps) {
    // RebuildBlock takes the old block from the buffers, so it is put there first. The stream
    // starts at the literal area size, because the fields before it are not part of what this
    // function reads.
    TDifferenceBuffers buffers;
    const std::string oldBlock = "0123456789";
    std::copy(oldBlock.begin(), oldBlock.end(), buffers.OldBlock.begin());
    DifferenceWriter w;
    w.Int32(3);  // A
    w.Int32(20); // B
    w.Append(Str("abc"));
    for (const Command& c : {Command{5, 1, 1}, Command{0, 0, 9}}) {
        w.UInt16(c.Count);
        w.Int32(c.OldPos);
        w.Int32(c.NewPos);
    }
    TMemoryStream diff(w.Bytes);
    // The return value is the new block's length, here 5 copied bytes plus 3 literals = 8; only
    // that much of NewBlock is compared.
    const std::size_t n = RebuildBlock(diff, buffers, oldBlock.size());
    EXPECT_EQ(std::string(buffers.NewBlock.begin(), buffers.NewBlock.begin() + static_cast<std::ptrdiff_t>(n)),
              "01234abc");
}
