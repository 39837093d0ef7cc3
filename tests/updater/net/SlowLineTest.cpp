// The update-info GET and the FTP download through a slow line with a modem's
// figures (500 ms round trip, about 5 kB/s, each connect after a lost SYN), to
// nginx and vsftpd on loopback (the http and ftp fixtures).
//
// FTP opens a data connection per file on a port the server names, so one relay
// is not enough: the control line listens on another loopback address
// (127.0.0.N), and a relay on that address stands on every passive port of the
// server (its passive range), passing on to the same port on 127.0.0.1. The client,
// told to connect to a port (EPSV, or PASV whose address it ignores), connects
// to the address of its control connection, so its data crosses the line too;
// the server sees both connections come from 127.0.0.1. Each test uses an
// address of its own, so tests of this file may run side by side.
#include "SlowLine.h"
#include "Downloads.h"
#include "ServedFolder.h"
#include "TestTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace updater;
using namespace updater::test;
using ::test::DialUpLine;
using ::test::TSlowLine;
using ::test::TSlowLineOptions;

namespace {

uint16_t HttpServicePort() {
    return ::test::ServicePort("http", "HTTP_PORT");
}

QByteArray Pattern(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The part file a download of localFile grows in (PartFileName, with the size
// and time the server gave); empty while there is none.
QString PartFile(const QString& localFile) {
    const QFileInfo local(localFile);
    const QStringList parts = local.dir().entryList({local.fileName() + ".*.part"}, QDir::Files);
    return parts.size() == 1 ? local.dir().filePath(parts.front()) : QString();
}

// An FTP server behind a slow line on its own loopback address: the control
// connection and every passive data port. dataLine applies to the data connections.
struct TFtpLine {
    TFtpLine(const std::string& address, const TSlowLineOptions& controlLine, const TSlowLineOptions& dataLine)
        : Address(address), Control(::test::ServicePort("ftp", "FTP_PORT"), controlLine, address) {
        const uint16_t passiveMin = ::test::ServicePort("ftp", "FTP_PASV_MIN");
        const uint16_t passiveMax = ::test::ServicePort("ftp", "FTP_PASV_MAX");
        for (uint16_t port = passiveMin; port <= passiveMax; ++port)
            Data.push_back(std::make_unique<TSlowLine>(port, dataLine, address, port));
    }
    int DataConnections() const {
        int n = 0;
        for (const auto& line : Data)
            n += line->Connections();
        return n;
    }
    std::string Address;
    TSlowLine Control;
    std::vector<std::unique_ptr<TSlowLine>> Data;
};

class TProgress : public IDownloadObserver {
public:
    void Started() override { ++StartedCount; }
    void Progress(qint64 total, qint64 size) override {
        Totals.push_back(total);
        Percents.push_back(DownloadPercent(total, size));
    }
    std::atomic<int> StartedCount{0};
    std::vector<qint64> Totals;
    std::vector<int> Percents;
};

class UpdaterOverADialUpLine : public ::testing::Test {
protected:
    TFtpRequest Request(const TFtpLine& line, const QString& file) const {
        TFtpRequest r;
        r.Host = QString::fromStdString(line.Address);
        r.Port = line.Control.Port();
        r.User = "anonymous";
        r.Password = "updater@example.org";
        r.Directory = "/" + Ftp.Name;
        r.FileName = file;
        r.LocalFile = Local.filePath(file);
        return r;
    }
    QString InfoUrl(const TSlowLine& line, const QString& file) const {
        return QString("http://127.0.0.1:%1/%2/%3").arg(line.Port()).arg(Web.Name, file);
    }
    ServedFolder Web{"http-root"};
    ServedFolder Ftp{"ftp-root"};
    QTemporaryDir Local;
};

void Measured(const char* what, qint64 bytes, qint64 ms) {
    std::printf("[ measured ] %s: %lld bytes in %lld ms (%.1f kB/s)\n", what, static_cast<long long>(bytes),
                static_cast<long long>(ms), ms > 0 ? bytes / 1.0 / ms : 0.0);
}

} // namespace

TEST_F(UpdaterOverADialUpLine, TheInfoAndTheFileArriveWithProgress) {
    const QByteArray info = "111 orv2.upd\r\n" + QByteArray(12000, ';') + "\r\n";
    const QByteArray file = Pattern(24000);
    Web.Put("info.txt", info);
    Ftp.Put("orv2.upd", file);

    TSlowLine web(HttpServicePort(), DialUpLine());
    QElapsedTimer clock;
    clock.start();
    const TFetchResult fetched = FetchUpdateInfo(InfoUrl(web, "info.txt"));
    Measured("update info over HTTP", info.size(), clock.elapsed());
    EXPECT_TRUE(fetched.Ok) << fetched.Error.toStdString();
    EXPECT_EQ(fetched.Body, info);

    TFtpLine ftp("127.0.0.2", DialUpLine(), DialUpLine());
    const TFtpRequest request = Request(ftp, "orv2.upd");
    TProgress progress;
    QString error;
    clock.restart();
    ASSERT_TRUE(DownloadUpdateFile(request, progress, &error)) << error.toStdString();
    Measured("update file over FTP", file.size(), clock.elapsed());
    EXPECT_EQ(ReadAll(request.LocalFile), file);
    EXPECT_EQ(ftp.DataConnections(), 1) << "the file came through the line";
    EXPECT_EQ(progress.StartedCount, 1);
    // A modem's trickle: many small steps, each one further, 100 % once at the end.
    EXPECT_GE(progress.Totals.size(), 10u);
    EXPECT_TRUE(std::is_sorted(progress.Totals.begin(), progress.Totals.end()));
    EXPECT_EQ(progress.Totals.back(), file.size());
    EXPECT_EQ(std::count(progress.Percents.begin(), progress.Percents.end(), 100), 1);
}

// "Abbrechen" sets the cancel flag; the transfer ends within a second wherever it is.
TEST_F(UpdaterOverADialUpLine, AbbrechenStopsWithinASecond) {
    Web.Put("info.txt", "111 orv2.upd\r\n" + QByteArray(60000, ';') + "\r\n");
    Ftp.Put("orv2.upd", Pattern(60000));
    TSlowLineOptions held = DialUpLine();
    held.ConnectDelayMs = 120000;
    const struct {
        const char* what;
        bool ftp;
        TSlowLineOptions line;
        int afterMs;
    } cases[] = {
        {"HTTP, in the middle of the answer", false, DialUpLine(), 3000},
        {"HTTP, while the connect is held", false, held, 1500},
        {"FTP, in the middle of the file", true, DialUpLine(), 0},
        {"FTP, while the connect is held", true, held, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCancelFlag cancel{false};
        bool ok = true;
        qint64 stoppedAfter = -1;
        QElapsedTimer clock;
        std::unique_ptr<TSlowLine> web;
        std::unique_ptr<TFtpLine> ftp;
        TProgress progress;
        TFtpRequest request;
        QString error;
        std::atomic<bool> done{false};
        std::thread transfer;
        if (c.ftp) {
            ftp = std::make_unique<TFtpLine>("127.0.0.3", c.line, DialUpLine());
            request = Request(*ftp, "orv2.upd");
            request.LocalFile = Local.filePath(QString("orv2-%1.upd").arg(&c - cases));
            transfer = std::thread([&] {
                ok = DownloadUpdateFile(request, progress, &error, &cancel);
                stoppedAfter = clock.elapsed();
                done = true;
            });
        } else {
            web = std::make_unique<TSlowLine>(HttpServicePort(), c.line);
            transfer = std::thread([&] {
                const TFetchResult result = FetchUpdateInfo(InfoUrl(*web, "info.txt"), kMaxUpdateInfoBytes, &cancel);
                ok = result.Ok;
                error = result.Error;
                stoppedAfter = clock.elapsed();
                done = true;
            });
        }
        if (c.afterMs == 0) {
            // Some of the file is on disk.
            QElapsedTimer wait;
            wait.start();
            while (QFileInfo(PartFile(request.LocalFile)).size() < 2000 && wait.elapsed() < 20000)
                QThread::msleep(20);
            EXPECT_GE(QFileInfo(PartFile(request.LocalFile)).size(), 2000);
        } else {
            QThread::msleep(c.afterMs);
        }
        EXPECT_FALSE(done) << "ended before Abbrechen: " << error.toStdString();
        clock.start();
        cancel = true;
        transfer.join();
        EXPECT_FALSE(ok);
        EXPECT_LT(stoppedAfter, ::test::kPromptMs);
        if (c.ftp) {
            // The part that arrived stays for the next run to continue.
            EXPECT_FALSE(QFile::exists(request.LocalFile));
            EXPECT_EQ(PartFile(request.LocalFile).isEmpty(), c.afterMs != 0);
        }
        std::printf("[ measured ] %s: stopped %lld ms after Abbrechen\n", c.what, static_cast<long long>(stoppedAfter));
    }
}

// A line that breaks or goes quiet ends the transfer: a reset at once, silence
// after the minute without a byte, a connect that is never taken after the
// minute to connect. The cases run side by side, so the test takes one minute.
TEST_F(UpdaterOverADialUpLine, ALineThatDiesEndsTheTransfer) {
    const QByteArray file = Pattern(30000);
    Web.Put("info.txt", "111 orv2.upd\r\n" + QByteArray(30000, ';') + "\r\n");
    Ftp.Put("orv2.upd", file);
    using TCut = TSlowLineOptions::TCut;
    const auto cutAt = [](TCut cut, int64_t byte) {
        TSlowLineOptions o = DialUpLine();
        o.Cut = cut;
        o.CutAtByte = byte;
        return o;
    };
    TSlowLineOptions neverTaken = DialUpLine();
    neverTaken.ConnectDelayMs = 600000;
    struct TCase {
        const char* what;
        std::string ftpAddress; // empty: HTTP
        TSlowLineOptions control, data;
        qint64 minMs, maxMs;
        qint64 keptBytes; // FTP: the part of the file left for the next run; -1: no file
        bool ok = true;
        qint64 tookMs = -1;
    };
    TCase cases[] = {
        {"FTP data reset after 10000 bytes", "127.0.0.4", DialUpLine(), cutAt(TCut::Reset, 10000), 0, 20000, 10000},
        {"FTP data silent after 10000 bytes", "127.0.0.5", DialUpLine(), cutAt(TCut::Silent, 10000), 55000, 90000,
         10000},
        {"FTP connect never taken", "127.0.0.6", neverTaken, DialUpLine(), 55000, 90000, -1},
        {"HTTP silent after 3000 bytes", "", cutAt(TCut::Silent, 3000), {}, 55000, 90000, -1},
    };
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<TFtpLine>> ftpLines;
    std::vector<std::unique_ptr<TSlowLine>> webLines;
    std::vector<TFtpRequest> requests(std::size(cases));
    std::vector<std::unique_ptr<TProgress>> observers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        TCase& c = cases[i];
        if (!c.ftpAddress.empty()) {
            ftpLines.push_back(std::make_unique<TFtpLine>(c.ftpAddress, c.control, c.data));
            requests[i] = Request(*ftpLines.back(), "orv2.upd");
            requests[i].LocalFile = Local.filePath(QString("orv2-%1.upd").arg(i));
            observers.push_back(std::make_unique<TProgress>());
            threads.emplace_back([&c, &request = requests[i], observer = observers.back().get()] {
                QElapsedTimer clock;
                clock.start();
                c.ok = DownloadUpdateFile(request, *observer);
                c.tookMs = clock.elapsed();
            });
        } else {
            webLines.push_back(std::make_unique<TSlowLine>(HttpServicePort(), c.control));
            threads.emplace_back([&c, url = InfoUrl(*webLines.back(), "info.txt")] {
                QElapsedTimer clock;
                clock.start();
                c.ok = FetchUpdateInfo(url).Ok;
                c.tookMs = clock.elapsed();
            });
        }
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
        EXPECT_GE(c.tookMs, c.minMs);
        EXPECT_LE(c.tookMs, c.maxMs);
        if (c.keptBytes >= 0) {
            EXPECT_FALSE(QFile::exists(requests[i].LocalFile));
            EXPECT_EQ(ReadAll(PartFile(requests[i].LocalFile)), file.left(c.keptBytes));
        } else if (!c.ftpAddress.empty()) {
            // the server never opened the file
            EXPECT_FALSE(QFile::exists(requests[i].LocalFile));
            EXPECT_TRUE(PartFile(requests[i].LocalFile).isEmpty());
        }
        std::printf("[ measured ] %s: failed after %lld ms\n", c.what, static_cast<long long>(c.tookMs));
    }
}
