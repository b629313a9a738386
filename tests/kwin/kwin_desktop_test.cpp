// The KWin desktop against a private headless KWin that grants this test its
// window management and fake input, with wayland_test_input windows as the
// browser and as another window: the exact title (KWin's " <2>" for a
// repeated one), activation and the focus guard, a real maximise, the click
// in the client area under KWin's title bar, the keys as they arrive, nothing
// left held, the clipboard and its requests; and a KWin that grants them to
// another program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/kwin/kwin_desktop.h"
#include "input_client.h"
#include "kwin_server.h"
#include "desktop/forwarding_desktop.h"
#include "transfer/player.h"
#include "pause_focus_check.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using kwintest::KWinServer;
using waylandtest::InputClient;
using waylandtest::PasteFrom;

const std::string kTitle(kListingPageTitle);

using waylandtest::Only;

class KWinDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kwin_ = new KWinServer();
        // The desktop asks KWin's scripting, on the session bus, where a window's own area starts.
        setenv("DBUS_SESSION_BUS_ADDRESS", kwin_->bus().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete kwin_;
        kwin_ = nullptr;
    }

    void SetUp() override {
        page_ = std::make_unique<InputClient>(kwin_->display());
        ASSERT_EQ(page_->Command("decorated " + kTitle), "ok");
        KWinAccess access = KWinAccess::NotKWin;
        desktop_ = OpenKWinDesktop(kwin_->display().c_str(), &access);
        ASSERT_EQ(access, KWinAccess::Granted) << "see " << kwin_->log();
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
        std::this_thread::sleep_for(150ms);
        return page_->Command("events");
    }

    // The text on the clipboard, as another client pastes it.
    static std::string Paste() { return PasteFrom(kwin_->display()); }

    static KWinServer* kwin_;
    std::unique_ptr<InputClient> page_;
    std::unique_ptr<Desktop> desktop_;
    WindowId window_ = 0;
};

KWinServer* KWinDesktopTest::kwin_ = nullptr;

TEST_F(KWinDesktopTest, FindsAWindowByItsWholeTitleOnly) {
    const std::string halfWidthColon = "Yahoo!オークション:出品 - Microsoft Internet Explorer";
    for (const std::string& near : {halfWidthColon, kTitle + " ", kTitle.substr(0, kTitle.size() - 1),
                                    std::string("Yahoo!オークション：出品")})
        EXPECT_FALSE(desktop_->FindWindowByTitle(near)) << near;
    EXPECT_EQ(desktop_->FindWindowByTitle(kTitle), window_);
}

// KWin shows a second window of the same title as "TITLE <2>": that is
// another title, and the search keeps finding the first window.
TEST_F(KWinDesktopTest, ASecondWindowOfTheSameTitleIsAnotherTitle) {
    InputClient second(kwin_->display());
    ASSERT_EQ(second.Command("window " + kTitle), "ok");
    const auto numbered = desktop_->FindWindowByTitle(kTitle + " <2>");
    ASSERT_TRUE(numbered);
    EXPECT_NE(*numbered, window_);
    EXPECT_EQ(desktop_->FindWindowByTitle(kTitle), window_);
}

TEST_F(KWinDesktopTest, ActivationWaitsForTheActiveStateAndTheFocusGuardFollowsIt) {
    InputClient other(kwin_->display());
    ASSERT_EQ(other.Command("window other"), "ok");
    const auto otherWindow = desktop_->FindWindowByTitle("other");
    ASSERT_TRUE(otherWindow);
    ASSERT_TRUE(desktop_->Activate(window_));
    EXPECT_TRUE(desktop_->HasFocus(window_));
    EXPECT_FALSE(desktop_->HasFocus(*otherWindow));
    const auto configures = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(configures.empty());
    EXPECT_NE(configures.back().find(",4"), std::string::npos) << configures.back();  // xdg-shell's activated
    // The user (here: another activation) moves the focus away.
    ASSERT_TRUE(desktop_->Activate(*otherWindow));
    EXPECT_FALSE(desktop_->HasFocus(window_));
}

// A real maximise: the window gets KWin's maximised state and the screen's size.
TEST_F(KWinDesktopTest, MaximisesTheWindowForReal) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->Maximise(window_));
    desktop_->EndRun();
    const auto configures = Only(PageEvents(), {"configure:"});
    ASSERT_FALSE(configures.empty());
    const std::string last = configures.back();
    EXPECT_TRUE(last.starts_with("configure:1024,")) << last;
    EXPECT_NE(last.find(",1"), std::string::npos) << last;  // xdg-shell's maximised
    EXPECT_TRUE(desktop_->Maximise(window_));               // already so: nothing to wait for
}

// KWin takes the pointer in screen coordinates and reports the frame: title
// bar included for a window that asks KWin for its decoration, nothing around
// one that draws its own (Chromium with its own title bar). The point is in
// the window's own area either way.
TEST_F(KWinDesktopTest, ClicksAtTheWindowPointWithAndWithoutKWinsTitleBar) {
    InputClient own(kwin_->display());
    const std::string ownTitle = "draws its own title bar";
    ASSERT_EQ(own.Command("window " + ownTitle), "ok");
    struct Case {
        const char* what;
        InputClient* client;
        std::string title;
    };
    for (const Case& c : {Case{"framed by KWin", page_.get(), kTitle}, Case{"no frame", &own, ownTitle}}) {
        SCOPED_TRACE(c.what);
        const auto window = desktop_->FindWindowByTitle(c.title);
        ASSERT_TRUE(window);
        desktop_->BeginRun();
        ASSERT_TRUE(desktop_->Activate(*window));
        ASSERT_TRUE(desktop_->Maximise(*window));
        std::this_thread::sleep_for(200ms);  // the window takes its new size
        c.client->Command("events");         // only the clicks from here on
        ASSERT_TRUE(desktop_->Click(*window, 20, 730));
        ASSERT_TRUE(desktop_->Click(*window, 300, 10));
        desktop_->EndRun();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(Only(c.client->Command("events"), {"button:"}),
                  (std::vector<std::string>{"button:20,730", "button:300,10"}));
    }
    // The script that measured it is gone from the session.
    const std::string loaded = "DBUS_SESSION_BUS_ADDRESS='" + kwin_->bus() +
                               "' dbus-send --session --print-reply --dest=org.kde.KWin /Scripting "
                               "org.kde.kwin.Scripting.isScriptLoaded string:listoria-client-area-" +
                               std::to_string(getpid()) + " 2>&1";
    FILE* pipe = popen(loaded.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string answer;
    char chunk[256];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) answer.append(chunk, got);
    pclose(pipe);
    EXPECT_NE(answer.find("boolean false"), std::string::npos) << answer;
}

// The keys arrive in order as the evdev codes sent, Shift and Control
// included: KWin reads them with the session's layout, as a user's keys.
TEST_F(KWinDesktopTest, TypesEveryKeyOfARunIntoTheActivatedWindow) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    const Key keys[] = {Key::Shift, Key::Tab, Key::Control, Key::V,      Key::Space, Key::Prior,
                        Key::Next,  Key::Up,  Key::Down,    Key::Delete, Key::F6};
    for (Key key : keys) ASSERT_TRUE(desktop_->SendKey(key, true));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) ASSERT_TRUE(desktop_->SendKey(*key, false));
    desktop_->Pause(10);
    desktop_->EndRun();
    const std::vector<std::string> expected = {
        "press:42",    "press:15",    "press:29",    "press:47",    "press:57",    "press:104",  "press:109",
        "press:103",   "press:108",   "press:111",   "press:64",    "release:64",  "release:111", "release:108",
        "release:103", "release:109", "release:104", "release:57",  "release:47",  "release:29",  "release:15",
        "release:42"};
    EXPECT_EQ(Only(PageEvents(), {"press:", "release:"}), expected);
}

// The fake input's keys are the seat's: one left down would stay down for the user.
TEST_F(KWinDesktopTest, EndOfARunLetsGoOfEveryKeyStillDown) {
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->Activate(window_));
    ASSERT_TRUE(desktop_->SendKey(Key::Shift, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Control, true));
    desktop_->EndRun();
    const std::string events = PageEvents();
    EXPECT_EQ(Only(events, {"press:", "release:"}),
              (std::vector<std::string>{"press:42", "press:29", "release:29", "release:42"}));
    const auto mods = Only(events, {"mods:"});
    ASSERT_FALSE(mods.empty());
    EXPECT_EQ(mods.back(), "mods:0");
}

TEST_F(KWinDesktopTest, ServesTheClipboardAndReportsEveryReadOfTheText) {
    const std::string first = "ご覧いただき\r\nありがとうございます。", last = "世田谷区";
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->SetClipboardText(first));
    EXPECT_TRUE(desktop_->ClipboardRequests().empty());
    EXPECT_EQ(Paste(), first);
    const auto requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reader, ClipboardReader::Unknown);
    EXPECT_TRUE(requests[0].text);
    ASSERT_TRUE(desktop_->SetClipboardText(last));
    EXPECT_TRUE(desktop_->ClipboardRequests().empty());  // those were the text before's
    desktop_->EndRun();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Paste(), last);
    EXPECT_EQ(Paste(), last);  // served again, not used up
}

TEST_F(KWinDesktopTest, AClosedWindowNoLongerExists) {
    EXPECT_TRUE(desktop_->WindowExists(window_));
    page_.reset();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (desktop_->WindowExists(window_) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(desktop_->WindowExists(window_));
    EXPECT_FALSE(desktop_->Activate(window_));
    EXPECT_FALSE(desktop_->Click(window_, 20, 730));
}

// KWin withholds its window management and fake input from a program no
// desktop entry names: the desktop is not opened, and says why.
TEST(KWinDesktopAccess, AProgramWithoutTheGrantIsToldSo) {
    KWinServer kwin("/usr/bin/listoria-not-this-test");
    KWinAccess access = KWinAccess::Granted;
    EXPECT_FALSE(OpenKWinDesktop(kwin.display().c_str(), &access));
    EXPECT_EQ(access, KWinAccess::NotGranted);
    access = KWinAccess::Granted;
    EXPECT_FALSE(OpenKWinDesktop((kwin.display() + "-missing").c_str(), &access));
    EXPECT_EQ(access, KWinAccess::NotKWin);
}

// A pause ends once the compositor says the window lost the focus, not when
// it was planned to: the seller gets the keyboard back at once.
TEST_F(KWinDesktopTest, FocusTakenDuringAPauseEndsTheRunThere) {
    InputClient other(kwin_->display());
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
