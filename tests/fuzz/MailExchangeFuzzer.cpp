// The error report's whole POP3/SMTP exchange against a scripted peer on
// loopback that answers every connection and every command line with the next
// reply of the input, whatever was asked. The exchange must end, within its
// time-outs (a hang shows as a libFuzzer time-out), in success or in one
// failure with a reason; success only after the peer was given the login and
// the whole message.
//
// Input: 1 byte options, then the replies, separated by NUL bytes.
//   bit 0  SMTP AUTH credentials are set
//   bit 1  once the replies run out, the peer closes the connection (else it
//          stays silent until the client gives up)
//   bit 2  STLS and STARTTLS are asked for; after agreeing, the peer sends the
//          next reply at once in place of a TLS handshake
//   bit 3  once the replies run out, the exchange is told to stop, as when the
//          window closes
#include "ReportExchange.h"
#include "ReportMessage.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace orvelta::mail;

namespace {

constexpr int kTimeoutMs = 150;

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

struct TListeners {
    int Fd[2];
    std::uint16_t Port[2];
    TListeners() : Fd{Listen(Port[0]), Listen(Port[1])} {}
};

// Index 0 is the POP3 side, 1 the SMTP side.
class TScriptedPeer {
public:
    TScriptedPeer(const TListeners& listeners, std::vector<std::string> replies, std::uint8_t options,
                  std::atomic<bool>& abort)
        : m_listeners(listeners), m_replies(std::move(replies)), m_options(options), m_abort(abort) {}

    void Run() {
        for (;;) {
            std::vector<pollfd> fds = {{m_listeners.Fd[0], POLLIN, 0}, {m_listeners.Fd[1], POLLIN, 0}};
            for (const TConnection& c : m_connections)
                fds.push_back({c.Fd, POLLIN, 0});
            const bool stopping = m_stop.load();
            ::poll(fds.data(), fds.size(), stopping ? 0 : 5);
            for (int side = 0; side < 2; ++side) {
                if (fds[std::size_t(side)].revents & POLLIN)
                    Accept(side);
            }
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (fds.size() > i + 2 && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                    Read(m_connections[i]);
            }
            std::erase_if(m_connections, [](const TConnection& c) { return c.Fd < 0; });
            if (stopping)
                break;
        }
        for (TConnection& c : m_connections)
            ::close(c.Fd);
    }

    void Stop() { m_stop = true; }

    std::string Received[2];
    std::vector<std::string> Sent;

private:
    struct TConnection {
        int Fd;
        int Side;
        std::string Buffer;
        bool InData = false;
    };

    void Accept(int side) {
        for (;;) {
            const int fd = ::accept4(m_listeners.Fd[side], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_connections.push_back({fd, side, {}});
            SendNext(m_connections.back());
        }
    }

    void Read(TConnection& c) {
        char chunk[4096];
        const ssize_t n = ::recv(c.Fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            Close(c);
            return;
        }
        Received[c.Side].append(chunk, std::size_t(n));
        c.Buffer.append(chunk, std::size_t(n));
        for (;;) {
            if (c.InData) {
                const std::size_t end = c.Buffer.find("\r\n.\r\n");
                if (end == std::string::npos)
                    return;
                c.Buffer.erase(0, end + 5);
                c.InData = false;
                SendNext(c);
                continue;
            }
            const std::size_t lf = c.Buffer.find("\r\n");
            if (lf == std::string::npos || c.Fd < 0)
                return;
            const std::string line = c.Buffer.substr(0, lf);
            c.Buffer.erase(0, lf + 2);
            const std::string reply = SendNext(c);
            if (line == "DATA" && reply.starts_with("354"))
                c.InData = true;
            if ((line == "STLS" || line == "STARTTLS") && !reply.empty())
                SendNext(c);
        }
    }

    std::string SendNext(TConnection& c) {
        if (c.Fd < 0)
            return {};
        if (m_next >= m_replies.size()) {
            if (m_options & 8)
                m_abort = true;
            if (m_options & 2)
                Close(c);
            return {};
        }
        const std::string& reply = m_replies[m_next++];
        Sent.push_back(reply);
        (void)::send(c.Fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return reply;
    }

    void Close(TConnection& c) {
        if (c.Fd >= 0)
            ::close(c.Fd);
        c.Fd = -1;
    }

    const TListeners& m_listeners;
    std::vector<std::string> m_replies;
    std::size_t m_next = 0;
    std::uint8_t m_options;
    std::atomic<bool>& m_abort;
    std::atomic<bool> m_stop{false};
    std::vector<TConnection> m_connections;
};

// Connections the last run left unaccepted are taken and closed.
void DrainListeners(const TListeners& listeners) {
    for (int fd : listeners.Fd) {
        for (int client; (client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(client);
    }
}

bool ContainsInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos)
            return false;
        at += part.size();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const TListeners listeners;
    const std::uint8_t options = data[0];
    std::vector<std::string> replies(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            replies.emplace_back();
        else
            replies.back() += char(data[i]);
    }

    TReportSettings settings;
    settings.ReportMailHost = QStringLiteral("127.0.0.1");
    settings.ReportPopUser = QStringLiteral("report");
    settings.ReportPopPassword = QStringLiteral("pop-secret-4711");
    settings.ReportSender = QStringLiteral("report@example.org");
    settings.ReportSenderName = QStringLiteral("Orvelta");
    settings.ReportRecipient = QStringLiteral("support@example.org");
    settings.PopPort = listeners.Port[0];
    settings.SmtpPort = listeners.Port[1];
    settings.StartTls = (options & 4) != 0;
    if (options & 1) {
        settings.SmtpUser = QStringLiteral("sender");
        settings.SmtpPassword = QStringLiteral("smtp-secret-0815");
    }
    settings.TimeoutMs = kTimeoutMs;
    const QByteArray message = "Subject: report\r\n\r\n.first line\r\nsecond line\r\n";

    DrainListeners(listeners);
    std::atomic<bool> abort{false};
    TScriptedPeer peer(listeners, replies, options, abort);
    std::thread peerThread([&] { peer.Run(); });
    std::vector<int> progress;
    const TExchangeResult result = RunReportExchange(
        settings, message, [&](int percent) { progress.push_back(percent); }, abort);
    peer.Stop();
    peerThread.join();

    // One outcome: success without a reason, or a failure with one.
    if (result.Ok == !result.Detail.isEmpty())
        std::abort();
    // Progress goes up in tenths, and reaches 100 before a success.
    for (std::size_t i = 0; i < progress.size(); ++i) {
        if (progress[i] != int(i + 1) * 10)
            std::abort();
    }
    if (result.Ok && progress.size() != 10)
        std::abort();
    // A success needs the POP3 login and the whole message handed to the peer.
    if (result.Ok &&
        (!ContainsInOrder(peer.Received[0], {"USER report\r\n", "PASS pop-secret-4711\r\n"}) ||
         !ContainsInOrder(peer.Received[1], {"MAIL FROM:<report@example.org>", "RCPT TO:<support@example.org>",
                                             "DATA\r\n", DotStuff(message).toStdString()})))
        std::abort();
    // The reason never holds a password, unless the peer itself wrote it.
    for (const QString& secret : {settings.ReportPopPassword, settings.SmtpPassword}) {
        bool echoed = false;
        for (const std::string& reply : peer.Sent)
            echoed = echoed || QByteArray::fromStdString(reply).contains(secret.toLatin1());
        if (!secret.isEmpty() && !echoed && result.Detail.contains(secret))
            std::abort();
    }
    return 0;
}
