// Pacing benchmark for Windows (run under Wine here): plays the default
// listing's whole transfer run into the fake browser through the Win32
// desktop and prints, per speed, the run's real duration over its planned
// pauses (target at most 1.005) and how far each pause came out from its
// plan (no pause may be shorter by more than 2 ms).
//
//   win32_pacing_bench [--speed N] [--runs N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "desktop/win32/win32_desktop.h"
#include "listing/listing_values.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "win32_test_support.h"

namespace {

using namespace listoria;
using Clock = std::chrono::steady_clock;

// The real desktop, timing each pause it is asked for.
class TimingDesktop : public ForwardingDesktop {
public:
    using ForwardingDesktop::ForwardingDesktop;
    void Pause(int ms) override {
        const auto start = Clock::now();
        real_.Pause(ms);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        shortfalls.push_back(ms - took);
    }
    std::vector<double> shortfalls;  // planned minus measured, ms, per pause
};

}  // namespace

int main(int argc, char** argv) {
    int onlySpeed = -1, runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--speed")) onlySpeed = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    auto desktop = OpenWin32Desktop();
    testing::FakeBrowser browser;
    const std::optional<WindowId> page = FindListingPage(*desktop);
    if (!desktop || !page) {
        std::fprintf(stderr, "no desktop or no browser window\n");
        return 1;
    }
    std::printf("speed  d  planned_ms  measured_ms  ratio   worst_short_ms  mean_late_ms  pauses\n");
    bool ok = true;
    for (int speed = 0; speed <= 3; ++speed) {
        if (onlySpeed >= 0 && speed != onlySpeed) continue;
        for (int run = 0; run < runs; ++run) {
            ListingValues values;
            values.SetIndex(ValueIndex("sleep_time"), speed);
            const Plan plan = BuildTransferRun(values);
            long long planned = 0;
            for (const Action& a : plan)
                if (a.type == Action::Type::Pause) planned += a.ms;
            TimingDesktop timing(*desktop);
            const auto start = Clock::now();
            const PlayResult result = PlayPlan(plan, timing, *page);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const double worstShort = *std::max_element(timing.shortfalls.begin(), timing.shortfalls.end());
            double late = 0;
            for (double s : timing.shortfalls) late -= s;
            late /= static_cast<double>(timing.shortfalls.size());
            const double ratio = ms / static_cast<double>(planned);
            std::printf("%5d %3d %11lld %12.1f %7.4f %15.2f %13.2f %7zu%s\n", speed, StepDelay(speed), planned, ms, ratio,
                        worstShort, late, timing.shortfalls.size(),
                        result == PlayResult::Completed ? "" : "  (run did not complete)");
            ok = ok && result == PlayResult::Completed && ratio <= 1.005 && worstShort <= 2.0;
        }
    }
    std::printf("%s\n", ok ? "within target" : "OUTSIDE TARGET");
    return ok ? 0 : 1;
}
