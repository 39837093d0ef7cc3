#pragma once
// Small POSIX file helpers for code that reads binary files at fixed offsets.

#include "IoStatus.h"

#include <QString>

#include <cerrno>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

namespace common {

// Owns a file descriptor and closes it when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads size bytes at offset, retrying interrupted and partial reads. Returns the
// count read (short only at the end of the file), or -1 with errno set.
inline std::int64_t ReadAt(int fd, char* buf, std::int64_t size, std::int64_t offset) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Opens path read-only and reads its size. A folder is refused with EISDIR's
// text: open() accepts a folder for reading and only the reads would fail.
IoStatus OpenForReading(const QString& path, UniqueFd& fd, std::int64_t& size);

} // namespace common
