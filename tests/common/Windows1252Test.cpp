/*
 * Checks byte-level helpers: the Windows-1252 codec, length-prefixed string fields and
 * little-endian numbers. The string fields hold their text in Windows-1252, so their tests rest on
 * that encoding as well. Each test works on local buffers and shares no state.
 */
#include "Windows1252.h"
#include "LittleEndian.h"
#include "ShortString.h"

#include <gtest/gtest.h>

#include <array>

TEST(Windows1252, EveryByteDecodesAndEncodesBackUnchanged) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; they must survive the round
    // trip too.
    const QString text = common::cp1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(common::cp1252::encode(text), all);
}

TEST(Windows1252, MapsTheCodePageCharacters) {
    struct Case {
        const char* bytes;
        const char16_t* text;
    };
    // The last three rows lie in 0x80 to 0x9F, where Windows-1252 differs from Latin-1.
    const Case cases[] = {
        {"\xe4\xf6\xfc\xc4\xd6\xdc\xdf", u"äöüÄÖÜß"},
        {"\x80", u"€"},
        {"\x84\x93", u"„“"},
        {"\x8a\x9a\x9f", u"ŠšŸ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::cp1252::decode(QByteArray(c.bytes)), QString::fromUtf16(c.text)) << c.bytes;
        EXPECT_EQ(common::cp1252::encode(QString::fromUtf16(c.text)), QByteArray(c.bytes));
    }
}

TEST(Windows1252, CharactersTheCodePageLacksBecomeQuestionMarks) {
    EXPECT_EQ(common::cp1252::encode(QString::fromUtf16(u"a\u0416b")), QByteArray("a?b"));
    // A character outside the BMP is one character, so one '?'.
    EXPECT_EQ(common::cp1252::encode(QString::fromUtf16(u"x\U0001F600y")), QByteArray("x?y"));
    EXPECT_FALSE(common::cp1252::canEncode(QString::fromUtf16(u"\u0416")));
    EXPECT_TRUE(common::cp1252::canEncode(QString::fromUtf16(u"Größe €")));
}

TEST(ShortString, WritesLengthByteAndZeroFillsTheRest) {
    std::array<std::uint8_t, 21> field;
    // Nonzero old bytes show whether write clears the rest of the field, which is one length byte
    // and 20 for text.
    field.fill(0xAA);
    common::shortstring::write(field.data(), 20, QString::fromUtf16(u"Müller"));
    // Six, since ü takes one byte in Windows-1252 and not two as in UTF-8.
    EXPECT_EQ(field[0], 6);
    EXPECT_EQ(field[2], 0xFC);
    for (std::size_t i = 7; i < field.size(); ++i)
        EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(common::shortstring::read(field.data(), 20), QString::fromUtf16(u"Müller"));
}

TEST(ShortString, CutsToTheFieldsMaximum) {
    std::array<std::uint8_t, 6> field{};
    common::shortstring::write(field.data(), 5, QStringLiteral("abcdefgh"));
    EXPECT_EQ(field[0], 5);
    EXPECT_EQ(common::shortstring::read(field.data(), 5), QStringLiteral("abcde"));
}

TEST(ShortString, LengthByteAboveMaximumIsClampedToTheField) {
    // The length byte claims 255, but reading must stop after the 5 bytes the field can hold.
    std::array<std::uint8_t, 6> field = {255, 'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(common::shortstring::read(field.data(), 5), QStringLiteral("abcde"));
}

TEST(LittleEndian, ReadsAndWritesLeastSignificantByteFirst) {
    std::array<std::uint8_t, 8> b{};
    // -2 is 0xFFFFFFFE, so its lowest byte FE comes first.
    common::le::writeI32(b.data(), -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(common::le::readI32(b.data()), -2);
    common::le::writeF64(b.data(), 1.0); // 0x3FF0000000000000
    EXPECT_EQ(b[7], 0x3F);
    EXPECT_EQ(b[6], 0xF0);
    // This byte held 0xFE from writeI32, so the zero shows that the double overwrote it.
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(common::le::readF64(b.data()), 1.0);
}
