/*
 * Runs a headless kwin_wayland inside its own D-Bus session for as long as the object lives. The
 * constructor lays out a temporary directory with the desktop entry, forks the session, then polls
 * twice: until the Wayland socket announces KWin's globals, and until KWin replies on the bus.
 * Only after both are the socket path and the bus address ready for use. The destructor stops the
 * process group that the child leads, then removes the directory.
 */
#include "kwin_server.h"
#include "../wayland/stop_process_group.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace listoria::kwintest {

namespace {

namespace fs = std::filesystem;
// One deadline for both waits of the constructor, not 30 seconds for each.
constexpr auto kStartWait = std::chrono::seconds(30);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr const char* kSocket = "listoria-kwin";

// Whether a client can connect and KWin has announced its globals.
bool Answers(const std::string& display) {
    wl_display* connection = wl_display_connect(display.c_str());
    if (!connection) return false;
    bool kwin = false;
    wl_registry* registry = wl_display_get_registry(connection);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, "org_kde_kwin_server_decoration_manager") == 0) *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &kwin);
    // The listener runs inside this call, so the flag is settled when it returns.
    wl_display_roundtrip(connection);
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return kwin;
}

}  // namespace

KWinServer::KWinServer(std::string granted) {
    // Resolved before the fork to the absolute path of the running test binary.
    if (granted.empty()) granted = fs::canonical("/proc/self/exe");
    char pattern[] = "/tmp/listoria-kwin-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    const std::string runtime = dir_ + "/runtime", data = dir_ + "/data";
    for (const char* sub : {"/home", "/runtime", "/data/applications", "/config", "/cache"})
        fs::create_directories(dir_ + sub);
    chmod(runtime.c_str(), 0700);
    // What an installed program's desktop entry says, naming this executable.
    std::ofstream(data + "/applications/listoria-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Listoria test\nExec=" << granted
        << "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_kwin_fake_input\n";
    // /usr/bin/kwin_wayland carries a file capability that a sandbox may refuse
    // at exec; a plain copy runs anywhere.
    const std::string kwin = dir_ + "/kwin_wayland";
    fs::copy_file("/usr/bin/kwin_wayland", kwin);
    log_ = dir_ + "/kwin.log";

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child's pid becomes its process group's id too, so the destructor can signal the
        // whole group through -pid_.
        setsid();
        const std::string vars[] = {"PATH=/usr/bin:/bin",          "HOME=" + dir_ + "/home",
                                    "XDG_RUNTIME_DIR=" + runtime,  "XDG_DATA_HOME=" + data,
                                    "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_CACHE_HOME=" + dir_ + "/cache",
                                    "XDG_DATA_DIRS=/usr/local/share:/usr/share", "LANG=C.UTF-8"};
        // The extra zeroed slot is the null that ends the list; nothing of the test's own
        // environment, such as DISPLAY, is passed on.
        char* env[std::size(vars) + 1] = {};
        for (std::size_t i = 0; i < std::size(vars); ++i) env[i] = const_cast<char*>(vars[i].c_str());
        if (FILE* out = std::freopen(log_.c_str(), "w", stderr)) (void)out;
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // The session's address is told through a file, for the test's own D-Bus clients.
        const std::string tell = "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > " + dir_ + "/bus; exec \"$0\" \"$@\"";
        // After -c the shell takes the next argument as $0, here the KWin copy, and the rest from
        // --virtual on as $@, so its exec turns the shell into KWin.
        execle("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", tell.c_str(), kwin.c_str(),
               "--virtual", "--width", "1024",
               "--height", "768", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--socket", kSocket,
               static_cast<char*>(nullptr), env);
        _exit(127);
    }
    display_ = runtime + "/" + kSocket;
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!fs::exists(display_) || !Answers(display_)) {
        int status;
        // With WNOHANG this gives 0 while the child runs and its pid once it has ended, so a
        // failed start is reported at once instead of at the deadline.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("KWin ended at start; see " + log_);
        }
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error("KWin did not start; see " + log_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // KWin's D-Bus interface comes some tenths of a second after the socket.
    for (;;) {
        // The shell writes this file before it becomes KWin; while the address is still empty, no
        // ping is sent and the next turn reads again.
        if (bus_.empty()) std::getline(std::ifstream(dir_ + "/bus"), bus_);
        const std::string ping = "DBUS_SESSION_BUS_ADDRESS='" + bus_ +
                                 "' dbus-send --session --print-reply --dest=org.kde.KWin /Scripting "
                                 "org.freedesktop.DBus.Peer.Ping > /dev/null 2>&1";
        if (!bus_.empty() && std::system(ping.c_str()) == 0) break;
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error("KWin is not on its bus; see " + log_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

KWinServer::~KWinServer() {
    if (pid_ > 0) {
        testsupport::StopProcessGroup(pid_, kStopWait);
        kill(-pid_, SIGKILL);  // whatever of the session is left
    }
    // Set to any value, even an empty one, the variable keeps the directory and its log.
    if (std::getenv("LISTORIA_KEEP_KWIN")) return;
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

}  // namespace listoria::kwintest
