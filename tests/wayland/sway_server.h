// A private headless sway for one test or benchmark: run as an unprivileged
// user (sway refuses root) with a runtime directory of its own, on an output
// of 1024 x 768 logical pixels (at the given scale, e.g. "1.5"). Killed, and
// its directory removed, when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace listoria::waylandtest {

class SwayServer {
public:
    explicit SwayServer(const std::string& scale = "1");  // throws std::runtime_error when sway does not come up
    ~SwayServer();
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;

    // The socket's full path: a WAYLAND_DISPLAY that works from any runtime directory.
    const std::string& display() const { return display_; }
    // Runs a sway command through its IPC socket (swaymsg); true on success.
    bool Command(const std::string& command) const;

private:
    pid_t pid_ = -1;
    std::string dir_;
    std::string display_;
    std::string ipc_;
};

}  // namespace listoria::waylandtest
