#pragma once
// The loopback ports of the test services. A service's start script takes free
// ports when its CTest fixture starts it and writes them to
// $SVC_RUN_DIR/ports/INSTANCE as NAME=PORT lines (scripts/services/take-ports.py),
// so two test runs on one machine never meet on a port. Ask only while the
// fixture runs (inside a test, never in a static initialiser: test discovery
// starts the program without any service).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace test {

// ServicePort("ftp", "FTP_PORT"): the instances are ftp, ftp-slow, http and mail.
inline std::uint16_t ServicePort(const std::string& instance, const std::string& name) {
    const char* run = std::getenv("SVC_RUN_DIR");
    const std::string file = std::string(run ? run : "/tmp/svc-run") + "/ports/" + instance;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "=", 0) == 0)
            return static_cast<std::uint16_t>(std::stoi(line.substr(name.size() + 1)));
    throw std::runtime_error(name + " is not in " + file + ": does the test name the service's fixture?");
}

} // namespace test
