// Pause deadlines: on schedule when the run keeps up, never short after a stall.
#include "desktop/pacer.h"

#include <gtest/gtest.h>

namespace listoria {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

const Clock::time_point kStart{10s};

TEST(Pacer, FirstPauseIsFullFromItsStart) {
    Pacer pacer;
    EXPECT_EQ(pacer.Deadline(100, kStart), kStart + 100ms);
}

TEST(Pacer, KeyEventTimeBetweenPausesDoesNotAddUp) {
    Pacer pacer;
    auto deadline = pacer.Deadline(50, kStart);
    for (int i = 0; i < 100; ++i) {
        // Each key event takes 300 us after the pause ended.
        const auto next = pacer.Deadline(50, deadline + 300us);
        EXPECT_EQ(next, deadline + 50ms);
        deadline = next;
    }
    EXPECT_EQ(deadline, kStart + 101 * 50ms);
}

// A late start eats at most the catch-up allowance; after a stall the run goes
// on late, with full pauses, instead of sending the next keys in a burst.
TEST(Pacer, LateStartsShortenAPauseByAtMostTheCatchUp) {
    struct Case {
        Clock::duration lateBy;
        int ms;
    } cases[] = {{500us, 25}, {3ms, 25}, {20ms, 50}, {500ms, 100}, {5ms, 0}};
    for (const auto& c : cases) {
        Pacer pacer;
        const auto first = pacer.Deadline(100, kStart);
        const auto start = first + c.lateBy;
        const auto deadline = pacer.Deadline(c.ms, start);
        EXPECT_GE(deadline - start, std::chrono::milliseconds(c.ms) - Pacer::kCatchUp) << c.ms;
        EXPECT_GE(deadline, start) << c.ms;
        // A stall is not paid back beyond the allowance, in this or a later pause.
        const auto after = pacer.Deadline(c.ms, deadline);
        EXPECT_EQ(after - deadline, std::chrono::milliseconds(c.ms));
    }
}

TEST(Pacer, ResetStartsANewSchedule) {
    Pacer pacer;
    pacer.Deadline(100, kStart);
    pacer.Reset();
    EXPECT_EQ(pacer.Deadline(50, kStart + 1s), kStart + 1s + 50ms);
}

}  // namespace
}  // namespace listoria
