// A private headless GNOME Shell for one test, with Listoria's extension
// switched on (tests/gnome/start-gnome-shell): its own HOME, XDG folders,
// session and system buses and Wayland socket. Killed, and its folder
// removed, when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace listoria::gnometest {

class GnomeServer {
public:
    // served: the executables the extension serves besides /usr/bin/listoria
    // (empty: the calling test's own), each a line of its test-programs: a
    // path is served at once, "ask PATH" only after the seller's yes, as
    // the installed program. Throws std::runtime_error when the Shell or the
    // extension does not come up.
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

// Keys as the seller presses them, on the Shell's own dialogs too: the
// virtual keyboard of a mutter remote desktop session of its own.
class SellerKeyboard {
public:
    explicit SellerKeyboard(const std::string& bus);  // throws std::runtime_error
    ~SellerKeyboard();
    SellerKeyboard(const SellerKeyboard&) = delete;
    SellerKeyboard& operator=(const SellerKeyboard&) = delete;

    void Tap(std::uint32_t keysym);

    // What `asked` gives once the seller answered the question it is waiting
    // for with keysym, pressed until it is answered (the dialog opens a
    // moment after the call). Throws when no answer came within 20 s.
    template <class T>
    T Answer(std::uint32_t keysym, std::future<T>& asked) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (asked.wait_for(std::chrono::milliseconds(150)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the question got no answer");
            Tap(keysym);
        }
        return asked.get();
    }

private:
    void Call(const char* method, int firstType, ...);
    DBusConnection* connection_ = nullptr;
    std::string session_;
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
