/*
 * Reads two folder trees from disk and works out the ordered entries that turn the first into the
 * second. ScanTree collects files and folders recursively and sorts them; PlanUpdate then matches
 * the two lists by relative name and compares contents where name and size agree. A problem does
 * not stop the work: its text goes into the caller's list, so one run can report several, and a
 * plan is fit for use only while that list is empty. Plan entries point into the scanned trees, so
 * both trees must outlive the plan.
 */
#include "ReleaseTrees.h"

#include "InstallJournal.h"
#include "MappedFile.h"
#include "Windows1252.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace updatebuild {

namespace fs = std::filesystem;

namespace {

// 2147483647, the largest value of a signed 32-bit field; a file of exactly 2 GiB is one byte
// over.
constexpr std::uint64_t kMaxFileSize = (std::uint64_t{1} << 31) - 1;

bool Excluded(const TScanOptions& options, const std::string& name) {
    return std::any_of(options.Excludes.begin(), options.Excludes.end(),
                       [&](const std::string& glob) { return MatchesGlob(glob, name); });
}

// Calls itself for each folder it finds. prefix is empty at the root and otherwise a relative name
// such as "doc/en". Names are gathered and sorted before they are visited, because a directory
// listing has no fixed order and the problem texts would otherwise change places between runs.
void Walk(const fs::path& root, const std::string& prefix, const TScanOptions& options, TReleaseTree& tree,
          std::vector<std::string>& problems) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(root / prefix, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // A failed open and a failed step both end the loop with error set, so one test covers both.
    // The names read so far are dropped.
    if (error) {
        problems.push_back("Ordner nicht lesbar: " + (root / prefix).string() + " (" + error.message() + ")");
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& leaf : names) {
        // The exclude test on this name comes before lstat: an excluded link raises no problem,
        // and an excluded folder is neither listed nor entered.
        const std::string name = prefix.empty() ? leaf : prefix + "/" + leaf;
        // An installation's state folder (journal, kept version) is the
        // updater's own and never part of a release.
        if (Excluded(options, name) || (prefix.empty() && patch::IsInStateFolder(leaf)))
            continue;
        struct stat st {};
        // lstat does not follow links, so a link is seen as a link; stat would report its target
        // instead.
        if (::lstat((root / name).c_str(), &st) != 0) {
            problems.push_back("Nicht lesbar: " + (root / name).string() + " (" + std::strerror(errno) + ")");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            tree.Folders.push_back(name);
            Walk(root, name, options, tree, problems);
        } else if (S_ISREG(st.st_mode)) {
            tree.Files.push_back({name, static_cast<std::uint64_t>(st.st_size), st.st_mode & 07777u, st.st_mtime});
        } else if (S_ISLNK(st.st_mode)) {
            problems.push_back("Symbolische Verknüpfung (mit --exclude ausnehmen): " + (root / name).string());
        } else {
            problems.push_back("Keine gewöhnliche Datei (mit --exclude ausnehmen): " + (root / name).string());
        }
    }
}

// Also returns true when a file cannot be read: no entry is planned for it then, and the recorded
// problem is what keeps the plan from being used.
bool SameContent(const std::string& a, const std::string& b, std::vector<std::string>& problems) {
    TMappedFile fa(a), fb(b);
    if (!fa.Ok() || !fb.Ok()) {
        problems.push_back("Nicht lesbar: " + (fa.Ok() ? b : a));
        return true;
    }
    return fa.Size() == fb.Size() && (fa.Size() == 0 || std::memcmp(fa.Data(), fb.Data(), fa.Size()) == 0);
}

// Needs tree.Files sorted by name. The search lands on the first name not less than "doc/"; if a
// file lies below doc, that name starts with the prefix, so one comparison decides. The slash
// keeps "docs/a.txt" from counting as below "doc".
bool HasFileBelow(const TReleaseTree& tree, const std::string& folder) {
    const std::string prefix = folder + "/";
    const auto it = std::lower_bound(tree.Files.begin(), tree.Files.end(), prefix,
                                     [](const TTreeFile& f, const std::string& p) { return f.Name < p; });
    return it != tree.Files.end() && it->Name.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool MatchesGlob(const std::string& glob, const std::string& name) {
    if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0)
        return true;
    const std::size_t slash = name.rfind('/');
    return slash != std::string::npos && ::fnmatch(glob.c_str(), name.c_str() + slash + 1, 0) == 0;
}

TReleaseTree ScanTree(const std::string& root, const TScanOptions& options, std::vector<std::string>& problems) {
    TReleaseTree tree;
    tree.Root = root;
    Walk(root, "", options, tree, problems);
    // The walk does not yield full names in order: it enters folder "a" before it reaches "a.txt",
    // yet "." sorts before "/", so "a.txt" belongs before "a/b". The binary search in HasFileBelow
    // depends on this sort.
    std::sort(tree.Files.begin(), tree.Files.end(),
              [](const TTreeFile& a, const TTreeFile& b) { return a.Name < b.Name; });
    std::sort(tree.Folders.begin(), tree.Folders.end());
    return tree;
}

std::string StoredName(const std::string& name, std::string& problem) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // Decoding turns malformed bytes into U+FFFD, so bad UTF-8 shows as a difference once the text
    // is encoded back.
    if (text.toUtf8() != QByteArray(name.data(), static_cast<qsizetype>(name.size()))) {
        problem = "Name ist kein gültiges UTF-8";
        return {};
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) {
            problem = "Name enthält Steuerzeichen";
            return {};
        }
        if (c == QLatin1Char('\\')) {
            // The update file separates folders with "\": such a name would
            // arrive as a folder and a file.
            problem = "Name enthält \"\\\"";
            return {};
        }
    }
    if (!common::cp1252::canEncode(text)) {
        problem = "Name enthält Zeichen, die Windows-1252 nicht kennt";
        return {};
    }
    // The length limit applies to the encoded bytes: 200 times "ä" is 400 bytes in UTF-8 but 200
    // here, and passes.
    QByteArray stored = common::cp1252::encode(text);
    stored.replace('/', '\\');
    if (stored.size() > 255) {
        problem = "Name ist in Windows-1252 länger als 255 Bytes";
        return {};
    }
    return stored.toStdString();
}

// Packs 7 bits of year since 1980, 4 of month and 5 of day above 5 bits of hour, 6 of minute and 5
// of halved seconds. 2024-05-17 13:45:30 gives date 44 << 9 | 5 << 5 | 17 = 0x58B1 and clock 13 <<
// 11 | 45 << 5 | 15 = 0x6DAF. An odd second is rounded down.
std::int32_t DosDateTime(std::time_t time) {
    struct tm local {};
    ::localtime_r(&time, &local);
    int year = local.tm_year + 1900;
    if (year < 1980)
        return (1 << 5 | 1) << 16; // 1980-01-01 00:00:00
    if (year > 2107) {
        year = 2107;
        local = tm{};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const auto clock = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    // From 2044 on the year sets the top bit (64 << 9 is 0x8000) and the result is negative;
    // shifting as unsigned avoids a signed overflow.
    return static_cast<std::int32_t>(date << 16 | clock);
}

TUpdatePlan PlanUpdate(const TReleaseTree& oldTree, const TReleaseTree& newTree,
                       const std::vector<std::string>& replaceGlobs, std::vector<std::string>& problems) {
    TUpdatePlan plan;
    std::map<std::string, const TTreeFile*> oldFiles;
    for (const TTreeFile& f : oldTree.Files)
        oldFiles[f.Name] = &f;
    std::set<std::string> newNames;
    for (const TTreeFile& f : newTree.Files)
        newNames.insert(f.Name);
    const std::set<std::string> oldFolders(oldTree.Folders.begin(), oldTree.Folders.end());
    const std::set<std::string> newFolders(newTree.Folders.begin(), newTree.Folders.end());

    // On a refusal the entry is still added, with an empty StoredName; the recorded problem marks
    // the plan as unusable.
    const auto stored = [&](const std::string& name) {
        std::string problem;
        std::string result = StoredName(name, problem);
        if (result.empty())
            problems.push_back(problem + ": " + name);
        return result;
    };
    const auto tooLarge = [&](const TTreeFile& f, const std::string& root) {
        if (f.Size <= kMaxFileSize)
            return false;
        problems.push_back("Datei von 2 GiB oder mehr: " + (fs::path(root) / f.Name).string());
        return true;
    };

    std::vector<TPlannedEntry> deleted, changed, added;
    for (const TTreeFile& f : oldTree.Files) {
        if (newNames.count(f.Name) == 0)
            deleted.push_back({TPlanKind::Deleted, f.Name, stored(f.Name), &f, nullptr});
    }
    for (const TTreeFile& f : newTree.Files) {
        if (tooLarge(f, newTree.Root))
            continue;
        const auto old = oldFiles.find(f.Name);
        if (old == oldFiles.end()) {
            if (oldFolders.count(f.Name) != 0) {
                // The engine removes no folders, so the file could never take
                // the folder's place.
                problems.push_back("Datei ersetzt einen Ordner der alten Version: " + f.Name);
                continue;
            }
            added.push_back({TPlanKind::Added, f.Name, stored(f.Name), nullptr, &f});
            if ((f.Mode & 0111u) != 0)
                plan.Warnings.push_back(
                    {"permissions", f.Name, "Neue Datei ist ausführbar; das Update überträgt keine Rechte: " + f.Name});
            continue;
        }
        const TTreeFile& o = *old->second;
        if (tooLarge(o, oldTree.Root))
            continue;
        // Compared before the contents, so a file with equal bytes but other rights gives a
        // warning and still counts as unchanged.
        if (o.Mode != f.Mode)
            plan.Warnings.push_back(
                {"permissions", f.Name, "Rechte geändert; das Update überträgt keine Rechte: " + f.Name});
        // Sizes come first, so files of different length are never mapped here.
        if (o.Size == f.Size && SameContent((fs::path(oldTree.Root) / o.Name).string(),
                                            (fs::path(newTree.Root) / f.Name).string(), problems)) {
            ++plan.Unchanged;
            continue;
        }
        const bool replace = std::any_of(replaceGlobs.begin(), replaceGlobs.end(),
                                         [&](const std::string& glob) { return MatchesGlob(glob, f.Name); });
        changed.push_back({replace ? TPlanKind::Replaced : TPlanKind::Changed, f.Name, stored(f.Name), &o, &f});
    }
    // Excluded files are not in the tree, so a new folder that holds nothing else counts as empty
    // too.
    for (const std::string& folder : newTree.Folders) {
        if (oldFolders.count(folder) == 0 && !HasFileBelow(newTree, folder))
            plan.Warnings.push_back({"empty-folder", folder, "Leerer Ordner kann nicht übertragen werden: " + folder});
    }
    for (const std::string& folder : oldTree.Folders) {
        if (newFolders.count(folder) == 0)
            plan.Warnings.push_back(
                {"folder-removed", folder, "Ordner fällt weg, das Update entfernt ihn aber nicht: " + folder});
    }
    // Deletions lead because an old file "a" may give way to a new file "a/b": the name must be
    // free before a folder can take it.
    for (auto* group : {&deleted, &changed, &added})
        plan.Entries.insert(plan.Entries.end(), group->begin(), group->end());
    return plan;
}

} // namespace updatebuild
