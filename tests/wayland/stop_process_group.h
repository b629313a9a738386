// Ending a compositor the tests started in a process group of its own.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace listoria::testsupport {

// SIGTERM to the group, then SIGKILL if its leader has not gone within the wait.
inline void StopProcessGroup(pid_t leader, std::chrono::steady_clock::duration wait) {
    kill(-leader, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + wait;
    int status;
    while (waitpid(leader, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(-leader, SIGKILL);
            waitpid(leader, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace listoria::testsupport
