#pragma once
// A one-connection FTP server on loopback that announces a file of Size bytes and
// breaks the data connection after Sent of them, for the one failure vsftpd
// cannot be made to show on demand: a transfer torn in the middle.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class BrokenFtpServer {
public:
    BrokenFtpServer(int64_t size, int64_t sent);
    ~BrokenFtpServer();
    uint16_t Port() const { return m_port; }
    // The commands the client sent, one per line (PASS shown without its argument).
    std::string Commands() const;

private:
    void Serve();
    int m_listen = -1;
    uint16_t m_port = 0;
    int64_t m_size;
    int64_t m_sent;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_commands;
};
