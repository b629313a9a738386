#include "desktop/x11/error_trap.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace listoria::x11 {

namespace {

std::mutex gMutex;
std::vector<Display*> gOurs;
XErrorHandler gPrevious = nullptr;
std::once_flag gInstalled;
thread_local ErrorTrap* tTrap = nullptr;  // the innermost trap of this thread

void InstallHandler() {
    std::call_once(gInstalled, [] { gPrevious = XSetErrorHandler(OnXError); });
}

// Waits for the replies of all requests sent so far, unless there are none.
void SyncIfOutstanding(Display* display) {
    if (XNextRequest(display) - 1 != LastKnownRequestProcessed(display)) XSync(display, False);
}

}  // namespace

// Errors reach the handler on the thread that reads the connection, which for
// each of our connections is the one thread that uses it.
int OnXError(Display* display, XErrorEvent* event) {
    for (ErrorTrap* trap = tTrap; trap; trap = trap->outer_) {
        if (trap->display_ != display) continue;
        if (trap->error_ == 0) trap->error_ = event->error_code;
        return 0;
    }
    bool ours;
    {
        std::lock_guard lock(gMutex);
        ours = std::find(gOurs.begin(), gOurs.end(), display) != gOurs.end();
    }
    if (ours) return 0;  // untrapped: nothing waits for the answer
    return gPrevious ? gPrevious(display, event) : 0;
}

void AdoptConnection(Display* display) {
    InstallHandler();
    std::lock_guard lock(gMutex);
    gOurs.push_back(display);
}

void ForgetConnection(Display* display) {
    std::lock_guard lock(gMutex);
    std::erase(gOurs, display);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(tTrap) {
    InstallHandler();
    SyncIfOutstanding(display_);
    tTrap = this;
}

ErrorTrap::~ErrorTrap() {
    SyncIfOutstanding(display_);
    tTrap = outer_;
}

int ErrorTrap::Check() {
    SyncIfOutstanding(display_);
    return error_;
}

}  // namespace listoria::x11
