// wayland_test_input run as a child process: one command line in, one answer
// line out (see wayland_test_input.cpp for the commands).
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace listoria::waylandtest {

class InputClient {
public:
    enum class Devices { Own, None };

    // Starts the tool on that compositor socket; throws std::runtime_error
    // when it does not report ready. With Devices::None it adds no keyboard
    // or pointer to the seat (it only shows a window and reads).
    explicit InputClient(const std::string& display, Devices devices = Devices::Own);
    ~InputClient();
    InputClient(const InputClient&) = delete;
    InputClient& operator=(const InputClient&) = delete;

    // Sends one command and returns its answer line ("" when the tool is gone).
    std::string Command(const std::string& line);
    // The key events in an "events" answer that are presses or releases.
    static int CountKeyEvents(const std::string& answer);
    // The time stamps (ms) of the key events the window has received.
    std::vector<long> KeyTimes();

private:
    std::string ReadLine();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
};

// The events of an "events" answer that start with one of the prefixes.
std::vector<std::string> Only(const std::string& answer, std::initializer_list<const char*> prefixes);

// The text on the compositor's clipboard, as another client pastes it
// (wl-paste); "(no wl-paste)" when it cannot be run.
std::string PasteFrom(const std::string& display);

}  // namespace listoria::waylandtest
