// The folder of the data files: the program folder when the user may write
// there and no package installed it, the user's data folder otherwise.
#include "DataDirectory.h"
#include "PackagedInstall.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvelta {
namespace {

// An environment variable set (or unset) for one scope.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~TScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// DataDirectory as an unprivileged user sees it. Root may write into any
// folder, so for root the call runs in a child process as "nobody".
QString DataDirectoryAsUser(const QString& programDir) {
    if (::geteuid() != 0)
        return DataDirectory(programDir);
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("(no pipe)");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const gid_t nogroup = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const QByteArray dir = DataDirectory(programDir).toUtf8();
        const bool written = ::write(fds[1], dir.constData(), size_t(dir.size())) == dir.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[512];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("(child failed)");
    return QString::fromUtf8(result);
}

class DataDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        // Reachable for "nobody" (see DataDirectoryAsUser); the data home is writable for it.
        ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(Program()));
        ASSERT_TRUE(QDir().mkpath(DataHome()));
        ASSERT_EQ(::chmod(QFile::encodeName(DataHome()).constData(), 0777), 0);
    }
    void TearDown() override { ::chmod(QFile::encodeName(Program()).constData(), 0755); }

    QString Program() const { return m_root.filePath(QStringLiteral("Orvelta")); }
    QString DataHome() const { return m_root.filePath(QStringLiteral("data")); }
    QString UserFolder() const { return DataHome() + QStringLiteral("/orvelta"); }

    QTemporaryDir m_root;
};

TEST_F(DataDirectoryTest, ProgramFolderOnlyWhenWritableAndNotPackaged) {
    struct Case {
        const char* name;
        bool packaged;
        bool writable;
        bool userFolder; // else the program folder
    } cases[] = {
        {"writable folder (scripts/run, an unpacked copy)", false, true, false},
        {"writable folder of a package (root)", true, true, true},
        {"folder the user cannot write to", false, false, true},
        {"package folder the user cannot write to", true, false, true},
    };
    const QByteArray dataHome = DataHome().toUtf8();
    TScopedEnv env("XDG_DATA_HOME", &dataHome);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(UserFolder()).removeRecursively();
        QFile::remove(Program() + QLatin1Char('/') + QLatin1String(common::kPackagedMarker));
        if (c.packaged)
            WriteFile(Program() + QLatin1Char('/') + QLatin1String(common::kPackagedMarker), QByteArray());
        ASSERT_EQ(::chmod(QFile::encodeName(Program()).constData(), c.writable ? 0777 : 0555), 0);

        const QString dir = c.writable ? DataDirectory(Program()) : DataDirectoryAsUser(Program());
        EXPECT_EQ(dir, c.userFolder ? UserFolder() : Program());
        // The user's folder is made on the way, and only when it is used.
        EXPECT_EQ(QFileInfo(UserFolder()).isDir(), c.userFolder);
    }
}

TEST_F(DataDirectoryTest, UserFolderDefaultsToLocalShareInTheHome) {
    WriteFile(Program() + QLatin1Char('/') + QLatin1String(common::kPackagedMarker), QByteArray());
    const QByteArray home = m_root.filePath(QStringLiteral("home")).toUtf8();
    TScopedEnv unsetDataHome("XDG_DATA_HOME", nullptr);
    TScopedEnv setHome("HOME", &home);
    const QString expected = QString::fromUtf8(home) + QStringLiteral("/.local/share/orvelta");
    EXPECT_EQ(DataDirectory(Program()), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

} // namespace
} // namespace orvelta
