// Helpers for the tests that run under Wine (or Windows): the fake browser as
// a child process, a window of our own to take the foreground away, running
// a program for its output, and the recording a plan should leave.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace listoria::testing {

// The directory of the running test program, where the other programs lie.
std::filesystem::path ProgramDirectory();

// The fake browser (fake_browser.exe), started and waited for until its
// windows exist; closed and its record removed at the end.
class FakeBrowser {
public:
    explicit FakeBrowser(const std::vector<std::wstring>& arguments = {});
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    HWND window() const { return window_; }
    // The lines recorded since the windows exist.
    std::vector<std::string> Lines() const;
    // Waits until the record holds at least count lines (or the time is up).
    std::vector<std::string> WaitForLines(std::size_t count, std::chrono::milliseconds limit) const;

private:
    std::filesystem::path record_;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// A visible top-level window on a thread of its own that pumps its
// messages; TakeForeground makes it the foreground window.
class OtherWindow {
public:
    OtherWindow();
    ~OtherWindow();
    HWND window() const { return window_; }
    bool TakeForeground();
    // The key presses it got since it was made.
    int KeyPresses() const { return keyPresses_; }

private:
    friend LRESULT CALLBACK OtherProc(HWND, UINT, WPARAM, LPARAM);
    std::thread thread_;
    HWND window_ = nullptr;
    std::atomic<int> keyPresses_{0};
};

// Runs a command line; its standard output, CR LF turned into LF, and its
// exit code.
struct Output {
    std::string text;
    DWORD exitCode = 1;
};
Output Run(const std::wstring& commandLine);

std::vector<std::string> SplitLines(const std::string& text);

// What the fake browser records for a plan printed by the preview tool: no
// pauses; keys with the modifiers held; each paste with the text last put on
// the clipboard.
std::vector<std::string> ExpectedRecording(const std::vector<std::string>& planLines);

// Polls until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace listoria::testing
