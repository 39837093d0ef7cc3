#include "ConnectionLog.h"

#include "PosixFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelta {
namespace {

TConnectionRec decodeAt(const char* p) {
    ConnectionRecBytes b{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(p), ConnectionRecSize, b.begin());
    return decodeConnectionRec(b);
}

} // namespace

QString logPath(const QString& programDir) {
    return programDir + QStringLiteral("/dialup.otl");
}

common::IoStatus AppendLog(const QString& programDir, const TConnectionRec& rec) {
    // Opened without truncating; created only when it does not exist.
    common::UniqueFd fd(::open(QFile::encodeName(logPath(programDir)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return common::IoStatus::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return common::IoStatus::fromErrno(errno);
    // After a torn write the new record goes to the last whole-record boundary,
    // so the records after it are aligned again.
    const qint64 size = st.st_size;
    const qint64 offset = size - size % ConnectionRecSize;
    const ConnectionRecBytes bytes = encodeConnectionRec(rec);
    // Leave no half record behind: on failure the file gets its old length back.
    const auto undo = [&](int err) {
        if (::ftruncate(fd.get(), size) != 0) {
            // Nothing more to do; the caller reports err.
        }
        return common::IoStatus::fromErrno(err);
    };
    qint64 done = 0;
    while (done < ConnectionRecSize) {
        const ssize_t n = ::pwrite(fd.get(), reinterpret_cast<const char*>(bytes.data()) + done,
                                   static_cast<size_t>(ConnectionRecSize - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return undo(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // The record is on disk before the call counts as logged, so a power cut
    // cannot take a call that was already confirmed.
    if (::fdatasync(fd.get()) != 0)
        return undo(errno);
    return {};
}

common::IoStatus ReloadLog(const QString& programDir, QList<TConnectionRec>& shown) {
    shown.clear();
    const QByteArray path = QFile::encodeName(logPath(programDir));
    common::UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            return common::IoStatus::fromErrno(errno);
        // No log yet: create it empty, never truncating one that appeared meanwhile.
        const int created = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0 && errno != EEXIST)
            return common::IoStatus::fromErrno(errno);
        if (created >= 0)
            ::close(created);
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return common::IoStatus::fromErrno(errno);

    // Only the file's size and its newest records matter: a torn tail drops
    // itself and the complete record before it; then the last 30 are shown.
    const qint64 whole = st.st_size / ConnectionRecSize;
    const bool torn = st.st_size % ConnectionRecSize != 0;
    const qint64 usable = std::max<qint64>(0, whole - (torn ? 1 : 0));
    const qint64 first = std::max<qint64>(0, usable - LogLinesShown);
    const qint64 count = usable - first;
    QByteArray buf(count * ConnectionRecSize, Qt::Uninitialized);
    const qint64 got = common::ReadAt(fd.get(), buf.data(), buf.size(), first * ConnectionRecSize);
    if (got < 0)
        return common::IoStatus::fromErrno(errno);
    shown.reserve(got / ConnectionRecSize);
    for (qint64 i = 0; i + ConnectionRecSize <= got; i += ConnectionRecSize)
        shown.append(decodeAt(buf.constData() + i));
    return {};
}

common::IoStatus ReloadLogLines(const QString& programDir, const TextWidth& width, const DisplayFormats& formats,
                                QStringList& lines, int& LogLineIndex) {
    lines.clear();
    QList<TConnectionRec> shown;
    const common::IoStatus st = ReloadLog(programDir, shown);
    for (const TConnectionRec& r : shown)
        lines.append(LogLine(r, width, formats));
    LogLineIndex = static_cast<int>(lines.size());
    return st;
}

common::IoStatus ReadAllLogRecords(const QString& path, const std::function<void(const TConnectionRec&)>& visit,
                                   int& tornBytes) {
    tornBytes = 0;
    common::UniqueFd fd;
    std::int64_t size = 0;
    if (const common::IoStatus opened = common::OpenForReading(path, fd, size); !opened.ok())
        return opened;
    constexpr qint64 kChunk = ConnectionRecSize * 1024;
    QByteArray buf(kChunk, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        const qint64 got = common::ReadAt(fd.get(), buf.data(), kChunk, offset);
        if (got < 0)
            return common::IoStatus::fromErrno(errno);
        const qint64 complete = got - got % ConnectionRecSize;
        for (qint64 i = 0; i < complete; i += ConnectionRecSize)
            visit(decodeAt(buf.constData() + i));
        offset += complete;
        if (got < kChunk) {
            tornBytes = static_cast<int>(got - complete);
            return {};
        }
    }
}

} // namespace orvelta
