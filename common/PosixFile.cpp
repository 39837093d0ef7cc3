/*
 * Opens a file for reads at offsets; the caller's UniqueFd owns the descriptor from the start, so
 * the error returns need no close, and size is set only on success.
 */
#include "PosixFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace common {

IoStatus OpenForReading(const QString& path, UniqueFd& fd, std::int64_t& size) {
    fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return IoStatus::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return IoStatus::fromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return IoStatus::fromErrno(EISDIR);
    size = st.st_size;
    return {};
}

} // namespace common
