// ftp-download HOST PORT DIRECTORY FILE LOCAL_FILE
//
// One update-file download as the updater window runs it: on the transfer's
// worker thread, with every result and progress report queued to the main
// thread's event loop, where the status line's text is built from it. The
// resume tests kill this process in the middle of a transfer; the download
// benchmark (bench/download/compare.sh) times it beside the curl tool.
// Exit status 0 when LOCAL_FILE holds the whole file, 1 when the download
// failed, 2 for unusable arguments. Plain FTP, anonymous login; the file's
// structure is checked when CHECK_UPDATE_FILE=1 is in the environment. A
// failure's cause goes to standard error as "cause N: detail" (N the
// TFailureCause's number).
#include "CurlTransfer.h"
#include "Downloads.h"
#include "UpdateInfo.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

using namespace updater;

namespace {

class StatusSink : public ITransferSink {
public:
    void UpdateInfoFetched(bool, const QByteArray&, const TTransferFailure&) override {}
    void SizeQueried(bool, qint64, const TTransferFailure&) override {}
    void DownloadStarted() override {}
    void DownloadProgress(qint64 total, qint64 size) override {
        Status = DownloadStatusText(total, size, QLocale(QLocale::German));
        ++Reports;
    }
    void DownloadFinished(bool ok, TDownloadRefusal, const TTransferFailure& failure) override {
        Ok = ok;
        if (!ok)
            std::fprintf(stderr, "cause %d: %s\n", int(failure.Cause), qPrintable(failure.Detail));
        QCoreApplication::exit(ok ? 0 : 1);
    }
    QString Status;
    int Reports = 0;
    bool Ok = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: ftp-download HOST PORT DIRECTORY FILE LOCAL_FILE\n");
        return 2;
    }
    InitNetwork();
    TFtpRequest request;
    request.Host = args[1];
    request.Port = args[2].toUShort();
    request.User = QStringLiteral("anonymous");
    request.Password = QStringLiteral("updater@example.org");
    request.Directory = args[3];
    request.FileName = args[4];
    request.LocalFile = args[5];
    request.CheckUpdateFile = qgetenv("CHECK_UPDATE_FILE") == "1";
    TCurlTransfer transfer;
    StatusSink sink;
    transfer.StartDownload(request, sink);
    const int status = app.exec();
    std::fprintf(stderr, "%s (%d progress reports)\n", qPrintable(sink.Status), sink.Reports);
    return status;
}
