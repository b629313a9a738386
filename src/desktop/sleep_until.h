// Sleeping to an absolute deadline, for the desktops' pauses.
#pragma once

#include <time.h>

#include <cerrno>
#include <chrono>

namespace listoria {

// steady_clock is CLOCK_MONOTONIC; sleeping to an absolute deadline keeps
// the time spent on the key events from adding up over a run.
inline void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace listoria
