#pragma once

// A read-only walk over a whole update file, for a file that has just arrived
// (perhaps in pieces, over several runs) and has not been applied yet. It reads
// the file as ApplyUpdateFile does, with the same readers: the signature, FileCrc
// over the rest of the file, the option bytes, the decoded payload, and then
// every group and entry header with its data: the CRC-32 of each difference
// body (DiffCrc) and of each added or replaced file's content (its new
// fingerprint), the bounds of every size and skip length, and every entry name
// of a known kind staying inside its folder. Nothing outside WorkDir is written;
// the decoded payload lives in a temporary file there while the walk runs.

#include <atomic>
#include <cstdint>
#include <string>

namespace patch {

struct TUpdateFileCheck {
    // Code of a walk that Stop ended: the file was not judged.
    static constexpr std::int32_t kStopped = -1;
    // Code of a walk for which the disk had no room (the decoded payload could
    // not be written): the file was not judged either.
    static constexpr std::int32_t kNoRoom = -2;
    // 0 when the file passed; otherwise the engine's code for the first fault
    // (3 to 6, 8, 13 or 19, see UpdateErrorCodes.h), or kStopped or kNoRoom.
    std::int32_t Code = 0;
    // What was wrong, for logs and tests; empty when the file passed.
    std::string Reason;
    bool Ok() const { return Code == 0; }
};

// WorkDir holds the temporary file of the decoded payload (with or without a
// trailing "/"), and entry names are judged as if it were the target folder.
// Stop, when given, is watched between blocks of 64 KiB (read or decoded): set
// from another thread, it ends the walk within moments with kStopped.
TUpdateFileCheck CheckUpdateFile(const std::string& FileName, const std::string& WorkDir,
                                 const std::atomic<bool>* Stop = nullptr);

} // namespace patch
