// A preload library (LD_PRELOAD) that makes the N-th call of one file
// operation fail, for tests that check what a save leaves behind when the
// disk refuses at exactly that point.
//
// Environment:
//   FAULT_DIR    only calls on paths inside this folder count (for read,
//                write and fsync: on descriptors opened inside it), so the
//                loader's and Qt's own file activity elsewhere never shifts N
//   FAULT_CALL   the group that fails: open (open, openat, fopen), read (read,
//                pread, readv), write (write, pwrite, writev, and the copies
//                copy_file_range, sendfile when either end lies inside),
//                fsync (fsync, fdatasync, syncfs), rename (rename, renameat,
//                renameat2), unlink (unlink, unlinkat, remove), mkdir (mkdir,
//                mkdirat), rmdir, link (link, linkat), truncate (ftruncate,
//                truncate), chmod (chmod, fchmod, fchmodat), utime (futimens,
//                utimensat)
//   FAULT_N      which counted call of that group fails, from 1; unset or 0
//                only counts
//   FAULT_ERRNO  EIO, ENOSPC or EACCES (default EIO)
//   FAULT_COUNTS a file that receives, at exit, one line "<group> <count>"
//                per group: a matrix learns from a counting run which N exist
//   FAULT_NO_NOREPLACE  when set (not 0), renameat2 with RENAME_NOREPLACE
//                inside the folder answers EINVAL, as a file system without
//                that flag does, so that a program's fallback runs
//   FAULT_HIT    a file that receives the name of the call that failed and
//                the path it was about (a descriptor's path for calls on one),
//                so a test can tell which step met the fault
//
// A failed call does nothing and returns -1 with the chosen errno. Calls are
// counted with a lock, so a program with threads sees one sequence.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Group {
    G_OPEN,
    G_READ,
    G_WRITE,
    G_FSYNC,
    G_RENAME,
    G_UNLINK,
    G_MKDIR,
    G_RMDIR,
    G_LINK,
    G_TRUNCATE,
    G_CHMOD,
    G_UTIME,
    G_COUNT
};
static const char* const kGroupNames[G_COUNT] = {"open",  "read",  "write", "fsync",    "rename", "unlink",
                                                 "mkdir", "rmdir", "link",  "truncate", "chmod",  "utime"};

enum { MaxFds = 65536 };

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static int g_ready;
static char g_dir[PATH_MAX];
static size_t g_dirLen;
static int g_failGroup = -1;
static long g_failAt;
static int g_errno = EIO;
static int g_noNoReplace; // FAULT_NO_NOREPLACE
static long g_counts[G_COUNT];
static unsigned char g_inside[MaxFds]; // descriptors opened inside FAULT_DIR

static void setUp(void) {
    if (g_ready)
        return;
    g_ready = 1;
    const char* dir = getenv("FAULT_DIR");
    if (dir && *dir && strlen(dir) < sizeof g_dir) {
        strcpy(g_dir, dir);
        g_dirLen = strlen(g_dir);
        while (g_dirLen > 1 && g_dir[g_dirLen - 1] == '/')
            g_dir[--g_dirLen] = '\0';
    }
    const char* call = getenv("FAULT_CALL");
    for (int g = 0; call && g < G_COUNT; ++g) {
        if (strcmp(call, kGroupNames[g]) == 0)
            g_failGroup = g;
    }
    const char* n = getenv("FAULT_N");
    g_failAt = n ? strtol(n, NULL, 10) : 0;
    const char* plain = getenv("FAULT_NO_NOREPLACE");
    g_noNoReplace = plain && *plain && strcmp(plain, "0") != 0;
    const char* err = getenv("FAULT_ERRNO");
    if (err && strcmp(err, "ENOSPC") == 0)
        g_errno = ENOSPC;
    else if (err && strcmp(err, "EACCES") == 0)
        g_errno = EACCES;
    else if (err && strcmp(err, "EIO") != 0 && *err)
        g_errno = atoi(err) > 0 ? atoi(err) : EIO;
}

// Whether a path names something inside FAULT_DIR (or the folder itself).
// A relative path is taken from the working directory, or from dirfd when
// that descriptor was opened inside the folder.
static int pathInside(int dirfd, const char* path) {
    if (!path || g_dirLen == 0)
        return 0;
    if (path[0] != '/') {
        if (dirfd != AT_FDCWD)
            return dirfd >= 0 && dirfd < MaxFds && g_inside[dirfd];
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return 0;
        return strncmp(cwd, g_dir, g_dirLen) == 0 && (cwd[g_dirLen] == '/' || cwd[g_dirLen] == '\0');
    }
    return strncmp(path, g_dir, g_dirLen) == 0 && (path[g_dirLen] == '/' || path[g_dirLen] == '\0');
}

static int fdInside(int fd) {
    return fd >= 0 && fd < MaxFds && g_inside[fd];
}

// Counts one call of group; returns 1 when this call is the one that fails.
static int shouldFail(int group, int counted) {
    if (!counted)
        return 0;
    pthread_mutex_lock(&g_lock);
    setUp();
    const long n = ++g_counts[group];
    const int fail = group == g_failGroup && g_failAt > 0 && n == g_failAt;
    pthread_mutex_unlock(&g_lock);
    return fail;
}

// Writes "<symbol> <path>" to FAULT_HIT, through libc's own calls so that
// nothing is counted. A relative path is shown as given.
static void noteHit(const char* symbol, const char* path) {
    const char* out = getenv("FAULT_HIT");
    if (!out || !*out)
        return;
    typedef int (*OpenFn)(const char*, int, ...);
    typedef ssize_t (*WriteFn)(int, const void*, size_t);
    typedef int (*CloseFn)(int);
    const OpenFn realOpen = (OpenFn)dlsym(RTLD_NEXT, "open");
    const WriteFn realWrite = (WriteFn)dlsym(RTLD_NEXT, "write");
    const CloseFn realClose = (CloseFn)dlsym(RTLD_NEXT, "close");
    const int fd = realOpen(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[PATH_MAX + 64];
    const int len = snprintf(line, sizeof line, "%s %s\n", symbol, path ? path : "");
    if (len > 0) {
        const ssize_t written = realWrite(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
        (void)written; // a lost note shows as an empty file
    }
    realClose(fd);
}

static void noteFdHit(const char* symbol, int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    noteHit(symbol, path);
}

static void noteFd(int fd, int inside) {
    if (fd >= 0 && fd < MaxFds)
        g_inside[fd] = (unsigned char)(inside ? 1 : 0);
}

// The next definition of name: libc's.
#define REAL(name)                                                                                                     \
    static __typeof__(name)* real_##name;                                                                              \
    if (!real_##name)                                                                                                  \
    real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

__attribute__((destructor)) static void writeCounts(void) {
    const char* out = getenv("FAULT_COUNTS");
    if (!out || !*out)
        return;
    typedef int (*OpenFn)(const char*, int, ...);
    OpenFn realOpen = (OpenFn)dlsym(RTLD_NEXT, "open");
    const int fd = realOpen(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    typedef ssize_t (*WriteFn)(int, const void*, size_t);
    WriteFn realWrite = (WriteFn)dlsym(RTLD_NEXT, "write");
    for (int g = 0; g < G_COUNT; ++g) {
        const int len = snprintf(line, sizeof line, "%s %ld\n", kGroupNames[g], g_counts[g]);
        if (realWrite(fd, line, (size_t)len) != len)
            break;
    }
    close(fd);
}

static int modeArg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

static int openCommon(int dirfd, const char* path, int flags, int mode, const char* symbol) {
    pthread_mutex_lock(&g_lock);
    setUp();
    const int inside = pathInside(dirfd, path);
    pthread_mutex_unlock(&g_lock);
    if (shouldFail(G_OPEN, inside)) {
        noteHit(symbol, path);
        errno = g_errno;
        return -1;
    }
    int fd;
    if (dirfd == AT_FDCWD && strcmp(symbol, "open") == 0) {
        REAL(open);
        fd = real_open(path, flags, mode);
    } else if (strcmp(symbol, "open64") == 0) {
        REAL(open64);
        fd = real_open64(path, flags, mode);
    } else if (strcmp(symbol, "openat64") == 0) {
        REAL(openat64);
        fd = real_openat64(dirfd, path, flags, mode);
    } else {
        REAL(openat);
        fd = real_openat(dirfd, path, flags, mode);
    }
    noteFd(fd, inside);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(AT_FDCWD, path, flags, mode, "open");
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(AT_FDCWD, path, flags, mode, "open64");
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(dirfd, path, flags, mode, "openat");
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = modeArg(flags, ap);
    va_end(ap);
    return openCommon(dirfd, path, flags, mode, "openat64");
}

// Streams (fopen, and std::ofstream through it) open inside libc, out of this
// library's reach: the stream's open counts here, its descriptor is marked.
static FILE* fopenCommon(const char* path, const char* how, int large) {
    pthread_mutex_lock(&g_lock);
    setUp();
    const int inside = pathInside(AT_FDCWD, path);
    pthread_mutex_unlock(&g_lock);
    if (shouldFail(G_OPEN, inside)) {
        noteHit(large ? "fopen64" : "fopen", path);
        errno = g_errno;
        return NULL;
    }
    FILE* f;
    if (large) {
        REAL(fopen64);
        f = real_fopen64(path, how);
    } else {
        REAL(fopen);
        f = real_fopen(path, how);
    }
    if (f)
        noteFd(fileno(f), inside);
    return f;
}

FILE* fopen(const char* path, const char* how) {
    return fopenCommon(path, how, 0);
}

FILE* fopen64(const char* path, const char* how) {
    return fopenCommon(path, how, 1);
}

int fclose(FILE* f) {
    REAL(fclose);
    if (f)
        noteFd(fileno(f), 0);
    return real_fclose(f);
}

int close(int fd) {
    REAL(close);
    noteFd(fd, 0);
    return real_close(fd);
}

#define FD_CALL(group, name, ret, params, args)                                                                        \
    ret name params {                                                                                                  \
        if (shouldFail(group, fdInside(fd))) {                                                                         \
            noteFdHit(#name, fd);                                                                                      \
            errno = g_errno;                                                                                           \
            return -1;                                                                                                 \
        }                                                                                                              \
        REAL(name);                                                                                                    \
        return real_##name args;                                                                                       \
    }

FD_CALL(G_READ, read, ssize_t, (int fd, void* buf, size_t n), (fd, buf, n))
FD_CALL(G_READ, pread, ssize_t, (int fd, void* buf, size_t n, off_t off), (fd, buf, n, off))
FD_CALL(G_READ, pread64, ssize_t, (int fd, void* buf, size_t n, off64_t off), (fd, buf, n, off))
FD_CALL(G_READ, readv, ssize_t, (int fd, const struct iovec* iov, int cnt), (fd, iov, cnt))
FD_CALL(G_WRITE, write, ssize_t, (int fd, const void* buf, size_t n), (fd, buf, n))
FD_CALL(G_WRITE, pwrite, ssize_t, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
FD_CALL(G_WRITE, pwrite64, ssize_t, (int fd, const void* buf, size_t n, off64_t off), (fd, buf, n, off))
FD_CALL(G_WRITE, writev, ssize_t, (int fd, const struct iovec* iov, int cnt), (fd, iov, cnt))
FD_CALL(G_FSYNC, fsync, int, (int fd), (fd))
FD_CALL(G_FSYNC, fdatasync, int, (int fd), (fd))
FD_CALL(G_FSYNC, syncfs, int, (int fd), (fd))
FD_CALL(G_TRUNCATE, ftruncate, int, (int fd, off_t size), (fd, size))
FD_CALL(G_TRUNCATE, ftruncate64, int, (int fd, off64_t size), (fd, size))
FD_CALL(G_CHMOD, fchmod, int, (int fd, mode_t mode), (fd, mode))
FD_CALL(G_UTIME, futimens, int, (int fd, const struct timespec times[2]), (fd, times))

// In-kernel copies count as writes when either descriptor lies inside the
// folder; the hit names the written one.
#define COPY_CALL(name, ret, params, args)                                                                             \
    ret name params {                                                                                                  \
        if (shouldFail(G_WRITE, fdInside(in) || fdInside(out))) {                                                      \
            noteFdHit(#name, out);                                                                                     \
            errno = g_errno;                                                                                           \
            return -1;                                                                                                 \
        }                                                                                                              \
        REAL(name);                                                                                                    \
        return real_##name args;                                                                                       \
    }

COPY_CALL(copy_file_range, ssize_t, (int in, off64_t* inOff, int out, off64_t* outOff, size_t n, unsigned flags),
          (in, inOff, out, outOff, n, flags))
COPY_CALL(sendfile, ssize_t, (int out, int in, off_t* off, size_t n), (out, in, off, n))
COPY_CALL(sendfile64, ssize_t, (int out, int in, off64_t* off, size_t n), (out, in, off, n))

// inside: whether the call counts; hit: the path the note names.
#define PATH_CALL(group, name, ret, params, inside, hit, args)                                                         \
    ret name params {                                                                                                  \
        pthread_mutex_lock(&g_lock);                                                                                   \
        setUp();                                                                                                       \
        const int counted = inside;                                                                                    \
        pthread_mutex_unlock(&g_lock);                                                                                 \
        if (shouldFail(group, counted)) {                                                                              \
            noteHit(#name, hit);                                                                                       \
            errno = g_errno;                                                                                           \
            return -1;                                                                                                 \
        }                                                                                                              \
        REAL(name);                                                                                                    \
        return real_##name args;                                                                                       \
    }

// A rename or link counts when either end lies inside the folder; the note
// names the new name.
PATH_CALL(G_RENAME, rename, int, (const char* from, const char* to),
          pathInside(AT_FDCWD, from) || pathInside(AT_FDCWD, to), to, (from, to))
PATH_CALL(G_RENAME, renameat, int, (int fromDir, const char* from, int toDir, const char* to),
          pathInside(fromDir, from) || pathInside(toDir, to), to, (fromDir, from, toDir, to))
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    pthread_mutex_lock(&g_lock);
    setUp();
    const int inside = pathInside(fromDir, from) || pathInside(toDir, to);
    pthread_mutex_unlock(&g_lock);
    if (inside && g_noNoReplace && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL; // as a file system without the flag answers: no fault, not counted
        return -1;
    }
    if (shouldFail(G_RENAME, inside)) {
        noteHit("renameat2", to);
        errno = g_errno;
        return -1;
    }
    REAL(renameat2);
    return real_renameat2(fromDir, from, toDir, to, flags);
}
PATH_CALL(G_LINK, link, int, (const char* from, const char* to), pathInside(AT_FDCWD, from) || pathInside(AT_FDCWD, to),
          to, (from, to))
PATH_CALL(G_LINK, linkat, int, (int fromDir, const char* from, int toDir, const char* to, int flags),
          pathInside(fromDir, from) || pathInside(toDir, to), to, (fromDir, from, toDir, to, flags))
PATH_CALL(G_UNLINK, unlink, int, (const char* path), pathInside(AT_FDCWD, path), path, (path))
PATH_CALL(G_UNLINK, unlinkat, int, (int dirfd, const char* path, int flags), pathInside(dirfd, path), path,
          (dirfd, path, flags))
PATH_CALL(G_UNLINK, remove, int, (const char* path), pathInside(AT_FDCWD, path), path, (path))
PATH_CALL(G_MKDIR, mkdir, int, (const char* path, mode_t mode), pathInside(AT_FDCWD, path), path, (path, mode))
PATH_CALL(G_MKDIR, mkdirat, int, (int dirfd, const char* path, mode_t mode), pathInside(dirfd, path), path,
          (dirfd, path, mode))
PATH_CALL(G_RMDIR, rmdir, int, (const char* path), pathInside(AT_FDCWD, path), path, (path))
PATH_CALL(G_TRUNCATE, truncate, int, (const char* path, off_t size), pathInside(AT_FDCWD, path), path, (path, size))
PATH_CALL(G_CHMOD, chmod, int, (const char* path, mode_t mode), pathInside(AT_FDCWD, path), path, (path, mode))
PATH_CALL(G_CHMOD, fchmodat, int, (int dirfd, const char* path, mode_t mode, int flags), pathInside(dirfd, path), path,
          (dirfd, path, mode, flags))
PATH_CALL(G_UTIME, utimensat, int, (int dirfd, const char* path, const struct timespec times[2], int flags),
          pathInside(dirfd, path), path, (dirfd, path, times, flags))
