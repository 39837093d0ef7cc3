#pragma once
// What the download tests share: served content, an observer that checks the
// order of the reports, the part files beside a local file, and the transfers
// vsftpd wrote into its xferlog.
#include "Downloads.h"
#include "ServedFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

namespace updater::test {

inline QByteArray RandomBytes(qsizetype n, quint32 seed = 0) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen{seed ? seed : quint32(n)};
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(gen.generate() & 0xFF);
    return bytes;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The part files ("<name>.<size>[.<time>].part") beside localFile.
inline QStringList PartsOf(const QString& localFile) {
    const QFileInfo local(localFile);
    return local.dir().entryList({local.fileName() + ".*.part"}, QDir::Files | QDir::Hidden);
}

// The part file an earlier run of a download of served file `name` left (or
// leaves) for localFile: named after the size and time vsftpd reports.
inline QString PartFor(const ServedFolder& folder, const QString& name, const QString& localFile) {
    const QFileInfo served(folder.File(name));
    return PartFileName(localFile, served.size(), served.lastModified().toSecsSinceEpoch());
}

// Records what a download reports, and checks the order as it goes.
class Recorder : public IDownloadObserver {
public:
    explicit Recorder(QString localFile) : m_local(std::move(localFile)) {}
    void Started() override {
        ++StartedCount;
        EXPECT_FALSE(PartsOf(m_local).isEmpty()) << "the part file exists once the transfer starts";
        EXPECT_TRUE(Totals.empty());
    }
    void Progress(qint64 total, qint64 size) override {
        EXPECT_EQ(StartedCount, 1);
        if (!Totals.empty()) {
            EXPECT_GT(total, Totals.back());
        }
        Totals.push_back(total);
        Sizes.push_back(size);
        Percents.push_back(DownloadPercent(total, size));
    }
    int StartedCount = 0;
    std::vector<qint64> Totals;
    std::vector<qint64> Sizes;
    std::vector<int> Percents;

private:
    QString m_local;
};

// One line of vsftpd's xferlog (wu-ftpd format): "<weekday> <month> <day>
// <time> <year> <seconds> <host> <bytes> <file> b _ o a <user> ftp 0 * <c|i>".
struct XferLine {
    qint64 Bytes = 0;
    QString File;
    bool Complete = false;
};

inline std::vector<XferLine> XferLines(int port) {
    std::vector<XferLine> lines;
    const QByteArray log = ReadAll(RunDir() + QString("/ftp-%1/xferlog").arg(port));
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 18)
            lines.push_back({f[7].toLongLong(), QString::fromUtf8(f[8]), f.back() == "c"});
    }
    return lines;
}

// The complete transfers of the served file, in order, once `count` of them
// are logged (vsftpd writes a line just after the transfer's last reply), or
// after 5 s. Broken-off transfers are left out: vsftpd logs them only once it
// notices, which may be after the next transfer has begun.
inline std::vector<XferLine> CompleteTransfersOf(int port, const ServedFolder& folder, const QString& name,
                                                 size_t count) {
    const QString path = "/" + folder.Name + "/" + name;
    std::vector<XferLine> found;
    QElapsedTimer waited;
    waited.start();
    do {
        found.clear();
        for (const XferLine& line : XferLines(port))
            if (line.File == path && line.Complete)
                found.push_back(line);
        if (found.size() >= count)
            break;
        QThread::msleep(20);
    } while (waited.elapsed() < 5000);
    return found;
}

} // namespace updater::test
