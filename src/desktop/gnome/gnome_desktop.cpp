#include "desktop/gnome/gnome_desktop.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/pacer.h"
#include "desktop/sleep_until.h"
#include "desktop/wayland/transfer_keys.h"

namespace listoria {

namespace {

// The extension's names (the interface in its service.js).
constexpr const char* kName = "io.github.listoria.Shell";
constexpr const char* kPath = "/io/github/listoria/Shell";
constexpr const char* kInterface = "io.github.listoria.Shell1";
constexpr const char* kDenied = "io.github.listoria.Shell1.Error.AccessDenied";
constexpr const char* kRefused = "io.github.listoria.Shell1.Error.InputRefused";
// Served, but the seller has not yet allowed this program to type (Ask).
constexpr const char* kNotAllowed = "io.github.listoria.Shell1.Error.NotAllowed";
// The Shell's own name: the extension's object lives on that connection.
constexpr const char* kShellName = "org.gnome.Shell";

// The extension bounds its own waits (overview, focus, new size) at 2 s;
// these leave it room to answer.
constexpr int kCallMs = 2000;
constexpr int kWaitingCallMs = 5000;
// The seller answers the Shell's question in their own time; the dialog is
// modal, so nothing else of the session goes on meanwhile.
constexpr int kAskCallMs = 10 * 60 * 1000;
// The extension lets go of keys held this long after the run's last call
// (2 s); a pause with keys down calls more often than that.
constexpr auto kHeldCallEvery = std::chrono::milliseconds(1000);

struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// One reply, or the error's name.
class Reply {
public:
    Reply(DBusMessage* message, std::string error) : message_(message), error_(std::move(error)) {}
    Reply(Reply&& other) noexcept : message_(other.message_), error_(std::move(other.error_)) { other.message_ = nullptr; }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (message_) dbus_message_unref(message_);
    }

    explicit operator bool() const { return message_ != nullptr; }
    const std::string& error() const { return error_; }

    // The reply's single basic value of that D-Bus type, or nothing.
    template <class T>
    std::optional<T> Value(int type) const {
        T value{};
        if (!message_) return {};
        DBusError error;
        dbus_error_init(&error);
        const bool got = dbus_message_get_args(message_, &error, type, &value, DBUS_TYPE_INVALID);
        dbus_error_free(&error);
        if (!got) return {};
        return value;
    }

    // The two (iiii) structures of Geometry.
    std::optional<std::pair<Rect, Rect>> Rects() const {
        if (!message_) return {};
        DBusMessageIter args;
        if (!dbus_message_iter_init(message_, &args)) return {};
        Rect rects[2];
        for (Rect& rect : rects) {
            if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRUCT) return {};
            DBusMessageIter fields;
            dbus_message_iter_recurse(&args, &fields);
            for (std::int32_t* field : {&rect.x, &rect.y, &rect.width, &rect.height}) {
                if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32) return {};
                dbus_message_iter_get_basic(&fields, field);
                dbus_message_iter_next(&fields);
            }
            dbus_message_iter_next(&args);
        }
        return std::pair{rects[0], rects[1]};
    }

    // The a(ts) of Windows: each window's id and title.
    std::vector<TopLevelWindow> Windows() const {
        std::vector<TopLevelWindow> windows;
        DBusMessageIter args, items;
        if (!message_ || !dbus_message_iter_init(message_, &args) ||
            dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
            return windows;
        for (dbus_message_iter_recurse(&args, &items); dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&items)) {
            DBusMessageIter fields;
            dbus_message_iter_recurse(&items, &fields);
            dbus_uint64_t id = 0;
            const char* title = nullptr;
            if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_UINT64) return {};
            dbus_message_iter_get_basic(&fields, &id);
            dbus_message_iter_next(&fields);
            if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return {};
            dbus_message_iter_get_basic(&fields, &title);
            windows.push_back({id, title});
        }
        return windows;
    }

private:
    DBusMessage* message_;
    std::string error_;
};

// A private connection to the session bus (the Qt front end may hold the
// shared one), used from one thread at a time.
class Bus {
public:
    static std::unique_ptr<Bus> Open(const char* address) {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = nullptr;
        if (address) {
            connection = dbus_connection_open_private(address, &error);
            if (connection && !dbus_bus_register(connection, &error)) {
                dbus_connection_close(connection);
                dbus_connection_unref(connection);
                connection = nullptr;
            }
        } else {
            connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        }
        dbus_error_free(&error);
        if (!connection) return nullptr;
        dbus_connection_set_exit_on_disconnect(connection, false);
        return std::unique_ptr<Bus>(new Bus(connection));
    }

    ~Bus() {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }

    // A method of the extension, with basic arguments given as type, pointer
    // pairs, at the connection set by Use() (the Shell's own, never whoever
    // holds the extension's well-known name).
    Reply Call(const char* method, int timeoutMs, int firstType, ...) {
        DBusMessage* call = dbus_message_new_method_call(destination_.c_str(), kPath, kInterface, method);
        if (!call) return {nullptr, DBUS_ERROR_NO_MEMORY};
        va_list args;
        va_start(args, firstType);
        const bool built = dbus_message_append_args_valist(call, firstType, args);
        va_end(args);
        DBusMessage* reply = nullptr;
        std::string name = DBUS_ERROR_NO_MEMORY;
        if (built) {
            DBusError error;
            dbus_error_init(&error);
            reply = dbus_connection_send_with_reply_and_block(connection_, call, timeoutMs, &error);
            if (!reply) name = error.name ? error.name : DBUS_ERROR_FAILED;
            dbus_error_free(&error);
        }
        dbus_message_unref(call);
        return {reply, reply ? std::string() : name};
    }

    // The unique name that owns that name now, or "".
    std::string Owner(const char* name) {
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                         "GetNameOwner");
        if (!call) return {};
        std::string owner;
        if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
            DBusError error;
            dbus_error_init(&error);
            Reply reply(dbus_connection_send_with_reply_and_block(connection_, call, kCallMs, &error), "");
            dbus_error_free(&error);
            if (const auto value = reply.Value<const char*>(DBUS_TYPE_STRING)) owner = *value;
        }
        dbus_message_unref(call);
        return owner;
    }

    void Use(std::string destination) { destination_ = std::move(destination); }
    const std::string& destination() const { return destination_; }
    DBusConnection* connection() const { return connection_; }

private:
    explicit Bus(DBusConnection* connection) : connection_(connection) {}
    DBusConnection* connection_;
    std::string destination_ = kName;
};

class GnomeDesktop final : public Desktop {
public:
    GnomeDesktop(std::unique_ptr<Bus> bus, std::string owner) : bus_(std::move(bus)), owner_(std::move(owner)) {
        dbus_connection_add_filter(bus_->connection(), &OnMessage, this, nullptr);
    }

    ~GnomeDesktop() override {
        EndRun();
        dbus_connection_remove_filter(bus_->connection(), &OnMessage, this);
    }
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    // The extension asks the seller once per login session and program; until
    // the yes it answers nothing else. Any failure to get an answer is a no.
    bool MayTypeInto(std::string_view pageName) override {
        const std::string name(pageName);
        const char* value = name.c_str();
        return bus_->Call("Ask", kAskCallMs, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)
                   .Value<dbus_bool_t>(DBUS_TYPE_BOOLEAN)
                   .value_or(FALSE) != FALSE;
    }

    // The normal windows, oldest first (mutter's stable sequence).
    std::vector<TopLevelWindow> Windows() override {
        return bus_->Call("Windows", kCallMs, DBUS_TYPE_INVALID).Windows();
    }

    // The extension hides the overview first (it keeps the keyboard focus)
    // and answers once the window has the focus, or after its bounded wait.
    // From its answer on, the extension tells each move of the focus
    // (FocusChanged), which the focus guard reads instead of asking.
    bool Activate(WindowId window) override {
        Confirm();
        Drain();  // signals of an earlier activation are not this one's
        watching_ = Flag("Activate", window, kWaitingCallMs);
        focus_ = activated_ = window;
        stopped_ = !watching_;
        return watching_;
    }

    // GNOME's own maximised state; answered once the window has its new size.
    bool Maximise(WindowId window) override { return Flag("Maximise", window, kWaitingCallMs); }

    // (x, y) is in the window's own area, which the Shell reports beside its
    // frame (the same for a browser drawing its own title bar); the pointer
    // takes screen points.
    bool Click(WindowId window, int x, int y) override {
        Confirm();
        dbus_uint64_t id = window;
        const auto geometry =
            bus_->Call("Geometry", kCallMs, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID).Rects();
        if (!geometry) return false;
        const Rect& client = geometry->second;
        if (x < 0 || y < 0 || x >= client.width || y >= client.height) return false;
        dbus_int32_t atX = client.x + x, atY = client.y + y;
        const Reply reply = bus_->Call("Click", kCallMs, DBUS_TYPE_INT32, &atX, DBUS_TYPE_INT32, &atY, DBUS_TYPE_INVALID);
        // Refused because the window lost the focus: the run's next key
        // finds it so and the run ends as a lost focus, not a failure.
        if (reply.error() == kRefused) {
            stopped_ = true;
            return true;
        }
        return static_cast<bool>(reply);
    }

    // A window that lost the focus gets no key the run has not sent yet: the
    // presses kept since the last pause are dropped (their releases, sent at
    // the run's end, are spare ones). Once the extension stopped the run's
    // input, the focus counts as lost for the rest of the run, even if it
    // came back.
    bool HasFocus(WindowId window) override {
        bool focused;
        if (watching_) {
            Drain();
            focused = focus_ == window && !(stopped_ && window == activated_);
        } else {
            focused = Flag("HasFocus", window, kCallMs);
        }
        if (!focused) std::erase_if(keys_, [](const auto& key) { return key.second; });
        return focused;
    }

    // The key at its place on the keyboard, read with the session's layout as
    // a user's key: Control with the key at V's place is Control+V on any
    // layout. Kept until the next pause (or anything else that must come
    // after the keys), which sends the keys since the last one in one call:
    // a run pays one round trip to the Shell per pause, not one per key.
    bool SendKey(Key key, bool down) override {
        const dbus_uint32_t code = wayland::EvdevCode(key);
        if (down) held_.insert(code);
        keys_.emplace_back(code, down);
        if (!down) held_.erase(code);
        return !failed_;
    }

    // The pause starts once the Shell has handled the keys before it, and
    // ends early once the extension tells that the run's input stopped. With
    // keys down it calls the extension now and then, which otherwise lets go
    // of them as a hung program's.
    void Pause(int ms) override {
        Confirm();
        const auto deadline = pacer_.Deadline(ms, Clock::now());
        auto call = Clock::now() + kHeldCallEvery;
        for (;;) {
            Drain();
            if (Stopped()) return;
            const auto now = Clock::now();
            if (now >= deadline) return;
            if (!held_.empty() && now >= call) {
                Flag("HasFocus", focus_, kCallMs);
                call = Clock::now() + kHeldCallEvery;
                continue;
            }
            const auto until = held_.empty() ? deadline : std::min(deadline, call);
            if (!Wait(until)) {
                SleepUntil(deadline);
                return;
            }
        }
    }

    // Mutter serves the text on request and tells the extension of each read,
    // which tells this connection (ClipboardRead); the Shell names no reader.
    bool SetClipboardText(std::string_view utf8) override {
        Confirm();
        const std::string text(utf8);
        if (!dbus_validate_utf8(text.c_str(), nullptr) || text.size() != std::strlen(text.c_str())) return false;
        const char* value = text.c_str();
        const auto serial = bus_->Call("SetClipboard", kCallMs, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID)
                                .Value<dbus_uint32_t>(DBUS_TYPE_UINT32);
        // Reads of the new text may have come before the answer (mutter
        // copies each new text at once); the serial tells them apart.
        requests_.clear();
        reported_ = 0;
        serial_ = serial.value_or(0);
        Drain();
        return serial.has_value();
    }

    std::vector<ClipboardRequest> ClipboardRequests() override {
        Drain();
        reported_ = requests_.size();
        return requests_;
    }

    // Also ends once the run's input stopped: a Ctrl+V that went nowhere
    // gets no read.
    void WaitForClipboardRequest(Clock::time_point deadline) override {
        Confirm();  // the Ctrl+V has reached the Shell
        for (;;) {
            Drain();
            if (requests_.size() > reported_ || Stopped()) return;
            if (Clock::now() >= deadline || !Wait(deadline)) return;
        }
    }

    // Both waits above end as soon as the extension tells that the run's
    // input stopped or the focus moved; the run then stops right there.
    bool PauseWhileFocused(WindowId window, int ms) override {
        Pause(ms);
        return !(Stopped() && window == activated_);
    }
    bool WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) override {
        WaitForClipboardRequest(deadline);
        return !(Stopped() && window == activated_);
    }

    bool WindowExists(WindowId window) override { return Flag("WindowExists", window, kCallMs); }

    // The Shell's virtual keyboard is the seat's: a modifier the user holds
    // combines with its keys, and the Shell tells the extension nothing
    // reliable of it to wait for.
    void BeginRun() override { pacer_.Reset(); }

    // Keys released, the extension back to idle (no virtual device, the last
    // text left on the clipboard as an ordinary copy).
    void EndRun() override {
        pacer_.Reset();
        for (dbus_uint32_t code : held_) keys_.emplace_back(code, false);
        held_.clear();
        Confirm();
        bus_->Call("EndRun", kCallMs, DBUS_TYPE_INVALID);
        serial_ = 0;
        watching_ = false;
        stopped_ = false;
        failed_ = false;
    }

private:
    // Sends the keys kept since the last time, and returns once the Shell
    // has handled them; a failure fails the next key, a refusal (the window
    // lost the focus) ends the run at it as a lost focus.
    void Confirm() {
        if (keys_.empty()) return;
        DBusMessage* call = dbus_message_new_method_call(bus_->destination().c_str(), kPath, kInterface, "Keys");
        bool built = call != nullptr;
        DBusMessageIter args, array;
        if (built) {
            dbus_message_iter_init_append(call, &args);
            built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(ub)", &array);
            for (const auto& [code, down] : keys_) {
                DBusMessageIter entry;
                const dbus_bool_t press = down;
                built = built && dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry) &&
                        dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &code) &&
                        dbus_message_iter_append_basic(&entry, DBUS_TYPE_BOOLEAN, &press) &&
                        dbus_message_iter_close_container(&array, &entry);
            }
            built = built && dbus_message_iter_close_container(&args, &array);
        }
        keys_.clear();
        DBusMessage* reply = nullptr;
        bool refused = false;
        if (built) {
            DBusError error;
            dbus_error_init(&error);
            reply = dbus_connection_send_with_reply_and_block(bus_->connection(), call, kCallMs, &error);
            refused = dbus_error_has_name(&error, kRefused);
            dbus_error_free(&error);
        }
        if (call) dbus_message_unref(call);
        if (reply)
            dbus_message_unref(reply);
        else if (refused)
            stopped_ = true;
        else
            failed_ = true;
    }

    // The run's input stopped (told, refused, or the focus moved away).
    bool Stopped() const { return watching_ && (stopped_ || focus_ != activated_); }

    // Until a message comes or the deadline; false when the connection is gone.
    bool Wait(Clock::time_point until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        return dbus_connection_read_write(bus_->connection(), static_cast<int>(left));
    }

    bool Flag(const char* method, WindowId window, int timeoutMs) {
        dbus_uint64_t id = window;
        const auto value =
            bus_->Call(method, timeoutMs, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID).Value<dbus_bool_t>(DBUS_TYPE_BOOLEAN);
        return value.value_or(false);
    }

    // Takes in the extension's signals that have come (ClipboardRead: those
    // of the text served now become its requests, at the Shell's monotonic
    // time, steady_clock's own; FocusChanged).
    void Drain() {
        dbus_connection_read_write(bus_->connection(), 0);
        while (dbus_connection_dispatch(bus_->connection()) == DBUS_DISPATCH_DATA_REMAINS) {
        }
    }

    static DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void* data) {
        auto& self = *static_cast<GnomeDesktop*>(data);
        const char* sender = dbus_message_get_sender(message);
        if (!sender || self.owner_ != sender) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        if (dbus_message_is_signal(message, kInterface, "ClipboardRead")) {
            dbus_uint32_t serial = 0;
            dbus_int64_t at = 0;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &serial, DBUS_TYPE_INT64, &at,
                                      DBUS_TYPE_INVALID) &&
                self.serial_ != 0 && serial == self.serial_)
                self.requests_.push_back(
                    {Clock::time_point(std::chrono::microseconds(at)), ClipboardReader::Unknown, true});
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_is_signal(message, kInterface, "FocusChanged")) {
            dbus_uint64_t window = 0;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &window, DBUS_TYPE_INVALID))
                self.focus_ = window;
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_is_signal(message, kInterface, "InputStopped")) {
            if (self.watching_) self.stopped_ = true;
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    std::unique_ptr<Bus> bus_;
    std::string owner_;  // the extension's connection: only its signals count
    std::set<dbus_uint32_t> held_;  // keys down, by evdev code
    std::vector<std::pair<dbus_uint32_t, bool>> keys_;  // not yet sent: (evdev code, down)
    bool failed_ = false;           // keys sent failed
    bool watching_ = false;         // the extension tells the focus's moves (after Activate)
    bool stopped_ = false;          // the extension stopped the run's input (until the next Activate)
    WindowId focus_ = 0;            // where it is, as last told
    WindowId activated_ = 0;        // the run's window
    dbus_uint32_t serial_ = 0;      // the text served now
    std::vector<ClipboardRequest> requests_;
    std::size_t reported_ = 0;
    Pacer pacer_;
};

// libdbus would start a bus of its own (autolaunch) when none is named.
bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return (address && *address) || (runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
}

}  // namespace

std::unique_ptr<Desktop> OpenGnomeDesktop(const char* busAddress, GnomeAccess* access) {
    GnomeAccess ignored;
    GnomeAccess& result = access ? *access : ignored;
    result = GnomeAccess::Missing;
    if (!busAddress && !HasSessionBus()) return nullptr;
    // Read here rather than by libdbus, which keeps the first address it saw.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!busAddress && session && *session) busAddress = session;
    dbus_threads_init_default();  // opened on one thread, run on another
    auto bus = Bus::Open(busAddress);
    if (!bus) return nullptr;
    // Only the Shell's own connection is the extension: the well-known name
    // is free while the extension is off, and any program could take it.
    std::string owner = bus->Owner(kShellName);
    if (owner.empty() || bus->Owner(kName) != owner) return nullptr;
    bus->Use(owner);
    // A harmless question: the extension answers it only for Listoria (before
    // the seller's yes, with NotAllowed: the run asks first).
    dbus_uint64_t none = 0;
    const Reply probe = bus->Call("WindowExists", kCallMs, DBUS_TYPE_UINT64, &none, DBUS_TYPE_INVALID);
    if (!probe && probe.error() != kNotAllowed) {
        if (probe.error() == kDenied) result = GnomeAccess::Refused;
        return nullptr;
    }
    result = GnomeAccess::Served;
    return std::make_unique<GnomeDesktop>(std::move(bus), std::move(owner));
}

}  // namespace listoria
