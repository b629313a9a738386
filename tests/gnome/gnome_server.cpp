/*
 * Starts a headless GNOME Shell in its own process group and temporary folder, and gives tests
 * ways to act on it over its session bus. The server's constructor forks the starter script, then
 * polls until the bus address, the Wayland socket and both bus names are there, so the helpers can
 * be used as soon as it returns. They take that bus address: the gdbus ones run a shell command
 * and return its text, while the keyboard holds a private libdbus connection and a mutter session,
 * and throws on failure.
 */
#include "gnome_server.h"
#include "../wayland/stop_process_group.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace listoria::gnometest {

namespace {

namespace fs = std::filesystem;
constexpr auto kStartWait = std::chrono::seconds(30);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr const char* kSocket = "listoria-gnome";

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
        pclose(pipe);
    }
    return out;
}

}  // namespace

SellerKeyboard::SellerKeyboard(const std::string& bus) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(bus.c_str(), &error);
    if (connection_ && !dbus_bus_register(connection_, &error)) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    // Also resets the error to its initial state, so the CreateSession call below can use it
    // again.
    dbus_error_free(&error);
    if (!connection_) throw std::runtime_error("no connection to the session bus");
    // With this on, libdbus would end the whole test process when the Shell's bus goes away.
    dbus_connection_set_exit_on_disconnect(connection_, false);
    DBusMessage* create = dbus_message_new_method_call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                       "org.gnome.Mutter.RemoteDesktop", "CreateSession");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, create, 5000, &error);
    dbus_message_unref(create);
    const char* path = nullptr;
    // The path points into the reply, so it is copied before the reply is released.
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) session_ = path;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    // Covers both a failed call and a reply without an object path. The destructor does not run
    // after a throw here, so the connection is closed by hand.
    if (session_.empty()) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        throw std::runtime_error("mutter made no remote desktop session");
    }
    Call("Start", DBUS_TYPE_INVALID);
}

// Stop fails when the Shell is already gone, and a destructor must not throw. A private connection
// has to be closed before its last reference is dropped.
SellerKeyboard::~SellerKeyboard() {
    try {
        Call("Stop", DBUS_TYPE_INVALID);
    } catch (const std::exception&) {
    }
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

// Press, then release: each call waits for its reply, so the two cannot overtake each other.
void SellerKeyboard::Tap(std::uint32_t keysym) {
    for (dbus_bool_t down : {TRUE, FALSE}) {
        dbus_uint32_t sym = keysym;
        Call("NotifyKeyboardKeysym", DBUS_TYPE_UINT32, &sym, DBUS_TYPE_BOOLEAN, &down, DBUS_TYPE_INVALID);
    }
}

// The arguments follow libdbus's convention: a type, a pointer to the value, and so on, closed by
// DBUS_TYPE_INVALID, which stands alone for a method without arguments. An error reply also comes
// back as null and throws.
void SellerKeyboard::Call(const char* method, int firstType, ...) {
    DBusMessage* call = dbus_message_new_method_call("org.gnome.Mutter.RemoteDesktop", session_.c_str(),
                                                     "org.gnome.Mutter.RemoteDesktop.Session", method);
    va_list args;
    va_start(args, firstType);
    dbus_message_append_args_valist(call, firstType, args);
    va_end(args);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
    dbus_message_unref(call);
    // Copied first, as freeing the error releases its message.
    const std::string failure = error.message ? error.message : "";
    dbus_error_free(&error);
    if (!reply) throw std::runtime_error(std::string("remote desktop ") + method + ": " + failure);
    dbus_message_unref(reply);
}

// The arguments reach the shell as they are, so the caller quotes them for it.
std::string CallAsGdbus(const std::string& bus, const std::string& method, const std::string& args) {
    return Run("DBUS_SESSION_BUS_ADDRESS='" + bus +
               "' gdbus call --session --dest io.github.listoria.Shell --object-path /io/github/listoria/Shell "
               "--method io.github.listoria.Shell1." + method + " " + args + " 2>&1");
}

std::string Output(const std::string& command) { return Run(command + " 2>&1"); }

std::string ShellCall(const std::string& bus, const std::string& path, const std::string& method,
                      const std::string& args) {
    return Output("DBUS_SESSION_BUS_ADDRESS='" + bus + "' gdbus call --session --dest org.gnome.Shell --object-path " +
                  path + " --method " + method + " " + args);
}

std::string SetOverview(const std::string& bus, bool shown) {
    return ShellCall(bus, "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set",
                     std::string("org.gnome.Shell OverviewActive '<") + (shown ? "true" : "false") + ">'");
}

// Looks for "true" in the printed reply, so a failed call reads as not shown.
bool OverviewShown(const std::string& bus) {
    return ShellCall(bus, "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell OverviewActive")
               .find("true") != std::string::npos;
}

std::string SwitchExtension(const std::string& bus, bool on) {
    return ShellCall(bus, "/org/gnome/Shell",
                     std::string("org.gnome.Shell.Extensions.") + (on ? "EnableExtension" : "DisableExtension"),
                     "listoria@listoria.github.io");
}

GnomeServer::GnomeServer(std::vector<std::string> served) {
    // Resolved before the fork: in the started script this link would name another program.
    if (served.empty()) served.push_back(fs::canonical("/proc/self/exe"));
    char pattern[] = "/tmp/listoria-gnome-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    log_ = dir_ + "/shell.log";
    const auto start = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Makes the child leader of a new process group numbered pid_, which the destructor
        // signals as a whole.
        setsid();
        if (FILE* out = std::freopen(log_.c_str(), "w", stderr)) (void)out;
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::vector<std::string> args = {GNOME_STARTER, dir_, GNOME_EXTENSION, kSocket};
        args.insert(args.end(), served.begin(), served.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The whole environment of the child: the display and bus addresses of the session running
        // the test do not reach it.
        const std::string vars[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        char* env[] = {const_cast<char*>(vars[0].c_str()), const_cast<char*>(vars[1].c_str()), nullptr};
        execve(GNOME_STARTER, argv.data(), env);
        // Reached only when execve fails; the wait loop then reports that the Shell ended.
        _exit(127);
    }
    display_ = dir_ + "/runtime/" + kSocket;
    const auto until = start + kStartWait;
    for (;;) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("GNOME Shell ended at start; see " + log_);
        }
        // Until the starter has written the file, bus_ stays empty and the next round tries again.
        if (bus_.empty()) std::getline(std::ifstream(dir_ + "/bus"), bus_);
        // The Shell takes its own name and the extension's asynchronously, in
        // either order; the program asks for both.
        const auto owned = [&](const char* name) {
            return Run("DBUS_SESSION_BUS_ADDRESS='" + bus_ +
                       "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                       "--method org.freedesktop.DBus.NameHasOwner " + std::string(name) + " 2>&1")
                       .find("true") != std::string::npos;
        };
        // The cheap checks come first, so gdbus is not run before there is a bus to ask.
        if (!bus_.empty() && fs::exists(display_) && owned("io.github.listoria.Shell") && owned("org.gnome.Shell"))
            break;
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the extension did not answer; see " + log_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    started_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

GnomeServer::~GnomeServer() {
    if (pid_ > 0) {
        // Its exit status tells nothing: the Shell often dies with a segfault when killed.
        testsupport::StopProcessGroup(pid_, kStopWait);
        kill(-pid_, SIGKILL);  // whatever of the session is left
    }
    // Keeps the folder with its log for reading; the processes are stopped either way.
    if (std::getenv("LISTORIA_KEEP_GNOME")) return;
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

}  // namespace listoria::gnometest
