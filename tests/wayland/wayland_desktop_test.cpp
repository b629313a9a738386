// The Wayland desktop against a private headless sway, with wayland_test_input
// windows as the browser and as another window: what the windows receive,
// the focus guard, the fullscreen the run sets and gives back, the click
// point, the clipboard that outlives the run and the reads of it the desktop
// reports.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/wayland/wayland_desktop.h"
#include "input_client.h"
#include "sway_server.h"
#include "desktop/forwarding_desktop.h"
#include "pause_focus_check.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using waylandtest::InputClient;
using waylandtest::PasteFrom;
using waylandtest::SwayServer;

const std::string kTitle(kListingPageTitle);

using waylandtest::Only;

class WaylandDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sway_ = new SwayServer(); }
    static void TearDownTestSuite() {
        delete sway_;
        sway_ = nullptr;
    }

    void SetUp() override {
        page_ = std::make_unique<InputClient>(sway_->display());
        ASSERT_EQ(page_->Command("window " + kTitle), "ok");
        desktop_ = OpenWaylandDesktop(sway_->display().c_str());
        ASSERT_TRUE(desktop_);
        const auto found = desktop_->FindWindowByTitle(kTitle);
        ASSERT_TRUE(found);
        window_ = *found;
    }
    void TearDown() override {
        desktop_.reset();
        page_.reset();
    }

    // What the page window got, after the compositor has delivered it.
    std::string PageEvents() {
        std::this_thread::sleep_for(100ms);
        return page_->Command("events");
    }

    // The text on the clipboard, as another client pastes it.
    static std::string Paste() { return PasteFrom(sway_->display()); }

    static SwayServer* sway_;
    std::unique_ptr<InputClient> page_;
    std::unique_ptr<Desktop> desktop_;
    WindowId window_ = 0;
};

SwayServer* WaylandDesktopTest::sway_ = nullptr;

TEST_F(WaylandDesktopTest, FindsAWindowByItsWholeTitleOnly) {
    const std::string halfWidthColon = "Yahoo!オークション:出品 - Microsoft Internet Explorer";
    for (const std::string& near : {halfWidthColon, kTitle + " ", kTitle.substr(0, kTitle.size() - 1),
                                    std::string("Yahoo!オークション：出品")})
        EXPECT_FALSE(desktop_->FindWindowByTitle(near)) << near;
    EXPECT_EQ(desktop_->FindWindowByTitle(kTitle), window_);
}

// The keys arrive in order as the keymap's evdev codes, Shift and Control
// included, whatever layout the session has.
TEST_F(WaylandDesktopTest, TypesEveryKeyOfARunIntoTheActivatedWindow) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    EXPECT_TRUE(desktop_->HasFocus(window_));
    const Key keys[] = {Key::Shift, Key::Tab, Key::Control, Key::V,      Key::Space, Key::Prior,
                        Key::Next,  Key::Up,  Key::Down,    Key::Delete, Key::F6};
    for (Key key : keys) ASSERT_TRUE(desktop_->SendKey(key, true));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) ASSERT_TRUE(desktop_->SendKey(*key, false));
    desktop_->EndRun();
    const std::vector<std::string> expected = {
        "press:42",    "press:15",    "press:29",    "press:47",    "press:57",    "press:104",  "press:109",
        "press:103",   "press:108",   "press:111",   "press:64",    "release:64",  "release:111", "release:108",
        "release:103", "release:109", "release:104", "release:57",  "release:47",  "release:29",  "release:15",
        "release:42"};
    EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}), expected);
}

TEST_F(WaylandDesktopTest, EndOfARunLetsGoOfEveryKeyStillDown) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Control, true));
    desktop_->EndRun();
    const std::vector<std::string> expected = {"press:42", "press:29", "release:29", "release:42"};
    EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}), expected);
}

// Nothing tells a Wayland client which keys the user holds, so the run does
// not wait for them; the compositor keeps each keyboard's modifiers apart, so
// a Shift the user holds does not turn the run's Tab into a Shift+Tab.
TEST_F(WaylandDesktopTest, KeysTheUserHoldsDoNotCombineWithTheRunsKeys) {
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_EQ(page_->Command("press Shift"), "ok");  // the user's own keyboard
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, false));
    desktop_->EndRun();
    ASSERT_EQ(page_->Command("release Shift"), "ok");
    const auto events = Only(PageEvents(), {"press:", "release:", "mods:"});
    const auto tab = std::find(events.begin(), events.end(), "press:15");
    ASSERT_NE(tab, events.end());
    ASSERT_NE(std::find(events.begin(), tab, "mods:1"), tab) << "the user's Shift never showed";
    const auto lastMods = std::find_if(std::make_reverse_iterator(tab), events.rend(),
                                       [](const std::string& e) { return e.starts_with("mods:"); });
    ASSERT_NE(lastMods, events.rend());
    EXPECT_EQ(*lastMods, "mods:0");
}

TEST_F(WaylandDesktopTest, FocusGuardFollowsTheActivatedWindow) {
    InputClient other(sway_->display());
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto otherWindow = desktop_->FindWindowByTitle("other");
    ASSERT_TRUE(otherWindow);
    ASSERT_TRUE(desktop_->Activate(window_));
    EXPECT_FALSE(desktop_->HasFocus(*otherWindow));
    ASSERT_TRUE(sway_->Command("[title=\"^other$\"] focus"));
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (desktop_->HasFocus(window_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(desktop_->HasFocus(window_));
    EXPECT_TRUE(desktop_->HasFocus(*otherWindow));
}

// Sway has no maximised state: the window goes fullscreen for the run, and
// back when the run ends, since fullscreen hides every other window.
TEST_F(WaylandDesktopTest, MaximisingFallsBackToAFullscreenThatTheRunGivesBack) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->Maximise(window_));
    const auto during = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(during.empty());
    EXPECT_TRUE(during.back().starts_with("configure:1024,768,")) << during.back();
    EXPECT_NE(during.back().find(",2"), std::string::npos) << during.back();
    desktop_->EndRun();
    const auto after = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().find(",2"), std::string::npos) << after.back();
}

TEST_F(WaylandDesktopTest, AWindowFullscreenBeforeTheRunStaysSo) {
    ASSERT_TRUE(sway_->Command("[title=\"^" + kTitle + "$\"] fullscreen enable"));
    PageEvents();
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->Maximise(window_));
    desktop_->EndRun();
    for (const auto& configure : Only(PageEvents(), {"configure:"}))
        EXPECT_NE(configure.find(",2"), std::string::npos) << configure;
    sway_->Command("[title=\"^" + kTitle + "$\"] fullscreen disable");
}

// The protocols tell no window position: only a window that fills its output
// has a known point to click.
TEST_F(WaylandDesktopTest, ClicksAtTheWindowPointOnceItFillsTheOutput) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    EXPECT_FALSE(desktop_->Click(window_, 20, 730));
    ASSERT_TRUE(desktop_->Maximise(window_));
    std::this_thread::sleep_for(200ms);  // the window takes its new size
    ASSERT_TRUE(desktop_->Click(window_, 20, 730));
    desktop_->EndRun();
    EXPECT_EQ(Only(PageEvents(), {"button:"}), std::vector<std::string>{"button:20,730"});
}

// Under a fractional scale the output's mode over its (rounded up) integer
// scale is not its logical size; xdg-output tells the right one.
TEST(WaylandDesktopScaled, ClicksAtTheWindowPointUnderAFractionalScale) {
    SwayServer sway("1.5");
    InputClient page(sway.display());
    ASSERT_EQ(page.Command("window " + kTitle), "ok");
    auto desktop = OpenWaylandDesktop(sway.display().c_str());
    ASSERT_TRUE(desktop);
    const auto window = desktop->FindWindowByTitle(kTitle);
    ASSERT_TRUE(window);
    desktop->BeginRun();
    ASSERT_TRUE(desktop->Activate(*window));
    ASSERT_TRUE(desktop->Maximise(*window));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(desktop->Click(*window, 20, 730));
    desktop->EndRun();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Only(page.Command("events"), {"button:"}), std::vector<std::string>{"button:20,730"});
}

TEST_F(WaylandDesktopTest, TheLastTextStaysOnTheClipboardAfterTheRun) {
    const std::string first = "ご覧いただき\r\nありがとうございます。", last = "世田谷区";
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->SetClipboardText(first));
    EXPECT_EQ(Paste(), first);
    ASSERT_TRUE(desktop_->SetClipboardText(last));
    desktop_->EndRun();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Paste(), last);
    EXPECT_EQ(Paste(), last);  // served again, not used up
}

// On a seat with no pointer yet (a headless session with no input device),
// a new pointer's first click could reach nobody: the window's client had not
// taken the seat's new pointer when the click came. The desktop brings its
// pointer with it, so even the first click of the first run on a fresh seat
// lands, and so does the first key after it. Several fresh sessions, since
// the fault did not show every time.
TEST(WaylandDesktopFreshSeat, TheFirstRunsClickAndKeysLandOnASeatWithNoDevices) {
    constexpr int kSessions = 5;
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        SwayServer sway;
        InputClient page(sway.display(), InputClient::Devices::None);
        ASSERT_EQ(page.Command("window " + kTitle), "ok");
        auto desktop = OpenWaylandDesktop(sway.display().c_str());
        ASSERT_TRUE(desktop);
        const auto window = desktop->FindWindowByTitle(kTitle);
        ASSERT_TRUE(window);
        desktop->BeginRun();
        ASSERT_TRUE(desktop->Activate(*window));
        ASSERT_TRUE(desktop->Maximise(*window));
        std::this_thread::sleep_for(200ms);  // the window takes its new size
        ASSERT_TRUE(desktop->Click(*window, 20, 730));
        for (const auto& [key, down] : {std::pair{Key::Shift, true}, {Key::Tab, true}, {Key::Tab, false},
                                        {Key::Shift, false}})
            ASSERT_TRUE(desktop->SendKey(key, down));
        desktop->EndRun();
        std::this_thread::sleep_for(100ms);
        const std::string events = page.Command("events");
        EXPECT_EQ(Only(events, {"button:"}), std::vector<std::string>{"button:20,730"}) << events;
        const std::vector<std::string> keys = {"press:42", "press:15", "release:15", "release:42"};
        EXPECT_EQ(Only(events, {"press:", "release:"}), keys) << events;
    }
}

// The run stops before its next key once the window has lost the focus, and
// tells a closed window (the compositor's "closed") from one merely behind
// another.
TEST_F(WaylandDesktopTest, ARunTellsAClosedWindowFromOneThatLostTheFocus) {
    struct Case {
        const char* name;
        bool close;
        PlayResult result;
    };
    for (const Case& c : {Case{"another window took the focus", false, PlayResult::FocusLost},
                          Case{"the window closed", true, PlayResult::WindowClosed}}) {
        SCOPED_TRACE(c.name);
        InputClient page(sway_->display(), InputClient::Devices::None);
        ASSERT_EQ(page.Command("window listing"), "ok");
        const auto window = desktop_->FindWindowByTitle("listing");
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop_->Activate(*window));
        EXPECT_TRUE(desktop_->WindowExists(*window));
        if (c.close) {
            ASSERT_EQ(page.Command("close"), "ok");
            EXPECT_FALSE(desktop_->WindowExists(*window));
            EXPECT_FALSE(desktop_->FindWindowByTitle("listing"));
        } else {
            ASSERT_TRUE(desktop_->Activate(window_));
            EXPECT_TRUE(desktop_->WindowExists(*window));
        }
        const Plan plan = {Action::KeyDown(Key::Tab), Action::KeyUp(Key::Tab)};
        const PlayOutcome outcome = PlayPlan(plan, *desktop_, *window);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.stoppedAt, 0u);
    }
}

// The desktop reports the requests for the text it serves now, and only
// those: a new text starts afresh. The protocol names no reader (Unknown). A
// request for a type the text is not offered as gets nothing, and is no read
// of it.
TEST_F(WaylandDesktopTest, ReportsTheReadsOfTheTextServedNow) {
    ASSERT_TRUE(desktop_->Activate(window_));  // the page is offered the clipboard from now on
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->SetClipboardText("first"));
    EXPECT_TRUE(desktop_->ClipboardRequests().empty());
    EXPECT_EQ(Paste(), "first");
    auto requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reader, ClipboardReader::Unknown);
    EXPECT_TRUE(requests[0].text);

    for (const auto& [key, down] : {std::pair{Key::Control, true}, {Key::V, true}, {Key::V, false},
                                    {Key::Control, false}})
        ASSERT_TRUE(desktop_->SendKey(key, down));
    desktop_->Pause(0);
    EXPECT_EQ(page_->Command("read text/plain;charset=utf-8"), "read first");
    EXPECT_EQ(page_->Command("read image/png"), "read ");
    requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].reader, ClipboardReader::Unknown);
    EXPECT_TRUE(requests[1].text);
    EXPECT_EQ(requests[2].reader, ClipboardReader::Unknown);
    EXPECT_FALSE(requests[2].text);
    EXPECT_LE(requests[0].at, requests[1].at);
    EXPECT_LE(requests[1].at, requests[2].at);

    ASSERT_TRUE(desktop_->SetClipboardText("second"));
    EXPECT_TRUE(desktop_->ClipboardRequests().empty());
    EXPECT_EQ(page_->Command("read UTF8_STRING"), "read second");
    requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reader, ClipboardReader::Unknown);
    desktop_->EndRun();
}

// A reader that goes before the text is written must not take the program down.
TEST_F(WaylandDesktopTest, AReaderThatLeavesEarlyDoesNotEndTheProgram) {
    ASSERT_TRUE(desktop_->SetClipboardText(std::string(1 << 20, 'x')));
    const std::string command =
        "WAYLAND_DISPLAY=" + sway_->display() + " wl-paste --no-newline 2>/dev/null | head -c 1 >/dev/null";
    for (int i = 0; i < 3; ++i) ASSERT_EQ(std::system(command.c_str()), 0);
    std::this_thread::sleep_for(200ms);  // the writers have met the closed pipes
    ASSERT_TRUE(desktop_->SetClipboardText("still here"));
    EXPECT_EQ(Paste(), "still here");
}

// A page that reads the clipboard late, later than the planned pause after
// its Ctrl+V, still gets that paste's text: the run keeps each text on the
// clipboard until the page has read it.
TEST_F(WaylandDesktopTest, APageThatReadsLateGetsTheTextOfEachPaste) {
    ASSERT_EQ(page_->Command("pastes 400"), "ok");
    const std::vector<std::string> texts = {"first", "second", "third", "fourth"};
    Plan plan = {Action::Activate(), Action::Pause(50)};
    for (const std::string& text : texts) {
        plan.push_back(Action::Clipboard(text));
        for (const Action& action : {Action::KeyDown(Key::Control), Action::KeyDown(Key::V), Action::KeyUp(Key::V),
                                     Action::KeyUp(Key::Control), Action::Pause(50), Action::KeyDown(Key::Tab),
                                     Action::KeyUp(Key::Tab), Action::Pause(50)})
            plan.push_back(action);
    }
    const PlayOutcome outcome = PlayPlan(plan, *desktop_, window_);
    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_TRUE(outcome.unread.empty());
    std::vector<std::string> pastes;
    for (const std::string& text : texts) pastes.push_back("paste:" + text);
    EXPECT_EQ(Only(PageEvents(), {"paste:"}), pastes);
}

// A pause ends once the compositor says the window lost the focus, not when
// it was planned to: the seller gets the keyboard back at once.
TEST_F(WaylandDesktopTest, FocusTakenDuringAPauseEndsTheRunThere) {
    InputClient other(sway_->display());
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto otherWindow = desktop_->FindWindowByTitle("other");
    ASSERT_TRUE(otherWindow);
    // Another window is activated as the pause begins, as by a click on it.
    bool stole = false;
    testsupport::ExpectAPauseEndsWhenTheFocusIsTaken(*desktop_, window_,
                                                     [&] { stole = desktop_->Activate(*otherWindow); });
    EXPECT_TRUE(stole);
}

}  // namespace
}  // namespace listoria
