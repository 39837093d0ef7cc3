#pragma once

// Byte streams with the semantics the patch engine was written against: Read and
// Write move as many bytes as they can and return the count, ReadBuffer and
// WriteBuffer insist on the whole count and raise otherwise. Positions and sizes
// are 64-bit byte offsets.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace patch {

// Base of every exception the patch engine raises or lets its hosts raise.
// Message() is the text a host may show or report.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A stream transfer that could not move all requested bytes.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    using EStreamError::EStreamError;
};
// A file that could not be opened or created; the message names the file and the system's reason.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to Count bytes into Buffer and returns how many were read: fewer
    // than Count only at the end of the data. A failing read (an I/O error, a
    // stream without a file) raises EReadError.
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    // Writes Count bytes and returns how many were taken; fewer than Count when
    // the medium is full or the stream cannot be written (never raises).
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // Moves the position and returns the new one. Positions past the end are
    // allowed (reads there return 0); a negative result raises EStreamError.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    virtual std::int64_t Size();
    // Truncates or extends the stream; raises EStreamError on failure.
    virtual void SetSize(std::int64_t NewSize) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

    // Whole transfers: raise EReadError / EWriteError when fewer than Count bytes move.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);

    // Copies exactly Count bytes from Source's position to this stream's
    // position (Count 0 copies nothing) and returns Count. Raises EReadError if
    // Source ends early, EWriteError if this stream does not take the bytes.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// A stream over an already open file descriptor. It does not own the
// descriptor: closing is left to whoever opened it (derived classes such as
// TFileStream do). A Handle() of -1 is a stream without a file: every read,
// write and seek fails.
// How many writes and creations of files through these streams the disk has
// refused in this process for want of space (ENOSPC, EDQUOT). The engine's
// codes do not tell a full disk from a damaged update file; a host compares
// this count before and after a run to say which it was.
std::uint64_t FullDiskWrites();

class THandleStream : public TStream {
public:
    explicit THandleStream(int AHandle) : FHandle(AHandle) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;

    int Handle() const { return FHandle; }

protected:
    int FHandle;
};

enum class TFileMode {
    fmOpenRead,      // existing file, read only
    fmOpenWrite,     // existing file, write only
    fmOpenReadWrite, // existing file, read and write
    fmCreate,        // created or truncated, read and write
};

// A file opened by name (close-on-exec), closed when the stream is destroyed.
// Opening failures raise EFOpenError, creating failures EFCreateError, with
// the message 'Cannot open file "<name>". <reason>' (or 'Cannot create file ...').
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& AFileName, TFileMode Mode);
    ~TFileStream() override;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// A growable byte buffer in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> Data) : FData(std::move(Data)) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t NewSize) override;

    const std::vector<std::uint8_t>& Bytes() const { return FData; }
    std::vector<std::uint8_t>& Bytes() { return FData; }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

} // namespace patch
