// Pacing benchmark: plays the default listing's whole transfer run into a
// recording X client through the X11 desktop, at d = 50 and d = 100 ms, on an
// idle machine, with two busy processes beside it, and with one stall of the
// machine mid-run. For each it prints the run's real duration against the sum
// of its planned pauses (target: at most 1.005, stalls aside) and the shortest
// gap between two key events, by the X server's own timestamps, minus the
// pauses planned between them (target: no less than -2 ms; a stall must not be
// paid back with shorter pauses).
//
//   listoria_pacing_bench [--runs N] [--display NAME]
//
// Without --display it starts a private Xvfb, so nothing types into a real
// desktop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/forwarding_desktop.h"
#include "desktop/x11/x11_desktop.h"
#include "listing/listing_values.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "x_server.h"

namespace {

using namespace listoria;
using Clock = std::chrono::steady_clock;

constexpr double kRatioTarget = 1.005;
constexpr long kShortestGapTarget = -2;  // ms
constexpr auto kStall = std::chrono::milliseconds(500);

// A window with the listing page's title that notes the server time of each
// key event it receives, on a thread of its own like a browser's.
class RecordingClient {
public:
    explicit RecordingClient(const char* displayName) : display_(XOpenDisplay(displayName)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        const std::string title(kListingPageTitle);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XMapRaised(display_, window_);
        XEvent event;
        do XWindowEvent(display_, window_, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        thread_ = std::thread([this] { Record(); });
    }
    ~RecordingClient() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }

    bool ok() const { return display_ != nullptr; }

    // The server times (ms) of the key events received since the last call.
    std::vector<Time> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(times_, {});
    }

private:
    void Record() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress || event.type == KeyRelease) {
                    std::lock_guard lock(mutex_);
                    times_.push_back(event.xkey.time);
                }
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            poll(&readable, 1, 50);
        }
    }

    Display* display_;
    Window window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Time> times_;
};

// The real desktop, with the machine stalling once, inside the key event
// `stallAt` (0: never), as a busy machine or a slow server would.
class StallingDesktop : public ForwardingDesktop {
public:
    StallingDesktop(Desktop& real, int stallAt) : ForwardingDesktop(real), stallAt_(stallAt) {}
    bool SendKey(Key key, bool down) override {
        if (++keys_ == stallAt_) std::this_thread::sleep_for(kStall);
        return real_.SendKey(key, down);
    }

private:
    int stallAt_;
    int keys_ = 0;
};

// Processes that keep the CPUs busy while they live.
class Load {
public:
    explicit Load(int processes) {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

struct Row {
    double ratio = 0;       // the worst run
    long shortestGap = 0;   // the worst run, ms: measured gap minus planned pauses
    bool complete = true;   // every run completed and every key arrived
};

// The pauses planned between consecutive key events (the pauses before the
// first key event are not between two of them).
std::vector<long> PlannedGaps(const Plan& plan) {
    std::vector<long> gaps;
    long pending = 0;
    bool seenKey = false;
    for (const Action& a : plan) {
        if (a.type == Action::Type::Pause) pending += a.ms;
        if (a.type != Action::Type::KeyEvent) continue;
        if (seenKey) gaps.push_back(pending);
        seenKey = true;
        pending = 0;
    }
    return gaps;
}

Row Measure(Desktop& real, RecordingClient& client, WindowId page, int speed, int stallAt, int runs) {
    ListingValues values;
    values.SetIndex(ValueIndex("sleep_time"), speed);
    const Plan plan = BuildTransferRun(values);
    long long planned = 0;
    for (const Action& a : plan)
        if (a.type == Action::Type::Pause) planned += a.ms;
    const std::vector<long> gaps = PlannedGaps(plan);

    Row row{0, 1L << 30, true};
    for (int run = 0; run < runs; ++run) {
        client.Take();
        StallingDesktop desktop(real, stallAt);
        const auto start = Clock::now();
        const PlayResult result = PlayPlan(plan, desktop, page);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the last keys arrive
        const std::vector<Time> times = client.Take();
        row.ratio = std::max(row.ratio, ms / static_cast<double>(planned));
        if (result != PlayResult::Completed || times.size() != gaps.size() + 1) {
            row.complete = false;
            continue;
        }
        for (std::size_t i = 0; i < gaps.size(); ++i)
            if (gaps[i] > 0)
                row.shortestGap = std::min(row.shortestGap, static_cast<long>(times[i + 1] - times[i]) - gaps[i]);
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::string displayName;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--display")) displayName = argv[i + 1];
    }

    std::optional<x11test::XServer> xvfb;
    if (displayName.empty()) {
        try {
            displayName = xvfb.emplace().name();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "cannot start Xvfb: %s\n", error.what());
            return 2;
        }
    }

    RecordingClient client(displayName.c_str());
    auto desktop = OpenX11Desktop(displayName.c_str());
    const auto page = desktop ? desktop->FindWindowByTitle(kListingPageTitle) : std::nullopt;
    if (!client.ok() || !page) {
        std::fprintf(stderr, "no desktop or no page window on %s\n", displayName.c_str());
        return 2;
    }

    int status = 0;
    std::printf("%-8s %-5s %-24s %-10s %s\n", "desktop", "d", "machine", "ratio", "shortest gap - planned");
    for (const int speed : {0, 1}) {
        for (const char* machine : {"idle", "two busy processes", "one 500 ms stall"}) {
            const bool loaded = machine[0] == 't', stalled = machine[0] == 'o';
            std::optional<Load> load;
            if (loaded) load.emplace(2);
            const Row row = Measure(*desktop, client, *page, speed, stalled ? 300 : 0, runs);
            load.reset();
            const bool ratioOk = stalled || row.ratio <= kRatioTarget;
            const bool gapOk = row.shortestGap >= kShortestGapTarget;
            std::printf("%-8s %-5d %-24s %-10.4f %+ld ms%s\n", "x11", StepDelay(speed), machine, row.ratio,
                        row.shortestGap, !row.complete ? "  (keys lost!)" : ratioOk && gapOk ? "" : "  (off target)");
            if (!row.complete || !ratioOk || !gapOk) status = 1;
        }
    }
    std::printf("targets: ratio <= %.3f (the stalled run aside), shortest gap - planned >= %ld ms\n", kRatioTarget,
                kShortestGapTarget);
    return status;
}
