/*
 * Gives a temporary file a read-ahead buffer on top of the plain handle stream. While bytes are
 * buffered, two positions exist: the descriptor's offset, at the end of those bytes, and the
 * reader's, FBufferStart + FBufferPos. Read and Seek work inside the buffer where they can;
 * whatever else depends on the offset or changes the file calls DropBuffer first, which makes the
 * two positions one again.
 */
#include "TemporaryFileStream.h"

#include "PatchFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

std::string ProgramFileName() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string is built from n; a failed call falls back to
    // "tmp".
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "tmp";
    }
    const std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TTemporaryFileStream::TTemporaryFileStream(const std::string& Dir) : THandleStream(-1) {
    std::string dir = Dir.empty() ? std::string("./") : Dir;
    if (dir.back() != '/') {
        dir += '/';
    }
    FHandle = fs::CreateTempFile(dir, ProgramFileName(), FFileName);
}

TTemporaryFileStream::~TTemporaryFileStream() {
    if (FHandle >= 0) {
        close(FHandle);
    }
    if (!FFileName.empty()) {
        unlink(FFileName.c_str());
    }
}

namespace {
constexpr std::size_t kReadAhead = 64 * 1024;
}

// A fully consumed buffer needs no seek, since both positions are then equal.
void TTemporaryFileStream::DropBuffer() {
    if (FBufferPos < FBufferLen) {
        // The file's offset is at the end of the buffered bytes; the reader is not.
        THandleStream::Seek(FBufferStart + static_cast<std::int64_t>(FBufferPos), TSeekOrigin::soBeginning);
    }
    FBufferPos = FBufferLen = 0;
}

std::int64_t TTemporaryFileStream::Read(void* Buffer, std::int64_t Count) {
    if (FHandle < 0) {
        throw EReadError();
    }
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        if (FBufferPos < FBufferLen) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(Count - done, FBufferLen - FBufferPos));
            std::memcpy(out + done, FBuffer.data() + FBufferPos, n);
            FBufferPos += n;
            done += static_cast<std::int64_t>(n);
            continue;
        }
        // Only reached with the buffer used up, so the descriptor's offset is the reader's
        // position. It must be taken before the read below moves it.
        const std::int64_t position = THandleStream::Seek(0, TSeekOrigin::soCurrent);
        FBufferPos = FBufferLen = 0;
        // With 10 bytes buffered, a request for 100000 copies those 10, then reads 99990 directly,
        // as that is at least 65536.
        if (Count - done >= static_cast<std::int64_t>(kReadAhead)) {
            // Large reads go straight to the caller.
            const std::int64_t n = THandleStream::Read(out + done, Count - done);
            return done + n;
        }
        if (FBuffer.empty()) {
            FBuffer.resize(kReadAhead);
        }
        const std::int64_t n = THandleStream::Read(FBuffer.data(), static_cast<std::int64_t>(kReadAhead));
        if (n <= 0) {
            break;
        }
        FBufferStart = position;
        FBufferLen = static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TTemporaryFileStream::Write(const void* Buffer, std::int64_t Count) {
    // After a 4-byte read the descriptor may already stand at 65536; without this the write would
    // land there instead of at 4, and stale bytes could be read back later.
    DropBuffer();
    return THandleStream::Write(Buffer, Count);
}

std::int64_t TTemporaryFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (FBufferLen > 0) {
        const std::int64_t current = FBufferStart + static_cast<std::int64_t>(FBufferPos);
        std::int64_t target = -1;
        if (Origin == TSeekOrigin::soBeginning) {
            target = Offset;
        } else if (Origin == TSeekOrigin::soCurrent) {
            target = current + Offset;
        }
        // A move inside the buffered bytes needs no system call.
        if (target >= FBufferStart && target <= FBufferStart + static_cast<std::int64_t>(FBufferLen)) {
            FBufferPos = static_cast<std::size_t>(target - FBufferStart);
            return target;
        }
        // A relative seek must count from the reader's position, not from the end of the buffered
        // bytes.
        DropBuffer();
    }
    return THandleStream::Seek(Offset, Origin);
}

std::int64_t TTemporaryFileStream::Size() {
    struct stat st {};
    if (FHandle < 0 || fstat(FHandle, &st) != 0) {
        // Without a handle fstat is not called and errno would be stale, hence EBADF.
        throw EStreamError(std::string("Stream size error. ") + std::strerror(FHandle < 0 ? EBADF : errno));
    }
    return st.st_size;
}

void TTemporaryFileStream::SetSize(std::int64_t NewSize) {
    // Buffered bytes may lie beyond the new end and must not be handed out.
    DropBuffer();
    THandleStream::SetSize(NewSize);
}

} // namespace patch
