// The platform functions a transfer needs, behind one small interface. The X11
// implementation lives in desktop/x11; tests use RecordingDesktop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/keys.h"

namespace listoria {

using WindowId = std::uint64_t;
using Clock = std::chrono::steady_clock;

// Who asked for the clipboard text a desktop serves.
enum class ClipboardReader {
    Target,   // the client of the window the run activated
    Other,    // anyone else: a clipboard manager, an input method
    Unknown,  // the desktop is not told who asks (Wayland's data control)
};

// One request for the served clipboard: for the text itself, or for
// something else of it (the list of its formats, a timestamp).
struct ClipboardRequest {
    Clock::time_point at;
    ClipboardReader reader;
    bool text;

    friend bool operator==(const ClipboardRequest&, const ClipboardRequest&) = default;
};

// How the browser of a run's page takes Control with a letter as its
// shortcut (Control+V, the paste). Chromium goes by the key at the letter's
// place on the keyboard, whatever that key types; Firefox only by a key that
// types the letter in one of the user's layouts, so on a layout without Latin
// letters (Russian alone) the key at V's place pastes nothing there.
enum class ShortcutLetters {
    ByPlace,
    ByLayout,
};

// What a control in another program's window holds, as the desktop's
// accessibility interface reads it: the one member its kind has.
struct ControlState {
    std::optional<std::string> text{};  // a text field: its text, UTF-8
    std::optional<bool> checked{};      // a check box: ticked or not
    std::optional<int> selected{};      // a list: its selected option; a radio button's group: its checked button (from 0)

    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// The kinds of control a run's steps set; a control is noted only once the
// focus is on one of the kind its step sets.
enum class ControlKind { Text, CheckBox, List, RadioButton };

// A control noted during a run, by the caller's key, and what it held when read.
struct NotedControl {
    std::size_t key;
    ControlState state;

    friend bool operator==(const NotedControl&, const NotedControl&) = default;
};

// An application window and its whole title (UTF-8).
struct TopLevelWindow {
    WindowId id;
    std::string title;

    friend bool operator==(const TopLevelWindow&, const TopLevelWindow&) = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // The application windows with their titles, in the order the desktop
    // names them (each desktop documents its order). The desktop only lists:
    // which title is the listing page is decided by transfer/listing_page.
    virtual std::vector<TopLevelWindow> Windows() = 0;
    // The first of Windows() whose whole title equals title, or nullopt.
    std::optional<WindowId> FindWindowByTitle(std::string_view title) {
        for (const TopLevelWindow& window : Windows())
            if (window.title == title) return window.id;
        return std::nullopt;
    }
    // Brings the window forward with the keyboard focus; false if it never got it.
    virtual bool Activate(WindowId window) = 0;
    // Maximises the window; returns once it has been resized (bounded wait).
    virtual bool Maximise(WindowId window) = 0;
    // Button 1 press and release at (x, y) relative to the window; returns once
    // the click can no longer be overtaken by later key events.
    virtual bool Click(WindowId window, int x, int y) = 0;
    // True while the keyboard focus is in the window (or one of its children).
    virtual bool HasFocus(WindowId window) = 0;
    // HasFocus before each key of a run: when true, the key sent next reaches
    // the window, not one that took the focus between the check and the key.
    // A desktop that can keeps the focus where it is until that key is sent
    // (X11 holds the server); the others only check.
    virtual bool HoldFocusForKey(WindowId window) { return HasFocus(window); }
    // A key of a run into window: sent only after a check that the window
    // has the focus. By default HoldFocusForKey, then SendKey. A desktop that
    // learns the focus on a connection thread of its own checks and sends
    // there in one step, so that no hand-over between threads lies between
    // its last word on the focus and the key.
    enum class KeyDelivery { Sent, Unfocused, Failed };
    virtual KeyDelivery SendKeyWhileFocused(WindowId window, Key key, bool down) {
        if (!HoldFocusForKey(window)) return KeyDelivery::Unfocused;
        return SendKey(key, down) ? KeyDelivery::Sent : KeyDelivery::Failed;
    }
    // One key event. It reaches the system in order with the others, at the
    // latest by the next pause, which starts once it has.
    virtual bool SendKey(Key key, bool down) = 0;
    virtual void Pause(int ms) = 0;
    // Takes the clipboard with this text; false if ownership was not obtained.
    virtual bool SetClipboardText(std::string_view utf8) = 0;
    // The requests for the text SetClipboardText put there, oldest first; the
    // desktop only reports them, the player judges when the page has read it.
    virtual std::vector<ClipboardRequest> ClipboardRequests() = 0;
    // Returns once a request newer than those reported has come, or at the deadline.
    virtual void WaitForClipboardRequest(Clock::time_point deadline) = 0;
    // False once the window is gone (closed by the user, the browser quit).
    virtual bool WindowExists(WindowId window) = 0;

    // Pause and WaitForClipboardRequest for a run into window: they end at
    // once, returning false, when the desktop sees that the window lost the
    // focus or is gone, so that the seller gets the keyboard back without
    // waiting for the rest of a pause or for a read that cannot come. True:
    // the wait ran its course (the focus is checked again before each key).
    // A desktop that cannot watch the focus while it waits keeps the plain
    // waits; its runs still stop at the next key.
    virtual bool PauseWhileFocused(WindowId window, int ms) {
        (void)window;
        Pause(ms);
        return true;
    }
    virtual bool WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) {
        (void)window;
        WaitForClipboardRequest(deadline);
        return true;
    }
    // The clock of the requests' times and of the deadlines.
    virtual Clock::time_point Now() { return Clock::now(); }

    // Before a run looks for the page: whether this program may type into the
    // window showing the page named so. A desktop that needs the seller's
    // leave for that asks (and waits for the answer); false when the seller
    // said no or could not be asked. The others always may.
    virtual bool MayTypeInto(std::string_view pageName) {
        (void)pageName;
        return true;
    }

    // A run's frame: BeginRun before its first action, EndRun after its last
    // (once its keys are released), however it ends. Pauses are timed from one
    // another within a run; anything bound for the run (e.g. a key mapping) is
    // undone at EndRun.
    virtual void BeginRun() {}
    virtual void EndRun() {}
    // Reading back what a run set, where the desktop can see into the
    // window's controls (an accessibility interface). WatchControls, after
    // the window was found and before BeginRun: whether this run's controls
    // can be noted and read; the defaults say no and note nothing.
    // NoteFocusedControl: the control that has the focus in the window now,
    // once the desktop has learnt of the last key's move onto a control of
    // that kind (a bounded wait), is noted under key. ReadNotedControls, after the run: what each noted
    // control holds, in the order noted; a control that could not be read is
    // left out. The notes end with the read.
    virtual bool WatchControls(WindowId window) {
        (void)window;
        return false;
    }
    virtual void NoteFocusedControl(std::size_t key, ControlKind kind) {
        (void)key;
        (void)kind;
    }
    virtual std::vector<NotedControl> ReadNotedControls() { return {}; }
    // The place (from 0) in its group of the control noted under key, where
    // it is one of a group (a radio button) and the desktop can tell.
    virtual std::optional<int> NotedPlaceInGroup(std::size_t key) {
        (void)key;
        return std::nullopt;
    }

    // The desktop's switch for letting programs read other programs' windows
    // (its accessibility interface): global to the seller's desktop and kept
    // across logins. Browsers publish their pages only while it is on.
    enum class ReadingSwitch { Missing, Off, On };
    virtual ReadingSwitch PageReadingSwitch() { return ReadingSwitch::Missing; }
    // Turns it on or off; false when the desktop has none or refused.
    virtual bool SetPageReadingSwitch(bool on) {
        (void)on;
        return false;
    }

    // Told before BeginRun: how the next run's browser takes Control with a
    // letter. A desktop whose keys are the letters' own ignores it.
    virtual void UseShortcutLetters(ShortcutLetters letters) { (void)letters; }
};

}  // namespace listoria
