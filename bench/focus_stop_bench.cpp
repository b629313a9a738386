// Focus-stop benchmark on Linux's desktops (focus_stop_rows.h): another
// client of the desktop activates a second window (on GNOME, whose extension
// serves one run at a time, maps a new window, which mutter focuses), idle
// and with two busy processes beside it.
//
//   listoria_focus_stop_bench [--desktop x11|sway|kwin|gnome] [--trials N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "desktop/gnome/gnome_desktop.h"
#include "desktop/kwin/kwin_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "focus_stop_rows.h"
#include "gnome_server.h"
#include "input_client.h"
#include "kwin_server.h"
#include "pacing_rows.h"
#include "sway_server.h"
#include "test_client.h"
#include "transfer/listing_page.h"
#include "x_server.h"

// Xlib's macro; the Wayland test client's devices have an enumerator of that name.
#undef None

namespace listoria::bench {
namespace {

// Runs the idle pass before the loaded one and turns the outcome into the exit status: 0 when
// every row met its target, 1 otherwise. main returns 2 when the setup itself failed.
int PrintTable(const char* name, Desktop& desktop, const Thief& thief, WindowId page, int trials) {
    bool ok = true;
    for (const bool loaded : {false, true}) {
        // Scoped to one pass, so Load's destructor kills and reaps its processes before the
        // function returns.
        std::optional<Load> load;
        if (loaded) load.emplace(2);
        // PrintRows stands left of && so that the loaded rows are still measured and printed after
        // an idle row misses its target.
        ok = PrintRows(name, loaded ? "two busy processes" : "idle", loaded, desktop, thief, page, trials) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace listoria::bench

int main(int argc, char** argv) {
    using namespace listoria;
    std::string which = "x11";
    int trials = 10;
    // Options are read in pairs, and a last flag without a value is ignored: with "--trials 5
    // --desktop", i = 3 fails 3 + 1 < 4 and the desktop stays x11. Trials are kept at 1 or more,
    // also when atoi yields 0 for text.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--desktop")) which = argv[i + 1];
        else if (!std::strcmp(argv[i], "--trials")) trials = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::PrintHeading();
    try {
        const std::string page(kListingPageTitle);
        if (which == "x11") {
            // Declared first in its branch, so the server is destroyed last, after the client and
            // both desktops connected to it.
            x11test::XServer server;
            server.StartWindowManager();
            x11test::TestClient client(server.name());
            const Window pageWindow = client.CreateWindow(page);
            const Window otherWindow = client.CreateWindow("other");
            auto desktop = OpenX11Desktop(server.name());
            // A desktop of its own, because Measure calls the thief from a second thread while
            // PlayPlan is still using the first one.
            auto thief = OpenX11Desktop(server.name());
            if (!desktop || !thief) return 2;
            return bench::PrintTable("x11", *desktop, bench::ActivatingThief(*thief, otherWindow), pageWindow, trials);
        }
        if (which == "sway" || which == "kwin") {
            // Only one of the two is started, but both live at branch scope so that the server
            // outlasts the clients and desktops below.
            std::optional<waylandtest::SwayServer> sway;
            std::optional<kwintest::KWinServer> kwin;
            std::string display;
            if (which == "sway") {
                display = sway.emplace().display();
            } else {
                display = kwin.emplace().display();
                // Set before the desktops are opened; the 1 replaces a session bus address
                // inherited from the environment.
                setenv("DBUS_SESSION_BUS_ADDRESS", kwin->bus().c_str(), 1);
            }
            waylandtest::InputClient pageClient(display);
            waylandtest::InputClient otherClient(display);
            if (pageClient.Command("window " + page) != "ok" || otherClient.Command("window other") != "ok") return 2;
            const auto open = [&] {
                return which == "sway" ? OpenWaylandDesktop(display.c_str()) : OpenKWinDesktop(display.c_str(), nullptr);
            };
            auto desktop = open();
            auto thief = open();
            if (!desktop || !thief) return 2;
            // Each window is looked up through the desktop that will use its id: the page by the
            // player, the other by the thief.
            const auto pageWindow = desktop->FindWindowByTitle(page);
            const auto otherWindow = thief->FindWindowByTitle("other");
            if (!pageWindow || !otherWindow) return 2;
            return bench::PrintTable(which.c_str(), *desktop, bench::ActivatingThief(*thief, *otherWindow),
                                     *pageWindow, trials);
        }
        if (which == "gnome") {
            gnometest::GnomeServer shell;
            waylandtest::InputClient pageClient(shell.display(), waylandtest::InputClient::Devices::None);
            waylandtest::InputClient otherClient(shell.display(), waylandtest::InputClient::Devices::None);
            if (pageClient.Command("window " + page) != "ok") return 2;
            auto desktop = OpenGnomeDesktop(shell.bus().c_str(), nullptr);
            std::optional<WindowId> pageWindow;
            // Polls for the page's window up to 100 times, 20 ms apart, so for about 2 s. A null
            // desktop skips the loop and ends in the return 2 below.
            for (int i = 0; desktop && !pageWindow && i < 100; ++i) {
                pageWindow = desktop->FindWindowByTitle(page);
                if (!pageWindow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!pageWindow) return 2;
            // steal runs on Measure's thread and after only once that thread is joined, so the two
            // commands never overlap on otherClient. Closing the window lets the next trial map a
            // new one.
            const bench::Thief thief{[&] { otherClient.Command("window other"); },
                                     [&] { otherClient.Command("close"); }};
            return bench::PrintTable("gnome", *desktop, thief, *pageWindow, trials);
        }
        std::fprintf(stderr, "unknown desktop %s\n", which.c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
