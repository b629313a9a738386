// Focus-stop benchmark: how long after the focus moves to another window the
// program has released every key and is idle (PlayPlan has returned). Each
// trial plays a run of pastes and back-tabs at d = 100 ms into a page window
// that never reads the clipboard, and another client of the desktop activates
// a second window (on GNOME, whose extension serves one run at a time, maps a
// new window, which mutter focuses), from a thread of its own, either as a pause begins or
// right after a Ctrl+V (when the run waits for a read that cannot come). The
// time runs from just before that activation is asked for, so it includes the
// desktop's own handling of it. Idle, and with two busy processes beside it.
// Targets: at most 150 ms idle and 300 ms loaded, in the worst trial.
//
//   listoria_focus_stop_bench [--desktop x11|sway|kwin|gnome] [--trials N]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "desktop/gnome/gnome_desktop.h"
#include "desktop/kwin/kwin_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "gnome_server.h"
#include "input_client.h"
#include "kwin_server.h"
#include "pacing_rows.h"
#include "sway_server.h"
#include "test_client.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "x_server.h"

// Xlib's macro; the Wayland test client's devices have an enumerator of that name.
#undef None

namespace listoria::bench {
namespace {

constexpr double kIdleTargetMs = 150, kLoadedTargetMs = 300;
constexpr int kD = 100;

enum class Phase { Pause, AfterCtrlV };
const char* Name(Phase phase) { return phase == Phase::Pause ? "as a pause begins" : "right after a Ctrl+V"; }

// Twenty pastes, each followed by a back-tab.
Plan Run() {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, kD);
    for (int i = 0; i < 20; ++i) {
        moves.PasteText("出品テキスト " + std::to_string(i));
        moves.BackTab(1);
    }
    return plan;
}

// The run's desktop, waking the thief at the chosen moment: the start of the
// 6th pause, or the release of the 3rd paste's V.
class Trigger : public ForwardingDesktop {
public:
    Trigger(Desktop& real, Phase phase, std::function<void()> fire)
        : ForwardingDesktop(real), phase_(phase), fire_(std::move(fire)) {}
    bool PauseWhileFocused(WindowId window, int ms) override {
        if (phase_ == Phase::Pause && ++pauses_ == 6) fire_();
        return real_.PauseWhileFocused(window, ms);
    }
    bool SendKey(Key key, bool down) override {
        const bool sent = real_.SendKey(key, down);
        if (phase_ == Phase::AfterCtrlV && key == Key::V && !down && ++pastes_ == 3) fire_();
        return sent;
    }

private:
    Phase phase_;
    std::function<void()> fire_;
    int pauses_ = 0, pastes_ = 0;
};

struct Stats {
    double median = 0, worst = 0;
    int stopped = 0;  // trials that ended as FocusLost
};

// How another program takes the focus from the page, and gives it back
// after a trial (the next run activates the page again).
struct Thief {
    std::function<void()> steal;
    std::function<void()> after = [] {};
};

Thief ActivatingThief(Desktop& thief, WindowId other) { return {[&thief, other] { thief.Activate(other); }}; }

// One row: `trials` runs, each stopped by the thief.
Stats Measure(Desktop& desktop, const Thief& thief, WindowId page, Phase phase, int trials) {
    const Plan plan = Run();
    std::vector<double> ms;
    Stats stats;
    for (int trial = 0; trial < trials; ++trial) {
        std::mutex mutex;
        std::condition_variable woken;
        bool fired = false;
        std::optional<Clock::time_point> stolenAt;
        std::thread hand([&] {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return fired; });
            stolenAt = Clock::now();
            lock.unlock();
            thief.steal();
        });
        Trigger trigger(desktop, phase, [&] {
            std::lock_guard lock(mutex);
            fired = true;
            woken.notify_all();
        });
        const PlayOutcome outcome = PlayPlan(plan, trigger, page);
        const auto end = Clock::now();
        {
            std::lock_guard lock(mutex);
            fired = true;  // a run that ended first still lets the hand go
            woken.notify_all();
        }
        hand.join();
        thief.after();
        if (outcome.result == PlayResult::FocusLost) ++stats.stopped;
        if (stolenAt) ms.push_back(std::chrono::duration<double, std::milli>(end - *stolenAt).count());
    }
    if (ms.empty()) return stats;
    std::sort(ms.begin(), ms.end());
    stats.median = ms[ms.size() / 2];
    stats.worst = ms.back();
    return stats;
}

int PrintTable(const char* name, Desktop& desktop, const Thief& thief, WindowId page, int trials) {
    int status = 0;
    for (const char* machine : {"idle", "two busy processes"}) {
        const bool loaded = machine[0] == 't';
        std::optional<Load> load;
        if (loaded) load.emplace(2);
        for (const Phase phase : {Phase::Pause, Phase::AfterCtrlV}) {
            const Stats s = Measure(desktop, thief, page, phase, trials);
            const double target = loaded ? kLoadedTargetMs : kIdleTargetMs;
            const bool ok = s.stopped == trials && s.worst <= target;
            std::printf("%-6s %-20s %-22s %3d/%-3d %8.1f %8.1f%s\n", name, machine, Name(phase), s.stopped, trials,
                        s.median, s.worst, ok ? "" : "  (off target)");
            std::fflush(stdout);
            if (!ok) status = 1;
        }
    }
    return status;
}

}  // namespace
}  // namespace listoria::bench

int main(int argc, char** argv) {
    using namespace listoria;
    std::string which = "x11";
    int trials = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--desktop")) which = argv[i + 1];
        else if (!std::strcmp(argv[i], "--trials")) trials = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("%-6s %-20s %-22s %-7s %8s %8s\n", "desk", "machine", "focus moved", "stopped", "median", "worst");
    std::printf("(ms from the other window's activation being asked for to the run's end, keys released)\n");
    try {
        const std::string page(kListingPageTitle);
        if (which == "x11") {
            x11test::XServer server;
            server.StartWindowManager();
            x11test::TestClient client(server.name());
            const Window pageWindow = client.CreateWindow(page);
            const Window otherWindow = client.CreateWindow("other");
            auto desktop = OpenX11Desktop(server.name());
            auto thief = OpenX11Desktop(server.name());
            if (!desktop || !thief) return 2;
            return bench::PrintTable("x11", *desktop, bench::ActivatingThief(*thief, otherWindow), pageWindow, trials);
        }
        if (which == "sway" || which == "kwin") {
            std::optional<waylandtest::SwayServer> sway;
            std::optional<kwintest::KWinServer> kwin;
            std::string display;
            if (which == "sway") {
                display = sway.emplace().display();
            } else {
                display = kwin.emplace().display();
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
            for (int i = 0; desktop && !pageWindow && i < 100; ++i) {
                pageWindow = desktop->FindWindowByTitle(page);
                if (!pageWindow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!pageWindow) return 2;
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
