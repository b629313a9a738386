// What the focus-stop benchmarks share (focus_stop_bench for X11, sway, KWin
// and GNOME, win32_focus_stop_bench under Wine): a run of pastes and
// back-tabs at d = 100 ms, stopped by another window taking the focus either
// as a pause begins or right after a Ctrl+V, timed from just before the
// other window is asked to take the focus to the run's end (every key
// released, PlayPlan returned). Targets: at most 150 ms idle and 300 ms
// loaded, in the worst trial.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria::bench {

constexpr double kIdleTargetMs = 150, kLoadedTargetMs = 300;
constexpr int kD = 100;

enum class Phase { Pause, AfterCtrlV };
inline const char* Name(Phase phase) { return phase == Phase::Pause ? "as a pause begins" : "right after a Ctrl+V"; }

// Twenty pastes, each followed by a back-tab.
inline Plan Run() {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, kD);
    for (int i = 0; i < 20; ++i) {
        moves.PasteText("出品テキスト " + std::to_string(i));
        moves.BackTab(1);
    }
    return plan;
}

// The run's desktop, waking the thief at the chosen moment: the start of the
// 6th pause, or the release of the 3rd paste's V.
class Trigger : public ForwardingDesktop {
public:
    Trigger(Desktop& real, Phase phase, std::function<void()> fire)
        : ForwardingDesktop(real), phase_(phase), fire_(std::move(fire)) {}
    bool PauseWhileFocused(WindowId window, int ms) override {
        if (phase_ == Phase::Pause && ++pauses_ == 6) fire_();
        return real_.PauseWhileFocused(window, ms);
    }
    bool SendKey(Key key, bool down) override {
        const bool sent = real_.SendKey(key, down);
        if (phase_ == Phase::AfterCtrlV && key == Key::V && !down && ++pastes_ == 3) fire_();
        return sent;
    }

private:
    Phase phase_;
    std::function<void()> fire_;
    int pauses_ = 0, pastes_ = 0;
};

struct Stats {
    double median = 0, worst = 0;
    int stopped = 0;  // trials that ended as FocusLost
};

// How another program takes the focus from the page, and gives it back
// after a trial (the next run activates the page again).
struct Thief {
    std::function<void()> steal;
    std::function<void()> after = [] {};
};

inline Thief ActivatingThief(Desktop& thief, WindowId other) { return {[&thief, other] { thief.Activate(other); }}; }

// One row: `trials` runs, each stopped by the thief.
inline Stats Measure(Desktop& desktop, const Thief& thief, WindowId page, Phase phase, int trials) {
    const Plan plan = Run();
    std::vector<double> ms;
    Stats stats;
    for (int trial = 0; trial < trials; ++trial) {
        std::mutex mutex;
        std::condition_variable woken;
        bool fired = false;
        std::optional<Clock::time_point> stolenAt;
        std::thread hand([&] {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return fired; });
            stolenAt = Clock::now();
            lock.unlock();
            thief.steal();
        });
        Trigger trigger(desktop, phase, [&] {
            std::lock_guard lock(mutex);
            fired = true;
            woken.notify_all();
        });
        const PlayOutcome outcome = PlayPlan(plan, trigger, page);
        const auto end = Clock::now();
        {
            std::lock_guard lock(mutex);
            fired = true;  // a run that ended first still lets the hand go
            woken.notify_all();
        }
        hand.join();
        thief.after();
        if (outcome.result == PlayResult::FocusLost) ++stats.stopped;
        if (stolenAt) ms.push_back(std::chrono::duration<double, std::milli>(end - *stolenAt).count());
    }
    if (ms.empty()) return stats;
    std::sort(ms.begin(), ms.end());
    stats.median = ms[ms.size() / 2];
    stats.worst = ms.back();
    return stats;
}

// The two rows of one machine; false when one is off its target.
inline bool PrintRows(const char* desk, const char* machine, bool loaded, Desktop& desktop, const Thief& thief,
                      WindowId page, int trials) {
    bool ok = true;
    for (const Phase phase : {Phase::Pause, Phase::AfterCtrlV}) {
        const Stats s = Measure(desktop, thief, page, phase, trials);
        const double target = loaded ? kLoadedTargetMs : kIdleTargetMs;
        const bool row = s.stopped == trials && s.worst <= target;
        std::printf("%-6s %-20s %-22s %3d/%-3d %8.1f %8.1f%s\n", desk, machine, Name(phase), s.stopped, trials,
                    s.median, s.worst, row ? "" : "  (off target)");
        std::fflush(stdout);
        ok = ok && row;
    }
    return ok;
}

inline void PrintHeading() {
    std::printf("%-6s %-20s %-22s %-7s %8s %8s\n", "desk", "machine", "focus moved", "stopped", "median", "worst");
    std::printf("(ms from the other window being asked to take the focus to the run's end, keys released)\n");
}

}  // namespace listoria::bench
