#include "desktop/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "desktop/sleep_until.h"
#include "desktop/x11/clipboard_server.h"
#include "desktop/x11/error_trap.h"
#include "desktop/x11/key_injector.h"
#include "desktop/x11/window_search.h"
#include "desktop/pacer.h"

namespace listoria {

namespace {

using namespace std::chrono_literals;

// Bounded waits for the window manager and the server. Each returns as soon
// as its condition holds; the bound only keeps a stuck desktop from hanging
// the run.
constexpr auto kFocusWait = 2s;         // until the activated window has the focus
constexpr auto kConfigureWait = 2s;     // until the maximised window is resized
constexpr auto kGrabWait = 2s;          // until the click has left every pointer grab
constexpr auto kRestWait = 2s;          // until the page has stopped drawing before the click
constexpr auto kUserKeysWait = 3s;      // until the user has let go of the keyboard
constexpr auto kFocusPoll = 10ms;
constexpr auto kGrabPoll = 5ms;
// The page is at rest once it has drawn nothing for this long after it has
// read the keys before the click. A smooth-scrolled page redraws every frame
// until it stops; a blinking caret draws only twice a second.
constexpr auto kRestQuiet = 200ms;
// How often the wait for a clipboard request (woken by the serving thread)
// looks at the events of its own connection for a focus change.
constexpr auto kFocusEventSlice = 10ms;
constexpr auto kRestoreGrace = 100ms;  // before a keysym bound for the run is unbound
// How long before a pause ends the focus is checked for the keys after it:
// more than a round trip to a busy server takes.
constexpr auto kFocusCheckLead = 3ms;
// EWMH source indication: a pager, which window managers obey at once rather
// than treating the request as focus stealing.
constexpr long kSourcePager = 2;
constexpr long kNetWmStateAdd = 1;

KeySym KeysymFor(Key key) {
    switch (key) {
    case Key::Tab: return XK_Tab;
    case Key::Shift: return XK_Shift_L;
    case Key::Control: return XK_Control_L;
    case Key::Space: return XK_space;
    case Key::Prior: return XK_Prior;
    case Key::Next: return XK_Next;
    case Key::Up: return XK_Up;
    case Key::Down: return XK_Down;
    case Key::Delete: return XK_Delete;
    case Key::V: return XK_v;
    case Key::F6: return XK_F6;
    }
    return NoSymbol;
}

class X11Desktop final : public Desktop {
public:
    X11Desktop(Display* display, std::unique_ptr<x11::ClipboardServer> clipboard)
        : display_(display),
          root_(DefaultRootWindow(display)),
          activeWindowAtom_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          wmProtocolsAtom_(XInternAtom(display, "WM_PROTOCOLS", False)),
          pingAtom_(XInternAtom(display, "_NET_WM_PING", False)),
          keys_(display),
          clipboard_(std::move(clipboard)) {
        keys_.ForwardOtherEvents([this](const XEvent& event) { Note(event); });
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error)) damageEvent_ = -1;
    }

    ~X11Desktop() override {
        ReleaseServer();
        Unwatch();
        keys_.Restore();
        XSync(display_, False);  // late errors still land in our handler
        x11::ForgetConnection(display_);
        XCloseDisplay(display_);
    }

    // Topmost first: the window manager's stacking order (see TopLevelWindows).
    std::vector<TopLevelWindow> Windows() override {
        ReleaseServer();
        std::vector<TopLevelWindow> windows;
        for (Window window : x11::TopLevelWindows(display_))
            if (auto title = x11::WindowTitle(display_, window)) windows.push_back({window, std::move(*title)});
        return windows;
    }

    bool Activate(WindowId id) override;
    bool Maximise(WindowId id) override;
    bool Click(WindowId id, int x, int y) override;
    bool HasFocus(WindowId id) override;

    bool HoldFocusForKey(WindowId id) override;

    // A key after HoldFocusForKey goes out while the server is held, and is
    // in the server's queue when it is let go.
    bool SendKey(Key key, bool down) override {
        const bool sent = keys_.Send(KeysymFor(key), down);
        ReleaseServer();
        if (key == Key::V && down) clipboard_->Note("key v");
        if (!sent) focusConfirmed_ = None;
        return sent;
    }

    void Pause(int ms) override;

    bool SetClipboardText(std::string_view utf8) override {
        ReleaseServer();
        focusConfirmed_ = None;
        return clipboard_->SetText(utf8);
    }

    std::vector<ClipboardRequest> ClipboardRequests() override { return clipboard_->Requests().Requests(); }

    void WaitForClipboardRequest(Clock::time_point deadline) override {
        ReleaseServer();
        XSync(display_, False);  // the Ctrl+V has reached the server
        focusConfirmed_ = None;
        clipboard_->Requests().WaitForNew(deadline);
    }

    bool PauseWhileFocused(WindowId id, int ms) override;
    bool WaitForClipboardRequestWhileFocused(WindowId id, Clock::time_point deadline) override;

    bool WindowExists(WindowId id) override {
        ReleaseServer();
        x11::ErrorTrap trap(display_);
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, static_cast<Window>(id), &attributes) && trap.Check() == 0;
    }

    // Keys the user still holds (the Enter that pressed the button, a
    // modifier) would combine with the run's own: wait until they are let go.
    void BeginRun() override {
        ReleaseServer();
        std::vector<KeySym> runKeys;
        for (Key key : kAllKeys)
            runKeys.push_back(KeysymFor(key));
        // A spare key for a letter is bound now, not at its first press: the
        // browser reads the new map when the change reaches it.
        keys_.UseLetterPlaces(shortcutLetters_ == ShortcutLetters::ByPlace);
        keys_.PrepareAndBind(runKeys);
        pacer_.Reset();
        focusConfirmed_ = runWindow_ = None;
        groupAtStart_ = keys_.LockedGroup();
        const auto until = Clock::now() + kUserKeysWait;
        while (!x11::PressedKeycodes(display_).empty() && Clock::now() < until)
            std::this_thread::sleep_for(kFocusPoll);
    }

    void EndRun() override {
        ReleaseServer();
        pacer_.Reset();
        Unwatch();
        focusConfirmed_ = runWindow_ = None;
        XSync(display_, False);  // the last releases have reached the server
        if (keys_.HasBindings()) {
            // Clients look a keysym up when they handle the event, which may
            // be after the last one was sent: give them a moment.
            std::this_thread::sleep_for(kRestoreGrace);
            keys_.Restore();
        }
        // A layout-switching option (Shift+Shift, Control+Shift...) may have
        // taken the run's keys as a switch: the user's layout comes back.
        if (groupAtStart_ && keys_.LockedGroup() != groupAtStart_) keys_.LockGroup(*groupAtStart_);
        groupAtStart_.reset();
        shortcutLetters_ = ShortcutLetters::ByPlace;  // until the next run is told otherwise
    }

    void UseShortcutLetters(ShortcutLetters letters) override { shortcutLetters_ = letters; }

private:
    Atom Intern(const char* name) { return XInternAtom(display_, name, False); }
    // Whether a list of atoms (_NET_SUPPORTED, _NET_WM_STATE) holds the named one.
    bool Contains(const std::vector<Atom>& atoms, const char* name) {
        return std::find(atoms.begin(), atoms.end(), Intern(name)) != atoms.end();
    }
    void SendToRoot(Window window, Atom type, std::initializer_list<long> data);
    void SendClientMessage(Window to, long mask, Window window, Atom type, std::initializer_list<long> data);
    bool IsAncestor(Window ancestor, Window window);
    // Asks the server where the focus is (no cached answer).
    bool QueryFocus(Window window);
    void ReleaseServer();
    bool IsMaximised(Window window);
    bool WaitForFocus(Window window, Clock::time_point until);
    bool WaitUntilAtRest(Window window);
    bool AnswersPing(Window window);

    // The run's window is watched for what can take the focus from it: the
    // window manager's active window changing, the window's own FocusOut, its
    // unmapping or destruction. Those events only wake the waits, which then
    // ask the server where the focus is.
    void Watch(Window window);
    void Unwatch();
    // Reads the events that have come, noting what they say.
    void ReadEvents();
    void Note(const XEvent& event);
    // Sleeps until an event comes in or the deadline.
    void WaitForEvents(Clock::time_point deadline);
    // After the events read so far: false once the focus is known to have
    // left the window (one round trip, made only when an event said it may have).
    bool StillFocused(Window window);

    Display* display_;
    Window root_;
    Atom activeWindowAtom_;
    Atom wmProtocolsAtom_;
    Atom pingAtom_;
    int damageEvent_ = -1;         // the Damage extension's first event; -1 without it
    Damage damage_ = 0;            // the page's drawing, while the click waits for rest
    Clock::time_point drawnAt_{};  // when the page last drew (or the wait began)
    long pingSerial_ = 0;          // the ping out; 0 while none is
    unsigned long pingsSent_ = 0;
    bool pingAnswered_ = false;
    Window watched_ = None;
    bool focusMayHaveMoved_ = false;  // an event since the last check said so
    std::optional<std::pair<int, int>> configuredSize_;  // the watched window's size, when it changed last
    bool destroyed_ = false;          // the watched window is gone
    x11::KeyInjector keys_;
    std::unique_ptr<x11::ClipboardServer> clipboard_;
    Pacer pacer_;
    std::optional<int> groupAtStart_;  // the user's active layout when the run began
    ShortcutLetters shortcutLetters_ = ShortcutLetters::ByPlace;  // the next run's browser's
    Window focusConfirmed_ = None;     // held the focus at the last check, with keys only since
    Window runWindow_ = None;          // the window the run activated
    bool serverHeld_ = false;          // grabbed for the focus check and the key after it
    // The last window the focus was found on inside the checked window: the
    // same focus again needs no walk up the tree.
    std::pair<Window, Window> focusInside_{None, None};
};

// An EWMH request: a client message to the root, seen by the window manager.
void X11Desktop::SendToRoot(Window window, Atom type, std::initializer_list<long> data) {
    SendClientMessage(root_, SubstructureRedirectMask | SubstructureNotifyMask, window, type, data);
}

// A client message about window, with 32-bit data, sent to the window `to`.
void X11Desktop::SendClientMessage(Window to, long mask, Window window, Atom type,
                                   std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display_, to, False, mask, &event);
}

// True when ancestor is window or one of its ancestors below the root.
bool X11Desktop::IsAncestor(Window ancestor, Window window) {
    while (window != None && window != root_) {
        if (window == ancestor) return true;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        window = parent;
    }
    return false;
}

bool X11Desktop::HasFocus(WindowId id) {
    const auto window = static_cast<Window>(id);
    // A confirmed focus holds until an event says it may have moved: the
    // events that have come are read (no round trip) before every key, so
    // that a focus moved since the check is not taken for the old one.
    if (focusConfirmed_ == window) {
        if (watched_ != window) return true;
        ReadEvents();
        if (!focusMayHaveMoved_) return true;
    }
    if (watched_ == window) focusMayHaveMoved_ = false;
    return QueryFocus(window);
}

bool X11Desktop::QueryFocus(Window window) {
    x11::ErrorTrap trap(display_);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    focusConfirmed_ = None;
    if (focus == None || focus == PointerRoot) return false;
    // The focus on the window or inside it, or on the frame around it.
    const bool inside = focusInside_ == std::pair{window, focus} || focus == window ||
                        IsAncestor(window, focus) || IsAncestor(focus, window);
    const bool has = inside && trap.Check() == 0;
    focusInside_ = has ? std::pair{window, focus} : std::pair<Window, Window>{None, None};
    focusConfirmed_ = has ? window : None;
    return has;
}

// The check and the key are one step for the server: while it is held no
// other client's request runs, so neither the window manager (nor the user's
// click through it) nor another program can move the focus between them.
// Held only from the check to the key, never across a wait: a round trip
// per key is the price.
bool X11Desktop::HoldFocusForKey(WindowId id) {
    ReleaseServer();
    XGrabServer(display_);
    serverHeld_ = true;
    ReadEvents();
    const auto window = static_cast<Window>(id);
    if (!destroyed_ && QueryFocus(window)) return true;
    ReleaseServer();
    return false;
}

void X11Desktop::ReleaseServer() {
    if (!serverHeld_) return;
    serverHeld_ = false;
    XUngrabServer(display_);
    XFlush(display_);
}

void X11Desktop::Watch(Window window) {
    if (watched_ == window) return;
    Unwatch();
    x11::ErrorTrap trap(display_);
    XSelectInput(display_, root_, PropertyChangeMask);
    XSelectInput(display_, window, FocusChangeMask | StructureNotifyMask);
    watched_ = window;
    focusMayHaveMoved_ = destroyed_ = false;
    configuredSize_.reset();
    if (trap.Check() != 0) destroyed_ = focusMayHaveMoved_ = true;
}

void X11Desktop::Unwatch() {
    if (watched_ == None) return;
    x11::ErrorTrap trap(display_);
    XSelectInput(display_, watched_, NoEventMask);
    XSelectInput(display_, root_, NoEventMask);
    XSync(display_, False);
    ReadEvents();
    watched_ = None;
    focusMayHaveMoved_ = destroyed_ = false;
    configuredSize_.reset();
}

void X11Desktop::Note(const XEvent& event) {
    switch (event.type) {
    case FocusOut:
        focusMayHaveMoved_ = true;
        break;
    case PropertyNotify:
        if (event.xproperty.atom == activeWindowAtom_) focusMayHaveMoved_ = true;
        break;
    case UnmapNotify:
        focusMayHaveMoved_ = true;
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == watched_) destroyed_ = focusMayHaveMoved_ = true;
        break;
    case ConfigureNotify:
        if (event.xconfigure.window == watched_) configuredSize_.emplace(event.xconfigure.width, event.xconfigure.height);
        break;
    case ClientMessage:
        // A ping's answer: the client sends it back to the root.
        if (pingSerial_ != 0 && event.xclient.message_type == wmProtocolsAtom_ && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == pingAtom_ && event.xclient.data.l[1] == pingSerial_) {
            pingAnswered_ = true;
            drawnAt_ = Clock::now();
        }
        break;
    default:
        if (damage_ != 0 && event.type == damageEvent_ + XDamageNotify) {
            // Reported once per new damage: taking it away lets the next drawing report again.
            XDamageSubtract(display_, damage_, None, None);
            drawnAt_ = Clock::now();
            break;
        }
        keys_.Notice(event);
        break;
    }
}

void X11Desktop::ReadEvents() {
    // Reads what the socket has without blocking, and no round trip.
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        Note(event);
    }
}

void X11Desktop::WaitForEvents(Clock::time_point deadline) {
    XFlush(display_);
    if (XEventsQueued(display_, QueuedAlready) > 0) return;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ppoll(&fd, 1, &timeout, nullptr);
}

bool X11Desktop::StillFocused(Window window) {
    ReadEvents();
    if (!focusMayHaveMoved_) return true;
    focusMayHaveMoved_ = false;
    focusConfirmed_ = None;
    return !destroyed_ && HasFocus(window);
}

bool X11Desktop::WaitForFocus(Window window, Clock::time_point until) {
    for (;;) {
        if (HasFocus(window)) return true;
        ReadEvents();
        if (destroyed_ || Clock::now() >= until) return false;
        // Woken early by the window manager's answer; polled as well, for a
        // window manager that says nothing.
        WaitForEvents(std::min(until, Clock::now() + kFocusPoll));
    }
}

bool X11Desktop::Activate(WindowId id) {
    ReleaseServer();
    focusConfirmed_ = None;
    const auto window = static_cast<Window>(id);
    runWindow_ = window;
    clipboard_->SetTarget(window);
    const auto start = Clock::now();
    Watch(window);
    x11::ErrorTrap trap(display_);
    if (Contains(x11::WindowManagerSupported(display_), "_NET_ACTIVE_WINDOW")) {
        SendToRoot(window, Intern("_NET_ACTIVE_WINDOW"), {kSourcePager, CurrentTime, 0});
        XSync(display_, False);
        if (WaitForFocus(window, start + kFocusWait / 2)) return true;
        // A window manager that ignored the request: try it ourselves.
    }
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    return WaitForFocus(window, start + kFocusWait);
}

bool X11Desktop::IsMaximised(Window window) {
    const std::vector<Atom> state = x11::ReadCardinals(display_, window, Intern("_NET_WM_STATE"), XA_ATOM);
    return Contains(state, "_NET_WM_STATE_MAXIMIZED_VERT") && Contains(state, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11Desktop::Maximise(WindowId id) {
    ReleaseServer();
    focusConfirmed_ = None;
    const auto window = static_cast<Window>(id);
    x11::ErrorTrap trap(display_);
    const auto supported = x11::WindowManagerSupported(display_);
    const bool ewmh = Contains(supported, "_NET_WM_STATE") && Contains(supported, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                      Contains(supported, "_NET_WM_STATE_MAXIMIZED_HORZ");

    // Watch for the resize before asking for it, so that it cannot be missed.
    Watch(window);
    XWindowAttributes before{};
    XGetWindowAttributes(display_, window, &before);
    ReadEvents();
    configuredSize_.reset();
    // The window manager may still be placing the window after its
    // activation: only a new size is the maximise's.
    const auto resizedFrom = [&] {
        return configuredSize_ && *configuredSize_ != std::pair{before.width, before.height};
    };
    bool already;
    if (ewmh) {
        already = IsMaximised(window);
        if (!already)
            SendToRoot(window, Intern("_NET_WM_STATE"),
                       {kNetWmStateAdd, static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_VERT")),
                        static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_HORZ")), kSourcePager, 0});
    } else {
        // No window manager to ask: cover the screen.
        const int width = DisplayWidth(display_, DefaultScreen(display_));
        const int height = DisplayHeight(display_, DefaultScreen(display_));
        already = before.x == 0 && before.y == 0 && before.width == width && before.height == height;
        if (!already) XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XSync(display_, False);

    bool resized = already;
    const auto until = Clock::now() + kConfigureWait;
    // A focus that left meanwhile ends the wait: the run stops at the pause after it.
    while (!resized && trap.Check() == 0 && Clock::now() < until && StillFocused(window)) {
        // The window manager may move the frame after it resized the window,
        // and the click must land on the window where it ends up: it states
        // the window maximised once it is done with both.
        if (resizedFrom() && (!ewmh || IsMaximised(window)))
            resized = true;
        else
            std::this_thread::sleep_for(kFocusPoll / 2);
    }
    // Also counts a window manager that maximised without moving the window.
    if (!resized && ewmh) resized = IsMaximised(window);
    return resized && trap.Check() == 0;
}

bool X11Desktop::Click(WindowId id, int x, int y) {
    ReleaseServer();
    focusConfirmed_ = None;
    const auto window = static_cast<Window>(id);
    x11::ErrorTrap trap(display_);
    int rootX = 0, rootY = 0;
    Window child = None;
    if (!XTranslateCoordinates(display_, window, root_, x, y, &rootX, &rootY, &child) || trap.Check() != 0)
        return false;
    if (!WaitUntilAtRest(window)) return false;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    if (trap.Check() != 0) return false;

    // A window manager's button grab holds the click back until it replays it;
    // keys sent meanwhile would reach the page first. The click has reached
    // the page once nobody holds the pointer any more, which a grab of our own
    // tells: it succeeds only when no other grab is active.
    const auto until = Clock::now() + kGrabWait;
    for (;;) {
        const int status =
            XGrabPointer(display_, root_, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (status == GrabSuccess) {
            XUngrabPointer(display_, CurrentTime);
            XSync(display_, False);
            return trap.Check() == 0;
        }
        if (Clock::now() >= until || !StillFocused(window)) return false;
        std::this_thread::sleep_for(kGrabPoll);
    }
}

// Whether the window's client answers _NET_WM_PING (ICCCM's WM_PROTOCOLS).
bool X11Desktop::AnswersPing(Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display_, window, &protocols, &count)) return false;
    const bool answers = std::find(protocols, protocols + count, pingAtom_) != protocols + count;
    XFree(protocols);
    return answers;
}

// The click sets where the walk starts, so it must land on the page where the
// keys before it have left it: a browser scrolls smoothly, and one that lags
// is still scrolling, or has not even read the keys, when the planned pause
// is over. A ping through the browser's event queue comes back once it has
// read the keys before it; the page is at rest once it has drawn nothing for
// kRestQuiet after that. A page that never rests (an animation) is clicked at
// the bound, as it was before this wait. False only when the focus left or
// the window went.
bool X11Desktop::WaitUntilAtRest(Window window) {
    x11::ErrorTrap trap(display_);
    const auto start = Clock::now();
    const auto until = start + kRestWait;
    drawnAt_ = start;
    if (damageEvent_ >= 0) damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
    pingAnswered_ = true;
    if (AnswersPing(window)) {
        XSelectInput(display_, root_, PropertyChangeMask | SubstructureNotifyMask);
        pingSerial_ = static_cast<long>(++pingsSent_);
        pingAnswered_ = false;
        SendClientMessage(window, NoEventMask, window, wmProtocolsAtom_,
                          {static_cast<long>(pingAtom_), pingSerial_, static_cast<long>(window)});
    }
    XFlush(display_);
    bool focused = true;
    for (;;) {
        if (!StillFocused(window)) {
            focused = false;
            break;
        }
        const auto now = Clock::now();
        const auto restAt = drawnAt_ + kRestQuiet;
        if ((pingAnswered_ && now >= restAt) || now >= until) break;
        WaitForEvents(pingAnswered_ ? std::min(restAt, until) : until);
    }
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    damage_ = 0;
    if (pingSerial_ != 0) XSelectInput(display_, root_, PropertyChangeMask);
    pingSerial_ = 0;
    XSync(display_, False);
    ReadEvents();  // late reports of the damage just destroyed are dropped
    trap.Check();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::string note = "click after a wait for rest of " + std::to_string(waited.count()) + " ms";
    clipboard_->Note(note.c_str());  // the measuring log, when it is on
    return focused && !destroyed_;
}

bool X11Desktop::PauseWhileFocused(WindowId id, int ms) {
    ReleaseServer();
    const auto window = static_cast<Window>(id);
    Watch(window);
    // The pause starts once the server has the keys before it.
    XSync(display_, False);
    focusConfirmed_ = None;
    const auto deadline = pacer_.Deadline(ms, Clock::now());
    // Ends at the first event that says the focus left; the focus check for
    // the keys after the pause is made just before it ends, so that its round
    // trip does not make each step of the run later.
    const auto checkAt = deadline - kFocusCheckLead;
    while (Clock::now() < checkAt) {
        if (!StillFocused(window)) return false;
        WaitForEvents(checkAt);
    }
    ReadEvents();
    focusMayHaveMoved_ = false;
    focusConfirmed_ = None;
    if (destroyed_ || !HasFocus(window)) return false;
    SleepUntil(deadline);
    return true;
}

bool X11Desktop::WaitForClipboardRequestWhileFocused(WindowId id, Clock::time_point deadline) {
    ReleaseServer();
    const auto window = static_cast<Window>(id);
    Watch(window);
    XSync(display_, False);  // the Ctrl+V has reached the server
    focusConfirmed_ = None;
    // The requests wake this thread; the focus events are looked at between
    // short waits for them.
    for (;;) {
        if (!StillFocused(window)) return false;
        const auto now = Clock::now();
        if (now >= deadline) return true;
        if (clipboard_->Requests().WaitForNew(std::min(deadline, now + kFocusEventSlice))) return StillFocused(window);
    }
}

void X11Desktop::Pause(int ms) {
    ReleaseServer();
    // The pause starts once the server has the keys before it.
    XSync(display_, False);
    focusConfirmed_ = None;
    const auto deadline = pacer_.Deadline(ms, Clock::now());
    // The focus check for the keys after the pause is made just before it
    // ends, so that its round trip does not make each step of the run later.
    if (runWindow_ != None) {
        SleepUntil(deadline - kFocusCheckLead);
        HasFocus(runWindow_);
    }
    SleepUntil(deadline);
}

}  // namespace

std::unique_ptr<Desktop> OpenX11Desktop(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    int eventBase, errorBase, major, minor;
    auto clipboard = x11::ClipboardServer::Open(displayName);
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) || !clipboard) {
        XCloseDisplay(display);
        return nullptr;
    }
    x11::AdoptConnection(display);
    return std::make_unique<X11Desktop>(display, std::move(clipboard));
}

}  // namespace listoria
