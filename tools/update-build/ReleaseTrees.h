#pragma once

// The two release trees an update is made from, and what the update must do
// to turn the old one into the new one.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace updatebuild {

struct TTreeFile {
    std::string Name; // relative to the tree, "/" between folders, as on disk (UTF-8)
    std::uint64_t Size = 0;
    unsigned Mode = 0; // permission bits
    std::time_t ModificationTime = 0;
};

struct TReleaseTree {
    std::string Root;
    std::vector<TTreeFile> Files;     // sorted by name
    std::vector<std::string> Folders; // every folder below the root, sorted
};

struct TScanOptions {
    std::vector<std::string> Excludes; // globs; a match leaves a file or a whole folder out
};

// Walks a tree. Symbolic links and special files that no --exclude covers are
// refusals, appended to problems with a German text.
TReleaseTree ScanTree(const std::string& root, const TScanOptions& options, std::vector<std::string>& problems);

// True when glob matches the name (relative, "/" between folders) or its last part.
bool MatchesGlob(const std::string& glob, const std::string& name);

enum class TPlanKind { Deleted, Changed, Replaced, Added };

struct TPlannedEntry {
    TPlanKind Kind;
    std::string Name;       // relative, as on disk
    std::string StoredName; // Windows-1252, "\" between folders
    const TTreeFile* Old = nullptr;
    const TTreeFile* New = nullptr;
};

struct TWarning {
    std::string Kind; // "empty-folder", "folder-removed", "permissions"
    std::string Name;
    std::string Text; // German
};

struct TUpdatePlan {
    std::vector<TPlannedEntry> Entries; // deleted first, then changed and replaced, then added
    std::vector<TWarning> Warnings;
    std::size_t Unchanged = 0;
};

// Compares the trees (file contents byte for byte) and decides the entries.
// Files in both trees that differ become changed entries, or replaced entries
// when a --replace glob names them. Names that an update file cannot carry,
// files of 2 GiB or more and a file that takes the place of an old folder
// are refusals, appended to problems.
TUpdatePlan PlanUpdate(const TReleaseTree& oldTree, const TReleaseTree& newTree,
                       const std::vector<std::string>& replaceGlobs, std::vector<std::string>& problems);

// The name as an update file stores it: Windows-1252, "\" between folders.
// Empty when it cannot be stored; problem then says why.
std::string StoredName(const std::string& name, std::string& problem);

// MS-DOS date and time (date in the high 16 bits) of a time, in local time,
// kept within 1980..2107.
std::int32_t DosDateTime(std::time_t time);

} // namespace updatebuild
