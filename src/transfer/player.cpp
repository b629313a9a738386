#include "transfer/player.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace listoria {

namespace {

// The kind of control that holds a listing value on the page.
ControlKind KindOf(std::size_t value) {
    switch (kValueTable[value].kind) {
    case ValueKind::Text:
    case ValueKind::MultiLineText: return ControlKind::Text;
    case ValueKind::Flag: return ControlKind::CheckBox;
    case ValueKind::Choice: return ControlKind::List;
    case ValueKind::Radio: return ControlKind::RadioButton;
    }
    return ControlKind::Text;
}

// Plays one plan and remembers which keys it holds down, so that every way out
// of the run (a stop, a failure, an exception) can let go of them, and which
// pasted text the page has still to read.
class Player {
public:
    Player(Desktop& desktop, WindowId window) : desktop_(desktop), window_(window) {}

    // The fields to note: the step's listing value at the action where the
    // step begins to set it.
    // A radio pair's step, once its field is noted, chooses its keys from
    // the button that has the focus.
    void NoteFields(const StepStarts& steps) {
        for (const StepStart& step : steps)
            if (step.value < kValueCount) notes_.push_back({step.setting, step.value, step.radio});
    }

    PlayOutcome Play(const Plan& plan) {
        PlayOutcome outcome;
        auto note = notes_.begin();
        for (std::size_t i = 0; i < plan.size(); ++i) {
            std::optional<std::size_t> skipTo;
            for (; note != notes_.end() && note->action == i; ++note) {
                desktop_.NoteFocusedControl(note->value, KindOf(note->value));
                if (note->radio) skipTo = PlayRadioFromFocus(*note, outcome);
            }
            if (skipTo && outcome.result != PlayResult::Completed) {
                outcome.stoppedAt = i;
                return outcome;
            }
            if (skipTo) {
                i = *skipTo - 1;
                continue;
            }
            if (auto stop = PlayOne(plan[i], i, outcome)) {
                outcome.result = *stop;
                outcome.stoppedAt = i;
                return outcome;
            }
        }
        outcome.stoppedAt = plan.size();
        return outcome;
    }

    // Releases the held keys, the last pressed first (V before Control). A
    // failing release must not keep the others from being released.
    void ReleaseHeld() noexcept {
        while (!held_.empty()) {
            const Key key = held_.back();
            held_.pop_back();
            try {
                desktop_.SendKey(key, false);
            } catch (...) {
            }
        }
    }

    // Waits until the page has read the pasted text on the clipboard, or has
    // missed it, and notes the text in outcome.unread if it never read it.
    // Once the window has lost the focus no read is waited for: the Ctrl+V
    // may have gone elsewhere, and the seller wants the keyboard back. The
    // text is judged by the requests that came before. False when the wait
    // ended because the focus left (or the window went).
    bool SettlePaste(PlayOutcome& outcome, bool focused) {
        if (!pending_ || !pastedAt_) {
            pending_.reset();
            return true;
        }
        const Clock::time_point bound = *pastedAt_ + kReadBound;
        for (;;) {
            int reads = 0;  // the page's requests for the text itself
            std::optional<Clock::time_point> first, last;  // the page's requests of any kind
            for (const ClipboardRequest& request : desktop_.ClipboardRequests()) {
                // No page pastes before its Ctrl+V: an earlier request is a
                // clipboard manager's or another program's, named or not.
                if (request.reader == ClipboardReader::Other || request.at < *pastedAt_) continue;
                if (request.text) ++reads;
                if (!first) first = request.at;
                last = request.at;
            }
            const bool read = reads > 0;
            // Short of the page's count: its read that goes into the field is
            // still to come, and only the bound ends the wait.
            const bool lastReadDue = textReads_ > 0 && reads < textReads_;
            const auto quiet = textReads_ == 0 ? kFirstReadQuiet : kReadQuiet;
            const Clock::time_point now = desktop_.Now();
            const Clock::time_point quietAt =
                read && !lastReadDue ? *last + std::max<Clock::duration>(quiet, *first - *pastedAt_) : bound;
            if (read && !lastReadDue && now >= quietAt) {
                textReads_ = std::max(textReads_, reads);
                break;
            }
            if (now >= bound || !focused) {
                if (!read || lastReadDue) outcome.unread.push_back(*pending_);
                // A page that now reads fewer times is waited for by its new count.
                if (read) textReads_ = lastReadDue ? reads : std::max(textReads_, reads);
                break;
            }
            focused = desktop_.WaitForClipboardRequestWhileFocused(window_, std::min(quietAt, bound));
        }
        pending_.reset();
        pastedAt_.reset();
        return focused;
    }

private:
    struct Note {
        std::size_t action;  // where the step begins to set its field
        std::size_t value;
        std::optional<RadioChoice> radio;
    };

    // Where the desktop tells which button of the pair has the focus and it
    // is not the one the plan's keys start from, plays the keys that select
    // the wanted button from there in place of the plan's; returns the
    // action after the plan's keys (the run's result set if it stopped), or
    // nullopt to play the plan's own.
    std::optional<std::size_t> PlayRadioFromFocus(const Note& note, PlayOutcome& outcome) {
        const std::optional<int> focused = desktop_.NotedPlaceInGroup(note.value);
        if (!focused || *focused == kRadioPlannedFocus || *focused < 0 || *focused > 1) return std::nullopt;
        for (const Action& action : RadioMoves(*note.radio, *focused))
            if (auto stop = PlayOne(action, note.action, outcome)) {
                outcome.result = *stop;
                break;
            }
        return note.action + RadioMoves(*note.radio, kRadioPlannedFocus).size();
    }

    std::optional<PlayResult> PlayOne(const Action& action, std::size_t index, PlayOutcome& outcome) {
        switch (action.type) {
        case Action::Type::Activate:
            // A refused activation stops the run: its keys would go to
            // whichever window has the focus.
            if (!desktop_.Activate(window_))
                return desktop_.WindowExists(window_) ? PlayResult::DesktopFailed : PlayResult::WindowClosed;
            break;
        case Action::Type::Maximise:
            // The window keeps the focus even when it stays at its size, and
            // the focus guard still protects other windows, so an unmaximised
            // window does not stop the run. A focus lost meanwhile ends the
            // wait, and the pause after it the run.
            desktop_.Maximise(window_);
            break;
        case Action::Type::Click:
            // A click whose wait ended because the focus left is a lost
            // focus, not a failing desktop.
            if (!desktop_.Click(window_, action.x, action.y))
                return desktop_.HasFocus(window_) ? PlayResult::DesktopFailed : Unfocused();
            break;
        case Action::Type::KeyEvent:
            return PlayKey(action.key, action.down);
        case Action::Type::Pause:
            if (!desktop_.PauseWhileFocused(window_, action.ms)) return Unfocused();
            break;
        case Action::Type::Clipboard:
            // The text before stays until the page is done with it.
            if (!SettlePaste(outcome, true)) return Unfocused();
            if (!desktop_.SetClipboardText(action.text)) return PlayResult::ClipboardFailed;
            pending_ = index;
            break;
        }
        return std::nullopt;
    }

    // Why the window no longer has the focus.
    PlayResult Unfocused() {
        return desktop_.WindowExists(window_) ? PlayResult::FocusLost : PlayResult::WindowClosed;
    }

    std::optional<PlayResult> PlayKey(Key key, bool down) {
        // A key counts as held from before its press until its release has
        // succeeded: an event that fails may still have reached the server, and
        // a spare release is harmless. A press the focus check kept back was
        // never sent.
        if (down) held_.push_back(key);
        // The page may read the text from its Ctrl+V on; the bound runs from there.
        const bool paste = down && key == Key::V && pending_ && !pastedAt_ && IsHeld(Key::Control);
        if (paste) pastedAt_ = desktop_.Now();
        switch (desktop_.SendKeyWhileFocused(window_, key, down)) {
        case Desktop::KeyDelivery::Sent:
            break;
        case Desktop::KeyDelivery::Unfocused:
            if (down) held_.pop_back();
            if (paste) pastedAt_.reset();
            return Unfocused();
        case Desktop::KeyDelivery::Failed:
            return PlayResult::DesktopFailed;
        }
        if (!down) {
            auto it = std::find(held_.rbegin(), held_.rend(), key);
            if (it != held_.rend()) held_.erase(std::next(it).base());
        }
        return std::nullopt;
    }

    bool IsHeld(Key key) const { return std::find(held_.begin(), held_.end(), key) != held_.end(); }

    Desktop& desktop_;
    WindowId window_;
    std::vector<Key> held_;                   // in the order pressed
    std::optional<std::size_t> pending_;      // the clipboard action whose text is on the clipboard
    std::optional<Clock::time_point> pastedAt_;  // its Ctrl+V
    int textReads_ = 0;  // how many times the page reads the text of one paste; 0 before it has read one
    std::vector<Note> notes_;  // in plan order, one per action
};

}  // namespace

namespace {

PlayOutcome Play(const Plan& plan, Desktop& desktop, WindowId window, const StepStarts* steps) {
    Player player(desktop, window);
    const bool watching = steps && desktop.WatchControls(window);
    if (watching) player.NoteFields(*steps);
    desktop.BeginRun();
    PlayOutcome outcome;
    try {
        outcome = player.Play(plan);
        player.ReleaseHeld();
        // However the run ended, the last pasted text is judged too; a run
        // that lost its window waits for no read.
        const bool focused = outcome.result != PlayResult::FocusLost && outcome.result != PlayResult::WindowClosed;
        player.SettlePaste(outcome, focused);
        // A run that stopped leaves the page to the seller, unread.
        if (watching && outcome.result == PlayResult::Completed) {
            outcome.readings = desktop.ReadNotedControls();
            outcome.controlsRead = true;
        }
    } catch (...) {
        player.ReleaseHeld();
        desktop.EndRun();
        throw;
    }
    desktop.EndRun();
    return outcome;
}

}  // namespace

PlayOutcome PlayPlan(const Plan& plan, Desktop& desktop, const ListingPage& page, const StepStarts* steps) {
    desktop.UseShortcutLetters(ShortcutLettersOf(page.browser));
    return Play(plan, desktop, page.window, steps);
}

PlayOutcome PlayPlan(const Plan& plan, Desktop& desktop, WindowId window) {
    return Play(plan, desktop, window, nullptr);
}

}  // namespace listoria
