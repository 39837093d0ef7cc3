// Starts a program and waits for its top-level window with an exact name,
// watching the X server's events instead of polling it:
//   wait-window NAME COMMAND [ARG...]
// Prints "WALL_MS CPU_MS READY_MS": the time from the start to the window's
// name, the CPU time the program's threads had used by then, and the time they
// had been ready to run but waited for a CPU (a loaded machine). The program is then
// ended with SIGTERM (and SIGKILL if it has not ended after 10 s).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool HasName(Display* display, Window window, const std::string& name, Atom netWmName, Atom utf8) {
    XTextProperty text{};
    if (XGetWMName(display, window, &text) && text.value) {
        const bool same = name == reinterpret_cast<const char*>(text.value);
        XFree(text.value);
        if (same)
            return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        const bool same = name == std::string(reinterpret_cast<const char*>(data), items);
        XFree(data);
        return same;
    }
    return false;
}

struct TCpu {
    double RunMs = 0;
    double ReadyMs = 0;
};

// All threads of a process: their schedstat has the nanoseconds run and
// waited on a run queue.
TCpu CpuOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    TCpu cpu;
    if (!dir)
        return cpu;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        double run = 0;
        double ready = 0;
        if (stat >> run >> ready) {
            cpu.RunMs += run / 1e6;
            cpu.ReadyMs += ready / 1e6;
        }
    }
    closedir(dir);
    return cpu;
}

// A window that is gone before its name is read is not the one looked for.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

void End(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: wait-window NAME COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const std::string name = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("wait-window: cannot open the display\n", stderr);
        return 1;
    }
    const Window root = XDefaultRootWindow(display);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSetErrorHandler(IgnoreError);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        close(XConnectionNumber(display));
        execvp(argv[2], argv + 2);
        std::perror("wait-window: exec");
        _exit(127);
    }

    const int fd = XConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Window window = None;
            if (event.type == CreateNotify) {
                window = event.xcreatewindow.window;
                // The name may be set before this selection takes effect: ask once now too.
                XSelectInput(display, window, PropertyChangeMask);
            } else if (event.type == PropertyNotify &&
                       (event.xproperty.atom == XA_WM_NAME || event.xproperty.atom == netWmName)) {
                window = event.xproperty.window;
            }
            if (window != None && HasName(display, window, name, netWmName, utf8)) {
                const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const TCpu cpu = CpuOf(pid);
                std::printf("%.1f %.1f %.1f\n", wall, cpu.RunMs, cpu.ReadyMs);
                std::fflush(stdout);
                End(pid);
                return 0;
            }
        }
        if (Clock::now() - start > std::chrono::seconds(60)) {
            std::fputs("wait-window: no such window after 60 s\n", stderr);
            End(pid);
            return 1;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fputs("wait-window: the program ended without the window\n", stderr);
            return 1;
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{.tv_sec = 0, .tv_usec = 100000};
        select(fd + 1, &read, nullptr, nullptr, &wait);
    }
}
