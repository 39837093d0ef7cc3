// slow-line: the tests' slow line as a program, to try a server by hand through it.
//   slow-line TARGET_PORT [LISTEN_PORT] [LATENCY_MS] [BYTES_PER_S] [CONNECT_DELAY_MS]
// Defaults: a free port, and the figures of DialUpLine(). Runs until interrupted.
#include "SlowLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET_PORT [LISTEN_PORT] [LATENCY_MS] [BYTES_PER_S] [CONNECT_DELAY_MS]\n",
                     argv[0]);
        return 2;
    }
    test::TSlowLineOptions options = test::DialUpLine();
    const auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    options.LatencyMs = arg(3, options.LatencyMs);
    options.BytesPerSecond = arg(4, options.BytesPerSecond);
    options.ConnectDelayMs = arg(5, options.ConnectDelayMs);
    try {
        test::TSlowLine line(static_cast<uint16_t>(std::atoi(argv[1])), options, "127.0.0.1",
                             static_cast<uint16_t>(arg(2, 0)));
        std::printf("127.0.0.1:%u\n", line.Port());
        std::fflush(stdout);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        int signal = 0;
        sigwait(&set, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
