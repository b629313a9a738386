/*
 * Drives the input tool over two pipes, one command line out and one answer line back. The
 * constructor starts the tool and waits for its ready line, so a command can follow at once.
 * Answers carry no tag, so each must be read before the next command goes out. The remaining
 * functions pick words out of answers or run a separate process to read the clipboard.
 */
#include "input_client.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace listoria::waylandtest {

InputClient::InputClient(const std::string& display, Devices devices) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of exec'd programs; the dup2 copies in the child lack the
    // flag and survive.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        setenv("WAYLAND_DISPLAY", display.c_str(), 1);
        // With Devices::Own the nullptr ends the argument list early, so the tool gets no option.
        execl(WAYLAND_TEST_INPUT, WAYLAND_TEST_INPUT, devices == Devices::None ? "--no-devices" : nullptr,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end closed, ReadLine sees end of file once the tool
    // exits.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    const std::string ready = ReadLine();
    if (ready != "ready") throw std::runtime_error("wayland_test_input: " + ready);
}

InputClient::~InputClient() {
    if (in_ >= 0) close(in_);  // end of input: the tool quits
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
        int status;
        waitpid(pid_, &status, 0);
    }
}

std::string InputClient::Command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    return ReadLine();
}

// Bytes past the newline wait in buffered_: after reading "ok\nab" this returns "ok" and keeps
// "ab" for the next call.
std::string InputClient::ReadLine() {
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

int InputClient::CountKeyEvents(const std::string& answer) {
    std::istringstream words(answer);
    int count = 0;
    for (std::string word; words >> word;)
        if (word.starts_with("press:") || word.starts_with("release:")) ++count;
    return count;
}

std::vector<long> InputClient::KeyTimes() {
    std::istringstream answer(Command("keytimes"));
    std::string word;
    answer >> word;  // "keytimes"
    std::vector<long> times;
    // Stops at the first word that is not a number; an empty answer gives no times.
    for (long time; answer >> time;) times.push_back(time);
    return times;
}

std::vector<std::string> Only(const std::string& answer, std::initializer_list<const char*> prefixes) {
    std::istringstream in(answer);
    std::vector<std::string> kept;
    for (std::string word; in >> word;)
        for (const char* prefix : prefixes)
            if (word.starts_with(prefix)) kept.push_back(word);
    return kept;
}

std::string PasteFrom(const std::string& display) {
    const std::string command = "WAYLAND_DISPLAY=" + display + " wl-paste --no-newline 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "(no wl-paste)";
    std::string text;
    char chunk[256];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    pclose(pipe);
    return text;
}

}  // namespace listoria::waylandtest
