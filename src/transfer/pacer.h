// When each pause of a run ends. Pauses are timed from the end of the one
// before, so the time the key events take does not add up over a run; but
// a pause never shrinks to catch up after a stall by more than kCatchUp,
// so a busy machine makes the run late rather than the page short of time.
#pragma once

#include <chrono>
#include <optional>

namespace listoria {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // What a pause may give up to stay on schedule. Small enough that no
    // pause is measurably shorter than planned (X timestamps have 1 ms
    // steps); large enough to absorb a key event's round trip and the
    // sleeper's usual lateness.
    static constexpr std::chrono::microseconds kCatchUp{1000};

    // The end of a pause of ms milliseconds starting now; remembered as the
    // schedule for the next pause.
    Clock::time_point Deadline(int ms, Clock::time_point now);
    // Forgets the schedule: the next pause starts from its own start.
    void Reset() { last_.reset(); }

private:
    std::optional<Clock::time_point> last_;
};

}  // namespace listoria
