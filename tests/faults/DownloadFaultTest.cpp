// A disk that fills while an update file arrives, or while the whole file is
// checked: the download (ftp-download, the updater's own transfer in its own
// process, against vsftpd) fails as "disk full", the part stays with what it
// holds, and the next run, with room again, finishes from there. The fault
// shim answers ENOSPC to a write in the download folder.
#include "DownloadTestSupport.h"
#include "Downloads.h"
#include "ServedFolder.h"
#include "TestFiles.h"
#include "UpdateFileBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;

namespace {

struct TDownloadRun {
    int Status = -1;
    QString Err;
};

QByteArray MakeUpdate() {
    patch::test::UpdateFileBuilder builder;
    const QByteArray content = RandomBytes(3000000, 7);
    builder.Added("daten.bin", patch::test::Bytes(content.begin(), content.end()));
    const patch::test::Bytes bytes = builder.Build();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

TEST(DownloadFaultTest, FullDiskKeepsThePart) {
    ServedFolder ftp{"ftp-root"};
    const QByteArray update = MakeUpdate();
    ftp.Put("orv2.upd", update);
    struct Case {
        const char* name;
        bool wholePartBefore; // an earlier run left the whole file: only the check writes
        const char* failingWrite;
        bool wholePartAfter;
    } cases[] = {
        {"the third block of the transfer", false, "3", false},
        {"the check's first write of the decoded payload", true, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString local = dir.filePath("orv2.upd");
        const QString part = PartFor(ftp, "orv2.upd", local);
        if (c.wholePartBefore)
            WriteFile(part, update);
        const auto run = [&](bool full) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("CHECK_UPDATE_FILE", "1");
            if (full) {
                env.insert("LD_PRELOAD", FAULT_SHIM);
                env.insert("FAULT_DIR", dir.path());
                env.insert("FAULT_CALL", "write");
                env.insert("FAULT_N", c.failingWrite);
                env.insert("FAULT_ERRNO", "ENOSPC");
            }
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(FTP_DOWNLOAD_EXE, {"127.0.0.1", QString::number(FtpPort()), ftp.Name, "orv2.upd", local});
            TDownloadRun r;
            if (p.waitForFinished(60000))
                r.Status = p.exitCode();
            r.Err = QString::fromUtf8(p.readAllStandardError());
            return r;
        };
        const TDownloadRun full = run(true);
        EXPECT_EQ(full.Status, 1) << full.Err.toStdString();
        EXPECT_TRUE(full.Err.contains(QString("cause %1:").arg(int(TFailureCause::DiskFullPartKept))))
            << full.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(local));
        ASSERT_TRUE(QFileInfo::exists(part)) << "the part is kept, not deleted as damaged";
        const qint64 kept = QFileInfo(part).size();
        if (c.wholePartAfter) {
            EXPECT_EQ(kept, update.size());
        } else {
            EXPECT_GT(kept, 0);
            EXPECT_LT(kept, update.size());
        }
        EXPECT_EQ(ReadAll(part), update.left(kept)) << "what it holds is the file's beginning";

        const TDownloadRun again = run(false);
        EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
        EXPECT_EQ(ReadAll(local), update);
        EXPECT_TRUE(PartsOf(local).isEmpty());
    }
}

} // namespace
