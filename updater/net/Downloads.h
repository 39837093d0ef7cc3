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
    TTransferFailure Failure;
};

// Set from another thread to stop a running operation: it then fails within a
// second, whatever the server does.
using TCancelFlag = std::atomic<bool>;

// One GET of url: Accept "text/html, */*", user agent "Mozilla/3.0 (compatible;
// Indy Library)", the proxy of ProxyChoice.h, cookies allowed, redirects not followed. Only a 2xx
// answer with a whole body of at most maxBytes counts.
TFetchResult FetchUpdateInfo(const QString& url, qint64 maxBytes = kMaxUpdateInfoBytes,
                             const TCancelFlag* cancel = nullptr);

class IDownloadObserver {
public:
    virtual ~IDownloadObserver() = default;
    // The local part file is open and the transfer begins (or, for a part that
    // is already whole, the check begins).
    virtual void Started() = 0;
    // Bytes of the whole file present so far and the size the server gave: first
    // right after Started, counting the part already there, then at most every
    // kProgressIntervalMs while bytes arrive, and once with the final count.
    virtual void Progress(qint64 total, qint64 size) = 0;
};

// How often the progress is reported during a transfer: a few times a second
// is enough for a bar and a status line, and costs nothing per block.
inline constexpr int kProgressIntervalMs = 200;

// The file a download grows in until it is whole, beside localFile: its name,
// the size and the modification time (seconds since 1970, UTC) the server
// reported, ".part": "orv2.upd.104857600.20261215180000.part". Without a time
// from the server (mtime < 0) "orv2.upd.104857600.part", which is never resumed.
QString PartFileName(const QString& localFile, qint64 size, qint64 mtime);

// Logs in, changes to request.Directory, takes the size and modification time
// of request.FileName, and fetches it in binary mode.
//
// The bytes go to the part file (PartFileName) beside request.LocalFile; a
// part of that name from an earlier run is continued where it ends (REST), so
// only the missing bytes travel, and parts of the same file with another size
// or time are deleted first (the server's file changed: it starts over). A
// server that refuses REST gets the whole file. Once the part holds the whole
// file, it is checked (request.CheckUpdateFile: its structure and CRCs; a part
// that fails is deleted) and then renamed to request.LocalFile, replacing a
// file of that name. True when LocalFile holds the whole, checked file.
//
// A transfer that ends early (a broken line, cancel, the process killed)
// leaves the part with what arrived, for the next run; a part without bytes,
// or one that cannot be resumed, is deleted. Nothing local is made before the
// server has opened the file.
// TLS as request.Encryption says: plain FTP for None, whatever the server offers.
// Through the proxy of ProxyChoice.h; with TLS, a proxy of HTTP is only a
// tunnel (CONNECT), and one that refuses to be one fails the download.
//
// No byte beyond the size the server announced is written: a server that
// sends more fails the download, and its part goes. A SIZE above
// request.MaxSize, or other than request.ExpectedSize, fails before anything
// is fetched; with request.ExpectedSha256 the SHA-256 is taken while the bytes
// arrive (over the kept part first), and a whole file that differs is deleted.
// *refusal then says which of these it was. With ExpectedSignature the
// signature is checked over the bytes as they arrive, like the SHA-256.
//
// Before any byte is fetched, the download folder must have RoomNeeded free
// (NoRoom otherwise); a disk that fills during the transfer or the check
// (DiskFull) keeps the part. *failure tells the cause of every failure.
bool DownloadUpdateFile(const TFtpRequest& request, IDownloadObserver& observer, QString* error = nullptr,
                        const TCancelFlag* cancel = nullptr, TDownloadRefusal* refusal = nullptr,
                        TTransferFailure* failure = nullptr);

// The cause a libcurl result stands for.
TFailureCause CauseOfCurl(int curlCode);

// Logs in, changes to request.Directory and asks for the size of
// request.FileName, fetching nothing (the size the updater shows before it asks
// whether to download). -1 when it fails, and *error and *failure say why.
qint64 QueryUpdateFileSize(const TFtpRequest& request, QString* error = nullptr, const TCancelFlag* cancel = nullptr,
                           TTransferFailure* failure = nullptr);

// The FTP address of a request's file, with its directory and name
// percent-encoded; an absolute directory starts with "%2F". The scheme is
// "ftps" for implicit TLS and "ftp" otherwise, whatever Host is written with.
QString FtpFileUrl(const TFtpRequest& request);

} // namespace updater
