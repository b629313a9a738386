/*
 * Starts child programs and a competing window for tests that drive real Windows input, and works
 * out what those tests should see. The browser child writes to a record file, which is read afresh
 * on each poll, so waiting means rereading until enough has arrived. The competing window lives on
 * its own thread and is steered only through messages, with an atomic counter as the state shared
 * across threads. A plan's text lines can be turned into the expected record and compared with the
 * lines the child wrote.
 */
#include "win32_test_support.h"

#include <fstream>
#include <future>
#include <random>
#include <stdexcept>

namespace listoria::testing {

std::filesystem::path ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
}

namespace {

std::wstring Quote(const std::wstring& argument) { return L"\"" + argument + L"\""; }

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Tests the condition before the clock, so even a zero limit gives it one try. The limit is not
// strict: a slow condition or the 10 ms sleep can overrun it.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        Sleep(10);
    }
    return true;
}

// A final newline adds no empty line, but blank lines in the middle are kept: "a\r\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

FakeBrowser::FakeBrowser(const std::vector<std::wstring>& arguments) {
    // The random number keeps browsers that run at the same time from sharing a record.
    record_ = std::filesystem::temp_directory_path() /
              (L"fake-browser-" + std::to_wstring(std::random_device{}()) + L".log");
    std::wstring commandLine = Quote((ProgramDirectory() / L"fake_browser.exe").wstring()) + L" " + Quote(record_.wstring());
    for (const std::wstring& argument : arguments) commandLine += L" " + Quote(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
        throw std::runtime_error("cannot start fake_browser.exe");
    // Waits for the newline as well as "ready ", because a half-written first line could yield a
    // cut-off window handle.
    WaitUntil([this] { return ReadAll(record_).rfind("ready ", 0) == 0 && ReadAll(record_).find('\n') != std::string::npos; },
              std::chrono::seconds(20));
    const std::vector<std::string> lines = SplitLines(ReadAll(record_));
    if (lines.empty() || lines[0].rfind("ready ", 0) != 0) throw std::runtime_error("fake_browser.exe never got ready");
    // The handle follows the six characters of "ready " in decimal, so "ready 1234" gives the
    // window 1234.
    window_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(lines[0].substr(6))));
}

FakeBrowser::~FakeBrowser() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    // The process should be gone before its record is removed, since Windows can refuse to delete
    // a file that is still open.
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(record_, ec);
}

std::vector<std::string> FakeBrowser::Lines() const {
    std::vector<std::string> lines = SplitLines(ReadAll(record_));
    if (!lines.empty()) lines.erase(lines.begin());  // "ready"
    return lines;
}

// Running out of time is not reported: the result may be shorter than count, so callers must check
// its size.
std::vector<std::string> FakeBrowser::WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
    WaitUntil([&] { return Lines().size() >= count; }, limit);
    return Lines();
}

LRESULT CALLBACK OtherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the OtherWindow passed to CreateWindowExW so later messages can find it. The message
    // still goes on to DefWindowProcW, whose TRUE lets creation continue.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    // Auto-repeat from a held key also arrives as key-down messages, so each repeat counts.
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        if (auto* other = reinterpret_cast<OtherWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) ++other->keyPresses_;
    }
    if (message == WM_APP) {
        SetForegroundWindow(window);
        return 0;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

OtherWindow::OtherWindow() {
    std::promise<HWND> created;
    auto window = created.get_future();
    thread_ = std::thread([this, &created] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OtherProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ListoriaTestOtherWindow";
        // For a second OtherWindow the class already exists; this call then fails harmlessly and
        // the existing class is used.
        RegisterClassW(&windowClass);
        HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    500, 400, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        created.set_value(hwnd);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    // Blocks until the thread has made its window, which also keeps the promise alive while the
    // thread refers to it.
    window_ = window.get();
}

OtherWindow::~OtherWindow() {
    // Only the owning thread may destroy a window, hence the message. WM_CLOSE leads to WM_DESTROY
    // and the quit message, which ends the loop so that join returns.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
}

bool OtherWindow::TakeForeground() {
    // SendMessageW returns only after the window's own thread has asked for the foreground; the
    // poll then checks whether Windows granted it.
    SendMessageW(window_, WM_APP, 0, 0);
    return WaitUntil([this] { return GetForegroundWindow() == window_; }, std::chrono::seconds(5));
}

Output Run(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // While this process holds a write end, the read loop below would never see the end of the
    // output.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start a program");
    }
    Output output;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) output.text.append(buffer, n);
    CloseHandle(readEnd);
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &output.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Done on the whole text because a CR LF pair may be split between two reads. A lone CR stays:
    // "a\r\nb\rc" becomes "a\nb\rc".
    std::string lf;
    for (std::size_t i = 0; i < output.text.size(); ++i)
        if (!(output.text[i] == '\r' && i + 1 < output.text.size() && output.text[i + 1] == '\n')) lf += output.text[i];
    output.text = lf;
    return output;
}

std::vector<std::string> ExpectedRecording(const std::vector<std::string>& planLines) {
    std::vector<std::string> expected;
    bool shift = false, ctrl = false;
    std::string clipboard;
    for (const std::string& line : planLines) {
        if (line.rfind("pause ", 0) == 0) continue;
        if (line.rfind("clip ", 0) == 0) {
            clipboard = line.substr(5);
            continue;
        }
        if (line.rfind("key ", 0) != 0) {
            expected.push_back(line);  // activate, maximise, click X Y
            continue;
        }
        const std::size_t space = line.find(' ', 4);
        const std::string name = line.substr(4, space - 4);
        const bool down = line.substr(space + 1) == "down";
        std::string recorded = line;
        // Modifier keys change the state but carry no suffix themselves. Other keys get it on both
        // down and up, with shift before ctrl.
        if (name == "VK_SHIFT") shift = down;
        else if (name == "VK_CONTROL") ctrl = down;
        else {
            if (shift) recorded += " +shift";
            if (ctrl) recorded += " +ctrl";
        }
        expected.push_back(recorded);
        // After "clip hi" and "key VK_CONTROL down", the line "key V down" yields "key V down
        // +ctrl" and then "paste hi".
        if (name == "V" && down && ctrl) expected.push_back("paste " + clipboard);
    }
    return expected;
}

}  // namespace listoria::testing
