/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which reads
 * the request head, connects to the named server and then passes bytes both ways. The acceptor,
 * the sessions and the test's thread share the record of requests and client bytes, the thread
 * list and the socket list, all under one mutex. Sessions only shut their sockets down; the
 * destructor closes them once every thread has ended, so a descriptor in the list cannot be reused
 * for something else while a thread may still touch it.
 */
#include "WebProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test {

namespace {

constexpr std::size_t kMaxRecorded = 1024 * 1024;

// Setting fd to -1 makes a second call harmless and lets ConnectTo go on to the next address.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// send() may take only part of the data, so the rest is offered again until nothing is left.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the test program.
bool SendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= std::size_t(sent);
    }
    return true;
}

// A TCP connection to host:port (a name or an address); -1 when it fails.
int ConnectTo(const std::string& host, const std::string& port) {
    // A name can resolve to several addresses; they are tried in the resolver's order until one
    // connects.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0)
            CloseFd(fd);
    }
    ::freeaddrinfo(found);
    return fd;
}

// "host:port", "[v6]:port" -> host and port; the port is def when missing.
void SplitHostPort(const std::string& text, std::string& host, std::string& port, const std::string& def) {
    // The last colon separates the port unless it lies inside brackets: "[::1]:2121" gives "::1"
    // and "2121", while "[::1]" has its last colon before the bracket and gets def.
    std::size_t colon = text.rfind(':');
    const std::size_t bracket = text.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        colon = std::string::npos;
    host = text.substr(0, colon);
    port = colon == std::string::npos ? def : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
}

} // namespace

// Lock guards Sessions, Open, Requests and ClientBytes. RefuseTunnels, Listener and Port are set
// before the acceptor starts and stay unchanged while threads run, so they are read without it.
struct TWebProxy::TImpl {
    bool RefuseTunnels = false;
    int Listener = -1;
    uint16_t Port = 0;
    std::atomic<bool> Stopping{false};
    std::thread Acceptor;
    mutable std::mutex Lock;
    std::vector<std::thread> Sessions;
    std::vector<int> Open; // every socket of a session, closed at the end
    std::vector<std::string> Requests;
    std::string ClientBytes;

    void Track(int fd) {
        std::lock_guard<std::mutex> g(Lock);
        Open.push_back(fd);
    }
    void RecordClient(const char* data, std::size_t n) {
        std::lock_guard<std::mutex> g(Lock);
        // Appends only what still fits: with 1048000 bytes kept, a block of 16384 adds 576. Once
        // full, it adds nothing, and the relay goes on.
        ClientBytes.append(data, std::min(n, kMaxRecorded - std::min(kMaxRecorded, ClientBytes.size())));
    }

    void Accept() {
        while (!Stopping) {
            const int client = ::accept(Listener, nullptr, nullptr);
            if (client < 0)
                return; // the listener was shut down
            Track(client);
            // The new thread may need Lock at once; it then waits until the entry is in Sessions.
            std::lock_guard<std::mutex> g(Lock);
            Sessions.emplace_back([this, client] { Serve(client); });
        }
    }

    // Passes bytes both ways until one side closes; the client's are recorded.
    void Relay(int client, int server) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        while (!Stopping) {
            // The 200 ms limit makes an idle relay look at Stopping again.
            if (::poll(fds, 2, 200) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or error is also read, so that recv() reports the end and the relay
                // returns.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                // Recorded before it is passed on, so a test that sees the server react to these
                // bytes finds them in ClientBytes().
                if (i == 0)
                    RecordClient(buffer, std::size_t(n));
                if (!SendAll(fds[1 - i].fd, buffer, std::size_t(n)))
                    return;
            }
        }
    }

    // A session ends with both its connections shut down, so each peer sees
    // the end; the sockets themselves are closed with the proxy.
    void Serve(int client) {
        // Handle sets this by reference, so the server's socket is known here whichever way Handle
        // returns.
        int server = -1;
        Handle(client, server);
        ::shutdown(client, SHUT_RDWR);
        if (server >= 0)
            ::shutdown(server, SHUT_RDWR);
    }

    void Handle(int client, int& server) {
        // The request and its headers, up to the empty line.
        std::string head;
        char c;
        // Read byte by byte so that nothing after the empty line is taken: those bytes belong to
        // the tunnel or the body and must reach Relay.
        while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
            if (::recv(client, &c, 1, 0) != 1)
                return;
            head += c;
        }
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            // Noted before anything is checked, so refused tunnels and failed connections show up
            // in Requests() too.
            std::lock_guard<std::mutex> g(Lock);
            Requests.push_back(line);
        }
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos)
            return;
        const std::string method = line.substr(0, sp1);
        const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string host, port;
        if (method == "CONNECT") {
            if (RefuseTunnels) {
                const std::string no = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
                SendAll(client, no.data(), no.size());
                return;
            }
            SplitHostPort(target, host, port, "443");
            server = ConnectTo(host, port);
            const std::string answer =
                server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
            if (server >= 0)
                Track(server);
            // The 502 has to go out before the missing server ends the session.
            if (!SendAll(client, answer.data(), answer.size()) || server < 0)
                return;
            Relay(client, server);
            return;
        }
        // "GET http://host:port/path HTTP/1.1": the server gets "GET /path", and
        // the connection ends with the answer.
        const std::string scheme = "http://";
        if (target.compare(0, scheme.size(), scheme) != 0)
            return;
        const std::size_t slash = target.find('/', scheme.size());
        SplitHostPort(target.substr(scheme.size(), slash - scheme.size()), host, port, "80");
        server = ConnectTo(host, port);
        if (server < 0)
            return;
        Track(server);
        // The text from sp2 on still has its leading space, as in " HTTP/1.1".
        std::string forwarded = method + " " + (slash == std::string::npos ? "/" : target.substr(slash)) +
                                line.substr(sp2) + "\r\nConnection: close";
        std::size_t at = head.find("\r\n") + 2;
        while (at < head.size()) {
            const std::size_t end = head.find("\r\n", at);
            const std::string header = head.substr(at, end - at);
            at = end + 2;
            // The empty header is the end of the head, written again after the loop. The client's
            // own Connection line would contradict the "close" added above, and Proxy- lines are
            // meant for the proxy alone.
            if (header.empty() || header.rfind("Proxy-", 0) == 0 || header.rfind("Connection:", 0) == 0)
                continue;
            forwarded += "\r\n" + header;
        }
        forwarded += "\r\n\r\n";
        if (SendAll(server, forwarded.data(), forwarded.size()))
            Relay(client, server);
    }
};

TWebProxy::TWebProxy(bool refuseTunnels) : m(std::make_unique<TImpl>()) {
    m->RefuseTunnels = refuseTunnels;
    m->Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0; // a free port
    socklen_t len = sizeof addr;
    // getsockname() tells which port the system chose for port 0.
    if (m->Listener < 0 || ::bind(m->Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m->Listener, 16) != 0 || ::getsockname(m->Listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // A constructor that throws gets no destructor call, so the listener is closed here; no
        // thread runs yet.
        CloseFd(m->Listener);
        throw std::runtime_error(std::string("web proxy: cannot listen: ") + std::strerror(errno));
    }
    m->Port = ntohs(addr.sin_port);
    // Started last, when the listener and all fields the thread reads are ready.
    m->Acceptor = std::thread([this] { m->Accept(); });
}

TWebProxy::~TWebProxy() {
    // The order matters: shutting the listener down wakes accept(), and once the acceptor is
    // joined, Sessions can no longer grow while it is walked below.
    m->Stopping = true;
    ::shutdown(m->Listener, SHUT_RDWR);
    m->Acceptor.join();
    {
        // Shutting the sockets down wakes sessions blocked in recv() or send(). The lock ends
        // before the joins, because a session may need it to finish.
        std::lock_guard<std::mutex> g(m->Lock);
        for (int fd : m->Open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m->Sessions)
        t.join();
    for (int& fd : m->Open)
        CloseFd(fd);
    CloseFd(m->Listener);
}

uint16_t TWebProxy::Port() const {
    return m->Port;
}

std::string TWebProxy::Address() const {
    return "http://127.0.0.1:" + std::to_string(m->Port);
}

// Returns a copy made under the lock, so the test can look at it while sessions go on recording.
std::vector<std::string> TWebProxy::Requests() const {
    std::lock_guard<std::mutex> g(m->Lock);
    return m->Requests;
}

std::string TWebProxy::ClientBytes() const {
    std::lock_guard<std::mutex> g(m->Lock);
    return m->ClientBytes;
}

} // namespace test
