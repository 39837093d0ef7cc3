#pragma once
// A slow line for tests: a TCP relay on loopback that makes a nearby server look
// like one at the far end of a dial-up line. It runs its own thread on plain
// sockets, so the code under test may block on its side or run an event loop.
//
//   client --> 127.0.0.x:Port() --[delay, bandwidth, cut]--> target
//
// - Connect delay: while a connection is held, the listener's accept queue is
//   kept full by a plug connection of the line's own, so the kernel drops the
//   client's SYN and the client's TCP stack tries again (on Linux after 1 s,
//   then 3 s, ...), as when a line loses the first SYN.
// - Every chunk is passed on LatencyMs after it arrived (one way; a round trip
//   costs twice that), cut into pieces that leave no faster than BytesPerSecond.
// - Cut: after CutAtByte bytes in one direction, the line either goes silent
//   (both sockets stay open, nothing more passes either way) or resets both
//   connections (RST).
// A relay reads ahead at most about a second of its bandwidth, so a fast sender
// is held back as it would be by a slow modem.
#include <cstdint>
#include <memory>
#include <string>

namespace test {

struct TSlowLineOptions {
    // For this long after the line opens, and after each connection it takes,
    // it takes no connection: an attempt then completes at the client's next
    // SYN retry, after about 1 s: the first connect on a fresh line is held,
    // and so is one that closely follows the previous one. 0: every connect at once.
    int ConnectDelayMs = 0;
    // One-way delay of every byte.
    int LatencyMs = 0;
    // Per direction; 0: no limit.
    int BytesPerSecond = 0;

    enum class TCut { None, Silent, Reset };
    TCut Cut = TCut::None;
    int64_t CutAtByte = 0;
    // The direction the cut counts: true for the server's bytes to the client.
    bool CutCountsDownstream = true;
};

// Figures of a modem line: 500 ms round trip, about 5 kB/s, each connect after one lost SYN.
TSlowLineOptions DialUpLine();

class TSlowLine {
public:
    // Relays connections on listenHost:listenPort (0: a free port) to
    // targetHost:targetPort. Throws std::runtime_error when it cannot listen.
    TSlowLine(uint16_t targetPort, const TSlowLineOptions& options, const std::string& listenHost = "127.0.0.1",
              uint16_t listenPort = 0, const std::string& targetHost = "127.0.0.1");
    ~TSlowLine();
    TSlowLine(const TSlowLine&) = delete;
    TSlowLine& operator=(const TSlowLine&) = delete;

    uint16_t Port() const;
    // Connections accepted so far.
    int Connections() const;
    // Bytes passed on so far from the server to the client, and back.
    int64_t BytesDown() const;
    int64_t BytesUp() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m;
};

} // namespace test
