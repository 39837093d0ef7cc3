// File-system steps of the patch engine, with the semantics the update format
// was made for (Windows file handling) carried over to POSIX:
//
// - Entry names use "\" as separator and are Windows-1252 text; they become
//   UTF-8 paths with "/" and must stay inside the target directory.
// - Moving a file never replaces an existing one (renameat2 RENAME_NOREPLACE,
//   or link + unlink where the file system lacks it).
// - "Read-only" is a file without the owner's write permission; deleting such a
//   file fails, clearing the attribute adds the permission.
// - Temporary names are three letters of a prefix, eight hex digits and ".tmp",
//   reserved by creating the file exclusively.
// - File dates are MS-DOS packed date and time in local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace patch::fs {

// Converts an entry name from the update file (Windows-1252, "\" separators) to
// a UTF-8 relative path with "/" separators. Characters Windows-1252 leaves
// undefined are kept as the Latin-1 code point of the byte.
std::string EntryNameToPath(const std::string& ansiName);

// Full name of an entry below targetDir (which ends with "/"), or nothing when
// the name must be refused: empty, ending in a separator, absolute, holding a
// NUL or a ".." component, or reaching outside targetDir through a symbolic
// link that already stands in the tree.
std::optional<std::string> ResolveEntryName(const std::string& targetDir, const std::string& ansiName);

// Existence tests that follow symbolic links. A "file" is a regular file.
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);

// Reserves a unique name in dir (which ends with "/") by creating an empty file
// exclusively: prefix's first three characters, eight hex digits, ".tmp". The
// file stays, so the name cannot be taken by anyone else; returns "" when no
// name could be reserved (errno tells why).
std::string ReserveTempName(const std::string& dir, const std::string& prefix);

// The same, but keeps the new file open for reading and writing: returns its
// descriptor and sets name, or -1 and leaves name empty.
int CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name);

// Opens a reserved name for writing, truncating it, without following a link
// that might have been put in its place. Returns -1 on failure.
int OpenReservedForWriting(const std::string& name);

// Moves a file to a new name in the same file system; fails when the new name
// already exists.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// Deletes a file; fails on read-only files, as on Windows, and on directories.
bool DeleteFile(const std::string& name);

// Read-only attribute: a file without the owner's write permission.
bool IsReadOnly(const std::string& name);
bool ClearReadOnly(const std::string& name);

bool CreateDirectory(const std::string& name);
bool RemoveDirectory(const std::string& name);

// MS-DOS packed date and time (time in the low 16 bits: seconds / 2, minutes,
// hours; date in the high 16 bits: day, month, year - 1980) in local time, as
// seconds since the epoch; nothing for a date that does not exist.
std::optional<time_t> DosDateTimeToTime(int32_t dosDateTime);

// Sets a file's modification time from an MS-DOS date; the access time is left
// alone. An invalid date leaves the file as it is and counts as done, which is
// how the platform's call behaved.
bool SetFileDate(int fd, int32_t dosDateTime);

// Permission bits for a new file that takes the place of one with oldMode: the
// usual mode for new files plus the execute bits of the old one, so a patched
// program stays runnable.
mode_t NewFileMode(std::optional<mode_t> oldMode);

// Permission bits of an existing file, if it exists.
std::optional<mode_t> FileMode(const std::string& name);

// Message of an errno value, as the engine puts it into ErrorStrings.
std::string ErrnoMessage(int error);

} // namespace patch::fs
