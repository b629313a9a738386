// A desktop that passes every call on to another one: the base for wrappers
// that watch or disturb a run (tests, benchmarks) by overriding a call or two.
// A run's keys go through HoldFocusForKey and SendKey (the default
// SendKeyWhileFocused), so that a wrapper sees and can disturb both.
#pragma once

#include "desktop/desktop.h"

namespace listoria {

class ForwardingDesktop : public Desktop {
public:
    explicit ForwardingDesktop(Desktop& real) : real_(real) {}

    std::vector<TopLevelWindow> Windows() override { return real_.Windows(); }
    bool Activate(WindowId w) override { return real_.Activate(w); }
    bool Maximise(WindowId w) override { return real_.Maximise(w); }
    bool Click(WindowId w, int x, int y) override { return real_.Click(w, x, y); }
    bool HasFocus(WindowId w) override { return real_.HasFocus(w); }
    bool HoldFocusForKey(WindowId w) override { return real_.HoldFocusForKey(w); }
    bool SendKey(Key key, bool down) override { return real_.SendKey(key, down); }
    void Pause(int ms) override { real_.Pause(ms); }
    bool SetClipboardText(std::string_view t) override { return real_.SetClipboardText(t); }
    std::vector<ClipboardRequest> ClipboardRequests() override { return real_.ClipboardRequests(); }
    void WaitForClipboardRequest(Clock::time_point d) override { real_.WaitForClipboardRequest(d); }
    bool WindowExists(WindowId w) override { return real_.WindowExists(w); }
    bool PauseWhileFocused(WindowId w, int ms) override { return real_.PauseWhileFocused(w, ms); }
    bool WaitForClipboardRequestWhileFocused(WindowId w, Clock::time_point d) override {
        return real_.WaitForClipboardRequestWhileFocused(w, d);
    }
    Clock::time_point Now() override { return real_.Now(); }
    bool MayTypeInto(std::string_view p) override { return real_.MayTypeInto(p); }
    void BeginRun() override { real_.BeginRun(); }
    void EndRun() override { real_.EndRun(); }
    void UseShortcutLetters(ShortcutLetters l) override { real_.UseShortcutLetters(l); }
    bool WatchControls(WindowId w) override { return real_.WatchControls(w); }
    void NoteFocusedControl(std::size_t key, ControlKind kind) override { real_.NoteFocusedControl(key, kind); }
    std::vector<NotedControl> ReadNotedControls() override { return real_.ReadNotedControls(); }
    std::optional<int> NotedPlaceInGroup(std::size_t key) override { return real_.NotedPlaceInGroup(key); }
    ReadingSwitch PageReadingSwitch() override { return real_.PageReadingSwitch(); }
    bool SetPageReadingSwitch(bool on) override { return real_.SetPageReadingSwitch(on); }

protected:
    Desktop& real_;
};

}  // namespace listoria
