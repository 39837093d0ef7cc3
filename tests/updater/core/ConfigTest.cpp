/*
 * Checks how an updater's INI file becomes a TUpdaterConfig, and how single values are then
 * interpreted. Most tests pass literal bytes through ConfigFromBytes, which writes a real file and
 * hands its path to ReadConfig; two tests read existing INI files instead. Raw fields are compared
 * as stored, while FtpPortNumber, FtpEncryption and FileDialogFilters are checked for the meaning
 * they derive from those fields. The tables hold the parsing rules, so a change to the reader
 * should come with a row here. Cases share no state and can run in any order.
 */
#include "UpdaterConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;

namespace {

// Returns the parsed result by value, because the temporary folder and its file are deleted when
// this function ends.
TUpdaterConfig ConfigFromBytes(const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("updater.ini");
    QFile f(path);
    // EXPECT rather than ASSERT: a fatal Google Test assertion needs a function returning void.
    // The file is opened without QIODevice::Text, so line ends and non-UTF-8 bytes reach the
    // reader exactly as the test wrote them.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes; ReadConfig opens the file by path and could otherwise
    // find it empty.
    f.close();
    return ReadConfig(path);
}

TEST(ReadConfigTest, MissingFileGivesEveryDefault) {
    const TUpdaterConfig c = ReadConfig("/nonexistent/updater.ini");
    EXPECT_EQ(c.ProgramName, "Programname");
    EXPECT_EQ(c.ExeName, "?noneExe?");
    EXPECT_EQ(c.UpdateInfoUrl, "?noneURL?");
    EXPECT_EQ(c.FileFilter, "All files|*.*");
    // The same 32 bits as 0x80000002: -2147483648 is 0x80000000, and adding 2 gives -2147483646.
    EXPECT_EQ(c.RootKey, -2147483646);
    EXPECT_EQ(c.RegistryKey, "?noneKey?");
    EXPECT_EQ(c.RegistryEntry, "?noneEntry?");
    EXPECT_EQ(c.FTPHost, "?noneHost?");
    EXPECT_EQ(c.FTPPort, 21);
    EXPECT_EQ(c.FTPUser, "?noneUser?");
    EXPECT_EQ(c.FTPPassword, "?nonePassword?");
    EXPECT_EQ(c.FTPPath, "?nonePath?");
    EXPECT_EQ(c.DDE, "no");
    EXPECT_EQ(c.DDEProgramServer, "noneDDEServer");
    EXPECT_EQ(c.DDEProgramItem, "noneDDEItem");
}

TEST(ReadConfigTest, ReadsEveryKeyOfAFullFile) {
    const TUpdaterConfig c = ConfigFromBytes("[General]\r\n"
                                             "ProgramName=Orvelta\r\n"
                                             "ExeName=orvelta\r\n"
                                             "UpdateInfoUrl=https://updates.example.org/orvelta.txt\r\n"
                                             "FileFilter=Updates|*.upd|Alle Dateien|*.*\r\n"
                                             "PublicKey=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\r\n"
                                             "[Registry]\r\n"
                                             "RootKey=-2147483647\r\n"
                                             "RegistryKey=Software\\Orvelta\r\n"
                                             "RegistryEntry=path\r\n"
                                             "[FTP]\r\n"
                                             "FTPHost=ftp.example.org\r\n"
                                             "FTPPort=2121\r\n"
                                             "FTPUser=anonymous\r\n"
                                             "FTPPassword=updater@example.org\r\n"
                                             "FTPPath=/pub/orvelta\r\n"
                                             "[DDE]\r\n"
                                             "DDE=YES\r\n"
                                             "DDEProgramServer=Orvelta\r\n"
                                             "DDEProgramItem=Status\r\n");
    EXPECT_EQ(c.ProgramName, "Orvelta");
    EXPECT_EQ(c.ExeName, "orvelta");
    EXPECT_EQ(c.UpdateInfoUrl, "https://updates.example.org/orvelta.txt");
    // The bars are kept as plain text here; splitting into pairs is left to FileDialogFilters.
    EXPECT_EQ(c.FileFilter, "Updates|*.upd|Alle Dateien|*.*");
    // The value itself ends in '=', so only the first '=' of a line may separate name and value.
    EXPECT_EQ(c.PublicKey, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    // The cast gives the bit pattern: 2^32 - 2147483647 = 2147483649 = 0x80000001.
    EXPECT_EQ(uint32_t(c.RootKey), 0x80000001u);
    // The file holds a single backslash, doubled only in the C++ literal; the reader must not
    // treat it as an escape.
    EXPECT_EQ(c.RegistryKey, "Software\\Orvelta");
    EXPECT_EQ(c.RegistryEntry, "path");
    EXPECT_EQ(c.FTPHost, "ftp.example.org");
    EXPECT_EQ(c.FtpPortNumber(), 2121);
    EXPECT_EQ(c.FTPUser, "anonymous");
    EXPECT_EQ(c.FTPPassword, "updater@example.org");
    EXPECT_EQ(c.FTPPath, "/pub/orvelta");
    // The spelling of the file is preserved, so code using this field has to deal with the case
    // itself.
    EXPECT_EQ(c.DDE, "YES");
    EXPECT_EQ(c.DDEProgramServer, "Orvelta");
    EXPECT_EQ(c.DDEProgramItem, "Status");
}

// The private-profile rules, one small file per case.
TEST(ReadConfigTest, PrivateProfileRules) {
    // One expected value comes from [General] and one from [FTP], so a row that omits a section
    // also checks its default. Duplicates are not merged: when a second [General] holds
    // ProgramName and the first does not, the default applies. Decoding falls back per sequence,
    // not per file: in the mixed row C3 A4 is a valid UTF-8 "ä", and the lone E4 after it is read
    // as Windows-1252, again "ä".
    struct Case {
        const char* name;
        QByteArray ini;
        QString expectedProgramName;
        QString expectedFtpPath;
    } cases[] = {
        {"present but empty stays empty", "[General]\nProgramName=\n[FTP]\nFTPPath=\n", "", ""},
        {"missing section gives default", "[Other]\nProgramName=X\n", "Programname", "?nonePath?"},
        {"names ignore case", "[general]\nPROGRAMNAME=X\n[ftp]\nftppath=/p\n", "X", "/p"},
        {"spaces around names and values", "  [ General ]  \n  ProgramName  =  Orvelta Pro  \n", "Orvelta Pro",
         "?nonePath?"},
        {"enclosing quotes removed", "[General]\nProgramName=\"Orvelta\"\n[FTP]\nFTPPath='/a b'\n", "Orvelta", "/a b"},
        {"unmatched quote kept", "[General]\nProgramName=\"Orvelta\n", "\"Orvelta", "?nonePath?"},
        {"comment lines skipped", "[General]\n;ProgramName=Old\nProgramName=New\n", "New", "?nonePath?"},
        {"first key of a name wins", "[General]\nProgramName=A\nProgramName=B\n", "A", "?nonePath?"},
        {"first section of a name wins", "[General]\nExeName=x\n[General]\nProgramName=B\n", "Programname",
         "?nonePath?"},
        {"key before any section ignored", "ProgramName=A\n[General]\n", "Programname", "?nonePath?"},
        {"value keeps inner '=' and ';'", "[General]\nProgramName=a=b ;c\n", "a=b ;c", "?nonePath?"},
        {"CR line ends", "[General]\rProgramName=Mac\r", "Mac", "?nonePath?"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[General]\nProgramName=Zähler\n", "Zähler", "?nonePath?"},
        {"Windows-1252 bytes", "[General]\nProgramName=Z\xE4hler \x80\n", "Zähler €", "?nonePath?"},
        {"mixed UTF-8 and Windows-1252", "[General]\nProgramName=\xC3\xA4\xE4\n", "ää", "?nonePath?"},
    };
    for (const Case& c : cases) {
        const TUpdaterConfig config = ConfigFromBytes(c.ini);
        EXPECT_EQ(config.ProgramName, c.expectedProgramName) << c.name;
        EXPECT_EQ(config.FTPPath, c.expectedFtpPath) << c.name;
    }
}

TEST(ReadConfigTest, IntegerKeys) {
    // Decimal text must fit a signed 32-bit integer, so 2147483648 is refused. Hexadecimal,
    // written with 0x or $, may fill all 32 bits and is reinterpreted as signed: 0xFFFFFFFF gives
    // -1, while 0x100000000 needs a 33rd bit and fails. A minus may precede the prefix, as in -$10
    // = -16. Leading zeros do not mean octal, so 0019 is 19.
    struct Case {
        const char* text;
        // Empty means the text is no valid integer, which keeps a failure distinct from a real 0.
        std::optional<int32_t> value;
    } cases[] = {
        {"21", 21},
        {"-2147483646", -2147483646},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"0x80000002", int32_t(0x80000002u)},
        {"0X80000001", int32_t(0x80000001u)},
        {"$80000002", int32_t(0x80000002u)},
        {"$ff", 255},
        {"-$10", -16},
        {"0xFFFFFFFF", -1},
        {"0x100000000", std::nullopt},
        {" 42 ", 42},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"zwanzig", std::nullopt},
        {"0019", 19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST(ReadConfigTest, InvalidIntegerGivesDefaultAndPortKeepsLow16Bits) {
    // Neither a symbolic name nor an empty value parses as an integer, so both keys fall back to
    // their defaults. This differs from text keys, where an empty value stays empty.
    TUpdaterConfig c = ConfigFromBytes("[Registry]\nRootKey=HKLM\n[FTP]\nFTPPort=\n");
    EXPECT_EQ(uint32_t(c.RootKey), 0x80000002u);
    EXPECT_EQ(c.FTPPort, 21);
    c = ConfigFromBytes("[Registry]\nRootKey=$80000001\n[FTP]\nFTPPort=0x10015\n");
    EXPECT_EQ(uint32_t(c.RootKey), 0x80000001u);
    // 0x10015 is 65557; dropping everything above bit 15 leaves 0x15, which is 21.
    EXPECT_EQ(c.FtpPortNumber(), 0x15);
    c = ConfigFromBytes("[FTP]\nFTPPort=-1\n");
    // -1 has all 32 bits set, and its low 16 bits are 0xFFFF.
    EXPECT_EQ(c.FtpPortNumber(), 65535);
}

TEST(FileDialogFiltersTest, PairsBecomeNameFilters) {
    // "*.*" has to become "*", since in a Qt name filter "*.*" would hide files without a dot.
    EXPECT_EQ(FileDialogFilters("All files|*.*"), QStringList{"All files (*)"});
    // Semicolons between patterns turn into the spaces that Qt expects.
    EXPECT_EQ(FileDialogFilters("Updates|*.upd;*.UPD|Alle Dateien|*.*"),
              (QStringList{"Updates (*.upd *.UPD)", "Alle Dateien (*)"}));
    // A trailing description without pattern is dropped, as the open dialog ignores it.
    EXPECT_EQ(FileDialogFilters("Updates|*.upd|Rest"), QStringList{"Updates (*.upd)"});
    // An empty setting still yields one filter that matches everything, so the list is never empty
    // here.
    EXPECT_EQ(FileDialogFilters(""), QStringList{"* (*)"});
}

namespace {

TEST(ReadConfigTest, FileFromAWindowsInstallation) {
    const TUpdaterConfig c = ReadConfig(ORVELTA_TEST_DATA_DIR "/updater/updater-ansi.ini");
    EXPECT_EQ(c.ProgramName, "Gebührenzähler € Pro");
    EXPECT_EQ(c.ExeName, "gebzähler.exe");
    EXPECT_EQ(uint32_t(c.RootKey), 0x80000001u);
    EXPECT_EQ(c.RegistryKey, "Software\\Gebührenzähler");
    EXPECT_EQ(c.RegistryEntry, "Pfad");
    EXPECT_EQ(c.FtpPortNumber(), 2121);
    // An empty string instead of "?nonePassword?" shows that the key is present without a value.
    EXPECT_EQ(c.FTPPassword, "");
    EXPECT_EQ(c.FTPPath, "/pub/gz");
    EXPECT_EQ(c.FileFilter, "All files|*.*");
}

// The sample shipped beside the updater names what orvelta writes.
TEST(ReadConfigTest, ShippedSampleForOrvelta) {
    const TUpdaterConfig c = ReadConfig(UPDATER_SAMPLE_INI);
    EXPECT_EQ(c.ProgramName, "Orvelta");
    EXPECT_EQ(c.ExeName, "orvelta");
    EXPECT_EQ(uint32_t(c.RootKey), 0x80000002u);
    EXPECT_EQ(c.RegistryKey, "Software\\Orvelta");
    EXPECT_EQ(c.RegistryEntry, "path");
    EXPECT_EQ(c.FtpPortNumber(), 21);
    EXPECT_EQ(FileDialogFilters(c.FileFilter), (QStringList{"Update-Dateien (*.upd)", "Alle Dateien (*)"}));
    // Only the scheme is pinned, so the address can change without touching this test.
    EXPECT_TRUE(c.UpdateInfoUrl.startsWith("https://"));
    EXPECT_EQ(c.FTPEncryption, "none");
    EXPECT_EQ(c.PublicKey, "") << "no key until the publisher sets one";
}

} // namespace

// FTPEncryption in [FTP] chooses TLS for the download; without it a host
// written as "ftps://name" means implicit TLS and any other host plain FTP.
TEST(ReadConfigTest, FtpEncryption) {
    struct Case {
        const char* name;
        const char* ftp;
        TFtpEncryption expected;
    } cases[] = {
        {"missing: plain FTP", "FTPHost=ftp.example.org\n", TFtpEncryption::None},
        {"missing, ftps:// host: implicit", "FTPHost=ftps://ftp.example.org\n", TFtpEncryption::Implicit},
        {"missing, FTPS:// in capitals", "FTPHost=FTPS://ftp.example.org\n", TFtpEncryption::Implicit},
        {"empty: as missing", "FTPHost=ftp.example.org\nFTPEncryption=\n", TFtpEncryption::None},
        {"none", "FTPHost=ftp.example.org\nFTPEncryption=none\n", TFtpEncryption::None},
        {"explicit", "FTPHost=ftp.example.org\nFTPEncryption=explicit\n", TFtpEncryption::Explicit},
        {"implicit, any case", "FTPHost=ftp.example.org\nFTPEncryption=Implicit\n", TFtpEncryption::Implicit},
        {"the key wins over ftps://", "FTPHost=ftps://ftp.example.org\nFTPEncryption=explicit\n",
         TFtpEncryption::Explicit},
        {"none wins over ftps://", "FTPHost=ftps://ftp.example.org\nFTPEncryption=none\n", TFtpEncryption::None},
        {"an unknown value still asks for TLS", "FTPHost=ftp.example.org\nFTPEncryption=tls\n",
         TFtpEncryption::Explicit},
    };
    for (const Case& c : cases) {
        // The section header is added here because keys before any section are ignored.
        const TUpdaterConfig config = ConfigFromBytes(QByteArray("[FTP]\n") + c.ftp);
        EXPECT_EQ(config.FtpEncryption(), c.expected) << c.name;
    }
}

} // namespace
