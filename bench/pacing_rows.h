// What the pacing benchmarks share: the default listing's whole run played
// into a page window at d = 50 and d = 100 ms, on an idle machine, with two
// busy processes beside it, and with one stall of the machine mid-run. Each
// row holds the run's real duration against the sum of its planned pauses
// (target: at most 1.005, stalls aside) and the shortest gap between two key
// events, by the receiving side's timestamps, minus the pauses planned between
// them (target: no less than -2 ms; a stall must not be paid back with shorter
// pauses).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "listing/listing_values.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace listoria::bench {

using Clock = std::chrono::steady_clock;

constexpr double kRatioTarget = 1.005;
constexpr long kShortestGapTarget = -2;  // ms
constexpr auto kStall = std::chrono::milliseconds(500);

// The real desktop, with the machine stalling once, inside the key event
// `stallAt` (0: never), as a busy machine or a slow server would.
class StallingDesktop : public ForwardingDesktop {
public:
    StallingDesktop(Desktop& real, int stallAt) : ForwardingDesktop(real), stallAt_(stallAt) {}
    bool SendKey(Key key, bool down) override {
        if (++keys_ == stallAt_) std::this_thread::sleep_for(kStall);
        return real_.SendKey(key, down);
    }

private:
    int stallAt_;
    int keys_ = 0;
};

// Processes that keep the CPUs busy while they live.
class Load {
public:
    explicit Load(int processes) {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

struct Row {
    double ratio = 0;       // the worst run
    long shortestGap = 0;   // the worst run, ms: measured gap minus planned pauses
    bool complete = true;   // every run completed and every key arrived
};

// The pauses planned between consecutive key events (the pauses before the
// first key event are not between two of them).
inline std::vector<long> PlannedGaps(const Plan& plan) {
    std::vector<long> gaps;
    long pending = 0;
    bool seenKey = false;
    for (const Action& a : plan) {
        if (a.type == Action::Type::Pause) pending += a.ms;
        if (a.type != Action::Type::KeyEvent) continue;
        if (seenKey) gaps.push_back(pending);
        seenKey = true;
        pending = 0;
    }
    return gaps;
}

// keyTimes: the times (ms, by the receiving side's clock) of the key events
// the page received since the last call.
inline Row Measure(Desktop& real, const std::function<std::vector<long>()>& keyTimes, WindowId page, int speed,
                   int stallAt, int runs) {
    ListingValues values;
    values.SetIndex(ValueIndex("sleep_time"), speed);
    const Plan plan = BuildTransferRun(values);
    long long planned = 0;
    for (const Action& a : plan)
        if (a.type == Action::Type::Pause) planned += a.ms;
    const std::vector<long> gaps = PlannedGaps(plan);

    Row row{0, 1L << 30, true};
    for (int run = 0; run < runs; ++run) {
        keyTimes();
        StallingDesktop desktop(real, stallAt);
        const auto start = Clock::now();
        const PlayResult result = PlayPlan(plan, desktop, page).result;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the last keys arrive
        const std::vector<long> times = keyTimes();
        row.ratio = std::max(row.ratio, ms / static_cast<double>(planned));
        if (result != PlayResult::Completed || times.size() != gaps.size() + 1) {
            row.complete = false;
            continue;
        }
        for (std::size_t i = 0; i < gaps.size(); ++i)
            if (gaps[i] > 0)
                row.shortestGap = std::min(row.shortestGap, times[i + 1] - times[i] - gaps[i]);
    }
    return row;
}

// The benchmark's table: d = 50 and 100 ms, each on an idle machine, with two
// busy processes beside it and with one stall mid-run. Returns the exit status.
inline int PrintRows(const char* desktopName, Desktop& desktop, const std::function<std::vector<long>()>& keyTimes,
                     WindowId page, int runs) {
    int status = 0;
    std::printf("%-8s %-5s %-24s %-10s %s\n", "desktop", "d", "machine", "ratio", "shortest gap - planned");
    for (const int speed : {0, 1}) {
        for (const char* machine : {"idle", "two busy processes", "one 500 ms stall"}) {
            const bool loaded = machine[0] == 't', stalled = machine[0] == 'o';
            std::optional<Load> load;
            if (loaded) load.emplace(2);
            const Row row = Measure(desktop, keyTimes, page, speed, stalled ? 300 : 0, runs);
            load.reset();
            const bool ratioOk = stalled || row.ratio <= kRatioTarget;
            const bool gapOk = row.shortestGap >= kShortestGapTarget;
            std::printf("%-8s %-5d %-24s %-10.4f %+ld ms%s\n", desktopName, StepDelay(speed), machine, row.ratio,
                        row.shortestGap, !row.complete ? "  (keys lost!)" : ratioOk && gapOk ? "" : "  (off target)");
            if (!row.complete || !ratioOk || !gapOk) status = 1;
        }
    }
    std::printf("targets: ratio <= %.3f (the stalled run aside), shortest gap - planned >= %ld ms\n", kRatioTarget,
                kShortestGapTarget);
    return status;
}

}  // namespace listoria::bench
