#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvelta {

namespace {

// How long a second start waits for a running one that is too busy to take
// the connection at once.
constexpr int kConnectWaitMsec = 500;

bool SocketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Whether the process at the other end of fd runs as this user.
bool PeerIsThisUser(int fd) {
    ucred peer = {};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

// Connects to a copy of this program listening there; -1 when nobody listens,
// or when it is another user's process (the temporary folder is shared: a
// socket put in the way must not stop this start).
int ConnectTo(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!connected && (errno == EAGAIN || errno == EINPROGRESS)) {
        // The listener's queue is full: it is there, give it a moment.
        pollfd wait = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        connected = ::poll(&wait, 1, kConnectWaitMsec) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (connected && PeerIsThisUser(fd))
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& programDir, QObject* parent) : QObject(parent) {
    const QString folder =
        QDir(programDir).canonicalPath().isEmpty() ? QDir(programDir).absolutePath() : QDir(programDir).canonicalPath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_name = QStringLiteral("orvelta-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

TSingleInstance::~TSingleInstance() {
    if (m_listener < 0)
        return;
    delete m_notifier;
    ::close(m_listener);
    ::unlink(QFile::encodeName(SocketPath()).constData());
}

QString TSingleInstance::SocketPath() const {
    return QDir::tempPath() + QLatin1Char('/') + m_name;
}

bool TSingleInstance::Claim() {
    sockaddr_un address;
    if (!SocketAddress(SocketPath(), address))
        return true; // no socket to be had: run unguarded rather than not at all
    if (const int fd = ConnectTo(address); fd >= 0) {
        // Six bytes fit any socket buffer: the write does not wait.
        [[maybe_unused]] const ssize_t sent = ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
        ::close(fd);
        return false;
    }
    Listen();
    return true;
}

void TSingleInstance::Listen() {
    const QString path = SocketPath();
    // Nobody answers: a socket file left by a crashed run is stale.
    ::unlink(QFile::encodeName(path).constData());
    // Bound in a private folder, made user-only there and then moved into
    // place, so the socket is never reachable by others, not even for a moment.
    QByteArray scratch = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orvelta-XXXXXX"));
    if (!::mkdtemp(scratch.data()))
        return;
    const QByteArray bound = scratch + "/s";
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool ok = fd >= 0 && SocketAddress(QFile::decodeName(bound), address) &&
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::chmod(bound.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd, 16) == 0 &&
                    ::rename(bound.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(bound.constData());
    ::rmdir(scratch.constData());
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        return; // run unguarded
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSingleInstance::AcceptAll);
}

void TSingleInstance::AcceptAll() {
    // Every connection is a request to come forward; what it says is not needed.
    int peer;
    while ((peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        ::close(peer);
        emit ActivationRequested();
    }
}

} // namespace orvelta
