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
#include "pacing_runs.h"
#include "sway_server.h"
#include "transfer/plan.h"

int main(int argc, char** argv) {
    using namespace listoria;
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
        int received = 0;  // counted from the window's reports, which clear as they are read
        return PlayPacingRuns(*desktop, *page, speed, runs, "Wayland (sway), ", [&] {
            return received += waylandtest::InputClient::CountKeyEvents(client.Command("events"));
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
