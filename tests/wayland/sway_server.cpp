/*
 * Starts sway as user 65534 in a temporary directory that holds its config, log and sockets. The
 * constructor prepares the directory, forks, and returns only when both the Wayland and the IPC
 * socket exist, so display() and Command work from then on. The destructor stops the whole process
 * group before it deletes the directory.
 */
#include "sway_server.h"
#include "stop_process_group.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace listoria::waylandtest {

namespace {

// The setpriv arguments below spell out the same number; change them together.
constexpr uid_t kNobody = 65534;
constexpr auto kStartWait = std::chrono::seconds(20);
constexpr auto kStopWait = std::chrono::seconds(5);

// No bar, no borders, no XWayland: the windows the tests make, and nothing else.
constexpr const char* kConfig =
    "default_border none\n"
    "default_floating_border none\n"
    "focus_follows_mouse no\n"
    "xwayland disable\n";

// A socket in the runtime directory whose name starts so ("wayland-", "sway-ipc."), once it is there.
std::string FindSocket(const std::string& runtime, const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
        const std::string name = entry.path().filename();
        // The socket check passes over the lock file that libwayland puts beside its socket under
        // the same prefix.
        if (name.starts_with(prefix) && entry.is_socket(error)) return entry.path();
    }
    return {};
}

}  // namespace

SwayServer::SwayServer(const std::string& scale) {
    char pattern[] = "/tmp/listoria-sway-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    // mkdtemp makes the directory private to its creator; sway's user must be able to enter it.
    chmod(dir_.c_str(), 0755);
    const std::string runtime = dir_ + "/runtime", config = dir_ + "/config", log = dir_ + "/sway.log";
    mkdir(runtime.c_str(), 0700);
    if (chown(runtime.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand the runtime directory over");
    const double factor = std::stod(scale);
    // The mode is in physical pixels: scale "1.5" gives 1536x1152, which is 1024x768 logical. The
    // temporary stream closes at the end of this statement, so the file is complete before the
    // fork.
    std::ofstream(config) << "output HEADLESS-1 mode " << static_cast<int>(1024 * factor) << "x"
                          << static_cast<int>(768 * factor) << " scale " << scale << " position 0 0\n"
                          << kConfig;
    chmod(config.c_str(), 0644);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child leads a new group numbered by its pid, which lets StopProcessGroup signal sway
        // and its children together.
        setsid();
        std::string runtimeVar = "XDG_RUNTIME_DIR=" + runtime, homeVar = "HOME=" + dir_;
        // A fresh environment keeps the caller's display variables from reaching sway.
        char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), runtimeVar.data(), homeVar.data(),
                       const_cast<char*>("WLR_BACKENDS=headless"), const_cast<char*>("WLR_LIBINPUT_NO_DEVICES=1"),
                       nullptr};
        // Opened before setpriv drops the user, who may not create files in dir_; sway inherits
        // the open descriptor.
        if (FILE* out = std::freopen(log.c_str(), "w", stderr)) (void)out;
        // setpriv replaces itself with sway, so pid_ stays the compositor's.
        execle("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
               config.c_str(), static_cast<char*>(nullptr), env);
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while ((display_ = FindSocket(runtime, "wayland-")).empty() || (ipc_ = FindSocket(runtime, "sway-ipc.")).empty()) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("sway ended at start; see " + log);
        }
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error("sway did not start; see " + log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// No shell is involved: the command reaches swaymsg as one argument. A swaymsg that cannot start
// exits with 127 and so counts as failure.
bool SwayServer::Command(const std::string& command) const {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (FILE* out = std::freopen("/dev/null", "w", stdout)) (void)out;
        execlp("swaymsg", "swaymsg", "-s", ipc_.c_str(), command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SwayServer::~SwayServer() {
    if (pid_ > 0) {
        testsupport::StopProcessGroup(pid_, kStopWait);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace listoria::waylandtest
