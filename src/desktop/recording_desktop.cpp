/*
 * Plays the part of a desktop without touching one: actions are appended to played_ and answered
 * from settable fields, so that a run can be checked step by step and made to fail at a chosen
 * point. SendKey counts the key events, and HasFocus takes the focus away by that count.
 */
#include "desktop/recording_desktop.h"

namespace listoria {

std::optional<WindowId> RecordingDesktop::FindWindowByTitle(std::string_view title) {
    for (const auto& [id, windowTitle] : windows)
        if (windowTitle == title) return id;
    return std::nullopt;
}

bool RecordingDesktop::Activate(WindowId window) {
    played_.push_back(Action::Activate());
    if (!activateSucceeds) return false;
    activated_ = window;
    return true;
}

bool RecordingDesktop::Maximise(WindowId) {
    played_.push_back(Action::Maximise());
    return maximiseSucceeds;
}

bool RecordingDesktop::Click(WindowId, int x, int y) {
    played_.push_back(Action::Click(x, y));
    return clickSucceeds;
}

bool RecordingDesktop::HasFocus(WindowId window) {
    if (activated_ != window) return false;
    // Negative means the focus is never lost; with 3 it holds up to the second key event and is
    // gone after the third.
    return focusLostAfterKeys < 0 || keyEvents_ < focusLostAfterKeys;
}

bool RecordingDesktop::SendKey(Key key, bool down) {
    ++keyEvents_;
    played_.push_back(down ? Action::KeyDown(key) : Action::KeyUp(key));
    // Counted from 1. The failing event is already in played_, but down_ stays as it was.
    if (keyEvents_ == keyFaultAt) {
        if (keyFault == KeyFault::Throw) throw RecordingDesktopFault("key event failed");
        if (keyFault == KeyFault::Fail) return false;
    }
    if (down)
        down_.insert(key);
    else
        down_.erase(key);
    return true;
}

void RecordingDesktop::Pause(int ms) { played_.push_back(Action::Pause(ms)); }

bool RecordingDesktop::SetClipboardText(std::string_view utf8) {
    ++clipboardTexts_;
    played_.push_back(Action::Clipboard(std::string(utf8)));
    if (clipboardTexts_ == refuseClipboardAt) return false;
    clipboard_ = std::string(utf8);
    return true;
}

}  // namespace listoria
