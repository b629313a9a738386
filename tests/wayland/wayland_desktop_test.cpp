// The Wayland desktop against a private headless sway, with wayland_test_input
// windows as the browser and as another window: what the windows receive,
// the focus guard, the fullscreen the run sets and gives back, the click
// point and the clipboard that outlives the run.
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
#include "transfer/plan.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using waylandtest::InputClient;
using waylandtest::SwayServer;

const std::string kTitle(kListingPageTitle);

std::vector<std::string> Words(const std::string& answer) {
    std::istringstream in(answer);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The events of an "events" answer that start with one of the prefixes.
std::vector<std::string> Only(const std::string& answer, std::initializer_list<const char*> prefixes) {
    std::vector<std::string> kept;
    for (const auto& word : Words(answer))
        for (const char* prefix : prefixes)
            if (word.starts_with(prefix)) kept.push_back(word);
    return kept;
}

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
    static std::string Paste() {
        const std::string command = "WAYLAND_DISPLAY=" + sway_->display() + " wl-paste --no-newline 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "(no wl-paste)";
        std::string text;
        char chunk[256];
        for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
        pclose(pipe);
        return text;
    }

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
    const Key keys[] = {Key::Shift,  Key::Tab,  Key::Control, Key::V,    Key::Space,
                        Key::Prior, Key::Next, Key::Up,      Key::Down, Key::Delete};
    for (Key key : keys) ASSERT_TRUE(desktop_->SendKey(key, true));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) ASSERT_TRUE(desktop_->SendKey(*key, false));
    desktop_->EndRun();
    const std::vector<std::string> expected = {
        "press:42",    "press:15",    "press:29",    "press:47",    "press:57",    "press:104",  "press:109",
        "press:103",   "press:108",   "press:111",   "release:111", "release:108", "release:103", "release:109",
        "release:104", "release:57",  "release:47",  "release:29",  "release:15",  "release:42"};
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

}  // namespace
}  // namespace listoria
