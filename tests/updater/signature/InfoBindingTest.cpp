// The binding lines of a signed update info, their reading and the checks on
// them, without a server; the workflow and update-apply tests show them at work.
#include "InfoBinding.h"

#include <gtest/gtest.h>

#include <string>

using namespace signature;

namespace {

// Stands for a SHA-256 value as text: 64 lower-case hex digits for 32 bytes. Length and letter
// case both count, as the cases that cut off one digit or use 'A' come back Malformed.
const std::string kHash(64, 'a');

// Each case goes through ReadInfoBinding alone. Lines without a leading @ do not count as binding
// lines, so a list of them alone is Missing, while a single @ line that is misspelt, repeated or
// unknown makes the whole list Malformed, even beside a good @info line.
TEST(InfoBindingTest, ReadsOnlyTheExactSpelling) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        TBindingRead result;
    } cases[] = {
        {"entries only", {"123 a.upd", "", "# comment"}, TBindingRead::Missing},
        {"file and info",
         {"123 a.upd", "@file 10 " + kHash + " a b.upd", "@info 5 2027-02-03T18:00:00Z"},
         TBindingRead::Ok},
        {"info alone", {"@info 5 2027-02-03T18:00:00Z"}, TBindingRead::Ok},
        {"file without info", {"@file 10 " + kHash + " a.upd"}, TBindingRead::Malformed},
        {"two info lines", {"@info 5 2027-02-03T18:00:00Z", "@info 6 2027-02-03T18:00:00Z"}, TBindingRead::Malformed},
        {"a name bound twice",
         {"@file 10 " + kHash + " a.upd", "@file 11 " + kHash + " a.upd", "@info 5 2027-02-03T18:00:00Z"},
         TBindingRead::Malformed},
        {"upper-case hex",
         {"@file 10 " + std::string(64, 'A') + " a.upd", "@info 5 2027-02-03T18:00:00Z"},
         TBindingRead::Malformed},
        {"short hash",
         {"@file 10 " + kHash.substr(1) + " a.upd", "@info 5 2027-02-03T18:00:00Z"},
         TBindingRead::Malformed},
        {"no name", {"@file 10 " + kHash + " ", "@info 5 2027-02-03T18:00:00Z"}, TBindingRead::Malformed},
        {"negative size", {"@file -10 " + kHash + " a.upd", "@info 5 2027-02-03T18:00:00Z"}, TBindingRead::Malformed},
        {"size beyond 64 bits",
         {"@file 99999999999999999999 " + kHash + " a.upd", "@info 5 2027-02-03T18:00:00Z"},
         TBindingRead::Malformed},
        {"31 April", {"@info 5 2027-04-31T18:00:00Z"}, TBindingRead::Malformed},
        {"29 February of a leap year", {"@info 5 2028-02-29T00:00:00Z"}, TBindingRead::Ok},
        {"local time", {"@info 5 2027-02-03T18:00:00"}, TBindingRead::Malformed},
        {"two blanks", {"@info 5  2027-02-03T18:00:00Z"}, TBindingRead::Malformed},
        {"an unknown @ line", {"@info 5 2027-02-03T18:00:00Z", "@mirror ftp://x"}, TBindingRead::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so nothing read from an earlier list can influence the next
        // result.
        TInfoBinding binding;
        EXPECT_EQ(ReadInfoBinding(c.lines, binding), c.result);
    }
}

TEST(InfoBindingTest, WrittenLinesReadBack) {
    // The blank in the name matters: fields are separated by single blanks, so the name has to be
    // read as the whole rest of the line.
    TBoundFile file{"orv 2.upd", 104857600, {}};
    // Setting only the first and last byte shows up a reversed byte order, and 0x08 needs its
    // leading zero to keep the hash at 64 digits.
    file.Sha256[0] = 0x9f;
    file.Sha256[31] = 0x08;
    const std::vector<std::string> lines = {FileLine(file), InfoLine(1767571200, 1801072800)};
    EXPECT_EQ(lines[1], "@info 1767571200 2027-01-27T18:00:00Z");
    TInfoBinding binding;
    // ASSERT, because the lines below dereference what File returns.
    ASSERT_EQ(ReadInfoBinding(lines, binding), TBindingRead::Ok);
    ASSERT_NE(binding.File("orv 2.upd"), nullptr);
    EXPECT_EQ(binding.File("orv 2.upd")->Size, 104857600u);
    EXPECT_EQ(binding.File("orv 2.upd")->Sha256, file.Sha256);
    EXPECT_EQ(binding.File("orv2.upd"), nullptr);
    EXPECT_EQ(binding.Serial, 1767571200u);
    EXPECT_EQ(binding.Expires, 1801072800);
}

TEST(InfoBindingTest, ChecksInOrderAndTheExpiryIsInclusive) {
    const std::vector<std::string> lines = {"@info 10 2027-02-03T18:00:00Z"};
    const std::int64_t expires = *ParseUtcText("2027-02-03T18:00:00Z");
    TInfoBinding binding;
    EXPECT_EQ(CheckInfoBinding(lines, expires, std::nullopt, binding), "");
    // The third argument is the serial to compare with: 10 against 10 passes, 10 against 11 is
    // refused, and nullopt leaves the comparison out.
    EXPECT_EQ(CheckInfoBinding(lines, expires, 10, binding), "") << "the same serial again is no replay";
    EXPECT_EQ(CheckInfoBinding(lines, expires + 1, std::nullopt, binding), texts::InfoExpired(expires));
    // The time is exactly the expiry, which still passes, so only the serial can cause this
    // refusal.
    EXPECT_EQ(CheckInfoBinding(lines, expires, 11, binding), texts::InfoReplayed(10, 11));
    EXPECT_EQ(CheckInfoBinding({"123 a.upd"}, expires, 11, binding), texts::InfoUnbound());
    EXPECT_NE(texts::InfoExpired(expires).find("03.02.2027, 18:00 Uhr (UTC)"), std::string::npos);
}

TEST(InfoBindingTest, LinesOnTheByteLevel) {
    // The literal is split after \xBF because a hex escape would otherwise take in the digit 1
    // that follows. The byte order mark is dropped, CR LF, CR and LF each end a line, and the last
    // LF adds no further empty line.
    EXPECT_EQ(SplitInfoLines("\xEF\xBB\xBF"
                             "1 a\r\n2 b\rc\n\n"),
              (std::vector<std::string>{"1 a", "2 b", "c", ""}));
    // The two calls differ only in the bare "123" at the end, which turns the answer from x/b.upd
    // into an empty one. The entry for 12 must not match as a prefix.
    EXPECT_EQ(FindInfoEntry({"12 a.upd", "123 x/b.upd", "123"}, "123"), "");
    EXPECT_EQ(FindInfoEntry({"12 a.upd", "123 x/b.upd"}, "123"), "x/b.upd");
    EXPECT_EQ(EntryFileName("ftp://h/dir/b.upd"), "b.upd");
}

} // namespace
