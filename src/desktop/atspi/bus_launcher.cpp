/*
 * Talks to the accessibility launcher on the session bus, to learn the accessibility bus's address
 * and to read or write the desktop's accessibility switch. Each request opens its own private
 * connection, sends one blocking call and closes the connection again, so no state is kept between
 * calls. The public functions unpack the reply, release it and report a failure as nullopt or
 * false.
 */
#include "desktop/atspi/bus_launcher.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <functional>

namespace listoria::atspi {

namespace {

constexpr int kCallTimeoutMs = 1000;
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kEnabled = "IsEnabled";

// A call to the launcher, its arguments added by append: the reply, or
// nullptr for an error or when none came in time.
DBusMessage* CallLauncher(const char* interface, const char* method,
                          const std::function<void(DBusMessageIter*)>& append) {
    // No session bus named: libdbus would try to start one (autolaunch).
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !session || !*session) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    // A private connection can be closed below without disturbing other users of libdbus in this
    // process, which share the ordinary one.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus) return nullptr;
    // By default libdbus ends the whole process when a bus connection is lost.
    dbus_connection_set_exit_on_disconnect(bus, false);
    DBusMessage* reply = nullptr;
    if (DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", interface, method)) {
        DBusMessageIter args;
        dbus_message_iter_init_append(call, &args);
        append(&args);
        dbus_error_init(&error);
        // Blocks the calling thread for up to a second. An error answer also comes back as
        // nullptr, with its details in error.
        reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
        dbus_error_free(&error);
        dbus_message_unref(call);
    }
    // A private connection must be closed before its last reference is dropped. The reply holds
    // its own memory and passes to the caller, who must unref it.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return reply;
}

// The switch's property, read or written.
DBusMessage* CallProperties(const char* method, const std::function<void(DBusMessageIter*)>& append) {
    // Get and Set both start with interface and property name. The caller's append adds what
    // follows, which is nothing for Get and the new value for Set.
    return CallLauncher(DBUS_INTERFACE_PROPERTIES, method, [&](DBusMessageIter* args) {
        const char* interface = kStatus;
        const char* property = kEnabled;
        dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &property);
        append(args);
    });
}

}  // namespace

std::optional<std::string> AccessibilityBusAddress() {
    if (const char* set = std::getenv("AT_SPI_BUS_ADDRESS"); set && *set) return std::string(set);
    DBusMessage* reply = CallLauncher("org.a11y.Bus", "GetAddress", [](DBusMessageIter*) {});
    if (!reply) return std::nullopt;
    std::optional<std::string> address;
    DBusMessageIter it;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
        const char* value = nullptr;
        dbus_message_iter_get_basic(&it, &value);
        // value points into the reply, so the string is copied before the unref.
        if (value && *value) address = value;
    }
    dbus_message_unref(reply);
    return address;
}

std::optional<bool> ReadAccessibilitySwitch() {
    DBusMessage* reply = CallProperties("Get", [](DBusMessageIter*) {});
    if (!reply) return std::nullopt;
    std::optional<bool> on;
    DBusMessageIter it, value;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &value);
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
            // D-Bus writes a 32-bit boolean, which would overrun a C++ bool.
            dbus_bool_t enabled = false;
            dbus_message_iter_get_basic(&value, &enabled);
            on = enabled != 0;
        }
    }
    dbus_message_unref(reply);
    return on;
}

bool SetAccessibilitySwitch(bool on) {
    DBusMessage* reply = CallProperties("Set", [on](DBusMessageIter* args) {
        DBusMessageIter variant;
        // Properties.Set takes its value wrapped in a variant, even for a plain boolean.
        dbus_message_iter_open_container(args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_bool_t enabled = on;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &enabled);
        dbus_message_iter_close_container(args, &variant);
    });
    if (!reply) return false;
    const bool done = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    dbus_message_unref(reply);
    return done;
}

}  // namespace listoria::atspi
