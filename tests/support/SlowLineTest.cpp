// The slow line's own figures: what the tests that run through it rely on.
#include "SlowLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace test;
using TClock = std::chrono::steady_clock;

namespace {

int64_t MsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// Accepts one connection, sends bytes, echoes one line, and keeps the connection until the client closes.
class TOneShotServer {
public:
    // Listens before the constructor returns, so a client can connect even if the thread has not
    // reached accept() yet.
    explicit TOneShotServer(std::string bytes) : m_bytes(std::move(bytes)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            (void)!::send(fd, m_bytes.data(), m_bytes.size(), MSG_NOSIGNAL);
            char buffer[4096];
            // What the client sends is discarded. The loop ends on a FIN or an error, so the
            // server never closes first.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still waiting in accept(). One that already serves a connection
    // ends only when its peer closes, so join() waits for that.
    ~TOneShotServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    std::string m_bytes;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Blocks until the handshake is done, including the wait for a SYN retry. A failure is recorded in
// the test, but the socket is returned all the same.
int Connect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

struct TReceived {
    std::string Bytes;
    // Milliseconds since Receive() was called, not since the connect; -1 when no byte came.
    int64_t FirstByteMs = -1, LastByteMs = -1;
    bool Reset = false;
    bool Closed = false; // an orderly end; neither: silence until the wait ended
};

// Times are counted from start: for a lower bound on a delay, a moment before
// the connect, so that a thread the machine runs late never shortens it.
TReceived Receive(int fd, size_t want, int quietMs, TClock::time_point start = TClock::now()) {
    TReceived r;
    while (r.Bytes.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, quietMs) == 0)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            r.Reset = errno == ECONNRESET;
            break;
        }
        if (n == 0) {
            r.Closed = true;
            break;
        }
        if (r.Bytes.empty())
            r.FirstByteMs = MsSince(start);
        r.LastByteMs = MsSince(start);
        r.Bytes.append(buffer, static_cast<size_t>(n));
    }
    return r;
}

} // namespace

TEST(SlowLine, DelaysThrottlesAndPassesEveryByte) {
    const std::string payload(10000, 'x');
    const struct {
        const char* what;
        TSlowLineOptions options;
        int64_t minFirstMs, minLastMs;
    } cases[] = {
        {"latency", {.LatencyMs = 300}, 300, 300},
        {"5000 bytes/s", {.BytesPerSecond = 5000}, 0, 1800},
        {"dial-up", DialUpLine(), 250, 1900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TOneShotServer server(payload);
        TSlowLine line(server.Port(), c.options);
        const TClock::time_point start = TClock::now();
        const int fd = Connect(line.Port());
        const TReceived r = Receive(fd, payload.size(), 5000, start);
        ::close(fd);
        EXPECT_EQ(r.Bytes, payload);
        EXPECT_GE(r.FirstByteMs, c.minFirstMs);
        EXPECT_GE(r.LastByteMs, c.minLastMs);
    }
}

TEST(SlowLine, AHeldConnectCompletesAtTheClientsSynRetry) {
    TOneShotServer server("hello");
    // The 200 ms hold drops the first SYN but is over before the retry at about 1 s. The next
    // retry would come about 3 s after the start, hence the upper bound of 2900 below.
    TSlowLine line(server.Port(), {.ConnectDelayMs = 200});
    const TClock::time_point start = TClock::now();
    const int fd = Connect(line.Port());
    const int64_t connectMs = MsSince(start);
    EXPECT_GE(connectMs, 900);  // Linux retries a SYN after 1 s
    EXPECT_LT(connectMs, 2900); // ... and the line took it then
    EXPECT_EQ(Receive(fd, 5, 2000).Bytes, "hello");
    ::close(fd);
}

TEST(SlowLine, CutsAtTheChosenByte) {
    const std::string payload(3000, 'y');
    const struct {
        const char* what;
        TSlowLineOptions::TCut cut;
        int64_t at;
        bool reset;
    } cases[] = {
        {"silent after 1000", TSlowLineOptions::TCut::Silent, 1000, false},
        {"reset after 1000", TSlowLineOptions::TCut::Reset, 1000, true},
        {"silent from the start", TSlowLineOptions::TCut::Silent, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TOneShotServer server(payload);
        TSlowLine line(server.Port(), {.LatencyMs = 50, .Cut = c.cut, .CutAtByte = c.at});
        const int fd = Connect(line.Port());
        // What passes before the cut, however long a busy machine takes for it;
        // then nothing more: silence for a while, or the reset.
        const TReceived before = Receive(fd, size_t(c.at), 5000);
        const TReceived after = Receive(fd, payload.size(), 700);
        ::close(fd);
        EXPECT_EQ(before.Bytes.size(), size_t(c.at));
        EXPECT_EQ(after.Bytes, "");
        EXPECT_EQ(after.Reset, c.reset);
        EXPECT_FALSE(after.Closed);
    }
}
