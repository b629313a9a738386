// Pacing benchmark: plays the default listing's whole transfer run into a
// recording X client through the X11 desktop and compares the run's real
// duration with the sum of its planned pauses (the target is at most 1.01).
//
//   listoria_pacing_bench [--speed N] [--runs N] [--display NAME]
//
// Without --display it starts a private Xvfb, so nothing types into a real
// desktop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "desktop/x11/x11_desktop.h"
#include "pacing_runs.h"
#include "transfer/plan.h"
#include "x_server.h"

namespace {

using namespace listoria;

// A window with the listing page's title that counts the keys it receives, on
// a thread of its own like a browser's.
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
    int keyEvents() const { return keyEvents_; }

private:
    void Record() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress || event.type == KeyRelease) ++keyEvents_;
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            poll(&readable, 1, 50);
        }
    }

    Display* display_;
    Window window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> keyEvents_{0};
};

}  // namespace

int main(int argc, char** argv) {
    int speed = 1;  // "普通": d = 100 ms
    int runs = 1;
    std::string displayName;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--speed")) speed = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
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

    int status = 0;
    {
        RecordingClient client(displayName.c_str());
        auto desktop = OpenX11Desktop(displayName.c_str());
        const auto page = desktop ? desktop->FindWindowByTitle(kListingPageTitle) : std::nullopt;
        if (!client.ok() || !page) {
            std::fprintf(stderr, "no desktop or no page window on %s\n", displayName.c_str());
            status = 2;
        } else {
            status = PlayPacingRuns(*desktop, *page, speed, runs, "", [&] { return client.keyEvents(); });
        }
    }
    return status;
}
