#include "PatchFileSystem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace patch::fs {

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F; 0 marks the five bytes
// the code page leaves undefined, which keep their Latin-1 value.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The directory a path resolves to with every symbolic link followed, or
// nothing when it cannot be resolved.
std::optional<std::string> RealPath(const std::string& name) {
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsInside(const std::string& path, const std::string& root) {
    if (root == "/") {
        return true;
    }
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

uint32_t NextTempNumber() {
    // Seeded once per process; the counter keeps two names in a row apart.
    static std::atomic<uint32_t> counter{[] {
        std::random_device device;
        return static_cast<uint32_t>(device());
    }()};
    return counter.fetch_add(0x9E3779B9u);
}

} // namespace

std::string EntryNameToPath(const std::string& ansiName) {
    std::string out;
    out.reserve(ansiName.size());
    for (unsigned char b : ansiName) {
        if (b == '\\') {
            out += '/';
        } else if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) {
            AppendUtf8(out, kCp1252High[b - 0x80]);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::optional<std::string> ResolveEntryName(const std::string& targetDir, const std::string& ansiName) {
    const std::string rel = EntryNameToPath(ansiName);
    if (rel.empty() || rel.back() == '/' || rel.front() == '/' || rel.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Split into components; ".." anywhere is refused outright, "." and empty
    // components (doubled separators) are harmless.
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) {
            end = rel.size();
        }
        const std::string part = rel.substr(start, end - start);
        if (part == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    const std::string fullName = targetDir + rel;

    // A symbolic link already standing in the tree may lead elsewhere: every
    // existing link on the way must resolve to a place inside the target.
    std::optional<std::string> root = RealPath(targetDir.empty() ? std::string(".") : targetDir);
    if (!root) {
        // Without a target directory nothing exists below it yet, so nothing can
        // lead out; the steps that create files will fail on their own.
        return fullName;
    }
    size_t pos = targetDir.size();
    while (pos <= fullName.size()) {
        size_t end = fullName.find('/', pos);
        if (end == std::string::npos) {
            end = fullName.size();
        }
        const std::string prefix = fullName.substr(0, end);
        struct stat st {};
        if (lstat(prefix.c_str(), &st) != 0) {
            break; // the rest does not exist yet
        }
        if (S_ISLNK(st.st_mode)) {
            std::optional<std::string> real = RealPath(prefix);
            if (!real || !IsInside(*real, *root)) {
                return std::nullopt;
            }
        }
        pos = end + 1;
    }
    return fullName;
}

bool FileExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name) {
    name.clear();
    const std::string base = dir + prefix.substr(0, 3);
    // A hundred collisions in a row means something other than bad luck.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", NextTempNumber());
        std::string candidate = base + hex + ".tmp";
        int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

std::string ReserveTempName(const std::string& dir, const std::string& prefix) {
    std::string name;
    int fd = CreateTempFile(dir, prefix, name);
    if (fd < 0) {
        return {};
    }
    close(fd);
    return name;
}

int OpenReservedForWriting(const std::string& name) {
    if (name.empty()) {
        errno = ENOENT;
        return -1;
    }
    return open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) {
        errno = ENOENT;
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // name just the same; then the old name goes.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool DeleteFile(const std::string& name) {
    struct stat st {};
    if (name.empty() || lstat(name.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return unlink(name.c_str()) == 0;
}

bool IsReadOnly(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool ClearReadOnly(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        return false;
    }
    if ((st.st_mode & S_IWUSR) != 0) {
        return true;
    }
    return chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateDirectory(const std::string& name) {
    return mkdir(name.c_str(), 0777) == 0;
}

bool RemoveDirectory(const std::string& name) {
    return rmdir(name.c_str()) == 0;
}

std::optional<time_t> DosDateTimeToTime(int32_t dosDateTime) {
    const auto value = static_cast<uint32_t>(dosDateTime);
    const unsigned time = value & 0xFFFF;
    const unsigned date = value >> 16;
    const int seconds = static_cast<int>(time & 0x1F) * 2;
    const int minutes = static_cast<int>((time >> 5) & 0x3F);
    const int hours = static_cast<int>(time >> 11);
    const int day = static_cast<int>(date & 0x1F);
    const int month = static_cast<int>((date >> 5) & 0x0F);
    const int year = static_cast<int>(date >> 9) + 1980;
    if (seconds > 59 || minutes > 59 || hours > 23 || month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_sec = seconds;
    tm.tm_isdst = -1; // local time, with or without daylight saving as it was then
    const time_t result = mktime(&tm);
    if (result == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return result;
}

bool SetFileDate(int fd, int32_t dosDateTime) {
    const std::optional<time_t> when = DosDateTimeToTime(dosDateTime);
    if (!when) {
        return true;
    }
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = *when;
    return futimens(fd, times) == 0;
}

namespace {
// The process's umask without changing it (umask() can only be read by setting
// it, which would race with other threads creating files).
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    return 022;
}
} // namespace

mode_t NewFileMode(std::optional<mode_t> oldMode) {
    const mode_t mask = CurrentUmask();
    mode_t mode = 0666 & ~mask;
    if (oldMode) {
        mode |= *oldMode & 0111 & ~mask;
    }
    return mode;
}

std::optional<mode_t> FileMode(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_mode & 07777;
}

std::string ErrnoMessage(int error) {
    return std::strerror(error);
}

} // namespace patch::fs
