// Pacing benchmark on Wayland: plays the default listing's whole transfer run
// through the Wayland desktop into a recording window on a headless sway and
// prints the rows of pacing_rows.h, with the key events timed by the stamps
// the window receives (the desktop's clock as it sends each event).
//
//   listoria_wayland_pacing_bench [--runs N] [--wayland-display SOCKET]
//
// Without --wayland-display it starts a private headless sway, so nothing
// types into a real desktop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "desktop/wayland/wayland_desktop.h"
#include "input_client.h"
#include "pacing_rows.h"
#include "sway_server.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

int main(int argc, char** argv) {
    using namespace listoria;
    int runs = 1;
    std::string display;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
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
        const auto keyTimes = [&client] { return client.KeyTimes(); };
        return bench::PrintRows("wayland", *desktop, keyTimes, *page, runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
