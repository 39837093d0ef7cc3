#pragma once

// A memory stream of fixed capacity on its own anonymous mapping, asked for
// huge pages. It is meant for a large buffer that is written once and then
// read back and forth, such as a decoded payload: filling it costs one page
// fault per 2 MiB instead of one per 4 KiB where the kernel has transparent
// huge pages (and the ordinary faults where it has none), and the memory goes
// back to the system as a whole when the stream is freed.
//
// Reads, writes and seeks behave as TMemoryStream's, except that the stream
// never grows past its capacity: a write takes what fits and reports the rest
// as not taken, and SetSize beyond the capacity raises EStreamError.

#include "Stream.h"

#include <cstddef>
#include <cstdint>

namespace patch {

class TMappedMemoryStream : public TStream {
public:
    // Raises EStreamError when the mapping cannot be made.
    explicit TMappedMemoryStream(std::int64_t Capacity);
    ~TMappedMemoryStream() override;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t NewSize) override;

    std::int64_t Capacity() const { return FCapacity; }

private:
    void* FMapping = nullptr;
    std::size_t FMappingSize = 0;
    std::uint8_t* FData = nullptr; // the mapping's first huge-page boundary
    std::int64_t FCapacity = 0;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
};

} // namespace patch
