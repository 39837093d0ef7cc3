/*
 * Checks that a file is replaced completely or not at all, that errors come back as a status with
 * a code and a German text, and that reading respects a size limit. Each file test works in its
 * own QTemporaryDir, which is deleted when the test ends, so no test depends on another's files.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The placeholder keeps a file that can't be opened apart from an empty one in a failed
// comparison.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(AtomicFile, ReplacesContentAndKeepsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    // The umask belongs to the whole process. A fixed 027 makes the result predictable, 0666
    // without those bits being 0640, and the old mask is put back before the ASSERT, which leaves
    // the test on failure.
    const mode_t oldMask = ::umask(027);
    const bool created = common::replaceFileAtomically(path, "first").ok();
    ::umask(oldMask);
    ASSERT_TRUE(created);
    struct stat fresh {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 0777, 0640u); // a new file follows the umask
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // The file is 0600 by now, unlike the 0644 a new file gets under a common umask of 022, so the
    // mode must come from the old file.
    ASSERT_TRUE(common::replaceFileAtomically(path, "second, longer").ok());
    EXPECT_EQ(contents(path), QByteArray("second, longer"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileWholeAndReportsTheError) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    ASSERT_TRUE(common::replaceFileAtomically(path, "old").ok());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    // Mode 0500 lets the directory be read and entered but takes no new or renamed entries. 0700
    // comes back before the checks so that the cleanup works.
    const common::IoStatus st = common::replaceFileAtomically(path, "new");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message(), QStringLiteral("Dateizugriff verweigert"));
    EXPECT_EQ(contents(path), QByteArray("old"));
}

TEST(AtomicFile, TargetThatCannotBeReplacedIsLeftAloneWithoutLeftovers) {
    // Works as root too: a directory cannot be replaced by a file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target/inner")));
    const common::IoStatus st = common::replaceFileAtomically(path, "new");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.message(), QStringLiteral("Dateizugriff verweigert"));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inner")).isDir());
    // The one entry is target itself; a leftover temporary file, hidden or not, would make it two.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

TEST(AtomicFile, MissingDirectoryFails) {
    QTemporaryDir dir;
    const common::IoStatus st = common::replaceFileAtomically(dir.filePath(QStringLiteral("no/such/file")), "x");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.code(), ENOENT);
}

TEST(AtomicFile, ReadWholeFileHonoursItsLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(common::replaceFileAtomically(path, "0123456789").ok());
    QByteArray data;
    EXPECT_TRUE(common::readWholeFile(path, data, 10).ok());
    EXPECT_EQ(data, QByteArray("0123456789"));
    // The limit is inclusive: ten bytes pass with 10 and fail with 9.
    EXPECT_EQ(common::readWholeFile(path, data, 9).code(), EFBIG);
    EXPECT_EQ(common::readWholeFile(dir.filePath(QStringLiteral("none")), data, 9).code(), ENOENT);
    EXPECT_EQ(common::readWholeFile(dir.path(), data, 9).code(), EISDIR);
}

TEST(IoStatus, GermanRuntimeTexts) {
    EXPECT_EQ(common::ioErrorText(EACCES), QStringLiteral("Dateizugriff verweigert"));
    EXPECT_EQ(common::ioErrorText(ENOSPC), QStringLiteral("Disk voll"));
    EXPECT_EQ(common::ioErrorText(EINVAL), QStringLiteral("Ungültiger Dateiname"));
    // EIO gets the general text with its number, 5, instead of a wording of its own.
    EXPECT_EQ(common::ioErrorText(EIO), QStringLiteral("E/A-Fehler 5"));
}
