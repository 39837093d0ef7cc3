/*
 * Makes changes to an installed tree undoable by keeping a journal, backups and one kept version
 * in a state folder inside the target directory. BeginJournal records the plan, MoveToBackup moves
 * old files aside, and CommitJournal writes a manifest beside the backups and removes the journal.
 * The journal's presence decides the outcome: while it exists RecoverInterruptedRun puts the old
 * files back, and once it is gone Tidy turns the backups into the kept version. RollBack reverses
 * the kept manifest under a journal of its own, so an interrupted rollback is itself taken back.
 * Paths are built by plain concatenation, so targetDir has to end with a slash.
 */
#include "InstallJournal.h"

#include "Crc32.h"
#include "PatchFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

namespace {

namespace fsys = std::filesystem;

// Both header texts are compared as whole lines on reading, so changing one stops this code from
// using the files already on disk.
constexpr const char* kJournalHeader = "orvelta-journal 1";
constexpr const char* kManifestHeader = "orvelta-kept-version 1";

// Makes a name fit for one whitespace-separated field on one line: "a b%.txt" becomes
// "a%20b%25.txt". Bytes from 0x80 up pass through unchanged, so UTF-8 names stay readable.
std::string Escape(const std::string& name) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass
    // the <= 0x20 test and be escaped too.
    for (unsigned char c : name) {
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            // Room for the percent sign, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses Escape and yields nothing for a cut-off escape or an unacceptable name, which makes the
// callers reject the whole journal or manifest.
std::optional<std::string> Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: for "%20" i + 2 is 2 and the size 3, which passes, while
        // "%2" has size 2 and is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        unsigned value = 0;
        if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &value) != 1) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    // A name from our own file that would leave TargetDir means the file is not ours.
    if (out.empty() || out.front() == '/' || out.find('\0') != std::string::npos ||
        ("/" + out + "/").find("/../") != std::string::npos) {
        // The added slashes let one search find ".." as a whole component anywhere: "..", "../a"
        // and "a/.." are refused, "a..b" is accepted.
        return std::nullopt;
    }
    return out;
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0;
}

// A symbolic link to a directory is not a directory here, because lstat does not follow it.
bool IsDirectory(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives ".", so the result can be opened or
// created as it is.
std::string ParentOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash == 0 ? 1 : slash);
}

// Creates the missing directories of name's parent.
bool MakeParents(const std::string& name) {
    std::error_code ec;
    fsys::create_directories(ParentOf(name), ec);
    return !ec;
}

// Errors are dropped on purpose of the signature: what stays behind is tried again by the next
// Tidy, which removes the same folders by name.
void RemoveTree(const std::string& name) {
    std::error_code ec;
    fsys::remove_all(name, ec);
}

// Writes text to name through a temporary file, durable before it takes the name.
bool WriteDurably(const std::string& name, const std::string& text) {
    // The temporary file lies in the same folder as name, which keeps the rename within one file
    // system and therefore atomic: a reader finds the old text or the new one, not a part.
    const std::string temp = name + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from done; an interrupted call
    // is repeated.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, otherwise a crash could leave the final name
    // on an empty or partial file.
    const bool ok = SyncFile(fd);
    close(fd);
    if (!ok || rename(temp.c_str(), name.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is synced. A failure here returns false
    // although the file already has its final name.
    return SyncDirectory(ParentOf(name));
}

// Nothing means the file could not be opened or read; an empty file gives an empty list. The
// newline after the last line adds no empty entry, so a finished journal's last entry is "end".
std::optional<std::vector<std::string>> ReadLines(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    if (in.bad()) {
        return std::nullopt; // a read error is no end of the file
    }
    return lines;
}

// CRC-32 and size of a regular file, read once.
std::optional<std::pair<std::uint32_t, std::uint64_t>> FileCrcAndSize(const std::string& name) {
    // O_NOFOLLOW makes a symbolic link fail to open, so RollBack reports a file replaced by a link
    // as changed.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    // The raw CRC register is carried from chunk to chunk and complemented once at the end; an
    // empty file gives CRC 0 and size 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint64_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        crc = UpdateCrc32(crc, buffer.data(), static_cast<size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    close(fd);
    return std::make_pair(~crc, size);
}

// Copies a kept file to a new name with its permission bits and both times, durably.
bool CopyKeptFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    // The copy starts with mode 0600 and gets its real permission bits after the content is
    // complete. O_EXCL refuses a name that is already taken.
    const int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode)
                        ? open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                        : -1;
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read of 0 bytes is the end of the file and a success; a negative result is an
            // error.
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            ok = w > 0;
            done += w;
        }
    }
    if (ok) {
        // The times are set after the last write, since writing would move the modification time
        // again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0;
    }
    close(in);
    if (out >= 0) {
        close(out);
    }
    if (!ok) {
        unlink(to.c_str());
    }
    return ok;
}

// Eight digits and the terminating zero; ReadKeptManifest parses them back in base 16.
std::string Hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The housekeeping of the state folder when no run is in progress: the backups
// of a completed update become the kept version (replacing the one before),
// the backups of a completed rollback, temporary files and a replaced kept
// version go, and an empty state folder goes too.
void Tidy(const std::string& targetDir) {
    const std::string state = StateFolder(targetDir);
    if (!IsDirectory(state)) {
        return;
    }
    const std::string backup = state + "backup", previous = state + "previous", discard = state + "discard";
    unlink((state + "journal.new").c_str()); // a journal that never took its name
    // The manifest tells the two cases apart: CommitJournal writes one into backup/, RollBack does
    // not, so the backups of a rollback are removed below.
    if (Exists(backup + "/manifest")) {
        if (Exists(previous)) {
            // An older discard/ has to go first, because a directory cannot be renamed over one
            // that is not empty.
            RemoveTree(discard);
            rename(previous.c_str(), discard.c_str());
        }
        // backup/ keeps its manifest until it has taken the name: the next
        // start finishes this step.
        if (rename(backup.c_str(), previous.c_str()) != 0) {
            return;
        }
        SyncDirectory(state);
    }
    RemoveTree(backup);
    RemoveTree(discard);
    RemoveTree(state + "work");
    // rmdir succeeds on an empty folder alone, so the state folder stays as long as it holds
    // previous/.
    if (rmdir(state.c_str()) == 0) {
        SyncDirectory(targetDir);
    }
}

} // namespace

// Has to be called before the tree changes, since it records what exists at this moment. A name
// added twice keeps its first record.
void TJournalPlan::AddFile(const std::string& targetDir, const std::string& name) {
    for (const TFile& f : Files) {
        if (f.Name == name) {
            return;
        }
    }
    // Visits the parents from the outside in: for "a/b/c.txt" with neither folder present it adds
    // "a", then "a/b". Recovery walks the list backwards and so removes "a/b" before "a".
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string dir = name.substr(0, slash);
        if (!dir.empty() && !IsDirectory(targetDir + dir) &&
            std::find(Directories.begin(), Directories.end(), dir) == Directories.end()) {
            Directories.push_back(dir);
        }
    }
    // A directory under the file's name counts as no file, matching recovery, which leaves
    // directories at file names alone.
    Files.push_back(TFile{name, Exists(targetDir + name) && !IsDirectory(targetDir + name)});
}

std::string StateFolder(const std::string& targetDir) {
    return targetDir + kStateFolderName + "/";
}

std::string WorkFolder(const std::string& targetDir) {
    return StateFolder(targetDir) + "work/";
}

// Backups mirror the tree: "bin/app" lies at backup/files/bin/app, so names need no translation on
// the way back.
std::string BackupFileName(const std::string& targetDir, const std::string& name) {
    return StateFolder(targetDir) + "backup/files/" + name;
}

std::string JournalFileName(const std::string& targetDir) {
    return StateFolder(targetDir) + "journal";
}

bool JournalExists(const std::string& targetDir) {
    return Exists(JournalFileName(targetDir));
}

// fdatasync writes the content and the size needed to read it, but need not write the times.
bool SyncFile(int fd) {
    return fdatasync(fd) == 0;
}

// Renames, creations and removals are entries of the directory, so syncing the files alone does
// not make them durable.
bool SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Flushes the whole file system holding dir, which covers any number of moved and copied files
// with one call.
bool SyncFileSystem(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = syncfs(fd) == 0;
    close(fd);
    return ok;
}

// Must succeed before the first change to the tree, and the plan must name the files to be
// changed: recovery works from these records alone.
bool BeginJournal(const std::string& targetDir, const TJournalPlan& plan) {
    const std::string state = StateFolder(targetDir);
    const bool made = mkdir(state.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        return false;
    }
    if (mkdir(WorkFolder(targetDir).c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // An existing "a b.txt" becomes the line "file 1 a%20b.txt", a file yet to be added gets "file
    // 0". The closing "end" marks the list as complete.
    std::string text = std::string(kJournalHeader) + "\n";
    for (const TJournalPlan::TFile& f : plan.Files) {
        text += std::string("file ") + (f.Existed ? "1 " : "0 ") + Escape(f.Name) + "\n";
    }
    for (const std::string& d : plan.Directories) {
        text += "dir " + Escape(d) + "\n";
    }
    text += "end\n";
    if (!WriteDurably(JournalFileName(targetDir), text)) {
        return false;
    }
    // WriteDurably has synced the state folder, but a newly made state folder is itself an entry
    // of targetDir and needs that synced as well.
    return !made || SyncDirectory(targetDir);
}

// Needs a begun journal that lists name, as recovery looks for backups by the journal's names. The
// move stays inside targetDir, so the old content is not copied.
bool MoveToBackup(const std::string& targetDir, const std::string& name) {
    const std::string backup = BackupFileName(targetDir, name);
    if (!MakeParents(backup)) {
        return false;
    }
    return fs::MoveFileNoReplace(targetDir + name, backup);
}

// Syncs the manifest and the state folder but not the installed files, so those have to be on disk
// before the call.
bool CommitJournal(const std::string& targetDir, const std::vector<TManifestEntry>& manifest) {
    const std::string backup = StateFolder(targetDir) + "backup/";
    // A run that moved nothing aside, such as one that just adds files, has no backup/ yet.
    if (mkdir(backup.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    std::string text = std::string(kManifestHeader) + "\n";
    for (const TManifestEntry& e : manifest) {
        switch (e.Kind) {
        case TManifestEntry::TKind::Added:
        case TManifestEntry::TKind::Replaced:
            // An added file of 300 bytes gives a line such as "added 0000ABCD 300 bin/app". CRC
            // and size describe the new file, and RollBack uses them to see whether it was altered
            // since.
            text += std::string(e.Kind == TManifestEntry::TKind::Added ? "added " : "replaced ") + Hex(e.Crc) + " " +
                    std::to_string(e.Size) + " " + Escape(e.Name) + "\n";
            break;
        case TManifestEntry::TKind::Deleted:
            text += "deleted " + Escape(e.Name) + "\n";
            break;
        case TManifestEntry::TKind::Directory:
            text += "dir " + Escape(e.Name) + "\n";
            break;
        }
    }
    // The manifest has to stand before the journal goes: after a crash in between, the journal
    // still takes the run back, while the other order could leave backups without a manifest for
    // Tidy to delete.
    if (!WriteDurably(backup + "manifest", text)) {
        return false;
    }
    // The new version stands from here on.
    if (unlink(JournalFileName(targetDir).c_str()) != 0 || !SyncDirectory(StateFolder(targetDir))) {
        return false;
    }
    Tidy(targetDir);
    return true;
}

// Can be repeated after being cut short: files already restored have no backup left and are passed
// over. Each Failed return leaves the journal in place, so a later call tries again.
TRecovery RecoverInterruptedRun(const std::string& targetDir) {
    TRecovery result;
    const std::string state = StateFolder(targetDir);
    const std::optional<std::vector<std::string>> lines = ReadLines(JournalFileName(targetDir));
    if (!lines) {
        // A journal that is there but cannot be read is no finished run.
        if (Exists(JournalFileName(targetDir))) {
            result.Result = TRecovery::TResult::Failed;
            result.Problem = JournalFileName(targetDir);
            return result;
        }
        // No journal means no run to take back, but a clean-up may have been interrupted and is
        // finished here.
        Tidy(targetDir);
        return result;
    }
    result.Result = TRecovery::TResult::Restored;

    // A journal without its end record was torn while it was written: the run
    // had changed nothing yet, so its plan is not needed.
    TJournalPlan plan;
    const bool complete = !lines->empty() && lines->front() == kJournalHeader && lines->back() == "end";
    // Skips the header and the end record. For an incomplete journal the loop does not run, and
    // the empty plan leaves the tree as it is.
    for (size_t i = 1; complete && i + 1 < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        std::optional<std::string> name;
        // "file 1 " takes 7 characters, so the name starts at index 7 and a valid line is longer
        // than that.
        if (line.rfind("file ", 0) == 0 && line.size() > 7 && (line[5] == '0' || line[5] == '1') && line[6] == ' ' &&
            (name = Unescape(line.substr(7)))) {
            plan.Files.push_back(TJournalPlan::TFile{*name, line[5] == '1'});
        } else if (line.rfind("dir ", 0) == 0 && (name = Unescape(line.substr(4)))) {
            plan.Directories.push_back(*name);
        } else {
            result.Result = TRecovery::TResult::Failed;
            result.Problem = JournalFileName(targetDir);
            return result;
        }
    }

    for (auto it = plan.Files.rbegin(); it != plan.Files.rend(); ++it) {
        const std::string target = targetDir + it->Name;
        const std::string backup = BackupFileName(targetDir, it->Name);
        bool changed = false;
        // A backup proves that the old file was moved away, so whatever file now has its name is
        // removed and the backup returns.
        if (Exists(backup)) {
            if ((Exists(target) && !IsDirectory(target) && unlink(target.c_str()) != 0) || !MakeParents(target) ||
                rename(backup.c_str(), target.c_str()) != 0) {
                result.Result = TRecovery::TResult::Failed;
                result.Problem = target;
                return result;
            }
            // A file that existed but has no backup was not moved yet, or is already back; it
            // matches neither branch and stays.
            changed = true;
        } else if (!it->Existed && Exists(target) && !IsDirectory(target)) {
            if (unlink(target.c_str()) != 0) {
                result.Result = TRecovery::TResult::Failed;
                result.Problem = target;
                return result;
            }
            changed = true;
        }
        if (changed) {
            ++result.FilesRestored;
        }
    }
    for (auto it = plan.Directories.rbegin(); it != plan.Directories.rend(); ++it) {
        // A directory that holds something else now stays, with what it holds;
        // one that cannot be removed for another reason is the next start's.
        if (rmdir((targetDir + *it).c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT &&
            errno != ENOTDIR) {
            result.Result = TRecovery::TResult::Failed;
            result.Problem = targetDir + *it;
            return result;
        }
    }

    // A rollback that was killed had set the kept version aside: it is kept again.
    if (Exists(state + "discard") && !Exists(state + "previous")) {
        // Happens before the journal is removed; afterwards Tidy would delete discard/ and the
        // kept version with it.
        rename((state + "discard").c_str(), (state + "previous").c_str());
    }
    // The backups of a run taken back are no kept version: should their folder
    // outlive the clean-up, its manifest must not make the housekeeping keep it.
    if (unlink((state + "backup/manifest").c_str()) != 0 && errno != ENOENT) {
        result.Result = TRecovery::TResult::Failed;
        result.Problem = state + "backup/manifest";
        return result;
    }
    RemoveTree(state + "backup");
    RemoveTree(state + "work");
    // The restored files must be on disk before the journal is unlinked, since without it nothing
    // would repeat the restoration after a crash.
    SyncFileSystem(targetDir);
    if (unlink(JournalFileName(targetDir).c_str()) != 0) {
        result.Result = TRecovery::TResult::Failed;
        result.Problem = JournalFileName(targetDir);
        return result;
    }
    SyncDirectory(state);
    Tidy(targetDir);
    return result;
}

// One malformed line rejects the whole manifest, so RollBack does not act on part of a version. A
// missing manifest gives the same empty result.
std::optional<std::vector<TManifestEntry>> ReadKeptManifest(const std::string& targetDir) {
    const std::optional<std::vector<std::string>> lines = ReadLines(StateFolder(targetDir) + "previous/manifest");
    if (!lines || lines->empty() || lines->front() != kManifestHeader) {
        return std::nullopt;
    }
    std::vector<TManifestEntry> entries;
    for (size_t i = 1; i < lines->size(); ++i) {
        std::istringstream in((*lines)[i]);
        std::string kind, name;
        TManifestEntry e;
        in >> kind;
        if (kind == "added" || kind == "replaced") {
            std::string crc;
            in >> crc >> e.Size >> name;
            e.Kind = kind == "added" ? TManifestEntry::TKind::Added : TManifestEntry::TKind::Replaced;
            e.Crc = static_cast<std::uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
        } else if (kind == "deleted" || kind == "dir") {
            in >> name;
            e.Kind = kind == "deleted" ? TManifestEntry::TKind::Deleted : TManifestEntry::TKind::Directory;
        } else {
            return std::nullopt;
        }
        // A missing field leaves name empty, which Unescape refuses.
        const std::optional<std::string> unescaped = Unescape(name);
        if (!in || !unescaped) {
            return std::nullopt;
        }
        e.Name = *unescaped;
        entries.push_back(e);
    }
    return entries;
}

// A missing folder gives 0; an error on the way ends the walk with the sum so far.
std::uint64_t KeptVersionSize(const std::string& targetDir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fsys::recursive_directory_iterator it(StateFolder(targetDir) + "previous", ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // Counts allocated space in units of 512 bytes, not the file length: a 1-byte file
            // occupying 8 blocks adds 4096.
            total += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    }
    return total;
}

TRollback RollBack(const std::string& targetDir) {
    const std::optional<std::vector<TManifestEntry>> manifest = ReadKeptManifest(targetDir);
    if (!manifest) {
        return {TRollback::TResult::NoKeptVersion, {}};
    }
    // An unfinished run has to be recovered first, as a new journal would overwrite the record
    // needed to undo it.
    if (JournalExists(targetDir)) {
        return {TRollback::TResult::Failed, JournalFileName(targetDir)};
    }
    const std::string state = StateFolder(targetDir);
    const auto kept = [&](const std::string& name) { return state + "previous/files/" + name; };

    // Everything is checked before anything changes.
    TJournalPlan plan;
    for (const TManifestEntry& e : *manifest) {
        const std::string target = targetDir + e.Name;
        switch (e.Kind) {
        case TManifestEntry::TKind::Added:
        case TManifestEntry::TKind::Replaced: {
            // An installed file that is missing, altered or no longer a regular file stops the
            // rollback, so later edits are not overwritten.
            const auto now = FileCrcAndSize(target);
            if (!now || now->first != e.Crc || now->second != e.Size) {
                return {TRollback::TResult::FileChanged, e.Name};
            }
            if (e.Kind == TManifestEntry::TKind::Replaced && !Exists(kept(e.Name))) {
                return {TRollback::TResult::Failed, kept(e.Name)};
            }
            plan.AddFile(targetDir, e.Name);
            break;
        }
        case TManifestEntry::TKind::Deleted:
            // The update deleted this name; something there now was created since and would be in
            // the way.
            if (Exists(target)) {
                return {TRollback::TResult::FileChanged, e.Name};
            }
            if (!Exists(kept(e.Name))) {
                return {TRollback::TResult::Failed, kept(e.Name)};
            }
            // The file is recorded as not existing, so recovery removes a copy put back by a
            // failed rollback, along with parent folders listed as missing.
            plan.AddFile(targetDir, e.Name);
            break;
        case TManifestEntry::TKind::Directory:
            break;
        }
    }
    if (!BeginJournal(targetDir, plan)) {
        return {TRollback::TResult::Failed, JournalFileName(targetDir)};
    }
    // From here on a failure is taken back from the journal.
    const auto fail = [&](const std::string& name) {
        // The result stays Failed even when the recovery succeeds; name tells which step broke.
        RecoverInterruptedRun(targetDir);
        return TRollback{TRollback::TResult::Failed, name};
    };
    int copies = 0;
    for (const TManifestEntry& e : *manifest) {
        const std::string target = targetDir + e.Name;
        if (e.Kind == TManifestEntry::TKind::Added || e.Kind == TManifestEntry::TKind::Replaced) {
            // The current file moves out first, which frees its name for the kept copy and gives
            // recovery a backup to restore.
            if (!MoveToBackup(targetDir, e.Name)) {
                return fail(target);
            }
        }
        if (e.Kind == TManifestEntry::TKind::Replaced || e.Kind == TManifestEntry::TKind::Deleted) {
            // Kept files are copied, not moved, so previous/ stays whole until the rollback has
            // succeeded. The copy is built in work/ under a running number and takes its real name
            // when complete.
            const std::string copy = WorkFolder(targetDir) + "kept" + std::to_string(copies++);
            if (!CopyKeptFile(kept(e.Name), copy) || !MakeParents(target) || !fs::MoveFileNoReplace(copy, target)) {
                return fail(target);
            }
        }
    }
    for (auto it = manifest->rbegin(); it != manifest->rend(); ++it) {
        if (it->Kind == TManifestEntry::TKind::Directory) {
            // A directory that still holds other files is not removed, and that is no failure of
            // the rollback.
            rmdir((targetDir + it->Name).c_str());
        }
    }
    // The kept version is used up; the journal's end makes the old tree stand.
    if (!SyncFileSystem(targetDir) || rename((state + "previous").c_str(), (state + "discard").c_str()) != 0 ||
        !SyncDirectory(state) || unlink(JournalFileName(targetDir).c_str()) != 0) {
        return fail(state + "previous");
    }
    SyncDirectory(state);
    // With the journal gone, this deletes the replaced files in backup/, which has no manifest,
    // and the used-up version in discard/.
    Tidy(targetDir);
    return {TRollback::TResult::Done, {}};
}

} // namespace patch
