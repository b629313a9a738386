#include "desktop/win32/win32_desktop.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/win32/clipboard_owner.h"
#include "desktop/win32/wide_text.h"
#include "desktop/pacer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace listoria {

namespace {

using namespace std::chrono_literals;

// Bounded waits; each returns as soon as its condition holds.
constexpr auto kFocusWait = 2s;       // until the activated window is in the foreground
constexpr auto kUserKeysWait = 3s;    // until the user has let go of the keyboard
constexpr DWORD kPollMs = 10;
// How often a run's waits look at the foreground window (a call into the
// system's own state, no message to any window): the keyboard is the
// seller's again within this of the focus leaving.
constexpr auto kFocusSlice = 10ms;
// A browser that does not answer a message within this time is hung: the run
// stops rather than the window freezing for good.
constexpr UINT kMessageTimeoutMs = 5000;

// Internet Explorer's windows: the frame, its view, and in it the page's document.
constexpr wchar_t kInternetExplorerClass[] = L"IEFrame";
constexpr wchar_t kViewClass[] = L"Shell DocObject View";
constexpr wchar_t kDocumentClass[] = L"Internet Explorer_Server";
// The other browsers' frames and the windows their page is shown in: Chrome
// and Edge (and Chromium's app windows) keep one for the page; Firefox may
// give its content a window of the frame's class, or draw it in the frame.
constexpr wchar_t kChromiumClass[] = L"Chrome_WidgetWin_1";
constexpr wchar_t kChromiumPageClass[] = L"Chrome_RenderWidgetHostHWND";
constexpr wchar_t kFirefoxClass[] = L"MozillaWindowClass";
// Where the browser draws the page in its frame itself, its toolbars (tabs,
// address, bookmarks; ~80 to 130 pixels) lie above it: the page is taken to
// start this far down the window's client area.
constexpr int kToolbarsAllowance = 200;

BYTE VirtualKey(Key key) {
    switch (key) {
    case Key::Tab: return VK_TAB;
    case Key::Shift: return VK_SHIFT;
    case Key::Control: return VK_CONTROL;
    case Key::Space: return VK_SPACE;
    case Key::Prior: return VK_PRIOR;
    case Key::Next: return VK_NEXT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Delete: return VK_DELETE;
    case Key::V: return 'V';
    case Key::F6: return VK_F6;
    }
    return 0;
}

HWND ToHandle(WindowId id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }
WindowId ToId(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

std::wstring ClassName(HWND window) {
    wchar_t buffer[256];
    const int n = GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

ScreenRect ClientOnScreen(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

// The largest visible descendant of this class: the page of the tab shown
// (other tabs' page windows are hidden).
HWND LargestVisibleDescendant(HWND parent, const wchar_t* className) {
    struct Search {
        const wchar_t* className;
        HWND found = nullptr;
        long long area = 0;
    } search{className};
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            if (!IsWindowVisible(window) || ClassName(window) != s.className) return TRUE;
            RECT r{};
            GetClientRect(window, &r);
            const long long area = static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
            if (area > s.area) {
                s.found = window;
                s.area = area;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowTitle(HWND window) {
    // Reads the stored title without sending the window a message, so a hung
    // program cannot hold up the search.
    wchar_t buffer[512];
    const int n = InternalGetWindowText(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Sleeps to absolute deadlines with a waitable timer. A high-resolution timer
// where the system has one; otherwise the ordinary timer, which may wake a
// tick late but never early (the loop goes back to sleep until the deadline).
class DeadlineSleeper {
public:
    DeadlineSleeper() {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~DeadlineSleeper() {
        if (timer_) CloseHandle(timer_);
    }
    DeadlineSleeper(const DeadlineSleeper&) = delete;
    DeadlineSleeper& operator=(const DeadlineSleeper&) = delete;

    void SleepUntil(Clock::time_point deadline) {
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return;
            // Due times are in 100 ns units; negative means relative to now.
            LARGE_INTEGER due;
            due.QuadPart = -std::max<long long>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100);
            if (timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE))
                WaitForSingleObject(timer_, INFINITE);
            else
                Sleep(1);
        }
    }

private:
    HANDLE timer_ = nullptr;
};

class Win32Desktop final : public Desktop {
public:
    explicit Win32Desktop(std::unique_ptr<win32::ClipboardOwner> clipboard) : clipboard_(std::move(clipboard)) {}

    // The titled top-level windows in the system's order, topmost first (the
    // order FindWindow searches in).
    std::vector<TopLevelWindow> Windows() override {
        std::vector<TopLevelWindow> windows;
        EnumWindows(
            [](HWND window, LPARAM list) -> BOOL {
                std::wstring title = WindowTitle(window);
                if (!title.empty())
                    reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(
                        {ToId(window), win32::Narrow(title)});
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
        return windows;
    }

    // Finds the page's document window first, then brings the browser forward.
    bool Activate(WindowId id) override {
        const HWND window = ToHandle(id);
        FindDocument(window);
        // The browser's process is the page's reader of the clipboard.
        clipboard_->SetTarget(window);
        SetForegroundWindow(window);
        const auto until = Clock::now() + kFocusWait;
        while (!HasFocus(id)) {
            if (Clock::now() >= until || !WindowExists(id)) return false;
            Sleep(kPollMs);
        }
        return true;
    }

    bool Maximise(WindowId id) override {
        const HWND window = ToHandle(id);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
        return IsZoomed(window) != FALSE;
    }

    // Internet Explorer: a button press sent to the document window at (x, y)
    // of its client area, with no release, as it has always been; without a
    // document window the click reaches nothing and the run goes on.
    // The other browsers take no clicks by message reliably, and their page
    // is laid out differently: there the click is the mouse's own, at (x, y)
    // of the window's client area as on Linux (in Chrome about 87 pixels
    // higher in the page than IE's, still in it after the Page Downs), moved
    // up into the page where the screen is too short for that point. A click
    // that cannot land in the page stops the run: anywhere else it could
    // press a toolbar button or another window.
    bool Click(WindowId id, int x, int y) override {
        const HWND window = ToHandle(id);
        if (browser_ != window) FindDocument(window);
        if (document_ || ClassName(window) == kInternetExplorerClass) {
            if (!document_) return true;
            DWORD_PTR result = 0;
            return SendMessageTimeoutW(document_, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                                       kMessageTimeoutMs, &result) != 0;
        }
        return ClickInPage(window, x, y);
    }

    // Key events go to the foreground window's focus.
    bool HasFocus(WindowId id) override { return GetForegroundWindow() == ToHandle(id); }

    bool SendKey(Key key, bool down) override {
        keybd_event(VirtualKey(key), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
        return true;
    }

    void Pause(int ms) override { sleeper_.SleepUntil(pacer_.Deadline(ms, Clock::now())); }

    bool SetClipboardText(std::string_view utf8) override { return clipboard_->SetText(utf8); }

    std::vector<ClipboardRequest> ClipboardRequests() override { return clipboard_->Requests().Requests(); }

    void WaitForClipboardRequest(Clock::time_point deadline) override { clipboard_->Requests().WaitForNew(deadline); }

    // The run's waits end once another window is in the foreground, or the
    // window is gone.
    bool PauseWhileFocused(WindowId id, int ms) override {
        const auto deadline = pacer_.Deadline(ms, Clock::now());
        for (;;) {
            if (!HasFocus(id)) return false;
            const auto now = Clock::now();
            if (now >= deadline) return true;
            sleeper_.SleepUntil(std::min(deadline, now + kFocusSlice));
        }
    }

    bool WaitForClipboardRequestWhileFocused(WindowId id, Clock::time_point deadline) override {
        for (;;) {
            if (!HasFocus(id)) return false;
            const auto now = Clock::now();
            if (now >= deadline) return true;
            if (clipboard_->Requests().WaitForNew(std::min(deadline, now + kFocusSlice))) return HasFocus(id);
        }
    }

    bool WindowExists(WindowId id) override { return IsWindow(ToHandle(id)) != FALSE; }

    // Keys the user still holds (the Enter that pressed the button, a
    // modifier) would combine with the run's own: wait until they are let go.
    void BeginRun() override {
        pacer_.Reset();
        clipboard_->KeepForTarget(true);
        const auto until = Clock::now() + kUserKeysWait;
        while (AnyKeyHeld() && Clock::now() < until) Sleep(kPollMs);
    }

    // After the run the last text is anyone's: the seller may paste it elsewhere.
    void EndRun() override {
        pacer_.Reset();
        clipboard_->KeepForTarget(false);
    }

private:
    static bool AnyKeyHeld() {
        // The keyboard's keys; 0x01 to 0x06 are mouse buttons.
        for (int vk = 0x08; vk <= 0xFE; ++vk)
            if (GetAsyncKeyState(vk) & 0x8000) return true;
        return false;
    }

    // The page's own window where the browser has one, else the client area
    // below the toolbars.
    static ScreenRect PageArea(HWND browser) {
        const std::wstring frame = ClassName(browser);
        HWND page = nullptr;
        if (frame == kChromiumClass) page = LargestVisibleDescendant(browser, kChromiumPageClass);
        else if (frame == kFirefoxClass) page = LargestVisibleDescendant(browser, kFirefoxClass);
        if (page) return ClientOnScreen(page);
        ScreenRect area = ClientOnScreen(browser);
        area.top += kToolbarsAllowance;
        return area;
    }

    static bool ClickInPage(HWND browser, int x, int y) {
        const auto point = PlaceClickInPage(ClientOnScreen(browser), PageArea(browser), x, y);
        if (!point) return false;
        // Another window over the point (one kept on top, a notification)
        // would take the click.
        const POINT p{point->x, point->y};
        const HWND under = WindowFromPoint(p);
        if (!under || GetAncestor(under, GA_ROOT) != browser) return false;
        if (!SetCursorPos(p.x, p.y)) return false;
        POINT at{};
        if (!GetCursorPos(&at) || at.x != p.x || at.y != p.y) return false;  // held elsewhere (ClipCursor)
        // Press and release as one input: the keys typed next queue behind
        // them, so the click cannot be overtaken.
        // The primary button is the physical right one where the user swapped them.
        const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
        INPUT press[2]{};
        press[0].type = press[1].type = INPUT_MOUSE;
        press[0].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
        press[1].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
        return SendInput(2, press, sizeof(INPUT)) == 2;
    }

    void FindDocument(HWND browser) {
        browser_ = browser;
        // A missing view leaves no document: searching under a null parent
        // would find some other top-level window instead.
        const HWND view = FindWindowExW(browser, nullptr, kViewClass, nullptr);
        document_ = view ? FindWindowExW(view, nullptr, kDocumentClass, nullptr) : nullptr;
    }

    std::unique_ptr<win32::ClipboardOwner> clipboard_;
    Pacer pacer_;
    DeadlineSleeper sleeper_;
    HWND browser_ = nullptr;
    HWND document_ = nullptr;
};

}  // namespace

std::optional<ScreenPoint> PlaceClickInPage(const ScreenRect& windowArea, const ScreenRect& page, int x, int y) {
    const int left = page.left + kClickMargin, right = page.right - 1 - kClickMargin;
    const int top = page.top + kClickMargin, bottom = page.bottom - 1 - kClickMargin;
    if (left > right || top > bottom) return std::nullopt;
    return ScreenPoint{std::clamp(windowArea.left + x, left, right), std::clamp(windowArea.top + y, top, bottom)};
}

std::unique_ptr<Desktop> OpenWin32Desktop() {
    auto clipboard = win32::ClipboardOwner::Start();
    if (!clipboard) return nullptr;
    return std::make_unique<Win32Desktop>(std::move(clipboard));
}

}  // namespace listoria
