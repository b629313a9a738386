// Pacing benchmark on GNOME: plays the default listing's whole transfer run
// through the GNOME desktop (Listoria's Shell extension) into a recording
// window on a private headless GNOME Shell, and prints the rows of
// pacing_rows.h, with the key events timed by the stamps the window receives
// (the Shell's clock as it delivers them).
//
//   listoria_gnome_pacing_bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gnome/gnome_desktop.h"
#include "gnome_server.h"
#include "input_client.h"
#include "pacing_rows.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

int main(int argc, char** argv) {
    using namespace listoria;
    int runs = 1;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));

    try {
        gnometest::GnomeServer shell;
        std::printf("the extension answered %.2f s after the Shell's start\n", shell.started());
        waylandtest::InputClient client(shell.display(), waylandtest::InputClient::Devices::None);
        if (client.Command("window " + std::string(kListingPageTitle)) != "ok") {
            std::fprintf(stderr, "the recording window did not open; see %s\n", shell.log().c_str());
            return 2;
        }
        auto desktop = OpenGnomeDesktop(shell.bus().c_str(), nullptr);
        std::optional<WindowId> page;
        for (int i = 0; desktop && !page && i < 100; ++i) {
            page = desktop->FindWindowByTitle(kListingPageTitle);
            if (!page) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!page) {
            std::fprintf(stderr, "no GNOME desktop or no page window; see %s\n", shell.log().c_str());
            return 2;
        }
        const auto keyTimes = [&client] { return client.KeyTimes(); };
        return bench::PrintRows("gnome", *desktop, keyTimes, *page, runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
