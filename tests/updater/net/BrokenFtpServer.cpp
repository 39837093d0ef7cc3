/*
 * Plays a scripted FTP server to one client so that a download can fail after a chosen number of
 * bytes. The constructor opens the listening socket before it starts the thread, so the port is
 * known once it returns. The thread answers commands line by line; EPSV opens a data listener,
 * which the next RETR accepts on and closes. The test and the thread share the stop flag and,
 * under a lock, the command log.
 */
#include "BrokenFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Binds to port 0, so the kernel picks a free port, and reads the number back with getsockname.
// The caller owns the returned descriptor.
int ListenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits up to five seconds for a connection.
int AcceptWithin(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return -1;
    return ::accept(listenFd, nullptr, nullptr);
}

void Send(int fd, const std::string& text) {
    (void)!::write(fd, text.data(), text.size());
}

// Reads single bytes so that nothing behind the line end is taken from the socket: "USER x\r\n"
// gives "USER x". False means five seconds without a byte, or a closed or failed connection.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        if (::read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return true;
}

} // namespace

BrokenFtpServer::BrokenFtpServer(int64_t size, int64_t sent, TAfterSent after)
    : m_size(size), m_sent(sent), m_after(after) {
    m_listen = ListenLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

BrokenFtpServer::~BrokenFtpServer() {
    // The listener is closed only after the join, because Serve accepts on it. The join can last
    // until a running five-second wait ends.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::string BrokenFtpServer::Commands() const {
    const std::lock_guard<std::mutex> hold(m_commandsLock);
    return m_commands;
}

void BrokenFtpServer::Serve() {
    const int control = AcceptWithin(m_listen);
    if (control < 0)
        return;
    Send(control, "220 broken test server\r\n");
    int dataListen = -1;
    std::string line;
    while (!m_stop && ReadLine(control, line)) {
        // Without a blank, find gives npos and substr takes the whole line, so a bare "QUIT" is
        // its own verb.
        const std::string verb = line.substr(0, line.find(' '));
        {
            const std::lock_guard<std::mutex> hold(m_commandsLock);
            m_commands += (verb == "PASS" ? std::string("PASS") : line) + "\n";
        }
        if (verb == "USER") {
            Send(control, "331 password please\r\n");
        } else if (verb == "PASS") {
            Send(control, "230 logged in\r\n");
        } else if (verb == "PWD") {
            Send(control, "257 \"/\"\r\n");
        } else if (verb == "CWD") {
            Send(control, "250 ok\r\n");
        } else if (verb == "TYPE") {
            Send(control, "200 ok\r\n");
        } else if (verb == "SIZE") {
            Send(control, "213 " + std::to_string(m_size) + "\r\n");
        } else if (verb == "MDTM") {
            Send(control, "213 20240305140708\r\n");
        } else if (verb == "REST") {
            Send(control, "350 ok\r\n");
        } else if (verb == "EPSV") {
            uint16_t dataPort = 0;
            dataListen = ListenLoopback(dataPort);
            Send(control, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)\r\n");
        } else if (verb == "RETR") {
            Send(control, "150 here it comes\r\n");
            const int data = AcceptWithin(dataListen);
            if (data >= 0) {
                std::vector<char> bytes(size_t(m_sent), 'x');
                Send(data, std::string(bytes.begin(), bytes.end()));
                if (m_after == TAfterSent::Stall) {
                    // Until the client closes the control connection.
                    pollfd p{control, POLLIN, 0};
                    char c;
                    // A poll result of 0 is a 100 ms tick after which m_stop is looked at again.
                    // Bytes that arrive are dropped; the read of 0 at the client's close ends the
                    // loop.
                    while (!m_stop && (::poll(&p, 1, 100) == 0 || ::read(control, &c, 1) > 0)) {
                    }
                }
                ::close(data);
            }
            ::close(dataListen);
            dataListen = -1;
            Send(control, "426 connection closed; transfer aborted\r\n");
        } else if (verb == "QUIT") {
            Send(control, "221 bye\r\n");
            break;
        } else {
            // PASV lands here too, so a client has to use EPSV to get a data connection.
            Send(control, "502 not here\r\n");
        }
    }
    if (dataListen >= 0)
        ::close(dataListen);
    ::close(control);
}
