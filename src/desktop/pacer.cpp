/*
 * Turns pause lengths into deadlines, each remembered as the base of the next.
 */
#include "desktop/pacer.h"

#include <algorithm>

namespace listoria {

Pacer::Clock::time_point Pacer::Deadline(int ms, Clock::time_point now) {
    const auto length = std::chrono::milliseconds(std::max(ms, 0));
    auto deadline = now + length;
    // With 10 ms pauses, starting 1 ms late leaves 9 ms; starting 5 ms late still leaves 8 ms.
    if (last_) deadline = std::max(*last_ + length, now + length - std::min<Clock::duration>(kCatchUp, length));
    last_ = deadline;
    return deadline;
}

}  // namespace listoria
