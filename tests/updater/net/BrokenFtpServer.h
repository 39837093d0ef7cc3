#pragma once
// A one-connection FTP server on loopback that announces a file of Size bytes and
// breaks the data connection after Sent of them, for the failures vsftpd cannot
// be made to show on demand: a transfer torn in the middle, or (Stall) one that
// stops sending after Sent bytes and waits until the client goes away.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class BrokenFtpServer {
public:
    enum class TAfterSent { Break, Stall };
    BrokenFtpServer(int64_t size, int64_t sent, TAfterSent after = TAfterSent::Break);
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
    TAfterSent m_after;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Appended by the server's thread while the test may read it.
    mutable std::mutex m_commandsLock;
    std::string m_commands;
};
