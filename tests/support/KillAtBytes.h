// Runs a program under ptrace and kills it with SIGKILL as soon as it has
// written a given number of bytes (write, pwrite and their vector forms, to
// any file), the way a power cut or kill -9 ends a program at an arbitrary
// point of its work. Kill points chosen by bytes written, not by time, land at
// the same place on a fast and on a loaded machine. Linux on x86-64 and arm64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TTracedRun {
    bool Killed = false;       // SIGKILL was sent at the limit
    int ExitStatus = -1;       // when it exited by itself
    std::uint64_t Written = 0; // bytes written until it ended or was killed
};

// args[0] is the program's path. limit 0 never kills (to measure a whole run).
// Standard output and error go to the named files.
TTracedRun RunKilledAfterBytes(const std::vector<std::string>& args, std::uint64_t limit, const std::string& outFile,
                               const std::string& errFile);
