// Stands in for a browser showing the listing page, as one of these window
// trees (--browser; the title is the page's in that browser unless --title):
//   ie (default)    "IEFrame", in it the view ("Shell DocObject View") and in
//                   that the document ("Internet Explorer_Server")
//   chrome, edge    "Chrome_WidgetWin_1", in it the page's window
//                   ("Chrome_RenderWidgetHostHWND") below the toolbars
//   firefox         "MozillaWindowClass", in it the content's window of the
//                   same class below the toolbars
//   firefox-flat    "MozillaWindowClass" drawing the page itself, below the
//                   toolbars, with no child window
//   chrome-no-page  "Chrome_WidgetWin_1" without the page's window
// The toolbars are kFakeToolbarHeight (fake_browser.h) high.
// It records what it receives, one line each, flushed at once, in the
// preview tool's words where they exist:
//   ready HWND            once the windows exist (HWND in decimal)
//   activate              the window became the active one
//   maximise              the window was maximised
//   click X Y             a button press in the page, in the page's
//                         coordinates (IE: the document's client area)
//   click outside X Y     a button press elsewhere in the browser's client
//                         area (the toolbars), in its coordinates
//   key NAME down|up      a key event; keys other than Shift and Ctrl also
//                         carry " +shift" / " +ctrl" for the modifiers held
//   paste "TEXT"          Ctrl+V: the clipboard's CF_UNICODETEXT, when its
//                         CF_TEXT read as code page 932 says the same and
//                         CF_LOCALE is Japanese; otherwise also
//                         cf_text="..." locale=XXXX
// How it reads the clipboard on Ctrl+V:
//   (default)             at once, as the key arrives
//   --read-delay MS       MS later, from a timer, while keys go on arriving:
//                         a browser that lags behind the keyboard
//   --no-read             never: a page that does not take the paste
// --max-height PX limits the maximised window's height, as a short screen
// or a tall taskbar does.
// As --stranger MS it is no page at all (a window titled "clipboard
// reader", no view, no document) but another program reading the clipboard
// every MS, as a clipboard manager would (its three text formats), through
// its window or, with --windowless, with no window (OpenClipboard(NULL)), as
// small clipboard tools and scripts do; it records what CF_UNICODETEXT brought:
//   got "TEXT"            a read that brought a text unlike the read before
//   none                  a read that brought no data, after one that did
// Usage: fake_browser RECORD_FILE [--browser KIND] [--title UTF8_TITLE]
//                     [--no-document] [--max-height PX]
//                     [--read-delay MS | --no-read | --stranger MS [--windowless]]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/win32/wide_text.h"
#include "fake_browser.h"
#include "transfer/actions.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

namespace {

using listoria::win32::FromCodePage932;
using listoria::win32::Narrow;
using listoria::win32::Widen;

std::FILE* record = nullptr;
HWND browser = nullptr;
HWND document = nullptr;
// The page's own window below the toolbars (Chrome, Firefox), if any.
HWND page = nullptr;
// Firefox drawing the page in its frame: the frame's client area below the toolbars.
bool pageInFrame = false;
int maxHeight = 0;
bool ready = false;
enum class ReadMode { AtOnce, Late, Never } readMode = ReadMode::AtOnce;
UINT readDelayMs = 0;
// Late reads each run on a timer of their own; the stranger's on kStrangerTimer.
constexpr UINT_PTR kStrangerTimer = 1;
UINT_PTR nextReadTimer = 100;
bool strangerWindowless = false;

void Record(const std::string& line) {
    std::fputs((line + "\n").c_str(), record);
    std::fflush(record);
}

const char* KeyName(WPARAM vk) {
    using listoria::Key;
    switch (vk) {
    case VK_TAB: return listoria::KeyName(Key::Tab);
    case VK_SHIFT: return listoria::KeyName(Key::Shift);
    case VK_CONTROL: return listoria::KeyName(Key::Control);
    case VK_SPACE: return listoria::KeyName(Key::Space);
    case VK_PRIOR: return listoria::KeyName(Key::Prior);
    case VK_NEXT: return listoria::KeyName(Key::Next);
    case VK_UP: return listoria::KeyName(Key::Up);
    case VK_DOWN: return listoria::KeyName(Key::Down);
    case VK_DELETE: return listoria::KeyName(Key::Delete);
    case 'V': return listoria::KeyName(Key::V);
    case VK_F6: return listoria::KeyName(Key::F6);
    }
    return nullptr;
}

// The text of one clipboard format, or nullopt-like empty with ok=false.
bool ClipboardBytes(UINT format, std::string& bytes) {
    HANDLE data = GetClipboardData(format);
    if (!data) return false;
    const void* p = GlobalLock(data);
    if (!p) return false;
    bytes.assign(static_cast<const char*>(p), GlobalSize(data));
    GlobalUnlock(data);
    return true;
}

std::string Quoted(const std::string& text) {
    return listoria::FormatAction(listoria::Action::Clipboard(text)).substr(5);  // "clip " + JSON string
}

void RecordPaste() {
    std::string unicode, ansi, locale;
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        opened = OpenClipboard(browser) != FALSE;
        if (!opened) Sleep(10);
    }
    if (!opened) {
        Record("paste-failed cannot open the clipboard");
        return;
    }
    const bool hasUnicode = ClipboardBytes(CF_UNICODETEXT, unicode);
    const bool hasAnsi = ClipboardBytes(CF_TEXT, ansi);
    const bool hasLocale = ClipboardBytes(CF_LOCALE, locale);
    CloseClipboard();

    std::wstring wide(reinterpret_cast<const wchar_t*>(unicode.data()), unicode.size() / sizeof(wchar_t));
    wide.resize(wcsnlen(wide.c_str(), wide.size()));
    ansi.resize(strnlen(ansi.c_str(), ansi.size()));
    const std::string text = Narrow(wide);
    const std::string fromAnsi = Narrow(FromCodePage932(ansi));
    LCID lcid = 0;
    if (hasLocale && locale.size() >= sizeof lcid) std::memcpy(&lcid, locale.data(), sizeof lcid);
    std::string line = "paste " + (hasUnicode ? Quoted(text) : std::string("(no CF_UNICODETEXT)"));
    if (!hasAnsi || fromAnsi != text || lcid != 0x0411) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%04lX", static_cast<unsigned long>(lcid));
        line += " cf_text=" + (hasAnsi ? Quoted(fromAnsi) : std::string("(none)")) + " locale=" + hex;
    }
    Record(line);
}

void RecordKey(const MSG& msg) {
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const char* name = KeyName(msg.wParam);
    std::string line = std::string("key ") + (name ? name : ("0x" + std::to_string(msg.wParam)).c_str());
    line += down ? " down" : " up";
    if (msg.wParam != VK_SHIFT && msg.wParam != VK_CONTROL) {
        if (GetKeyState(VK_SHIFT) < 0) line += " +shift";
        if (GetKeyState(VK_CONTROL) < 0) line += " +ctrl";
    }
    Record(line);
    if (!down || msg.wParam != 'V' || GetKeyState(VK_CONTROL) >= 0) return;
    if (readMode == ReadMode::AtOnce) RecordPaste();
    else if (readMode == ReadMode::Late) SetTimer(browser, nextReadTimer++, readDelayMs, nullptr);
}

// One read as a clipboard manager makes it, recorded when its outcome changes.
void StrangerRead() {
    static std::string last = "none";
    if (!OpenClipboard(strangerWindowless ? nullptr : browser)) return;  // someone else has it open: next time
    // Every format the page reads too, as a manager keeps them all.
    std::string bytes, others;
    const bool got = ClipboardBytes(CF_UNICODETEXT, bytes);
    ClipboardBytes(CF_TEXT, others);
    ClipboardBytes(CF_LOCALE, others);
    CloseClipboard();
    std::string line = "none";
    if (got) {
        std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        wide.resize(wcsnlen(wide.c_str(), wide.size()));
        line = "got " + Quoted(Narrow(wide));
    }
    if (line != last) Record(line);
    last = line;
}

void RecordClick(int x, int y) { Record("click " + std::to_string(x) + " " + std::to_string(y)); }

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK BrowserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        if (ready && LOWORD(wParam) != WA_INACTIVE) Record("activate");
        break;
    case WM_SIZE:
        if (wParam == SIZE_MAXIMIZED) Record("maximise");
        if (page)
            MoveWindow(page, 0, listoria::testing::kFakeToolbarHeight, LOWORD(lParam),
                       std::max(0, HIWORD(lParam) - listoria::testing::kFakeToolbarHeight), TRUE);
        break;
    case WM_GETMINMAXINFO:
        if (maxHeight) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMaxSize.y = maxHeight;
            info->ptMaxTrackSize.y = maxHeight;
        }
        break;
    case WM_LBUTTONDOWN: {
        const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        if (pageInFrame && y >= listoria::testing::kFakeToolbarHeight) {
            RecordClick(x, y - listoria::testing::kFakeToolbarHeight);
            SetFocus(window);
        } else {
            Record("click outside " + std::to_string(x) + " " + std::to_string(y));
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == kStrangerTimer) {
            StrangerRead();
        } else {
            KillTimer(window, wParam);
            RecordPaste();
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// IE's document and the others' page windows.
LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        RecordClick(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        SetFocus(window);  // as the page does: the focus goes where it was clicked
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Firefox's frame and its content window share a class, so a procedure.
LRESULT CALLBACK FirefoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (browser && window != browser) return PageProc(window, message, wParam, lParam);
    return BrowserProc(window, message, wParam, lParam);
}

HWND Create(const wchar_t* className, WNDPROC proc, const wchar_t* title, DWORD style, HWND parent) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, title, style, 0, 0, 800, 600, parent, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

}  // namespace

std::wstring PageTitle(std::string_view suffix) { return Widen(std::string(listoria::kListingPageName) + std::string(suffix)); }

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring kind = L"ie";
    std::wstring title;
    bool withDocument = true;
    UINT strangerMs = 0;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--title" && i + 1 < argc) title = argv[++i];
        else if (arg == L"--browser" && i + 1 < argc) kind = argv[++i];
        else if (arg == L"--max-height" && i + 1 < argc) maxHeight = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        else if (arg == L"--no-document") withDocument = false;
        else if (arg == L"--no-read") readMode = ReadMode::Never;
        else if (arg == L"--read-delay" && i + 1 < argc) {
            readMode = ReadMode::Late;
            readDelayMs = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--windowless") {
            strangerWindowless = true;
        } else if (arg == L"--stranger" && i + 1 < argc) {
            strangerMs = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
            title = L"clipboard reader";
            withDocument = false;
        }
    }
    record = _wfopen(argv[1], L"ab");
    if (!record) return 1;

    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    if (kind == L"ie" || strangerMs) {
        if (title.empty()) title = Widen(listoria::kListingPageTitle);
        browser = Create(L"IEFrame", BrowserProc, title.c_str(), WS_OVERLAPPEDWINDOW, nullptr);
        HWND view = browser ? Create(L"Shell DocObject View", DefWindowProcW, L"", kChild, browser) : nullptr;
        if (view && withDocument) document = Create(L"Internet Explorer_Server", PageProc, L"", kChild, view);
        if (!view || (withDocument && !document)) return 1;
    } else if (kind == L"chrome" || kind == L"edge" || kind == L"chrome-no-page") {
        if (title.empty()) title = PageTitle(kind == L"edge" ? " - Microsoft\u200B Edge" : " - Google Chrome");
        browser = Create(L"Chrome_WidgetWin_1", BrowserProc, title.c_str(), WS_OVERLAPPEDWINDOW, nullptr);
        if (browser && kind != L"chrome-no-page") {
            page = Create(L"Chrome_RenderWidgetHostHWND", PageProc, L"Chrome Legacy Window", kChild, browser);
            if (!page) return 1;
        }
    } else if (kind == L"firefox" || kind == L"firefox-flat") {
        if (title.empty()) title = PageTitle(" \u2014 Mozilla Firefox");
        browser = Create(L"MozillaWindowClass", FirefoxProc, title.c_str(), WS_OVERLAPPEDWINDOW, nullptr);
        if (browser && kind == L"firefox") {
            page = Create(L"MozillaWindowClass", FirefoxProc, L"", kChild, browser);
            if (!page) return 1;
        }
        pageInFrame = kind == L"firefox-flat";
    } else {
        return 2;
    }
    if (!browser) return 1;
    if (page) {
        RECT client{};
        GetClientRect(browser, &client);
        MoveWindow(page, 0, listoria::testing::kFakeToolbarHeight, client.right,
                   std::max<int>(0, client.bottom - listoria::testing::kFakeToolbarHeight), TRUE);
    }
    if (!strangerMs) {  // the stranger works unseen and takes no focus
        ShowWindow(browser, SW_SHOWNORMAL);
        UpdateWindow(browser);
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ready = true;
    Record("ready " + std::to_string(reinterpret_cast<std::uintptr_t>(browser)));
    if (strangerMs) SetTimer(browser, kStrangerTimer, strangerMs, nullptr);

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN ||
            msg.message == WM_SYSKEYUP)
            RecordKey(msg);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::fclose(record);
    return 0;
}
