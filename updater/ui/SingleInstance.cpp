/*
 * Guards against a second running instance by taking a non-blocking exclusive flock on a per-name
 * file; the open descriptor carries the lock, which therefore lasts until the object is destroyed.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

QString TSingleInstanceLock::RuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return xdg;
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

TSingleInstanceLock::TSingleInstanceLock(const QString& name)
    : m_path(RuntimeDir() + QLatin1Char('/') + name + QStringLiteral(".lock")) {}

TSingleInstanceLock::~TSingleInstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

TSingleInstanceLock::TResult TSingleInstanceLock::Acquire() {
    // A repeated call on the holder succeeds without opening the file again; a second descriptor
    // would conflict with the first even inside one process.
    if (m_fd >= 0)
        return TResult::Acquired;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return TResult::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? TResult::HeldElsewhere : TResult::Unavailable;
    }
    m_fd = fd;
    return TResult::Acquired;
}

} // namespace updater
