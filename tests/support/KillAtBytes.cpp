/*
 * Forks a child that opts into tracing and stops itself before it becomes the program under test.
 * The parent then resumes it from one system call stop to the next, remembering the call number at
 * entry and adding the return value at exit when that call was a write. The loop ends when the
 * program exits, dies of a signal or reaches the limit, and the result tells these cases apart.
 */
#include "KillAtBytes.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool IsWrite(std::uint64_t nr) {
    return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
}

} // namespace

TTracedRun RunKilledAfterBytes(const std::vector<std::string>& args, std::uint64_t limit, const std::string& outFile,
                               const std::string& errFile) {
    TTracedRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // LeakSanitizer stops the world with ptrace, which a traced process cannot
        // do: in a sanitizer build the traced run checks everything but leaks.
        std::string asan = "detect_leaks=0";
        // The given options come first because a later setting overrides an earlier one:
        // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
        if (const char* given = std::getenv("ASAN_OPTIONS"))
            asan = std::string(given) + ":" + asan;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        // Holds the child until the parent has set its ptrace options, so the program's first
        // system calls are already marked and counted.
        raise(SIGSTOP);
        execv(argv[0], argv.data());
        // Reached only when exec fails; _exit skips the exit handlers copied from the parent, and
        // the caller sees ExitStatus 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); // the SIGSTOP before exec
    // TRACESYSGOOD adds 0x80 to the stop signal of system calls, which tells them from a real
    // SIGTRAP. EXITKILL ends the program if the test process dies first.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::uint64_t lastNr = 0;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        signal = 0;
        if (waitpid(pid, &status, 0) < 0)
            break;
        if (WIFEXITED(status)) {
            run.ExitStatus = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status))
            return run;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the program itself (not a system call stop): deliver it.
            signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            continue;
        }
        struct __ptrace_syscall_info info {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // The exit stop reports only the result, so the number has to be kept from the entry
            // stop.
            lastNr = info.entry.nr;
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && IsWrite(lastNr) && info.exit.rval > 0) {
            // Counts what the kernel accepted, not what was asked for. The write that crosses the
            // limit is complete: with limit 100, two writes of 60 bytes end the run with Written
            // at 120.
            run.Written += static_cast<std::uint64_t>(info.exit.rval);
            if (limit > 0 && run.Written >= limit) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                run.Killed = true;
                return run;
            }
        }
    }
    return run;
}
