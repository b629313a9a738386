/*
 * Keeps one log of calls and one simulated clock that moves only when a click, pause or wait asks
 * it to. A V press while Control is down schedules that paste's reads in a queue ordered by time,
 * and moving the clock serves the reads that have fallen due from the text then on the clipboard.
 * Focus and window loss are worked out on demand from the clock and the count of key events, so no
 * call has to trigger them.
 */
#include "transfer/recording_desktop.h"

#include <algorithm>
#include <span>

namespace listoria {

// A refused activation is still logged but leaves activated_ as it was, and HasFocus answers true
// for that window alone.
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
    AdvanceTo(now_ + clickTakes);
    return clickSucceeds;
}

bool RecordingDesktop::HoldFocusForKey(WindowId window) {
    focusHeld_ = HasFocus(window);
    return focusHeld_;
}

bool RecordingDesktop::HasFocus(WindowId window) {
    if (activated_ != window || !WindowExists(window)) return false;
    if (focusLostAt && elapsed() >= *focusLostAt) return false;
    return focusLostAfterKeys < 0 || keyEvents_ < focusLostAfterKeys;
}

bool RecordingDesktop::WindowExists(WindowId) {
    if (windowClosedAt && elapsed() >= *windowClosedAt) return false;
    return windowClosedAfterKeys < 0 || keyEvents_ < windowClosedAfterKeys;
}

// The earlier of the two timed losses counts. Losses set by key count are left out, since no key
// is sent while the clock moves.
std::optional<Clock::time_point> RecordingDesktop::LossAt() const {
    std::optional<Clock::duration> at = focusLostAt;
    if (windowClosedAt && (!at || *windowClosedAt < *at)) at = windowClosedAt;
    if (!at) return std::nullopt;
    return Clock::time_point{} + *at;
}

bool RecordingDesktop::AdvanceWhileFocused(WindowId window, Clock::time_point time) {
    if (!HasFocus(window)) return false;
    const auto loss = LossAt();
    // A loss exactly at the target time counts as a loss: from 100 ms, a 50 ms pause with the loss
    // at 150 ms stops at 150 and returns false. Reads due by then are still served.
    if (loss && *loss <= time) {
        AdvanceTo(*loss);
        return false;
    }
    AdvanceTo(time);
    return true;
}

bool RecordingDesktop::PauseWhileFocused(WindowId window, int ms) {
    played_.push_back(Action::Pause(ms));
    return AdvanceWhileFocused(window, now_ + std::chrono::milliseconds(ms));
}

bool RecordingDesktop::WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) {
    const Clock::time_point until = !due_.empty() && due_.front().at <= deadline ? due_.front().at : deadline;
    return AdvanceWhileFocused(window, until);
}

bool RecordingDesktop::SendKey(Key key, bool down) {
    // Counted before the fault check, so the first event is number 1 and a keyFaultAt of 0 never
    // matches. A faulted event stays in the count and the log, but changes neither down_ nor the
    // pastes.
    ++keyEvents_;
    if (down && !focusHeld_) ++pressesUnheld_;
    focusHeld_ = false;
    played_.push_back(down ? Action::KeyDown(key) : Action::KeyUp(key));
    if (keyEvents_ == keyFaultAt) {
        if (keyFault == KeyFault::Throw) throw RecordingDesktopFault("key event failed");
        if (keyFault == KeyFault::Fail) return false;
    }
    if (down && key == Key::V && down_.count(Key::Control)) {
        const int paste = static_cast<int>(pasted_.size()) + 1;
        const auto scripted = readsAtPaste.find(paste);
        // The size of pasted_ before the new entry is added is this paste's index. Even a read
        // with no delay waits in the queue until the clock is next moved.
        for (const ScriptedRead& read : scripted != readsAtPaste.end() ? scripted->second : readsPerPaste)
            Schedule({now_ + read.after, pasted_.size(), read});
        pasted_.emplace_back();
        torn_.push_back(false);
    }
    if (down)
        down_.insert(key);
    else
        down_.erase(key);
    return true;
}

void RecordingDesktop::Pause(int ms) {
    played_.push_back(Action::Pause(ms));
    AdvanceTo(now_ + std::chrono::milliseconds(ms));
}

void RecordingDesktop::Schedule(Due due) {
    // upper_bound puts a read after those due at the same time, so ties are served in the order
    // scheduled.
    const auto after = std::upper_bound(due_.begin(), due_.end(), due.at,
                                        [](Clock::time_point at, const Due& d) { return at < d.at; });
    due_.insert(after, std::move(due));
}

void RecordingDesktop::AdvanceTo(Clock::time_point time) {
    while (!due_.empty() && due_.front().at <= time) {
        const Due due = due_.front();
        due_.erase(due_.begin());
        now_ = std::max(now_, due.at);
        if (!clipboard_) continue;  // an empty clipboard: nothing is served
        requests_.push_back({now_, due.read.reader, due.read.text});
        if (!due.paste || due.read.reader == ClipboardReader::Other || !due.read.text) continue;
        // A browser drops a paste whose clipboard changed between its reads.
        auto& got = pasted_[*due.paste];
        // Once torn, a paste stays empty. With text A pasted at 0 ms, reads at 5 and 200 ms and
        // text B set at 100 ms, the second read gets B and clears the result; without this check a
        // third read would fill it with B.
        if (torn_[*due.paste]) continue;
        if (!got)
            got = *clipboard_;
        else if (*got != *clipboard_) {
            torn_[*due.paste] = true;
            got.reset();
        }
    }
    now_ = std::max(now_, time);
}

std::vector<ClipboardRequest> RecordingDesktop::ClipboardRequests() { return requests_; }

void RecordingDesktop::WaitForClipboardRequest(Clock::time_point deadline) {
    if (!due_.empty() && due_.front().at <= deadline)
        AdvanceTo(due_.front().at);
    else
        AdvanceTo(deadline);
}

bool RecordingDesktop::SetClipboardText(std::string_view utf8) {
    ++clipboardTexts_;
    played_.push_back(Action::Clipboard(std::string(utf8)));
    // A refused text leaves the old text and its requests in place.
    if (clipboardTexts_ == refuseClipboardAt) return false;
    clipboard_ = std::string(utf8);
    // Only served requests are dropped. Reads still queued from an earlier paste will be served
    // the new text and listed among its requests.
    requests_.clear();
    for (const ScriptedRead& read : readsOnNewText) Schedule({now_ + read.after, std::nullopt, read});
    return true;
}

std::optional<int> RecordingDesktop::NotedPlaceInGroup(std::size_t key) {
    const bool noted = std::any_of(noted_.begin(), noted_.end(), [key](const auto& note) { return note.first == key; });
    const auto place = placesInGroup.find(key);
    if (!noted || place == placesInGroup.end()) return std::nullopt;
    return place->second;
}

std::vector<NotedControl> RecordingDesktop::ReadNotedControls() {
    ++controlReads_;
    std::vector<NotedControl> read;
    // Starts at the first note not yet read, so a second call returns only controls noted since
    // the last one.
    for (const auto& [key, played] : std::span(noted_).subspan(readUpTo_))
        if (const auto state = controlStates.find(key); state != controlStates.end()) read.push_back({key, state->second});
    readUpTo_ = noted_.size();  // the notes end with the read
    return read;
}

}  // namespace listoria
