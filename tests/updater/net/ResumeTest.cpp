// Downloads over a slow line that break off at 40 %, against a vsftpd whose
// transfers move 256 KiB a second (the ftp_slow fixture): the updater's
// process killed, the server's side of the connection dropped, and
// "Abbrechen". Each leaves a part; the next run moves only the missing bytes
// (vsftpd's xferlog counts them), its progress starts at the part, and the
// update file it delivers applies. A file changed on the server in between is
// fetched whole.
#include "DownloadTestSupport.h"
#include "Downloads.h"
#include "ServedFolder.h"
#include "TestFiles.h"
#include "Update.h"
#include "UpdateFileBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace updater;
using namespace updater::test;

namespace {

QByteArray ToQt(const patch::test::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

patch::test::Bytes ToBytes(const QByteArray& b) {
    return patch::test::Bytes(b.begin(), b.end());
}

// An update file of about 700 KB that does not compress: 40 % of it takes a
// good second on the slow line.
QByteArray MakeUpdate(quint32 seed, const QByteArray& program) {
    patch::test::UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Group("Orvelta", "1 -> 2");
    builder.Replaced("orvelta", ToBytes(program));
    builder.Added("daten.bin", ToBytes(RandomBytes(400000, seed)));
    return ToQt(builder.Build());
}

// Waits until the part file holds at least `bytes`; false after 20 s.
bool WaitForPart(const QString& part, qint64 bytes) {
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(part).size() < bytes) {
        if (waited.elapsed() > 20000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The processes below pid (vsftpd's sessions below its listener).
QList<pid_t> Descendants(pid_t pid) {
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t candidate = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = ReadAll("/proc/" + entry + "/stat");
        // "pid (comm) state ppid ...": the command may hold blanks, its ")" is the last.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            found << candidate << Descendants(candidate);
    }
    return found;
}

class ResumeTest : public ::testing::Test {
protected:
    TFtpRequest Request(const QString& name) const {
        TFtpRequest r;
        r.Host = "127.0.0.1";
        r.Port = SlowFtpPort();
        r.User = "anonymous";
        r.Password = "updater@example.org";
        r.Directory = "/" + Ftp.Name;
        r.FileName = name;
        r.LocalFile = Install.filePath(name);
        r.CheckUpdateFile = true;
        return r;
    }

    // Starts the download of `name`, cuts it once the part holds 40 % by the
    // way `cut` does it, and returns the size of the part it left.
    qint64 CutAt40Percent(const QString& name, const std::function<void(const QString& part)>& cut) {
        const qint64 size = QFileInfo(Ftp.File(name)).size();
        const QString part = PartFor(Ftp, name, Install.filePath(name));
        cut(part);
        EXPECT_FALSE(QFile::exists(Install.filePath(name))) << "a cut download never takes the file's name";
        EXPECT_EQ(PartsOf(Install.filePath(name)), QStringList{QFileInfo(part).fileName()});
        const qint64 kept = QFileInfo(part).size();
        EXPECT_GE(kept, size * 4 / 10);
        EXPECT_LT(kept, size * 9 / 10) << "the cut came late";
        return kept;
    }

    ServedFolder Ftp{"ftp-root"};
    QTemporaryDir Install;
};

// The updater's process is killed (SIGKILL: nothing of it runs any more).
void KillTheProcess(const TFtpRequest& r, const QString& part, qint64 at) {
    QProcess child;
    child.start(FTP_DOWNLOAD_EXE, {r.Host, QString::number(r.Port), r.Directory, r.FileName, r.LocalFile});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(WaitForPart(part, at));
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// The download runs here, on a thread, and `cut` ends it from outside.
void DownloadUntilCut(const TFtpRequest& r, const QString& part, qint64 at, TCancelFlag* cancel,
                      const std::function<void()>& cut) {
    Recorder rec(r.LocalFile);
    bool ok = true;
    QString error;
    std::thread download([&] { ok = DownloadUpdateFile(r, rec, &error, cancel); });
    const bool reached = WaitForPart(part, at);
    cut();
    download.join();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ResumeTest, ACutDownloadMovesOnlyTheRestNextTimeAndApplies) {
    const QByteArray v1 = RandomBytes(30000, 1);
    const QByteArray v2 = RandomBytes(31000, 2);
    struct Case {
        const char* name;
        std::function<void(const TFtpRequest&, const QString& part, qint64 at)> cut;
    } cases[] = {
        {"the updater is killed",
         [](const TFtpRequest& r, const QString& part, qint64 at) { KillTheProcess(r, part, at); }},
        {"the line drops (the server's session ends)",
         [](const TFtpRequest& r, const QString& part, qint64 at) {
             const pid_t listener = ReadAll(RunDir() + QString("/ftp-%1/pid").arg(SlowFtpPort())).trimmed().toInt();
             ASSERT_GT(listener, 0);
             DownloadUntilCut(r, part, at, nullptr, [listener] {
                 for (const pid_t session : Descendants(listener))
                     ::kill(session, SIGKILL);
             });
         }},
        {"Abbrechen",
         [](const TFtpRequest& r, const QString& part, qint64 at) {
             TCancelFlag cancel{false};
             DownloadUntilCut(r, part, at, &cancel, [&cancel] { cancel = true; });
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("cut-%1.upd").arg(index++);
        Ftp.Put(name, MakeUpdate(quint32(index), v2));
        const QByteArray served = ReadAll(Ftp.File(name));
        const qint64 size = served.size();
        const TFtpRequest request = Request(name);
        const qint64 kept = CutAt40Percent(name, [&](const QString& part) { c.cut(request, part, size * 4 / 10); });

        // The next run: the rest only, its progress from the part on.
        Recorder rec(request.LocalFile);
        QString error;
        ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(request.LocalFile), served);
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());
        ASSERT_FALSE(rec.Totals.empty());
        EXPECT_EQ(rec.Totals.front(), kept);
        EXPECT_EQ(rec.Percents.front(), DownloadPercent(kept, size));
        EXPECT_EQ(rec.Totals.back(), size);
        const std::vector<XferLine> transfers = CompleteTransfersOf(SlowFtpPort(), Ftp, name, 1);
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers.back().Bytes, size - kept);
        std::printf("[ resume   ] %s: %lld of %lld bytes kept, resumed transfer moved %lld bytes (xferlog)\n", c.name,
                    static_cast<long long>(kept), static_cast<long long>(size),
                    static_cast<long long>(transfers.back().Bytes));

        // The update applies to the installed program.
        QTemporaryDir target;
        WriteFile(target.filePath("orvelta"), v1);
        patch::TUpdate engine;
        engine.TargetDir = target.path().toStdString();
        std::vector<std::int32_t> codes;
        engine.OnError = [&](patch::TUpdate&, std::int32_t code, const std::string&) { codes.push_back(code); };
        engine.ApplyUpdateFile(request.LocalFile.toStdString());
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(ReadAll(target.filePath("orvelta")), v2);
        EXPECT_EQ(ReadAll(target.filePath("daten.bin")).size(), 400000);
    }
}

// The file on the server changes between the cut and the next run: the part
// is of the old file and goes, and the new file travels whole.
TEST_F(ResumeTest, AFileChangedOnTheServerIsFetchedWhole) {
    Ftp.Put("orv2.upd", MakeUpdate(1, RandomBytes(1000, 3)));
    const TFtpRequest request = Request("orv2.upd");
    const qint64 size = QFileInfo(Ftp.File("orv2.upd")).size();
    CutAt40Percent("orv2.upd", [&](const QString& part) {
        TCancelFlag cancel{false};
        DownloadUntilCut(request, part, size * 4 / 10, &cancel, [&cancel] { cancel = true; });
    });

    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"same size, another time",
         [&] {
             const QByteArray same = ReadAll(Ftp.File("orv2.upd"));
             Ftp.Put("orv2.upd", same);
             QFile f(Ftp.File("orv2.upd"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
         }},
        {"another file", [&] { Ftp.Put("orv2.upd", MakeUpdate(2, RandomBytes(2000, 4))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (PartsOf(request.LocalFile).isEmpty()) {
            // The first case's download finished: cut the next one again.
            QFile::remove(request.LocalFile);
            CutAt40Percent("orv2.upd", [&](const QString& part) {
                TCancelFlag cancel{false};
                DownloadUntilCut(request, part, size * 4 / 10, &cancel, [&cancel] { cancel = true; });
            });
        }
        const size_t before = CompleteTransfersOf(SlowFtpPort(), Ftp, "orv2.upd", 0).size();
        c.change();
        const QByteArray served = ReadAll(Ftp.File("orv2.upd"));
        Recorder rec(request.LocalFile);
        QString error;
        ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(request.LocalFile), served);
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());
        EXPECT_EQ(rec.Totals.front(), 0);
        const std::vector<XferLine> transfers = CompleteTransfersOf(SlowFtpPort(), Ftp, "orv2.upd", before + 1);
        ASSERT_EQ(transfers.size(), before + 1);
        EXPECT_EQ(transfers.back().Bytes, served.size());
    }
}

} // namespace
