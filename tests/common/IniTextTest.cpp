/*
 * Checks parsing, case-insensitive lookup and writing of INI text, all on byte strings in memory.
 * Each test builds its own object with parse, so no state is shared. Writing gives a normalised
 * form, which parse and serialize must then reproduce unchanged.
 */
#include "IniText.h"

#include <gtest/gtest.h>

TEST(IniText, ReadsSectionsByTheListsRules) {
    const QByteArray text = "; comment\r\nbefore=dropped\r\n\r\n"
                            "[Anna (Anna.tfd)]\r\nfile=/p/Anna.tfd\r\n; inner comment\r\n\r\n"
                            "[ Bernd  (B.tfd) ]\nfile=/p/B.tfd\n"
                            "[J\xfcrgen]\rfile=x\r"
                            "[Zo\xc3\xab]\r\nfile=y";
    // Comments, empty lines and whatever stands before the first header are dropped; CRLF, LF and
    // a lone CR each end a line.
    const common::IniText ini = common::IniText::parse(text);
    ASSERT_EQ(ini.sections.size(), 4);
    EXPECT_EQ(ini.sections[0].name, QStringLiteral("Anna (Anna.tfd)"));
    EXPECT_EQ(ini.sections[0].lines, QStringList{QStringLiteral("file=/p/Anna.tfd")});
    EXPECT_EQ(ini.sections[1].name, QStringLiteral(" Bernd  (B.tfd) ")); // blanks inside kept
    EXPECT_EQ(ini.sections[2].name, QString::fromUtf16(u"Jürgen"));      // not UTF-8: Windows-1252
    EXPECT_EQ(ini.sections[3].name, QString::fromUtf16(u"Zoë"));
    // The lookup folds case beyond ASCII too: zoË finds Zoë.
    EXPECT_EQ(ini.value(QStringLiteral("zoË"), QStringLiteral("FILE"), QStringLiteral("error")), QStringLiteral("y"));
}

TEST(IniText, WritesEachSectionWithOneEmptyLineAfterIt) {
    // B is empty and C's last line lacks a line end, yet both are written with an empty line after
    // them.
    common::IniText ini = common::IniText::parse("x\r\n[A]\r\na=1\r\n\r\n\r\n;c\r\n[B]\r\n[C]\r\nc=3");
    EXPECT_EQ(ini.serialize(), QByteArray("[A]\r\na=1\r\n\r\n[B]\r\n\r\n[C]\r\nc=3\r\n\r\n"));
    ini.eraseSection(QStringLiteral("b"));
    EXPECT_EQ(ini.sectionNames(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(common::IniText::parse(ini.serialize()).serialize(), ini.serialize());
}

TEST(IniText, LookupDefaults) {
    const common::IniText ini = common::IniText::parse("[A]\r\nother=1\r\nnoequals\r\n");
    const QString def = QStringLiteral("error");
    EXPECT_EQ(ini.value(QStringLiteral("A"), QStringLiteral("file"), def), def);
    EXPECT_EQ(ini.value(QStringLiteral("missing"), QStringLiteral("other"), def), def);
    EXPECT_EQ(ini.value(QStringLiteral("a"), QStringLiteral("OTHER"), def), QStringLiteral("1"));
    EXPECT_EQ(ini.find(QStringLiteral("nothing")), -1);
}

TEST(IniText, BinaryJunkParsesWithoutSections) {
    QByteArray junk;
    // 37 is odd, so i * 37 runs through all 256 byte values, 16 times in 4096 steps; without '['
    // no header can start.
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 37) & 0xFF));
    junk.replace('[', 'x');
    const common::IniText ini = common::IniText::parse(junk);
    EXPECT_TRUE(ini.sections.isEmpty());
    EXPECT_TRUE(ini.serialize().isEmpty());
}
