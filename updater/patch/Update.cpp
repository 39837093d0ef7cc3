#include "Update.h"

#include "Crc32.h"
#include "Difference.h"
#include "LittleEndian.h"
#include "Lzh5Decoder.h"
#include "MappedMemoryStream.h"
#include "PatchFileSystem.h"
#include "TemporaryFileStream.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

namespace {

constexpr const char* kTempPrefix = "Update";

// The new file of an entry, opened on the name MakeTempName reserved.
class TNewFileStream : public THandleStream {
public:
    explicit TNewFileStream(const std::string& Name) : THandleStream(fs::OpenReservedForWriting(Name)) {
        if (FHandle < 0) {
            throw EFCreateError("Cannot create file \"" + Name + "\". " + fs::ErrnoMessage(errno));
        }
    }
    ~TNewFileStream() override { Close(); }
    void Close() {
        if (FHandle >= 0) {
            close(FHandle);
            FHandle = -1;
        }
    }
};

// The stream that takes the decoded payload of File, which is positioned on the
// payload's size field and is left there: memory up to InMemoryLimit bytes,
// else (or when the memory cannot be had) a temporary file in TempDir.
std::unique_ptr<TStream> NewPayloadStream(TStream& File, std::int64_t InMemoryLimit, const std::string& TempDir) {
    std::uint8_t sizeField[4];
    const std::int64_t position = File.Position();
    const bool complete = File.Read(sizeField, 4) == 4;
    File.SetPosition(position);
    const std::int64_t size = complete ? common::le::readI32(sizeField) : 0;
    if (size <= InMemoryLimit) {
        try {
            return std::make_unique<TMappedMemoryStream>(size);
        } catch (const EStreamError&) {
            // No memory to be had: the temporary file below.
        }
    }
    return std::make_unique<TTemporaryFileStream>(TempDir);
}

// Deletes a temporary file when the step that made it is left, whichever way,
// unless the step kept it.
class TTempFileGuard {
public:
    TTempFileGuard() = default;
    TTempFileGuard(const TTempFileGuard&) = delete;
    TTempFileGuard& operator=(const TTempFileGuard&) = delete;
    ~TTempFileGuard() {
        if (!Name.empty()) {
            unlink(Name.c_str());
        }
    }
    void Keep() { Name.clear(); }
    std::string Name;
};

// Passes reads or writes through to another stream and keeps the CRC-32 and
// count of every byte that went by, so that a file's fingerprint comes from
// the one pass that reads or writes it. Seeking is refused; Drain reads the
// rest of a reading stream.
class TCrcStream : public TStream {
public:
    explicit TCrcStream(TStream& Inner) : FInner(Inner) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        const std::int64_t n = FInner.Read(Buffer, Count);
        Add(Buffer, n);
        return n;
    }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        const std::int64_t n = FInner.Write(Buffer, Count);
        Add(Buffer, std::max<std::int64_t>(n, 0));
        return n;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { throw EStreamError("Stream seek error"); }
    void SetSize(std::int64_t) override { throw EStreamError("Stream size error"); }
    // Reads and counts the rest of the inner stream.
    void Drain() {
        std::uint8_t buffer[1 << 16];
        while (Read(buffer, sizeof buffer) > 0) {
        }
    }
    TFileFingerprint Fingerprint() const { return FingerprintOf(FSum); }
    // For a reader that moves bytes past this stream on the inner one and sums
    // them itself.
    TCrcSum& Sum() { return FSum; }

    static TFileFingerprint FingerprintOf(const TCrcSum& Sum) {
        TFileFingerprint f;
        f.Crc = Sum.Crc;
        f.SizeHigh = static_cast<std::uint32_t>(Sum.Count >> 32);
        f.SizeLow = static_cast<std::uint32_t>(Sum.Count);
        return f;
    }

private:
    void Add(const void* Buffer, std::int64_t Count) { FSum.Add(Buffer, static_cast<std::size_t>(Count)); }

    TStream& FInner;
    TCrcSum FSum;
};

std::string DirectoryPart(const std::string& FullName) {
    const size_t slash = FullName.rfind('/');
    return slash == std::string::npos ? std::string() : FullName.substr(0, slash + 1);
}

std::string NamePart(const std::string& FullName) {
    const size_t slash = FullName.rfind('/');
    return slash == std::string::npos ? FullName : FullName.substr(slash + 1);
}

std::string CurrentDirectory() {
    std::string dir;
    if (char* cwd = getcwd(nullptr, 0)) {
        dir = cwd;
        free(cwd);
    }
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

} // namespace

TUpdate::TUpdate() : StartDir(CurrentDirectory()) {}

void TUpdate::Error(std::int32_t Code, const std::string& Text) {
    FRunLog.push_back(std::to_string(Code) + " " + Text);
    FRunFailed = true;
    if (OnError) {
        OnError(*this, Code, Text);
    }
}

void TUpdate::Stop(std::int32_t Code, const std::string& Text) {
    Error(Code, Text);
    FStopped = true;
}

void TUpdate::PayloadDamaged() {
    Stop(ecCannotReadUpdateFile, std::string(ids::CannotReadUpdateFileFmt) + ";" + FFileName);
}

void TUpdate::ApplyUpdateFile(const std::string& FileName) {
    FRunLog.clear();
    FRunFailed = false;
    try {
        try {
            ReadUpdateFile(FileName);
        } catch (const EUpdateFileError& e) {
            Error(ecRunUndone, e.Message());
        }
    } catch (const std::exception& e) {
        FRunLog.push_back(std::string("exception ") + e.what());
        FRunFailed = true;
        EndStep(FileName);
        throw;
    } catch (...) {
        FRunFailed = true;
        EndStep(FileName);
        throw;
    }
    EndStep(FileName);
}

void TUpdate::EndStep(const std::string& FileName) {
    if (AutoUpdate) {
        WriteUpdateLog(FileName);
    } else if (OnEndUpdate) {
        OnEndUpdate(*this);
    }
}

void TUpdate::ReadUpdateFile(const std::string& FileName) {
    if (!fs::FileExists(FileName)) {
        Error(ecFileNotFound, FileName);
        return;
    }
    if (FStopped) {
        return;
    }

    FFileName = FileName;
    FDir = TargetDir;
    if (!FDir.empty() && FDir.back() != '/') {
        FDir += '/';
    }
    FTempDir = FDir;

    std::unique_ptr<TFileStream> file;
    std::string signature;
    try {
        file = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead);
        signature = ReadSignature(*file);
    } catch (const EStreamError&) {
        file.reset();
    }
    if (!file || signature.size() < UpdateSignatureSize) {
        Error(ecCannotOpenUpdateFile, FileName);
        return;
    }
    if (!IsUpdateSignature(signature)) {
        Error(ecBadSignature, FileName + ";" + signature + ";" + std::string(UpdateSignature));
        return;
    }

    // A file that ends inside FileCrc raises the stream read error here.
    const std::uint32_t fileCrc = ReadFileCrc(*file);
    if (StreamCrc(*file) != fileCrc) {
        Error(ecBadFileCrc, ids::InvalidChangesForFile);
        return;
    }
    TUpdateOptions options;
    try {
        options = ReadOptions(*file);
    } catch (const EReadError&) {
        Error(ecCannotReadUpdateFile, std::string(ids::CannotReadUpdateFileFmt) + ";" + FileName);
        return;
    }
    FUndoEnabled = options.UndoEnabled;
    FNewPrefixAllowed = options.NewPrefixAllowed;

    if (Journaled) {
        // A run killed before this one is taken back before anything else.
        const TRecovery recovery = RecoverInterruptedRun(FDir);
        if (recovery.Result == TRecovery::TResult::Failed) {
            throw Exception("An interrupted update cannot be taken back: " + recovery.Problem);
        }
        FTempDir = WorkFolder(FDir);
        if ((mkdir(StateFolder(FDir).c_str(), 0700) != 0 && errno != EEXIST) ||
            (mkdir(FTempDir.c_str(), 0700) != 0 && errno != EEXIST)) {
            throw Exception("Cannot create " + FTempDir + ". " + fs::ErrnoMessage(errno));
        }
    }
    const std::unique_ptr<TStream> payload = NewPayloadStream(*file, PayloadInMemoryLimit, FTempDir);
    DecodeLzh5(*file, *payload);
    payload->SetPosition(0);

    // The run's state lives until this step is left, whichever way; the undo
    // records are dropped without undoing anything.
    struct TRunState {
        TUpdate& Self;
        ~TRunState() {
            Self.FUndoList.reset();
            Self.FDifferenceBuffers.reset();
            Self.FPayload = nullptr;
            Self.FNextPos.reset();
        }
    } runState{*this};
    FPayload = payload.get();
    // A journaled run has its backups in the state folder, not in undo records.
    if (FUndoEnabled && !Journaled) {
        FUndoList = std::make_unique<std::vector<TUndoUpdateInfo>>();
    }
    if (Journaled) {
        PlanJournal();
    }

    try {
        WalkPayload();
    } catch (const EUpdateFileError&) {
        throw; // undone already
    } catch (...) {
        if (UndoOnStop && CanUndo()) {
            UndoChanges();
        } else if (Journaled) {
            CommitRun();
        }
        throw;
    }
    // Stopped is set here only by this run: a component stopped before never
    // reaches the walk.
    if (FStopped && UndoOnStop && CanUndo()) {
        UndoChanges();
        throw EUpdateFileError("");
    }
    if (Journaled) {
        CommitRun();
    }
}

// A journaled run that was not undone ends here, complete or stopped: what it
// moved away becomes the kept previous version. A run that changed nothing
// keeps the version kept before.
void TUpdate::CommitRun() {
    const std::vector<TManifestEntry> manifest = BuildManifest();
    if (manifest.empty()) {
        RecoverInterruptedRun(FDir);
        return;
    }
    // Every new file's data and every rename of the run reach the disk before
    // the journal goes (see InstallJournal.h, Durability).
    if (!SyncFileSystem(FDir) || (!CommitJournal(FDir, manifest) && JournalExists(FDir))) {
        throw Exception("Cannot finish the journal " + JournalFileName(FDir) + ". " + fs::ErrnoMessage(errno));
    }
}

// The journal's plan: every file an entry names and the directories on the way
// that do not exist yet, read from the entry headers before any entry is
// processed. The walk follows the same structure; an entry it meets that the
// plan lacks is refused (see ProcessEntry).
void TUpdate::PlanJournal() {
    FPlan = TJournalPlan{};
    FPlanNames.clear();
    FPlaced.clear();
    TStream& payload = *FPayload;
    const std::int64_t size = payload.Size();
    std::int64_t pos = 0;
    try {
        while (pos < size) {
            payload.SetPosition(pos);
            const TGroupHeader group = ReadGroupHeader(payload);
            if (group.GroupSize < GroupHeaderSize) {
                break;
            }
            const std::int64_t groupEnd = pos + group.GroupSize;
            pos = payload.Position();
            while (pos < groupEnd && pos < size) {
                payload.SetPosition(pos);
                const TUpdateEntryHeader entry = ReadEntryHeader(payload);
                const std::int64_t dataStart = payload.Position();
                const auto kind = static_cast<TEntryKind>(entry.Kind);
                const bool known = kind == ekChanged || kind == ekAdded || kind == ekDeleted || kind == ekReplaced;
                const std::optional<std::string> fullName = fs::ResolveEntryName(FDir, entry.FileName);
                if (known && fullName && !IsInStateFolder(RelativeName(*fullName))) {
                    const std::string rel = RelativeName(*fullName);
                    FPlan.AddFile(FDir, rel);
                    FPlanNames.insert(rel);
                    if (kind == ekChanged && FNewPrefixAllowed) {
                        const std::string newName = DirectoryPart(rel) + "New_" + NamePart(rel);
                        FPlan.AddFile(FDir, newName);
                        FPlanNames.insert(newName);
                    }
                }
                std::int64_t next = dataStart;
                if (kind == ekChanged || !known) {
                    const std::int32_t length = ReadInt32(payload);
                    if (length < 0) {
                        throw EReadError();
                    }
                    next = payload.Position() + length;
                } else if (kind != ekDeleted) {
                    next = dataStart + entry.NewFingerprint.SizeLow;
                }
                pos = next;
            }
        }
    } catch (const EReadError&) {
        // The walk reports the damage when it gets there.
    }
    payload.SetPosition(0);
    if (!BeginJournal(FDir, FPlan)) {
        const std::string reason = fs::ErrnoMessage(errno);
        RecoverInterruptedRun(FDir);
        throw Exception("Cannot write the journal " + JournalFileName(FDir) + ". " + reason);
    }
}

// What a completed journaled run changed, for the kept version's manifest.
std::vector<TManifestEntry> TUpdate::BuildManifest() const {
    std::vector<TManifestEntry> manifest;
    for (const TJournalPlan::TFile& f : FPlan.Files) {
        const bool now = fs::FileExists(FDir + f.Name);
        const bool backedUp = fs::FileExists(BackupFileName(FDir, f.Name));
        const auto placed = FPlaced.find(f.Name);
        TManifestEntry e;
        e.Name = f.Name;
        if (now && (backedUp || !f.Existed)) {
            if (placed == FPlaced.end()) {
                continue;
            }
            e.Kind = backedUp ? TManifestEntry::TKind::Replaced : TManifestEntry::TKind::Added;
            e.Crc = placed->second.Crc;
            e.Size = (static_cast<std::uint64_t>(placed->second.SizeHigh) << 32) | placed->second.SizeLow;
        } else if (!now && backedUp) {
            e.Kind = TManifestEntry::TKind::Deleted;
        } else {
            continue;
        }
        manifest.push_back(e);
    }
    for (const std::string& dir : FPlan.Directories) {
        if (fs::DirectoryExists(FDir + dir)) {
            manifest.push_back(TManifestEntry{TManifestEntry::TKind::Directory, dir, 0, 0});
        }
    }
    return manifest;
}

// Groups and entries of the payload:
//
//   group:  GroupSize (int32, counted from its own first byte), Text1, Text2
//           (ShortStrings of 31), then entries until the group's end
//   entry:  285-byte header, then data whose size its kind decides; a kind this
//           engine does not know is followed by a skip length and that many bytes
//
// After every entry the walk continues where the entry says the next one
// begins, whatever its handler consumed.
void TUpdate::WalkPayload() {
    TStream& payload = *FPayload;
    const std::int64_t size = payload.Size();
    const auto max = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
    std::int64_t pos = 0;

    while (pos < size) {
        payload.SetPosition(pos);
        TGroupHeader group;
        try {
            group = ReadGroupHeader(payload);
        } catch (const EReadError&) {
            PayloadDamaged();
            return;
        }
        // A group smaller than its own header would walk backwards or in place.
        if (group.GroupSize < GroupHeaderSize) {
            PayloadDamaged();
            return;
        }
        const std::int64_t groupEnd = pos + group.GroupSize;
        pos = payload.Position();

        // A position at or past the payload's end ends the walk as a completed
        // run, also inside a group that claims to go on.
        while (pos < groupEnd && pos < size) {
            payload.SetPosition(pos);
            TUpdateEntryHeader entry;
            try {
                entry = ReadEntryHeader(payload);
            } catch (const EReadError&) {
                PayloadDamaged();
                return;
            }
            const std::int64_t dataStart = payload.Position();
            FNextPos.reset();
            try {
                ProcessEntry(entry);
            } catch (const EHarmlessDifferenceError&) {
                // The host skips this entry.
            } catch (const EDifferenceError& e) {
                Error(ecDifferenceError, e.Message());
                if (CanUndo()) {
                    UndoChanges();
                    throw EUpdateFileError("");
                }
            }
            if (FStopped) {
                return;
            }
            if (!FNextPos) {
                // Unknown kind (or an entry left before it found its end): a skip
                // length follows the header. Fewer than 4 bytes left raise the
                // stream read error.
                payload.SetPosition(dataStart);
                const std::int32_t skip = ReadInt32(payload);
                if (skip < 0) {
                    PayloadDamaged();
                    return;
                }
                FNextPos = payload.Position() + skip;
            }
            const std::int64_t next = *FNextPos;
            if (OnProgress) {
                OnProgress(*this, max, static_cast<std::int32_t>(std::min<std::int64_t>(next, max)));
            }
            pos = next;
        }
    }

    if (Journaled) {
        return; // the backups become the kept version (CommitRun)
    }
    // Completed: the backups are no longer needed.
    if (FUndoList) {
        for (const TUndoUpdateInfo& info : *FUndoList) {
            if (!info.BackupName.empty()) {
                fs::ClearReadOnly(info.BackupName);
                fs::DeleteFile(info.BackupName);
            }
        }
    }
}

void TUpdate::ProcessEntry(const TUpdateEntryHeader& Entry) {
    const auto kind = static_cast<TEntryKind>(Entry.Kind);
    if (kind != ekChanged && kind != ekAdded && kind != ekDeleted && kind != ekReplaced) {
        return; // unknown: skipped without any effect
    }
    const std::optional<std::string> fullName = fs::ResolveEntryName(FDir, Entry.FileName);
    // The state folder belongs to the updater: no update may touch it.
    if (!fullName || IsInStateFolder(RelativeName(*fullName)) ||
        (Journaled && FPlanNames.count(RelativeName(*fullName)) == 0)) {
        PayloadDamaged();
        return;
    }
    if (kind == ekAdded || kind == ekReplaced) {
        const std::int64_t left = FPayload->Size() - FPayload->Position();
        if (static_cast<std::int64_t>(Entry.NewFingerprint.SizeLow) > left) {
            PayloadDamaged();
            return;
        }
    }
    switch (kind) {
    case ekChanged:
        ChangeFile(*fullName, Entry);
        break;
    case ekAdded:
        AddFile(*fullName, Entry, fs::FileMode(*fullName));
        break;
    case ekDeleted:
        RemoveFile(*fullName, 0);
        break;
    case ekReplaced: {
        const std::optional<mode_t> oldMode = fs::FileMode(*fullName);
        RemoveFile(*fullName, Entry.NewFingerprint.SizeLow);
        AddFile(*fullName, Entry, oldMode);
        break;
    }
    }
}

// DataSize: the content that follows a replaced entry's header, so that the
// next entry is found even when the host skips the entry while its old file
// is being removed.
void TUpdate::RemoveFile(const std::string& FullName, std::int64_t DataSize) {
    FNextPos = FPayload->Position() + DataSize;
    if (!fs::FileExists(FullName)) {
        Error(ecFileNotFound, std::string(ids::FileNotFound) + ";" + FullName);
        return;
    }
    // BackupOrDelete has already named FullName as the record's target once
    // the place is free.
    BackupOrDelete(FullName);
}

void TUpdate::AddFile(const std::string& FullName, const TUpdateEntryHeader& Entry, std::optional<mode_t> OldMode) {
    const std::int64_t size = Entry.NewFingerprint.SizeLow;
    FNextPos = FPayload->Position() + size;

    TTempFileGuard newName;
    TFileFingerprint fingerprint;
    try {
        CreateTargetDirs(DirectoryPart(FullName));
        newName.Name = MakeTempName();
        TNewFileStream out(newName.Name);
        // The fingerprint comes from the bytes as they are written; the size
        // from the system.
        TCrcStream counted(out);
        counted.CopyFrom(*FPayload, size);
        if (fchmod(out.Handle(), fs::NewFileMode(OldMode)) != 0) {
            throw EWriteError(); // placed with the temporary file's 0600, it would lose its permissions
        }
        fs::SetFileDate(out.Handle(), Entry.FileDate);
        struct stat st {};
        if (fstat(out.Handle(), &st) != 0) {
            throw EWriteError();
        }
        fingerprint = counted.Fingerprint();
        fingerprint.SizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) >> 32);
        fingerprint.SizeLow = static_cast<std::uint32_t>(st.st_size);
        out.Close();
    } catch (const std::exception& e) {
        const std::string name = newName.Name;
        unlink(name.c_str());
        newName.Keep();
        Stop(ecFileNotFound, std::string(ids::CannotOpenFile) + ";" + name + ";" + e.what());
        return;
    }
    if (fingerprint != Entry.NewFingerprint) {
        unlink(newName.Name.c_str());
        newName.Keep();
        Stop(ecAddedFileFailsCrc, ids::AddedFileFailsCRC);
        return;
    }

    BackupOrDelete(FullName);
    const std::string placedName = newName.Name;
    newName.Keep();
    PlaceNewFile(placedName, FullName, false, ecCannotRenameAddedFile, fingerprint);
}

// The old file is read once: its fingerprint is taken while the difference
// data reads it (and from the rest of it afterwards), and the new file's while
// it is written. The checks keep their order of precedence: an old file that
// already has the new fingerprint is code 11, one with neither is code 12,
// whatever the difference data made of it; only then do codes 13 to 15 count.
void TUpdate::ChangeFile(const std::string& FullName, const TUpdateEntryHeader& Entry) {
    // No return here: a missing file then fails to open below, which reports
    // code 10 and stops. Hosts see both reports, code 2 first.
    if (!fs::FileExists(FullName)) {
        Error(ecFileNotFound, ids::FileNotFound);
    }

    // Declared first, so that the new file is closed before the guard deletes it.
    TTempFileGuard newName;
    std::unique_ptr<TFileStream> oldFile;
    std::unique_ptr<TNewFileStream> newFile;
    try {
        oldFile = std::make_unique<TFileStream>(FullName, TFileMode::fmOpenRead);
        newName.Name = MakeTempName();
        newFile = std::make_unique<TNewFileStream>(newName.Name);
    } catch (const std::exception& e) {
        Stop(ecCannotOpenFile, std::string(ids::CannotOpenFile) + ";" + e.what());
        return;
    }
    // Both fingerprints come from the CRCs the difference data checks block by
    // block, joined; the rest of the old file is read through oldRead.
    TCrcStream oldRead(*oldFile);
    TCrcSum newWritten;
    // Codes 11 and 12 from the whole old file; false when neither applies.
    const auto wrongVersion = [&]() {
        try {
            oldRead.Drain();
        } catch (const EStreamError& e) {
            Stop(ecCannotOpenFile, std::string(ids::CannotOpenFile) + ";" + e.what());
            return true;
        }
        const TFileFingerprint fingerprint = oldRead.Fingerprint();
        if (fingerprint == Entry.NewFingerprint) {
            Stop(ecFileAlreadyUpdated, ids::FileAlreadyUpdatedFmt);
            return true;
        }
        if (fingerprint != Entry.OldFingerprint) {
            Stop(ecFileWrongVersion, ids::FileWrongVersionFmt);
            return true;
        }
        return false;
    };
    // An old file whose size is not the old one needs no difference data to be
    // found wrong.
    const auto oldSize = static_cast<std::uint64_t>(oldFile->Size());
    if (oldSize != ((static_cast<std::uint64_t>(Entry.OldFingerprint.SizeHigh) << 32) | Entry.OldFingerprint.SizeLow)) {
        if (!wrongVersion()) {
            Stop(ecFileWrongVersion, ids::FileWrongVersionFmt);
        }
        return;
    }

    // From here on an entry that fails is abandoned: the new file goes (by the
    // guard), the old one is untouched, and the run stops.
    {
        TTemporaryFileStream diff(FTempDir);
        switch (ReadDifferenceBody(diff)) {
        case TBodyRead::SizeImpossible:
            if (!wrongVersion()) {
                PayloadDamaged();
            }
            return;
        case TBodyRead::Damaged:
            if (!wrongVersion()) {
                Stop(ecInvalidChanges, ids::InvalidChangesForFile);
            }
            return;
        case TBodyRead::Good:
            break;
        }
        bool applied = true;
        try {
            if (!FDifferenceBuffers) {
                FDifferenceBuffers = std::make_unique<TDifferenceBuffers>();
            }
            ApplyDifference(diff, *oldFile, *newFile, &oldRead.Sum(), &newWritten, FDifferenceBuffers.get());
        } catch (const std::exception&) {
            applied = false;
        }
        if (wrongVersion()) {
            return;
        }
        if (!applied) {
            Stop(ecErrorApplyingChanges, ids::ErrorApplyingChanges);
            return;
        }
    }
    if (fchmod(newFile->Handle(), fs::NewFileMode(fs::FileMode(FullName))) != 0) {
        Stop(ecCannotOpenFile, std::string(ids::CannotOpenFile) + ";" + newName.Name + ". " + fs::ErrnoMessage(errno));
        return;
    }
    fs::SetFileDate(newFile->Handle(), Entry.FileDate);
    oldFile.reset();
    newFile.reset();
    const TFileFingerprint newFingerprint = TCrcStream::FingerprintOf(newWritten);
    if (newFingerprint != Entry.NewFingerprint) {
        Stop(ecUpdatedFileFails, ids::UpdatedFileFailsCRC);
        return;
    }

    BackupOrDelete(FullName);
    // From here on the new content is no longer the guard's to delete: when it
    // cannot be placed it stays under its temporary name.
    const std::string placedName = newName.Name;
    newName.Keep();
    PlaceNewFile(placedName, FullName, FNewPrefixAllowed, ecUpdatedFileFails, newFingerprint);
}

// DiffSize, the body (DiffSize - 4 bytes) and DiffCrc, the CRC-32 of the body,
// read from the payload; the body is copied into Diff, which is left at its
// start. The next entry begins after the body once DiffSize is known.
// SizeImpossible: a DiffSize below 4, which cannot even hold DiffCrc.
TUpdate::TBodyRead TUpdate::ReadDifferenceBody(TStream& Diff) {
    try {
        const std::int32_t diffSize = ReadInt32(*FPayload);
        if (diffSize < 4) {
            return TBodyRead::SizeImpossible;
        }
        FNextPos = FPayload->Position() + diffSize;
        // A body longer than the payload's rest cannot be read; it is not
        // copied first only to find that out.
        if (diffSize > FPayload->Size() - FPayload->Position()) {
            return TBodyRead::Damaged;
        }
        TCrcStream body(Diff);
        body.CopyFrom(*FPayload, diffSize - 4);
        const std::uint32_t diffCrc = ReadUInt32(*FPayload);
        if (body.Fingerprint().Crc != diffCrc) {
            return TBodyRead::Damaged;
        }
    } catch (const EStreamError&) {
        return TBodyRead::Damaged;
    }
    Diff.SetPosition(0);
    return TBodyRead::Good;
}

// Renames the checked new file into the entry's place; a patched file may fall
// back to "New_" + its name beside the old one. When neither works, the new
// content stays under its temporary name and the run stops; with the undo list
// that name gets a record of its own, so an undone run takes it away too.
void TUpdate::PlaceNewFile(const std::string& NewName, const std::string& FullName, bool AllowNewPrefix,
                           std::int32_t RenameFailedCode, const TFileFingerprint& Fingerprint) {
    std::string finalName = FullName;
    bool placed = fs::MoveFileNoReplace(NewName, finalName);
    if (!placed && AllowNewPrefix) {
        finalName = DirectoryPart(FullName) + "New_" + NamePart(FullName);
        placed = fs::MoveFileNoReplace(NewName, finalName);
    }
    if (!placed) {
        if (FUndoList) {
            FUndoList->push_back(TUndoUpdateInfo{NewName, {}});
        }
        Stop(RenameFailedCode, ids::CannotRenameUpdatedFile);
        return;
    }
    if (FUndoList) {
        FUndoList->back().TargetName = finalName;
    }
    if (Journaled) {
        FPlaced[RelativeName(finalName)] = Fingerprint;
    }
}

// With undo, the file at the place is moved to a backup; without, it is
// deleted. Either way the run goes on: a file that stays in the way makes the
// following move into place fail.
//
// An undo record names a backup only when the move succeeded, and names
// FullName as its target as soon as the place is free; a file that could not
// be moved away is never taken for one the run placed.
void TUpdate::BackupOrDelete(const std::string& FullName) {
    if (Journaled) {
        // The first file moved away from a place is the one that stood there
        // before the run; a later one there is the run's own and just goes.
        const std::string rel = RelativeName(FullName);
        if (fs::FileExists(FullName) &&
            !(fs::FileExists(BackupFileName(FDir, rel)) ? unlink(FullName.c_str()) == 0 : MoveToBackup(FDir, rel))) {
            Error(ecCannotDeleteOldFile, ids::CannotDeleteOldFile);
        }
        return;
    }
    if (FUndoList) {
        FUndoList->emplace_back();
        const size_t index = FUndoList->size() - 1;
        if (!fs::FileExists(FullName)) {
            (*FUndoList)[index].TargetName = FullName;
            return;
        }
        const std::string backup = MakeTempName();
        bool moved = false;
        if (!backup.empty()) {
            // The reserved empty file makes way for the backup; the move itself
            // never replaces a file, so a name taken in between fails it.
            unlink(backup.c_str());
            moved = fs::MoveFileNoReplace(FullName, backup);
        }
        if (moved) {
            (*FUndoList)[index].BackupName = backup;
            (*FUndoList)[index].TargetName = FullName;
        } else {
            Error(ecCannotDeleteOldFile, ids::CannotDeleteOldFile);
        }
        return;
    }
    if (fs::FileExists(FullName) && !fs::DeleteFile(FullName)) {
        Error(ecCannotDeleteOldFile, ids::CannotDeleteOldFile);
    }
}

// Creates the missing directories of Path (which ends with "/"), outermost
// first, one undo record for each directory this run made.
void TUpdate::CreateTargetDirs(const std::string& Path) {
    for (size_t i = 1; i < Path.size(); ++i) {
        if (Path[i] != '/') {
            continue;
        }
        const std::string prefix = Path.substr(0, i);
        if (prefix.back() == '/' || fs::DirectoryExists(prefix)) {
            continue;
        }
        if (fs::CreateDirectory(prefix)) {
            if (FUndoList) {
                FUndoList->push_back(TUndoUpdateInfo{prefix, {}});
            }
        } else if (!fs::DirectoryExists(prefix)) {
            Error(ecCannotCreateDirectory, ids::CannotCreateDirectory);
        }
    }
}

// Reserves a unique name in the target directory. The empty file that holds
// the name stays until the name is used.
std::string TUpdate::MakeTempName() {
    std::string name = fs::ReserveTempName(FTempDir, kTempPrefix);
    if (name.empty()) {
        Error(ecCantMakeTemporaryFile, ids::CantMakeTemporaryFile);
    }
    return name;
}

// Newest record first: take away what the run placed, then put the backup
// back. Undo ends at the first failure; older records stay as they are.
void TUpdate::UndoChanges() {
    if (Journaled) {
        const TRecovery recovery = RecoverInterruptedRun(FDir);
        if (recovery.Result == TRecovery::TResult::Failed) {
            Error(ecCannotRestoreOriginal, std::string(ids::CannotRestoreOriginalFileFmt) + ";" + recovery.Problem +
                                               ";" + BackupFileName(FDir, RelativeName(recovery.Problem)));
        }
        return;
    }
    if (!FUndoList) {
        return;
    }
    for (auto it = FUndoList->rbegin(); it != FUndoList->rend(); ++it) {
        const TUndoUpdateInfo info = *it;
        if (!info.TargetName.empty()) {
            if (fs::DirectoryExists(info.TargetName)) {
                if (!fs::RemoveDirectory(info.TargetName)) {
                    Error(ecCannotRemoveCreatedDir,
                          std::string(ids::CannotRemoveCreatedDirFmt) + ";" + info.TargetName);
                    return;
                }
            } else if (fs::FileExists(info.TargetName)) {
                if (!fs::DeleteFile(info.TargetName)) {
                    Error(ecCannotDeleteChangedFile,
                          std::string(ids::CannotDeleteChangedFileFmt) + ";" + info.TargetName);
                    return;
                }
            }
        }
        if (!info.BackupName.empty()) {
            if (!fs::MoveFileNoReplace(info.BackupName, info.TargetName)) {
                Error(ecCannotRestoreOriginal,
                      std::string(ids::CannotRestoreOriginalFileFmt) + ";" + info.TargetName + ";" + info.BackupName);
                return;
            }
        }
    }
}

// Automatic mode's end step: the run's reports go to StartDir + the update
// file's name with the extension ".log", or ".err" when the run reported an
// error or was left by an exception. One report per line: the code, a blank
// and the ErrorString ("exception" and the message for an exception).
void TUpdate::WriteUpdateLog(const std::string& FileName) {
    std::string base = NamePart(FileName);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.erase(dot);
    }
    std::string dir = StartDir;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    FLogFileName = dir + base + (FRunFailed ? ".err" : ".log");
    std::ofstream log(FLogFileName, std::ios::binary | std::ios::trunc);
    for (const std::string& line : FRunLog) {
        log << line << '\n';
    }
}

} // namespace patch
