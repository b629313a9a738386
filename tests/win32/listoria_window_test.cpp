// The real listoria.exe, driven through its window from another process as a
// user would: controls at their places, the preset operations with their
// message boxes answered, and a transfer into the fake browser.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include "desktop/win32/wide_text.h"
#include "listing/listing_values.h"
#include "presets/preset_file.h"
#include "transfer/plan.h"
#include "ui/form_table.h"
#include "ui/preset_operations.h"
#include "win32/window_font.h"
#include "win32_test_support.h"

namespace listoria {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;
using testing::WaitUntil;
using ui::ControlKind;
using win32::Narrow;
using win32::Widen;

constexpr int kFirstControlId = 1000;  // the window's control identifiers: table row plus this
constexpr int kMessageBoxTextId = 0xFFFF;
// How long the program may take to answer or to get somewhere: generous, so
// that a loaded machine (Wine under load answers in seconds) fails nothing.
constexpr auto kWait = 30s;

std::string Text(HWND window) {
    wchar_t buffer[4096];
    DWORD_PTR n = 0;
    // Not SMTO_ABORTIFHUNG: a program busy starting up is not hung.
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                        static_cast<UINT>(std::chrono::milliseconds(kWait).count()), &n);
    return Narrow(std::wstring_view(buffer, n));
}

void SetText(HWND window, std::string_view utf8) {
    const std::wstring wide = Widen(utf8);
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Read and closed again: a file held open cannot be replaced or deleted on Windows.
std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64];
    return std::wstring(name, static_cast<std::size_t>(GetClassNameW(window, name, 64)));
}

// listoria.exe in a working directory of its own.
class Listoria {
public:
    explicit Listoria(const std::filesystem::path& directory) {
        std::wstring commandLine = L"\"" + (testing::ProgramDirectory() / L"listoria.exe").wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                            &process_))
            throw std::runtime_error("cannot start listoria.exe");
        WaitUntil([this] { return (window_ = FindOwn(L"TForm1")) != nullptr && IsWindowVisible(window_); }, 20s);
        if (!window_) throw std::runtime_error("listoria.exe shows no window");
    }
    ~Listoria() {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    HWND window() const { return window_; }

    HWND Control(std::string_view name) const {
        const ui::ControlSpec* spec = ui::FindControl(name);
        const int id = kFirstControlId + static_cast<int>(spec - ui::FormTable().data());
        struct Search {
            int id;
            HWND found;
        } search{id, nullptr};
        EnumChildWindows(
            window_,
            [](HWND child, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                if (GetDlgCtrlID(child) != s->id) return TRUE;
                s->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // A click as the user makes it; posted, so that a message box it opens
    // does not hold up the test.
    void Click(std::string_view name) const { PostMessageW(Control(name), BM_CLICK, 0, 0); }

    // The user picks an item of a drop-down list.
    void Pick(std::string_view name, int index) const {
        const HWND combo = Control(name);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    }

    std::vector<std::string> Items(std::string_view name) const {
        const HWND combo = Control(name);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t item[512];
            const auto n = SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            items.push_back(Narrow(std::wstring_view(item, n > 0 ? static_cast<std::size_t>(n) : 0)));
        }
        return items;
    }
    int Selected(std::string_view name) const { return static_cast<int>(SendMessageW(Control(name), CB_GETCURSEL, 0, 0)); }

    // The message box the program shows: its title and text; nullptr when
    // none comes up in time.
    HWND WaitForBox() const {
        HWND box = nullptr;
        WaitUntil([&] { return (box = FindOwn(L"#32770")) != nullptr && IsWindowVisible(box); }, 10s);
        return box;
    }
    // Answers the box with one of its buttons (IDOK, IDYES, IDNO) and waits until it is gone.
    static void Answer(HWND box, int button) {
        PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
        WaitUntil([box] { return !IsWindow(box); }, kWait);
    }
    // Expects one box with the text, answers it.
    void ExpectBox(std::string_view text, int button) const {
        const HWND box = WaitForBox();
        ASSERT_NE(box, nullptr) << "no message box for: " << text;
        EXPECT_EQ(Text(box), "listoria") << "the program file's name";
        EXPECT_EQ(Text(GetDlgItem(box, kMessageBoxTextId)), text);
        Answer(box, button);
    }

private:
    HWND FindOwn(const wchar_t* className) const {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, className, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == process_.dwProcessId) return window;
        }
        return nullptr;
    }

    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// A fresh working directory with an empty "list".
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (L"listoria-window-" + std::to_wstring(GetTickCount64()));
        std::filesystem::create_directories(dir_ / L"list");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

TEST_F(WindowTest, ControlsAtTheirDesignedPlacesInTabOrder) {
    Listoria program(dir_);
    const HWND form = program.window();
    EXPECT_EQ(Text(form), ui::kWindow.caption);
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "maximising is not offered";
    EXPECT_FALSE(style & WS_THICKFRAME) << "the border is fixed";
    RECT client{}, frame{};
    GetClientRect(form, &client);
    GetWindowRect(form, &frame);
    EXPECT_EQ(client.right, ui::kWindow.width);
    EXPECT_EQ(client.bottom, ui::kWindow.height);
    EXPECT_EQ(frame.left, ui::kWindow.left);
    EXPECT_EQ(frame.top, ui::kWindow.top);
    // The program file's icon (the first in the file) is 32 x 32, the window's 19 x 19.
    const HMODULE exe = LoadLibraryExW((testing::ProgramDirectory() / L"listoria.exe").c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    for (auto [id, size] : {std::pair{1, 32}, std::pair{2, 19}}) {
        const auto icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
        ICONINFO info{};
        ASSERT_TRUE(icon && GetIconInfo(icon, &info)) << "icon " << id;
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(exe);

    for (const ui::ControlSpec& spec : ui::FormTable()) {
        SCOPED_TRACE(std::string(spec.name));
        const HWND control = program.Control(spec.name);
        ASSERT_NE(control, nullptr);
        const HWND parent = GetParent(control);
        EXPECT_EQ(parent, spec.parent.empty() ? form : program.Control(spec.parent));
        RECT rect{};
        GetWindowRect(control, &rect);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, spec.left);
        EXPECT_EQ(rect.top, spec.top);
        const bool label = spec.kind == ControlKind::Label || spec.kind == ControlKind::Note || spec.kind == ControlKind::Link;
        if (label) {
            EXPECT_GE(rect.right - rect.left, spec.width) << "a label shows its whole text";
            EXPECT_EQ(Text(control), spec.text);
        } else {  // a closed drop-down list is as high as its shown field
            EXPECT_EQ(rect.right - rect.left, spec.width);
            EXPECT_EQ(rect.bottom - rect.top, spec.height);
        }
        const std::wstring className = ClassOf(control);
        switch (spec.kind) {
        case ControlKind::Edit:
        case ControlKind::Memo: EXPECT_EQ(className, L"Edit"); break;
        case ControlKind::Combo: EXPECT_EQ(className, L"ComboBox"); break;
        case ControlKind::Check:
        case ControlKind::Radio:
        case ControlKind::Group:
        case ControlKind::Button: EXPECT_EQ(className, L"Button"); break;
        case ControlKind::Label:
        case ControlKind::Note:
        case ControlKind::Link: EXPECT_EQ(className, L"Static"); break;
        case ControlKind::Panel: break;
        }
        if (spec.kind == ControlKind::Group || spec.kind == ControlKind::Button) {
            EXPECT_EQ(Text(control), spec.text);
        }
    }

    // The focus starts in con1; Tab walks the table's stops in order, a radio
    // group being one stop (its first button while none is checked is the
    // button the group shows checked: con15 and con15_2 start at their first).
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui));
    EXPECT_EQ(gui.hwndFocus, program.Control("con1"));
    std::vector<HWND> expected;
    for (const ui::ControlSpec& spec : ui::FormTable()) {
        if (!ui::IsTabStop(spec.kind)) continue;
        const HWND control = program.Control(spec.name);
        expected.push_back(spec.kind == ControlKind::Radio ? GetWindow(control, GW_CHILD) : control);
    }
    std::vector<HWND> walked{expected.front()};
    for (std::size_t i = 1; i < expected.size(); ++i) walked.push_back(GetNextDlgTabItem(form, walked.back(), FALSE));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(GetNextDlgTabItem(form, walked.back(), FALSE), expected.front()) << "and round again";

    // Real Tab presses: the description box passes the focus on rather than
    // taking a tab character, and Shift+Tab goes back.
    const auto focus = [&] {
        GUITHREADINFO now{};
        now.cbSize = sizeof now;
        GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &now);
        return now.hwndFocus;
    };
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == form; }, kWait));
    const auto press = [](std::initializer_list<BYTE> keys) {
        for (BYTE key : keys) keybd_event(key, 0, 0, 0);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) keybd_event(*key, 0, KEYEVENTF_KEYUP, 0);
    };
    press({VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return focus() == program.Control("con2"); }, 3s));
    press({VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return focus() == program.Control("con3"); }, 3s));
    EXPECT_EQ(Text(program.Control("con2")), "") << "no tab typed into the description";
    press({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return focus() == program.Control("con2"); }, 3s));
    press({VK_RETURN});  // Enter starts a new line there
    EXPECT_TRUE(WaitUntil([&] { return Text(program.Control("con2")) == "\r\n"; }, 3s));
    EXPECT_EQ(focus(), program.Control("con2"));
}

// Wine's replacements of the designed face (tests/win32/wine-session maps it
// onto IPA P Gothic), taken away while this lives, as in a prefix nobody set up.
class DesignedFaceUnreplaced {
public:
    DesignedFaceUnreplaced() {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        for (const wchar_t* name : {L"ＭＳ Ｐゴシック", L"MS PGothic"}) {
            wchar_t value[LF_FACESIZE]{};
            DWORD size = sizeof value;
            if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
                continue;
            saved_.emplace_back(name, value);
            RegDeleteValueW(key_, name);
        }
    }
    ~DesignedFaceUnreplaced() {
        for (const auto& [name, value] : saved_)
            RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (key_) RegCloseKey(key_);
    }
    DesignedFaceUnreplaced(const DesignedFaceUnreplaced&) = delete;
    DesignedFaceUnreplaced& operator=(const DesignedFaceUnreplaced&) = delete;

private:
    static constexpr wchar_t kKey[] = L"Software\\Wine\\Fonts\\Replacements";
    HKEY key_ = nullptr;
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

RECT RectIn(HWND control, HWND parent) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Every caption shows whole, as in the Qt window: each label (sized to its
// text) lies inside its parent and touches no other control there, and each
// radio button's text fits beside its mark. Checked with the designed face as
// the test session maps it, and without that mapping, where the program picks
// its stand-in itself.
TEST_F(WindowTest, EveryCaptionShowsWhole) {
    for (const bool unreplaced : {false, true}) {
        SCOPED_TRACE(unreplaced ? "no replacement for the designed face" : "the designed face replaced");
        std::optional<DesignedFaceUnreplaced> unreplace;
        if (unreplaced) unreplace.emplace();

        Listoria program(dir_);
        const auto table = ui::FormTable();
        for (const ui::ControlSpec& spec : table) {
            if (spec.kind != ControlKind::Label && spec.kind != ControlKind::Note && spec.kind != ControlKind::Link)
                continue;
            SCOPED_TRACE(std::string(spec.name) + " \"" + std::string(spec.text) + "\"");
            const HWND label = program.Control(spec.name);
            const HWND parent = GetParent(label);
            const RECT rect = RectIn(label, parent);
            RECT client{};
            GetClientRect(parent, &client);
            EXPECT_LE(rect.right, client.right) << "past its parent's edge";
            EXPECT_LE(rect.bottom, client.bottom) << "past its parent's edge";
            for (const ui::ControlSpec& other : table) {
                if (other.name == spec.name || other.parent != spec.parent) continue;
                const RECT otherRect = RectIn(program.Control(other.name), parent);
                RECT overlap{};
                EXPECT_FALSE(IntersectRect(&overlap, &rect, &otherRect)) << "runs into " << other.name;
            }
        }
        // The radio texts, measured here in the window's face (this process keeps
        // the mapping it started with, which names the program's stand-in too).
        HDC dc = GetDC(nullptr);
        const HFONT font = win32::CreateWindowFont(false);
        const HGDIOBJ previous = SelectObject(dc, font);
        const int mark = GetSystemMetrics(SM_CXMENUCHECK) + 4;  // the round mark and the gap after it
        for (const ui::ControlSpec& spec : table) {
            if (spec.kind != ControlKind::Radio) continue;
            const ValueSpec* value = FindValue(spec.name);
            ASSERT_NE(value, nullptr);
            for (std::size_t i = 0; i < value->items.size(); ++i) {
                const std::wstring text = Widen(value->items[i]);
                SCOPED_TRACE(std::string(spec.name) + " \"" + std::string(value->items[i]) + "\"");
                const HWND button = GetDlgItem(program.Control(spec.name), static_cast<int>(i) + 1);
                ASSERT_NE(button, nullptr);
                RECT rect{};
                GetClientRect(button, &rect);
                SIZE extent{};
                GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
                EXPECT_LE(mark + extent.cx, rect.right) << "cut off at the group's edge";
            }
        }
        SelectObject(dc, previous);
        DeleteObject(font);
        ReleaseDC(nullptr, dc);
    }
}

// Save as a new preset, save over it after the question, load it back after
// an edit, delete it after the question; and a preset written on another
// system is listed at the next start.
TEST_F(WindowTest, PresetSavedListedLoadedAndDeleted) {
    ListingValues values;
    values.SetText(ValueIndex("con1"), "ノートＰＣ～ 即決");
    values.SetText(ValueIndex("con2"), "一行目\r\n二行目");
    {
        Listoria program(dir_);
        EXPECT_TRUE(program.Items("now").empty());
        SetText(program.Control("con1"), values.Text("con1"));
        SetText(program.Control("con2"), values.Text("con2"));
        SetText(program.Control("settei_name"), "出品Ａ");
        program.Click("hozon");
        program.ExpectBox(ui::kPresetSaved, IDOK);
        const auto file = dir_ / L"list" / L"出品Ａ.txt";
        EXPECT_EQ(Bytes(file), EncodePreset(values)) << "code page 932, CR LF";
        EXPECT_EQ(program.Items("now"), std::vector<std::string>{"出品Ａ"});
        EXPECT_EQ(program.Selected("now"), -1);

        program.Click("hozon");
        program.ExpectBox(ui::kOverwriteQuestion, IDYES);
        program.ExpectBox(ui::kPresetSaved, IDOK);
        EXPECT_EQ(program.Items("now"), std::vector<std::string>{"出品Ａ"});

        SetText(program.Control("con1"), "別の値");
        SetText(program.Control("settei_name"), "");
        program.Pick("now", 0);
        EXPECT_TRUE(WaitUntil([&] { return Text(program.Control("con1")) == values.Text("con1"); }, kWait));
        EXPECT_EQ(Text(program.Control("con2")), values.Text("con2"));
        EXPECT_EQ(Text(program.Control("settei_name")), "出品Ａ");

        program.Click("delete");
        program.ExpectBox(ui::DeleteQuestion("出品Ａ"), IDNO);
        EXPECT_TRUE(std::filesystem::exists(file)) << "no: nothing changes";
        program.Click("delete");
        const HWND box = program.WaitForBox();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(WaitUntil([box] { return GetForegroundWindow() == box; }, kWait));
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_TRUE(WaitUntil([box] { return !IsWindow(box); }, kWait)) << "Esc answers the question";
        EXPECT_TRUE(std::filesystem::exists(file)) << "Esc is no";
        EXPECT_EQ(program.Items("now"), std::vector<std::string>{"出品Ａ"});
        program.Click("delete");
        program.ExpectBox(ui::DeleteQuestion("出品Ａ"), IDYES);
        EXPECT_TRUE(WaitUntil([&] { return program.Items("now").empty(); }, kWait));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(Text(program.Control("settei_name")), "");
        program.Click("delete");
        program.ExpectBox(ui::kNoPresetSelected, IDOK);
    }
    std::filesystem::copy_file(std::filesystem::path(LISTORIA_TEST_DATA) / "windows_written.txt",
                               dir_ / L"list" / L"中古ＰＣ.txt");
    Listoria program(dir_);
    EXPECT_EQ(program.Items("now"), std::vector<std::string>{"中古ＰＣ"});
    program.Pick("now", 0);
    const ListingValues written = ReadPresetFile(std::filesystem::path(LISTORIA_TEST_DATA) / "windows_written.txt");
    EXPECT_TRUE(WaitUntil([&] { return Text(program.Control("con1")) == written.Text("con1"); }, kWait));
    EXPECT_EQ(Text(program.Control("con2")), written.Text("con2"));
}

// The transfer button with no listing page open: the not-found box, and the
// next press works the same.
TEST_F(WindowTest, TransferWithoutThePageShowsTheNotFoundBox) {
    Listoria program(dir_);
    for (int press = 0; press < 2; ++press) {
        program.Click("Button1");
        program.ExpectBox(kListingPageNotFound, IDOK);
    }
}

// A preset picked in the window and sent with the transfer button reaches the
// browser as the preview tool prints it. A second press right after the first
// is handled once the first run is over: two whole runs, one after the other.
// When the program has been closed, the run's last text is still on the
// clipboard.
TEST_F(WindowTest, TransferFromTheWindowMatchesThePreviewTool) {
    ListingValues values = ReadPresetFile(std::filesystem::path(LISTORIA_TEST_DATA) / "windows_written.txt");
    values.SetIndex(ValueIndex("sleep_time"), 0);  // the fastest speed keeps the test short
    const auto preset = dir_ / L"list" / L"速い.txt";
    WritePresetFile(preset, values);
    const testing::Output preview = testing::Run(
        L"\"" + (testing::ProgramDirectory() / L"listoria-plan.exe").wstring() + L"\" \"" + preset.wstring() + L"\"");
    ASSERT_EQ(preview.exitCode, 0u);
    const std::vector<std::string> expected = testing::ExpectedRecording(testing::SplitLines(preview.text));

    FakeBrowser browser;
    std::optional<Listoria> program(std::in_place, dir_);
    program->Pick("now", 0);
    ASSERT_TRUE(WaitUntil([&] { return Text(program->Control("settei_name")) == "速い"; }, kWait));
    program->Click("Button1");
    program->Click("Button1");
    // The second run finds the browser already in front and maximised.
    std::vector<std::string> twice = expected;
    for (const std::string& line : expected)
        if (line != "activate" && line != "maximise") twice.push_back(line);
    EXPECT_EQ(browser.WaitForLines(twice.size(), 90s), twice);

    program.reset();
    std::string lastClip;
    for (const std::string& line : testing::SplitLines(preview.text))
        if (line.rfind("clip ", 0) == 0) lastClip = line;
    ASSERT_TRUE(WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2s));
    std::string left = "(no text)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        left = FormatAction(Action::Clipboard(Narrow(static_cast<const wchar_t*>(GlobalLock(data)))));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(left, lastClip);
}

}  // namespace
}  // namespace listoria
