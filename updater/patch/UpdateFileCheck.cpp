#include "UpdateFileCheck.h"

#include "Crc32.h"
#include "Lzh5Decoder.h"
#include "PatchFileSystem.h"
#include "TemporaryFileStream.h"
#include "UpdateErrorCodes.h"
#include "UpdateFileFormat.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace patch {

namespace {

// Raised inside the walk when the caller's Stop flag is set.
struct TStopped {};

void CheckStop(const std::atomic<bool>* Stop) {
    if (Stop && Stop->load()) {
        throw TStopped{};
    }
}

// The decoded payload's file, which gives up taking bytes once Stop is set,
// so that the decoder ends with a short write. It remembers a write the disk
// refused for want of space: that is no fault of the update file.
class TStoppableStream : public TTemporaryFileStream {
public:
    TStoppableStream(const std::string& Dir, const std::atomic<bool>* Stop) : TTemporaryFileStream(Dir), FStop(Stop) {}
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        if (FStop && FStop->load()) {
            return 0;
        }
        errno = 0;
        const std::int64_t written = TTemporaryFileStream::Write(Buffer, Count);
        if (written < Count && (errno == ENOSPC || errno == EDQUOT)) {
            FNoRoom = true;
        }
        return written;
    }
    bool NoRoom() const { return FNoRoom; }

private:
    const std::atomic<bool>* FStop;
    bool FNoRoom = false;
};

// The CRC-32 of the next Count bytes of Stream (all of the rest for -1);
// nothing when it ends first.
std::optional<std::uint32_t> CrcOfNext(TStream& Stream, std::int64_t Count, const std::atomic<bool>* Stop) {
    if (Count < 0) {
        Count = Stream.Size() - Stream.Position();
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint32_t crc = 0xFFFFFFFFu;
    while (Count > 0) {
        CheckStop(Stop);
        const std::int64_t want = std::min<std::int64_t>(Count, static_cast<std::int64_t>(buffer.size()));
        const std::int64_t got = Stream.Read(buffer.data(), want);
        if (got <= 0) {
            return std::nullopt;
        }
        crc = UpdateCrc32(crc, buffer.data(), static_cast<std::size_t>(got));
        Count -= got;
    }
    return ~crc;
}

TUpdateFileCheck Fault(std::int32_t Code, std::string Reason) {
    return TUpdateFileCheck{Code, std::move(Reason)};
}

// One entry's data, from just after its header. Sets Next to where the
// following entry begins, as the engine computes it; a fault ends the walk.
std::optional<TUpdateFileCheck> CheckEntryData(TStream& Payload, const TUpdateEntryHeader& Entry,
                                               const std::string& Dir, std::int64_t& Next,
                                               const std::atomic<bool>* Stop) {
    const std::int64_t size = Payload.Size();
    const std::int64_t dataStart = Payload.Position();
    const auto kind = static_cast<TEntryKind>(Entry.Kind);
    const bool known = kind == ekChanged || kind == ekAdded || kind == ekDeleted || kind == ekReplaced;
    if (known && !fs::ResolveEntryName(Dir, Entry.FileName)) {
        return Fault(ecCannotReadUpdateFile, "entry name leaves the folder: " + Entry.FileName);
    }
    switch (kind) {
    case ekAdded:
    case ekReplaced: {
        const std::int64_t length = Entry.NewFingerprint.SizeLow;
        if (length > size - dataStart) {
            return Fault(ecCannotReadUpdateFile, "content runs past the payload: " + Entry.FileName);
        }
        const std::optional<std::uint32_t> crc = CrcOfNext(Payload, length, Stop);
        if (!crc || *crc != Entry.NewFingerprint.Crc || Entry.NewFingerprint.SizeHigh != 0) {
            return Fault(ecAddedFileFailsCrc, "content does not have its fingerprint: " + Entry.FileName);
        }
        Next = dataStart + length;
        return std::nullopt;
    }
    case ekDeleted:
        Next = dataStart;
        return std::nullopt;
    case ekChanged: {
        const std::int32_t diffSize = ReadInt32(Payload);
        if (diffSize < 4) {
            return Fault(ecCannotReadUpdateFile, "difference size below 4: " + Entry.FileName);
        }
        const std::int64_t bodyStart = Payload.Position();
        if (diffSize > size - bodyStart) {
            return Fault(ecInvalidChanges, "difference data runs past the payload: " + Entry.FileName);
        }
        const std::optional<std::uint32_t> crc = CrcOfNext(Payload, diffSize - 4, Stop);
        if (!crc || *crc != ReadUInt32(Payload)) {
            return Fault(ecInvalidChanges, "difference data fails its CRC: " + Entry.FileName);
        }
        Next = bodyStart + diffSize;
        return std::nullopt;
    }
    default: {
        // A kind this engine does not know: a skip length and that many bytes.
        const std::int32_t skip = ReadInt32(Payload);
        if (skip < 0) {
            return Fault(ecCannotReadUpdateFile, "negative skip length");
        }
        Next = Payload.Position() + skip;
        return std::nullopt;
    }
    }
}

// Groups and entries as the engine walks them: a position at or past the
// payload's end ends the walk, also inside a group that claims to go on.
TUpdateFileCheck WalkPayload(TStream& Payload, const std::string& Dir, const std::atomic<bool>* Stop) {
    const std::int64_t size = Payload.Size();
    std::int64_t pos = 0;
    while (pos < size) {
        Payload.SetPosition(pos);
        const TGroupHeader group = ReadGroupHeader(Payload);
        if (group.GroupSize < GroupHeaderSize) {
            return Fault(ecCannotReadUpdateFile, "group smaller than its header");
        }
        const std::int64_t groupEnd = pos + group.GroupSize;
        pos = Payload.Position();
        while (pos < groupEnd && pos < size) {
            CheckStop(Stop);
            Payload.SetPosition(pos);
            const TUpdateEntryHeader entry = ReadEntryHeader(Payload);
            std::int64_t next = pos;
            if (std::optional<TUpdateFileCheck> fault = CheckEntryData(Payload, entry, Dir, next, Stop)) {
                return *fault;
            }
            pos = next;
        }
    }
    return {};
}

TUpdateFileCheck CheckUpdateFileSteps(const std::string& FileName, const std::string& WorkDir,
                                      const std::atomic<bool>* Stop) {
    std::string dir = WorkDir.empty() ? std::string("./") : WorkDir;
    if (dir.back() != '/') {
        dir += '/';
    }
    std::unique_ptr<TFileStream> file;
    std::string signature;
    try {
        file = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead);
        signature = ReadSignature(*file);
    } catch (const EStreamError& e) {
        return Fault(ecCannotOpenUpdateFile, e.what());
    }
    if (signature.size() < UpdateSignatureSize) {
        return Fault(ecCannotOpenUpdateFile, "shorter than its signature");
    }
    if (!IsUpdateSignature(signature)) {
        return Fault(ecBadSignature, "not an update file");
    }
    try {
        const std::uint32_t fileCrc = ReadFileCrc(*file);
        const std::int64_t covered = file->Position();
        if (CrcOfNext(*file, -1, Stop) != fileCrc) {
            return Fault(ecBadFileCrc, "FileCrc does not match");
        }
        file->SetPosition(covered);
        ReadOptions(*file);
    } catch (const EStreamError&) {
        return Fault(ecCannotReadUpdateFile, "header ends early");
    }

    errno = 0;
    TStoppableStream payload(dir, Stop);
    if (payload.FileName().empty()) {
        if (errno == ENOSPC || errno == EDQUOT) {
            return Fault(TUpdateFileCheck::kNoRoom, "no room for a temporary file in " + dir);
        }
        return Fault(ecCantMakeTemporaryFile, "no temporary file in " + dir);
    }
    const auto noRoom = [&] {
        return Fault(TUpdateFileCheck::kNoRoom, "no room in " + dir + " for the decoded payload");
    };
    try {
        DecodeLzh5(*file, payload);
        payload.SetPosition(0);
        return WalkPayload(payload, dir, Stop);
    } catch (const ELzh5Error& e) {
        CheckStop(Stop); // a short write after Stop is no fault of the file
        if (payload.NoRoom()) {
            return noRoom();
        }
        return Fault(ecCannotReadUpdateFile, std::string("payload cannot be decoded: ") + e.what());
    } catch (const EStreamError&) {
        if (payload.NoRoom()) {
            return noRoom();
        }
        // The payload ends inside a header or field.
        return Fault(ecCannotReadUpdateFile, "payload ends inside a header or field");
    }
}

} // namespace

TUpdateFileCheck CheckUpdateFile(const std::string& FileName, const std::string& WorkDir,
                                 const std::atomic<bool>* Stop) {
    try {
        return CheckUpdateFileSteps(FileName, WorkDir, Stop);
    } catch (const TStopped&) {
        return Fault(TUpdateFileCheck::kStopped, "stopped");
    }
}

} // namespace patch
