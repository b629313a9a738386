// The part the pacing benchmarks share: plays the default listing's run at a
// speed into a page window a number of times, and prints each run's measured
// time against the planned pauses and the keys the page received.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "listing/listing_values.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria {

// keysReceived: how many key events the page has received so far. Returns the
// exit status: 0 when every run completed, delivered every key and kept the
// ratio within the target, 1 otherwise.
inline int PlayPacingRuns(Desktop& desktop, WindowId page, int speed, int runs, const char* label,
                          const std::function<int()>& keysReceived) {
    using Clock = std::chrono::steady_clock;
    ListingValues values;
    values.SetIndex(ValueIndex("sleep_time"), speed);
    const Plan plan = BuildTransferRun(values);
    long long planned = 0;
    int keys = 0;
    for (const Action& a : plan) {
        if (a.type == Action::Type::Pause) planned += a.ms;
        if (a.type == Action::Type::KeyEvent) ++keys;
    }
    std::printf("%sd = %d ms: %zu actions, %d key events, planned pauses %lld ms\n", label, StepDelay(speed),
                plan.size(), keys, planned);
    int status = 0;
    double worst = 0;
    for (int run = 1; run <= runs; ++run) {
        const int before = keysReceived();
        const auto start = Clock::now();
        const PlayResult result = PlayPlan(plan, desktop, page);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the last keys arrive
        const int received = keysReceived() - before;
        const double ratio = ms / static_cast<double>(planned);
        worst = std::max(worst, ratio);
        std::printf("run %d: %s, measured %.1f ms, ratio %.4f, keys received %d of %d\n", run,
                    result == PlayResult::Completed ? "completed" : "STOPPED", ms, ratio, received, keys);
        if (result != PlayResult::Completed || received != keys) status = 1;
    }
    std::printf("worst ratio %.4f (target <= 1.01)\n", worst);
    return worst > 1.01 ? 1 : status;
}

}  // namespace listoria
