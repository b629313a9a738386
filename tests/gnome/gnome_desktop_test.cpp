// The GNOME desktop against a private headless GNOME Shell whose Listoria
// extension serves this test, with wayland_test_input windows as the browser
// and as another window: the exact title, activation and the focus guard, a
// real maximise, the click at its point of the window's own area, the keys
// as they arrive, nothing left held, the clipboard and its reads.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gnome/gnome_desktop.h"
#include "gnome_server.h"
#include "input_client.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using gnometest::GnomeServer;
using waylandtest::InputClient;

const std::string kTitle(kListingPageTitle);

using waylandtest::Only;

class GnomeDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_ = new GnomeServer(); }
    static void TearDownTestSuite() {
        delete shell_;
        shell_ = nullptr;
    }

    void SetUp() override {
        page_ = std::make_unique<InputClient>(shell_->display(), InputClient::Devices::None);
        ASSERT_EQ(page_->Command("window " + kTitle), "ok");
        GnomeAccess access = GnomeAccess::Missing;
        desktop_ = OpenGnomeDesktop(shell_->bus().c_str(), &access);
        ASSERT_EQ(access, GnomeAccess::Served) << "see " << shell_->log();
        ASSERT_TRUE(desktop_);
        const auto found = Await(kTitle);
        ASSERT_TRUE(found);
        window_ = *found;
    }
    void TearDown() override {
        desktop_.reset();
        page_.reset();
    }

    // The Shell maps a new window a moment after its first commit.
    std::optional<WindowId> Await(const std::string& title) {
        const auto until = std::chrono::steady_clock::now() + 3s;
        std::optional<WindowId> found;
        while (!(found = desktop_->FindWindowByTitle(title)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return found;
    }

    std::string PageEvents() {
        std::this_thread::sleep_for(200ms);
        return page_->Command("events");
    }

    static GnomeServer* shell_;
    std::unique_ptr<InputClient> page_;
    std::unique_ptr<Desktop> desktop_;
    WindowId window_ = 0;
};

GnomeServer* GnomeDesktopTest::shell_ = nullptr;

// GNOME shows a second window of the same title as it is; one titled with
// KWin's " <2>" is another title.
TEST_F(GnomeDesktopTest, FindsAWindowByItsWholeTitleOnly) {
    InputClient second(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(second.Command("window " + kTitle + " <2>"), "ok");
    const auto numbered = Await(kTitle + " <2>");
    ASSERT_TRUE(numbered);
    EXPECT_NE(*numbered, window_);
    EXPECT_EQ(desktop_->FindWindowByTitle(kTitle), window_);
    const std::string halfWidthColon = "Yahoo!オークション:出品 - Microsoft Internet Explorer";
    for (const std::string& near : {halfWidthColon, kTitle + " ", kTitle.substr(0, kTitle.size() - 1),
                                    std::string("Yahoo!オークション：出品"), std::string("\xff\xfe")})
        EXPECT_FALSE(desktop_->FindWindowByTitle(near)) << near;
}

TEST_F(GnomeDesktopTest, ActivationWaitsForTheFocusAndTheFocusGuardFollowsIt) {
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto otherWindow = Await("other");
    ASSERT_TRUE(otherWindow);
    ASSERT_TRUE(desktop_->Activate(window_));
    EXPECT_TRUE(desktop_->HasFocus(window_));
    EXPECT_FALSE(desktop_->HasFocus(*otherWindow));
    ASSERT_TRUE(desktop_->Activate(*otherWindow));
    EXPECT_FALSE(desktop_->HasFocus(window_));
    // Moved away by someone else (here a new window, which mutter gives the
    // focus): the guard sees it from what the extension tells, without asking.
    ASSERT_TRUE(desktop_->Activate(window_));
    InputClient late(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(late.Command("window late"), "ok");
    const auto lateWindow = Await("late");
    ASSERT_TRUE(lateWindow);
    // (The focus may pass through no window on its way.)
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!desktop_->HasFocus(*lateWindow) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(desktop_->HasFocus(*lateWindow));
    EXPECT_FALSE(desktop_->HasFocus(window_));
}

// A real maximise (GNOME's state, the screen under the top bar), then the
// click at its point of the window's own area: (20, 730) as a run clicks.
TEST_F(GnomeDesktopTest, MaximisesAndClicksAtTheWindowPoint) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->Maximise(window_));
    const auto configures = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(configures.empty());
    EXPECT_TRUE(configures.back().starts_with("configure:1024,736,")) << configures.back();
    ASSERT_TRUE(desktop_->Click(window_, 20, 730));
    ASSERT_TRUE(desktop_->Click(window_, 100, 10));
    EXPECT_FALSE(desktop_->Click(window_, 20, 736));  // below the window
    desktop_->EndRun();
    EXPECT_EQ(Only(PageEvents(), {"button:"}), (std::vector<std::string>{"button:20,730", "button:100,10"}));
    EXPECT_TRUE(desktop_->Maximise(window_));  // already so
}

// The keys arrive in order as the key places sent, Shift and Control included.
TEST_F(GnomeDesktopTest, TypesEveryKeyOfARunIntoTheActivatedWindow) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    PageEvents();
    const Key keys[] = {Key::Shift, Key::Tab, Key::Control, Key::V,      Key::Space, Key::Prior,
                        Key::Next,  Key::Up,  Key::Down,    Key::Delete, Key::F6};
    for (Key key : keys) ASSERT_TRUE(desktop_->SendKey(key, true));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) ASSERT_TRUE(desktop_->SendKey(*key, false));
    desktop_->Pause(10);
    const std::vector<std::string> expected = {
        "press:42",    "press:15",    "press:29",    "press:47",    "press:57",    "press:104",  "press:109",
        "press:103",   "press:108",   "press:111",   "press:64",    "release:64",  "release:111", "release:108",
        "release:103", "release:109", "release:104", "release:57",  "release:47",  "release:29",  "release:15",
        "release:42"};
    EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}), expected);
    desktop_->EndRun();
}

// The Shell's keyboard is the seat's: one left down would stay down for the
// user. The end of a run, and the desktop's end, let go of every key.
TEST_F(GnomeDesktopTest, EndOfARunLetsGoOfEveryKeyStillDown) {
    for (const bool closeDesktop : {false, true}) {
        SCOPED_TRACE(closeDesktop ? "the desktop closes" : "EndRun");
        if (!desktop_) desktop_ = OpenGnomeDesktop(shell_->bus().c_str());
        desktop_->BeginRun();
        ASSERT_TRUE(desktop_->Activate(window_));
        PageEvents();
        ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
        ASSERT_TRUE(desktop_->SendKey(Key::Control, true));
        if (closeDesktop)
            desktop_.reset();
        else
            desktop_->EndRun();
        const std::string events = PageEvents();
        EXPECT_EQ(Only(events, {"press:", "release:"}),
                  (std::vector<std::string>{"press:42", "press:29", "release:29", "release:42"}))
            << events;
        const auto mods = Only(events, {"mods:"});
        ASSERT_FALSE(mods.empty());
        EXPECT_EQ(mods.back(), "mods:0");
    }
}

// Keys wait for the next pause to go out together; when the focus guard
// finds the focus gone before that, the window that has it now gets none of
// the presses still waiting.
TEST_F(GnomeDesktopTest, KeysNotYetSentAreDroppedWhenTheFocusIsGone) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    PageEvents();
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, true));
    // A new window, which mutter gives the focus.
    InputClient other(shell_->display(), InputClient::Devices::None);
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (desktop_->HasFocus(window_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(desktop_->HasFocus(window_));
    desktop_->SendKey(Key::Tab, false);  // as the player lets go of what it holds
    desktop_->SendKey(Key::Shift, false);
    desktop_->EndRun();
    std::this_thread::sleep_for(200ms);
    const std::string events = other.Command("events");
    EXPECT_TRUE(Only(events, {"press:"}).empty()) << events;
    EXPECT_TRUE(Only(PageEvents(), {"press:"}).empty());
}

// The overview opened mid-run: the extension stops the run's input and
// tells it; a pause ends at once and the focus guard finds the focus lost,
// even once the overview went.
TEST_F(GnomeDesktopTest, AGrabMidRunEndsThePauseAndTheFocus) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
    desktop_->Pause(0);
    PageEvents();
    ASSERT_EQ(gnometest::SetOverview(shell_->bus(), true).find("Error"), std::string::npos);
    const auto paused = std::chrono::steady_clock::now();
    desktop_->Pause(30000);
    // Told at once; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - paused, 5s);
    EXPECT_FALSE(desktop_->HasFocus(window_));
    gnometest::SetOverview(shell_->bus(), false);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (gnometest::OverviewShown(shell_->bus()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(desktop_->HasFocus(window_));
    desktop_->SendKey(Key::Shift, false);
    desktop_->EndRun();
    EXPECT_TRUE(Only(PageEvents(), {"press:"}).empty());
}

// The extension lets go of keys held 2 s without a call; a long pause with
// Shift down keeps calling, so Shift stays down for the key after it.
TEST_F(GnomeDesktopTest, KeysHeldThroughALongPauseStayHeld) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    PageEvents();
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
    desktop_->Pause(3500);
    EXPECT_TRUE(desktop_->HasFocus(window_));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, false));
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, false));
    desktop_->Pause(0);
    EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}),
              (std::vector<std::string>{"press:42", "press:15", "release:15", "release:42"}));
    desktop_->EndRun();
}

// The extension's well-known name, taken by another program while the
// extension was off, is not the extension: the desktop sends it nothing and
// does not open. Once the name is the Shell's again, it opens.
TEST_F(GnomeDesktopTest, AnotherHolderOfTheExtensionsNameGetsNoCall) {
    desktop_.reset();
    const std::string& bus = shell_->bus();
    ASSERT_NE(gnometest::SwitchExtension(bus, false).find("true"), std::string::npos);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* squatter = dbus_connection_open_private(bus.c_str(), &error);
    ASSERT_TRUE(squatter && dbus_bus_register(squatter, &error)) << error.message;
    ASSERT_EQ(dbus_bus_request_name(squatter, "io.github.listoria.Shell", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    ASSERT_NE(gnometest::SwitchExtension(bus, true).find("true"), std::string::npos);
    // The extension is back on the Shell's own connection.
    const std::string owner = gnometest::Output(
        "DBUS_SESSION_BUS_ADDRESS='" + bus +
        "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
        "org.freedesktop.DBus.GetNameOwner org.gnome.Shell");
    const std::size_t quote = owner.find('\'');
    ASSERT_NE(quote, std::string::npos) << owner;
    const std::string shell = owner.substr(quote + 1, owner.find('\'', quote + 1) - quote - 1);
    const auto introspect = [&] {
        return gnometest::Output("DBUS_SESSION_BUS_ADDRESS='" + bus + "' gdbus introspect --session --dest " + shell +
                                 " --object-path /io/github/listoria/Shell");
    };
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (introspect().find("io.github.listoria.Shell1") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(introspect().find("io.github.listoria.Shell1"), std::string::npos) << shell;
    GnomeAccess access = GnomeAccess::Served;
    EXPECT_FALSE(OpenGnomeDesktop(bus.c_str(), &access));
    EXPECT_EQ(access, GnomeAccess::Missing);
    dbus_connection_read_write(squatter, 0);
    while (DBusMessage* message = dbus_connection_pop_message(squatter)) {
        EXPECT_NE(dbus_message_get_type(message), DBUS_MESSAGE_TYPE_METHOD_CALL)
            << dbus_message_get_interface(message) << "." << dbus_message_get_member(message);
        dbus_message_unref(message);
    }
    dbus_connection_close(squatter);
    dbus_connection_unref(squatter);
    dbus_error_free(&error);
    // Off and on again, the extension takes its name back.
    gnometest::SwitchExtension(bus, false);
    gnometest::SwitchExtension(bus, true);
    const auto back = std::chrono::steady_clock::now() + 5s;
    while (!(desktop_ = OpenGnomeDesktop(bus.c_str(), &access)) && std::chrono::steady_clock::now() < back)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(desktop_);
}

// Every read of the text is reported (the Shell names no reader), at the time
// it came: mutter's own copy at once, then each of the page's reads; a new
// text starts a new list; the wait ends at a read or at its deadline.
TEST_F(GnomeDesktopTest, ServesTheClipboardAndReportsEveryRead) {
    const std::string first = "ご覧いただき　ありがとうございます。", last = "世田谷区";
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));  // the clipboard is offered to the focused client
    for (const std::string& text : {first, last}) {
        SCOPED_TRACE(text);
        const auto set = Clock::now();
        ASSERT_TRUE(desktop_->SetClipboardText(text));
        desktop_->WaitForClipboardRequest(Clock::now() + 1s);  // mutter's copy
        const auto copied = desktop_->ClipboardRequests();
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_GE(copied[0].at, set);
        const auto quiet = Clock::now();
        desktop_->WaitForClipboardRequest(quiet + 150ms);
        EXPECT_GE(Clock::now() - quiet, 150ms);  // nothing new: waits to the deadline
        const auto before = Clock::now();
        EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + text);
        desktop_->WaitForClipboardRequest(Clock::now() + 1s);
        const auto requests = desktop_->ClipboardRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_GE(requests[1].at, before);
        EXPECT_LE(requests[1].at, Clock::now());
        EXPECT_EQ(requests[1].reader, ClipboardReader::Unknown);
        EXPECT_TRUE(requests[1].text);
    }
    EXPECT_FALSE(desktop_->SetClipboardText(std::string("\xff\xfe")));  // not UTF-8: refused here, not by libdbus
    desktop_->EndRun();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read " + last);  // stays after the run
}

TEST_F(GnomeDesktopTest, AClosedWindowNoLongerExists) {
    EXPECT_TRUE(desktop_->WindowExists(window_));
    page_.reset();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (desktop_->WindowExists(window_) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(desktop_->WindowExists(window_));
    EXPECT_FALSE(desktop_->Activate(window_));
    EXPECT_FALSE(desktop_->Click(window_, 20, 730));
    EXPECT_FALSE(desktop_->HasFocus(window_));
}

}  // namespace
}  // namespace listoria
