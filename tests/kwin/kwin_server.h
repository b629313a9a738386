// A private headless KWin for one test: its own HOME, XDG folders, session
// bus and socket, and a desktop entry that grants its window management and
// fake input to one executable, written before KWin starts (a grant added
// later counts only seconds afterwards). Killed, and its folder removed, when
// the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace listoria::kwintest {

class KWinServer {
public:
    // granted: the absolute path of the executable to grant the protocols to
    // (empty: the calling test's own). Throws std::runtime_error when KWin
    // does not come up.
    explicit KWinServer(std::string granted = {});
    ~KWinServer();
    KWinServer(const KWinServer&) = delete;
    KWinServer& operator=(const KWinServer&) = delete;

    // The socket's full path: a WAYLAND_DISPLAY that works from any runtime directory.
    const std::string& display() const { return display_; }
    const std::string& log() const { return log_; }
    // The address of KWin's session bus, where org.kde.KWin answers.
    const std::string& bus() const { return bus_; }

private:
    pid_t pid_ = -1;
    std::string dir_;
    std::string display_;
    std::string log_;
    std::string bus_;
};

}  // namespace listoria::kwintest
