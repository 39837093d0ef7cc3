#pragma once

// The state folder TargetDir/.updater/ of a journaled apply: the journal of a
// run in progress, the run's backups, and the kept previous version.
//
//   .updater/journal        written and made durable before a run changes
//                           anything; while it exists the folder is mid-change
//   .updater/work/          the run's temporary files (new files before they
//                           are placed, the decoded payload, difference bodies)
//   .updater/backup/files/  every file the run moved away, under its own name
//   .updater/backup/manifest  written when the run completed
//   .updater/previous/      the kept previous version: backup/ of the last
//                           completed update (files/ and manifest)
//
// Journal (text, one record a line; names relative to TargetDir with "/",
// bytes below 0x21, "%" and 0x7F written as %XX):
//   orvelta-journal 1
//   file EXISTED NAME    a file the run may add, replace or delete; EXISTED is 1
//                        when a file stood there before the run
//   dir NAME             a directory the run may create, outermost first
//   end                  the plan is complete; a journal without it is torn
//
// Recovery needs nothing else: for every planned file, newest first, a backup
// that exists goes back to its place (whatever the run put there goes first),
// and a file that did not exist before and exists now is the run's and goes;
// then the planned directories, when empty, go. This holds at every point a
// run can be killed, because the run moves the old file away before it places
// the new one, under a name that must be free (RENAME_NOREPLACE).
//
// Durability: the journal is on disk (file and folder synced) before the first
// change. The run's own steps are not synced one by one: a journaling file
// system (ext4, XFS, btrfs) commits renames in the order they were made, and
// recovery looks only at which names exist, never at a new file's content, so
// after a power cut any prefix of the steps is taken back the same way. Before
// the journal is removed, which is when the new version starts to stand, one
// syncfs puts every new file's data and every rename on disk; a rollback and a
// recovery do the same before they remove their journal.
//
// Manifest (same escaping):
//   orvelta-kept-version 1
//   added CRC SIZE NAME      the update made this file (CRC-32 of it, 8 hex digits)
//   replaced CRC SIZE NAME   the update replaced it; its old version is in files/
//   deleted NAME             the update deleted it; its old version is in files/
//   dir NAME                 the update created this directory
//
// Rolling back restores the previous tree: the same journal protects it, and
// the kept files are copied (with their modes and times), so a killed
// rollback leaves both the current tree and the kept version as they were.

#include <cstdint>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace patch {

inline constexpr const char* kStateFolderName = ".updater";

// True for a relative name whose first component is the state folder (in any
// letter case, as Windows would match it): no update may touch it, and
// update-build leaves it out of the trees it compares.
inline bool IsInStateFolder(const std::string& relativeName) {
    const std::string first = relativeName.substr(0, relativeName.find('/'));
    return strcasecmp(first.c_str(), kStateFolderName) == 0;
}

struct TJournalPlan {
    struct TFile {
        std::string Name; // relative to TargetDir, "/" separators
        bool Existed = false;
    };
    std::vector<TFile> Files;
    std::vector<std::string> Directories; // outermost first

    // Adds a file once (the first call decides Existed) and the missing
    // directories on its way.
    void AddFile(const std::string& targetDir, const std::string& name);
};

struct TManifestEntry {
    enum class TKind { Added, Replaced, Deleted, Directory } Kind = TKind::Added;
    std::string Name;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
};

// Paths inside the state folder; targetDir ends with "/".
std::string StateFolder(const std::string& targetDir);
std::string WorkFolder(const std::string& targetDir);
std::string BackupFileName(const std::string& targetDir, const std::string& name);
std::string JournalFileName(const std::string& targetDir);

bool JournalExists(const std::string& targetDir);

// Makes the state folder and the work folder, writes the journal and makes it
// durable. False (errno set) when that fails; nothing of the tree is touched then.
bool BeginJournal(const std::string& targetDir, const TJournalPlan& plan);

// Moves name's file to its backup (making the folders on the way). False when
// it cannot be moved.
bool MoveToBackup(const std::string& targetDir, const std::string& name);

// Durability: the file's data, a directory's entries, everything written to
// the file system that holds dir.
bool SyncFile(int fd);
bool SyncDirectory(const std::string& dir);
bool SyncFileSystem(const std::string& dir);

// Ends a completed run: writes the manifest into backup/, removes the journal
// (from here on the new version stands), and makes backup/ the kept previous
// version in place of the one before.
bool CommitJournal(const std::string& targetDir, const std::vector<TManifestEntry>& manifest);

struct TRecovery {
    enum class TResult { NothingToDo, Restored, Failed } Result = TResult::NothingToDo;
    std::string Problem;   // Failed: what could not be put back (a full name)
    int FilesRestored = 0; // backups put back and files of the run taken away
};

// Brings TargetDir back to the state before an interrupted (or stopped) run
// whose journal it finds, and removes the run's temporary files, backups and
// journal. Also finishes the housekeeping of a run that was killed right after
// it completed. NothingToDo when there is no journal.
TRecovery RecoverInterruptedRun(const std::string& targetDir);

// The kept previous version, when there is one.
std::optional<std::vector<TManifestEntry>> ReadKeptManifest(const std::string& targetDir);
// Bytes the kept version takes (its files and manifest).
std::uint64_t KeptVersionSize(const std::string& targetDir);

struct TRollback {
    enum class TResult { Done, NoKeptVersion, FileChanged, Failed } Result = TResult::Failed;
    std::string Name; // FileChanged: the relative name that differs; Failed: what failed
};

// Restores the kept previous version. Every file the update added or replaced
// must still have the CRC-32 and size the manifest gives, and every file it
// deleted must still be absent; otherwise nothing is changed and the first
// such name is returned. After a rollback no version is kept.
TRollback RollBack(const std::string& targetDir);

} // namespace patch
