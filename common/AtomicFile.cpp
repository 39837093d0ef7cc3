/*
 * Replaces and reads whole files through raw POSIX calls and reports each outcome as an IoStatus.
 * A replacement follows a fixed order: create a temporary file beside the target, write, copy the
 * mode, flush, close, rename. Writing, flushing and renaming come in that order so the target's
 * name never points at content that is not yet on disk. Reading checks type and size on the open
 * descriptor before it allocates the buffer.
 */
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

IoStatus writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IoStatus::fromErrno(errno);
        }
        // A write may take only part of the data: if 4 of 10 bytes are accepted, the next round
        // passes the remaining 6 from the moved pointer.
        p += n;
        left -= n;
    }
    return {};
}

// Creates "<dir>/.<name>.<random>.tmp" exclusively. The mode 0666 goes through
// the process umask, so a new file gets the permissions any new file would.
int createTemporary(const QFileInfo& info, QByteArray& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = QFile::encodeName(
            info.absolutePath() + QStringLiteral("/.") + info.fileName() +
            QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision is worth another random name; any other error returns at once,
        // with errno intact for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

IoStatus replaceFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return IoStatus::fromErrno(EINVAL);
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    const int fd = createTemporary(info, temp);
    if (fd < 0)
        return IoStatus::fromErrno(errno);

    IoStatus status = writeAll(fd, data);
    // A replaced file keeps its permission bits.
    struct stat old {};
    // The umask does not filter fchmod, so an old mode of 0664 survives a umask of 022. When stat
    // finds no target, the creation mode stays.
    if (status && ::stat(target.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        status = IoStatus::fromErrno(errno);
    if (status && ::fsync(fd) != 0)
        status = IoStatus::fromErrno(errno);
    // The descriptor is closed even after an error, but a close failure counts only if nothing
    // failed before it.
    if (::close(fd) != 0 && status)
        status = IoStatus::fromErrno(errno);
    if (status && ::rename(temp.constData(), target.constData()) != 0)
        status = IoStatus::fromErrno(errno);
    if (!status) {
        ::unlink(temp.constData());
        return status;
    }
    // Make the rename itself durable.
    const int dfd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

IoStatus readWholeFile(const QString& path, QByteArray& data, qint64 maxBytes) {
    data.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IoStatus::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EACCES);
        ::close(fd);
        return IoStatus::fromErrno(err);
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return IoStatus::fromErrno(EFBIG);
    }
    data.resize(static_cast<qsizetype>(st.st_size));
    // The size from fstat fixes how much is read, so data appended after that is left out.
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            data.clear();
            return IoStatus::fromErrno(err);
        }
        if (n == 0)
            break; // the file shrank meanwhile
        got += n;
    }
    data.resize(got);
    ::close(fd);
    return {};
}

} // namespace common
