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
    bool Activate(WindowId w) override { return Timed(activate, [&] { return real_.Activate(w); }); }
    bool Maximise(WindowId w) override { return Timed(maximise, [&] { return real_.Maximise(w); }); }
    bool Click(WindowId w, int x, int y) override { return Timed(click, [&] { return real_.Click(w, x, y); }); }
    bool SendKey(Key key, bool down) override { return Timed(keys, [&] { return real_.SendKey(key, down); }); }
    bool SetClipboardText(std::string_view t) override { return Timed(clipboard, [&] { return real_.SetClipboardText(t); }); }
    bool HasFocus(WindowId w) override { return Timed(focus, [&] { return real_.HasFocus(w); }); }
    void BeginRun() override {
        Timed(begin, [&] {
            real_.BeginRun();
            return true;
        });
    }

    std::vector<double> shortfalls;  // planned minus measured, ms, per pause
    // Time spent outside the pauses, ms.
    double begin = 0, activate = 0, maximise = 0, click = 0, focus = 0, keys = 0, clipboard = 0;

private:
    template <typename F>
    bool Timed(double& total, F call) {
        const auto start = Clock::now();
        const bool ok = call();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return ok;
    }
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
    std::printf("speed  d  planned_ms  measured_ms  ratio   worst_short_ms  mean_late_ms  pauses"
                "  | ms outside pauses: begin activate maximise click focus keys clipboard\n");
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
            const PlayResult result = PlayPlan(plan, timing, *page).result;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const double worstShort = *std::max_element(timing.shortfalls.begin(), timing.shortfalls.end());
            double late = 0;
            for (double s : timing.shortfalls) late -= s;
            late /= static_cast<double>(timing.shortfalls.size());
            const double ratio = ms / static_cast<double>(planned);
            std::printf("%5d %3d %11lld %12.1f %7.4f %15.2f %13.2f %7zu  | %5.1f %8.1f %8.1f %5.1f %5.1f %5.1f %9.1f%s\n",
                        speed, StepDelay(speed), planned, ms, ratio, worstShort, late, timing.shortfalls.size(),
                        timing.begin, timing.activate, timing.maximise, timing.click, timing.focus, timing.keys,
                        timing.clipboard,
                        result == PlayResult::Completed ? "" : "  (run did not complete)");
            ok = ok && result == PlayResult::Completed && ratio <= 1.005 && worstShort <= 2.0;
        }
    }
    std::printf("%s\n", ok ? "within target" : "OUTSIDE TARGET");
    return ok ? 0 : 1;
}
