#include "Downloads.h"

#include "InfoBinding.h"
#include "ProxyChoice.h"
#include "SignatureStream.h"
#include "UpdateFileCheck.h"
#include "UpdateInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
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

// The proxy the environment or the desktop gives for url (ProxyChoice.h),
// set always, so that libcurl's own reading of the environment plays no part.
// With tunnel, a proxy of HTTP carries the connection through CONNECT, byte
// for byte: the TLS runs between the updater and the server, and a proxy that
// will not tunnel fails the transfer. Without it, such a proxy is asked to
// fetch an ftp:// address itself, in the clear on its side. libcurl keeps
// copies of the strings.
void UseProxy(CURL* h, const QString& url, bool tunnel) {
    const TProxyChoice choice = ChooseProxy(url);
    curl_easy_setopt(h, CURLOPT_PROXY, choice.Proxy.constData());
    curl_easy_setopt(h, CURLOPT_NOPROXY, choice.NoProxy.constData());
    curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, tunnel && !choice.Proxy.isEmpty() ? 1L : 0L);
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

// libcurl hands the data over in blocks of up to this size; each is written
// to the part file with one system call.
constexpr long kBlockSize = 256 * 1024;

// State of one download, shared with libcurl's callbacks.
struct DownloadState {
    IDownloadObserver* Observer = nullptr;
    QString PartPath;
    QFile Local;
    qint64 Start = 0; // bytes already in the part when this transfer began
    qint64 Size = 0;
    qint64 Total = 0;
    qint64 Reported = -1;
    std::chrono::steady_clock::time_point LastReport;
    bool Opened = false;
    bool CreateFailed = false;
    bool WriteFailed = false;
    bool DiskFull = false; // a write the disk refused for want of space
    bool Overrun = false;  // the server sent more than it announced
    // The SHA-256 of the whole file and the check of its signature, fed with
    // the kept part first and then with every block as it arrives; only when
    // the info binds a hash, or a signature is expected.
    std::unique_ptr<signature::TSha256> Sha;
    std::unique_ptr<signature::TSignatureStream> Signature;

    void Digest(const std::uint8_t* data, std::size_t size) {
        if (Sha)
            Sha->Add(data, size);
        if (Signature)
            Signature->Add(data, size);
    }

    bool OpenLocal() {
        if (Opened)
            return true;
        if ((Sha || Signature) && Start > 0 &&
            signature::ReadInBlocks(QFile::encodeName(PartPath).toStdString(),
                                    [this](const std::uint8_t* data, std::size_t size) { Digest(data, size); }) !=
                std::optional<std::uint64_t>(Start)) {
            CreateFailed = true;
            return false;
        }
        Local.setFileName(PartPath);
        const QIODevice::OpenMode mode =
            QIODevice::WriteOnly | QIODevice::Unbuffered | (Start > 0 ? QIODevice::Append : QIODevice::Truncate);
        if (!Local.open(mode)) {
            CreateFailed = true;
            return false;
        }
        Opened = true;
        Total = Start;
        Observer->Started();
        Report(true);
        return true;
    }

    // The count, when it changed and either `now` or the interval has passed.
    void Report(bool now) {
        if (Total == Reported)
            return;
        const auto clock = std::chrono::steady_clock::now();
        if (!now && clock - LastReport < std::chrono::milliseconds(kProgressIntervalMs))
            return;
        LastReport = clock;
        Reported = Total;
        Observer->Progress(Total, Size);
    }
};

// Server replies arrive here; "125" or "150" answers the RETR: the server has
// opened the file and the data follows, so now the local part is opened.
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
    if (state->Total + qint64(n) > state->Size) {
        state->Overrun = true;
        return 0;
    }
    if (state->Local.write(data, qint64(n)) != qint64(n)) {
        state->WriteFailed = true;
        // Qt reports ENOSPC as a resource error; what was written stays.
        state->DiskFull = state->Local.error() == QFileDevice::ResourceError;
        return 0;
    }
    state->Digest(reinterpret_cast<const std::uint8_t*>(data), n);
    state->Total += qint64(n);
    state->Report(false);
    return n;
}

// "<name>.<size>.<YYYYMMDDhhmmss>.part" or "<name>.<size>.part": true for the
// part files of the file called name, whatever size and time they carry.
bool IsPartOf(const QString& candidate, const QString& name) {
    static const QRegularExpression middle(QStringLiteral("^[0-9]+(\\.[0-9]{14})?$"));
    const QString prefix = name + QLatin1Char('.');
    const QString suffix = QStringLiteral(".part");
    if (!candidate.startsWith(prefix) || !candidate.endsWith(suffix) ||
        candidate.size() <= prefix.size() + suffix.size())
        return false;
    return middle.match(candidate.mid(prefix.size(), candidate.size() - prefix.size() - suffix.size())).hasMatch();
}

// Parts of the same file that the server's size and time no longer match:
// what they hold is of another file, so they go.
void RemoveOtherParts(const QString& localFile, const QString& keep) {
    const QFileInfo local(localFile);
    const QDir dir = local.dir();
    const QString keepName = QFileInfo(keep).fileName();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != keepName && IsPartOf(name, local.fileName()))
            QFile::remove(dir.filePath(name));
    }
}

// The whole part becomes LocalFile, replacing an older file of that name in one step.
bool MovePartIntoPlace(const QString& part, const QString& localFile) {
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(localFile).constData()) == 0;
}

} // namespace

TFailureCause CauseOfCurl(int curlCode) {
    switch (CURLcode(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
        return TFailureCause::Unreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return TFailureCause::CertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
        return TFailureCause::TlsFailed;
    case CURLE_LOGIN_DENIED:
        return TFailureCause::LoginRefused;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
        return TFailureCause::NotOnServer;
    case CURLE_OPERATION_TIMEDOUT:
        return TFailureCause::Stalled;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return TFailureCause::Broken;
    case CURLE_FILESIZE_EXCEEDED:
        return TFailureCause::TooLarge;
    default:
        return TFailureCause::Unknown;
    }
}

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
    UseProxy(h.get(), url, false); // an https:// address is tunnelled by libcurl in any case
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
        result.Failure = {sink.TooLong ? TFailureCause::TooLarge : CauseOfCurl(code),
                          url + QStringLiteral(": ") + result.Error};
        return result;
    }
    if (result.Status < 200 || result.Status > 299) {
        result.Error = QStringLiteral("HTTP status %1").arg(result.Status);
        result.Failure = {result.Status == 404 || result.Status == 410 ? TFailureCause::NotOnServer
                                                                       : TFailureCause::ServerStatus,
                          url + QStringLiteral(": ") + result.Error, result.Status};
        return result;
    }
    result.Ok = true;
    result.Body = std::move(sink.Body);
    return result;
}

QString PartFileName(const QString& localFile, qint64 size, qint64 mtime) {
    QString name = localFile + QLatin1Char('.') + QString::number(size);
    if (mtime >= 0)
        name +=
            QLatin1Char('.') + QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"));
    return name + QStringLiteral(".part");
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

namespace {

// A handle for request's file: the address, the login, TLS, the proxy, the
// time-outs and the cancel check. libcurl copies the strings.
CurlHandle FtpHandle(const TFtpRequest& request, char* errorBuffer, const TCancelFlag* cancel) {
    EnsureCurl();
    CurlHandle h(curl_easy_init());
    if (!h)
        return h;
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
    // TLS asked for is never dropped at a proxy: it goes through a tunnel.
    UseProxy(h.get(), QString::fromUtf8(url), request.Encryption != TFtpEncryption::None);
    curl_easy_setopt(h.get(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    SetTimeouts(h.get());
    SetTrust(h.get());
    SetCancel(h.get(), cancel);
    return h;
}

// The size: login, CWD, MDTM and SIZE, no transfer. libcurl hands made-up
// headers to the write callback in this mode, so they go nowhere. -1 and
// *error when it fails.
qint64 QuerySize(CURL* h, const char* errorBuffer, QString* error, CURLcode* codeOut = nullptr) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode code = curl_easy_perform(h);
    curl_off_t size = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (code == CURLE_OK && size >= 0)
        return qint64(size);
    if (error)
        *error = code != CURLE_OK ? CurlError(code, errorBuffer) : QStringLiteral("file size unknown");
    if (codeOut)
        *codeOut = code;
    return -1;
}

} // namespace

qint64 QueryUpdateFileSize(const TFtpRequest& request, QString* error, const TCancelFlag* cancel,
                           TTransferFailure* failure) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlHandle h = FtpHandle(request, errorBuffer, cancel);
    if (!h)
        return -1;
    CURLcode code = CURLE_OK;
    QString text;
    const qint64 size = QuerySize(h.get(), errorBuffer, &text, &code);
    if (size < 0) {
        if (error)
            *error = text;
        if (failure)
            *failure = {CauseOfCurl(code), request.FileName + QStringLiteral(": ") + text};
    }
    return size;
}

bool DownloadUpdateFile(const TFtpRequest& request, IDownloadObserver& observer, QString* error,
                        const TCancelFlag* cancel, TDownloadRefusal* refusal, TTransferFailure* failureOut) {
    TTransferFailure unused;
    TTransferFailure& cause = failureOut ? *failureOut : unused;
    const auto refuse = [&](TDownloadRefusal why, const QString& text) {
        if (refusal)
            *refusal = why;
        if (error)
            *error = text;
        cause.Detail = request.FileName + QStringLiteral(": ") + text;
        switch (why) {
        case TDownloadRefusal::TooLarge:
            cause.Cause = TFailureCause::TooLarge;
            break;
        case TDownloadRefusal::SignatureWrong:
            cause.Cause = TFailureCause::SignatureWrong;
            break;
        case TDownloadRefusal::DiskFull:
            cause.Cause = TFailureCause::DiskFullPartKept;
            break;
        case TDownloadRefusal::NoRoom:
            cause.Cause = TFailureCause::NoRoom;
            break;
        default:
            break;
        }
        return false;
    };
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlHandle h = FtpHandle(request, errorBuffer, cancel);
    if (!h)
        return false;

    // First the size; a missing file fails here, before anything local is made.
    CURLcode code = CURLE_OK;
    QString sizeError;
    const qint64 size = QuerySize(h.get(), errorBuffer, &sizeError, &code);
    if (size < 0) {
        if (error)
            *error = sizeError;
        cause = {CauseOfCurl(code), request.FileName + QStringLiteral(": ") + sizeError};
        return false;
    }

    if (request.MaxSize >= 0 && qint64(size) > request.MaxSize)
        return refuse(TDownloadRefusal::TooLarge,
                      QStringLiteral("%1 bytes on the server, at most %2 expected").arg(size).arg(request.MaxSize));
    if (request.ExpectedSize >= 0 && qint64(size) != request.ExpectedSize)
        return refuse(
            TDownloadRefusal::SizeDiffers,
            QStringLiteral("%1 bytes on the server, the update info says %2").arg(size).arg(request.ExpectedSize));

    curl_off_t mtime = -1;
    curl_easy_getinfo(h.get(), CURLINFO_FILETIME_T, &mtime);

    // Then the file itself, on the same connection, into its part file: after
    // what an earlier run left there, when that run saw the same size and time.
    DownloadState state;
    state.Observer = &observer;
    if (request.ExpectedSha256 || request.ExpectedSignature) {
        try {
            if (request.ExpectedSha256)
                state.Sha = std::make_unique<signature::TSha256>();
            if (request.ExpectedSignature && request.SignatureKey)
                state.Signature =
                    std::make_unique<signature::TSignatureStream>(*request.SignatureKey, *request.ExpectedSignature);
        } catch (const std::exception& e) {
            if (error)
                *error = QString::fromUtf8(e.what());
            return false;
        }
    }
    state.Size = qint64(size);
    state.PartPath = PartFileName(request.LocalFile, state.Size, qint64(mtime));
    const bool resumable = mtime >= 0;
    RemoveOtherParts(request.LocalFile, state.PartPath);
    const QFileInfo part(state.PartPath);
    if (resumable && part.isFile() && part.size() <= state.Size)
        state.Start = part.size();

    // Room for the rest of the file and for checking and applying it, or
    // nothing is fetched.
    const qint64 freeBytes = FreeBytesIn(QFileInfo(request.LocalFile).absolutePath());
    const qint64 needed = RoomNeeded(state.Size, state.Start);
    if (freeBytes >= 0 && freeBytes < needed) {
        cause.Needed = needed;
        cause.Free = freeBytes;
        return refuse(TDownloadRefusal::NoRoom, QStringLiteral("%1 bytes free in %2, %3 needed")
                                                    .arg(freeBytes)
                                                    .arg(QFileInfo(request.LocalFile).absolutePath())
                                                    .arg(needed));
    }

    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h.get(), CURLOPT_FILETIME, 0L);
    curl_easy_setopt(h.get(), CURLOPT_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, DownloadHeader);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, DownloadWrite);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &state);
    if (state.Start == state.Size && state.Start > 0) {
        // A whole part from a run that ended before its check: nothing to fetch.
        code = state.OpenLocal() ? CURLE_OK : CURLE_WRITE_ERROR;
    } else {
        errorBuffer[0] = 0;
        curl_easy_setopt(h.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(state.Start));
        code = curl_easy_perform(h.get());
        if (code == CURLE_FTP_COULDNT_USE_REST && !state.Opened) {
            // The server cannot start in the middle: the whole file, then.
            state.Start = 0;
            errorBuffer[0] = 0;
            curl_easy_setopt(h.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
            code = curl_easy_perform(h.get());
        }
        if (code == CURLE_OK && !state.OpenLocal())
            code = CURLE_WRITE_ERROR;
    }
    if (state.Opened)
        state.Report(true);
    const bool whole = state.Opened && state.Total == state.Size;
    if (state.Opened)
        state.Local.close();

    QString failure;
    TDownloadRefusal why = TDownloadRefusal::None;
    bool damaged = false;
    if (state.Overrun) {
        // What arrived is not the file announced: nothing to build on.
        QFile::remove(state.PartPath);
        why = request.ExpectedSize >= 0 ? TDownloadRefusal::SizeDiffers
                                        : (request.MaxSize >= 0 ? TDownloadRefusal::TooLarge : TDownloadRefusal::None);
        failure = QStringLiteral("the server sent more than the %1 bytes it announced").arg(state.Size);
    } else if (code != CURLE_OK) {
        if (state.CreateFailed)
            failure = QStringLiteral("cannot create %1").arg(state.PartPath);
        else if (state.DiskFull) {
            why = TDownloadRefusal::DiskFull; // the part keeps what was written
            failure = QStringLiteral("no space left on the disk for %1").arg(state.PartPath);
        } else if (state.WriteFailed)
            failure = QStringLiteral("cannot write %1").arg(state.PartPath);
        else
            failure = CurlError(code, errorBuffer);
    } else if (!whole) {
        failure = QStringLiteral("%1 of %2 bytes arrived").arg(state.Total).arg(state.Size);
    } else if (state.Sha && state.Sha->Finish() != *request.ExpectedSha256) {
        QFile::remove(state.PartPath);
        why = TDownloadRefusal::HashDiffers;
        failure = QStringLiteral("the SHA-256 is not the one the update info gives");
    } else if (state.Signature && !state.Signature->Finish()) {
        QFile::remove(state.PartPath);
        why = TDownloadRefusal::SignatureWrong;
        failure = QStringLiteral("the signature does not hold for the file and the public key");
    } else if (request.CheckUpdateFile) {
        const patch::TUpdateFileCheck check =
            patch::CheckUpdateFile(QFile::encodeName(state.PartPath).toStdString(),
                                   QFile::encodeName(part.absolutePath()).toStdString(), cancel);
        if (check.Code == patch::TUpdateFileCheck::kStopped) {
            failure = QStringLiteral("stopped while the file was checked"); // the whole part stays
        } else if (check.Code == patch::TUpdateFileCheck::kNoRoom) {
            why = TDownloadRefusal::DiskFull; // not judged: the whole part stays for the next try
            failure = QString::fromStdString(check.Reason);
        } else if (!check.Ok()) {
            damaged = true;
            // Its bytes cannot be trusted, so the next run must not build on them.
            QFile::remove(state.PartPath);
            failure = QStringLiteral("damaged update file (code %1): %2")
                          .arg(check.Code)
                          .arg(QString::fromStdString(check.Reason));
        }
    }
    if (failure.isEmpty() && !MovePartIntoPlace(state.PartPath, request.LocalFile))
        failure = QStringLiteral("cannot rename %1 to %2").arg(state.PartPath, request.LocalFile);
    if (failure.isEmpty())
        return true;
    if (why == TDownloadRefusal::None) {
        if (code != CURLE_OK && !state.CreateFailed && !state.WriteFailed)
            cause.Cause = CauseOfCurl(code);
        else if (!whole && code == CURLE_OK)
            cause.Cause = TFailureCause::Broken;
        else if (damaged)
            cause.Cause = TFailureCause::Damaged;
    }

    // What arrived stays for the next run, unless there is nothing to build on.
    if (state.Opened && (!resumable || QFileInfo(state.PartPath).size() == 0))
        QFile::remove(state.PartPath);
    return refuse(why, failure);
}

} // namespace updater
