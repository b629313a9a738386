// A desktop that only records what it is asked to do, as the plan's own
// actions, so that a played run can be compared with its plan. Knobs make it
// lose the focus, close the window, refuse the clipboard or fail a key event
// at a chosen point. Time is simulated: pauses and waits move its clock, and
// scripted readers ask for the clipboard at set times after each Ctrl+V, each
// getting whatever text the clipboard holds at that moment, as a lagging
// browser would.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "transfer/actions.h"

namespace listoria {

class RecordingDesktop : public Desktop {
public:
    // What SendKey does at its Nth call (counting from 1).
    enum class KeyFault { None, Fail, Throw };

    // A request that a Ctrl+V sets off, this long after its V press.
    struct ScriptedRead {
        Clock::duration after;
        ClipboardReader reader = ClipboardReader::Target;
        bool text = true;
    };

    // Knobs, set before a run. An Nth of 0 means "never".
    std::vector<TopLevelWindow> windows;  // what Windows() lists
    bool activateSucceeds = true;
    bool maximiseSucceeds = true;
    bool clickSucceeds = true;
    Clock::duration clickTakes{};  // the wait for the click's delivery
    int focusLostAfterKeys = -1;  // HasFocus is false once this many key events were sent; -1: never
    int refuseClipboardAt = 0;   // the Nth clipboard text is refused
    int keyFaultAt = 0;          // the Nth key event fails or throws
    KeyFault keyFault = KeyFault::None;
    bool mayType = true;  // what MayTypeInto answers
    int windowClosedAfterKeys = -1;  // WindowExists is false (and HasFocus) once this many key events were sent
    // The same at a simulated time (since the desktop was made), so that the
    // loss can come in the middle of a pause or of a wait for a read: the
    // waits for the run's window end there.
    std::optional<Clock::duration> focusLostAt;
    std::optional<Clock::duration> windowClosedAt;
    // The requests after every Ctrl+V, unless readsAtPaste names the paste
    // (counting from 1). None: nobody ever reads.
    std::vector<ScriptedRead> readsPerPaste{{std::chrono::milliseconds(5)}};
    std::map<int, std::vector<ScriptedRead>> readsAtPaste;
    // Requests this long after every new text, with no Ctrl+V: a clipboard
    // manager's. They count in pasted() for no paste.
    std::vector<ScriptedRead> readsOnNewText;

    // Reading back: what WatchControls answers, and what each noted key's
    // control holds when read (a key not here cannot be read).
    bool watchesControls = false;
    std::map<std::size_t, ControlState> controlStates;
    std::map<std::size_t, int> placesInGroup;  // what NotedPlaceInGroup answers for a noted key
    ReadingSwitch readingSwitch = ReadingSwitch::Missing;  // set by SetPageReadingSwitch where not Missing

    // Every call of the actions, in order, including refused and failed ones.
    const Plan& played() const { return played_; }
    // Keys whose last event was a down.
    const std::set<Key>& keysDown() const { return down_; }
    // Key presses sent without HoldFocusForKey right before them.
    int pressesUnheld() const { return pressesUnheld_; }
    int beginRuns() const { return beginRuns_; }
    int endRuns() const { return endRuns_; }
    // What each run was told of its browser's shortcut letters, in order.
    const std::vector<ShortcutLetters>& shortcutLetters() const { return shortcutLetters_; }
    // The page names MayTypeInto was asked about, in order.
    const std::vector<std::string>& askedToType() const { return askedToType_; }
    // The window Activate was last asked for.
    std::optional<WindowId> activated() const { return activated_; }
    // The clipboard's text after the last successful SetClipboardText.
    const std::optional<std::string>& clipboard() const { return clipboard_; }
    // For every Ctrl+V, what its page's text requests got: the text the page
    // pasted; nullopt while it has not read, or when its reads got different
    // texts (the clipboard changed in between).
    const std::vector<std::optional<std::string>>& pasted() const { return pasted_; }
    // Each NoteFocusedControl's key with how many actions had been played
    // then, in order; and how many times the noted controls were read.
    const std::vector<std::pair<std::size_t, std::size_t>>& noted() const { return noted_; }
    int controlReads() const { return controlReads_; }
    const std::vector<ControlKind>& notedKinds() const { return notedKinds_; }
    // The simulated time since the desktop was made.
    Clock::duration elapsed() const { return now_ - Clock::time_point{}; }

    std::vector<TopLevelWindow> Windows() override { return windows; }
    bool Activate(WindowId window) override;
    bool Maximise(WindowId window) override;
    bool Click(WindowId window, int x, int y) override;
    bool HasFocus(WindowId window) override;
    bool HoldFocusForKey(WindowId window) override;
    bool SendKey(Key key, bool down) override;
    void Pause(int ms) override;
    bool SetClipboardText(std::string_view utf8) override;
    std::vector<ClipboardRequest> ClipboardRequests() override;
    void WaitForClipboardRequest(Clock::time_point deadline) override;
    bool WindowExists(WindowId window) override;
    bool PauseWhileFocused(WindowId window, int ms) override;
    bool WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) override;
    Clock::time_point Now() override { return now_; }
    bool MayTypeInto(std::string_view pageName) override {
        askedToType_.emplace_back(pageName);
        return mayType;
    }
    void BeginRun() override { ++beginRuns_; }
    void EndRun() override { ++endRuns_; }
    void UseShortcutLetters(ShortcutLetters letters) override { shortcutLetters_.push_back(letters); }
    bool WatchControls(WindowId window) override {
        (void)window;
        return watchesControls;
    }
    void NoteFocusedControl(std::size_t key, ControlKind kind) override {
        noted_.emplace_back(key, played_.size());
        notedKinds_.push_back(kind);
    }
    std::vector<NotedControl> ReadNotedControls() override;
    std::optional<int> NotedPlaceInGroup(std::size_t key) override;
    ReadingSwitch PageReadingSwitch() override { return readingSwitch; }
    bool SetPageReadingSwitch(bool on) override {
        if (readingSwitch == ReadingSwitch::Missing) return false;
        readingSwitch = on ? ReadingSwitch::On : ReadingSwitch::Off;
        return true;
    }

private:
    struct Due {
        Clock::time_point at;
        std::optional<std::size_t> paste;  // index into pasted_; none for a read of a new text
        ScriptedRead read;
    };
    void Schedule(Due due);  // in time order, after those due at the same time
    // Moves the clock to the time, serving the reads due by then in order.
    void AdvanceTo(Clock::time_point time);
    // When the focus is set to leave the window by the clock, if ever.
    std::optional<Clock::time_point> LossAt() const;
    // Moves the clock to the time unless the focus leaves before it; false then,
    // with the clock at the loss.
    bool AdvanceWhileFocused(WindowId window, Clock::time_point time);

    Clock::time_point now_{};
    std::vector<Due> due_;  // in time order
    std::vector<ClipboardRequest> requests_;  // for the current text
    std::vector<std::optional<std::string>> pasted_;
    std::vector<bool> torn_;  // for every Ctrl+V: its reads got different texts
    Plan played_;
    std::set<Key> down_;
    std::optional<WindowId> activated_;
    std::optional<std::string> clipboard_;
    int keyEvents_ = 0;
    bool focusHeld_ = false;
    int pressesUnheld_ = 0;
    int clipboardTexts_ = 0;
    int beginRuns_ = 0;
    int endRuns_ = 0;
    std::vector<ShortcutLetters> shortcutLetters_;
    std::vector<std::string> askedToType_;
    std::vector<std::pair<std::size_t, std::size_t>> noted_;
    std::size_t readUpTo_ = 0;  // the notes before this were read
    int controlReads_ = 0;
    std::vector<ControlKind> notedKinds_;
};

// What the fake throws at a KeyFault::Throw.
struct RecordingDesktopFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace listoria
