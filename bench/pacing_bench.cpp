// Pacing benchmark on X11: plays the default listing's whole transfer run into
// a recording X client through the X11 desktop and prints the rows of
// pacing_rows.h, with the key events timed by the X server's own timestamps.
//
//   listoria_pacing_bench [--runs N] [--display NAME]
//
// Without --display it starts a private Xvfb, so nothing types into a real
// desktop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <atomic>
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

#include "desktop/x11/x11_desktop.h"
#include "pacing_rows.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "x_server.h"

namespace {

using namespace listoria;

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

    const auto keyTimes = [&client] {
        const std::vector<Time> times = client.Take();
        return std::vector<long>(times.begin(), times.end());
    };
    return bench::PrintRows("x11", *desktop, keyTimes, *page, runs);
}
