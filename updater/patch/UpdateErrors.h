// Error reporting of the patch engine: the exception classes a host raises from
// its OnError handler to steer a run, and the codes and message identifiers
// that TUpdate hands to that handler.
//
// The engine never shows a message. Every problem reaches the host as a numeric
// code and an ErrorString that is either a file name or a message identifier
// ("IDS_...") with its arguments, joined by ";". The host keeps its own table
// from identifier to text.
#pragma once

#include "Stream.h"

#include <cstdint>
#include <string>

namespace patch {

// Raised by a host's OnError handler to abort the run. When the update file
// enables undo, every change made so far is undone and the run ends with code 1;
// otherwise only the current entry is given up.
class EDifferenceError : public Exception {
public:
    explicit EDifferenceError(const std::string& message) : Exception(message) {}
};

// Raised by a host's OnError handler to skip the current entry quietly; the run
// goes on with the next entry.
class EHarmlessDifferenceError : public EDifferenceError {
public:
    explicit EHarmlessDifferenceError(const std::string& message) : EDifferenceError(message) {}
};

// Raised by the engine itself after it has undone an aborted run; ApplyUpdateFile
// turns it into code 1 with the exception's (empty) message.
class EUpdateFileError : public Exception {
public:
    explicit EUpdateFileError(const std::string& message) : Exception(message) {}
};

// Codes passed to OnError. Several codes stand for more than one situation (2 and
// 15 in particular); the ErrorString tells them apart. There is no code 16 and
// none from 20 to 47.
enum TUpdateErrorCode : int32_t {
    ecRunUndone = 1,                // the run was aborted by the host and undone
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
const char* UpdateErrorCodeName(int32_t code);

} // namespace patch
