// Listoria's GNOME Shell extension through its D-Bus interface, on a private
// headless GNOME Shell, with wayland_test_input windows as the page and as
// another window: the whole title, activation out of the start-up overview,
// GNOME's maximised state and the geometry under the top bar, keys by place
// and by keysym, the click, nothing held however the caller ends, the
// clipboard with every read told to the caller only, callers refused, and the
// seller asked before a program that must ask may type.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gnome_server.h"
#include "input_client.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using gnometest::CallAsGdbus;
using gnometest::GnomeServer;
using waylandtest::InputClient;

const std::string kTitle = "Yahoo!オークション：出品 - Microsoft Internet Explorer";

std::int64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

using waylandtest::Only;

// A caller of the extension on its own connection to the Shell's bus.
class Caller {
public:
    explicit Caller(const std::string& bus) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(bus.c_str(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) connection_ = nullptr;
        dbus_error_free(&error);
        if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
    }
    ~Caller() { Close(); }

    void Close() {
        if (!connection_) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    explicit operator bool() const { return connection_ != nullptr; }

    // The reply (nullptr on an error, whose name goes to *errorName).
    std::shared_ptr<DBusMessage> Call(const char* method, int firstType, ...) {
        DBusMessage* call = dbus_message_new_method_call("io.github.listoria.Shell", "/io/github/listoria/Shell",
                                                         "io.github.listoria.Shell1", method);
        va_list args;
        va_start(args, firstType);
        dbus_message_append_args_valist(call, firstType, args);
        va_end(args);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
        lastError_ = error.name ? error.name : "";
        dbus_error_free(&error);
        dbus_message_unref(call);
        return std::shared_ptr<DBusMessage>(reply, [](DBusMessage* m) {
            if (m) dbus_message_unref(m);
        });
    }
    const std::string& lastError() const { return lastError_; }

    template <class T>
    T Get(const std::shared_ptr<DBusMessage>& reply, int type) {
        T value{};
        EXPECT_TRUE(reply) << lastError_;
        if (reply) {
            EXPECT_TRUE(dbus_message_get_args(reply.get(), nullptr, type, &value, DBUS_TYPE_INVALID));
        }
        return value;
    }

    // The first window Windows lists with this whole title; 0 for none.
    std::uint64_t Find(const std::string& title) {
        const auto reply = Call("Windows", DBUS_TYPE_INVALID);
        EXPECT_TRUE(reply) << lastError_;
        DBusMessageIter args, items;
        if (!reply || !dbus_message_iter_init(reply.get(), &args) ||
            dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
            return 0;
        for (dbus_message_iter_recurse(&args, &items); dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&items)) {
            DBusMessageIter fields;
            dbus_message_iter_recurse(&items, &fields);
            dbus_uint64_t id = 0;
            const char* windowTitle = "";
            dbus_message_iter_get_basic(&fields, &id);
            dbus_message_iter_next(&fields);
            dbus_message_iter_get_basic(&fields, &windowTitle);
            if (title == windowTitle) return id;
        }
        return 0;
    }
    bool Flag(const char* method, std::uint64_t window) {
        dbus_uint64_t id = window;
        return Get<dbus_bool_t>(Call(method, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID), DBUS_TYPE_BOOLEAN);
    }
    // frame then client, 8 numbers.
    std::vector<int> Geometry(std::uint64_t window) {
        dbus_uint64_t id = window;
        const auto reply = Call("Geometry", DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID);
        std::vector<int> numbers;
        DBusMessageIter args;
        if (!reply || !dbus_message_iter_init(reply.get(), &args)) return numbers;
        do {
            DBusMessageIter fields;
            dbus_message_iter_recurse(&args, &fields);
            do {
                dbus_int32_t n;
                dbus_message_iter_get_basic(&fields, &n);
                numbers.push_back(n);
            } while (dbus_message_iter_next(&fields));
        } while (dbus_message_iter_next(&args));
        return numbers;
    }
    std::uint32_t SetClipboard(const std::string& text) {
        const char* value = text.c_str();
        return Get<dbus_uint32_t>(Call("SetClipboard", DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID), DBUS_TYPE_UINT32);
    }

    // Keys: several (evdev code, down) in one call.
    bool Keys(const std::vector<std::pair<std::uint32_t, bool>>& keys) {
        DBusMessage* call = dbus_message_new_method_call("io.github.listoria.Shell", "/io/github/listoria/Shell",
                                                         "io.github.listoria.Shell1", "Keys");
        DBusMessageIter args, array;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(ub)", &array);
        for (const auto& [code, down] : keys) {
            DBusMessageIter entry;
            const dbus_uint32_t value = code;
            const dbus_bool_t press = down;
            dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &value);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_BOOLEAN, &press);
            dbus_message_iter_close_container(&array, &entry);
        }
        dbus_message_iter_close_container(&args, &array);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
        lastError_ = error.name ? error.name : "";
        dbus_error_free(&error);
        dbus_message_unref(call);
        if (reply) dbus_message_unref(reply);
        return reply != nullptr;
    }

    // The signals that came within the wait, kept by kind.
    void Collect(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            dbus_connection_read_write(connection_, 20);
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                dbus_uint32_t serial;
                dbus_int64_t at;
                dbus_uint64_t window;
                if (dbus_message_is_signal(message, "io.github.listoria.Shell1", "ClipboardRead") &&
                    dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &serial, DBUS_TYPE_INT64, &at,
                                          DBUS_TYPE_INVALID))
                    reads_.emplace_back(serial, at);
                if (dbus_message_is_signal(message, "io.github.listoria.Shell1", "FocusChanged") &&
                    dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &window, DBUS_TYPE_INVALID))
                    focus_.push_back(window);
                const char* why = nullptr;
                if (dbus_message_is_signal(message, "io.github.listoria.Shell1", "InputStopped") &&
                    dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID))
                    stops_.emplace_back(why);
                dbus_message_unref(message);
            }
            if (stopWanted_ && !stops_.empty()) return;
        }
    }

    // The reason of the first InputStopped, once it came (within the wait), or "".
    std::string AwaitStop(std::chrono::milliseconds wait) {
        stopWanted_ = true;
        Collect(wait);
        stopWanted_ = false;
        return stops_.empty() ? std::string() : std::exchange(stops_, {}).front();
    }

    // Sends a call without waiting for its answer; Answer() waits for it.
    // Unflushed, it goes out with the next flushed one.
    DBusPendingCall* Send(DBusMessage* call, bool flush = true) {
        DBusPendingCall* pending = nullptr;
        dbus_connection_send_with_reply(connection_, call, &pending, 10000);
        dbus_message_unref(call);
        if (flush) dbus_connection_flush(connection_);
        return pending;
    }
    // The error name of the answer, "" for a reply.
    static std::string Answer(DBusPendingCall* pending) {
        dbus_pending_call_block(pending);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        std::string error;
        if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) error = dbus_message_get_error_name(reply);
        if (reply) dbus_message_unref(reply);
        return error;
    }
    DBusConnection* connection() const { return connection_; }

    // The ClipboardRead signals that came within the wait: (serial, time).
    std::vector<std::pair<std::uint32_t, std::int64_t>> Reads(std::chrono::milliseconds wait) {
        Collect(wait);
        return std::exchange(reads_, {});
    }

    // The windows FocusChanged named within the wait.
    std::vector<std::uint64_t> FocusMoves(std::chrono::milliseconds wait) {
        Collect(wait);
        return std::exchange(focus_, {});
    }

private:
    DBusConnection* connection_ = nullptr;
    std::string lastError_;
    std::vector<std::pair<std::uint32_t, std::int64_t>> reads_;
    std::vector<std::uint64_t> focus_;
    std::vector<std::string> stops_;
    bool stopWanted_ = false;
};

using gnometest::Output;
using gnometest::OverviewShown;
using gnometest::SetOverview;
using gnometest::ShellCall;
using gnometest::SwitchExtension;

class GnomeExtensionTest : public ::testing::Test {
protected:
    // Served: this test at once, and gdbus under another name only after
    // the seller's yes, as the installed program.
    static void SetUpTestSuite() {
        char dirTemplate[] = "/tmp/listoria-asker-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        asker_ = new std::string(std::string(dirTemplate) + "/asker");
        ASSERT_EQ(Output("cp /usr/bin/gdbus '" + *asker_ + "'"), "");
        shell_ = new GnomeServer({std::filesystem::canonical("/proc/self/exe").string(), "ask " + *asker_});
    }
    static void TearDownTestSuite() {
        delete shell_;
        shell_ = nullptr;
        if (asker_) Output("rm -rf \"$(dirname '" + *asker_ + "')\"");
        delete asker_;
        asker_ = nullptr;
    }

    void SetUp() override {
        caller_ = std::make_unique<Caller>(shell_->bus());
        ASSERT_TRUE(*caller_);
        page_ = std::make_unique<InputClient>(shell_->display(), InputClient::Devices::None);
        ASSERT_EQ(page_->Command("window " + kTitle), "ok");
        // The Shell maps a new window a moment after its first commit.
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (!(window_ = caller_->Find(kTitle)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_NE(window_, 0u) << "see " << shell_->log();
    }
    void TearDown() override {
        if (caller_ && *caller_) caller_->Call("EndRun", DBUS_TYPE_INVALID);
        caller_.reset();
        page_.reset();
    }

    // What the page window got, after the Shell has delivered it.
    std::string PageEvents() {
        std::this_thread::sleep_for(200ms);
        return page_->Command("events");
    }

    std::uint64_t Await(const std::string& title) {
        const auto until = std::chrono::steady_clock::now() + 3s;
        std::uint64_t found = 0;
        while (!(found = caller_->Find(title)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return found;
    }

    // A call of the program that must ask: gdbus's output, errors included.
    static std::string AskerCall(const std::string& method, const std::string& args) {
        return Output("DBUS_SESSION_BUS_ADDRESS='" + shell_->bus() + "' '" + *asker_ +
                      "' call --session --timeout 10 --dest io.github.listoria.Shell "
                      "--object-path /io/github/listoria/Shell --method io.github.listoria.Shell1." + method + " " +
                      args);
    }

    static GnomeServer* shell_;
    static std::string* asker_;
    std::unique_ptr<Caller> caller_;
    std::unique_ptr<InputClient> page_;
    std::uint64_t window_ = 0;
};

GnomeServer* GnomeExtensionTest::shell_ = nullptr;
std::string* GnomeExtensionTest::asker_ = nullptr;

TEST_F(GnomeExtensionTest, FindsAWindowByItsWholeTitleOnly) {
    InputClient second(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(second.Command("window " + kTitle + " <2>"), "ok");
    const auto numbered = Await(kTitle + " <2>");
    ASSERT_NE(numbered, 0u);
    EXPECT_NE(numbered, window_);
    EXPECT_EQ(caller_->Find(kTitle), window_);
    const std::string halfWidthColon = "Yahoo!オークション:出品 - Microsoft Internet Explorer";
    for (const std::string& near : {halfWidthColon, kTitle + " ", kTitle.substr(0, kTitle.size() - 1),
                                    std::string("Yahoo!オークション：出品"), std::string()})
        EXPECT_EQ(caller_->Find(near), 0u) << near;
    EXPECT_TRUE(caller_->Flag("WindowExists", window_));
    EXPECT_FALSE(caller_->Flag("WindowExists", window_ + 1000));
}

// The Shell starts in the overview, which holds the keyboard focus: the
// window gets it only once the overview is hidden. The focus guard follows
// the user's (here another activation's) move.
TEST_F(GnomeExtensionTest, ActivationTakesTheFocusOutOfTheOverview) {
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto otherWindow = Await("other");
    ASSERT_NE(otherWindow, 0u);
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    EXPECT_TRUE(caller_->Flag("HasFocus", window_));
    EXPECT_FALSE(caller_->Flag("HasFocus", otherWindow));
    const auto configures = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(configures.empty());
    EXPECT_NE(configures.back().find(",4"), std::string::npos) << configures.back();  // xdg-shell's activated
    ASSERT_TRUE(caller_->Flag("Activate", otherWindow));
    EXPECT_FALSE(caller_->Flag("HasFocus", window_));
    EXPECT_FALSE(caller_->Flag("Activate", window_ + 1000));
}

// After an activation each move of the focus is told to that caller alone
// (the focus guard's source), until the run ends.
TEST_F(GnomeExtensionTest, TellsTheActivatingCallerEveryMoveOfTheFocusUntilTheRunEnds) {
    Caller stranger(shell_->bus());
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    EXPECT_TRUE(caller_->FocusMoves(100ms).empty());  // none before the answer
    // Mutter gives a new window the focus, as a click on another one would.
    // A title of its own: the window of the same name an earlier case closed
    // may still be listed.
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window focus thief"), "ok");
    const auto otherWindow = Await("focus thief");
    ASSERT_NE(otherWindow, 0u);
    const auto moves = caller_->FocusMoves(1s);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), otherWindow);
    EXPECT_TRUE(stranger.FocusMoves(50ms).empty());
    ASSERT_TRUE(caller_->Call("EndRun", DBUS_TYPE_INVALID));
    // Its run ended, the caller hears of no further move.
    ASSERT_TRUE(stranger.Flag("Activate", window_));
    EXPECT_TRUE(caller_->FocusMoves(300ms).empty());
    stranger.Call("EndRun", DBUS_TYPE_INVALID);
}

// GNOME's own maximised state: the whole screen under the top bar. The
// client's own area is the frame for a window that draws its own.
TEST_F(GnomeExtensionTest, MaximisesAndReportsTheGeometryUnderTheTopBar) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    ASSERT_TRUE(caller_->Flag("Maximise", window_));
    const auto configures = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(configures.empty());
    EXPECT_TRUE(configures.back().starts_with("configure:1024,736,")) << configures.back();
    const auto geometry = caller_->Geometry(window_);
    EXPECT_EQ(geometry, (std::vector<int>{0, 32, 1024, 736, 0, 32, 1024, 736}));
    EXPECT_TRUE(caller_->Flag("Maximise", window_));  // already so
}

// Keys at their places (evdev codes) arrive in order, a call's keys and
// those of the calls after it; the click lands at the screen point given.
TEST_F(GnomeExtensionTest, TypesKeysAndClicksIntoTheActivatedWindow) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    ASSERT_TRUE(caller_->Flag("Maximise", window_));
    PageEvents();
    EXPECT_TRUE(caller_->Keys({{KEY_LEFTCTRL, true}, {KEY_V, true}, {KEY_V, false}, {KEY_LEFTCTRL, false}}));
    EXPECT_TRUE(caller_->Keys({{KEY_LEFTSHIFT, true}}));
    EXPECT_TRUE(caller_->Keys({{KEY_TAB, true}, {KEY_TAB, false}, {KEY_LEFTSHIFT, false}}));
    EXPECT_TRUE(caller_->Keys({{KEY_TAB, true}, {KEY_TAB, false}, {KEY_PAGEDOWN, true}, {KEY_PAGEDOWN, false}}));
    dbus_int32_t x = 20, y = 32 + 700;
    EXPECT_TRUE(caller_->Call("Click", DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID));
    const std::string events = PageEvents();
    EXPECT_EQ(Only(events, {"press:", "release:", "button:"}),
              (std::vector<std::string>{"press:29", "press:47", "release:47", "release:29", "press:42", "press:15",
                                        "release:15", "release:42", "press:15", "release:15", "press:109",
                                        "release:109", "button:20,700"}))
        << events;
}

// Keys left down are let go of at the end of a run, and when the caller
// leaves the bus in the middle of one.
TEST_F(GnomeExtensionTest, NothingStaysHeld) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    PageEvents();
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"EndRun", [&] { caller_->Call("EndRun", DBUS_TYPE_INVALID); }},
        {"the caller leaves", [&] { caller_->Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!*caller_) caller_ = std::make_unique<Caller>(shell_->bus());
        ASSERT_TRUE(caller_->Flag("Activate", window_));  // a run of this caller (EndRun closed the last)
        ASSERT_TRUE(caller_->Keys({{KEY_LEFTSHIFT, true}, {KEY_LEFTCTRL, true}}));
        c.end();
        const std::string events = PageEvents();
        // Down: pressed, or already down when the keyboard came (enter:42,29).
        for (const char* code : {"42", "29"})
            EXPECT_TRUE(events.find(std::string("press:") + code) != std::string::npos ||
                        events.find(",29") != std::string::npos)
                << events;
        EXPECT_EQ(Only(events, {"release:"}), (std::vector<std::string>{"release:42", "release:29"})) << events;
        const auto mods = Only(events, {"mods:"});
        ASSERT_FALSE(mods.empty());
        EXPECT_EQ(mods.back(), "mods:0");
    }
}

// Mutter serves the text on each request and the extension tells the caller
// of every read, with the serial of the text read and the time. Mutter's own
// clipboard manager reads each new text once, at once (to keep a copy).
TEST_F(GnomeExtensionTest, ServesTheClipboardAndTellsEveryRead) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));  // only the focused client is offered the clipboard
    const std::string first = "ご覧いただき　ありがとうございます。", last = "世田谷区";
    Caller stranger(shell_->bus());
    std::uint32_t serial = 0;
    for (const std::string& text : {first, last}) {
        SCOPED_TRACE(text);
        const std::int64_t set = MonotonicMicroseconds();
        const std::uint32_t next = caller_->SetClipboard(text);
        EXPECT_GT(next, serial);
        serial = next;
        const auto copied = caller_->Reads(300ms);
        ASSERT_EQ(copied.size(), 1u);  // mutter's copy
        EXPECT_EQ(copied[0].first, serial);
        EXPECT_GE(copied[0].second, set);
        const std::int64_t before = MonotonicMicroseconds();
        EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + text);
        EXPECT_EQ(page_->Command("read UTF8_STRING"), "read " + text);
        const std::int64_t after = MonotonicMicroseconds();
        const auto reads = caller_->Reads(200ms);
        ASSERT_EQ(reads.size(), 2u);
        for (const auto& [readSerial, at] : reads) {
            EXPECT_EQ(readSerial, serial);
            EXPECT_GE(at, before);
            EXPECT_LE(at, after);
        }
        EXPECT_LT(after - before, 1'000'000);  // each read ends as soon as the text is written
    }
    EXPECT_TRUE(stranger.Reads(50ms).empty());  // nobody else is told
    // After the run the last text stays as an ordinary copy, and nobody is told.
    caller_->Call("EndRun", DBUS_TYPE_INVALID);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + last);
    EXPECT_TRUE(caller_->Reads(200ms).empty());
}

// Only the executables of the allowed list get answers: another program on
// the same bus (gdbus, dbus-send) gets an error for every method.
TEST_F(GnomeExtensionTest, RefusesEveryOtherProgram) {
    for (const auto& [method, args] : std::vector<std::pair<std::string, std::string>>{
             {"Windows", ""}, {"Activate", std::to_string(window_)}, {"EndRun", ""},
             {"SetClipboard", "'stolen'"}, {"Click", "10 10"}, {"Keys", "'[(47, true)]'"}}) {
        const std::string answer = CallAsGdbus(shell_->bus(), method, args);
        EXPECT_NE(answer.find("io.github.listoria.Shell1.Error.AccessDenied"), std::string::npos)
            << method << ": " << answer;
    }
    const std::string sent = [&] {
        std::string out;
        const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + shell_->bus() +
                                    "' dbus-send --session --print-reply --dest=io.github.listoria.Shell "
                                    "/io/github/listoria/Shell io.github.listoria.Shell1.WindowExists uint64:0 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[256];
            for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
            pclose(pipe);
        }
        return out;
    }();
    EXPECT_NE(sent.find("AccessDenied"), std::string::npos) << sent;
    EXPECT_TRUE(PageEvents().find("press:") == std::string::npos);
    EXPECT_EQ(caller_->Find(kTitle), window_);  // this test itself is still served
}

// A program that must ask (the installed one) gets NotAllowed for every call
// but Ask until the seller said yes in the Shell's own dialog: a no keeps it
// so and the next Ask asks again; the yes holds for the login session, also
// once the extension was switched off and on (as the screen lock does).
// Keys reach the dialog only from the seller's keyboard (mutter's remote
// desktop session stands in for it here).
TEST_F(GnomeExtensionTest, AProgramThatMustAskTypesOnlyAfterTheSellersYes) {
    const std::string notAllowed = "io.github.listoria.Shell1.Error.NotAllowed";
    const std::string ask = "'\"Yahoo!オークション：出品\"'";
    for (const auto& [method, args] : std::vector<std::pair<std::string, std::string>>{
             {"Windows", ""}, {"Activate", std::to_string(window_)}, {"WindowExists", "0"},
             {"SetClipboard", "'text'"}, {"Keys", "'[(47, true)]'"}}) {
        const std::string answer = AskerCall(method, args);
        EXPECT_NE(answer.find(notAllowed), std::string::npos) << method << ": " << answer;
    }
    gnometest::SellerKeyboard seller(shell_->bus());
    const auto asked = [&] { return std::async(std::launch::async, [&] { return AskerCall("Ask", ask); }); };
    auto no = asked();
    EXPECT_EQ(seller.Answer(0xff1b /* Escape */, no), "(false,)\n");
    EXPECT_NE(AskerCall("Windows", "").find(notAllowed), std::string::npos);
    auto yes = asked();
    EXPECT_EQ(seller.Answer(0xff0d /* Return */, yes), "(true,)\n");
    EXPECT_NE(AskerCall("Windows", "").find(kTitle), std::string::npos);
    // Asked again, allowed at once: no dialog waits for a key.
    EXPECT_EQ(AskerCall("Ask", ask), "(true,)\n");
    ASSERT_NE(SwitchExtension(shell_->bus(), false).find("true"), std::string::npos);
    ASSERT_NE(SwitchExtension(shell_->bus(), true).find("true"), std::string::npos);
    std::string again;
    for (const auto until = std::chrono::steady_clock::now() + 3s;
         (again = AskerCall("Ask", ask)).find("ServiceUnknown") != std::string::npos &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(again, "(true,)\n");
    // The Keys refused before the yes typed nothing.
    EXPECT_EQ(PageEvents().find("press:47"), std::string::npos);
}

// One run at a time: while one caller's run is open, another (a second
// window of the program, a stale client) can neither start one, move its
// window, replace its text nor end it; the run is free again after EndRun or
// when its caller leaves the bus.
TEST_F(GnomeExtensionTest, AnotherCallerCannotTouchAnOpenRun) {
    const std::string busy = "io.github.listoria.Shell1.Error.Busy";
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    ASSERT_NE(caller_->SetClipboard("first"), 0u);
    PageEvents();
    {
        Caller other(shell_->bus());
        ASSERT_TRUE(other);
        dbus_uint64_t id = window_;
        const char* stolen = "stolen";
        const auto isBusy = [&](const std::shared_ptr<DBusMessage>& reply, const char* method) {
            EXPECT_FALSE(reply) << method;
            EXPECT_EQ(other.lastError(), busy) << method;
        };
        isBusy(other.Call("Activate", DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID), "Activate");
        isBusy(other.Call("Maximise", DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID), "Maximise");
        isBusy(other.Call("SetClipboard", DBUS_TYPE_STRING, &stolen, DBUS_TYPE_INVALID), "SetClipboard");
        isBusy(other.Call("EndRun", DBUS_TYPE_INVALID), "EndRun");
        // The first run goes on with its own text.
        EXPECT_TRUE(caller_->Keys({{KEY_TAB, true}, {KEY_TAB, false}}));
        EXPECT_NE(PageEvents().find("press:15"), std::string::npos);
        EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read first");

        ASSERT_TRUE(caller_->Call("EndRun", DBUS_TYPE_INVALID));
        EXPECT_TRUE(other.Flag("Activate", window_)) << other.lastError();
        // Its caller gone, a run is free again.
    }
    bool activated = false;
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         !(activated = caller_->Flag("Activate", window_)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(activated) << caller_->lastError();
}

// Switched off (here through the Shell's own extensions interface, as the
// Extensions app does), it lets go of what it held, leaves the bus and stops
// telling; switched on again, it answers again.
TEST_F(GnomeExtensionTest, SwitchedOffItLeavesNothingBehind) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    PageEvents();
    const std::string text = "出品者の住所";
    ASSERT_NE(caller_->SetClipboard(text), 0u);
    ASSERT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + text);
    ASSERT_TRUE(caller_->Keys({{KEY_LEFTSHIFT, true}}));
    const auto shellCall = [&](const char* method) {
        const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + shell_->bus() +
                                    "' gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell "
                                    "--method org.gnome.Shell.Extensions." + method +
                                    " listoria@listoria.github.io 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[256];
            for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
            pclose(pipe);
        }
        return out;
    };
    EXPECT_NE(shellCall("DisableExtension").find("true"), std::string::npos);
    const std::string events = PageEvents();
    EXPECT_NE(events.find("release:42"), std::string::npos) << events;
    // The run's text is not put back (the screen lock switches extensions
    // off right after clearing the clipboard): nothing of it is left.
    EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read ");
    const auto answers = [&] { return static_cast<bool>(caller_->Call("Windows", DBUS_TYPE_INVALID)); };
    EXPECT_FALSE(answers());
    EXPECT_EQ(caller_->lastError(), "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_NE(shellCall("EnableExtension").find("true"), std::string::npos);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!answers() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(caller_->Find(kTitle), window_);
    // Switched on again it knows no run: the run that was open cannot go on
    // typing until its program activates the window anew.
    PageEvents();
    EXPECT_FALSE(caller_->Keys({{KEY_TAB, true}, {KEY_TAB, false}}));
    EXPECT_EQ(caller_->lastError(), "io.github.listoria.Shell1.Error.InputRefused");
    EXPECT_TRUE(Only(PageEvents(), {"press:"}).empty());
}

// While a run may type, the session's keys do not repeat: a release the
// Shell hands on late must not make the page repeat the key. The repeat is
// the user's again once the run's input stops, once it ends, and after a
// Shell that stopped mid-run (the extension switched on finds the note).
TEST_F(GnomeExtensionTest, KeysDoNotRepeatWhileARunMayType) {
    // The page has a keyboard while the extension's virtual one exists (from
    // a run's first key until a moment after its end), and is told the
    // repeat when it gets one and at each change.
    const auto told = [&](const std::string& wanted) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        std::string now;
        while ((now = page_->Command("repeat")) != wanted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        return now;
    };
    const std::string settings = "HOME='" + shell_->dir() + "/home' XDG_CONFIG_HOME='" + shell_->dir() +
                                 "/config' GSETTINGS_BACKEND=keyfile gsettings ";
    const auto repeat = [&] { return Output(settings + "get org.gnome.desktop.peripherals.keyboard repeat"); };
    const std::string note = shell_->dir() + "/home/.local/state/listoria/key-repeat-off";
    const std::string off = "repeat 0 0";
    const auto activateAndType = [&] {
        EXPECT_TRUE(caller_->Flag("Activate", window_));
        EXPECT_TRUE(caller_->Keys({{KEY_LEFTSHIFT, true}, {KEY_LEFTSHIFT, false}}));
        EXPECT_EQ(told(off), off);
        EXPECT_EQ(repeat(), "false\n");
        EXPECT_EQ(access(note.c_str(), F_OK), 0) << note;
    };
    ASSERT_EQ(repeat(), "true\n");

    activateAndType();
    ASSERT_TRUE(caller_->Call("EndRun", DBUS_TYPE_INVALID));
    std::string usual = told(off);
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         usual == off && std::chrono::steady_clock::now() < until; usual = page_->Command("repeat"))
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(usual.rfind("repeat ", 0), 0u) << usual;
    EXPECT_NE(usual, off);
    EXPECT_EQ(repeat(), "true\n");
    EXPECT_NE(access(note.c_str(), F_OK), 0);

    activateAndType();
    ASSERT_NE(SetOverview(shell_->bus(), true).find("()"), std::string::npos);  // a grab: the run's input stops
    EXPECT_EQ(told(usual), usual);
    EXPECT_EQ(repeat(), "true\n");
    SetOverview(shell_->bus(), false);
    ASSERT_TRUE(caller_->Call("EndRun", DBUS_TYPE_INVALID));

    activateAndType();
    ASSERT_NE(SwitchExtension(shell_->bus(), false).find("true"), std::string::npos);
    EXPECT_EQ(repeat(), "true\n");
    EXPECT_NE(access(note.c_str(), F_OK), 0);

    // What a Shell that stopped mid-run leaves: the note, and the repeat off.
    Output("mkdir -p \"$(dirname '" + note + "')\" && touch '" + note + "' && " + settings +
           "set org.gnome.desktop.peripherals.keyboard repeat false");
    ASSERT_EQ(repeat(), "false\n");
    ASSERT_NE(SwitchExtension(shell_->bus(), true).find("true"), std::string::npos);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (repeat() != "true\n" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(repeat(), "true\n");
    EXPECT_NE(access(note.c_str(), F_OK), 0);
}

// A grab opened mid-run (the overview, a modal dialog) stops the run's
// input at once: the keys held are let go of, the caller is told, and its
// keys and clicks are refused, also after the grab went, until it activates
// the window again. The refused Escape would have closed what opened.
TEST_F(GnomeExtensionTest, AGrabOpenedMidRunStopsItsInput) {
    struct Case {
        const char* what;
        std::function<std::string()> open;
        std::function<bool()> stillOpen;
        std::function<void()> close;
    };
    const std::string& bus = shell_->bus();
    const std::string dialog = "/org/gnome/SessionManager/EndSessionDialog";
    const Case cases[] = {
        {"overview", [&] { return SetOverview(bus, true); }, [&] { return OverviewShown(bus); },
         [&] { SetOverview(bus, false); }},
        // The log-out dialog, modal, which the Shell opens when asked on the bus.
        {"modal dialog",
         [&] { return ShellCall(bus, dialog, "org.gnome.SessionManager.EndSessionDialog.Open", "0 0 60 '[]'"); },
         [&] {
             // Escape would have cancelled it: it is still there to close.
             return ShellCall(bus, dialog, "org.gnome.SessionManager.EndSessionDialog.Close", "").find("Error") ==
                    std::string::npos;
         },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(caller_->Flag("Activate", window_));
        ASSERT_TRUE(caller_->Keys({{KEY_LEFTSHIFT, true}}));
        PageEvents();
        const std::string opened = c.open();
        ASSERT_EQ(opened.find("Error"), std::string::npos) << opened;
        EXPECT_NE(caller_->AwaitStop(5s), "");
        EXPECT_FALSE(caller_->Keys({{KEY_ESC, true}, {KEY_ESC, false}}));
        EXPECT_EQ(caller_->lastError(), "io.github.listoria.Shell1.Error.InputRefused");
        dbus_int32_t x = 20, y = 100;
        EXPECT_FALSE(caller_->Call("Click", DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID));
        EXPECT_EQ(caller_->lastError(), "io.github.listoria.Shell1.Error.InputRefused");
        EXPECT_TRUE(c.stillOpen());
        c.close();
        const auto closed = std::chrono::steady_clock::now() + 5s;
        while (OverviewShown(bus) && std::chrono::steady_clock::now() < closed) std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(caller_->Keys({{KEY_A, true}, {KEY_A, false}}));  // still stopped
        // Shift's release went to the page, or after its leave to the grab.
        const std::string events = PageEvents();
        EXPECT_TRUE(Only(events, {"press:", "button:"}).empty()) << events;
        ASSERT_TRUE(caller_->Flag("Activate", window_));
        EXPECT_TRUE(caller_->Keys({{KEY_A, true}, {KEY_A, false}}));
        EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}), (std::vector<std::string>{"press:30", "release:30"}));
        caller_->Call("EndRun", DBUS_TYPE_INVALID);
    }
}

// Keys go into the caller's run's window only: without an activation, or
// once another window took the focus, they are refused and nothing arrives;
// the end of a run stopped so leaves its text nowhere.
TEST_F(GnomeExtensionTest, KeysGoOnlyIntoTheRunsWindow) {
    EXPECT_FALSE(caller_->Keys({{KEY_A, true}, {KEY_A, false}}));
    EXPECT_EQ(caller_->lastError(), "io.github.listoria.Shell1.Error.InputRefused");
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    const std::string text = "送料無料";
    ASSERT_NE(caller_->SetClipboard(text), 0u);
    // A new window takes the focus, as a click on another one would.
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window taker of the focus"), "ok");
    EXPECT_EQ(caller_->AwaitStop(5s), "focus");
    EXPECT_FALSE(caller_->Keys({{KEY_A, true}, {KEY_A, false}}));
    EXPECT_EQ(caller_->lastError(), "io.github.listoria.Shell1.Error.InputRefused");
    caller_->Call("EndRun", DBUS_TYPE_INVALID);
    EXPECT_EQ(other.Command("read text/plain;charset=utf-8"), "read ");
    EXPECT_TRUE(Only(other.Command("events"), {"press:"}).empty());
    EXPECT_TRUE(Only(PageEvents(), {"press:"}).empty());
}

// Switched off while an activation waits for the overview to go: the
// activation is not finished afterwards, and the caller gets an error, not
// a window.
TEST_F(GnomeExtensionTest, NothingOfAPendingActivationRunsAfterSwitchingOff) {
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window focus holder"), "ok");
    const auto otherWindow = Await("focus holder");
    ASSERT_NE(otherWindow, 0u);
    // A busy machine may run the whole activation before the Shell reads the
    // switch-off (the calls leave together, but the Shell can take the first
    // alone); such a try shows nothing and is made again.
    bool pending = false;
    for (int attempt = 0; attempt < 5 && !pending; ++attempt) {
        Caller user(shell_->bus());
        ASSERT_TRUE(user.Flag("Activate", otherWindow)) << user.lastError();
        user.Call("EndRun", DBUS_TYPE_INVALID);
        ASSERT_EQ(SetOverview(shell_->bus(), true).find("Error"), std::string::npos);
        const auto shown = std::chrono::steady_clock::now() + 5s;
        while (!OverviewShown(shell_->bus()) && std::chrono::steady_clock::now() < shown)
            std::this_thread::sleep_for(20ms);
        // Both on one connection, so that the Shell has the activation first.
        dbus_uint64_t id = window_;
        DBusMessage* activate = dbus_message_new_method_call("io.github.listoria.Shell", "/io/github/listoria/Shell",
                                                             "io.github.listoria.Shell1", "Activate");
        dbus_message_append_args(activate, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INVALID);
        DBusMessage* disable = dbus_message_new_method_call("org.gnome.Shell", "/org/gnome/Shell",
                                                            "org.gnome.Shell.Extensions", "DisableExtension");
        const char* uuid = "listoria@listoria.github.io";
        dbus_message_append_args(disable, DBUS_TYPE_STRING, &uuid, DBUS_TYPE_INVALID);
        DBusPendingCall* activating = caller_->Send(activate, false);
        DBusPendingCall* disabling = caller_->Send(disable);
        EXPECT_EQ(Caller::Answer(disabling), "");
        pending = !Caller::Answer(activating).empty();
        const auto hidden = std::chrono::steady_clock::now() + 5s;
        while (OverviewShown(shell_->bus()) && std::chrono::steady_clock::now() < hidden)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(SwitchExtension(shell_->bus(), true).find("true"), std::string::npos);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!caller_->Call("Windows", DBUS_TYPE_INVALID) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(pending) << "every activation ended before the switch-off";
    EXPECT_FALSE(caller_->Flag("HasFocus", window_));
    EXPECT_TRUE(caller_->Flag("HasFocus", otherWindow));
}

// Signals of the clipboard's session count from mutter only: another peer
// sending SelectionTransfer or Closed on the session's path is not heard.
TEST_F(GnomeExtensionTest, ForgedClipboardSessionSignalsAreIgnored) {
    ASSERT_TRUE(caller_->Flag("Activate", window_));
    const std::string text = "落札後3日以内";
    ASSERT_NE(caller_->SetClipboard(text), 0u);
    caller_->Reads(300ms);  // mutter's own copy
    // The sessions mutter has open, from its object tree.
    const std::string tree = gnometest::Output("DBUS_SESSION_BUS_ADDRESS='" + shell_->bus() +
                                    "' gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop "
                                    "--object-path /org/gnome/Mutter/RemoteDesktop/Session");
    std::vector<std::string> paths;
    for (std::size_t at = 0; (at = tree.find("node ", at)) != std::string::npos; at += 5) {
        const std::size_t end = tree.find(' ', at + 5);
        const std::string name = tree.substr(at + 5, end - at - 5);
        if (!name.empty() && name[0] != '/') paths.push_back("/org/gnome/Mutter/RemoteDesktop/Session/" + name);
    }
    ASSERT_FALSE(paths.empty()) << tree;
    Caller forger(shell_->bus());
    for (const std::string& path : paths) {
        DBusMessage* transfer = dbus_message_new_signal(path.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                                        "SelectionTransfer");
        const char* mime = "text/plain;charset=utf-8";
        dbus_uint32_t serial = 1;
        dbus_message_append_args(transfer, DBUS_TYPE_STRING, &mime, DBUS_TYPE_UINT32, &serial, DBUS_TYPE_INVALID);
        DBusMessage* closed = dbus_message_new_signal(path.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Closed");
        for (DBusMessage* signal : {transfer, closed}) {
            dbus_connection_send(forger.connection(), signal, nullptr);
            dbus_message_unref(signal);
        }
    }
    dbus_connection_flush(forger.connection());
    // Any call of the forger's comes to the Shell after its signals.
    forger.Call("Windows", DBUS_TYPE_INVALID);
    EXPECT_TRUE(caller_->Reads(200ms).empty());
    // The session still serves the text.
    EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + text);
    EXPECT_EQ(caller_->Reads(200ms).size(), 1u);
}

// A program stopped while it holds Shift (here with SIGSTOP) gets its keys
// let go of within the extension's bound of 2 s without a call.
TEST_F(GnomeExtensionTest, KeysOfAStoppedProgramAreLetGoOf) {
    PageEvents();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // This same executable, so served; it holds Shift and waits.
        Caller held(shell_->bus());
        const bool ok = held && held.Flag("Activate", window_) && held.Keys({{KEY_LEFTSHIFT, true}});
        const char answer = ok ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    kill(program, SIGSTOP);
    const auto held = std::chrono::steady_clock::now();
    if (answer != 'y') {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        FAIL() << "the program's run did not start";
    }
    std::string events;
    while (std::chrono::steady_clock::now() < held + 10s) {
        events += page_->Command("events");
        if (events.find("release:42") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count();
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    EXPECT_NE(events.find("press:42"), std::string::npos) << events;
    EXPECT_NE(events.find("release:42"), std::string::npos) << events;
    // 2 s, with room for a loaded machine.
    EXPECT_LT(after, 5.0);
}

// A package upgrade replaces the program's file while it runs: the kernel
// then names its image "PATH (deleted)". That image came from a served path
// and is still served; a replaced file of any other path is not.
TEST(GnomeExtensionCallers, AServedProgramReplacedWhileRunningIsStillServed) {
    char dirTemplate[] = "/tmp/listoria-replaced-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    for (const char* name : {"served", "other"})
        ASSERT_EQ(gnometest::Output("cp /usr/bin/gdbus '" + dir + "/" + name + "'"), "");
    {
        GnomeServer shell({dir + "/served"});
        for (const auto& [name, served] : {std::pair{"served", true}, std::pair{"other", false}}) {
            SCOPED_TRACE(name);
            // Started through a descriptor after its file is gone, as a
            // program still running after an upgrade is.
            const std::string answer = gnometest::Output(
                "cd '" + dir + "' && exec 3<" + name + " && rm " + name + " && DBUS_SESSION_BUS_ADDRESS='" +
                shell.bus() +
                "' exec /proc/self/fd/3 call --session --dest io.github.listoria.Shell "
                "--object-path /io/github/listoria/Shell --method io.github.listoria.Shell1.Windows");
            if (served)
                EXPECT_EQ(answer.find("Error"), std::string::npos) << answer;
            else
                EXPECT_NE(answer.find("io.github.listoria.Shell1.Error.AccessDenied"), std::string::npos) << answer;
        }
    }
    gnometest::Output("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace listoria
