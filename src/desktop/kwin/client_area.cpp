/*
 * Finds how far a window's own area starts below the top of its frame by having KWin run a small
 * script. ClientAreaTop opens a private bus connection and RunScript fills in the template, writes
 * it to a temporary file and has KWin load and start it. The script answers by calling back to
 * this connection's unique name, where AwaitTop picks the call out of the incoming messages. The
 * script is then unloaded and the file deleted, and a failure at any step gives an empty result.
 */
#include "desktop/kwin/client_area.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace listoria::kwin {

namespace {

using Clock = std::chrono::steady_clock;
// loadScript, the wait for Top and unloadScript can each use up their second, so one lookup may
// block its thread for about three seconds.
constexpr int kCallTimeoutMs = 1000;
constexpr auto kAnswerWait = std::chrono::milliseconds(1000);
constexpr const char* kPath = "/listoria/client_area";
constexpr const char* kInterface = "org.listoria.ClientArea";

// Sends its answer as a string (KWin turns a script's numbers into doubles).
// A Wayland window's buffer is its own area (below KWin's title bar, or the
// frame itself when the client draws its own; a client's shadow lies around
// its frame); an X11 window's buffer includes the frame KWin draws.
constexpr const char* kScript = R"js((function () {
  let top = "unknown";
  const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();  // KWin 6 : 5
  for (const w of windows) {
    if (String(w.internalId) !== "%UUID%") continue;
    if (w.windowId === undefined) top = String(Math.max(0, Math.round(w.bufferGeometry.y - w.frameGeometry.y)));
    else if (w.noBorder) top = "0";
  }
  callDBus("%NAME%", "%PATH%", "%INTERFACE%", "Top", top);
})();
)js";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A method call to KWin; the reply, or nullptr.
DBusMessage* Call(DBusConnection* bus, const char* path, const char* interface, const char* method,
                  int firstType, ...) {
    // The arguments are type, pointer pairs ended by DBUS_TYPE_INVALID; the caller owns the
    // returned reply and must unref it.
    DBusMessage* call = dbus_message_new_method_call("org.kde.KWin", path, interface, method);
    if (!call) return nullptr;
    va_list args;
    va_start(args, firstType);
    const bool built = dbus_message_append_args_valist(call, firstType, args);
    va_end(args);
    DBusMessage* reply = nullptr;
    if (built) {
        DBusError error;
        dbus_error_init(&error);
        reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
        dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return reply;
}

// Waits for the script's Top call; its argument, answered.
std::optional<std::string> AwaitTop(DBusConnection* bus) {
    const auto until = Clock::now() + kAnswerWait;
    while (Clock::now() < until) {
        // Truncated to whole milliseconds, hence the + 1 below: with 0.4 ms left it waits 1 ms
        // instead of spinning on a zero timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (!dbus_connection_read_write(bus, static_cast<int>(left) + 1)) return {};
        // Empties the whole queue before waiting again; other messages, such as the answers to the
        // two run calls, are dropped here.
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            std::optional<std::string> top;
            if (dbus_message_is_method_call(message, kInterface, "Top")) {
                const char* value = nullptr;
                DBusError error;
                dbus_error_init(&error);
                // The string belongs to the message, so it is copied into top before the unref
                // below.
                if (dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)) top = value;
                dbus_error_free(&error);
                if (DBusMessage* reply = dbus_message_new_method_return(message)) {
                    dbus_connection_send(bus, reply, nullptr);
                    dbus_message_unref(reply);
                }
            }
            dbus_message_unref(message);
            if (top) return top;
        }
    }
    return {};
}

std::optional<int> RunScript(DBusConnection* bus, const std::string& uuid) {
    // The script calls back to this unique name, which brings its answer to this very connection.
    const char* name = dbus_bus_get_unique_name(bus);
    if (!name) return {};
    const std::string text = Replace(Replace(Replace(Replace(kScript, "%UUID%", uuid), "%NAME%", name), "%PATH%", kPath),
                                     "%INTERFACE%", kInterface);
    char path[] = "/tmp/listoria-client-area-XXXXXX.js";
    // mkstemps fills in the X's within path itself, which is then the name handed to KWin; 3 is
    // the length of the ".js" suffix.
    const int fd = mkstemps(path, 3);
    if (fd < 0) return {};
    // A short write counts as a failure, so KWin never gets a truncated script.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::optional<int> top;
    const std::string plugin = "listoria-client-area-" + std::to_string(getpid());
    const char* file = path;
    const char* pluginName = plugin.c_str();
    DBusMessage* loaded = written ? Call(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript", DBUS_TYPE_STRING,
                                         &file, DBUS_TYPE_STRING, &pluginName, DBUS_TYPE_INVALID)
                                  : nullptr;
    // Stays -1 when nothing was loaded or the reply holds no int32, which skips the run and the
    // wait.
    std::int32_t id = -1;
    if (loaded) {
        DBusError error;
        dbus_error_init(&error);
        if (!dbus_message_get_args(loaded, &error, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID)) id = -1;
        dbus_error_free(&error);
        dbus_message_unref(loaded);
    }
    if (id >= 0) {
        // KWin 5 puts the script at /ID, KWin 6 at /Scripting/ScriptID: both
        // asked, without waiting (KWin may call back before it answers).
        for (const std::string& object : {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)}) {
            if (DBusMessage* run = dbus_message_new_method_call("org.kde.KWin", object.c_str(), "org.kde.kwin.Script",
                                                                "run")) {
                dbus_connection_send(bus, run, nullptr);
                dbus_message_unref(run);
            }
        }
        if (const auto answer = AwaitTop(bus)) {
            char* end = nullptr;
            const long value = std::strtol(answer->c_str(), &end, 10);
            // The whole answer must be a number from 0 to 999: "28" gives 28, while "unknown" (no
            // matching window) leaves top empty.
            if (end != answer->c_str() && *end == '\0' && value >= 0 && value < 1000) top = static_cast<int>(value);
        }
    }
    // loaded was already unreferenced and is only compared with null here. Unloading goes by
    // plugin name, so it also happens when no usable id came back.
    if (loaded || id >= 0) {
        if (DBusMessage* unloaded = Call(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", DBUS_TYPE_STRING,
                                         &pluginName, DBUS_TYPE_INVALID))
            dbus_message_unref(unloaded);
    }
    // Deleted only now because KWin opens the script by its path.
    unlink(path);
    return top;
}

}  // namespace

std::optional<int> ClientAreaTop(const std::string& uuid) {
    // The uuid is pasted into a double-quoted string of the script, where a quote or a backslash
    // would change the code around it.
    if (uuid.empty() || uuid.find('"') != std::string::npos || uuid.find('\\') != std::string::npos) return {};
    // No session bus named: libdbus would try to start one (autolaunch).
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!(address && *address) && !(runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)) return {};
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the Qt front end may hold the shared one.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus) return {};
    dbus_connection_set_exit_on_disconnect(bus, false);
    const auto top = RunScript(bus, uuid);
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return top;
}

}  // namespace listoria::kwin
