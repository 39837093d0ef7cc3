#pragma once

// TUpdate applies one update file to a target directory.
//
// ApplyUpdateFile checks the file (signature, FileCrc, option bytes), decodes
// its payload into a temporary file in TargetDir and walks its groups and
// entries in file order. Each new file is built under a temporary name,
// checked against its fingerprint and only then moved into place; files that
// stand in the way are moved to backups (when the update file enables undo) or
// deleted. Problems are reported through OnError with a code and a text (see
// UpdateErrors.h); the engine shows nothing itself. A host steers a run by
// raising EDifferenceError (abort, and undo when enabled) or
// EHarmlessDifferenceError (skip the entry) from its OnError handler, or by
// setting UndoOnStop. Every run ends with OnEndUpdate, or with WriteUpdateLog in
// automatic mode.
//
// Names inside update files use "\" as separator; here they become paths below
// TargetDir with "/". An entry name that would reach outside TargetDir is
// refused as a damaged update file.

#include "Difference.h"
#include "InstallJournal.h"
#include "Stream.h"
#include "UpdateErrors.h"
#include "UpdateFileFormat.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace patch {

// One change of a run, kept so that an aborted run can be undone newest first.
class TUndoUpdateInfo {
public:
    // A directory the run created, or the file that now stands at an entry's
    // place (its "New_" name when a patched file fell back to it); empty when
    // nothing was placed that undo must take away.
    std::string TargetName;
    // The temporary name the file that stood at the place was moved to; empty
    // when nothing was moved.
    std::string BackupName;
};

class TUpdate {
public:
    using TOnError = std::function<void(TUpdate& Sender, std::int32_t ErrorCode, const std::string& ErrorString)>;
    using TOnEndUpdate = std::function<void(TUpdate& Sender)>;
    using TOnProgress = std::function<void(TUpdate& Sender, std::int32_t Max, std::int32_t Position)>;

    TUpdate();

    // False: a run ends with OnEndUpdate. True: it ends with WriteUpdateLog.
    bool AutoUpdate = false;
    // Directory the update applies to; a "/" is added for the run when it
    // lacks one. Temporary files of the run are made here too.
    std::string TargetDir;
    // Where automatic mode writes its log: the working directory when the
    // component was made, ending with "/".
    std::string StartDir;

    // False: a run that stops while its entries are walked (a code that sets
    // Stopped, or a stream error on a skip length) leaves the entries before
    // applied and their backups in TargetDir. True: when the update file enables
    // undo, such a run is undone as if the host had raised EDifferenceError: every
    // change is taken back, nothing of the run stays in TargetDir, and code 1 is
    // reported after the code that stopped it (a stream error still leaves
    // ApplyUpdateFile, after the undo). Codes on the update file itself (2 to 6
    // before the walk) change nothing and need no undo.
    bool UndoOnStop = false;

    // True: the run keeps a journal in TargetDir/.updater/ (see InstallJournal.h).
    // Before it changes anything it writes down which files it may add, replace
    // or delete and which directories it may create, durably; its temporary
    // files live in .updater/work/ and every file it moves away goes to
    // .updater/backup/, whether or not the update file enables undo. Every new
    // file's data and every rename are durable before the journal goes. A process
    // that dies mid-run leaves the journal, and the next start takes the run
    // back. Undo of a run that stops or is aborted follows the same rules as
    // without a journal (UndoEnabled, UndoOnStop, EDifferenceError) and takes
    // the run back from the journal. A run that is not undone (completed, or
    // stopped without undo) keeps what it moved away, with a manifest, as the
    // previous version that RollBack can restore; a run that changed nothing
    // keeps the version kept before. A journal left by a killed run is resolved
    // first.
    bool Journaled = false;

    // The decoded payload is read back and forth (a journaled run's plan reads
    // every entry header before the walk), so a payload of up to this many
    // bytes lies in memory; a larger one goes to a temporary file in TargetDir
    // (or the journal's work folder), as memory for it may be short.
    std::int64_t PayloadInMemoryLimit = 64 * 1024 * 1024;

    // Events; any may be left empty.
    TOnError OnError;
    TOnEndUpdate OnEndUpdate;
    TOnProgress OnProgress;

    // Applies one update file. Returns normally also after errors reported
    // through OnError; only exceptions the run does not handle leave it (after
    // the end step): stream read errors of a truncated file, decompression
    // errors, and whatever a handler raises outside the entry loop.
    void ApplyUpdateFile(const std::string& FileName);

    // Copied from the update file at each run.
    bool UndoEnabled() const { return FUndoEnabled; }
    bool NewPrefixAllowed() const { return FNewPrefixAllowed; }
    // Set when a run stops; never cleared. Later runs only check that their file
    // exists and end.
    bool Stopped() const { return FStopped; }
    // The log file the last automatic run wrote; empty before.
    const std::string& LogFileName() const { return FLogFileName; }

private:
    void ReadUpdateFile(const std::string& FileName);
    void WalkPayload();
    void ProcessEntry(const TUpdateEntryHeader& Entry);
    void RemoveFile(const std::string& FullName, std::int64_t DataSize);
    void AddFile(const std::string& FullName, const TUpdateEntryHeader& Entry, std::optional<mode_t> OldMode);
    void ChangeFile(const std::string& FullName, const TUpdateEntryHeader& Entry);
    enum class TBodyRead { Good, Damaged, SizeImpossible };
    TBodyRead ReadDifferenceBody(TStream& Diff);
    void PlaceNewFile(const std::string& NewName, const std::string& FullName, bool AllowNewPrefix,
                      std::int32_t RenameFailedCode, const TFileFingerprint& Fingerprint);
    void BackupOrDelete(const std::string& FullName);
    void CreateTargetDirs(const std::string& Path);
    std::string MakeTempName();
    void UndoChanges();
    void PlanJournal();
    void CommitRun();
    // Undo is there when the update file enables it: from undo records, or in a
    // journaled run from the journal.
    bool CanUndo() const { return FUndoList != nullptr || (Journaled && FUndoEnabled); }
    std::vector<TManifestEntry> BuildManifest() const;
    std::string RelativeName(const std::string& FullName) const { return FullName.substr(FDir.size()); }
    void WriteUpdateLog(const std::string& FileName);

    void Error(std::int32_t Code, const std::string& Text);
    // Reports a code after which the run stops (Stopped is set unless the
    // handler raised).
    void Stop(std::int32_t Code, const std::string& Text);
    // An entry or header that cannot be read or must not be trusted.
    void PayloadDamaged();
    void EndStep(const std::string& FileName);

    bool FUndoEnabled = false;
    bool FNewPrefixAllowed = false;
    bool FStopped = false;

    // Per run.
    std::string FDir;                                        // TargetDir with its trailing "/"
    std::string FTempDir;                                    // where the run's temporary files go
    std::string FFileName;                                   // the update file of the run
    TStream* FPayload = nullptr;                             // the decoded payload
    std::unique_ptr<TDifferenceBuffers> FDifferenceBuffers;  // one set for the run's changed files
    std::optional<std::int64_t> FNextPos;                    // where the next entry begins
    std::unique_ptr<std::vector<TUndoUpdateInfo>> FUndoList; // only with UndoEnabled
    // Journaled runs: the planned files, the directories the plan may create,
    // and the fingerprint of every file placed (by relative name).
    TJournalPlan FPlan;
    std::set<std::string> FPlanNames;
    std::map<std::string, TFileFingerprint> FPlaced;
    std::vector<std::string> FRunLog; // OnError reports, for the log file
    bool FRunFailed = false;
    std::string FLogFileName;
};

} // namespace patch
