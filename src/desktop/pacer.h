// When each pause of a run ends. Pauses are timed from the end of the one
// before, so the time the key events take does not add up over a run; but
// a pause never shrinks by more than kCatchUp to catch up after a stall,
// so a busy machine makes the run late rather than the page short of time.
#pragma once

#include <chrono>
#include <optional>

namespace listoria {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // What a pause may give up to stay on schedule: no pause is ever more
    // than this shorter than planned, and the key events' round trips and
    // the sleeper's lateness of a busy machine are still made up for, so
    // that a run takes its planned time.
    static constexpr std::chrono::microseconds kCatchUp{2000};

    // The end of a pause of ms milliseconds starting now; remembered as the
    // schedule for the next pause.
    Clock::time_point Deadline(int ms, Clock::time_point now);
    // Forgets the schedule: the next pause starts from its own start.
    void Reset() { last_.reset(); }

private:
    std::optional<Clock::time_point> last_;
};

}  // namespace listoria
