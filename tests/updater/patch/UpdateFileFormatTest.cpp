/*
 * Checks the binary layout of update files from both sides: byte buffers are laid out by hand,
 * read through a TMemoryStream, and the resulting fields compared. Headers read this way are then
 * written back and compared with the original bytes, so reader and writer cannot drift apart
 * together. Buffers cut short inside a field must raise EReadError, except for the signature,
 * which is returned as short as it was found.
 */
#include "UpdateFileFormat.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace patch;

namespace {

// Stores v little-endian whatever the host's byte order: 0xA1B2C3D4 at 15 gives b[15] = 0xD4 and
// b[18] = 0xA1. The caller must leave four bytes from at on, since operator[] does not check.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

TEST(UpdateSignature, ComparedAsFifteenRawBytes) {
    struct Case {
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"Update-32  1.04", true},
        {"Update-32 1.04 ", false},     // one blank between "32" and "1.04"
        {"update-32  1.04", false},     // lower-case first letter
        {std::string(15, '\0'), false}, // 15 zero bytes
        {"Update-32  1.0", false},      // file shorter than the signature
        {"", false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file(c.bytes.begin(), c.bytes.end());
        TMemoryStream s(file);
        const std::string read = ReadSignature(s);
        // A short file gives back just the bytes it has instead of raising a read error, so the
        // caller can still report what it found.
        EXPECT_EQ(read, c.bytes);
        EXPECT_EQ(IsUpdateSignature(read), c.accepted) << c.bytes;
    }
}

TEST(UpdateFileHeader, FieldsAtTheirOffsets) {
    std::vector<std::uint8_t> b(25, 0);
    std::memcpy(b.data(), "Update-32  1.04", 15);
    Put32(b, 15, 0xA1B2C3D4u);
    b[19] = 0;
    b[20] = 0x80; // any non-zero value switches an option on
    Put32(b, 21, 0xFFFFFFFEu);

    TMemoryStream s(b);
    const TUpdateFileHeader h = ReadUpdateFileHeader(s);
    EXPECT_EQ(h.Signature, "Update-32  1.04");
    EXPECT_EQ(h.FileCrc, 0xA1B2C3D4u);
    EXPECT_FALSE(h.Options.UndoEnabled);
    EXPECT_TRUE(h.Options.NewPrefixAllowed);
    // The size is signed: 0xFFFFFFFE comes back as -2.
    EXPECT_EQ(h.PayloadSize, -2);

    // The same fields read step by step, as an update file is checked.
    s.SetPosition(0);
    EXPECT_TRUE(IsUpdateSignature(ReadSignature(s)));
    EXPECT_EQ(ReadFileCrc(s), 0xA1B2C3D4u);
    const TUpdateOptions o = ReadOptions(s);
    EXPECT_FALSE(o.UndoEnabled);
    EXPECT_TRUE(o.NewPrefixAllowed);
    // 15 signature bytes, 4 of FileCrc and 2 options put the position at 21, where the size was
    // stored above.
    EXPECT_EQ(s.Position(), PayloadSizeOffset);

    TMemoryStream out;
    WriteUpdateFileHeader(out, h);
    EXPECT_EQ(out.Bytes()[20], 1);
    // The writer normalises a set option to 1, so the original 0x80 has to be put back before
    // whole buffers can be compared.
    out.Bytes()[20] = 0x80;
    EXPECT_EQ(out.Bytes(), b);
}

TEST(UpdateFileHeader, ShortFilesRaiseReadErrors) {
    std::vector<std::uint8_t> b(17, 0);
    std::memcpy(b.data(), "Update-32  1.04", 15);
    TMemoryStream s(b);
    ReadSignature(s);
    EXPECT_THROW(ReadFileCrc(s), EReadError); // the file ends inside FileCrc
    TMemoryStream t(std::vector<std::uint8_t>(20, 0));
    t.SetPosition(19);
    EXPECT_THROW(ReadOptions(t), EReadError); // one option byte only
}

TEST(GroupHeader, LayoutShortStringsAndTruncation) {
    std::vector<std::uint8_t> b(68, 0xCC); // unused ShortString bytes are undefined
    // The 68 bytes are a 4-byte size and two 32-byte fields, each a length byte with room for 31
    // characters; the second length byte is therefore at 4 + 32 = 36.
    Put32(b, 0, 68);
    b[4] = 3;
    std::memcpy(&b[5], "a\xE4z", 3); // Windows-1252 bytes pass through unchanged
    b[36] = 200;                     // a length above 31 is cut to the field
    const std::vector<std::uint8_t> copy = b;

    TMemoryStream s(b);
    const TGroupHeader g = ReadGroupHeader(s);
    EXPECT_EQ(g.GroupSize, 68);
    EXPECT_EQ(g.Text1, "a\xE4z");
    EXPECT_EQ(g.Text2, std::string(31, '\xCC'));
    EXPECT_EQ(s.Position(), 68);

    // The cuts leave nothing at all, the size without any text, and one byte less than a full
    // header.
    for (std::size_t n : {std::size_t{0}, std::size_t{4}, std::size_t{67}}) {
        TMemoryStream t(std::vector<std::uint8_t>(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_THROW(ReadGroupHeader(t), EReadError) << n;
    }
}

TEST(EntryHeader, LayoutAndRoundTrip) {
    // 285 = 256 for the name field, twice 12 for the fingerprints, 4 for the date and 1 for the
    // kind.
    std::vector<std::uint8_t> b(285, 0);
    const std::string name = "sub\\prog.exe";
    b[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(&b[1], name.data(), name.size());
    Put32(b, 256, 0x11111111u);
    // Within a fingerprint the high half of the size comes before the low half; different values
    // in each field would expose a swap.
    Put32(b, 260, 1);
    Put32(b, 264, 0x22);
    Put32(b, 268, 0x33333333u);
    Put32(b, 272, 0);
    Put32(b, 276, 0x44);
    Put32(b, 280, 0x5A2B6C3Du);
    b[284] = 4;

    TMemoryStream s(b);
    const TUpdateEntryHeader e = ReadEntryHeader(s);
    EXPECT_EQ(e.FileName, name);
    EXPECT_EQ(e.OldFingerprint, (TFileFingerprint{0x11111111u, 1, 0x22}));
    EXPECT_EQ(e.NewFingerprint, (TFileFingerprint{0x33333333u, 0, 0x44}));
    EXPECT_EQ(e.FileDate, 0x5A2B6C3D);
    EXPECT_EQ(e.Kind, ekReplaced);

    TMemoryStream out;
    WriteEntryHeader(out, e);
    // Byte equality holds because the name field was zero after its text, which is also what the
    // writer fills in.
    EXPECT_EQ(out.Bytes(), b);

    TMemoryStream cut(std::vector<std::uint8_t>(b.begin(), b.begin() + 284));
    EXPECT_THROW(ReadEntryHeader(cut), EReadError);
}

TEST(FileFingerprint, EqualOnlyWhenAllTwelveBytesAre) {
    const TFileFingerprint a{0xDEADBEEFu, 0, 1000};
    EXPECT_EQ(a, (TFileFingerprint{0xDEADBEEFu, 0, 1000}));
    EXPECT_NE(a, (TFileFingerprint{0xDEADBEEFu, 1, 1000})); // SizeHigh alone differs
    EXPECT_NE(a, (TFileFingerprint{0xDEADBEEFu, 0, 1001}));
    EXPECT_NE(a, (TFileFingerprint{0xDEADBEEEu, 0, 1000}));

    TMemoryStream s;
    WriteFingerprint(s, a);
    ASSERT_EQ(s.Size(), FingerprintSize);
    s.SetPosition(0);
    EXPECT_EQ(ReadFingerprint(s), a);
}

TEST(ShortString, WriterCutsToTheFieldAndZeroesTheRest) {
    TMemoryStream s;
    WriteShortString(s, std::string(40, 'x'), 31);
    ASSERT_EQ(s.Size(), 32);
    EXPECT_EQ(s.Bytes()[0], 31);
    WriteShortString(s, "ab", 31);
    EXPECT_EQ(s.Bytes()[32], 2);
    // The second field starts at 32, its text takes 33 and 34, so 35 is the first byte of padding.
    EXPECT_EQ(s.Bytes()[35], 0);
    s.SetPosition(0);
    EXPECT_EQ(ReadShortString(s, 31), std::string(31, 'x'));
    EXPECT_EQ(ReadShortString(s, 31), "ab");
}
