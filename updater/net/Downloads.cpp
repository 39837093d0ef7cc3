#include "Downloads.h"

#include "UpdateInfo.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace updater {

namespace {

// libcurl wants one global initialisation before the first handle.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The transfer waits as long as the system's internet functions would: a
// minute to connect, and a minute without a single byte ends a stalled transfer.
void SetTimeouts(CURL* h) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

// Certificates are always verified. The trusted CAs are the system's bundle,
// or, as with the curl command-line tool, the PEM file named by the
// environment variable CURL_CA_BUNDLE when it is set and not empty (for a
// server with a certificate from a private CA). libcurl copies the string.
void SetTrust(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
    if (!caBundle.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.constData());
}

// libcurl calls this about once a second while it waits, and after every
// block; a non-zero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int CancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const TCancelFlag*>(user);
    return cancel->load() ? 1 : 0;
}

void SetCancel(CURL* h, const TCancelFlag* cancel) {
    if (!cancel)
        return;
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<TCancelFlag*>(cancel));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

QString CurlError(CURLcode code, const char* buffer) {
    return QString::fromUtf8(*buffer ? buffer : curl_easy_strerror(code));
}

struct FetchSink {
    QByteArray Body;
    qint64 Max;
    bool TooLong = false;
};

size_t FetchWrite(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FetchSink*>(user);
    const size_t n = size * count;
    if (sink->Body.size() + qint64(n) > sink->Max) {
        sink->TooLong = true;
        return 0; // aborts the transfer
    }
    sink->Body.append(data, qsizetype(n));
    return n;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

QByteArray EncodePath(const QString& path) {
    QByteArray out;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += QUrl::toPercentEncoding(parts[i]);
    }
    return out;
}

// State of one download, shared with libcurl's callbacks.
struct DownloadState {
    const TFtpRequest* Request = nullptr;
    IDownloadObserver* Observer = nullptr;
    QFile Local;
    bool Opened = false;
    bool CreateFailed = false;
    bool WriteFailed = false;
    qint64 Size = 0;
    qint64 Total = 0;

    bool OpenLocal() {
        if (Opened)
            return true;
        Local.setFileName(Request->LocalFile);
        if (!Local.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            CreateFailed = true;
            return false;
        }
        Opened = true;
        Observer->Started();
        return true;
    }
};

// Server replies arrive here; "125" or "150" answers the RETR: the server has
// opened the file and the data follows, so now the local file is made.
size_t DownloadHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<DownloadState*>(user);
    const size_t n = size * count;
    if (n >= 3 && (qstrncmp(data, "150", 3) == 0 || qstrncmp(data, "125", 3) == 0)) {
        if (!state->OpenLocal())
            return 0;
    }
    return n;
}

size_t DownloadWrite(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<DownloadState*>(user);
    const size_t n = size * count;
    if (!state->OpenLocal())
        return 0;
    if (state->Local.write(data, qint64(n)) != qint64(n)) {
        state->WriteFailed = true;
        return 0;
    }
    state->Total += qint64(n);
    state->Observer->Progress(state->Total, state->Size);
    return n;
}

} // namespace

void InitNetwork() {
    EnsureCurl();
}

TFetchResult FetchUpdateInfo(const QString& url, qint64 maxBytes, const TCancelFlag* cancel) {
    EnsureCurl();
    TFetchResult result;
    CurlHandle h(curl_easy_init());
    if (!h) {
        result.Error = QStringLiteral("no curl handle");
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    FetchSink sink{{}, maxBytes};
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: text/html, */*"));
    curl_easy_setopt(h.get(), CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(h.get(), CURLOPT_PROXY, ""); // a direct connection, whatever the environment says
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, FetchWrite);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    SetTimeouts(h.get());
    SetTrust(h.get());
    SetCancel(h.get(), cancel);
    const CURLcode code = curl_easy_perform(h.get());
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &result.Status);
    if (code != CURLE_OK) {
        result.Error = sink.TooLong ? QStringLiteral("update info longer than %1 bytes").arg(maxBytes)
                                    : CurlError(code, errorBuffer);
        return result;
    }
    if (result.Status < 200 || result.Status > 299) {
        result.Error = QStringLiteral("HTTP status %1").arg(result.Status);
        return result;
    }
    result.Ok = true;
    result.Body = std::move(sink.Body);
    return result;
}

QString FtpFileUrl(const TFtpRequest& request) {
    QString host = request.Host.trimmed();
    const QString scheme =
        request.Encryption == TFtpEncryption::Implicit ? QStringLiteral("ftps") : QStringLiteral("ftp");
    if (host.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive))
        host = host.mid(7);
    else if (host.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive))
        host = host.mid(6);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    QString dir = request.Directory;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    QByteArray path;
    if (dir.startsWith(QLatin1Char('/')))
        path = "%2F" + EncodePath(dir.mid(1)); // absolute: the server's root, not the login directory
    else
        path = EncodePath(dir);
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    return scheme + QStringLiteral("://") + host + QLatin1Char('/') + QString::fromLatin1(path) +
           QString::fromLatin1(QUrl::toPercentEncoding(request.FileName));
}

bool DownloadUpdateFile(const TFtpRequest& request, IDownloadObserver& observer, QString* error,
                        const TCancelFlag* cancel) {
    EnsureCurl();
    CurlHandle h(curl_easy_init());
    if (!h)
        return false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = FtpFileUrl(request).toUtf8();
    const QByteArray user = request.User.toUtf8();
    const QByteArray password = request.Password.toUtf8();
    curl_easy_setopt(h.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(h.get(), CURLOPT_PORT, long(request.Port));
    curl_easy_setopt(h.get(), CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h.get(), CURLOPT_PASSWORD, password.constData());
    // Plain FTP unless TLS is asked for; then it is required, never a fallback.
    curl_easy_setopt(h.get(), CURLOPT_USE_SSL,
                     long(request.Encryption == TFtpEncryption::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    // One CWD to the whole directory, as the server's "change directory" does.
    curl_easy_setopt(h.get(), CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(h.get(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    SetTimeouts(h.get());
    SetTrust(h.get());
    SetCancel(h.get(), cancel);

    // First the size: login, CWD, MDTM and SIZE, no transfer. A missing file
    // fails here, before anything local is made. libcurl hands made-up headers
    // to the write callback in this mode, so they go nowhere.
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, Discard);
    CURLcode code = curl_easy_perform(h.get());
    curl_off_t size = -1;
    curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (code != CURLE_OK || size < 0) {
        if (error)
            *error = code != CURLE_OK ? CurlError(code, errorBuffer) : QStringLiteral("file size unknown");
        return false;
    }

    // Then the file itself, on the same connection, in blocks of 4096 bytes.
    DownloadState state;
    state.Request = &request;
    state.Observer = &observer;
    state.Size = qint64(size);
    errorBuffer[0] = 0;
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h.get(), CURLOPT_FILETIME, 0L);
    curl_easy_setopt(h.get(), CURLOPT_BUFFERSIZE, 4096L);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, DownloadHeader);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, DownloadWrite);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &state);
    code = curl_easy_perform(h.get());
    if (code == CURLE_OK && !state.OpenLocal())
        code = CURLE_WRITE_ERROR;
    if (code == CURLE_OK && state.Total == 0)
        observer.Progress(0, state.Size); // an empty file: the bar and the percentage at 0
    const bool flushed = !state.Opened || state.Local.flush();
    if (state.Opened)
        state.Local.close();
    if (code == CURLE_ABORTED_BY_CALLBACK && state.Opened) {
        // Stopped by the user: nothing of this download stays.
        state.Local.remove();
    }
    if (code != CURLE_OK || !flushed) {
        if (error) {
            if (state.CreateFailed)
                *error = QStringLiteral("cannot create %1").arg(request.LocalFile);
            else if (state.WriteFailed || !flushed)
                *error = QStringLiteral("cannot write %1").arg(request.LocalFile);
            else
                *error = CurlError(code, errorBuffer);
        }
        return false;
    }
    return true;
}

} // namespace updater
