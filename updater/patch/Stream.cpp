/*
 * Implements byte streams over file descriptors and over memory, resting on Read, Write and Seek,
 * which the concrete streams supply. The shared base builds on these: whole transfers turn a short
 * count into an exception, copying goes through whole transfers, and size is found by seeking.
 * Descriptor streams repeat interrupted or partial system calls and feed one process-wide counter
 * of writes and creations refused for want of space.
 */
#include "Stream.h"

#include <atomic>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

std::int64_t TStream::Size() {
    // The position is saved first and restored last, because measuring by seeking to the end moves
    // it.
    const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    if (Count < 0)
        throw EReadError();
    constexpr std::int64_t chunk = 65536;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(Count, chunk)));
    std::int64_t left = Count;
    while (left > 0) {
        // A Count of 150000 moves as 65536, 65536 and 18928 bytes. If a later chunk fails, the
        // earlier ones are already in the target and both positions have moved on.
        const std::int64_t n = std::min(left, chunk);
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

// --- THandleStream

std::int64_t THandleStream::Read(void* Buffer, std::int64_t Count) {
    auto* out = static_cast<char*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<std::size_t>(Count - done));
        if (n < 0) {
            // A signal that interrupts the call before any byte moved is no error; the same range
            // is asked for again.
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

namespace {

// Atomic, so that streams used on different threads lose no count. It only grows, which is why
// callers compare two readings.
std::atomic<std::uint64_t> g_fullDiskWrites{0};

void CountFullDisk(int error) {
    if (error == ENOSPC || error == EDQUOT)
        ++g_fullDiskWrites;
}

} // namespace

std::uint64_t FullDiskWrites() {
    return g_fullDiskWrites.load();
}

std::int64_t THandleStream::Write(const void* Buffer, std::int64_t Count) {
    const auto* in = static_cast<const char*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A disk that fills midway first gives a short write, and the loop's next call brings the
        // error. With 60 of 100 bytes taken, that failure is counted here and 60 is returned.
        if (n < 0)
            CountFullDisk(errno);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    int whence = SEEK_SET;
    if (Origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (Origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    const off_t pos = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    if (pos < 0)
        throw EStreamError(std::string("Stream seek error. ") + std::strerror(errno));
    return pos;
}

void THandleStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EStreamError("Stream size error");
    // ftruncate leaves the offset alone; without this step a write after shrinking would leave a
    // gap of zeros before it.
    if (Position() > NewSize)
        Seek(NewSize, TSeekOrigin::soBeginning);
}

// --- TFileStream

namespace {
int OpenFlags(TFileMode mode) {
    switch (mode) {
    case TFileMode::fmOpenRead:
        return O_RDONLY;
    case TFileMode::fmOpenWrite:
        return O_WRONLY;
    case TFileMode::fmOpenReadWrite:
        return O_RDWR;
    case TFileMode::fmCreate:
        return O_RDWR | O_CREAT | O_TRUNC;
    }
    return O_RDONLY;
}
} // namespace

TFileStream::TFileStream(const std::string& AFileName, TFileMode Mode) : THandleStream(-1), FFileName(AFileName) {
    FHandle = ::open(AFileName.c_str(), OpenFlags(Mode) | O_CLOEXEC, 0666);
    if (FHandle < 0) {
        CountFullDisk(errno);
        // The text is taken before the message is built, since later library calls may change
        // errno.
        const std::string reason = std::strerror(errno);
        if (Mode == TFileMode::fmCreate)
            throw EFCreateError("Cannot create file \"" + AFileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + AFileName + "\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

// --- TMemoryStream

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const auto size = static_cast<std::int64_t>(FData.size());
    // The position may lie past the end, so this test also keeps the subtraction below from going
    // negative.
    if (Count <= 0 || FPosition >= size)
        return 0;
    const std::int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0)
        return 0;
    const std::int64_t end = FPosition + Count;
    if (end > static_cast<std::int64_t>(FData.size())) {
        // Memory that cannot be had is a full medium: nothing is taken.
        try {
            // Growth fills with zeros, so writing at position 20 of a 10-byte stream leaves bytes
            // 10 to 19 zero. A failed resize changes neither data nor position.
            FData.resize(static_cast<std::size_t>(end));
        } catch (const std::exception&) {
            return 0;
        }
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = end;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent)
        base = FPosition;
    else if (Origin == TSeekOrigin::soEnd)
        base = static_cast<std::int64_t>(FData.size());
    // From the end of 10 bytes, an offset of -4 gives 6. The position is stored only after the
    // check, so a refused seek leaves it unchanged.
    const std::int64_t pos = base + Offset;
    if (pos < 0)
        throw EStreamError("Stream seek error");
    FPosition = pos;
    return pos;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0)
        throw EStreamError("Stream size error");
    FData.resize(static_cast<std::size_t>(NewSize));
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    FPosition = std::min(FPosition, NewSize);
}

} // namespace patch
