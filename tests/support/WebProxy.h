#pragma once
// A web proxy for tests, on loopback: it tunnels "CONNECT host:port" requests
// and forwards plain "GET http://host:port/path" requests, as a proxy of a
// company network does, and records what went through it, so a test can tell
// whether a transfer used it and whether its bytes were in the clear there.
// It runs its own threads on plain sockets; the code under test may block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test {

class TWebProxy {
public:
    // Listens on 127.0.0.1, on a free port. With refuseTunnels, every CONNECT
    // is answered "403 Forbidden", as by a proxy that tunnels only to port 443.
    // Throws std::runtime_error when it cannot listen.
    explicit TWebProxy(bool refuseTunnels = false);
    ~TWebProxy();
    TWebProxy(const TWebProxy&) = delete;
    TWebProxy& operator=(const TWebProxy&) = delete;

    uint16_t Port() const;
    // "http://127.0.0.1:PORT", for http_proxy and its kin.
    std::string Address() const;
    // The first line of every request, in order: "CONNECT 127.0.0.1:2121 HTTP/1.1",
    // "GET http://127.0.0.1:8080/info.txt HTTP/1.1".
    std::vector<std::string> Requests() const;
    // Everything the clients sent into the tunnels and through forwarded
    // requests after the request itself (the first MiB).
    std::string ClientBytes() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m;
};

} // namespace test
