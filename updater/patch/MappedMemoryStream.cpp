#include "MappedMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace patch {

namespace {

constexpr std::size_t HugePageSize = 2 * 1024 * 1024;

std::size_t RoundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit * unit;
}

} // namespace

TMappedMemoryStream::TMappedMemoryStream(std::int64_t Capacity) : FCapacity(std::max<std::int64_t>(Capacity, 0)) {
    // One huge page more than the capacity needs, so that the data can start
    // on a huge-page boundary wherever the kernel puts the mapping.
    const std::size_t dataSize = RoundUp(static_cast<std::size_t>(FCapacity), HugePageSize);
    FMappingSize = dataSize + HugePageSize;
    FMapping = mmap(nullptr, FMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (FMapping == MAP_FAILED) {
        FMapping = nullptr;
        throw EStreamError("Cannot reserve memory for the stream");
    }
    const auto start = reinterpret_cast<std::uintptr_t>(FMapping);
    FData = reinterpret_cast<std::uint8_t*>(RoundUp(start, HugePageSize));
    // Only advice: without transparent huge pages the memory works page by page.
    if (dataSize > 0) {
        madvise(FData, dataSize, MADV_HUGEPAGE);
    }
}

TMappedMemoryStream::~TMappedMemoryStream() {
    if (FMapping) {
        munmap(FMapping, FMappingSize);
    }
}

std::int64_t TMappedMemoryStream::Read(void* Buffer, std::int64_t Count) {
    if (Count <= 0 || FPosition >= FSize) {
        return 0;
    }
    const std::int64_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FData + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMappedMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0 || FPosition >= FCapacity) {
        return 0;
    }
    const std::int64_t n = std::min(Count, FCapacity - FPosition);
    std::memcpy(FData + FPosition, Buffer, static_cast<std::size_t>(n));
    FPosition += n;
    FSize = std::max(FSize, FPosition);
    return n;
}

std::int64_t TMappedMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent) {
        base = FPosition;
    } else if (Origin == TSeekOrigin::soEnd) {
        base = FSize;
    }
    const std::int64_t pos = base + Offset;
    if (pos < 0) {
        throw EStreamError("Stream seek error");
    }
    FPosition = pos;
    return pos;
}

void TMappedMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0 || NewSize > FCapacity) {
        throw EStreamError("Stream size error");
    }
    // Bytes cut off read as zero if the stream grows over them again, as
    // bytes that were never written do.
    if (NewSize < FSize) {
        std::memset(FData + NewSize, 0, static_cast<std::size_t>(FSize - NewSize));
    }
    FSize = NewSize;
    FPosition = std::min(FPosition, NewSize);
}

} // namespace patch
