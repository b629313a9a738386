// One transfer run of a preset into the listing page already open on a
// desktop, read back through the accessibility bus, timed: the measuring half
// of receipt_bench.py, which opens the page with accessibility on.
//
//   listoria_receipt_run (--x11 DISPLAY | --wayland SOCKET) --browser NAME PRESET_FILE
//
// Prints one line: watch=MS notes=N note_median=MS note_max=MS radio=MS,MS
// read=MS readings=N differing=N result=NAME, where watch is the search for the
// page on the bus, note_* the waits for the focus at each step, radio those of
// the radio pairs' steps (their keys wait for them), read the reading after the
// run, differing the fields the receipt names.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/atspi/reading_desktop.h"
#include "desktop/forwarding_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "play_result_name.h"
#include "presets/preset_file.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "transfer/receipt.h"

namespace {

using namespace listoria;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The reading desktop, timing its three calls.
class ReadTimer : public ForwardingDesktop {
public:
    using ForwardingDesktop::ForwardingDesktop;
    bool WatchControls(WindowId window) override {
        const auto start = Clock::now();
        const bool watching = real_.WatchControls(window);
        watch = Clock::now() - start;
        return watching;
    }
    void NoteFocusedControl(std::size_t key, ControlKind kind) override {
        const auto start = Clock::now();
        real_.NoteFocusedControl(key, kind);
        (kind == ControlKind::RadioButton ? radios : notes).push_back(Ms(Clock::now() - start));
    }
    std::vector<NotedControl> ReadNotedControls() override {
        const auto start = Clock::now();
        auto readings = real_.ReadNotedControls();
        read = Clock::now() - start;
        return readings;
    }
    Clock::duration watch{}, read{};
    std::vector<double> notes, radios;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[1], "--x11") && std::strcmp(argv[1], "--wayland")) ||
        std::strcmp(argv[3], "--browser")) {
        std::fprintf(stderr, "usage: %s (--x11 DISPLAY | --wayland SOCKET) --browser chromium|app|firefox PRESET\n",
                     argv[0]);
        return 2;
    }
    try {
        const bool x11 = !std::strcmp(argv[1], "--x11");
        std::unique_ptr<Desktop> typing = x11 ? OpenX11Desktop(argv[2]) : OpenWaylandDesktop(argv[2]);
        if (!typing) {
            std::fprintf(stderr, "no desktop on %s\n", argv[2]);
            return 2;
        }
        atspi::ReadingDesktop reading(std::move(typing));
        ReadTimer timed(reading);
        const auto found = FindListingPage(timed);
        if (!found) {
            std::fprintf(stderr, "no page window on %s\n", argv[2]);
            return 2;
        }
        const ListingValues values = ReadPresetFile(argv[5]);
        StepStarts steps;
        const Plan plan = BuildTransferRun(values, &steps, found->browser);
        const PlayOutcome outcome = PlayPlan(plan, timed, *found, &steps);
        const Receipt receipt = CompareWithListing(values, outcome.readings);
        std::vector<double> notes = timed.notes;
        notes.insert(notes.end(), timed.radios.begin(), timed.radios.end());
        std::sort(notes.begin(), notes.end());
        std::string radios;
        for (double ms : timed.radios) radios += (radios.empty() ? "" : ",") + std::to_string(ms);
        std::printf("watch=%.1f notes=%zu note_median=%.1f note_max=%.1f radio=%s read=%.1f readings=%zu "
                    "differing=%zu result=%s\n",
                    Ms(timed.watch), notes.size(), notes.empty() ? 0.0 : notes[notes.size() / 2],
                    notes.empty() ? 0.0 : notes.back(), radios.empty() ? "-" : radios.c_str(), Ms(timed.read),
                    outcome.readings.size(), receipt.differing.size(), bench::PlayResultName(outcome.result));
        return outcome.result == PlayResult::Completed ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
