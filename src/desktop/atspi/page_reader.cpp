/*
 * Finds a browser's form page on the accessibility bus, notes which control has the focus after
 * each step, and later reads those controls back. Watch clears the old state and looks for the
 * page, NoteFocused records one control under the caller's key, and Read returns the states and
 * ends the watch. Bus wraps the D-Bus connection and turns each reply into a plain value, with
 * nullopt or an empty list for a failed call. The notes and the window found are shared by all
 * these steps, so Watch must come first and PlaceInGroup must come before Read.
 */
#include "desktop/atspi/page_reader.h"

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <thread>
#include <utility>

#include "desktop/atspi/bus_launcher.h"

namespace listoria::atspi {

namespace {

using namespace std::chrono_literals;

// A call that takes longer is taken as a browser that cannot answer now.
constexpr int kCallTimeoutMs = 1000;
// Chromium publishes a page within about 0.1 s of being asked (0.7 s seen on
// a loaded machine).
constexpr auto kPageWait = 3s;
// The browser publishes a focus move some milliseconds after the key (up to
// about 0.1 s on a busy machine); Firefox's first move to a list later still.
constexpr auto kFocusWait = 600ms;
constexpr auto kPollStep = 5ms;
// Bounds the time lost on a browser that reports no focus: after two waits of 600 ms in a row,
// later notes return at once.
constexpr int kMissesThatEndNoting = 2;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// A reference with this path stands for "no object".
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// The roles a browser gives each kind of form control on the bus.
bool IsOfKind(unsigned role, ControlKind kind) {
    // NoteFocused uses this to tell the expected control from a focus that is still somewhere
    // else.
    switch (kind) {
    case ControlKind::Text:
        return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
               role == ATSPI_ROLE_SPIN_BUTTON;
    case ControlKind::CheckBox:
        return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON;
    case ControlKind::List:
        return role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_LIST_BOX;
    case ControlKind::RadioButton:
        return role == ATSPI_ROLE_RADIO_BUTTON;
    }
    return false;
}

// Owns one D-Bus reply and unrefs it once. A move leaves the source empty, and the declared move
// constructor rules out copies. Iterators and strings taken from the reply are valid only while it
// lives.
class Reply {
public:
    explicit Reply(DBusMessage* message = nullptr) : message_(message) {}
    ~Reply() {
        if (message_) dbus_message_unref(message_);
    }
    Reply(Reply&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}
    Reply& operator=(Reply&&) = delete;

    explicit operator bool() const { return message_ != nullptr; }
    // The first argument, or false when there is none.
    bool Begin(DBusMessageIter* it) const { return message_ && dbus_message_iter_init(message_, it); }

private:
    DBusMessage* message_;
};

std::optional<std::string> String(DBusMessageIter* it) {
    // Object paths are accepted as well as strings, because both parts of a reference are read
    // through here.
    const int type = dbus_message_iter_get_arg_type(it);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* value = nullptr;
    dbus_message_iter_get_basic(it, &value);
    return std::string(value ? value : "");
}

// An (so) reference.
std::optional<ObjectRef> Reference(DBusMessageIter* it) {
    // The two fields are a bus name, which says which process to ask, and an object path inside
    // that process.
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(it, &fields);
    auto bus = String(&fields);
    if (!bus || !dbus_message_iter_next(&fields)) return std::nullopt;
    auto path = String(&fields);
    if (!path) return std::nullopt;
    return ObjectRef{*bus, *path};
}

// An a(so) list of references.
std::vector<ObjectRef> References(DBusMessageIter* it) {
    std::vector<ObjectRef> refs;
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return refs;
    DBusMessageIter items;
    dbus_message_iter_recurse(it, &items);
    // Entries that are malformed or carry the null path are left out, so the result can be shorter
    // than the array sent.
    for (; dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID; dbus_message_iter_next(&items))
        if (auto ref = Reference(&items); ref && ref->path != kNullPath) refs.push_back(std::move(*ref));
    return refs;
}

// The AT-SPI bit sets (states, roles) as arrays of 32-bit words.
void AppendBits(DBusMessageIter* it, std::initializer_list<unsigned> bits, int words) {
    // Bit b goes into word b / 32 at position b % 32, so bit 40 sets bit 8 of word 1. Each bit
    // must be below words * 32, as the index is not checked.
    std::vector<dbus_int32_t> set(static_cast<std::size_t>(words), 0);
    for (unsigned bit : bits)
        set[bit / 32] = static_cast<dbus_int32_t>(static_cast<std::uint32_t>(set[bit / 32]) | (1u << (bit % 32)));
    DBusMessageIter array;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
    // libdbus wants the address of a pointer to the first element, not the element pointer itself.
    const dbus_int32_t* first = set.data();
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_INT32, &first, words);
    dbus_message_iter_close_container(it, &array);
}

void AppendInt(DBusMessageIter* it, dbus_int32_t value) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &value); }

}  // namespace

// The private connection to the accessibility bus.
struct PageReader::Bus {
    DBusConnection* connection = nullptr;

    // A private connection needs an explicit close before the unref.
    ~Bus() {
        if (!connection) return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }

    // Reuses a live connection. One that has dropped is released first, and the address is asked
    // for again, since a restarted bus may have a new one.
    bool Open() {
        if (connection && dbus_connection_get_is_connected(connection)) return true;
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        const auto address = AccessibilityBusAddress();
        if (!address) return false;
        DBusError error;
        dbus_error_init(&error);
        connection = dbus_connection_open_private(address->c_str(), &error);
        dbus_error_free(&error);
        if (!connection) return false;
        dbus_connection_set_exit_on_disconnect(connection, false);
        dbus_error_init(&error);
        // A connection opened by address has to say hello to the bus before it can send method
        // calls. If that fails, the connection is given up, so a later Open starts afresh.
        const bool registered = dbus_bus_register(connection, &error);
        dbus_error_free(&error);
        if (!registered) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        return registered;
    }

    // Sends a call built by append (its arguments) and waits for the reply;
    // an empty Reply on an error answer or when none came in time.
    template <typename Append>
    Reply Call(const std::string& bus, const std::string& path, const char* interface, const char* method,
               Append&& append) {
        DBusMessage* call = dbus_message_new_method_call(bus.c_str(), path.c_str(), interface, method);
        if (!call) return Reply();
        DBusMessageIter args;
        dbus_message_iter_init_append(call, &args);
        append(&args);
        DBusError error;
        dbus_error_init(&error);
        // Blocks for up to kCallTimeoutMs. Reply takes ownership of the result, and an error
        // answer arrives as nullptr.
        Reply reply(dbus_connection_send_with_reply_and_block(connection, call, kCallTimeoutMs, &error));
        dbus_error_free(&error);
        dbus_message_unref(call);
        return reply;
    }
    Reply Call(const ObjectRef& object, const char* interface, const char* method) {
        return Call(object.bus, object.path, interface, method, [](DBusMessageIter*) {});
    }

    std::vector<ObjectRef> Children(const ObjectRef& object) {
        DBusMessageIter it;
        const Reply reply = Call(object, kAccessible, "GetChildren");
        return reply.Begin(&it) ? References(&it) : std::vector<ObjectRef>{};
    }

    std::optional<std::string> Name(const ObjectRef& object) {
        // The name is a property, not a method, so it is read through the Properties interface and
        // arrives inside a variant.
        const Reply reply = Call(object.bus, object.path, DBUS_INTERFACE_PROPERTIES, "Get", [](DBusMessageIter* args) {
            const char* interface = kAccessible;
            const char* property = "Name";
            dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &interface);
            dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &property);
        });
        DBusMessageIter it, value;
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) return std::nullopt;
        dbus_message_iter_recurse(&it, &value);
        return String(&value);
    }

    std::optional<unsigned> Role(const ObjectRef& object) {
        DBusMessageIter it;
        const Reply reply = Call(object, kAccessible, "GetRole");
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) return std::nullopt;
        dbus_uint32_t role = 0;
        dbus_message_iter_get_basic(&it, &role);
        return role;
    }

    // States come as 32-bit words: state 12 is bit 12 of word 0, state 40 bit 8 of word 1. A state
    // beyond the words sent counts as not set, while nullopt is kept for a call that failed.
    std::optional<bool> HasState(const ObjectRef& object, unsigned state) {
        DBusMessageIter it, words;
        const Reply reply = Call(object, kAccessible, "GetState");
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return std::nullopt;
        dbus_message_iter_recurse(&it, &words);
        const dbus_uint32_t* set = nullptr;
        int count = 0;
        // The fixed-array read is valid only on an element of the expected type. For an empty
        // array count stays 0, and the test below answers false.
        if (dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32)
            dbus_message_iter_get_fixed_array(&words, &set, &count);
        if (static_cast<int>(state / 32) >= count) return false;
        return (set[state / 32] >> (state % 32) & 1u) != 0;
    }

    // Reads a dictionary of strings. A failed call gives an empty map, and for a repeated key
    // emplace keeps the first value.
    std::map<std::string, std::string> Attributes(const ObjectRef& object) {
        std::map<std::string, std::string> attributes;
        DBusMessageIter it, entries;
        const Reply reply = Call(object, kAccessible, "GetAttributes");
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return attributes;
        dbus_message_iter_recurse(&it, &entries);
        for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&entries, &entry);
            auto key = String(&entry);
            if (!key || !dbus_message_iter_next(&entry)) continue;
            if (auto value = String(&entry)) attributes.emplace(std::move(*key), std::move(*value));
        }
        return attributes;
    }

    std::optional<int> IndexInParent(const ObjectRef& object) {
        DBusMessageIter it;
        const Reply reply = Call(object, kAccessible, "GetIndexInParent");
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32) return std::nullopt;
        dbus_int32_t index = -1;
        dbus_message_iter_get_basic(&it, &index);
        // A negative index means that the object has no place in its parent.
        return index >= 0 ? std::optional<int>(index) : std::nullopt;
    }

    std::optional<std::string> Text(const ObjectRef& object) {
        const Reply reply = Call(object.bus, object.path, "org.a11y.atspi.Text", "GetText", [](DBusMessageIter* args) {
            AppendInt(args, 0);
            AppendInt(args, -1);  // to the end
        });
        DBusMessageIter it;
        return reply.Begin(&it) ? String(&it) : std::nullopt;
    }

    // The first selected child of an object that offers the Selection
    // interface; nullopt when it offers none, a null path when none is selected.
    std::optional<ObjectRef> SelectedChild(const ObjectRef& object) {
        // The argument counts among the selected children, not all children, so 0 is the first
        // selected one.
        const Reply reply = Call(object.bus, object.path, "org.a11y.atspi.Selection", "GetSelectedChild",
                                 [](DBusMessageIter* args) { AppendInt(args, 0); });
        DBusMessageIter it;
        return reply.Begin(&it) ? Reference(&it) : std::nullopt;
    }

    // The descendants of root with all of states and one of roles (either may
    // be empty: any), in document order, at most count (0: all), in one call:
    // the browser searches its own tree.
    std::vector<ObjectRef> Matches(const ObjectRef& root, std::initializer_list<unsigned> states,
                                   std::initializer_list<unsigned> roles, int count = 0) {
        const Reply reply = Call(root.bus, root.path, "org.a11y.atspi.Collection", "GetMatches", [&](DBusMessageIter* args) {
            DBusMessageIter rule, dict, interfaces;
            // The fields of the match rule are positional: states, attributes, roles and
            // interfaces, each followed by how to match it, then the invert flag. Their order and
            // types must stay as they are, or the browser rejects the call.
            dbus_message_iter_open_container(args, DBUS_TYPE_STRUCT, nullptr, &rule);
            // Two words hold state numbers 0 to 63.
            AppendBits(&rule, states, 2);
            AppendInt(&rule, ATSPI_Collection_MATCH_ALL);
            // No attributes are asked for, but the empty dictionary must still be present. The
            // same goes for the interface list below.
            dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict);
            dbus_message_iter_close_container(&rule, &dict);
            AppendInt(&rule, ATSPI_Collection_MATCH_ALL);
            // Four words hold role numbers 0 to 127. An object has a single role, so several roles
            // only make sense with MATCH_ANY.
            AppendBits(&rule, roles, 4);
            AppendInt(&rule, ATSPI_Collection_MATCH_ANY);
            dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &interfaces);
            dbus_message_iter_close_container(&rule, &interfaces);
            AppendInt(&rule, ATSPI_Collection_MATCH_ALL);
            dbus_bool_t invert = false;
            dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
            dbus_message_iter_close_container(args, &rule);
            dbus_uint32_t order = ATSPI_Collection_SORT_ORDER_CANONICAL;
            dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &order);
            AppendInt(args, count);
            // Searches the whole subtree and not just the direct children.
            dbus_bool_t traverse = true;
            dbus_message_iter_append_basic(args, DBUS_TYPE_BOOLEAN, &traverse);
        });
        DBusMessageIter it;
        return reply.Begin(&it) ? References(&it) : std::vector<ObjectRef>{};
    }

    // The process behind a bus name (to pass over this program's own window).
    std::optional<std::uint32_t> ProcessOf(const std::string& name) {
        // The bus daemon itself answers this one, so it works without the application's help.
        const Reply reply = Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID",
                                 [&](DBusMessageIter* args) {
                                     const char* value = name.c_str();
                                     dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &value);
                                 });
        DBusMessageIter it;
        if (!reply.Begin(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) return std::nullopt;
        dbus_uint32_t pid = 0;
        dbus_message_iter_get_basic(&it, &pid);
        return pid;
    }
};

namespace {

// The page's form controls, as a browser publishes them.
constexpr std::initializer_list<unsigned> kFormRoles = {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_RADIO_BUTTON,
                                                        ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_ENTRY};

}  // namespace

// Lets libdbus be used from several threads. It runs before this reader opens its connection.
PageReader::PageReader() : bus_(std::make_unique<Bus>()) { dbus_threads_init_default(); }

// Defined here because the unique_ptr needs the complete Bus type to delete it.
PageReader::~PageReader() = default;

// Goes two levels down, from the registry to the applications and from each application to its
// windows. The title must match exactly, and the first match wins.
std::optional<ObjectRef> PageReader::FindWindow(const std::string& title) {
    const ObjectRef registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    const auto self = static_cast<std::uint32_t>(getpid());
    for (const ObjectRef& application : bus_->Children(registry)) {
        // An application whose process cannot be learned is still searched, since nullopt never
        // equals a process number.
        if (bus_->ProcessOf(application.bus) == self) continue;
        for (const ObjectRef& window : bus_->Children(application))
            if (bus_->Name(window) == title) return window;
    }
    return std::nullopt;
}

// Starts a new watch and drops everything left from the last one. The result is true when the page
// was found, or when it may still appear and the search is put off to the first note.
bool PageReader::Watch(const std::string& title) {
    frame_.reset();
    pendingTitle_.reset();
    notes_.clear();
    lastNoted_.reset();
    missedInARow_ = 0;
    // The flag holds for one watch only, and it is used up even when the bus cannot be opened.
    const bool newcomers = std::exchange(expectNewcomers_, false);
    if (!bus_->Open()) return false;
    if (FindPage(title, false)) return true;
    // Firefox joins the bus once its window is active again: the page is
    // looked for once the run has brought it forward, at the first note.
    if (newcomers) pendingTitle_ = title;
    return newcomers;
}

// Finds the window and then a page with form controls in it, and sets frame_ on success. With
// awaitWindow it also waits for the window to appear. Both waits share one deadline of 3 s, so a
// window that shows up after 2 s leaves about 1 s for its page.
bool PageReader::FindPage(const std::string& title, bool awaitWindow) {
    const auto until = Clock::now() + kPageWait;
    std::optional<ObjectRef> window = FindWindow(title);
    while (!window && awaitWindow && Clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        window = FindWindow(title);
    }
    if (!window) return false;
    // Asking the window for anything makes Chromium publish its page.
    bus_->Attributes(*window);
    // The page is looked for at least once, even when waiting for the window has used up the time.
    do {
        // A window can hold several web documents. One with at least one form control is taken,
        // and a limit of 1 is enough to learn that.
        for (const ObjectRef& document : bus_->Matches(*window, {}, {ATSPI_ROLE_DOCUMENT_WEB}))
            if (!bus_->Matches(document, {}, kFormRoles, 1).empty()) {
                // The window is kept and not the document, so the later searches for focus and
                // radio buttons cover the whole window.
                frame_ = *window;
                return true;
            }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < until);
    return false;
}

// Call it after the key that moves the focus. It polls until the browser reports a new focused
// control of the expected kind, and gives up after kFocusWait. The key is the caller's own number
// for the control and comes back with the reading.
void PageReader::NoteFocused(std::size_t key, ControlKind kind) {
    // The exchange clears the title, so the postponed search is made once, whether or not it
    // succeeds.
    if (const auto title = std::exchange(pendingTitle_, std::nullopt)) FindPage(*title, true);
    if (!frame_ || missedInARow_ >= kMissesThatEndNoting) return;
    const auto until = Clock::now() + kFocusWait;
    do {
        const std::vector<ObjectRef> focused = bus_->Matches(*frame_, {ATSPI_STATE_FOCUSED}, {});
        // Matches come in document order, so the last one is the innermost when an ancestor also
        // reports focus. A control equal to the last one noted means that the browser has not yet
        // published the move, and polling goes on.
        if (!focused.empty() && focused.back() != lastNoted_) {
            const auto role = bus_->Role(focused.back());
            // A control of another kind is not noted. The focus may still be on its way, so the
            // loop asks again until the time is up.
            if (role && IsOfKind(*role, kind)) {
                // Only radio buttons need their place in the set, which Read later uses to find
                // the rest of the group.
                notes_.push_back({key, focused.back(), *role, *role == ATSPI_ROLE_RADIO_BUTTON
                                                                   ? PlaceInSet(focused.back())
                                                                   : std::nullopt});
                lastNoted_ = focused.back();
                // Only misses in a row count, so one success restores the full allowance.
                missedInARow_ = 0;
                return;
            }
        }
        std::this_thread::sleep_for(kPollStep);
    } while (Clock::now() < until);
    // Reached only when the time ran out. The key gets no note, and Read will return nothing for
    // it.
    ++missedInARow_;
}

// Turns the browser's 1-based position into a 0-based index: posinset "2" with setsize "3" gives
// index 1 of 3.
std::optional<PageReader::SetPlace> PageReader::PlaceInSet(const ObjectRef& control) {
    const auto attributes = bus_->Attributes(control);
    const auto place = attributes.find("posinset");
    const auto size = attributes.find("setsize");
    if (place == attributes.end() || size == attributes.end()) return std::nullopt;
    // atoi gives 0 for text that is not a number, and the range test below rejects that.
    const int at = std::atoi(place->second.c_str());
    const int count = std::atoi(size->second.c_str());
    if (at < 1 || count < at) return std::nullopt;
    return SetPlace{at - 1, count};
}

// Searches from the newest note backwards, so the latest place counts when a key was noted more
// than once. The result is nullopt for an unknown key and for controls without a place, such as
// check boxes.
std::optional<int> PageReader::PlaceInGroup(std::size_t key) {
    const auto note = std::find_if(notes_.rbegin(), notes_.rend(), [key](const Note& n) { return n.key == key; });
    if (note == notes_.rend() || !note->place) return std::nullopt;
    return note->place->index;
}

// Reads the present state of one noted control, choosing the method by the role it had when noted.
// nullopt means that the state could not be learned, which differs from a state with nothing
// selected. radios is a cache shared by the notes of one Read.
std::optional<ControlState> PageReader::ReadControl(const Note& note, std::optional<std::vector<ObjectRef>>& radios) {
    switch (note.role) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_TOGGLE_BUTTON: {
        const auto checked = bus_->HasState(note.control, ATSPI_STATE_CHECKED);
        if (!checked) return std::nullopt;
        return ControlState{.checked = *checked};
    }
    case ATSPI_ROLE_RADIO_BUTTON: {
        // The group is as many buttons in a row in the page's order as its
        // size, this one at its place.
        if (!note.place) return std::nullopt;
        // The page's radio buttons are fetched once, at the first radio note, and reused for the
        // others.
        if (!radios) radios = bus_->Matches(*frame_, {}, {ATSPI_ROLE_RADIO_BUTTON});
        int index = -1;
        for (std::size_t i = 0; i < radios->size(); ++i)
            if ((*radios)[i] == note.control) index = static_cast<int>(i);
        // Example: the noted button is number 4 on the page, counted from 0, with index 1 in a set
        // of 3. The group then starts at 3 and covers buttons 3, 4 and 5.
        const int first = index - note.place->index;
        const int count = note.place->size;
        if (index < 0 || first + count > static_cast<int>(radios->size())) return std::nullopt;
        ControlState state;
        for (int i = 0; i < count; ++i) {
            const auto checked = bus_->HasState((*radios)[static_cast<std::size_t>(first + i)], ATSPI_STATE_CHECKED);
            // One unreadable button makes the whole group unreadable, because a missing answer
            // could hide the checked one.
            if (!checked) return std::nullopt;
            // The result is the place within the group, not on the page. With no button checked,
            // selected keeps its default.
            if (*checked) state.selected = i;
        }
        return state;
    }
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_LIST_BOX: {
        // A list box selects among its own children; a drop-down list among
        // those of the list inside it.
        std::vector<ObjectRef> lists{note.control};
        // A combo box can have children besides its list. Those without a selection to report are
        // skipped in the loop.
        if (note.role == ATSPI_ROLE_COMBO_BOX) lists = bus_->Children(note.control);
        for (const ObjectRef& list : lists) {
            const auto selected = bus_->SelectedChild(list);
            if (!selected) continue;
            // The list answered that nothing is selected. That is a valid reading, so a default
            // state is returned and not nullopt.
            if (selected->path == kNullPath) return ControlState{};
            // The position among the list's children serves as the item's index.
            const auto index = bus_->IndexInParent(*selected);
            if (!index) return std::nullopt;
            return ControlState{.selected = *index};
        }
        return std::nullopt;
    }
    // The text kinds end up here, since NoteFocused stores only roles that IsOfKind accepted.
    default: {
        auto text = bus_->Text(note.control);
        if (!text) return std::nullopt;
        return ControlState{.text = std::move(*text)};
    }
    }
}

// Returns the readings in the order the controls were noted, leaving out those that could not be
// read. It also ends the watch: the notes and the window are dropped, so a second Read gives an
// empty list until Watch and NoteFocused have run again.
std::vector<NotedControl> PageReader::Read() {
    std::vector<NotedControl> readings;
    // Lives for this call only, so each Read sees the page's current radio buttons.
    std::optional<std::vector<ObjectRef>> radios;
    if (frame_)
        for (const Note& note : notes_)
            if (auto state = ReadControl(note, radios)) readings.push_back({note.key, std::move(*state)});
    notes_.clear();
    lastNoted_.reset();
    frame_.reset();
    pendingTitle_.reset();
    return readings;
}

}  // namespace listoria::atspi
