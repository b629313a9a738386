#include "transfer/player.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace listoria {

namespace {

// Plays one plan and remembers which keys it holds down, so that every way out
// of the run (a stop, a failure, an exception) can let go of them.
class Player {
public:
    Player(Desktop& desktop, WindowId window) : desktop_(desktop), window_(window) {}

    PlayResult Play(const Plan& plan) {
        for (const Action& action : plan) {
            if (auto stop = PlayOne(action)) return *stop;
        }
        return PlayResult::Completed;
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

private:
    std::optional<PlayResult> PlayOne(const Action& action) {
        switch (action.type) {
        case Action::Type::Activate:
            // A refused activation stops the run: its keys would go to
            // whichever window has the focus.
            if (!desktop_.Activate(window_)) return PlayResult::DesktopFailed;
            break;
        case Action::Type::Maximise:
            // The window keeps the focus even when it stays at its size, and
            // the focus guard still protects other windows, so an unmaximised
            // window does not stop the run.
            desktop_.Maximise(window_);
            break;
        case Action::Type::Click:
            if (!desktop_.Click(window_, action.x, action.y)) return PlayResult::DesktopFailed;
            break;
        case Action::Type::KeyEvent:
            return PlayKey(action.key, action.down);
        case Action::Type::Pause:
            desktop_.Pause(action.ms);
            break;
        case Action::Type::Clipboard:
            if (!desktop_.SetClipboardText(action.text)) return PlayResult::ClipboardFailed;
            break;
        }
        return std::nullopt;
    }

    std::optional<PlayResult> PlayKey(Key key, bool down) {
        if (!desktop_.HasFocus(window_)) return PlayResult::FocusLost;
        // A key counts as held from before its press until its release has
        // succeeded: an event that fails may still have reached the server, and
        // a spare release is harmless.
        if (down) held_.push_back(key);
        if (!desktop_.SendKey(key, down)) return PlayResult::DesktopFailed;
        if (!down) {
            auto it = std::find(held_.rbegin(), held_.rend(), key);
            if (it != held_.rend()) held_.erase(std::next(it).base());
        }
        return std::nullopt;
    }

    Desktop& desktop_;
    WindowId window_;
    std::vector<Key> held_;  // in the order pressed
};

}  // namespace

PlayResult PlayPlan(const Plan& plan, Desktop& desktop, WindowId window) {
    Player player(desktop, window);
    desktop.BeginRun();
    PlayResult result;
    try {
        result = player.Play(plan);
    } catch (...) {
        player.ReleaseHeld();
        desktop.EndRun();
        throw;
    }
    player.ReleaseHeld();
    desktop.EndRun();
    return result;
}

}  // namespace listoria
