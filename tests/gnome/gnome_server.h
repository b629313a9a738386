// A private headless GNOME Shell for one test, with Listoria's extension
// switched on (tests/gnome/start-gnome-shell): its own HOME, XDG folders,
// session and system buses and Wayland socket. Killed, and its folder
// removed, when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace listoria::gnometest {

class GnomeServer {
public:
    // served: the executables the extension serves besides /usr/bin/listoria
    // (empty: the calling test's own). Throws std::runtime_error when the
    // Shell or the extension does not come up.
    explicit GnomeServer(std::vector<std::string> served = {});
    ~GnomeServer();
    GnomeServer(const GnomeServer&) = delete;
    GnomeServer& operator=(const GnomeServer&) = delete;

    // The socket's full path: a WAYLAND_DISPLAY that works from any runtime directory.
    const std::string& display() const { return display_; }
    // The session bus, where the Shell and the extension answer.
    const std::string& bus() const { return bus_; }
    const std::string& log() const { return log_; }
    // The session's folder: its HOME is dir() + "/home", its settings are in
    // a key file under dir() + "/config".
    const std::string& dir() const { return dir_; }
    // Seconds from the start until the extension answered.
    double started() const { return started_; }

private:
    pid_t pid_ = -1;
    std::string dir_, display_, bus_, log_;
    double started_ = 0;
};

// `gdbus call` on that bus to the extension (run as another executable):
// its output, errors included.
std::string CallAsGdbus(const std::string& bus, const std::string& method, const std::string& args);

// A shell command's output, errors included.
std::string Output(const std::string& command);
// `gdbus call` to the Shell itself (org.gnome.Shell) on that bus.
std::string ShellCall(const std::string& bus, const std::string& path, const std::string& method,
                      const std::string& args);
// The overview shown or hidden through the Shell's OverviewActive, and read.
std::string SetOverview(const std::string& bus, bool shown);
bool OverviewShown(const std::string& bus);
// The extension switched on or off, as the Extensions app does.
std::string SwitchExtension(const std::string& bus, bool on);

}  // namespace listoria::gnometest
