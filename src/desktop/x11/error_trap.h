// X errors on our own connections are expected (a window can vanish at any
// moment) and must not end the program, which is what Xlib's default handler
// does. Each connection is used by one thread only, so a trap is per thread.
#pragma once

#include <X11/Xlib.h>

namespace listoria::x11 {

// Registers a connection of ours: its errors are caught instead of fatal.
// Errors on other connections (a toolkit's) go to the handler found before.
void AdoptConnection(Display* display);
void ForgetConnection(Display* display);

// The process's X error handler, installed by the first trap or adoption.
int OnXError(Display* display, XErrorEvent* event);

// Catches the errors of the requests made on its connection (ours or not)
// while it lives.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);  // syncs, so older errors don't count
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Syncs and returns the first error code caught so far, 0 if none.
    int Check();

private:
    friend int OnXError(Display*, XErrorEvent*);
    Display* display_;
    ErrorTrap* outer_;  // the trap this one nests in, restored on exit
    int error_ = 0;
};

}  // namespace listoria::x11
