/*
 * Exercises a registry kept in INI files, one file per root key, below a temporary config
 * directory. An instance opens a key before it reads or writes values, and a read-only open
 * refuses writes. Several tests write through one instance and read through another, so the value
 * has to travel through storage that both can reach.
 */
#include "Registry.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every test gets its own config directory, so hive files never touch the real home.
class RegistryTest : public ::testing::Test {
protected:
    // The variable has to be set before a test creates its first Registry. It holds for the whole
    // process and stays set after the test, so each SetUp must point it at its own directory.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    // Created with the fixture, before SetUp runs, and removed with its content when the fixture
    // is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(RegistryTest, HiveFilesLieUnderTheConfigDirectory) {
    EXPECT_EQ(common::Registry::HiveFile(0x80000002u), m_dir.path() + "/orvelta-registry/HKEY_LOCAL_MACHINE.ini");
    EXPECT_EQ(common::Registry::HiveFile(0x80000001u), m_dir.path() + "/orvelta-registry/HKEY_CURRENT_USER.ini");
    // An unknown root gives an empty path, not a fallback hive.
    EXPECT_TRUE(common::Registry::HiveFile(0x12345678u).isEmpty());
}

TEST_F(RegistryTest, WrittenValuesAreReadBackByAnotherInstance) {
    {
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
        // The comma, the equals sign and the Ä could each be mangled by the separators or the
        // encoding of an INI file.
        EXPECT_TRUE(reg.WriteString("path", "/opt/Orvelta, Ä=1"));
        EXPECT_TRUE(reg.WriteInteger("left", -20));
        EXPECT_TRUE(reg.WriteBool("first", true));
        reg.CloseKey();
    }
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Orvelta"));
    EXPECT_EQ(reg.ReadString("path"), "/opt/Orvelta, Ä=1");
    EXPECT_EQ(reg.ReadInteger("left"), -20);
    EXPECT_EQ(reg.ReadBool("first"), true);
    EXPECT_FALSE(reg.ValueExists("top"));
    EXPECT_EQ(reg.ReadString("top"), "");
    // A missing integer is nullopt, so a caller can tell it from a stored 0. A missing string
    // reads like an empty one; ValueExists tells those two apart.
    EXPECT_EQ(reg.ReadInteger("top"), std::nullopt);
    EXPECT_FALSE(reg.WriteString("path", "x")) << "a key opened read-only takes no writes";
}

TEST_F(RegistryTest, KeysAndValuesMatchWithoutRegardToCase) {
    common::Registry writer(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(writer.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(writer.WriteString("Path", "/a"));
    // A later write under another spelling goes to the same key and value.
    ASSERT_TRUE(writer.OpenKey("\\SOFTWARE\\orvelta\\", true));
    ASSERT_TRUE(writer.WriteString("PATH", "/b"));

    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("software\\ORVELTA"));
    // The first stored spelling stays, although the key has since been opened in two other
    // spellings; separators come out as slashes.
    EXPECT_EQ(reg.CurrentPath(), "Software/Orvelta");
    EXPECT_EQ(reg.ReadString("path"), "/b");
    EXPECT_EQ(reg.GetValueNames(), QStringList{"Path"});
}

TEST_F(RegistryTest, HivesAreSeparate) {
    common::Registry machine(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(machine.WriteString("path", "/machine"));
    common::Registry user(common::Registry::HKEY_CURRENT_USER);
    // The key exists in the machine hive only, so this open fails until the next line creates it
    // in the user hive.
    EXPECT_FALSE(user.OpenKeyReadOnly("Software\\Orvelta"));
    ASSERT_TRUE(user.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(user.WriteString("path", "/user"));
    ASSERT_TRUE(machine.OpenKeyReadOnly("Software\\Orvelta"));
    EXPECT_EQ(machine.ReadString("path"), "/machine");
    // The same instance moves to the other hive. The key is opened again before reading, since the
    // one opened above belongs to the machine hive.
    machine.SetRootKey(common::Registry::HKEY_CURRENT_USER);
    ASSERT_TRUE(machine.OpenKeyReadOnly("Software\\Orvelta"));
    EXPECT_EQ(machine.ReadString("path"), "/user");
}

TEST_F(RegistryTest, KeysThatCannotBeOpened) {
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
    // With a real key in the hive, each case below fails for its own path or root and not because
    // the hive is empty.
    ASSERT_TRUE(reg.WriteString("path", "/x"));
    // Software/Orvelta is refused although CurrentPath reports keys with slashes, so its result
    // cannot be handed back to an open.
    struct Case {
        uint32_t root;
        const char* key;
    } cases[] = {
        {common::Registry::HKEY_LOCAL_MACHINE, "?noneKey?"},
        {common::Registry::HKEY_LOCAL_MACHINE, "Software\\Other"},
        {common::Registry::HKEY_LOCAL_MACHINE, "Software\\Orvelta\\Sub"},
        {common::Registry::HKEY_LOCAL_MACHINE, ""},
        {common::Registry::HKEY_LOCAL_MACHINE, "Software/Orvelta"},
        {0x12345678u, "Software\\Orvelta"},
    };
    for (const Case& c : cases) {
        common::Registry probe(c.root);
        EXPECT_FALSE(probe.OpenKeyReadOnly(c.key)) << c.key;
        EXPECT_FALSE(probe.KeyExists(c.key)) << c.key;
    }
    // Software was given no value of its own; it counts as existing because a key lies below it.
    EXPECT_TRUE(reg.KeyExists("Software"));
}

TEST_F(RegistryTest, ValuesWrittenByAnotherInstanceAfterOpeningAreSeen) {
    common::Registry reader(common::Registry::HKEY_CURRENT_USER);
    common::Registry writer(common::Registry::HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(writer.WriteString("currentuser", "Anna (anna.tfd)"));
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Orvelta"));
    ASSERT_TRUE(writer.WriteString("currentuser", "Bert (bert.tfd)"));
    // The second open is what must pick up Bert; the test promises nothing for a key that merely
    // stays open.
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Orvelta"));
    EXPECT_EQ(reader.ReadString("currentuser"), "Bert (bert.tfd)");
}

TEST_F(RegistryTest, DeletedValueIsGone) {
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(reg.WriteString("a", "1"));
    ASSERT_TRUE(reg.WriteString("b", "2"));
    // Deleting folds case like reading does. The second delete below returns false because nothing
    // is left to remove.
    EXPECT_TRUE(reg.DeleteValue("A"));
    EXPECT_FALSE(reg.ValueExists("a"));
    EXPECT_TRUE(reg.ValueExists("b"));
    EXPECT_FALSE(reg.DeleteValue("a"));
}

TEST_F(RegistryTest, SeveralValuesAreWrittenInOneSaveOrNotAtAll) {
    common::Registry other(common::Registry::HKEY_LOCAL_MACHINE);
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(reg.WriteString("Left", "5"));
    // Written by another process after this key was opened: kept by the save.
    ASSERT_TRUE(other.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(other.WriteString("currentuser", "Anna (anna.tfd)"));

    EXPECT_TRUE(reg.WriteStrings({{"first", "1"}, {"left", "0"}, {"top", "0"}}));
    // The usable name comes first, so a save that stopped at a/b would leave path behind, and the
    // ValueExists check further down would find it.
    EXPECT_FALSE(reg.WriteStrings({{"path", "/x"}, {"a/b", "1"}})) << "one unusable name writes nothing";
    EXPECT_FALSE(reg.WriteStrings({{"path", "/x"}, {"", "1"}}));
    EXPECT_TRUE(reg.WriteStrings({})) << "nothing to write is no failure";

    common::Registry check(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(check.OpenKeyReadOnly("Software\\Orvelta"));
    // The names are expected in character code order, capitals first: L is 0x4C, c is 0x63. The
    // write to left went into the stored Left instead of adding a second entry.
    EXPECT_EQ(check.GetValueNames(), (QStringList{"Left", "currentuser", "first", "top"}))
        << "the stored spelling of a value wins, as with single writes";
    EXPECT_EQ(check.ReadInteger("left"), 0);
    EXPECT_EQ(check.ReadString("currentuser"), "Anna (anna.tfd)");
    EXPECT_FALSE(check.ValueExists("path"));
    EXPECT_FALSE(check.WriteStrings({{"path", "/x"}})) << "a key opened read-only takes no writes";
    check.CloseKey();
    EXPECT_FALSE(check.WriteStrings({{"path", "/x"}})) << "nor does a closed one";
}

} // namespace
