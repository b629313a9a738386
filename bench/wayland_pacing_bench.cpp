// Pacing benchmark on Wayland: plays the default listing's whole transfer run
// through the Wayland desktop into a recording window on a headless sway and
// compares the run's real duration with the sum of its planned pauses (the
// target is at most 1.01).
//
//   listoria_wayland_pacing_bench [--speed N] [--runs N] [--wayland-display SOCKET]
//
// Without --wayland-display it starts a private headless sway, so nothing
// types into a real desktop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "desktop/wayland/wayland_desktop.h"
#include "input_client.h"
#include "listing/listing_values.h"
#include "sway_server.h"
#include "transfer/plan.h"
#include "transfer/player.h"

int main(int argc, char** argv) {
    using namespace listoria;
    using Clock = std::chrono::steady_clock;
    int speed = 1;  // "普通": d = 100 ms
    int runs = 1;
    std::string display;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--speed")) speed = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--wayland-display")) display = argv[i + 1];
    }

    try {
        std::optional<waylandtest::SwayServer> sway;
        if (display.empty()) display = sway.emplace().display();
        waylandtest::InputClient client(display);
        if (client.Command("window " + std::string(kListingPageTitle)) != "ok") {
            std::fprintf(stderr, "the recording window did not open on %s\n", display.c_str());
            return 2;
        }
        auto desktop = OpenWaylandDesktop(display.c_str());
        const auto page = desktop ? desktop->FindWindowByTitle(kListingPageTitle) : std::nullopt;
        if (!page) {
            std::fprintf(stderr, "no Wayland desktop or no page window on %s\n", display.c_str());
            return 2;
        }
        ListingValues values;
        values.SetIndex(ValueIndex("sleep_time"), speed);
        const Plan plan = BuildTransferRun(values);
        long long planned = 0;
        int keys = 0;
        for (const Action& a : plan) {
            if (a.type == Action::Type::Pause) planned += a.ms;
            if (a.type == Action::Type::KeyEvent) ++keys;
        }
        std::printf("Wayland (sway), d = %d ms: %zu actions, %d key events, planned pauses %lld ms\n",
                    StepDelay(speed), plan.size(), keys, planned);
        int status = 0;
        double worst = 0;
        for (int run = 1; run <= runs; ++run) {
            client.Command("events");  // forget what came before
            const auto start = Clock::now();
            const PlayResult result = PlayPlan(plan, *desktop, *page);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the last keys arrive
            const int received = waylandtest::InputClient::CountKeyEvents(client.Command("events"));
            const double ratio = ms / static_cast<double>(planned);
            worst = std::max(worst, ratio);
            std::printf("run %d: %s, measured %.1f ms, ratio %.4f, keys received %d of %d\n", run,
                        result == PlayResult::Completed ? "completed" : "STOPPED", ms, ratio, received, keys);
            if (result != PlayResult::Completed || received != keys) status = 1;
        }
        std::printf("worst ratio %.4f (target <= 1.01)\n", worst);
        if (worst > 1.01) status = 1;
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
