// A check every desktop's tests share: a pause ends once the focus has gone,
// not when it was planned to, so the seller gets the keyboard back at once.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "desktop/forwarding_desktop.h"
#include "transfer/actions.h"
#include "transfer/player.h"

namespace listoria::testsupport {

// Plays an activation, a 30 s pause and a Tab into the page, with takeFocus
// called as the pause begins (as by a click on another window): the run must
// stop at the pause as lost focus, far sooner than planned.
inline void ExpectAPauseEndsWhenTheFocusIsTaken(Desktop& desktop, WindowId page,
                                                const std::function<void()>& takeFocus) {
    using namespace std::chrono_literals;
    struct Thief : ForwardingDesktop {
        Thief(Desktop& real, const std::function<void()>& take) : ForwardingDesktop(real), take(take) {}
        bool PauseWhileFocused(WindowId window, int ms) override {
            if (!took) take();
            took = true;
            return real_.PauseWhileFocused(window, ms);
        }
        const std::function<void()>& take;
        bool took = false;
    } thief(desktop, takeFocus);
    constexpr auto kLongPause = 30s;
    const Plan plan{Action::Activate(), Action::Pause(static_cast<int>(kLongPause / 1ms)), Action::KeyDown(Key::Tab),
                    Action::KeyUp(Key::Tab)};
    const auto start = std::chrono::steady_clock::now();
    const PlayOutcome outcome = PlayPlan(plan, thief, page);
    // Far less than the pause, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongPause / 3);
    EXPECT_TRUE(thief.took);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_EQ(outcome.stoppedAt, 1u);
}

}  // namespace listoria::testsupport
