/*
 * Loads and saves tariff files in a temporary program folder and checks the bytes, the reports and
 * the password store. A user's identity leads through the user list to the file, which fills the
 * tariffs and totals, while passwords come from a store kept in memory. Saving takes the same way
 * back, so most tests load a prepared file, change the tariffs, save, and then look at the file or
 * load again. The last two tests hand raw bytes to the parser without any folder.
 */
#include "TariffFile.h"
#include "DataTestSupport.h"
#include "MemorySecretStore.h"
#include "UserList.h"

#include <QFileInfo>

using namespace orvelta;
using datatest::readFile;
using Outcome = LoadTarifReport::Outcome;

namespace {

// The whole text is the section name in the user list, and saving writes it into the file header,
// where its 15 characters fit without a cut.
const QString kUser = QStringLiteral("Anna (Anna.tfd)");

// Loading and saving work on the same tariffs, totals and secrets, so a save starts from whatever
// the last load or the test left in them. googletest builds a new object for each test, so nothing
// carries over from one to the next.
class TariffFileTest : public ::testing::Test {
protected:
    datatest::ProgramDir dir;
    MemorySecretStore secrets;
    QList<TTarifRec> tarife;
    Totals totals;

    // The full path matters beyond opening the file: the keys in the password store are made from
    // it and the tariff's index.
    QString tfd() const { return dir.file(QStringLiteral("Anna.tfd")); }
    LoadTarifReport load(const QString& user = kUser) {
        return LoadTarifFile(dir.path(), user, tarife, totals, secrets);
    }
    SaveTarifReport save(const QString& user = kUser) {
        return SaveTarifFile(dir.path(), user, tarife, totals, secrets);
    }
    // Has to run before load(), which otherwise finds no entry for the user in the list.
    void useFixture(const QString& name) { dir.addUserWithFixture(kUser, name, QStringLiteral("Anna.tfd")); }
};

} // namespace

TEST_F(TariffFileTest, LoadsFixtures) {
    struct Case {
        const char* fixture;
        Outcome outcome;
        QStringList names;
    };
    const Case cases[] = {
        {"v3-empty.tfd", Outcome::Loaded, {}},
        {"v3-one.tfd", Outcome::Loaded, {QStringLiteral("Surf24")}},
        {"v3-three.tfd",
         Outcome::Loaded,
         {QString::fromUtf16(u"Müller-Tarif"), QString::fromUtf16(u"Größe ÄÖÜß€"),
          QStringLiteral("12345678901234567890")}},
        {"v2-two.tfd", Outcome::Loaded, {QStringLiteral("Alt-Tarif"), QStringLiteral("Zweiter")}},
        {"v1-one.tfd", Outcome::Loaded, {QStringLiteral("Version1")}}, // not 2: 344-byte records
        {"v3-lastindex-large.tfd", Outcome::ShortRecords, {QStringLiteral("Erster"), QStringLiteral("Zweiter")}},
        {"short-header.tfd", Outcome::ShortHeader, {}},
        {"short-totals.tfd", Outcome::ShortHeader, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A folder for each case keeps the list entry and file of one out of the next. The tariffs
        // and totals are shared members and are therefore reset by hand.
        datatest::ProgramDir fresh;
        fresh.addUserWithFixture(kUser, QString::fromLatin1(c.fixture), QStringLiteral("Anna.tfd"));
        tarife = {TTarifRec{}}; // replaced, not appended to
        totals = Totals{};
        // A marker that tells "not touched" from "read": a file too short for its header must
        // leave -7, the others bring 12345. Missing records alone do not keep the totals from
        // being read.
        totals.TotalOnlineSeconds = -7;
        const LoadTarifReport r = LoadTarifFile(fresh.path(), kUser, tarife, totals, secrets);
        EXPECT_EQ(r.outcome, c.outcome);
        QStringList names;
        ListTarife(tarife, names);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(totals.TotalOnlineSeconds, c.outcome == Outcome::ShortHeader ? -7.0 : 12345.0);
    }
}

TEST_F(TariffFileTest, LoadedTotalsKeepEveryByte) {
    useFixture(QStringLiteral("v3-one.tfd"));
    load();
    EXPECT_EQ(totals.DayQuotaSum, 30.0);
    EXPECT_EQ(totals.DayAccountSum, 25.5);
    EXPECT_EQ(totals.LastOnlineDate, 46001.0);
    // The reserved bytes are compared too, because a save writes them back and would otherwise
    // wipe what the file carried.
    EXPECT_EQ(totals.Reserved1[0], 0xA0);
    EXPECT_EQ(totals.Reserved2[7], 0xB7);
}

TEST_F(TariffFileTest, SaveWritesTheExactLayout) {
    useFixture(QStringLiteral("v3-three.tfd"));
    ASSERT_EQ(load().outcome, Outcome::Loaded);
    ASSERT_TRUE(save().ok());
    const QByteArray before = readFile(datatest::fixture(QStringLiteral("v3-three.tfd")));
    const QByteArray after = readFile(tfd());
    // A header of 100 bytes and three records of 344 make 1132.
    ASSERT_EQ(after.size(), 100 + 3 * 344);
    // Header: the user identity cut to 20 characters, unused bytes zero.
    EXPECT_EQ(after.left(21), QByteArray("\x0f"
                                         "Anna (Anna.tfd)\0\0\0\0\0",
                                         21));
    EXPECT_EQ(after.mid(21, 23), QByteArray(23, '\0'));
    // At 44 stands the last index, one less than the number of tariffs, and at 48 the format
    // version, both with the low byte first: 2 and 3.
    EXPECT_EQ(after.mid(44, 8), QByteArray("\x02\0\0\0\x03\0\0\0", 8));
    EXPECT_EQ(after.mid(52, 48), before.mid(52, 48));
    // Every field of every record as read, the reserved bytes included.
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = 100 + 344 * i;
        // The four ranges cover 24 to 115, 120 to 136, 144 to 159 and 253 to 343 of each record.
        // Bytes between them are not compared here, but the fields they belong to are checked by
        // the reload below.
        EXPECT_EQ(after.mid(at + 24, 92), before.mid(at + 24, 92)) << i;
        EXPECT_EQ(after.mid(at + 120, 17), before.mid(at + 120, 17)) << i;
        EXPECT_EQ(after.mid(at + 144, 16), before.mid(at + 144, 16)) << i;
        EXPECT_EQ(after.mid(at + 253, 91), before.mid(at + 253, 91)) << i;
    }
    // Loading what was saved gives the same tariffs.
    const QList<TTarifRec> saved = tarife;
    load();
    EXPECT_EQ(tarife, saved);
}

TEST_F(TariffFileTest, EmptyTarifeSavesExactly100Bytes) {
    useFixture(QStringLiteral("v3-one.tfd"));
    load();
    tarife.clear();
    ASSERT_TRUE(save().ok());
    const QByteArray after = readFile(tfd());
    ASSERT_EQ(after.size(), 100);
    // With no tariffs the last index is -1, stored as four 0xff bytes. Reading it back must give
    // an empty list and not count as an incomplete file.
    EXPECT_EQ(after.mid(44, 8), QByteArray("\xff\xff\xff\xff\x03\0\0\0", 8));
    EXPECT_EQ(load().outcome, Outcome::Loaded);
    EXPECT_TRUE(tarife.isEmpty());
}

TEST_F(TariffFileTest, Version2IsConvertedByTheNextSave) {
    useFixture(QStringLiteral("v2-two.tfd"));
    load();
    ASSERT_EQ(tarife.size(), 2);
    // Loading a version 2 file leaves these at zero, and the next save writes them out with the
    // longer records.
    EXPECT_EQ(tarife[0].DialInFee, 0.0);
    EXPECT_EQ(tarife[0].ConnTraffic, 0);
    EXPECT_EQ(tarife[0].EntryName, QStringLiteral("Arcor"));
    EXPECT_EQ(tarife[0].UserName, QStringLiteral("arcor-user"));
    EXPECT_EQ(tarife[0].Password, QStringLiteral("geheim1")); // clear value from before passwords moved out
    ASSERT_TRUE(save().ok());
    const QByteArray after = readFile(tfd());
    // Two records in the new length: 100 + 2 * 344. The version 2 records were 248 bytes each.
    EXPECT_EQ(after.size(), 788);
    EXPECT_EQ(after.mid(48, 4), QByteArray("\x03\0\0\0", 4));
    const QList<TTarifRec> converted = tarife;
    load();
    EXPECT_EQ(tarife, converted);
}

TEST_F(TariffFileTest, HeaderNameIsNeverReadBack) {
    // A file copied to another user loads unchanged; a long identity is cut in the header only.
    const QString longUser = QStringLiteral("Maximilian Mustermann (Maximilian.tfd)");
    dir.addUserWithFixture(longUser, QStringLiteral("v3-three.tfd"), QStringLiteral("Maximilian.tfd"));
    ASSERT_EQ(LoadTarifFile(dir.path(), longUser, tarife, totals, secrets).outcome, Outcome::Loaded);
    EXPECT_EQ(tarife.size(), 3);
    ASSERT_TRUE(SaveTarifFile(dir.path(), longUser, tarife, totals, secrets).ok());
    const QByteArray after = readFile(dir.file(QStringLiteral("Maximilian.tfd")));
    // The length byte 0x14 is 20, and the name stops after "Musterman". Loading still works
    // because the user is looked up by the full identity in the list.
    EXPECT_EQ(after.left(21), QByteArray("\x14Maximilian Musterman"));
}

TEST_F(TariffFileTest, UserNotInTheListChangesNothing) {
    useFixture(QStringLiteral("v3-one.tfd"));
    totals.TotalOnlineSeconds = 42;
    tarife = {TTarifRec{}};
    EXPECT_EQ(load(QStringLiteral("Nobody (Nobody.tfd)")).outcome, Outcome::NotInList);
    // The old tariffs are cleared even though nothing was loaded, so they cannot be taken for this
    // user's. The totals stay at 42.
    EXPECT_TRUE(tarife.isEmpty());
    EXPECT_EQ(totals.TotalOnlineSeconds, 42.0);
    tarife = {TTarifRec{}};
    // Saving for an unlisted user counts as success and creates no file.
    EXPECT_TRUE(save(QStringLiteral("Nobody (Nobody.tfd)")).ok());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Nobody.tfd"))));
}

// A file that is gone takes its section out of the list, and the rest of the list must survive
// byte for byte. Bob is added first so that there is a neighbour to damage.
TEST_F(TariffFileTest, MissingFileDropsTheUsersSectionOnly) {
    dir.addUserWithFixture(QStringLiteral("Bob (Bob.tfd)"), QStringLiteral("v3-one.tfd"), QStringLiteral("Bob.tfd"));
    dir.addUserWithFixture(kUser, QString(), QStringLiteral("Anna.tfd")); // listed, never created
    const LoadTarifReport r = load();
    EXPECT_EQ(r.outcome, Outcome::Missing);
    EXPECT_TRUE(r.listStatus.ok());
    EXPECT_EQ(dir.list(),
              QByteArray("[Bob (Bob.tfd)]\r\nfile=") + dir.file(QStringLiteral("Bob.tfd")).toUtf8() + "\r\n\r\n");
}

TEST_F(TariffFileTest, UnreadableFileKeepsTheUserInTheList) {
    // A file that exists but cannot be opened for reading (here: a directory in its place).
    dir.addUserWithFixture(kUser, QString(), QStringLiteral("Anna.tfd"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Anna.tfd")));
    const QByteArray listBefore = dir.list();
    const LoadTarifReport r = load();
    // Unlike a missing file, this one exists, so dropping the section would cut the user off from
    // data that may still be there.
    EXPECT_EQ(r.outcome, Outcome::Unreadable);
    EXPECT_FALSE(r.openStatus.ok());
    EXPECT_EQ(dir.list(), listBefore);
}

// A file that loaded with records or header bytes missing would lose its remains in the next save,
// so it is copied first. An old version is no reason for a copy: the complete version 2 file gets
// none.
TEST_F(TariffFileTest, IncompleteFileIsKeptAsBakBeforeItIsOverwritten) {
    struct Case {
        const char* fixture;
        bool backedUp;
    };
    for (const Case& c : {Case{"v3-lastindex-large.tfd", true}, Case{"short-header.tfd", true},
                          Case{"v3-one.tfd", false}, Case{"v2-two.tfd", false}}) {
        SCOPED_TRACE(c.fixture);
        datatest::ProgramDir fresh;
        fresh.addUserWithFixture(kUser, QString::fromLatin1(c.fixture), QStringLiteral("Anna.tfd"));
        LoadTarifFile(fresh.path(), kUser, tarife, totals, secrets);
        ASSERT_TRUE(SaveTarifFile(fresh.path(), kUser, tarife, totals, secrets).ok());
        const QString bak = fresh.file(QStringLiteral("Anna.tfd.bak"));
        EXPECT_EQ(QFileInfo::exists(bak), c.backedUp);
        if (c.backedUp) {
            EXPECT_EQ(readFile(bak), readFile(datatest::fixture(QString::fromLatin1(c.fixture))));
        }
        // The next save finds a whole file and leaves the backup alone.
        datatest::writeFile(bak, "previous backup");
        // The first save left a complete file, so this one must not copy it over the backup, which
        // may hold the last trace of the damaged original. The marker text would reveal it.
        ASSERT_TRUE(SaveTarifFile(fresh.path(), kUser, tarife, totals, secrets).ok());
        EXPECT_EQ(readFile(bak), QByteArray("previous backup"));
    }
}

TEST_F(TariffFileTest, FailedWriteIsReportedAndChangesNothing) {
    // The list names a folder that does not exist: "path not found".
    dir.appendList("[" + kUser.toUtf8() + "]\r\nfile=" + dir.file(QStringLiteral("gone/Anna.tfd")).toUtf8() + "\r\n");
    TTarifRec t;
    t.Name = QStringLiteral("X");
    t.Password = QStringLiteral("pw");
    tarife = {t};
    const SaveTarifReport r = save();
    EXPECT_FALSE(r.file.ok());
    EXPECT_EQ(r.file.message(), QStringLiteral("Datei nicht gefunden"));
    // The password stays out of the store when the file could not be written; otherwise the store
    // would hold an entry for a tariff that no file contains.
    EXPECT_TRUE(secrets.entries().isEmpty());
}

// A directory in place of the list makes it unreadable. The load reports the same outcome as for
// an unlisted user, so the list status is what tells the two apart, and a save must fail instead
// of passing as a success.
TEST_F(TariffFileTest, UnreadableUserListIsAnErrorNotASilentSkip) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("userlist.ini")));
    tarife = {TTarifRec{}};
    EXPECT_FALSE(save().file.ok());
    const LoadTarifReport r = load();
    EXPECT_EQ(r.outcome, Outcome::NotInList);
    EXPECT_FALSE(r.listStatus.ok());
}

TEST_F(TariffFileTest, PasswordsLiveInTheSecretStoreNeverInTheFile) {
    useFixture(QStringLiteral("v3-three.tfd"));
    load();
    tarife[0].Password = QStringLiteral("Geheimnis1");
    tarife[2].Password = QStringLiteral("zweites-pw");
    ASSERT_TRUE(save().ok());
    const QByteArray bytes = readFile(tfd());
    EXPECT_FALSE(bytes.contains("Geheimnis1"));
    EXPECT_FALSE(bytes.contains("zweites-pw"));
    // The byte at 232 of each record is zero, with or without a password, so the file does not
    // even show which tariffs have one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes[100 + 344 * i + 232], '\0') << i;
    // A tariff without a password gets no entry: index 1 is absent, and loading gives it an empty
    // text.
    EXPECT_EQ(secrets.entries(), (QMap<QString, QString>{{passwordKey(tfd(), 0), QStringLiteral("Geheimnis1")},
                                                         {passwordKey(tfd(), 2), QStringLiteral("zweites-pw")}}));
    load();
    EXPECT_EQ(tarife[0].Password, QStringLiteral("Geheimnis1"));
    EXPECT_EQ(tarife[1].Password, QString());
    EXPECT_EQ(tarife[2].Password, QStringLiteral("zweites-pw"));
}

// A password still in the file is used as it is on loading. The save moves it to the store and
// removes it from the file in one go.
TEST_F(TariffFileTest, ClearPasswordFromAnOldFileMovesToTheStoreAtTheNextSave) {
    useFixture(QStringLiteral("v3-clear-password.tfd"));
    load();
    ASSERT_EQ(tarife.size(), 1);
    EXPECT_EQ(tarife[0].Password, QStringLiteral("klartext"));
    ASSERT_TRUE(save().ok());
    EXPECT_FALSE(readFile(tfd()).contains("klartext"));
    EXPECT_EQ(secrets.entries().value(passwordKey(tfd(), 0)), QStringLiteral("klartext"));
}

TEST_F(TariffFileTest, KeysOfRemovedTariffsAndClearedPasswordsAreRemoved) {
    useFixture(QStringLiteral("v3-three.tfd"));
    load();
    for (int i = 0; i < 3; ++i)
        tarife[i].Password = QStringLiteral("pw%1").arg(i);
    ASSERT_TRUE(save().ok());
    DeleteTarif(tarife, 0);     // pw1, pw2 move down
    tarife[1].Password.clear(); // and the last one is cleared
    ASSERT_TRUE(save().ok());
    // Keys go by position, so the deletion moves pw1 from 1 to 0. The cleared password and the
    // position that no longer exists must both lose their entries, or a tariff added later would
    // inherit an old password.
    EXPECT_EQ(secrets.entries(), (QMap<QString, QString>{{passwordKey(tfd(), 0), QStringLiteral("pw1")}}));
}

// An empty password can mean "cleared" or "could not be read", and a save has to treat them
// differently: the first removes the entry, the second must keep it. The test fails the store on
// load and save, then brings it back.
TEST_F(TariffFileTest, UnavailableStoreNeitherLosesNorLeaksPasswords) {
    useFixture(QStringLiteral("v3-three.tfd"));
    load();
    for (int i = 0; i < 3; ++i)
        tarife[i].Password = QStringLiteral("pw%1").arg(i);
    ASSERT_TRUE(save().ok());

    // The keyring is unreachable at start: passwords stay unknown, the failure is reported.
    secrets.setFailure(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
    LoadTarifReport loaded = load();
    EXPECT_EQ(loaded.outcome, Outcome::Loaded);
    EXPECT_EQ(loaded.secretError, QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
    EXPECT_TRUE(tarife[0].Password.isEmpty());

    // Saving while it is still away: the file is written, without passwords, and the failure reported.
    tarife[1].Password = QStringLiteral("neu");
    // The two results are separate: the file is written although the store refused, and the new
    // password is not put into the file as a substitute.
    SaveTarifReport saved = save();
    EXPECT_TRUE(saved.file.ok());
    EXPECT_FALSE(saved.secretError.isEmpty());
    EXPECT_FALSE(readFile(tfd()).contains("neu"));

    // The keyring is back, and a tariff was deleted meanwhile: nothing stored is lost or misplaced.
    secrets.setFailure(QString());
    DeleteTarif(tarife, 0);
    saved = save();
    EXPECT_TRUE(saved.ok());
    EXPECT_EQ(tarife[0].Password, QStringLiteral("neu"));
    // This tariff was third when its password went unread and is second now. The save fetches pw2
    // from the old key 2, stores it under key 1 and fills in the record, while "neu" replaces pw1.
    EXPECT_EQ(tarife[1].Password, QStringLiteral("pw2"));
    EXPECT_EQ(secrets.entries(), (QMap<QString, QString>{{passwordKey(tfd(), 0), QStringLiteral("neu")},
                                                         {passwordKey(tfd(), 1), QStringLiteral("pw2")}}));
}

TEST(TariffFileParse, RecordsBeyondTheLimitAreLeftUnread) {
    // One record more than the limit is present in full, so it is the limit and not the end of the
    // data that stops the reading. The result is marked incomplete because of the record left
    // over.
    QByteArray bytes(100 + qsizetype(TarifRecSize) * (MaxTarife + 1), '\0');
    bytes[44] = '\x40'; // LastIndex 0x00040d40 = 265536
    bytes[45] = '\x0d';
    bytes[46] = '\x04';
    bytes[48] = 3;
    ParsedTarifFile parsed;
    ASSERT_TRUE(parseTarifFile(bytes, parsed));
    EXPECT_EQ(parsed.tarife.size(), MaxTarife);
    EXPECT_FALSE(parsed.complete);
}

// The number of records comes from the header but is capped by the bytes that follow it. Last
// index 3 asks for four records; with 3 * 344 + 343 bytes the fourth is one byte short, so three
// are read and the file is incomplete.
TEST(TariffFileParse, HostileHeadersAreBoundedByTheBytesPresent) {
    struct Case {
        std::int32_t lastIndex;
        std::int32_t version;
        int extra;
        qsizetype records;
        bool complete;
    };
    // The largest index would overflow if one were added in 32 bits. Negative indexes mean no
    // records and a complete file, even with bytes behind the header, and the ten spare bytes
    // after two version 2 records do no harm either.
    const Case cases[] = {
        {0x7fffffff, 3, 344 * 2, 2, false}, {-5, 3, 344, 0, true},
        {-2147483647 - 1, 2, 0, 0, true},   {1, 2, 248 * 2 + 10, 2, true},
        {3, 99, 344 * 3 + 343, 3, false},
    };
    for (const Case& c : cases) {
        QByteArray bytes(100 + c.extra, '\x7f');
        bytes[0] = '\xff'; // length byte above the field's maximum
        for (int i = 0; i < 4; ++i) {
            // Writes the numbers low byte first. The cast to unsigned makes the shift of a
            // negative index well defined.
            bytes[44 + i] = static_cast<char>(static_cast<std::uint32_t>(c.lastIndex) >> (8 * i));
            bytes[48 + i] = static_cast<char>(static_cast<std::uint32_t>(c.version) >> (8 * i));
        }
        ParsedTarifFile parsed;
        ASSERT_TRUE(parseTarifFile(bytes, parsed));
        EXPECT_EQ(parsed.tarife.size(), c.records) << c.lastIndex;
        EXPECT_EQ(parsed.complete, c.complete) << c.lastIndex;
        // The length byte claims 255 characters, and the name is cut to the 20 the field can hold.
        EXPECT_EQ(parsed.header.HeaderName.size(), 20);
    }
}
