#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        p += n;
        left -= n;
    }
    return {};
}

} // namespace

IoStatus replaceFileAtomically(const QString& path, const QByteArray& data) {
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    QByteArray dir = QFile::encodeName(info.absolutePath());
    QByteArray templ = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                                         QStringLiteral(".XXXXXX"));
    if (info.fileName().isEmpty())
        return IoStatus::fromErrno(EINVAL);

    const int fd = ::mkstemp(templ.data());
    if (fd < 0)
        return IoStatus::fromErrno(errno);

    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    IoStatus status = writeAll(fd, data);
    if (status && ::fchmod(fd, mode) != 0)
        status = IoStatus::fromErrno(errno);
    if (status && ::fsync(fd) != 0)
        status = IoStatus::fromErrno(errno);
    if (::close(fd) != 0 && status)
        status = IoStatus::fromErrno(errno);
    if (status && ::rename(templ.constData(), target.constData()) != 0)
        status = IoStatus::fromErrno(errno);
    if (!status) {
        ::unlink(templ.constData());
        return status;
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
