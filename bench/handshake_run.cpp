// One transfer run of a preset into the listing page already open on a
// desktop, through the player and the real X11 or Wayland desktop, timed: the
// measuring half of handshake_bench.py, which opens the page in Chromium.
//
//   listoria_handshake_run (--x11 DISPLAY | --wayland SOCKET) PRESET_FILE [--no-handshake]
//
// --no-handshake plays the run as before the hand-shake: every text counts as
// read at once, so nothing is waited for (the comparison run).
//
// Prints one line: run=MS planned=MS keys=MS keysplanned=MS waited=MS texts=N
// unread=N result=NAME, where run is the whole run from its first action to
// its end, keys the run from its first key event on (keysplanned: the pauses
// planned from there), and waited the time the player spent waiting for the
// page's reads (the hand-shake).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "play_result_name.h"
#include "presets/preset_file.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"

namespace {

using namespace listoria;
using Clock = std::chrono::steady_clock;

// The real desktop, adding up the time the player waits for clipboard
// requests, and noting when the first key went out (before it, activating
// and maximising the browser take what the window manager and the browser
// take, which no pause plans for).
class WaitTimer : public ForwardingDesktop {
public:
    using ForwardingDesktop::ForwardingDesktop;
    bool WaitForClipboardRequestWhileFocused(WindowId window, Clock::time_point deadline) override {
        const auto start = Clock::now();
        const bool focused = real_.WaitForClipboardRequestWhileFocused(window, deadline);
        waited += Clock::now() - start;
        return focused;
    }
    bool SendKey(Key key, bool down) override {
        if (!firstKey) firstKey = Clock::now();
        if (key == Key::V && down) pastedAt = real_.Now();
        return real_.SendKey(key, down);
    }
    Clock::duration waited{};
    std::optional<Clock::time_point> firstKey;
    bool handshake = true;
    Clock::time_point pastedAt{};

    // Without the hand-shake every text reads as taken by the page at its
    // Ctrl+V: long enough ago when the next text is due, and with no delay
    // that the player would take for a slow page's pace.
    std::vector<ClipboardRequest> ClipboardRequests() override {
        if (handshake) return real_.ClipboardRequests();
        return {{pastedAt, ClipboardReader::Target, true}};
    }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const bool handshake = !(argc == 5 && !std::strcmp(argv[4], "--no-handshake"));
    if ((argc != 4 && handshake) || (std::strcmp(argv[1], "--x11") && std::strcmp(argv[1], "--wayland"))) {
        std::fprintf(stderr, "usage: %s (--x11 DISPLAY | --wayland SOCKET) PRESET_FILE [--no-handshake]\n",
                     argv[0]);
        return 2;
    }
    try {
        const bool x11 = !std::strcmp(argv[1], "--x11");
        std::unique_ptr<Desktop> desktop = x11 ? OpenX11Desktop(argv[2]) : OpenWaylandDesktop(argv[2]);
        const auto found = desktop ? FindListingPage(*desktop) : std::nullopt;
        const std::optional<WindowId> page = found ? std::optional<WindowId>(found->window) : std::nullopt;
        if (!page) {
            std::fprintf(stderr, "no desktop or no page window on %s\n", argv[2]);
            return 2;
        }
        const Plan plan = BuildTransferRun(ReadPresetFile(argv[3]));
        long long planned = 0, keysPlanned = 0;
        int texts = 0;
        bool keys = false;
        for (const Action& a : plan) {
            keys = keys || a.type == Action::Type::KeyEvent;
            if (a.type == Action::Type::Pause) planned += a.ms;
            if (a.type == Action::Type::Pause && keys) keysPlanned += a.ms;
            if (a.type == Action::Type::Clipboard) ++texts;
        }
        WaitTimer timed(*desktop);
        timed.handshake = handshake;
        const auto start = Clock::now();
        const PlayOutcome outcome = PlayPlan(plan, timed, *page);
        const auto end = Clock::now();
        std::printf("run=%.1f planned=%lld keys=%.1f keysplanned=%lld waited=%.1f texts=%d unread=%zu result=%s\n",
                    Ms(end - start), planned, Ms(end - timed.firstKey.value_or(start)), keysPlanned,
                    Ms(timed.waited), texts, outcome.unread.size(), bench::PlayResultName(outcome.result));
        return outcome.Delivered() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
