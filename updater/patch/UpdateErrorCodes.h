// The codes and message identifiers that the patch engine hands to its host's
// OnError handler, in one place for the engine and every host. Header-only and
// standard-library-only, so that a host can map them without the engine's
// other headers.
//
// Every problem reaches the host as a numeric code and an ErrorString that is
// either a file name or a message identifier ("IDS_...") with its arguments,
// joined by ";". The host keeps its own table from code or identifier to text.
#pragma once

#include <array>
#include <cstdint>

namespace patch {

// Codes passed to OnError. Several codes stand for more than one situation (2 and
// 15 in particular); the ErrorString tells them apart. There is no code 16 and
// none from 20 to 47.
enum TUpdateErrorCode : std::int32_t {
    ecRunUndone = 1,                // the run was aborted and undone
    ecFileNotFound = 2,             // update file or entry file missing; added file cannot be written
    ecCannotOpenUpdateFile = 3,     // update file cannot be opened or is shorter than its signature
    ecBadSignature = 4,             // the first 15 bytes are not the signature
    ecBadFileCrc = 5,               // FileCrc does not match
    ecCannotReadUpdateFile = 6,     // option bytes, a group or entry header missing; damaged payload
    ecDifferenceError = 7,          // the host raised EDifferenceError
    ecAddedFileFailsCrc = 8,        // an added file does not have its new fingerprint
    ecCannotRenameAddedFile = 9,    // an added file cannot be renamed into place
    ecCannotOpenFile = 10,          // a file to be patched cannot be read, or its new file not made
    ecFileAlreadyUpdated = 11,      // a file to be patched already has its new fingerprint
    ecFileWrongVersion = 12,        // a file to be patched has neither fingerprint
    ecInvalidChanges = 13,          // difference body unreadable or failing its CRC
    ecErrorApplyingChanges = 14,    // the difference body could not be applied
    ecUpdatedFileFails = 15,        // a rebuilt file fails its fingerprint or cannot be placed
    ecCannotDeleteOldFile = 17,     // an old file cannot be moved to its backup or deleted
    ecCannotCreateDirectory = 18,   // a missing directory cannot be created
    ecCantMakeTemporaryFile = 19,   // no temporary name can be reserved in TargetDir
    ecCannotRemoveCreatedDir = 48,  // undo: a created directory cannot be removed
    ecCannotDeleteChangedFile = 49, // undo: a placed file cannot be deleted
    ecCannotRestoreOriginal = 50,   // undo: a backup cannot be renamed back
};

// Every code the engine reports, in ascending order.
inline constexpr std::array kAllUpdateErrorCodes{
    ecRunUndone,
    ecFileNotFound,
    ecCannotOpenUpdateFile,
    ecBadSignature,
    ecBadFileCrc,
    ecCannotReadUpdateFile,
    ecDifferenceError,
    ecAddedFileFailsCrc,
    ecCannotRenameAddedFile,
    ecCannotOpenFile,
    ecFileAlreadyUpdated,
    ecFileWrongVersion,
    ecInvalidChanges,
    ecErrorApplyingChanges,
    ecUpdatedFileFails,
    ecCannotDeleteOldFile,
    ecCannotCreateDirectory,
    ecCantMakeTemporaryFile,
    ecCannotRemoveCreatedDir,
    ecCannotDeleteChangedFile,
    ecCannotRestoreOriginal,
};

// The reports that follow a decision to undo: the host's abort (7), the run
// undone (1) and a failure of the undo itself (48 to 50). They tell how a run
// ended after an earlier report, never why it stopped.
constexpr bool IsUndoReport(std::int32_t code) {
    return code == ecRunUndone || code == ecDifferenceError || code == ecCannotRemoveCreatedDir ||
           code == ecCannotDeleteChangedFile || code == ecCannotRestoreOriginal;
}

// Message identifiers, exactly as hosts expect them. When arguments follow, the
// engine appends ";" and the arguments separated by ";"; "Fmt" in a name does
// not imply arguments (codes 11 and 12 carry none).
namespace ids {
inline constexpr const char* FileNotFound = "IDS_FileNotFound";
inline constexpr const char* CannotOpenFile = "IDS_CannotOpenFile";
inline constexpr const char* InvalidChangesForFile = "IDS_InvalidChangesForFile";
inline constexpr const char* CannotReadUpdateFileFmt = "IDS_CannotReadUpdateFileFmt";
inline constexpr const char* AddedFileFailsCRC = "IDS_AddedFileFailsCRC";
inline constexpr const char* CannotRenameUpdatedFile = "IDS_CannotRenameUpdatedFile";
inline constexpr const char* FileAlreadyUpdatedFmt = "IDS_FileAlreadyUpdatedFmt";
inline constexpr const char* FileWrongVersionFmt = "IDS_FileWrongVersionFmt";
inline constexpr const char* ErrorApplyingChanges = "IDS_ErrorApplyingChanges";
inline constexpr const char* UpdatedFileFailsCRC = "IDS_UpdatedFileFailsCRC";
inline constexpr const char* CannotDeleteOldFile = "IDS_CannotDeleteOldFile";
inline constexpr const char* CannotCreateDirectory = "IDS_CannotCreateDirectory";
inline constexpr const char* CantMakeTemporaryFile = "IDS_CantMakeTemporaryFile";
inline constexpr const char* CannotRemoveCreatedDirFmt = "IDS_CannotRemoveCreatedDirFmt";
inline constexpr const char* CannotDeleteChangedFileFmt = "IDS_CannotDeleteChangedFileFmt";
inline constexpr const char* CannotRestoreOriginalFileFmt = "IDS_CannotRestoreOriginalFileFmt";
} // namespace ids

// A short English description of a code, for tools and logs; the engine's
// reports themselves carry only the code and the ErrorString.
constexpr const char* UpdateErrorCodeName(std::int32_t code) {
    switch (code) {
    case ecRunUndone:
        return "run aborted and undone";
    case ecFileNotFound:
        return "file not found or cannot be written";
    case ecCannotOpenUpdateFile:
        return "update file cannot be opened";
    case ecBadSignature:
        return "not an update file";
    case ecBadFileCrc:
        return "update file damaged (checksum)";
    case ecCannotReadUpdateFile:
        return "update file damaged (cannot read)";
    case ecDifferenceError:
        return "aborted by host";
    case ecAddedFileFailsCrc:
        return "added file fails its fingerprint";
    case ecCannotRenameAddedFile:
        return "added file cannot be renamed into place";
    case ecCannotOpenFile:
        return "file cannot be opened";
    case ecFileAlreadyUpdated:
        return "file already updated";
    case ecFileWrongVersion:
        return "file has the wrong version";
    case ecInvalidChanges:
        return "difference data damaged";
    case ecErrorApplyingChanges:
        return "difference data cannot be applied";
    case ecUpdatedFileFails:
        return "patched file fails its fingerprint or cannot be placed";
    case ecCannotDeleteOldFile:
        return "old file cannot be moved or deleted";
    case ecCannotCreateDirectory:
        return "directory cannot be created";
    case ecCantMakeTemporaryFile:
        return "no temporary file can be made";
    case ecCannotRemoveCreatedDir:
        return "undo: created directory cannot be removed";
    case ecCannotDeleteChangedFile:
        return "undo: placed file cannot be deleted";
    case ecCannotRestoreOriginal:
        return "undo: backup cannot be restored";
    default:
        return "unknown code";
    }
}

} // namespace patch
