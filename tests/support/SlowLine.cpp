/*
 * Relays TCP connections through one background thread that delays, throttles and cuts what
 * passes. The constructor opens the listener and starts Run(), which alternates Step() with a
 * poll() on the wake pipe, the listener and both sockets of each connection. Step() accepts
 * connections, then lets Read() queue incoming bytes with a due time and Write() send those whose
 * time has come. Once the thread runs, the connections and the plug belong to it without a lock;
 * callers read the fixed port and atomic counters, and the destructor joins the thread before it
 * touches the rest.
 */
#include "SlowLine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {

using TClock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The 300 ms hold is over well before a client's first SYN retry at about 1 s, so one lost SYN is
// the whole cost of a connect.
TSlowLineOptions DialUpLine() {
    TSlowLineOptions o;
    o.ConnectDelayMs = 300;
    o.LatencyMs = 250;
    o.BytesPerSecond = 5000;
    return o;
}

namespace {

constexpr int kBacklog = 16;

sockaddr_in Address(const std::string& host, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("slow line: not an IPv4 address: " + host);
    return a;
}

// Non-blocking because one thread serves every connection: a call that waited on one socket would
// stall the others.
int NonBlockingSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("slow line: socket: ") + std::strerror(errno));
    return fd;
}

// Closes with RST instead of FIN.
void Reset(int fd) {
    // Linger switched on with a time of zero makes close() drop unsent data and send the RST at
    // once.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// Bytes that are to be sent together once Due has come. Due never decreases from the front of a
// queue to its back, so looking at the front piece is enough.
struct TPiece {
    TClock::time_point Due;
    std::string Bytes; // empty: the sender closed its side
};

// One direction of a connection.
struct TDirection {
    std::deque<TPiece> Queue;
    size_t Queued = 0;
    // Due time of the last data piece queued. The next piece is spaced from it, and the end marker
    // may not come before it.
    TClock::time_point LastDue{};
    std::string Out; // due, not yet taken by the receiver
    // An end of stream passes in three steps: read from the sender, due after the latency, then
    // written as a shutdown once Out is empty. Each direction ends on its own, so a half-closed
    // connection still carries the other one.
    bool ReadEof = false;
    bool EofDue = false;
    bool WroteEof = false;
    int64_t Read = 0;
};

struct TConnection {
    int Client = -1;
    int Server = -1;
    bool ServerConnected = false;
    TDirection Up, Down;
    bool CutReached = false;
    bool Closed = false;
};

} // namespace

struct TSlowLine::TImpl {
    TSlowLineOptions Options;
    sockaddr_in Target{};
    sockaddr_in ListenAddress{};
    int Listener = -1;
    uint16_t Port = 0;
    // The destructor writes to this pipe to get the thread out of a poll() that may have no
    // timeout.
    int Wake[2] = {-1, -1};
    std::thread Thread;
    std::atomic<bool> Stop{false};
    std::atomic<int> Accepted{0};
    std::atomic<int64_t> Down{0}, Up{0};

    // The plug that fills the accept queue while a connect is held.
    int Plug = -1;
    // Local port of the plug, by which AcceptAll() tells it from a client; 0 when there is none to
    // expect.
    uint16_t PlugPort = 0;
    TClock::time_point HoldUntil{};
    std::list<TConnection> Connections;

    // About 50 ms worth of bytes, so a limited line flows in small steps: 5000 bytes/s gives
    // pieces of 250. The lower bound of 1 keeps rates under 20 bytes/s from giving empty pieces,
    // which would read as end markers.
    size_t PieceSize() const {
        return Options.BytesPerSecond > 0 ? std::max<size_t>(1, std::min(4096, Options.BytesPerSecond / 20)) : 65536;
    }
    size_t ReadAhead() const { return Options.BytesPerSecond > 0 ? std::max(4096, Options.BytesPerSecond) : (1 << 20); }

    // A call while the plug is in place just moves the end of the hold; a second plug is not
    // opened.
    void Hold(TClock::time_point now) {
        if (Options.ConnectDelayMs <= 0)
            return;
        HoldUntil = now + milliseconds(Options.ConnectDelayMs);
        if (Plug >= 0)
            return;
        ::listen(Listener, 0);
        // With a backlog of 0 Linux still queues one completed connection, and the plug is there
        // to take that place.
        Plug = NonBlockingSocket();
        ::connect(Plug, reinterpret_cast<const sockaddr*>(&ListenAddress), sizeof ListenAddress);
        pollfd p{Plug, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(Plug, reinterpret_cast<sockaddr*>(&local), &len);
        PlugPort = ntohs(local.sin_port);
    }

    void Unplug() {
        ::listen(Listener, kBacklog);
        ::close(Plug);
        Plug = -1;
    }

    void AcceptAll(TClock::time_point now) {
        for (;;) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(Listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The plug's own connection is neither relayed nor counted. Its port is forgotten at
            // once, since a later client may be given the same number.
            if (PlugPort != 0 && ntohs(peer.sin_port) == PlugPort) {
                ::close(fd);
                PlugPort = 0;
                continue;
            }
            ++Accepted;
            TConnection& c = Connections.emplace_back();
            c.Client = fd;
            c.Server = NonBlockingSocket();
            if (::connect(c.Server, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) == 0)
                c.ServerConnected = true;
            else if (errno != EINPROGRESS)
                Close(c, true);
            // A cut at byte 0 has to be marked here: Read() notices a cut only after it has
            // received something.
            if (Options.Cut != TSlowLineOptions::TCut::None && Options.CutAtByte <= 0)
                c.CutReached = true;
            Hold(now);
        }
    }

    void Close(TConnection& c, bool reset) {
        if (c.Closed)
            return;
        for (int fd : {c.Client, c.Server}) {
            if (reset)
                Reset(fd);
            else
                ::close(fd);
        }
        c.Closed = true;
    }

    // Reads what the direction may take now from fd and queues it.
    void Read(TConnection& c, TDirection& d, int fd, bool downstream, TClock::time_point now) {
        // Only the direction the cut counts is limited to CutAtByte; the other one stops when
        // CutReached is set.
        const bool counted = Options.Cut != TSlowLineOptions::TCut::None && downstream == Options.CutCountsDownstream;
        while (!d.ReadEof && !c.CutReached && d.Queued < ReadAhead()) {
            char buffer[4096];
            size_t want = std::min(sizeof buffer, ReadAhead() - d.Queued);
            // Never asks for more than is left before the cut: with a cut at 1000 and 600 read,
            // want is at most 400. It stays above 0 because the loop ends at the cut, so a result
            // of 0 from recv() does mean the end of the stream.
            if (counted)
                want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), Options.CutAtByte - d.Read));
            const ssize_t n = ::recv(fd, buffer, want, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (n <= 0) {
                d.ReadEof = true;
                // The end is delayed like data and may not overtake it: on a throttled line the
                // last piece can be due much later than now plus the latency.
                d.Queue.push_back({std::max(now + milliseconds(Options.LatencyMs), d.LastDue), {}});
                return;
            }
            d.Read += n;
            for (ssize_t at = 0; at < n;) {
                const size_t size = std::min<size_t>(PieceSize(), static_cast<size_t>(n - at));
                TClock::time_point due = now + milliseconds(Options.LatencyMs);
                // A piece is due after the latency or after its own sending time has passed since
                // the previous piece, whichever is later. At 5000 bytes/s, 250 bytes take 250 *
                // 1000000 / 5000 = 50000 microseconds. After a pause the latency decides again, so
                // idle time earns no burst.
                if (Options.BytesPerSecond > 0)
                    due = std::max(due, d.LastDue + microseconds(int64_t(size) * 1000000 / Options.BytesPerSecond));
                d.LastDue = due;
                d.Queue.push_back({due, std::string(buffer + at, size)});
                d.Queued += size;
                at += static_cast<ssize_t>(size);
            }
            if (counted && d.Read >= Options.CutAtByte)
                c.CutReached = true;
        }
    }

    // Moves due pieces to the receiver. False when the receiver is gone.
    bool Write(TDirection& d, int fd, std::atomic<int64_t>& passed, TClock::time_point now) {
        while (!d.Queue.empty() && d.Queue.front().Due <= now) {
            TPiece& piece = d.Queue.front();
            if (piece.Bytes.empty())
                d.EofDue = true;
            d.Out += piece.Bytes;
            d.Queued -= piece.Bytes.size();
            d.Queue.pop_front();
        }
        while (!d.Out.empty()) {
            const ssize_t n = ::send(fd, d.Out.data(), d.Out.size(), MSG_NOSIGNAL);
            // A full socket buffer is no failure: the rest stays in Out, and Run() polls for
            // POLLOUT. Other errors make Step() reset both sides.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            passed += n;
            d.Out.erase(0, static_cast<size_t>(n));
        }
        // Reached only with Out empty, so the FIN follows the last byte.
        if (d.EofDue && !d.WroteEof) {
            ::shutdown(fd, SHUT_WR);
            d.WroteEof = true;
        }
        return true;
    }

    // Work that needs no waiting; returns the next time something falls due.
    TClock::time_point Step(TClock::time_point now) {
        TClock::time_point next = TClock::time_point::max();
        if (Plug >= 0) {
            if (now >= HoldUntil)
                Unplug();
            else
                next = HoldUntil;
        }
        if (Plug < 0)
            AcceptAll(now);
        for (TConnection& c : Connections) {
            if (c.Closed)
                continue;
            if (!c.ServerConnected) {
                int error = 0;
                socklen_t len = sizeof error;
                pollfd p{c.Server, POLLOUT, 0};
                // A pending connect becomes writable when it has either succeeded or failed;
                // SO_ERROR tells which. The client was accepted before this is known, so it sees a
                // refusing target as a reset and not as a refused connect.
                if (::poll(&p, 1, 0) > 0) {
                    ::getsockopt(c.Server, SOL_SOCKET, SO_ERROR, &error, &len);
                    if (error != 0) {
                        Close(c, true);
                        continue;
                    }
                    c.ServerConnected = true;
                }
            }
            // Remembered so that the other direction is emptied once, in the step that reaches the
            // cut.
            const bool wasCut = c.CutReached;
            Read(c, c.Up, c.Client, false, now);
            if (c.ServerConnected)
                Read(c, c.Down, c.Server, true, now);
            if (c.CutReached && !wasCut) {
                // Nothing read after the cut passes; the counted direction keeps what came before it.
                TDirection& other = Options.CutCountsDownstream ? c.Up : c.Down;
                other.Queue.clear();
                other.Queued = 0;
                other.Out.clear();
            }
            // Client bytes may be queued while the server connect is pending; they are written
            // only after it succeeds. Write() stands before "&& alive" so that it runs even when
            // the other receiver is gone.
            bool alive = Write(c.Down, c.Client, Down, now);
            if (c.ServerConnected)
                alive = Write(c.Up, c.Server, Up, now) && alive;
            if (!alive) {
                Close(c, true);
                continue;
            }
            TDirection& counted = Options.CutCountsDownstream ? c.Down : c.Up;
            // The reset waits until send() has taken all the counted bytes kept from before the
            // cut. A silent cut skips this and leaves both sockets open.
            if (c.CutReached && Options.Cut == TSlowLineOptions::TCut::Reset && counted.Queue.empty() &&
                counted.Out.empty()) {
                Close(c, true);
                continue;
            }
            if (c.Up.WroteEof && c.Down.WroteEof) {
                Close(c, false);
                continue;
            }
            for (TDirection* d : {&c.Up, &c.Down})
                if (!d->Queue.empty())
                    next = std::min(next, d->Queue.front().Due);
        }
        // Closed connections are removed after the loop, which would otherwise lose its place in
        // the list.
        Connections.remove_if([](const TConnection& c) { return c.Closed; });
        return next;
    }

    void Run() {
        while (!Stop) {
            const TClock::time_point now = TClock::now();
            const TClock::time_point next = Step(now);
            std::vector<pollfd> fds{{Wake[0], POLLIN, 0}};
            if (Plug < 0)
                fds.push_back({Listener, POLLIN, 0});
            for (const TConnection& c : Connections) {
                short clientEvents = 0, serverEvents = 0;
                // POLLIN is requested only where Read() would take something. Otherwise unread
                // data would make poll() return at once, over and over; left in the kernel, it
                // slows the sender through TCP flow control.
                if (!c.CutReached) {
                    if (!c.Up.ReadEof && c.Up.Queued < ReadAhead())
                        clientEvents |= POLLIN;
                    if (!c.Down.ReadEof && c.Down.Queued < ReadAhead() && c.ServerConnected)
                        serverEvents |= POLLIN;
                }
                // An idle socket is nearly always writable, so POLLOUT is requested only with
                // bytes waiting or a connect pending.
                if (!c.Down.Out.empty())
                    clientEvents |= POLLOUT;
                if (!c.ServerConnected || !c.Up.Out.empty())
                    serverEvents |= POLLOUT;
                fds.push_back({c.Client, clientEvents, 0});
                fds.push_back({c.Server, serverEvents, 0});
            }
            int timeout = -1;
            // The cast drops fractions, so 1 ms is added: 49.6 ms left gives a timeout of 50, not
            // a wake-up just before the piece is due. A time already past gives 1.
            if (next != TClock::time_point::max())
                timeout = static_cast<int>(
                    std::max<int64_t>(1, std::chrono::duration_cast<milliseconds>(next - TClock::now()).count() + 1));
            ::poll(fds.data(), fds.size(), timeout);
        }
    }
};

TSlowLine::TSlowLine(uint16_t targetPort, const TSlowLineOptions& options, const std::string& listenHost,
                     uint16_t listenPort, const std::string& targetHost)
    : m(std::make_unique<TImpl>()) {
    m->Options = options;
    m->Target = Address(targetHost, targetPort);
    m->ListenAddress = Address(listenHost, listenPort);
    m->Listener = NonBlockingSocket();
    const int yes = 1;
    ::setsockopt(m->Listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(m->Listener, reinterpret_cast<const sockaddr*>(&m->ListenAddress), sizeof m->ListenAddress) != 0 ||
        ::listen(m->Listener, kBacklog) != 0) {
        // Taken before close(), which may change errno.
        const std::string error = std::strerror(errno);
        ::close(m->Listener);
        throw std::runtime_error("slow line: cannot listen on " + listenHost + ":" + std::to_string(listenPort) + ": " +
                                 error);
    }
    // Reads back the port the kernel chose when listenPort is 0; Hold() needs it to connect the
    // plug.
    socklen_t len = sizeof m->ListenAddress;
    ::getsockname(m->Listener, reinterpret_cast<sockaddr*>(&m->ListenAddress), &len);
    m->Port = ntohs(m->ListenAddress.sin_port);
    if (::pipe2(m->Wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("slow line: pipe");
    // Runs before the thread exists, so it needs no lock, and the hold begins before a caller can
    // learn the port.
    m->Hold(TClock::now());
    m->Thread = std::thread([this] { m->Run(); });
}

TSlowLine::~TSlowLine() {
    // Stop is set before the write, so the woken thread finds it. The byte is never read, so a
    // poll() entered later returns at once too.
    m->Stop = true;
    (void)!::write(m->Wake[1], "x", 1);
    m->Thread.join();
    for (TConnection& c : m->Connections)
        m->Close(c, true);
    if (m->Plug >= 0)
        ::close(m->Plug);
    ::close(m->Listener);
    ::close(m->Wake[0]);
    ::close(m->Wake[1]);
}

uint16_t TSlowLine::Port() const {
    return m->Port;
}

int TSlowLine::Connections() const {
    return m->Accepted;
}

int64_t TSlowLine::BytesDown() const {
    return m->Down;
}

int64_t TSlowLine::BytesUp() const {
    return m->Up;
}

} // namespace test
