/*
 * Starts the X server and window manager as child processes and blocks until each is usable, so
 * callers need no delays of their own. The constructor reads the display number from a pipe and
 * builds name_, which StartWindowManager then needs to reach the same server. Both waits give up
 * after 20 seconds and throw. Spawn and Stop handle the processes; a pid of -1 means nothing is
 * running.
 */
#include "x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/x11/window_search.h"

namespace listoria::x11test {

namespace {

using namespace std::chrono_literals;

// Runs argv with stdout/stderr to /dev/null; keepFd stays open in the child.
pid_t Spawn(const std::vector<std::string>& args, const char* display, int keepFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (!getenv("LISTORIA_TEST_VERBOSE")) dup2(null, 2);
        // The pipe is close-on-exec; clearing the flag here, in the child alone, keeps the
        // descriptor number given in args valid after exec.
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        if (display) setenv("DISPLAY", display, 1);
        setpgid(0, 0);  // its own group: a stray child of openbox dies with it
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; _exit leaves without running the parent's exit handlers or
        // flushing its copied stdio buffers.
        _exit(127);
    }
    return pid;
}

// Signals both group and pid, since the child may not have reached setpgid yet. It polls 200 times
// at 10 ms, about 2 seconds, before SIGKILL, and sets pid to -1 so that a repeated call does
// nothing.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

// Xvfb writes the display number it chose to the pipe once it accepts connections.
XServer::XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                    nullptr, fds[1]);
    // With the parent's write end closed, read returns 0 if Xvfb exits early, which ends the loop
    // before the deadline.
    close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The number may arrive in pieces, so only the newline completes it: "97\n" becomes ":97".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // A throwing constructor never reaches the destructor, so the child must be stopped here.
        Stop(server_);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    if (getenv("LISTORIA_TEST_VERBOSE")) fprintf(stderr, "X server %s\n", name_.c_str());
}

XServer::~XServer() {
    // The window manager goes first because it is a client of the server.
    Stop(windowManager_);
    Stop(server_);
}

// openbox announces itself (EWMH) before it handles map requests, and drops
// those that come too early: it is ready once it manages a probe window.
void XServer::StartWindowManager() {
    windowManager_ = Spawn({"openbox", "--sm-disable"}, name_.c_str());
    Display* display = XOpenDisplay(name_.c_str());
    if (!display) throw std::runtime_error("cannot connect to " + name_);
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
        if (x11::WindowManagerSupported(display).empty()) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        // Mapping a mapped window does nothing, so unmapping first makes each round send a new map
        // request, in case the last was dropped.
        XUnmapWindow(display, probe);
        XMapWindow(display, probe);
        XSync(display, False);
        // Gives each request about 200 ms to show up in the client list before the next try.
        for (int i = 0; i < 20 && !ready; ++i) {
            std::this_thread::sleep_for(10ms);
            const auto clients = x11::ReadCardinals(display, root, clientList, XA_WINDOW);
            ready = std::find(clients.begin(), clients.end(), probe) != clients.end();
        }
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    if (!ready) throw std::runtime_error("openbox did not start");
}

void XServer::StopWindowManager() { Stop(windowManager_); }

}  // namespace listoria::x11test
