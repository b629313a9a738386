// A private X server for one test: Xvfb on a display number it picks itself
// (-displayfd, so parallel tests never collide), optionally with openbox.
// Both are killed when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace listoria::x11test {

class XServer {
public:
    XServer();  // starts Xvfb at 1024 x 768; throws std::runtime_error on failure
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const char* name() const { return name_.c_str(); }  // ":N"

    // Starts openbox and returns once it has announced itself (EWMH).
    void StartWindowManager();
    void StopWindowManager();

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string name_;
};

}  // namespace listoria::x11test
