// Orvelta's saves under failing file operations and under kill -9.
//
// The matrix runs each save once per counted call of every operation group
// the fault shim knows (FaultMatrix.h) and per errno (EIO, ENOSPC, EACCES),
// with the shim failing exactly that call. Afterwards the
// program folder must hold either the whole state before the save or the whole
// state after it; a save that reported success must have landed.
//
// The kill loops start a driver that saves over and over, kill it at a random
// moment and check that the files read back whole: the step it last confirmed
// or the one after.

#include "FaultMatrix.h"
#include "SaveCases.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Snapshot = QMap<QString, QByteArray>; // path below the folder -> content

class SaveFolder {
public:
    SaveFolder() : dir_(temp_.path() + QStringLiteral("/prog")) { QDir().mkpath(dir_); }

    const QString& dir() const { return dir_; }

    // Runs the driver; extra holds the shim's variables (empty: no shim).
    int Run(const QString& kind, const QString& mode, const QStringList& extra, QString* err = nullptr) {
        QProcess p;
        p.setProcessEnvironment(Environment(extra));
        p.start(QStringLiteral(SAVE_DRIVER), {kind, dir_, mode});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QProcessEnvironment Environment(const QStringList& extra) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_ + QStringLiteral("/config"));
        // Private scratch files (the settings store formats its text there)
        // lie inside the folder too, so their calls fail in turn.
        QDir().mkpath(dir_ + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("TMPDIR"), dir_ + QStringLiteral("/tmp"));
        for (const QString& kv : extra)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        return env;
    }

    // Every file below the folder, hidden ones included; scratch files left in
    // tmp by a failed clean-up are no saved state.
    Snapshot Take() const {
        Snapshot s;
        QDirIterator it(dir_, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(dir_ + QStringLiteral("/tmp/")))
                continue;
            QFile f(path);
            s.insert(path.mid(dir_.size() + 1), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
        return s;
    }

    void Restore(const Snapshot& s) const {
        QDir(dir_).removeRecursively();
        QDir().mkpath(dir_ + QStringLiteral("/tmp"));
        for (auto it = s.begin(); it != s.end(); ++it) {
            const QString path = dir_ + QLatin1Char('/') + it.key();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
                throw std::runtime_error("cannot restore " + path.toStdString());
        }
    }

    QString CountsFile() const { return temp_.path() + QStringLiteral("/counts"); }

private:
    QTemporaryDir temp_;
    QString dir_;
};

QString Describe(const Snapshot& s) {
    return QStringList(s.keys()).join(QLatin1Char(' '));
}

class SaveFaultMatrix : public testing::TestWithParam<const char*> {};

TEST_P(SaveFaultMatrix, EveryFailingCallLeavesTheOldOrTheNewStateWhole) {
    const QString kind = QString::fromLatin1(GetParam());
    SaveFolder folder;
    const QStringList shim{QStringLiteral("LD_PRELOAD=") + QStringLiteral(FAULT_SHIM),
                           QStringLiteral("FAULT_DIR=") + folder.dir()};
    ASSERT_EQ(folder.Run(kind, QStringLiteral("prepare"), {}), 0);
    const Snapshot before = folder.Take();

    // A counting run: the save without a fault, and how many calls it makes.
    QString err;
    ASSERT_EQ(folder.Run(kind, QStringLiteral("once"), shim + QStringList{"FAULT_COUNTS=" + folder.CountsFile()}, &err),
              0)
        << err.toStdString();
    const Snapshot after = folder.Take();
    ASSERT_NE(before, after) << "the save changed nothing";
    const QMap<QString, int> counts = faults::ReadFaultCounts(folder.CountsFile());
    ASSERT_GT(counts.value(QStringLiteral("open")), 0) << "the shim saw no call inside the folder";

    int runs = 0, kept = 0, landed = 0, landedButReported = 0;
    for (const QString& group : faults::FaultGroups) {
        for (int n = 1; n <= counts.value(group); ++n) {
            for (const QString& e : faults::FaultErrnos) {
                SCOPED_TRACE((group + QLatin1Char(' ') + QString::number(n) + QLatin1Char(' ') + e).toStdString());
                folder.Restore(before);
                const int code = folder.Run(
                    kind, QStringLiteral("once"),
                    shim + QStringList{"FAULT_CALL=" + group, "FAULT_N=" + QString::number(n), "FAULT_ERRNO=" + e},
                    &err);
                ++runs;
                ASSERT_TRUE(code == 0 || code == 1) << "driver ended with " << code << ": " << err.toStdString();
                const Snapshot now = folder.Take();
                if (code == 0) {
                    EXPECT_TRUE(now == after)
                        << "reported success, but the folder holds " << Describe(now).toStdString();
                    ++landed;
                } else if (now == before) {
                    ++kept;
                } else {
                    EXPECT_TRUE(now == after) << "reported \"" << err.trimmed().toStdString()
                                              << "\", the folder holds neither state: " << Describe(now).toStdString();
                    ++landedButReported;
                }
            }
        }
    }
    std::printf("[ faults   ] %s: %d injected faults: %d kept the old state and reported the failure, %d saved "
                "whole and reported success, %d saved whole but reported a failure\n",
                GetParam(), runs, kept, landed, landedButReported);
    RecordProperty("injected_faults", runs);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaultMatrix, testing::Values("tariff", "log", "useradd", "userremove", "registry"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// A saving loop to kill, and how to tell that its folder shows a step whole.
struct KillCase {
    const char* kind;
    // Whether the folder shows step g whole; why receives the reason when not.
    bool (*holdsStep)(const QString& dir, int g, QString& why);
};

bool TariffStep(const QString& dir, int g, QString& why) {
    return faults::TariffFileIsGeneration(dir, g, why);
}

bool LogStep(const QString& dir, int g, QString& why) {
    int n = 0;
    if (!faults::LogRecordsInOrder(dir, n, why))
        return false;
    if (n != 3 + g)
        why = QStringLiteral("log holds %1 records").arg(n);
    return n == 3 + g;
}

bool UserListStep(const QString& dir, int g, QString& why) {
    return faults::UserListIsStep(dir, g, why);
}

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.kind;
}

class SaveKillLoop : public testing::TestWithParam<KillCase> {};

TEST_P(SaveKillLoop, FilesReadBackWholeAfterKillAtRandomMoments) {
    const KillCase& c = GetParam();
    const QString kind = QString::fromLatin1(c.kind);
    SaveFolder folder;
    ASSERT_EQ(folder.Run(kind, QStringLiteral("prepare"), {}), 0);
    const Snapshot before = folder.Take();
    QRandomGenerator random(20);
    constexpr int Kills = 200;
    int duringFirst = 0, confirmedSteps = 0;
    for (int i = 0; i < Kills; ++i) {
        folder.Restore(before);
        QProcess p;
        p.setProcessEnvironment(folder.Environment({}));
        p.start(QStringLiteral(SAVE_DRIVER), {kind, folder.dir(), QStringLiteral("loop")});
        ASSERT_TRUE(p.waitForReadyRead(10000));
        QThread::usleep(random.bounded(25000));
        p.kill();
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the loop ended by itself";
        const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
        const int confirmed = lines.size() > 1 ? lines.last().toInt() : 0;
        duringFirst += confirmed == 0;
        confirmedSteps += confirmed;
        QString whyConfirmed, whyNext;
        const bool ok =
            c.holdsStep(folder.dir(), confirmed, whyConfirmed) || c.holdsStep(folder.dir(), confirmed + 1, whyNext);
        ASSERT_TRUE(ok) << "kill " << i << " after step " << confirmed << ": " << whyConfirmed.toStdString() << " / "
                        << whyNext.toStdString();
    }
    std::printf("[ kills    ] %s: %d kills, files whole every time; %d during the first save, "
                "%d saves confirmed in all\n",
                c.kind, Kills, duringFirst, confirmedSteps);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveKillLoop,
                         testing::Values(KillCase{"tariff", TariffStep}, KillCase{"log", LogStep},
                                         KillCase{"useradd", UserListStep}),
                         [](const testing::TestParamInfo<KillCase>& p) { return std::string(p.param.kind); });

} // namespace
