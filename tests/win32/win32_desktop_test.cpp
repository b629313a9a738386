// The Win32 desktop against the fake browser: the same calls a transfer
// makes, checked by what the browser's windows receive.
#include "desktop/win32/win32_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "desktop/win32/wide_text.h"
#include "presets/preset_file.h"
#include "transfer/listing_page.h"
#include "desktop/pacer.h"
#include "transfer/plan.h"
#include "transfer/player.h"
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

// The tests mean to cover a Japanese and a non-Japanese system: the locale
// they were started under must give the code page that is meant.
TEST(Win32Environment, RunsUnderTheIntendedCodePage) {
    const char* expected = std::getenv("LISTORIA_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "no code page asked for";
    EXPECT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
}

class Win32DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = OpenWin32Desktop();
        ASSERT_NE(desktop_, nullptr);
    }
    std::unique_ptr<Desktop> desktop_;
};

// Windows of our own with titles near the page's: only the exact one counts.
TEST_F(Win32DesktopTest, FindsTheBrowserByItsWholeTitleOnly) {
    const std::string exact(kListingPageTitle);
    struct Case {
        std::string title;
        bool found;
    } cases[] = {
        {exact, true},
        {"yahoo!オークション：出品 - Microsoft Internet Explorer", false},  // other case
        {"Yahoo!オークション:出品 - Microsoft Internet Explorer", false},   // half-width colon
        {exact + " - 2", false},                                           // longer
        {"Yahoo!オークション：出品", false},                                  // shorter
    };
    for (const Case& c : cases) {
        HWND window = CreateWindowExW(0, L"STATIC", win32::Widen(c.title).c_str(), WS_OVERLAPPED, 0, 0, 100, 100,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        const std::optional<WindowId> found = FindListingPage(*desktop_);
        EXPECT_EQ(found, c.found ? std::optional(Id(window)) : std::nullopt) << c.title;
        DestroyWindow(window);
    }
    EXPECT_EQ(FindListingPage(*desktop_), std::nullopt);
}

// Activation, maximising, the click and keys with Shift and Ctrl arrive in
// order; a Japanese text with a line break is pasted as Unicode and as code
// page 932 text.
TEST_F(Win32DesktopTest, PlaysIntoTheBrowserInOrder) {
    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const std::optional<WindowId> page = FindListingPage(*desktop_);
    ASSERT_EQ(page, Id(browser.window()));

    Plan plan = BuildPreparation(50);
    MoveWriter moves(plan, 50);
    moves.BackTab(2);
    moves.PasteText("出品テスト＼～\r\n二行目 ｿﾌﾄ");
    moves.ToggleBox();
    moves.WalkDown(2, 25);
    moves.PressKey(Key::Delete, 50);
    EXPECT_EQ(PlayPlan(plan, *desktop_, *page).result, PlayResult::Completed);

    const std::vector<std::string> expected = ExpectedRecording(Lines(plan));
    EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
    EXPECT_TRUE(IsZoomed(browser.window()));
    EXPECT_EQ(GetForegroundWindow(), browser.window());
}

// Without the document window the click reaches nothing; the keys still go
// to the browser, which holds the focus.
TEST_F(Win32DesktopTest, WithoutTheDocumentWindowTheRunGoesOnWithoutAClick) {
    FakeBrowser browser({L"--no-document"});
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const std::optional<WindowId> page = FindListingPage(*desktop_);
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

// A whole transfer of a preset: what the browser receives is what the
// preview tool prints for the same file.
TEST_F(Win32DesktopTest, ATransferMatchesThePreviewTool) {
    // The Windows-written preset at the fastest speed, to keep the test short.
    ListingValues values = ReadPresetFile(std::filesystem::path(LISTORIA_TEST_DATA) / "windows_written.txt");
    values.SetIndex(ValueIndex("sleep_time"), 0);
    const auto preset = std::filesystem::temp_directory_path() / L"出品プレビュー.txt";
    WritePresetFile(preset, values);
    const testing::Output preview =
        testing::Run(L"\"" + (testing::ProgramDirectory() / L"listoria-plan.exe").wstring() + L"\" \"" + preset.wstring() + L"\"");
    ASSERT_EQ(preview.exitCode, 0u);
    const std::vector<std::string> planLines = testing::SplitLines(preview.text);
    ASSERT_EQ(planLines, Lines(BuildTransferRun(values)));

    FakeBrowser browser;
    OtherWindow other;
    ASSERT_TRUE(other.TakeForeground());
    const std::optional<WindowId> page = FindListingPage(*desktop_);
    ASSERT_TRUE(page);
    EXPECT_EQ(PlayPlan(BuildTransferRun(ReadPresetFile(preset)), *desktop_, *page).result, PlayResult::Completed);
    const std::vector<std::string> expected = ExpectedRecording(planLines);
    EXPECT_EQ(browser.WaitForLines(expected.size(), 5s), expected);
    std::filesystem::remove(preset);
}

}  // namespace
}  // namespace listoria
