/*
 * Checks how users are kept as sections of userlist.ini, each pointing to a tariff file of its
 * own. AddUser picks a free file name, writes an empty tariff file and appends a section;
 * RemoveUser drops the section but leaves the file; LookupTarifPath turns a listed entry back into
 * a path. ListUsers also rewrites the list in a tidy form, so tests that compare its raw bytes
 * must do so before listing. The last test needs no folder and works on tariffs in memory.
 */
#include "UserList.h"
#include "DataTestSupport.h"
#include "TariffRecord.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

using namespace orvelta;
using datatest::readFile;

namespace {

const QDate kToday(2024, 3, 15); // 45366 days after 30 December 1899

// GoogleTest builds a new object for each test, so every test has its own ProgramDir and no list
// carries over.
class UserListTest : public ::testing::Test {
protected:
    datatest::ProgramDir dir;

    int add(const QString& name) {
        // Starts at -1 so that a result AddUser never set is not taken for 0, its success value.
        int result = -1;
        const common::IoStatus st = AddUser(dir.path(), name, kToday, result);
        EXPECT_TRUE(st.ok()) << st.message().toStdString();
        return result;
    }
    // Not a pure read: listing rewrites userlist.ini, which changes what dir.list() returns
    // afterwards.
    QStringList users() {
        QStringList list;
        EXPECT_TRUE(ListUsers(dir.path(), list).ok());
        return list;
    }
    // The section as AddUser appends it. The empty line after it appears only once the list has
    // been rewritten by ListUsers.
    QByteArray section(const QString& name, const QString& file) const {
        return "[" + name.toUtf8() + " (" + file.toUtf8() + ")]\r\nfile=" + dir.file(file).toUtf8() + "\r\n";
    }
};

} // namespace

TEST_F(UserListTest, FirstUserOnAFreshInstallation) {
    EXPECT_TRUE(users().isEmpty());
    EXPECT_EQ(dir.list(), QByteArray()); // created empty
    EXPECT_EQ(add(QStringLiteral("Anna")), 0);
    EXPECT_EQ(dir.list(), section(QStringLiteral("Anna"), QStringLiteral("Anna.tfd")));
    EXPECT_EQ(users(), QStringList{QStringLiteral("Anna (Anna.tfd)")});
    // The lookup ignores case but returns the path as it is stored.
    EXPECT_EQ(LookupTarifPath(dir.path(), QStringLiteral("ANNA (anna.TFD)")), dir.file(QStringLiteral("Anna.tfd")));
}

TEST_F(UserListTest, NewTariffFileHoldsHeaderAndTotalsOnly) {
    add(QStringLiteral("Größenwahn-Jürgen-Müller"));
    const QByteArray bytes = readFile(dir.file(QString::fromUtf16(u"Größenwahn-Jürgen-Müller.tfd")));
    // 52 bytes of header and 48 of totals, with no record after them.
    QByteArray expected(100, '\0');
    expected[0] = 20; // the typed name's first 20 characters, Windows-1252
    // The literal is split because a hex escape takes in every hex digit that follows: "\xdf"
    // directly before "enwahn" would swallow the e.
    expected.replace(1, 20,
                     "Gr\xf6\xdf"
                     "enwahn-J\xfc"
                     "rgen-M\xfc");
    // Little-endian: a last index of -1, as there are no records yet, then version 3. The explicit
    // length is needed since the zero bytes would otherwise end the string.
    expected.replace(44, 8, QByteArray("\xff\xff\xff\xff\x03\0\0\0", 8));
    expected.replace(84, 8, QByteArray("\0\0\0\0\xc0\x26\xe6\x40", 8)); // 45366.0
    EXPECT_EQ(bytes, expected);
}

TEST_F(UserListTest, FileNamesAreNumberedWhenTaken) {
    EXPECT_EQ(add(QStringLiteral("Anna")), 0);
    EXPECT_EQ(add(QStringLiteral("Anna")), 0);
    EXPECT_EQ(add(QStringLiteral("Anna")), 0);
    EXPECT_EQ(users(), (QStringList{QStringLiteral("Anna (Anna.tfd)"), QStringLiteral("Anna (Anna0.tfd)"),
                                    QStringLiteral("Anna (Anna1.tfd)")}));
    for (const char* f : {"Anna.tfd", "Anna0.tfd", "Anna1.tfd"})
        EXPECT_EQ(QFileInfo(dir.file(QString::fromLatin1(f))).size(), 100) << f;
}

TEST_F(UserListTest, AnnaAfterAnna0TakesTheNextFreeNumber) {
    add(QStringLiteral("Anna"));
    add(QStringLiteral("Anna0"));
    // Anna.tfd and Anna0.tfd are both taken, the second by another user's plain name, so the
    // search goes on to 1.
    add(QStringLiteral("Anna"));
    EXPECT_EQ(users().last(), QStringLiteral("Anna (Anna1.tfd)"));
}

TEST_F(UserListTest, RemovedUsersFileBlocksItsName) {
    add(QStringLiteral("Anna"));
    add(QStringLiteral("Bob"));
    // Entries match without regard to case. Only the section goes; the tariff file stays on disk
    // and, as the next Anna shows, its name stays taken.
    ASSERT_TRUE(RemoveUser(dir.path(), QStringLiteral("anna (ANNA.tfd)")).ok());
    EXPECT_EQ(users(), QStringList{QStringLiteral("Bob (Bob.tfd)")});
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Anna.tfd"))));
    add(QStringLiteral("Anna"));
    EXPECT_EQ(users().last(), QStringLiteral("Anna (Anna0.tfd)"));
    // The file still exists, but the lookup goes by the list, not by the folder.
    EXPECT_EQ(LookupTarifPath(dir.path(), QStringLiteral("Anna (Anna.tfd)")), NoTarifFile);
}

TEST_F(UserListTest, NamesDifferingInCaseNeverShareAFile) {
    add(QStringLiteral("Anna"));
    // "anna.tfd" would be free on a case-sensitive file system, yet it is numbered, so the folder
    // also works where case is ignored.
    add(QStringLiteral("anna"));
    EXPECT_EQ(users(), (QStringList{QStringLiteral("Anna (Anna.tfd)"), QStringLiteral("anna (anna0.tfd)")}));
}

TEST_F(UserListTest, EmptyAndLongNamesAreTakenVerbatim) {
    EXPECT_EQ(add(QString()), 0);
    const QString longName = QStringLiteral("Ein sehr langer Benutzername");
    EXPECT_EQ(add(longName), 0);
    EXPECT_EQ(users(), (QStringList{QStringLiteral(" (.tfd)"),
                                    longName + QStringLiteral(" (") + longName + QStringLiteral(".tfd)")}));
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral(".tfd"))).size(), 100);
    // The cut to 20 characters applies to the name inside the header; the file name and the
    // section keep all of it.
    EXPECT_EQ(readFile(dir.file(longName + QStringLiteral(".tfd"))).mid(1, 20), QByteArray("Ein sehr langer Benu"));
}

TEST_F(UserListTest, AllThousandNumbersTakenGives999AndWritesNothing) {
    // Anna.tfd plus Anna0.tfd to Anna999.tfd makes 1001 files, which uses up every name AddUser
    // can try.
    datatest::writeFile(dir.file(QStringLiteral("Anna.tfd")), "x");
    for (int n = 0; n <= 999; ++n)
        datatest::writeFile(dir.file(QStringLiteral("Anna%1.tfd").arg(n)), "x");
    // The status is still ok in this case, as add() checks, so a caller has to look at the result
    // too.
    EXPECT_EQ(add(QStringLiteral("Anna")), 999);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("userlist.ini"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1001);
}

TEST_F(UserListTest, NamesThatWouldLeaveTheFolderOrBreakTheListAreRefused) {
    // Slashes, backslashes and ".." could lead out of the folder; "]" and line breaks would end or
    // split the section header in the list.
    const QString bad[] = {QStringLiteral("../evil"), QStringLiteral("a/b"),      QStringLiteral("a\\b"),
                           QStringLiteral(".."),      QStringLiteral("x]\r\n[y"), QStringLiteral("line\nbreak"),
                           QStringLiteral("cr\r"),    QStringLiteral("a]b"),      QString(QChar(0))};
    add(QStringLiteral("Anna"));
    const QByteArray listBefore = dir.list();
    for (const QString& name : bad) {
        int result = -1;
        const common::IoStatus st = AddUser(dir.path(), name, kToday, result);
        EXPECT_FALSE(st.ok()) << name.toStdString();
        EXPECT_EQ(st.message(), QStringLiteral("Ungültiger Dateiname"));
        EXPECT_NE(result, 0);
    }
    EXPECT_EQ(dir.list(), listBefore);
    // Anna.tfd and userlist.ini, the two that were there before the loop.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("../evil.tfd"))));
}

TEST_F(UserListTest, FailingCreationIsReportedAndAddsNoSection) {
    // A name too long for the file system.
    int result = -1;
    // Common file systems allow 255 bytes for a name. The failure carries the same message as a
    // forbidden character.
    const common::IoStatus st = AddUser(dir.path(), QString(300, QLatin1Char('n')), kToday, result);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message(), QStringLiteral("Ungültiger Dateiname"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("userlist.ini"))));
}

TEST_F(UserListTest, ListThatCannotBeReadOrWrittenLeavesNoTariffFileBehind) {
    // A folder where the list should be: reading it fails (EISDIR).
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("userlist.ini"))));
    int result = -1;
    EXPECT_FALSE(AddUser(dir.path(), QStringLiteral("Anna"), kToday, result).ok());
    EXPECT_EQ(result, 999);
    // A tariff file left here would belong to no user and would still block the name Anna for the
    // next attempt.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Anna.tfd"))));
}

TEST_F(UserListTest, AppendKeepsAHandEditedListAsItIsUntilItIsListed) {
    const QByteArray handEdited = readFile(datatest::fixture(QStringLiteral("userlist-handedited.ini")));
    datatest::writeFile(dir.file(QStringLiteral("userlist.ini")), handEdited);
    add(QStringLiteral("Neu"));
    // The fixture's last line has no line end; the new section starts on a line of its own.
    EXPECT_EQ(dir.list(), handEdited + "\r\n" + section(QStringLiteral("Neu"), QStringLiteral("Neu.tfd")));

    // The blanks around Bernd are part of his entry and are kept, and the order of the file is
    // kept as well.
    const QStringList expected = {QStringLiteral("Anna (Anna.tfd)"), QStringLiteral(" Bernd  (Bernd.tfd) "),
                                  QString::fromUtf16(u"Jürgen (Jürgen.tfd)"), QString::fromUtf16(u"Zoë (Zoë.tfd)"),
                                  QStringLiteral("Neu (Neu.tfd)")};
    EXPECT_EQ(users(), expected);
    // Comments, empty and leading lines are gone; UTF-8, CR LF, one empty line after each section.
    EXPECT_EQ(dir.list(),
              QByteArray("[Anna (Anna.tfd)]\r\nfile=/opt/orvelta/Anna.tfd\r\n\r\n"
                         "[ Bernd  (Bernd.tfd) ]\r\n  file=/opt/orvelta/Bernd.tfd\r\n\r\n"
                         "[J\xc3\xbcrgen (J\xc3\xbcrgen.tfd)]\r\nfile=/opt/orvelta/J\xc3\xbcrgen.tfd\r\n\r\n"
                         "[Zo\xc3\xab (Zo\xc3\xab.tfd)]\r\nfile=/opt/orvelta/Zo\xc3\xab.tfd\r\n\r\n") +
                  section(QStringLiteral("Neu"), QStringLiteral("Neu.tfd")) + "\r\n");
    // Case is ignored here too, but the blanks must match those in the section name.
    EXPECT_EQ(LookupTarifPath(dir.path(), QStringLiteral(" bernd  (bernd.tfd) ")),
              QStringLiteral("/opt/orvelta/Bernd.tfd"));
}

TEST_F(UserListTest, JunkListHasNoUsers) {
    QByteArray junk;
    // A fixed sequence, so a failure can be repeated. As 131 is odd, any 256 bytes in a row hold
    // every byte value once, including the '[' replaced below, which could start a section.
    for (int i = 0; i < 2000; ++i)
        junk.append(static_cast<char>((i * 131 + 7) & 0xFF));
    junk.replace('[', '(');
    datatest::writeFile(dir.file(QStringLiteral("userlist.ini")), junk);
    EXPECT_TRUE(users().isEmpty());
    EXPECT_EQ(LookupTarifPath(dir.path(), QStringLiteral("x")), NoTarifFile);
}

TEST_F(UserListTest, UnwritableListIsReportedWithTheRuntimesText) {
    // The folder does not exist, so the list can be neither read nor created in it.
    const QString gone = dir.file(QStringLiteral("moved-away"));
    QStringList list;
    common::IoStatus st = ListUsers(gone, list);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message(), QStringLiteral("Datei %1/userlist.ini kann nicht erstellt werden").arg(gone));
    st = RemoveUser(gone, QStringLiteral("Anna (Anna.tfd)"));
    EXPECT_EQ(st.message(), QStringLiteral("Datei %1/userlist.ini kann nicht erstellt werden").arg(gone));
}

TEST(TarifeList, ListTarifeAndDeleteTarif) {
    QList<TTarifRec> tarife(3);
    tarife[0].Name = QStringLiteral("A");
    tarife[1].Name = QStringLiteral("B");
    tarife[2].Name = QStringLiteral("C");
    // The old entry must vanish: ListTarife replaces the contents of the list instead of adding to
    // them.
    QStringList names = {QStringLiteral("stale")};
    ListTarife(tarife, names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    DeleteTarif(tarife, 1);
    ListTarife(tarife, names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // Deleting closed the gap, so index 1 is now C. Taking the higher index first leaves index 0
    // valid for the next call.
    DeleteTarif(tarife, 1);
    DeleteTarif(tarife, 0);
    EXPECT_TRUE(tarife.isEmpty());
}
