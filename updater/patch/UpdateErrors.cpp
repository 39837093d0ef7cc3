/*
 * Maps an engine code to a fixed phrase through one switch, without state or allocation. The
 * result points to a string literal, so it stays valid for the whole program and must not be
 * freed.
 */
#include "UpdateErrors.h"

namespace patch {

// The parameter is a plain integer, not the enum, so compilers don't warn when a new enumerator
// has no case here; add one by hand.
const char* UpdateErrorCodeName(int32_t code) {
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
    // Codes 48 to 50 share the "undo:" prefix, which sets a failed rollback apart from the error
    // that led to it.
    case ecCannotRemoveCreatedDir:
        return "undo: created directory cannot be removed";
    case ecCannotDeleteChangedFile:
        return "undo: placed file cannot be deleted";
    case ecCannotRestoreOriginal:
        return "undo: backup cannot be restored";
    // Gaps in the numbering, such as 16 or 20, and 0 or negative values end here, so the result is
    // never null.
    default:
        return "unknown code";
    }
}

} // namespace patch
