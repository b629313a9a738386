// The X11 desktop on a private Xvfb, with and without a window manager:
// finding the page by its whole title, activation, maximising, the click, and
// the keys as a client window receives them.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "desktop/x11/x11_desktop.h"

#include "desktop/forwarding_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/x11/key_injector.h"
#include "test_client.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "x_server.h"

namespace listoria {
namespace {

using x11test::TestClient;
using x11test::XServer;
using namespace std::chrono_literals;

const std::string kTitle(kListingPageTitle);

bool IsKeyEvent(const XEvent& e) { return e.type == KeyPress || e.type == KeyRelease; }

// Either a bare X server or one with openbox: every case runs under both.
class X11Desktop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) server_.StartWindowManager();
        desktop_ = OpenX11Desktop(server_.name());
        ASSERT_NE(desktop_, nullptr);
    }

    // A window with the page's title, activated.
    Window ActivePage() {
        const Window page = client_.CreateWindow(kTitle);
        EXPECT_TRUE(desktop_->Activate(page));
        return page;
    }

    XServer server_;
    TestClient client_{server_.name()};
    std::unique_ptr<Desktop> desktop_;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, X11Desktop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "None";
                         });

// --- Finding the page ----------------------------------------------------

struct TitleCase {
    const char* name;
    std::string title;
    TestClient::TitleAs as;
    bool found;
};

// Titles as browsers write them: _NET_WM_NAME (UTF-8), or only WM_NAME as
// COMPOUND_TEXT (Firefox writes both; older programs only the latter).
TEST_P(X11Desktop, FindsThePageByItsBrowsersWholeTitleOnly) {
    using As = TestClient::TitleAs;
    const std::string page(kListingPageName);
    const std::vector<TitleCase> cases{
        {"Internet Explorer, EWMH", kTitle, As::NetWmName, true},
        {"Chromium", page + " - Chromium", As::NetWmName, true},
        {"Firefox, EWMH", page + " \u2014 Mozilla Firefox", As::NetWmName, true},
        {"Firefox, old WM_NAME only", page + " \u2014 Mozilla Firefox", As::WmNameCompoundText, true},
        {"Internet Explorer, old WM_NAME from EUC-JP", kTitle, As::WmNameCompoundTextEucJp, true},
        {"Edge", page + " - Microsoft\u200B Edge", As::NetWmName, true},
        {"another suffix after the page's", kTitle + " - Chromium", As::NetWmName, false},
        {"half-width colon", "Yahoo!オークション:出品 - Microsoft Internet Explorer", As::NetWmName, false},
        {"another program's", page + " - メモ帳", As::WmNameCompoundTextEucJp, false},
        {"leading blank", " " + kTitle, As::NetWmName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Window window = client_.CreateWindow(c.title, c.as);
        const auto found = FindListingPage(*desktop_);
        if (c.found) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->window, WindowId{window});
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
        XDestroyWindow(client_.display(), window);
        XSync(client_.display(), False);
    }
}

TEST_P(X11Desktop, FindsThePageAmongOtherWindows) {
    client_.CreateWindow("別のウィンドウ");
    const Window page = client_.CreateWindow(kTitle);
    client_.CreateWindow(kTitle + " - Chromium");
    EXPECT_EQ(desktop_->FindWindowByTitle(kTitle), WindowId{page});
}

// --- Activation, maximising, the click ----------------------------------

TEST_P(X11Desktop, ActivateGivesTheKeyboardFocus) {
    const Window first = client_.CreateWindow(kTitle);
    const Window second = client_.CreateWindow("other");
    for (Window window : {first, second, first}) {
        ASSERT_TRUE(desktop_->Activate(window));
        EXPECT_TRUE(desktop_->HasFocus(window));
        EXPECT_EQ(client_.Focus(), window);
    }
    EXPECT_FALSE(desktop_->HasFocus(second));
}

TEST_P(X11Desktop, MaximiseMakesTheClickPointPartOfTheWindow) {
    const Window page = ActivePage();
    ASSERT_TRUE(desktop_->Maximise(page));
    XWindowAttributes attributes{};
    XGetWindowAttributes(client_.display(), page, &attributes);
    EXPECT_GE(attributes.width, 1000);
    EXPECT_GT(attributes.height, kClickY);
    // Asking again is quick: nothing changes, so nothing is waited for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(desktop_->Maximise(page));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_P(X11Desktop, TheClickArrivesBeforeTheKeysThatFollowIt) {
    const Window page = ActivePage();
    ASSERT_TRUE(desktop_->Maximise(page));
    ASSERT_TRUE(desktop_->Click(page, kClickX, kClickY));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, true));
    ASSERT_TRUE(desktop_->SendKey(Key::Tab, false));

    auto events = client_.Collect(
        [&](const XEvent& e) {
            return (e.type == ButtonPress || e.type == ButtonRelease || IsKeyEvent(e)) && e.xany.window == page;
        },
        4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[0].xbutton.button, 1u);
    EXPECT_EQ(events[0].xbutton.x, kClickX);
    EXPECT_EQ(events[0].xbutton.y, kClickY);
    EXPECT_EQ(events[1].type, ButtonRelease);
    EXPECT_EQ(events[2].type, KeyPress);
    EXPECT_EQ(events[3].type, KeyRelease);
    EXPECT_TRUE(desktop_->HasFocus(page));
}

// A page that scrolls smoothly, as a browser does: each key starts 300 ms of
// redrawing, every 20 ms. A lagging one reads each key only after a stall.
// It answers pings as a browser's toolkit does, in the order of its events,
// and notes whether the click came while it was still scrolling.
class ScrollingPage {
public:
    ScrollingPage(const char* displayName, std::chrono::milliseconds stall) : stall_(stall) {
        display_ = XOpenDisplay(displayName);
        if (!display_) throw std::runtime_error("cannot open the display");
        Display* d = display_;
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 400, 300, 0, 0, 0xffffff);
        XSelectInput(d, window_, KeyPressMask | ButtonPressMask | StructureNotifyMask);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(d, window_, &hints);
        Atom ping = XInternAtom(d, "_NET_WM_PING", False);
        XSetWMProtocols(d, window_, &ping, 1);
        XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(kTitle.data()),
                        static_cast<int>(kTitle.size()));
        XMapWindow(d, window_);
        XSync(d, False);
        thread_ = std::thread([this] { Serve(); });
    }

    ~ScrollingPage() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

    Window window() const { return window_; }

    // Waits until the window is shown (and framed, under a window manager).
    void WaitUntilShown(bool managed) {
        for (int i = 0; i < 300 && !(shown_ && (!managed || framed_)); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(shown_ && (!managed || framed_)) << "the page was never shown";
    }

    // Whether the page was scrolling when the click came; nullopt if none came.
    std::optional<bool> ScrollingAtClick() {
        if (clicked_.wait_for(3s) != std::future_status::ready) return std::nullopt;
        return clicked_.get();
    }

private:
    void Serve() {
        Display* d = display_;
        GC gc = XCreateGC(d, window_, 0, nullptr);
        std::optional<std::chrono::steady_clock::time_point> scrollingUntil;
        bool clickNoted = false;
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now();
            const bool scrolling = scrollingUntil && now < *scrollingUntil;
            if (scrolling) {
                XFillRectangle(d, window_, gc, 0, 0, 100, 100);
                XFlush(d);
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            if (XPending(d) == 0) poll(&fd, 1, 20);
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                switch (event.type) {
                case MapNotify: shown_ = true; break;
                case ReparentNotify: framed_ = true; break;
                case KeyPress:
                    std::this_thread::sleep_for(stall_);
                    scrollingUntil = std::chrono::steady_clock::now() + 300ms;
                    break;
                case ButtonPress:
                    if (!clickNoted) {
                        clickNoted = true;
                        clickedPromise_.set_value(scrollingUntil.has_value() == false ||
                                                  std::chrono::steady_clock::now() < *scrollingUntil);
                    }
                    break;
                case ClientMessage: {
                    XEvent answer = event;
                    answer.xclient.window = DefaultRootWindow(d);
                    XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask,
                               &answer);
                    XFlush(d);
                    break;
                }
                default: break;
                }
            }
        }
        XFreeGC(d, gc);
    }

    Display* display_;
    Window window_;
    std::chrono::milliseconds stall_;
    std::atomic<bool> stop_{false}, shown_{false}, framed_{false};
    std::promise<bool> clickedPromise_;
    std::future<bool> clicked_ = clickedPromise_.get_future();
    std::thread thread_;
};

struct RestCase {
    const char* name;
    std::chrono::milliseconds stall;  // how long the page takes to read a key
};

void PrintTo(const RestCase& rest, std::ostream* os) { *os << rest.name; }

class X11ClickAtRest : public ::testing::TestWithParam<std::tuple<bool, RestCase>> {};

// The click sets where the walk starts: it lands once the page has read the
// Page Down before it and finished scrolling, also when the page is slow to
// read the key (a quiet screen is not yet a page at rest).
TEST_P(X11ClickAtRest, TheClickComesOnceThePageHasStoppedScrolling) {
    const auto& [managed, rest] = GetParam();
    XServer server;
    if (managed) server.StartWindowManager();
    auto desktop = OpenX11Desktop(server.name());
    ASSERT_NE(desktop, nullptr);
    ScrollingPage page(server.name(), rest.stall);
    page.WaitUntilShown(managed);
    ASSERT_TRUE(desktop->Activate(page.window()));
    desktop->Maximise(page.window());
    ASSERT_TRUE(desktop->SendKey(Key::Next, true));
    ASSERT_TRUE(desktop->SendKey(Key::Next, false));
    ASSERT_TRUE(desktop->Click(page.window(), kClickX, kClickY));
    const auto scrolling = page.ScrollingAtClick();
    ASSERT_TRUE(scrolling.has_value()) << "the click never reached the page";
    EXPECT_FALSE(*scrolling) << "the click came before the page had read the key and stopped scrolling";
}

INSTANTIATE_TEST_SUITE_P(Pages, X11ClickAtRest,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(RestCase{"Prompt", 0ms}, RestCase{"Lagging", 500ms})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Openbox" : "None") +
                                    std::get<1>(info.param).name;
                         });

// --- Keys ----------------------------------------------------------------

struct Received {
    int type;
    KeySym keysym;
    unsigned modifiers;  // Shift and Control before the event
    friend bool operator==(const Received&, const Received&) = default;
};

void PrintTo(const Received& r, std::ostream* os) {
    const char* name = XKeysymToString(r.keysym);
    *os << (r.type == KeyPress ? "press " : "release ") << (name ? name : "?") << " state " << r.modifiers;
}

// What a window should see for the plan's key events.
std::vector<Received> ExpectedKeys(const Plan& plan) {
    static const std::map<Key, KeySym> keysyms{
        {Key::Tab, XK_Tab},       {Key::Shift, XK_Shift_L}, {Key::Control, XK_Control_L}, {Key::Space, XK_space},
        {Key::Prior, XK_Prior},   {Key::Next, XK_Next},     {Key::Up, XK_Up},             {Key::Down, XK_Down},
        {Key::Delete, XK_Delete}, {Key::V, XK_v},       {Key::F6, XK_F6}};
    std::vector<Received> expected;
    unsigned state = 0;
    for (const Action& a : plan) {
        if (a.type != Action::Type::KeyEvent) continue;
        expected.push_back({a.down ? KeyPress : KeyRelease, keysyms.at(a.key), state});
        const unsigned mask = a.key == Key::Shift ? ShiftMask : a.key == Key::Control ? ControlMask : 0;
        state = a.down ? state | mask : state & ~mask;
    }
    return expected;
}

std::vector<Received> Describe(const std::vector<XEvent>& events) {
    std::vector<Received> received;
    for (XEvent e : events)
        received.push_back({e.type, XLookupKeysym(&e.xkey, 0), e.xkey.state & (ShiftMask | ControlMask)});
    return received;
}

// Every key of a transfer, with Shift held across Tabs and Control across V.
Plan EveryKey(int d) {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, d);
    moves.FirstBackTab(2);
    moves.PasteText("1000");
    moves.BackTab(2);
    moves.ToggleBox();
    moves.WalkUp(2, d / 2);
    moves.WalkDown(1, d / 2);
    moves.PressKey(Key::Delete, d);
    moves.PressKey(Key::Next, 2 * d);
    moves.PressKey(Key::Prior, d);
    return plan;
}

TEST_P(X11Desktop, KeysArriveWithTheirModifiersAndNoneStaysDown) {
    const Window page = client_.CreateWindow(kTitle);
    const Plan plan = EveryKey(5);
    ASSERT_EQ(PlayPlan(plan, *desktop_, page).result, PlayResult::Completed);

    const auto expected = ExpectedKeys(plan);
    const auto events = client_.Collect(
        [&](const XEvent& e) { return IsKeyEvent(e) && e.xkey.window == page; }, expected.size());
    EXPECT_EQ(Describe(events), expected);
    EXPECT_TRUE(x11::PressedKeycodes(client_.display()).empty());
}

TEST_P(X11Desktop, ARunWaitsUntilTheUserLetsGoOfTheKeyboard) {
    const Window page = ActivePage();
    Display* d = client_.display();
    // The user still holds Return, the key that pressed the button.
    const KeyCode held = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, held, True, CurrentTime);
    XSync(d, False);
    std::thread user([&] {
        std::this_thread::sleep_for(300ms);
        TestClient hand(server_.name());
        XTestFakeKeyEvent(hand.display(), held, False, CurrentTime);
        XSync(hand.display(), False);
    });
    Plan plan{Action::Activate()};
    MoveWriter(plan, 5).PressKey(Key::Space, 5);
    const PlayResult result = PlayPlan(plan, *desktop_, page).result;
    user.join();
    ASSERT_EQ(result, PlayResult::Completed);

    // Return comes up before the run's first key goes down.
    std::vector<Received> expected{{KeyPress, XK_Return, 0}, {KeyRelease, XK_Return, 0}};
    for (const Received& r : ExpectedKeys(plan)) expected.push_back(r);
    const auto events = client_.Collect(
        [&](const XEvent& e) { return IsKeyEvent(e) && e.xkey.window == page; }, expected.size());
    EXPECT_EQ(Describe(events), expected);
}

// The real desktop, except that another client takes the focus once the
// page has received the Nth key event, as a user clicking elsewhere mid-run
// would.
class FocusThief : public ForwardingDesktop {
public:
    FocusThief(Desktop& real, TestClient& client, Window page, Window thief, int afterKeys)
        : ForwardingDesktop(real), client_(client), page_(page), thief_(thief), afterKeys_(afterKeys) {}

    bool SendKey(Key key, bool down) override {
        const bool sent = real_.SendKey(key, down);
        if (++keys_ == afterKeys_) {
            atPage = client_.Collect(
                [&](const XEvent& e) { return IsKeyEvent(e) && e.xkey.window == page_; }, afterKeys_);
            XSetInputFocus(client_.display(), thief_, RevertToParent, CurrentTime);
            XSync(client_.display(), False);
            stolenAt = std::chrono::steady_clock::now();
        }
        return sent;
    }

    std::vector<XEvent> atPage;  // the keys the page got before the theft
    std::optional<std::chrono::steady_clock::time_point> stolenAt;

private:
    TestClient& client_;
    Window page_;
    Window thief_;
    int afterKeys_;
    int keys_ = 0;
};

TEST_P(X11Desktop, FocusTakenAwayMidRunStopsItWithNoKeyDown) {
    const Window page = client_.CreateWindow(kTitle);
    const Window other = client_.CreateWindow("other");
    Plan plan{Action::Activate()};
    MoveWriter(plan, 5).BackTab(3);
    FocusThief desktop(*desktop_, client_, page, other, 3);  // after Shift down, Tab down, Tab up

    EXPECT_EQ(PlayPlan(plan, desktop, page).result, PlayResult::FocusLost);
    EXPECT_FALSE(desktop_->HasFocus(page));

    EXPECT_EQ(Describe(desktop.atPage), ExpectedKeys(Plan(plan.begin(), plan.begin() + 4)));
    const auto laterAtPage = client_.Collect(
        [&](const XEvent& e) { return e.type == KeyPress && e.xkey.window == page; }, 1, 300ms);
    EXPECT_TRUE(laterAtPage.empty());
    const auto pressedAtOther = client_.Collect(
        [&](const XEvent& e) { return e.type == KeyPress && e.xkey.window == other; }, 1, 300ms);
    EXPECT_TRUE(pressedAtOther.empty());
    EXPECT_TRUE(x11::PressedKeycodes(client_.display()).empty());
}

// The real desktop, where the user takes the focus to another window from
// a connection and a thread of their own as the first pause begins, so that
// it moves while the run waits: through the window manager where there is
// one (as a click on another window), by setting the focus where there is none.
class PauseThief : public ForwardingDesktop {
public:
    PauseThief(Desktop& real, const char* displayName, Window thief, bool windowManager)
        : ForwardingDesktop(real), displayName_(displayName), thief_(thief), windowManager_(windowManager) {}
    ~PauseThief() override {
        if (hand_.joinable()) hand_.join();
    }

    bool PauseWhileFocused(WindowId window, int ms) override {
        if (!hand_.joinable()) hand_ = std::thread([this] { Steal(); });
        return real_.PauseWhileFocused(window, ms);
    }

private:
    void Steal() {
        TestClient hand(displayName_);
        Display* d = hand.display();
        if (windowManager_) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = thief_;
            event.xclient.message_type = hand.Intern("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // a pager's request, obeyed at once
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XSetInputFocus(d, thief_, RevertToParent, CurrentTime);
        }
        XSync(d, False);
    }

    const char* displayName_;
    Window thief_;
    bool windowManager_;
    std::thread hand_;
};

// A pause ends once the focus has gone, not when it was planned to: the
// seller gets the keyboard back at once.
TEST_P(X11Desktop, FocusTakenDuringAPauseEndsTheRunThere) {
    const Window page = client_.CreateWindow(kTitle);
    const Window other = client_.CreateWindow("other");
    constexpr auto kLongPause = 30s;
    const Plan plan{Action::Activate(), Action::Pause(static_cast<int>(kLongPause / 1ms)), Action::KeyDown(Key::Tab),
                    Action::KeyUp(Key::Tab)};
    const auto start = std::chrono::steady_clock::now();
    PlayOutcome outcome;
    {
        PauseThief desktop(*desktop_, server_.name(), other, GetParam());
        outcome = PlayPlan(plan, desktop, page);
    }
    // Far less than the pause, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongPause / 3);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_EQ(outcome.stoppedAt, 1u);
    const auto pressed = client_.Collect([&](const XEvent& e) { return e.type == KeyPress; }, 1, 300ms);
    EXPECT_TRUE(pressed.empty());
}

// After a Ctrl+V that lost the focus no read of the text is awaited (it
// cannot come): the run is over without the hand-shake's bound, and the text
// is named as missed.
TEST_P(X11Desktop, FocusTakenRightAfterACtrlVAwaitsNoRead) {
    const Window page = client_.CreateWindow(kTitle);  // never reads the clipboard
    const Window other = client_.CreateWindow("other");
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, 50);
    const std::size_t paste = plan.size();
    moves.PasteText("1000");
    moves.BackTab(1);
    FocusThief desktop(*desktop_, client_, page, other, 3);  // after Control down, V down, V up

    const PlayOutcome outcome = PlayPlan(plan, desktop, page);
    const auto end = std::chrono::steady_clock::now();
    ASSERT_TRUE(desktop.stolenAt);
    EXPECT_LT(end - *desktop.stolenAt, kReadBound);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{paste});
    EXPECT_TRUE(x11::PressedKeycodes(client_.display()).empty());
}

// The real desktop, where another client moves the focus to another window
// right after the check before the Nth key, from a thread and a connection of
// its own, and the key goes out only once the focus has moved or 300 ms have
// passed: the race a user's click can win on a busy machine, made certain.
class CheckThief : public ForwardingDesktop {
public:
    CheckThief(Desktop& real, const char* displayName, Window thief, int atKey)
        : ForwardingDesktop(real), hand_(displayName), thief_(thief), atKey_(atKey) {}
    ~CheckThief() override {
        if (steal_.joinable()) steal_.join();
    }

    bool HoldFocusForKey(WindowId window) override {
        const bool held = real_.HoldFocusForKey(window);
        if (held && ++checks_ == atKey_) {
            std::promise<void> stolen;
            auto done = stolen.get_future();
            steal_ = std::thread([this, stolen = std::move(stolen)]() mutable {
                XSetInputFocus(hand_.display(), thief_, RevertToParent, CurrentTime);
                XSync(hand_.display(), False);
                stolen.set_value();
            });
            movedBeforeKey = done.wait_for(300ms) == std::future_status::ready;
        }
        return held;
    }

    bool movedBeforeKey = false;

private:
    TestClient hand_;
    Window thief_;
    int atKey_;
    int checks_ = 0;
    std::thread steal_;
};

// The focus cannot move between the check and the key: the key the check
// was for reaches the page, the next check sees the focus gone, and no key
// press reaches the window that took it.
TEST_P(X11Desktop, AFocusMovedRightAfterTheCheckGetsNoKey) {
    const Window page = client_.CreateWindow(kTitle);
    const Window other = client_.CreateWindow("other");
    Plan plan{Action::Activate()};
    MoveWriter(plan, 5).BackTab(3);
    PlayOutcome outcome;
    {
        CheckThief desktop(*desktop_, server_.name(), other, 2);  // the check before Tab down
        outcome = PlayPlan(plan, desktop, page);
        EXPECT_FALSE(desktop.movedBeforeKey);
    }
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    const auto atPage = client_.Collect([&](const XEvent& e) { return e.type == KeyPress && e.xkey.window == page; },
                                        3, 300ms);
    EXPECT_EQ(Describe(atPage), (std::vector<Received>{{KeyPress, XK_Shift_L, 0}, {KeyPress, XK_Tab, ShiftMask}}));
    const auto atOther =
        client_.Collect([&](const XEvent& e) { return e.type == KeyPress && e.xkey.window == other; }, 1, 300ms);
    EXPECT_TRUE(atOther.empty());
    EXPECT_TRUE(x11::PressedKeycodes(client_.display()).empty());
}

// --- The paste hand-shake against real readers ----------------------------

// A window titled like the page whose client reads the clipboard `delay`
// after each Ctrl+V it receives, with the key's timestamp, as a lagging
// browser does: the formats, then the text, through a second connection of
// its process. With no delay it never reads. A stranger (a clipboard manager
// in a process of its own) may read at once on each Ctrl+V as well.
class ReadingPage {
public:
    ReadingPage(const char* displayName, std::optional<std::chrono::milliseconds> delay, bool stranger)
        : displayName_(displayName), delay_(delay), stranger_(stranger) {
        std::promise<Window> made;
        auto window = made.get_future();
        thread_ = std::thread([this, &made] { Serve(made); });
        window_ = window.get();
    }
    ~ReadingPage() {
        stop_ = true;
        thread_.join();
    }

    Window window() const { return window_; }

    // What each of the page's reads gave, in order.
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    int strangerReads() const { return strangerReads_; }

private:
    void Serve(std::promise<Window>& made) {
        TestClient page(displayName_);
        TestClient reader(displayName_);
        try {
            made.set_value(page.CreateWindow(kTitle));
        } catch (...) {
            made.set_exception(std::current_exception());
            return;
        }
        struct Due {
            std::chrono::steady_clock::time_point at;
            Time keyTime;
        };
        std::deque<Due> due;
        while (!stop_) {
            for (XEvent e : page.Collect([](const XEvent& e) { return e.type == KeyPress; }, 1, 5ms)) {
                if (XLookupKeysym(&e.xkey, 0) != XK_v || !(e.xkey.state & ControlMask)) continue;
                if (stranger_ &&
                    x11test::ReadClipboardFromAnotherProcess(LISTORIA_CLIPBOARD_READER, displayName_, {"UTF8_STRING"}))
                    ++strangerReads_;
                if (delay_) due.push_back({std::chrono::steady_clock::now() + *delay_, e.xkey.time});
            }
            while (!due.empty() && due.front().at <= std::chrono::steady_clock::now()) {
                const Time keyTime = due.front().keyTime;
                due.pop_front();
                reader.ReadClipboard(reader.Intern("TARGETS"), keyTime);
                auto text = reader.ReadClipboard(reader.Intern("UTF8_STRING"), keyTime);
                std::lock_guard lock(mutex_);
                texts_.push_back(text ? text->bytes : "(refused)");
            }
        }
    }

    const char* displayName_;
    std::optional<std::chrono::milliseconds> delay_;
    bool stranger_;
    std::thread thread_;
    Window window_ = None;
    std::atomic<bool> stop_{false};
    std::atomic<int> strangerReads_{0};
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

struct ReaderCase {
    const char* name;
    std::optional<std::chrono::milliseconds> pageDelay;  // nullopt: the page never reads
    bool stranger;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class X11PasteHandshake : public ::testing::TestWithParam<std::tuple<bool, ReaderCase>> {};

// Each text stays on the clipboard until the page has read it, however late
// (within the bound); a text that only a stranger read was not delivered.
TEST_P(X11PasteHandshake, ThePageGetsEachFieldsOwnTextOrTheRunSaysWhichItMissed) {
    const auto& [windowManager, c] = GetParam();
    XServer server;
    if (windowManager) server.StartWindowManager();
    auto desktop = OpenX11Desktop(server.name());
    ASSERT_NE(desktop, nullptr);
    ReadingPage page(server.name(), c.pageDelay, c.stranger);

    const std::vector<std::string> texts{"ワンピース 花柄", "一度着用しました。\r\n目立つ汚れはありません。", "1000"};
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, 50);  // the fastest speed
    std::vector<std::size_t> pastes;
    for (const std::string& text : texts) {
        pastes.push_back(plan.size());
        moves.PasteText(text);
        moves.BackTab(1);
    }
    const PlayOutcome outcome = PlayPlan(plan, *desktop, page.window());
    // The reads that are due: the page's of every text, the stranger's of
    // every Ctrl+V (the run waited for the page's, not the stranger's).
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (((c.pageDelay && page.Texts().size() < texts.size()) ||
            (c.stranger && page.strangerReads() < static_cast<int>(texts.size()))) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);

    EXPECT_EQ(outcome.result, PlayResult::Completed);
    if (c.pageDelay) {
        EXPECT_EQ(page.Texts(), texts);
        EXPECT_TRUE(outcome.unread.empty());
    } else {
        EXPECT_TRUE(page.Texts().empty());
        EXPECT_EQ(outcome.unread, pastes);
    }
    if (c.stranger) {
        EXPECT_EQ(page.strangerReads(), static_cast<int>(texts.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, X11PasteHandshake,
    ::testing::Combine(::testing::Values(false, true),
                       ::testing::Values(ReaderCase{"Prompt", 0ms, false}, ReaderCase{"LateBy400ms", 400ms, false},
                                         ReaderCase{"LateWithAPromptStranger", 400ms, true},
                                         ReaderCase{"NeverReads", std::nullopt, false},
                                         ReaderCase{"OnlyAStrangerReads", std::nullopt, true})),
    [](const ::testing::TestParamInfo<std::tuple<bool, ReaderCase>>& info) {
        return std::string(std::get<0>(info.param) ? "Openbox_" : "None_") + std::get<1>(info.param).name;
    });

// Each keycode's unshifted keysym, as the server has it now.
std::map<int, KeySym> KeysymsNow(Display* display) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    std::unique_ptr<KeySym, int (*)(void*)> syms(
        XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode), XFree);
    std::map<int, KeySym> map;
    for (int code = minCode; code <= maxCode; ++code) map[code] = syms.get()[(code - minCode) * perCode];
    return map;
}

// Whether any key gives the keysym in any layout or level.
bool MapHas(Display* display, KeySym keysym) {
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    std::unique_ptr<KeySym, int (*)(void*)> syms(
        XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode), XFree);
    const KeySym* all = syms.get();
    return std::find(all, all + (maxCode - minCode + 1) * perCode, keysym) != all + (maxCode - minCode + 1) * perCode;
}

// The real desktop, noting at each pause which keysym each keycode has at that
// moment: clients look keysyms up later, after the run has restored the map.
class MapWatcher : public ForwardingDesktop {
public:
    MapWatcher(Desktop& real, Display* display) : ForwardingDesktop(real), display_(display) {}

    bool PauseWhileFocused(WindowId window, int ms) override {
        duringRun = KeysymsNow(display_);
        return real_.PauseWhileFocused(window, ms);
    }

    std::map<int, KeySym> duringRun;

private:
    Display* display_;
};

TEST_P(X11Desktop, AKeysymMissingFromTheMapIsBoundForTheRunOnly) {
    Display* d = client_.display();
    // Take Page Up off the keyboard.
    const KeyCode original = XKeysymToKeycode(d, XK_Prior);
    ASSERT_NE(original, 0);
    int perCode = 0;
    std::unique_ptr<KeySym, int (*)(void*)> saved(XGetKeyboardMapping(d, original, 1, &perCode), XFree);
    std::vector<KeySym> nothing(static_cast<std::size_t>(perCode), NoSymbol);
    XChangeKeyboardMapping(d, original, perCode, nothing.data(), 1);
    XSync(d, False);
    const auto before = KeysymsNow(d);

    const Window page = client_.CreateWindow(kTitle);
    Plan plan{Action::Activate()};
    MoveWriter(plan, 5).PressKey(Key::Prior, 5);
    MapWatcher desktop(*desktop_, d);
    ASSERT_EQ(PlayPlan(plan, desktop, page).result, PlayResult::Completed);

    const auto events = client_.Collect(
        [&](const XEvent& e) { return IsKeyEvent(e) && e.xkey.window == page; }, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[1].type, KeyRelease);
    const int spare = static_cast<int>(events[0].xkey.keycode);
    EXPECT_EQ(desktop.duringRun[spare], XK_Prior);
    EXPECT_EQ(before.at(spare), NoSymbol);
    // After the run the map is as it was before: the spare code empty again.
    EXPECT_EQ(KeysymsNow(d), before);

    XChangeKeyboardMapping(d, original, perCode, saved.get(), 1);
    XSync(d, False);
}

// --- Keyboard maps -----------------------------------------------------------

struct KeymapCase {
    const char* name;
    std::string setxkbmap;  // arguments
    int group;              // the layout switched to
};

int LockedGroup(Display* d) {
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    return state.locked_group;
}

// The keycode of the key XKB names `name` ("AB04"), or 0.
KeyCode KeyNamed(Display* d, std::string_view name) {
    XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd);
    KeyCode found = 0;
    if (xkb && XkbGetNames(d, XkbKeyNamesMask, xkb) == Success) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code)
            if (std::string_view(xkb->names->keys[code].name, strnlen(xkb->names->keys[code].name, 4)) == name)
                found = static_cast<KeyCode>(code);
    }
    if (xkb) XkbFreeKeyboard(xkb, 0, True);
    return found;
}

// Under any keyboard map and active layout, every key is pressed as the user
// would press it: the key that gives it in the active layout, and for V, when
// that layout has no Latin letters, the key that gives it in another layout
// or, with no v in any layout, the key at V's place (Chromium takes Control
// with it as Control+V). Nothing is bound, and the layout stays. For a browser
// that goes by the layouts only (Firefox) a map without any v gets v on a
// spare keycode for the run instead, and loses it again at its end.
TEST(X11DesktopKeymaps, KeysArePressedAsOnTheUsersKeyboard) {
    const std::vector<KeymapCase> cases{
        {"US", "-layout us", 0},
        {"Dvorak", "-layout us -variant dvorak", 0},
        {"Japanese jp106", "-model jp106 -layout jp", 0},
        {"Russian alone", "-layout ru", 0},
        {"Russian first, US second", "-layout ru,us", 0},
        {"US first, switched to Greek", "-layout us,gr", 1},
    };
    XServer server;
    TestClient client(server.name());
    Display* d = client.display();
    auto desktop = OpenX11Desktop(server.name());
    ASSERT_NE(desktop, nullptr);
    for (const auto& c : cases)
    for (const ShortcutLetters letters : {ShortcutLetters::ByPlace, ShortcutLetters::ByLayout}) {
        SCOPED_TRACE(std::string(c.name) + (letters == ShortcutLetters::ByPlace ? ", by place" : ", by layout"));
        const std::string command = "setxkbmap -display " + std::string(server.name()) + " " + c.setxkbmap;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(c.group));
        XSync(d, False);
        ASSERT_EQ(LockedGroup(d), c.group);
        const auto mapBefore = KeysymsNow(d);

        const Window page = client.CreateWindow(kTitle);
        const Plan plan = EveryKey(5);
        MapWatcher watcher(*desktop, d);
        watcher.UseShortcutLetters(letters);
        ASSERT_EQ(PlayPlan(plan, watcher, page).result, PlayResult::Completed);
        const auto expected = ExpectedKeys(plan);
        const auto events = client.Collect(
            [&](const XEvent& e) { return IsKeyEvent(e) && e.xkey.window == page; }, expected.size());

        // What a key types unshifted in the active layout; V's place counts
        // as "v" when that layout has no v.
        const auto typedBy = [&](KeyCode code) {
            unsigned mods = 0;
            KeySym typed = NoSymbol;
            XkbLookupKeySym(d, code, XkbBuildCoreState(0, c.group), &mods, &typed);
            return typed;
        };
        KeyCode vPlace = 0;
        bool layoutHasV = false;
        const bool mapHasV = MapHas(d, XK_v);
        for (int code = 8; code < 256; ++code) layoutHasV = layoutHasV || typedBy(static_cast<KeyCode>(code)) == XK_v;
        const bool spareV = !mapHasV && letters == ShortcutLetters::ByLayout;
        if (!layoutHasV && !spareV) vPlace = KeyNamed(d, "AB04");
        if (spareV) {
            // The only code bound during the run, empty before and after it.
            for (const auto& [code, keysym] : watcher.duringRun)
                if (keysym != mapBefore.at(code)) {
                    EXPECT_EQ(vPlace, 0) << "more than one code bound";
                    EXPECT_EQ(keysym, XK_v);
                    EXPECT_EQ(mapBefore.at(code), NoSymbol);
                    vPlace = static_cast<KeyCode>(code);
                }
            EXPECT_NE(vPlace, 0) << "no spare code bound to v";
        }
        std::vector<Received> received;
        for (const XEvent& e : events) {
            const KeyCode code = static_cast<KeyCode>(e.xkey.keycode);
            const KeySym typed = code == vPlace ? XK_v : typedBy(code);
            received.push_back({e.type, typed, e.xkey.state & (ShiftMask | ControlMask)});
        }
        EXPECT_EQ(received, expected);
        if (!spareV) {
            EXPECT_EQ(watcher.duringRun, mapBefore) << "a key was bound for the run";
        }
        EXPECT_EQ(KeysymsNow(d), mapBefore);
        EXPECT_EQ(LockedGroup(d), c.group);
        EXPECT_TRUE(x11::PressedKeycodes(d).empty());
    }
}

// A layout switch the run's keys set off (here: both Shifts) is undone.
TEST(X11DesktopKeymaps, TheUsersLayoutIsBackAfterTheRun) {
    XServer server;
    TestClient client(server.name());
    Display* d = client.display();
    const std::string command =
        "setxkbmap -display " + std::string(server.name()) + " -layout us,ru -option grp:shifts_toggle";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto desktop = OpenX11Desktop(server.name());
    ASSERT_NE(desktop, nullptr);
    const Window page = client.CreateWindow(kTitle);

    // The run's Shift goes down while the user's right Shift is down: a switch.
    class SwitchingDesktop : public ForwardingDesktop {
    public:
        using ForwardingDesktop::ForwardingDesktop;
        bool SendKey(Key key, bool down) override {
            const bool sent = real_.SendKey(key, down);
            if (key == Key::Shift && down) {
                TestClient hand(name);
                const KeyCode right = XKeysymToKeycode(hand.display(), XK_Shift_R);
                XTestFakeKeyEvent(hand.display(), right, True, CurrentTime);
                XTestFakeKeyEvent(hand.display(), right, False, CurrentTime);
                XSync(hand.display(), False);
            }
            return sent;
        }
        const char* name = nullptr;
    } switching(*desktop);
    switching.name = server.name();

    Plan plan{Action::Activate()};
    MoveWriter(plan, 5).BackTab(1);
    ASSERT_EQ(PlayPlan(plan, switching, page).result, PlayResult::Completed);
    EXPECT_EQ(LockedGroup(d), 0);
}

TEST(OpenX11Desktop, NoDisplayGivesNoDesktop) { EXPECT_EQ(OpenX11Desktop(":4242"), nullptr); }

}  // namespace
}  // namespace listoria
