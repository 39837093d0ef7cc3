#pragma once
// The updater's two network operations, on libcurl: the update-info GET over
// HTTP(S) and the update file's download over FTP(S). Both block the calling
// thread; TCurlTransfer runs them on a worker thread for the window.
// Over TLS the server's certificate is always verified, against the system's
// CAs or, when the environment variable CURL_CA_BUNDLE is set and not empty,
// against the CAs in the PEM file it names (as the curl tool does).
#include "UpdateInfo.h"
#include "Workflow.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace updater {

// libcurl's one global set-up; the program calls it before any thread starts
// (the transfers call it too, once, for callers that do not).
void InitNetwork();

struct TFetchResult {
    bool Ok = false;
    QByteArray Body;
    long Status = 0; // HTTP status, 0 when none arrived
    QString Error;   // why it failed, for logs and tests
};

// Set from another thread to stop a running operation: it then fails within a
// second, whatever the server does.
using TCancelFlag = std::atomic<bool>;

// One GET of url: Accept "text/html, */*", user agent "Mozilla/3.0 (compatible;
// Indy Library)", no proxy, cookies allowed, redirects not followed. Only a 2xx
// answer with a whole body of at most maxBytes counts.
TFetchResult FetchUpdateInfo(const QString& url, qint64 maxBytes = kMaxUpdateInfoBytes,
                             const TCancelFlag* cancel = nullptr);

class IDownloadObserver {
public:
    virtual ~IDownloadObserver() = default;
    // The server has opened the file and the local file has been created.
    virtual void Started() = 0;
    // After every block of at most 4096 bytes (once with 0 of 0 for an empty file).
    virtual void Progress(qint64 total, qint64 size) = 0;
};

// Logs in, changes to request.Directory, takes the size of request.FileName,
// and fetches it in binary mode into request.LocalFile. True when the whole file
// has been stored. The local file is created only once the server has opened
// the file; after a failure during the transfer it stays with the part received,
// but when cancel stops the download the local file it created is deleted.
// TLS as request.Encryption says: plain FTP for None, whatever the server offers.
bool DownloadUpdateFile(const TFtpRequest& request, IDownloadObserver& observer, QString* error = nullptr,
                        const TCancelFlag* cancel = nullptr);

// The FTP address of a request's file, with its directory and name
// percent-encoded; an absolute directory starts with "%2F". The scheme is
// "ftps" for implicit TLS and "ftp" otherwise, whatever Host is written with.
QString FtpFileUrl(const TFtpRequest& request);

} // namespace updater
