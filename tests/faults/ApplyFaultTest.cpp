// The update apply under failing file operations.
//
// A representative update file (changed files, added files, a deleted file, a
// new nested folder, a changed program that keeps its execute bits) is built
// with update-build and applied by update-apply in a child process with the
// fault shim preloaded: journaled (as the updater applies) and not, with the
// update file's undo on and off. A counting run learns how many calls of each
// group touch the tree (and its .updater/ folder); then the apply runs once per
// counted call of every group and per errno, with exactly that call failing.
// Two more cases reach the calls a fault-free run never makes: runs that meet
// a file of the wrong version and are undone (the undo's own calls), and runs
// on a file system without RENAME_NOREPLACE (the link-and-unlink moves).
//
// Afterwards the tree must be the old tree, the new tree, or exactly what the
// reports say:
// - no error reported: the new tree; a journaled run keeps the previous
//   version in .updater/, an unjournaled one leaves nothing of its own;
// - the run undone (code 1, no undo failure 48 to 50): the old tree, with no
//   temporary or backup file and no .updater/ left;
// - otherwise a report must have been made, every file is whole in its old or
//   its new state, and a file that is neither is one the reports allow for (a
//   new file kept under its temporary name after code 9 or 15, the backups
//   left by an undo that stopped at the failure it reports);
// - a journal stays only when the process could not finish (an exception) or
//   its undo reported a failure (code 50); the next start then takes the run
//   back to the old tree. Other housekeeping left in .updater/ is finished by
//   the next start without touching the tree or losing the kept version.
// A delete the disk refuses leaves the file it was about; that one file is
// the fault itself and is not held against the engine. A fault in a step the
// engine reports must be reported with that step's code (see ExpectedCodes).
//
// The recovery matrix does the same for `update-apply --recover` on a tree
// whose run could not finish: it must restore the old tree, or report the
// failure and keep the journal, so that the next start finishes the work.

#include "FaultMatrix.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fsys = std::filesystem;

// path below the folder -> content (a folder: "<dir>") and permission bits
struct Node {
    QByteArray content;
    unsigned mode = 0;
    bool operator==(const Node& o) const { return content == o.content && mode == o.mode; }
};
using Snapshot = QMap<QString, Node>;

void PrintTo(const Node& n, std::ostream* os) {
    *os << n.content.size() << " bytes, mode " << std::oct << n.mode << std::dec;
}

const QString StateFolder = QStringLiteral(".updater");

Snapshot Take(const QString& dir, bool withState) {
    Snapshot s;
    const fsys::path root = dir.toStdString();
    for (fsys::recursive_directory_iterator it(root), end; it != end; ++it) {
        const QString rel = QString::fromStdString(fsys::relative(it->path(), root).string());
        if (!withState && (rel == StateFolder || rel.startsWith(StateFolder + QLatin1Char('/'))))
            continue;
        struct stat st {};
        lstat(it->path().c_str(), &st);
        Node n;
        n.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            n.content = "<dir>";
        } else {
            QFile f(QString::fromStdString(it->path().string()));
            n.content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
        s.insert(rel, n);
    }
    return s;
}

void Restore(const QString& dir, const Snapshot& s) {
    fsys::remove_all(dir.toStdString());
    fsys::create_directories(dir.toStdString());
    for (auto it = s.begin(); it != s.end(); ++it) { // parents sort before their contents
        const std::string path = (dir + QLatin1Char('/') + it.key()).toStdString();
        if (it->content == "<dir>") {
            fsys::create_directory(path);
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(it->content.constData(), it->content.size());
            if (!out)
                throw std::runtime_error("cannot restore " + path);
        }
        chmod(path.c_str(), it->mode);
    }
}

QString Describe(const Snapshot& s) {
    return QStringList(s.keys()).join(QLatin1Char(' '));
}

// The release trees: old and new differ by two changed files, a changed
// program, two added files (one in a new nested folder) and a deleted file.
struct ReleaseFile {
    const char* name;
    const char* oldText; // nullptr: not in the old tree
    const char* newText; // nullptr: not in the new tree
    unsigned mode;
};
const ReleaseFile ReleaseFiles[] = {
    {"a.txt", "alpha version one\nalpha version one\nalpha version one\n",
     "alpha version two\nalpha version one\nalpha version two\nextra\n", 0644},
    {"bleibt.txt", "unchanged\n", "unchanged\n", 0644},
    {"weg.dat", "to be deleted\n", nullptr, 0644},
    {"sub/c.txt", "sub line\nsub line\nsub line\nsub line\n", "sub line\nsub line changed\nsub line\n", 0644},
    {"bin/start.sh", "#!/bin/sh\necho eins\n", "#!/bin/sh\necho zwei\necho drei\n", 0755},
    {"hinzu.txt", nullptr, "brand new\n", 0644},
    {"neu/tief/d.txt", nullptr, "deep new\n", 0644},
};

void WriteTree(const QString& dir, bool newTree) {
    for (const ReleaseFile& f : ReleaseFiles) {
        const char* text = newTree ? f.newText : f.oldText;
        if (!text)
            continue;
        const std::string path = (dir + QLatin1Char('/') + QLatin1String(f.name)).toStdString();
        fsys::create_directories(fsys::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), f.mode);
    }
}

// What one run of update-apply printed and left.
struct ApplyRun {
    int exit = -1; // -1: crashed or hung
    QList<int> codes;
    QStringList reports; // "CODE TEXT"
    QString err;
    QString hit; // the call that failed and its path, or empty
};

class World {
public:
    // spoiled: the installation's sub/c.txt is not the version the update
    // expects, so that every run ends at its entry (code 12) and, with undo,
    // takes back all it did before: the undo's own calls are counted then.
    explicit World(bool spoiled = false) {
        WriteTree(oldDir(), false);
        WriteTree(newDir(), true);
        for (const bool undo : {true, false}) {
            QStringList args{QStringLiteral("build")};
            if (undo)
                args << QStringLiteral("--undo");
            args << oldDir() << newDir() << updateFile(undo);
            const ToolRun r = RunTool(QStringLiteral(UPDATE_BUILD), args);
            if (r.status != 0)
                throw std::runtime_error("update-build failed: " + r.err.toStdString());
        }
        if (spoiled)
            std::ofstream((oldDir() + QStringLiteral("/sub/c.txt")).toStdString(), std::ios::app) << "local edit\n";
        oldTree = Take(oldDir(), true);
        newTree = Take(newDir(), true);
    }

    QString oldDir() const { return temp_.path() + QStringLiteral("/old"); }
    QString newDir() const { return temp_.path() + QStringLiteral("/new"); }
    QString target() const { return temp_.path() + QStringLiteral("/ziel"); }
    QString updateFile(bool undo) const { return temp_.path() + (undo ? "/undo.upd" : "/plain.upd"); }
    QString countsFile() const { return temp_.path() + QStringLiteral("/counts"); }
    QString hitFile() const { return temp_.path() + QStringLiteral("/hit"); }

    // Runs update-apply on the target; fault holds the shim's choice
    // (FAULT_CALL=..., empty: count only), shim false runs it plain.
    ApplyRun Run(const QStringList& args, bool shim, const QStringList& fault = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QFile::remove(hitFile());
        QFile::remove(countsFile());
        if (shim) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULT_SHIM));
            env.insert(QStringLiteral("FAULT_DIR"), target());
            env.insert(QStringLiteral("FAULT_HIT"), hitFile());
            if (withoutNoReplace)
                env.insert(QStringLiteral("FAULT_NO_NOREPLACE"), QStringLiteral("1"));
            if (fault.isEmpty())
                env.insert(QStringLiteral("FAULT_COUNTS"), countsFile());
            for (const QString& kv : fault)
                env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        }
        env.insert(QStringLiteral("TMPDIR"), temp_.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(temp_.path());
        p.start(QStringLiteral(UPDATE_APPLY), args);
        ApplyRun r;
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("error ")) {
                r.reports << QString::fromLocal8Bit(line.mid(6));
                r.codes << line.mid(6).split(' ').value(0).toInt();
            }
        }
        QFile hit(hitFile());
        if (hit.open(QIODevice::ReadOnly))
            r.hit = QString::fromLocal8Bit(hit.readAll()).trimmed();
        return r;
    }

    Snapshot oldTree, newTree;
    // Runs under the shim see a file system without RENAME_NOREPLACE, so
    // every move takes the link-and-unlink way.
    bool withoutNoReplace = false;

private:
    QTemporaryDir temp_;
};

struct Outcomes {
    int runs = 0, untouched = 0, updated = 0, asReported = 0, takenBackAtNextStart = 0, tidiedAtNextStart = 0;
};

// The shim's note "<call> <path>": the call, and the path relative to the
// target (the full path when it lies elsewhere).
struct Hit {
    QString call, path;
};

Hit ParseHit(const QString& hit, const QString& target) {
    const QString path = hit.section(QLatin1Char(' '), 1);
    return {hit.section(QLatin1Char(' '), 0, 0),
            path.startsWith(target + QLatin1Char('/')) ? path.mid(target.size() + 1) : path};
}

// A temporary name the engine makes: three letters of a prefix, 8 hex digits, ".tmp".
bool IsTemporaryName(const QString& rel) {
    const QString name = rel.section(QLatin1Char('/'), -1);
    return name.size() == 15 && name.endsWith(QLatin1String(".tmp"));
}

// A delete the disk refused leaves exactly the file it was about: that file
// is the fault itself, not the engine's doing, and is left out of the trees.
Snapshot WithoutRefusedDelete(Snapshot s, const Hit& hit) {
    const bool remove = hit.call == QLatin1String("unlink") || hit.call == QLatin1String("unlinkat") ||
                        hit.call == QLatin1String("remove");
    if (remove && IsTemporaryName(hit.path))
        s.remove(hit.path);
    return s;
}

// Checks a tree that is neither old nor new: every file whole, old or new, and
// anything else allowed for by the reports. all includes the state folder.
// Returns what is wrong.
QString CheckAsReported(const World& w, const Snapshot& now, const Snapshot& all, const ApplyRun& r) {
    QStringList wrong;
    // Code 9 or 15: a new file could not be moved into place. Without a journal
    // its content stays under its temporary name in the tree; with one, the old
    // file is kept in the state folder (the kept version).
    const bool notPlaced = r.codes.contains(9) || r.codes.contains(15);
    // Codes 48 to 50: the undo stopped at a file or folder it names, with the
    // backup it could not put back; older changes stay as they were.
    const QString reportText = r.reports.join(QLatin1Char('\n'));
    const bool undoFailed =
        std::any_of(r.codes.begin(), r.codes.end(), [](int code) { return code >= 48 && code <= 50; });
    const auto named = [&](const QString& rel) {
        return undoFailed && reportText.contains(w.target() + QLatin1Char('/') + rel);
    };
    QSet<QByteArray> keptTemporaries;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QString& rel = it.key();
        const bool isOld = w.oldTree.contains(rel) && w.oldTree[rel] == *it;
        const bool isNew = w.newTree.contains(rel) && w.newTree[rel] == *it;
        if (isOld || isNew)
            continue;
        if (IsTemporaryName(rel) && (notPlaced || named(rel))) {
            keptTemporaries.insert(it->content);
            continue;
        }
        // The undo ends at its first failure: the changes older than that
        // stay, each with the backup of the file it replaced or deleted.
        if (IsTemporaryName(rel) && undoFailed &&
            std::any_of(w.oldTree.begin(), w.oldTree.end(), [&](const Node& n) { return n == *it; }))
            continue;
        wrong << rel + (w.oldTree.contains(rel) || w.newTree.contains(rel) ? " (neither old nor new)" : " (stray: \"") +
                     QString::fromLatin1(it->content.left(24).toPercentEncoding()) + "\")";
    }
    for (auto it = w.oldTree.begin(); it != w.oldTree.end(); ++it) {
        // A file in both trees that is gone altogether was lost, unless it
        // could not be placed and its content is kept as the reports say.
        const QString& rel = it.key();
        if (now.contains(rel) || !w.newTree.contains(rel) || it->content == "<dir>")
            continue;
        const QString kept = StateFolder + QStringLiteral("/previous/files/") + rel;
        if (notPlaced && (keptTemporaries.contains(w.newTree[rel].content) ||
                          (all.contains(kept) && all[kept].content == it->content)))
            continue;
        if (named(rel))
            continue;
        wrong << rel + " (lost)";
    }
    return wrong.join(QStringLiteral(", "));
}

// The codes a failing step must be reported with: the step is told by the call
// and the path it failed on. An empty set: the engine's contract names no code
// for this step (it may report one, or carry on where that is harmless).
QSet<int> ExpectedCodes(const Hit& hit, bool journaled) {
    const QString& rel = hit.path;
    const bool inTree =
        !rel.isEmpty() && !rel.startsWith(QLatin1Char('/')) && !rel.startsWith(StateFolder) && !IsTemporaryName(rel);
    const bool temporaryInTree = IsTemporaryName(rel) && (!journaled || rel.startsWith(StateFolder + "/work/"));
    if (hit.call == QLatin1String("mkdir") && inTree)
        return {18};
    if (!journaled && hit.call == QLatin1String("unlink") && rel == QLatin1String("weg.dat"))
        return {17};
    if (journaled && hit.call == QLatin1String("renameat2") && rel.startsWith(StateFolder + "/backup/files/"))
        return {17};
    if ((hit.call == QLatin1String("renameat2") || hit.call == QLatin1String("link")) && inTree)
        return {9, 15, 50}; // 50: the undo's move of a backup back into place
    if (hit.call == QLatin1String("open") && inTree)
        return {10};
    if (hit.call == QLatin1String("fchmod") && temporaryInTree && rel.section('/', -1).startsWith("Upd"))
        return {2, 10};
    return {};
}

struct ApplyCase {
    const char* name;
    bool undoFile; // the update file enables undo
    bool spoiled;  // the run meets a file of the wrong version and is undone (see World)
    QStringList args;
    bool withoutNoReplace = false; // see World
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyFaultMatrix : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyFaultMatrix, EveryFailingCallLeavesTheOldTreeTheNewTreeOrWhatTheReportsSay) {
    const ApplyCase& c = GetParam();
    const bool journaled = c.args.contains(QStringLiteral("--journal"));
    World w(c.spoiled);
    w.withoutNoReplace = c.withoutNoReplace;
    const QStringList args = c.args + QStringList{w.updateFile(c.undoFile), w.target()};

    Restore(w.target(), w.oldTree);
    const ApplyRun counting = w.Run(args, true);
    if (c.spoiled) {
        ASSERT_EQ(counting.codes, (QList<int>{12, 1})) << counting.reports.join('\n').toStdString();
        ASSERT_EQ(Take(w.target(), true), w.oldTree) << Describe(Take(w.target(), true)).toStdString();
    } else {
        ASSERT_EQ(counting.exit, 0) << counting.reports.join('\n').toStdString() << counting.err.toStdString();
        ASSERT_EQ(Take(w.target(), false), w.newTree) << Describe(Take(w.target(), true)).toStdString();
    }
    const QMap<QString, int> counts = faults::ReadFaultCounts(w.countsFile());
    ASSERT_GT(counts.value(QString::fromLatin1(c.withoutNoReplace ? "link" : "rename")), 0)
        << "the shim saw no move inside the tree";

    Outcomes o;
    for (const QString& group : faults::FaultGroups) {
        for (int n = 1; n <= counts.value(group); ++n) {
            for (const QString& e : faults::FaultErrnos) {
                const std::string where = (group + ' ' + QString::number(n) + ' ' + e).toStdString();
                Restore(w.target(), w.oldTree);
                const ApplyRun r =
                    w.Run(args, true, {"FAULT_CALL=" + group, "FAULT_N=" + QString::number(n), "FAULT_ERRNO=" + e});
                ++o.runs;
                SCOPED_TRACE(where + " failed " + r.hit.toStdString() +
                             "; reports: " + r.reports.join(" | ").toStdString() + "; " + r.err.toStdString());
                ASSERT_GE(r.exit, 0) << "update-apply crashed or hung";
                ASSERT_FALSE(r.hit.isEmpty()) << "the fault was not met";
                const Hit hit = ParseHit(r.hit, w.target());
                const QSet<int> expected = ExpectedCodes(hit, journaled);
                if (!expected.isEmpty() && r.exit != 2) {
                    const bool found =
                        std::any_of(r.codes.begin(), r.codes.end(), [&](int code) { return expected.contains(code); });
                    EXPECT_TRUE(found) << "the failing step was not reported with its code";
                }

                Snapshot all = WithoutRefusedDelete(Take(w.target(), true), hit);
                const auto leftInState = [&] {
                    QStringList left;
                    for (const QString& rel : all.keys()) {
                        if (rel.startsWith(StateFolder + '/') && !rel.startsWith(StateFolder + "/previous"))
                            left << rel;
                    }
                    if (all.contains(StateFolder) && !all.contains(StateFolder + "/previous"))
                        left << StateFolder; // an empty state folder is no kept version
                    return left;
                };
                if (all.contains(StateFolder + "/journal")) {
                    // Only a process that could not finish, or an undo that
                    // reported its failure, leaves the journal; the next start
                    // takes the run back.
                    EXPECT_TRUE(r.exit == 2 || r.codes.contains(50))
                        << "a journal stayed behind a run that ended normally";
                    const ApplyRun recover = w.Run({QStringLiteral("--recover"), w.target()}, false);
                    EXPECT_EQ(recover.exit, 0) << recover.err.toStdString();
                    const Snapshot after = WithoutRefusedDelete(Take(w.target(), true), hit);
                    EXPECT_EQ(after, w.oldTree)
                        << "the next start did not restore the old tree: " << Describe(after).toStdString();
                    ++o.takenBackAtNextStart;
                    continue;
                }
                if (!leftInState().isEmpty()) {
                    // Housekeeping the run could not finish is the next start's:
                    // it must change nothing in the tree and lose no kept version.
                    EXPECT_TRUE(journaled) << "an unjournaled run made the state folder";
                    const Snapshot treeBefore = WithoutRefusedDelete(Take(w.target(), false), hit);
                    const ApplyRun recover = w.Run({QStringLiteral("--recover"), w.target()}, false);
                    EXPECT_EQ(recover.exit, 0) << recover.err.toStdString();
                    const Snapshot after = WithoutRefusedDelete(Take(w.target(), true), hit);
                    EXPECT_EQ(WithoutRefusedDelete(Take(w.target(), false), hit), treeBefore)
                        << "the next start changed the tree";
                    all = after;
                    EXPECT_TRUE(leftInState().isEmpty())
                        << "the next start left in the state folder: " << leftInState().join(' ').toStdString();
                    ++o.tidiedAtNextStart;
                }
                Snapshot tree = all;
                for (auto it = tree.begin(); it != tree.end();)
                    it = it.key() == StateFolder || it.key().startsWith(StateFolder + '/') ? tree.erase(it) : ++it;

                if (r.exit == 0) {
                    EXPECT_TRUE(r.codes.isEmpty());
                    EXPECT_EQ(tree, w.newTree) << "reported success, the tree holds " << Describe(tree).toStdString();
                    EXPECT_EQ(journaled, all.contains(StateFolder + "/previous/manifest"))
                        << "a completed run must keep the previous version exactly when it keeps a journal";
                    ++o.updated;
                    continue;
                }
                // Code 1 follows the undo whether or not it failed on the way (48 to 50).
                const bool undoFailed =
                    std::any_of(r.codes.begin(), r.codes.end(), [](int code) { return code >= 48 && code <= 50; });
                if (r.codes.contains(1) && !undoFailed) {
                    EXPECT_EQ(all, w.oldTree) << "undone, but the folder holds " << Describe(all).toStdString();
                    ++o.untouched;
                } else if (tree == w.oldTree) {
                    ++o.untouched;
                } else if (tree == w.newTree) {
                    ++o.updated;
                } else {
                    const QString wrong = CheckAsReported(w, tree, all, r);
                    EXPECT_TRUE(wrong.isEmpty()) << "not explained by the reports: " << wrong.toStdString();
                    ++o.asReported;
                }
                EXPECT_TRUE(journaled || !all.contains(StateFolder)) << "an unjournaled run made the state folder";
            }
        }
    }
    std::printf("[ faults   ] apply %s: %d injected faults: %d left the old tree, %d the new tree, %d what the "
                "reports say; %d taken back by the next start, %d tidied by it\n",
                c.name, o.runs, o.untouched, o.updated, o.asReported, o.takenBackAtNextStart, o.tidiedAtNextStart);
    RecordProperty("injected_faults", o.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Apply, ApplyFaultMatrix,
    testing::Values(ApplyCase{"JournalUndo", true, false, {"--journal", "--undo-on-stop"}},
                    ApplyCase{"JournalNoUndo", false, false, {"--journal", "--undo-on-stop"}},
                    ApplyCase{"Undo", true, false, {"--undo-on-stop"}}, ApplyCase{"NoUndo", false, false, {}},
                    ApplyCase{"JournalUndoneRun", true, true, {"--journal", "--undo-on-stop"}},
                    ApplyCase{"UndoneRun", true, true, {"--undo-on-stop"}},
                    ApplyCase{"UndoWithoutNoReplace", true, false, {"--undo-on-stop"}, true},
                    ApplyCase{"JournalUndoWithoutNoReplace", true, false, {"--journal", "--undo-on-stop"}, true}),
    [](const testing::TestParamInfo<ApplyCase>& p) { return std::string(p.param.name); });

// Recovery of a run whose journal stayed: the apply is made to fail where it
// removes its journal (its last sync), which leaves the new files placed, the
// old ones in the backups and the journal in place, as a process killed at
// that moment would. Every failing call of `update-apply --recover` must
// leave the old tree, or be reported (exit 1) with the journal still there,
// so that the next start finishes the recovery.
TEST(RecoverFaultMatrix, EveryFailingCallRestoresTheOldTreeOrKeepsTheJournalForTheNextStart) {
    World w;
    const QStringList apply{"--journal", "--undo-on-stop", w.updateFile(true), w.target()};
    const QStringList recover{"--recover", w.target()};
    Restore(w.target(), w.oldTree);
    ASSERT_EQ(w.Run(apply, true).exit, 0);
    const int syncs = faults::ReadFaultCounts(w.countsFile()).value(QStringLiteral("fsync"));
    Snapshot interrupted;
    for (int n = syncs; n >= 1 && interrupted.isEmpty(); --n) {
        Restore(w.target(), w.oldTree);
        w.Run(apply, true, {"FAULT_CALL=fsync", "FAULT_N=" + QString::number(n)});
        const Snapshot s = Take(w.target(), true);
        if (s.contains(StateFolder + "/journal") && s.contains(QStringLiteral("neu/tief/d.txt")))
            interrupted = s;
    }
    ASSERT_FALSE(interrupted.isEmpty()) << "no failing sync left the run's journal behind";

    Restore(w.target(), interrupted);
    const ApplyRun counting = w.Run(recover, true);
    ASSERT_EQ(counting.exit, 0) << counting.err.toStdString();
    ASSERT_EQ(Take(w.target(), true), w.oldTree);
    const QMap<QString, int> counts = faults::ReadFaultCounts(w.countsFile());

    int runs = 0, restored = 0, tidiedByNextStart = 0, finishedByNextStart = 0;
    for (const QString& group : faults::FaultGroups) {
        for (int n = 1; n <= counts.value(group); ++n) {
            for (const QString& e : faults::FaultErrnos) {
                Restore(w.target(), interrupted);
                const ApplyRun r =
                    w.Run(recover, true, {"FAULT_CALL=" + group, "FAULT_N=" + QString::number(n), "FAULT_ERRNO=" + e});
                ++runs;
                SCOPED_TRACE((group + ' ' + QString::number(n) + ' ' + e).toStdString() + " failed " +
                             r.hit.toStdString() + "; " + r.err.toStdString());
                ASSERT_TRUE(r.exit == 0 || r.exit == 1) << "update-apply --recover ended with " << r.exit;
                const Hit hit = ParseHit(r.hit, w.target());
                if (r.exit == 0) {
                    EXPECT_EQ(WithoutRefusedDelete(Take(w.target(), false), hit), w.oldTree)
                        << "reported success, the tree holds " << Describe(Take(w.target(), false)).toStdString();
                    // Housekeeping the recovery could not finish (its
                    // temporary folders) is the next start's.
                    if (Take(w.target(), true).contains(StateFolder)) {
                        EXPECT_FALSE(Take(w.target(), true).contains(StateFolder + "/journal"));
                        EXPECT_EQ(w.Run(recover, false).exit, 0);
                        ++tidiedByNextStart;
                    }
                    EXPECT_EQ(WithoutRefusedDelete(Take(w.target(), true), hit), w.oldTree)
                        << "the state folder stayed: " << Describe(Take(w.target(), true)).toStdString();
                    ++restored;
                    continue;
                }
                EXPECT_TRUE(Take(w.target(), true).contains(StateFolder + "/journal"))
                    << "a failed recovery dropped the journal";
                const ApplyRun next = w.Run(recover, false);
                EXPECT_EQ(next.exit, 0) << next.err.toStdString();
                EXPECT_EQ(WithoutRefusedDelete(Take(w.target(), true), hit), w.oldTree)
                    << "the next start left " << Describe(Take(w.target(), true)).toStdString();
                ++finishedByNextStart;
            }
        }
    }
    std::printf("[ faults   ] recover: %d injected faults: %d restored the old tree (%d of them left housekeeping "
                "that the next start finished), %d reported and kept the journal, which the next start finished\n",
                runs, restored, tidiedByNextStart, finishedByNextStart);
    RecordProperty("injected_faults", runs);
}

} // namespace
