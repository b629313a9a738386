// A plain X client for the tests: windows with chosen titles, the events they
// receive, and selections read the way a browser reads them.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listoria::x11test {

class TestClient {
public:
    explicit TestClient(const char* displayName);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    Display* display() const { return display_; }
    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    // How the title is stored: EWMH UTF-8, or only the old WM_NAME as
    // COMPOUND_TEXT, written as a client in a UTF-8 locale writes it (standard
    // charsets where they hold a character, UTF-8 segments for the rest) or
    // as one in a Japanese EUC-JP locale does (JIS X 0208 in GR).
    enum class TitleAs { NetWmName, WmNameCompoundText, WmNameCompoundTextEucJp };

    // A mapped 400 x 300 window that takes the focus when asked and reports
    // keys, buttons and focus changes. Returns once it is mapped (and, under a
    // window manager, managed).
    Window CreateWindow(std::string_view title, TitleAs as = TitleAs::NetWmName);

    // Waits until `count` events matching `want` have arrived (or the timeout
    // passed) and returns those that did, in order.
    std::vector<XEvent> Collect(const std::function<bool(const XEvent&)>& want, std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3));

    struct SelectionData {
        Atom type = None;
        int format = 0;
        std::string bytes;  // format 32 items as longs, as Xlib hands them
        bool incremental = false;
    };
    // Converts CLIPBOARD to target as a browser would, following INCR, asking
    // with `time` (a browser passes its Ctrl+V's, or CurrentTime).
    // nullopt when the owner refused or did not answer in time.
    std::optional<SelectionData> ReadClipboard(Atom target, Time time = CurrentTime);

    // The window holding the input focus.
    Window Focus() const;

private:
    void WaitForManaged(Window window);

    Display* display_;
    Window requestor_ = None;  // receives the selections
};

// Reads CLIPBOARD once per target from a process of its own (the program at
// readerPath, x11_clipboard_reader), as a clipboard manager would: what it
// printed, or nullopt when it could not run or a read was refused.
std::optional<std::string> ReadClipboardFromAnotherProcess(const char* readerPath, const char* displayName,
                                                           const std::vector<std::string>& targets);

}  // namespace listoria::x11test
