#pragma once

// A file stream on a uniquely named temporary file that is deleted when the
// stream is freed. The name is the first three characters of the program's
// executable name, eight hex digits and ".tmp"; the file is created
// exclusively (never an existing file or a link put in its place) and readable
// by its owner only. When no file can be made the stream has none: every read,
// write and seek on it fails.
//
// Reads go through a 64 KiB buffer: the payload and difference bodies are read
// field by field, and one system call per field would cost more than the work.

#include "Stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace patch {

class TTemporaryFileStream : public THandleStream {
public:
    // Dir is the directory for the file, with or without a trailing "/"; empty
    // means the current directory.
    explicit TTemporaryFileStream(const std::string& Dir);
    // Closes and deletes the file, ignoring any error of either step.
    ~TTemporaryFileStream() override;

    // Empty when no file could be made.
    const std::string& FileName() const { return FFileName; }

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t NewSize) override;

private:
    // Puts the file's offset back where the reader is and forgets the buffer.
    void DropBuffer();

    std::string FFileName;
    std::vector<std::uint8_t> FBuffer; // bytes read ahead, starting at file offset FBufferStart
    std::int64_t FBufferStart = 0;
    std::size_t FBufferPos = 0; // next byte to hand out
    std::size_t FBufferLen = 0; // valid bytes in FBuffer
};

// The program's executable name without its directory, the source of the
// temporary files' prefix.
std::string ProgramFileName();

} // namespace patch
