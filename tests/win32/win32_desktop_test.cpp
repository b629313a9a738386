// The Win32 desktop against the fake browser: the same calls a transfer
// makes, checked by what the browser's windows receive.
#include "desktop/win32/win32_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <future>
#include <optional>

#include "desktop/forwarding_desktop.h"
#include "desktop/win32/wide_text.h"
#include "presets/preset_file.h"
#include "pause_focus_check.h"
#include "transfer/listing_page.h"
#include "desktop/pacer.h"
#include "transfer/plan.h"
#include "transfer/player.h"
#include "fake_browser.h"
#include "win32_test_support.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using testing::ExpectedRecording;
using testing::FakeBrowser;
using testing::OtherWindow;

WindowId Id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

std::vector<std::string> Lines(const Plan& plan) {
    std::vector<std::string> lines;
    for (const Action& action : plan) lines.push_back(FormatAction(action));
    return lines;
}

bool IsPaste(const std::string& line) { return line.rfind("paste ", 0) == 0; }

// A recording split into what the keys did and what the pastes got: a page
// that reads late records its pastes after later keys.
std::vector<std::string> Keys(std::vector<std::string> lines) {
    std::erase_if(lines, IsPaste);
    return lines;
}
std::vector<std::string> Pastes(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return !IsPaste(line); });
    return lines;
}

// The line the fake browser records for a paste that got this text.
std::string PasteOf(const std::string& text) { return "paste " + FormatAction(Action::Clipboard(text)).substr(5); }

// Three fields each with a text of its own, walked back to with Shift+Tab
// at the fastest speed, after activating the page (no more of the
// preparation: its waits would only make the test longer).
const std::vector<std::string> kFieldTexts{"一つ目の欄", "二つ目＼～\r\n二行目", "三つ目 ｿﾌﾄ"};

Plan ThreeFields() {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, 50);
    for (const std::string& text : kFieldTexts) {
        moves.BackTab(1);
        moves.PasteText(text);
    }
    return plan;
}

std::vector<std::size_t> ClipboardActions(const Plan& plan) {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].type == Action::Type::Clipboard) indexes.push_back(i);
    return indexes;
}

// The clipboard's three formats, read as any program would (no window).
struct ClipboardNow {
    std::optional<std::wstring> unicode;
    std::optional<std::string> ansi;
    std::optional<LCID> locale;
};
ClipboardNow ReadClipboard() {
    ClipboardNow now;
    if (!testing::WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2s)) return now;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        now.unicode = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        now.ansi = static_cast<const char*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    if (HANDLE data = GetClipboardData(CF_LOCALE)) {
        now.locale = *static_cast<const LCID*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return now;
}

// The tests mean to cover a Japanese and a non-Japanese system: the locale
// they were started under must give the code page that is meant.
TEST(Win32Environment, RunsUnderTheIntendedCodePage) {
    const char* expected = std::getenv("LISTORIA_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "no code page asked for";
    EXPECT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
}

// The listing page's window, in whichever browser.
std::optional<WindowId> PageWindow(Desktop& desktop) {
    const auto page = FindListingPage(desktop);
    return page ? std::optional(page->window) : std::nullopt;
}

class Win32DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = OpenWin32Desktop();
        ASSERT_NE(desktop_, nullptr);
    }
    std::unique_ptr<Desktop> desktop_;
};

// A top-level window of the given class (registered here if no system class
// has that name), unseen, destroyed at the end.
class TitledWindow {
public:
    TitledWindow(const wchar_t* className, const std::string& title) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);  // fails harmlessly when it exists
        window_ = CreateWindowExW(0, className, win32::Widen(title).c_str(), WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TitledWindow() { DestroyWindow(window_); }
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;
    HWND window() const { return window_; }

private:
    HWND window_ = nullptr;
};

std::optional<std::string> ListedTitle(Desktop& desktop, HWND window) {
    for (const TopLevelWindow& listed : desktop.Windows())
        if (listed.id == Id(window)) return listed.title;
    return std::nullopt;
}

// Windows of our own with titles near the page's, with the browsers' own
// window classes: each title comes back from UTF-16 whole (Edge's ZERO WIDTH
// SPACE too), and only the exact forms count.
TEST_F(Win32DesktopTest, FindsTheBrowserByItsWholeTitleOnly) {
    const std::string exact(kListingPageTitle);
    const std::string name(kListingPageName);
    struct Case {
        const wchar_t* className;
        std::string title;
        std::optional<Browser> browser;
    } cases[] = {
        {L"IEFrame", exact, Browser::InternetExplorer},
        {L"IEFrame", "yahoo!オークション：出品 - Microsoft Internet Explorer", std::nullopt},  // other case
        {L"IEFrame", "Yahoo!オークション:出品 - Microsoft Internet Explorer", std::nullopt},   // half-width colon
        {L"IEFrame", exact + " - 2", std::nullopt},                                           // longer
        {L"Notepad", name + " - メモ帳", std::nullopt},                                        // another program's
        {L"Chrome_WidgetWin_1", name + " - Google Chrome", Browser::Chrome},
        {L"Chrome_WidgetWin_1", name + " - Microsoft\u200B Edge", Browser::Edge},
        {L"Chrome_WidgetWin_1", name + " - 仕事 - Microsoft\u200B Edge", Browser::Edge},      // a profile's window
        {L"Chrome_WidgetWin_1", name + " - Microsoft Edge", std::nullopt},                    // without U+200B
        {L"Chrome_WidgetWin_1", "Yahoo!オークション:出品 - Google Chrome", std::nullopt},
        {L"MozillaWindowClass", name + " \u2014 Mozilla Firefox", Browser::Firefox},
        {L"MozillaWindowClass", name + " - Mozilla Firefox", std::nullopt},                   // hyphen for the dash
        {L"Chrome_WidgetWin_1", name, Browser::AppWindow},
        {L"STATIC", name, Browser::AppWindow},
    };
    for (const Case& c : cases) {
        TitledWindow window(c.className, c.title);
        ASSERT_NE(window.window(), nullptr);
        EXPECT_EQ(ListedTitle(*desktop_, window.window()), c.title);
        const std::optional<ListingPage> found = FindListingPage(*desktop_);
        EXPECT_EQ(found, c.browser ? std::optional(ListingPage{Id(window.window()), *c.browser}) : std::nullopt)
            << c.title;
    }
    EXPECT_EQ(PageWindow(*desktop_), std::nullopt);
}

// With the page in two windows, the one nearer the top of the system's
// order is taken, whichever browser it is and whichever came first.
TEST_F(Win32DesktopTest, TakesTheTopmostOfSeveralPages) {
    const std::string name(kListingPageName);
    TitledWindow chrome(L"Chrome_WidgetWin_1", name + " - Google Chrome");
    TitledWindow firefox(L"MozillaWindowClass", name + " \u2014 Mozilla Firefox");
    for (HWND top : {chrome.window(), firefox.window(), chrome.window()}) {
        ASSERT_TRUE(SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        EXPECT_EQ(PageWindow(*desktop_), Id(top));
        const std::vector<TopLevelWindow> windows = desktop_->Windows();
        const auto at = [&](HWND window) {
            return std::find_if(windows.begin(), windows.end(), [&](const TopLevelWindow& w) { return w.id == Id(window); });
        };
        EXPECT_LT(at(top), at(top == chrome.window() ? firefox.window() : chrome.window()));
    }
}

// Activation, maximising, the click and keys with Shift and Ctrl arrive in
// order; a Japanese text with a line break is pasted as Unicode and as code
// page 932 text.
TEST_F(Win32DesktopTest, PlaysIntoTheBrowserInOrder) {
    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const std::optional<WindowId> page = PageWindow(*desktop_);
    ASSERT_EQ(page, Id(browser.window()));

    Plan plan = BuildPreparation(50);
    MoveWriter moves(plan, 50);
    moves.BackTab(2);
    moves.PasteText("出品テスト＼～\r\n二行目 ｿﾌﾄ");
    moves.ToggleBox();
    moves.WalkDown(2, 25);
    moves.PressKey(Key::Delete, 50);
    const PlayOutcome outcome = PlayPlan(plan, *desktop_, *page);
    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{});

    const std::vector<std::string> expected = ExpectedRecording(Lines(plan));
    EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
    EXPECT_TRUE(IsZoomed(browser.window()));
    EXPECT_EQ(GetForegroundWindow(), browser.window());
}

// The click's point: the window's own (x, y) while it is inside the page,
// else the nearest point inside, off the page's edges; none in no page.
TEST(Win32ClickPlacement, KeepsTheClickInsideThePage) {
    constexpr int m = kClickMargin;
    struct Case {
        const char* name;
        ScreenRect window, page;
        std::optional<ScreenPoint> at;
    } cases[] = {
        {"inside", {0, 0, 1024, 745}, {0, 87, 1024, 745}, ScreenPoint{20, 730}},
        {"a window elsewhere", {200, 100, 1224, 845}, {200, 187, 1224, 845}, ScreenPoint{220, 830}},
        {"just inside", {0, 0, 1024, 745}, {0, 87, 1024, 731 + m}, ScreenPoint{20, 730}},
        {"a short page", {0, 0, 1024, 600}, {0, 87, 1024, 600}, ScreenPoint{20, 599 - m}},
        {"a page to the right", {0, 0, 1024, 745}, {100, 87, 1024, 745}, ScreenPoint{100 + m, 730}},
        {"a page lower down", {0, 0, 1024, 745}, {0, 735, 1024, 745 + 3 * m}, ScreenPoint{20, 735 + m}},
        {"a page too small", {0, 0, 1024, 745}, {0, 87, 1024, 87 + 2 * m}, std::nullopt},
        {"no page", {0, 0, 1024, 745}, {0, 945, 1024, 745}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ScreenPoint> at = PlaceClickInPage(c.window, c.page, 20, 730);
        EXPECT_EQ(at.has_value(), c.at.has_value()) << c.name;
        if (at && c.at) {
            EXPECT_EQ(*at, *c.at) << c.name;
        }
    }
}

// The recording a plan leaves with its click line replaced.
std::vector<std::string> WithClick(std::vector<std::string> lines, const std::optional<std::string>& click) {
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("click ", 0) == 0; });
    if (at == lines.end()) return lines;
    if (click) *at = *click;
    else lines.erase(at);
    return lines;
}

// The click in the Chrome- and Firefox-like windows on a screen too short
// for the window's (20, 730) to lie in the page (where it does, the
// transfers below check it): moved up into the page; and where nothing can
// hold it (no page window and no room below the toolbars, or another window
// over the point) no click at all: the run stops there and types nothing more.
TEST_F(Win32DesktopTest, TheClickLandsInsideThePageOrStopsTheRun) {
    enum class Lands { MovedUp, Nowhere };
    struct Case {
        const char* name;
        std::vector<std::wstring> browser;
        Lands lands;
        bool covered = false;
    } cases[] = {
        {"chrome, short screen", {L"--browser", L"chrome", L"--max-height", L"500"}, Lands::MovedUp},
        {"firefox drawing its page, short screen", {L"--browser", L"firefox-flat", L"--max-height", L"500"},
         Lands::MovedUp},
        {"chrome without a page window, short screen", {L"--browser", L"chrome-no-page", L"--max-height", L"200"},
         Lands::Nowhere},
        {"chrome under a window kept on top", {L"--browser", L"chrome"}, Lands::Nowhere, true},
    };
    Plan plan = BuildPreparation(0);
    MoveWriter(plan, 0).BackTab(1);
    const std::size_t click = static_cast<std::size_t>(
        std::find_if(plan.begin(), plan.end(), [](const Action& a) { return a.type == Action::Type::Click; }) - plan.begin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowser browser(c.browser);
        OtherWindow other;
        ASSERT_TRUE(other.TakeForeground());
        // Over the whole screen, on top, never activated (SS_NOTIFY: a static
        // control is otherwise transparent to the mouse).
        HWND cover = c.covered ? CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP | SS_NOTIFY, 0, 0,
                                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                                 nullptr, nullptr, nullptr, nullptr)
                               : nullptr;
        if (cover) ShowWindow(cover, SW_SHOWNOACTIVATE);
        const PlayOutcome outcome = PlayPlan(plan, *desktop_, Id(browser.window()));
        if (cover) DestroyWindow(cover);

        const std::vector<std::string> all = ExpectedRecording(Lines(plan));
        if (c.lands == Lands::Nowhere) {
            EXPECT_EQ(outcome.result, PlayResult::DesktopFailed);
            EXPECT_EQ(outcome.stoppedAt, click);
            // Everything before the click, nothing from it on.
            const std::vector<std::string> before(all.begin(), std::find(all.begin(), all.end(), "click 20 730"));
            EXPECT_EQ(browser.WaitForLines(before.size(), 5s), before);
            continue;
        }
        EXPECT_EQ(outcome.result, PlayResult::Completed);
        RECT client{};
        GetClientRect(browser.window(), &client);
        ASSERT_LT(client.bottom, 730) << "the point would lie in the page";
        const int y = client.bottom - testing::kFakeToolbarHeight - 1 - kClickMargin;
        const std::vector<std::string> expected = WithClick(all, "click 20 " + std::to_string(y));
        EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
    }
}

// Without the document window the click reaches nothing; the keys still go
// to the browser, which holds the focus.
TEST_F(Win32DesktopTest, WithoutTheDocumentWindowTheRunGoesOnWithoutAClick) {
    FakeBrowser browser({L"--no-document"});
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const std::optional<WindowId> page = PageWindow(*desktop_);
    ASSERT_EQ(page, Id(browser.window()));
    ASSERT_TRUE(desktop_->Activate(*page));
    EXPECT_TRUE(desktop_->Click(*page, 20, 730));
    EXPECT_TRUE(desktop_->SendKey(Key::Tab, true));
    EXPECT_TRUE(desktop_->SendKey(Key::Tab, false));
    EXPECT_EQ(browser.WaitForLines(3, 3s), (std::vector<std::string>{"activate", "key VK_TAB down", "key VK_TAB up"}));
}

// Another window taking the foreground stops the run before its next key,
// and nothing stays held: Shift is let go although it was down.
TEST_F(Win32DesktopTest, StopsWhenTheFocusLeavesAndReleasesHeldKeys) {
    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const WindowId page = Id(browser.window());
    Plan plan;
    MoveWriter moves(plan, 300);
    plan.push_back(Action::Activate());
    moves.FirstBackTab(7);  // Shift held through seven Tabs and 2.1 s

    std::thread thief([&other] {
        Sleep(250);
        other.TakeForeground();
    });
    const PlayResult result = PlayPlan(plan, *desktop_, page).result;
    thief.join();
    EXPECT_EQ(result, PlayResult::FocusLost);
    EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetAsyncKeyState(VK_TAB) & 0x8000);
    const std::vector<std::string> lines = browser.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "activate");
    EXPECT_EQ(lines[1], "key VK_SHIFT down");
    EXPECT_LT(lines.size(), 2u + 14u) << "not every Tab was typed";
}

// Another window taking the foreground while the run pauses ends the pause
// there, not when it was planned to end: the seller gets the keyboard back.
TEST_F(Win32DesktopTest, FocusTakenDuringAPauseEndsTheRunThere) {
    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const WindowId page = Id(browser.window());
    // The other window takes the foreground from a thread of its own as the pause begins.
    std::thread hand;
    testsupport::ExpectAPauseEndsWhenTheFocusIsTaken(*desktop_, page,
                                                     [&] { hand = std::thread([&] { other.TakeForeground(); }); });
    if (hand.joinable()) hand.join();
}

// Ten runs in a row, each losing the foreground to another window at
// another moment (in a pause, mid-way through back-tabs, around a paste),
// with two threads keeping the machine busy: each run ends as a lost focus
// with nothing held, and no key reaches the window that took the foreground.
TEST_F(Win32DesktopTest, NoKeyReachesTheWindowThatTookTheForeground) {
    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const WindowId page = Id(browser.window());
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, 50);
    for (int i = 0; i < 12; ++i) {
        moves.PasteText("出品テキスト " + std::to_string(i));
        moves.BackTab(2);
        moves.ToggleBox();
    }
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i)
        load.emplace_back([&busy] {
            while (busy) {
            }
        });
    for (int trial = 0; trial < 10; ++trial) {
        const int before = other.KeyPresses();
        std::thread thief([&other, trial] {
            Sleep(120 + 53 * trial);
            other.TakeForeground();
        });
        const PlayResult result = PlayPlan(plan, *desktop_, page).result;
        thief.join();
        EXPECT_EQ(result, PlayResult::FocusLost) << "trial " << trial;
        EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000) << "trial " << trial;
        EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000) << "trial " << trial;
        Sleep(300);  // a key sent before the run ended would be in the other window's queue by now
        EXPECT_EQ(other.KeyPresses(), before) << "trial " << trial;
    }
    busy = false;
    for (std::thread& thread : load) thread.join();
}

// A key the user still holds delays the run until it is let go.
TEST_F(Win32DesktopTest, WaitsForTheUsersKeysBeforeARun) {
    auto start = std::chrono::steady_clock::now();
    desktop_->BeginRun();
    desktop_->EndRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing held: no wait";

    keybd_event(VK_CONTROL, 0, 0, 0);
    ASSERT_TRUE(testing::WaitUntil([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }, 2s));
    std::thread user([] {
        Sleep(400);
        keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    });
    start = std::chrono::steady_clock::now();
    desktop_->BeginRun();
    const auto waited = std::chrono::steady_clock::now() - start;
    desktop_->EndRun();
    user.join();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2500ms);
}

// No pause is shorter than planned by more than the pacer's catch-up, even
// when the time between pauses varies.
TEST_F(Win32DesktopTest, PausesAreNeverShort) {
    desktop_->BeginRun();
    for (int ms : {1, 7, 25, 50, 3, 16}) {
        const auto start = std::chrono::steady_clock::now();
        desktop_->Pause(ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(ms) - Pacer::kCatchUp) << ms << " ms";
        Sleep(2);  // a key event's worth of work between pauses
    }
    desktop_->EndRun();
}

// A clipboard that another program holds open refuses the text.
TEST_F(Win32DesktopTest, AClipboardHeldElsewhereRefusesTheText) {
    EXPECT_TRUE(desktop_->SetClipboardText("前"));
    std::promise<void> opened, done;
    std::thread holder([&] {
        OpenClipboard(nullptr);
        opened.set_value();
        done.get_future().wait();
        CloseClipboard();
    });
    opened.get_future().wait();
    EXPECT_FALSE(desktop_->SetClipboardText("後"));
    done.set_value();
    holder.join();
    EXPECT_TRUE(desktop_->SetClipboardText("後"));
}

// A program that holds the clipboard open and asks for the text before, just
// as the next text is to be put there, is answered meanwhile: otherwise it
// would wait for us while we wait for it, and the next text would be refused.
TEST_F(Win32DesktopTest, AReaderOfTheTextBeforeIsAnsweredWhileTheNextWaits) {
    ASSERT_TRUE(desktop_->SetClipboardText("前"));
    std::promise<void> opened;
    std::wstring got;
    std::thread reader([&] {
        OpenClipboard(nullptr);
        opened.set_value();
        Sleep(20);  // the next text is trying to open the clipboard now
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            got = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
    });
    opened.get_future().wait();
    EXPECT_TRUE(desktop_->SetClipboardText("後"));
    reader.join();
    EXPECT_EQ(got, L"前");
    EXPECT_EQ(ReadClipboard().unicode, std::wstring(L"後"));
}

// A whole transfer of a preset into each browser's window tree: what the
// browser receives is what the preview tool prints for the same file (the
// click at its point of the page), every paste read in both formats.
TEST_F(Win32DesktopTest, ATransferMatchesThePreviewTool) {
    // The Windows-written preset at the fastest speed, to keep the test short.
    ListingValues values = ReadPresetFile(std::filesystem::path(LISTORIA_TEST_DATA) / "windows_written.txt");
    values.SetIndex(ValueIndex("sleep_time"), 0);
    const auto preset = std::filesystem::temp_directory_path() / L"出品プレビュー.txt";
    WritePresetFile(preset, values);
    const std::string inPage = "click 20 " + std::to_string(730 - testing::kFakeToolbarHeight);
    struct Case {
        const wchar_t* browser;
        const wchar_t* planName;  // listoria-plan's name for it
        Browser found;
        std::string click;
    } cases[] = {
        {L"ie", L"ie", Browser::InternetExplorer, "click 20 730"},
        {L"chrome", L"chrome", Browser::Chrome, inPage},
        {L"edge", L"edge", Browser::Edge, inPage},
        {L"firefox", L"firefox", Browser::Firefox, inPage},
        {L"firefox-flat", L"firefox", Browser::Firefox, inPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::Narrow(c.browser));
        const testing::Output preview =
            testing::Run(L"\"" + (testing::ProgramDirectory() / L"listoria-plan.exe").wstring() + L"\" --browser " +
                         c.planName + L" \"" + preset.wstring() + L"\"");
        ASSERT_EQ(preview.exitCode, 0u);
        const std::vector<std::string> planLines = testing::SplitLines(preview.text);
        ASSERT_EQ(planLines, Lines(BuildTransferRun(values, nullptr, c.found)));
        FakeBrowser browser({L"--browser", c.browser});
        OtherWindow other;
        ASSERT_TRUE(other.TakeForeground());
        const std::optional<ListingPage> page = FindListingPage(*desktop_);
        ASSERT_EQ(page, (ListingPage{Id(browser.window()), c.found}));
        const PlayOutcome outcome =
            PlayPlan(BuildTransferRun(ReadPresetFile(preset), nullptr, page->browser), *desktop_, page->window);
        EXPECT_EQ(outcome.result, PlayResult::Completed);
        EXPECT_EQ(outcome.unread, std::vector<std::size_t>{}) << "every text read by the page";
        const std::vector<std::string> expected = WithClick(ExpectedRecording(planLines), c.click);
        EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
    }
    std::filesystem::remove(preset);
}

// Clipboard tools as they open the clipboard: through a window of their own,
// or with none (OpenClipboard(NULL)), as small utilities and scripts do.
struct Stranger {
    const char* name;
    std::vector<std::wstring> arguments;
};
const Stranger kStrangers[] = {
    {"a reader with a window", {L"--stranger", L"20"}},
    {"a reader with no window", {L"--stranger", L"20", L"--windowless"}},
};

// The line a stranger records once it got this text.
std::string GotOf(const std::string& text) { return "got " + PasteOf(text).substr(6); }

// A page that reads each paste late (here 400 ms after its Ctrl+V, at the
// fastest speed, where the next text would come 150 ms later) still gets
// every field's own text: the next text waits until the page has read. A
// clipboard tool reads all the while (before the page, as Windows then
// keeps the text rendered), with a window or without: it does not count as
// the page's read, nor does it hide the page's read and so make the run
// wait for a read it cannot see. Once the run is over the last text is
// anyone's: a program that never read before gets it, while Listoria runs
// and after it has ended.
TEST_F(Win32DesktopTest, APageReadingLateGetsEachFieldsOwnText) {
    const std::vector<std::wstring> late{L"--read-delay", L"400"}, atOnce{};
    const Plan plan = ThreeFields();
    std::vector<std::string> pastes;
    for (const std::string& text : kFieldTexts) pastes.push_back(PasteOf(text));
    const std::vector<std::string> expected = ExpectedRecording(Lines(plan));
    const std::string last = GotOf(kFieldTexts.back());
    std::map<std::pair<bool, std::string>, Clock::duration> took;
    for (const bool readsLate : {true, false}) {
        for (const Stranger& s : kStrangers) {
            SCOPED_TRACE(std::string(readsLate ? "late, " : "at once, ") + s.name);
            if (!desktop_) desktop_ = OpenWin32Desktop();
            ASSERT_NE(desktop_, nullptr);
            FakeBrowser stranger(s.arguments);
            FakeBrowser browser(readsLate ? late : atOnce);
            OtherWindow other;
            ASSERT_TRUE(other.TakeForeground());
            const auto start = Clock::now();
            const PlayOutcome outcome = PlayPlan(plan, *desktop_, Id(browser.window()));
            took[std::pair(readsLate, std::string(s.name))] = Clock::now() - start;
            EXPECT_EQ(outcome.result, PlayResult::Completed);
            EXPECT_EQ(outcome.unread, std::vector<std::size_t>{}) << "the page read every text";
            const std::vector<std::string> lines = browser.WaitForLines(expected.size(), 5s);
            EXPECT_EQ(Keys(lines), Keys(expected));
            EXPECT_EQ(Pastes(lines), pastes);
            // It did ask all along, and gets the last text once the page has read it.
            EXPECT_TRUE(testing::WaitUntil(
                [&] { return !stranger.Lines().empty() && stranger.Lines().back() == last; }, 3s))
                << ::testing::PrintToString(stranger.Lines());

            const auto firstRead = [&](const FakeBrowser& fresh) {
                return testing::WaitUntil([&] { return !fresh.Lines().empty(); }, 3s) ? fresh.Lines().front()
                                                                                       : std::string("nothing");
            };
            {
                FakeBrowser fresh(s.arguments);
                EXPECT_EQ(firstRead(fresh), last) << "a new reader while the program runs";
            }
            desktop_.reset();
            {
                FakeBrowser fresh(s.arguments);
                EXPECT_EQ(firstRead(fresh), last) << "a new reader once the program has ended";
            }
        }
    }
    // A reader whose read hid the page's would make each text wait to the
    // bound: over 1.5 s more per text than the page's lag here. The margin is
    // one bound for the whole run, room for a loaded machine.
    for (const bool readsLate : {true, false}) {
        const Clock::duration withWindow = took[std::pair(readsLate, std::string(kStrangers[0].name))];
        const Clock::duration withNone = took[std::pair(readsLate, std::string(kStrangers[1].name))];
        EXPECT_LT(withNone, withWindow + kReadBound) << (readsLate ? "late" : "at once");
    }
}

// A page that never takes a paste gets every text reported as unread, though
// a clipboard tool (with a window or without) reads each one; the run itself
// goes on to the end and types no second Ctrl+V. The tool gets the texts only
// once the page had its chance: during the run, none of the earlier texts.
TEST_F(Win32DesktopTest, APageThatNeverReadsGetsItsTextsReported) {
    const Plan plan = ThreeFields();
    const std::vector<std::string> expected = Keys(ExpectedRecording(Lines(plan)));
    const std::string last = GotOf(kFieldTexts.back());
    for (const Stranger& s : kStrangers) {
        SCOPED_TRACE(s.name);
        FakeBrowser browser({L"--no-read"});
        FakeBrowser stranger(s.arguments);
        OtherWindow other;
        ASSERT_TRUE(other.TakeForeground());
        const auto start = Clock::now();
        const PlayOutcome outcome = PlayPlan(plan, *desktop_, Id(browser.window()));
        const auto took = Clock::now() - start;
        EXPECT_EQ(outcome.result, PlayResult::Completed);
        EXPECT_EQ(outcome.unread, ClipboardActions(plan));
        EXPECT_GE(took, kReadBound * 3) << "each text waited for to the bound";

        EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
        EXPECT_TRUE(testing::WaitUntil([&] { return !stranger.Lines().empty() && stranger.Lines().back() == last; }, 3s));
        const std::vector<std::string> got = stranger.Lines();
        for (std::size_t i = 0; i + 1 < kFieldTexts.size(); ++i)
            EXPECT_EQ(std::count(got.begin(), got.end(), GotOf(kFieldTexts[i])), 0)
                << "the stranger got an earlier text during the run: " << ::testing::PrintToString(got);
        EXPECT_NE(std::find(got.begin(), got.end(), "none"), got.end()) << "the stranger asked during the run";
    }
}

// Who asked for the text, as the desktop reports it: the browser the run
// activated, another program (another process), or a program that opened
// the clipboard with no window. Windows asks the owner once per format and
// text, so each reads a fresh text.
TEST_F(Win32DesktopTest, ReportsWhoReadTheText) {
    FakeBrowser browser;
    ASSERT_TRUE(desktop_->Activate(Id(browser.window())));

    ASSERT_TRUE(desktop_->SetClipboardText("ページへ"));
    EXPECT_EQ(desktop_->ClipboardRequests(), std::vector<ClipboardRequest>{});
    desktop_->SendKey(Key::Control, true);
    desktop_->SendKey(Key::V, true);
    desktop_->SendKey(Key::V, false);
    desktop_->SendKey(Key::Control, false);
    desktop_->WaitForClipboardRequest(Clock::now() + 3s);
    ASSERT_TRUE(testing::WaitUntil([&] { return Pastes(browser.Lines()).size() == 1; }, 3s));
    EXPECT_EQ(Pastes(browser.Lines())[0], PasteOf("ページへ"));
    std::vector<ClipboardRequest> requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 3u) << "CF_UNICODETEXT, CF_TEXT, CF_LOCALE, once each";
    for (const ClipboardRequest& r : requests) EXPECT_EQ(r.reader, ClipboardReader::Target);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const ClipboardRequest& r) { return r.text; }), 2);

    ASSERT_TRUE(desktop_->SetClipboardText("よそへ"));
    {
        FakeBrowser stranger({L"--stranger", L"20"});
        ASSERT_TRUE(testing::WaitUntil([&] { return !stranger.Lines().empty(); }, 3s));
        EXPECT_EQ(stranger.Lines().back(), "got \"よそへ\"");
    }
    requests = desktop_->ClipboardRequests();
    ASSERT_EQ(requests.size(), 3u) << "it reads the three formats, once each";
    for (const ClipboardRequest& r : requests) EXPECT_EQ(r.reader, ClipboardReader::Other);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const ClipboardRequest& r) { return r.text; }), 2);

    ASSERT_TRUE(desktop_->SetClipboardText("窓なし"));
    EXPECT_EQ(ReadClipboard().unicode, std::wstring(L"窓なし"));
    requests = desktop_->ClipboardRequests();
    ASSERT_FALSE(requests.empty());
    for (const ClipboardRequest& r : requests) EXPECT_EQ(r.reader, ClipboardReader::Unknown);

    // During a run no browser reads without a window: such a reader is
    // another program's, and gets nothing before the page has read.
    desktop_->BeginRun();
    ASSERT_TRUE(desktop_->SetClipboardText("窓なしは後"));
    EXPECT_EQ(ReadClipboard().unicode, std::nullopt);
    requests = desktop_->ClipboardRequests();
    ASSERT_FALSE(requests.empty());
    for (const ClipboardRequest& r : requests) EXPECT_EQ(r.reader, ClipboardReader::Other);
    desktop_->EndRun();
    EXPECT_EQ(ReadClipboard().unicode, std::wstring(L"窓なしは後"));
}

// The text last put there stays on the clipboard, in all three formats, once
// the desktop (and with it the owner) is gone, although nobody had asked for
// it before: the program leaves it for the seller.
TEST_F(Win32DesktopTest, TheLastTextStaysOnTheClipboardAfterwards) {
    ASSERT_TRUE(desktop_->SetClipboardText("前の文"));
    ASSERT_TRUE(desktop_->SetClipboardText("最後の文＼～\r\n二行目"));
    desktop_.reset();
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    const ClipboardNow now = ReadClipboard();
    EXPECT_EQ(now.unicode, win32::Widen("最後の文＼～\r\n二行目"));
    ASSERT_TRUE(now.ansi);
    EXPECT_EQ(win32::FromCodePage932(*now.ansi), win32::Widen("最後の文＼～\r\n二行目"));
    EXPECT_EQ(now.locale, LCID{0x0411});
}

}  // namespace
}  // namespace listoria
