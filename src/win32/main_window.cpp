/*
 * Holds the program's window in native controls and reads or writes the listing and the presets
 * there on demand, with no second copy. The form table drives it: a row's number gives the
 * control's identifier, its name the key in controls_. Notifications from nested controls climb
 * through ContainerProc to WindowProc and Handle, where OnCommand turns identifier and code into a
 * handler call. Fonts must exist before the controls, and containers before their children. Worker
 * threads reach the window by message, once to run a transfer on this thread and once to be
 * released.
 */
#include "win32/main_window.h"

#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "desktop/win32/wide_text.h"
#include "desktop/win32/win32_desktop.h"
#include "listing/listing_values.h"
#include "ui/preset_operations.h"
#include "ui/run_handler.h"
#include "win32/message_boxes.h"
#include "win32/resources.h"
#include "win32/window_font.h"

// Assigned once the controls are built, and cleared by the destructor if it still points to that
// form.
TForm1* Form1 = nullptr;

namespace {

using listoria::ui::ControlKind;
using listoria::ui::ControlSpec;
using listoria::ui::kWindow;
using listoria::win32::Narrow;
using listoria::win32::Widen;

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kPanelClass[] = L"TPanel";
// There is no sizing border and no maximize box: the controls sit at fixed pixel positions, so the
// window keeps the size the constructor gives it.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr COLORREF kNavy = RGB(0, 0, 128);
// Drop-down lists: the shown field, and rows of 12 pixels, at most 8 at a time.
constexpr int kComboFieldItemHeight = 14;  // the field is this plus its 3-D edge: 20
constexpr int kComboRowHeight = 12;
constexpr int kComboVisibleRows = 8;
// The two buttons of a radio group share its frame below an empty caption
// line, as the classic radio group lays them out: 169 x 49 puts them at 13 and 29.
constexpr int kRadioLeft = 8, kRadioTop = 13, kRadioRowHeight = 16;

// The buffer needs room for the terminator, which the final length leaves out: "abc" gets 4
// characters, 3 are copied, and the text is cut to 3. An empty window text ends as an empty
// string.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Containers (the panel, group boxes, radio frames) pass their children's
// notifications and colour requests on to the window, which handles them all.
LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // The answer must go back to the sender: for the colour requests it is the brush the
        // control paints its background with.
        return SendMessageW(GetAncestor(window, GA_ROOT), message, wParam, lParam);
    }
    // Group boxes and radio frames were subclassed and have their former procedure stored here.
    // The panel has this procedure from its class and stores nothing, so it gets the default one.
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return original ? CallWindowProcW(original, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

// Link labels show a hand over them.
LRESULT CALLBACK LinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the cursor handling; passing the message on would let the class cursor replace
        // the hand.
        return TRUE;
    }
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return CallWindowProcW(original, window, message, wParam, lParam);
}

// The description box takes Enter for a new line but lets Tab move the focus
// on, as the window's other controls do.
LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = CallWindowProcW(original, window, message, wParam, lParam);
    // For this message wParam is the key being asked about. Only Tab loses the two flags, so the
    // dialog handling moves the focus, while Enter still reaches the edit control.
    if (message == WM_GETDLGCODE && wParam == VK_TAB) result &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

// Keeps the former procedure in the control's GWLP_USERDATA, where the new one looks it up. Use it
// once per control: a second call would store the first replacement there, which would then find
// itself as its own original and call itself without end.
void Subclass(HWND window, WNDPROC proc) {
    const auto original = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    SetWindowLongPtrW(window, GWLP_USERDATA, original);
}

void RegisterClasses() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = TForm1::WindowProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour number plus one, so that colour number 0 differs
    // from no brush.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    form.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, 0, 0, 0));
    form.hIconSm = form.hIcon;
    RegisterClassExW(&form);

    // The copy keeps the cursor and the background, so a panel blends into the window; only the
    // procedure, the name and the icons differ.
    WNDCLASSEXW panel = form;
    panel.lpfnWndProc = ContainerProc;
    panel.lpszClassName = kPanelClass;
    panel.hIcon = panel.hIconSm = nullptr;
    RegisterClassExW(&panel);
}

}  // namespace

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // This message brings the pointer that the constructor passed as the last argument of
    // CreateWindowExW. Storing it here lets Handle serve the messages sent while that call is
    // still running; earlier ones find no form and get the default treatment.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

TForm1::TForm1() {
    RegisterClasses();
    RECT frame{0, 0, kWindow.width, kWindow.height};
    // The designed width and height are those of the client area, so the frame and caption are
    // added around them before the window is created.
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, WS_EX_CONTROLPARENT);
    CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, Widen(kWindow.caption).c_str(), kFormStyle, kWindow.left,
                    kWindow.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                    GetModuleHandleW(nullptr), this);
    // WindowProc has set window_ during the creation, so the return value is not needed; null
    // means that no window came to be.
    if (!window_) throw std::runtime_error("cannot create the main window");
    // The window's own picture, also on its taskbar button.
    const auto icon = reinterpret_cast<LPARAM>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, 0, 0, 0));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, icon);
    SendMessageW(window_, WM_SETICON, ICON_BIG, icon);

    // Both fonts are needed by BuildControls, which measures the labels with them and hands them
    // to the controls.
    font_ = listoria::win32::CreateWindowFont(false);
    linkFont_ = listoria::win32::CreateWindowFont(true);
    BuildControls();
    Form1 = this;
    // Runs last because it works through the Form interface, which needs every control in place.
    FormCreate();
}

TForm1::~TForm1() {
    // WM_DESTROY sets window_ to null, so a window the user has already closed is not destroyed
    // twice. The fonts go only after the controls that use them.
    if (window_) DestroyWindow(window_);
    workers_.clear();  // their threads have ended or end now: the window is gone
    if (font_) DeleteObject(font_);
    if (linkFont_) DeleteObject(linkFont_);
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(Control("con1"));
}

// Gives null for an unknown name. A radio group's name finds its frame; its buttons are stored as
// the name with "#0" and "#1" added.
HWND TForm1::Control(std::string_view name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

const ControlSpec* TForm1::SpecOf(HWND control) const {
    // Undoes the numbering of BuildControls: identifier 1003 is row 3. Radio buttons are numbered
    // from 1, so the first gives row -999 and has no spec.
    const int row = GetDlgCtrlID(control) - kFirstControlId;
    const auto table = listoria::ui::FormTable();
    return row >= 0 && row < static_cast<int>(table.size()) ? &table[static_cast<std::size_t>(row)] : nullptr;
}

// Makes each table row a control in three steps: choose class, styles and size by kind, create it
// and register its name, then do what needs an existing window, such as limits, items and
// subclassing.
void TForm1::BuildControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto table = listoria::ui::FormTable();
    // Needed only to measure label texts; its first font is put back before the release.
    HDC dc = GetDC(window_);
    const HGDIOBJ previousFont = SelectObject(dc, font_);

    // The table is in tab order with each container before its children, and
    // windows created one after another are visited by Tab in that order.
    for (std::size_t row = 0; row < table.size(); ++row) {
        const ControlSpec& spec = table[row];
        // The parent is looked up among the controls made so far. A child placed before its
        // container in the table would get a null parent, and its creation would fail.
        const HWND parent = spec.parent.empty() ? window_ : Control(spec.parent);
        // Null for rows that carry no listing value, so the uses below test it first.
        const listoria::ValueSpec* value = listoria::FindValue(spec.name);
        const std::wstring text = Widen(spec.text);
        // For a child window the menu argument carries the identifier: row 3 becomes 1003.
        const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(row)));
        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        int width = spec.width, height = spec.height;
        switch (spec.kind) {
        case ControlKind::Panel:
            className = kPanelClass;
            exStyle = WS_EX_CONTROLPARENT;
            break;
        case ControlKind::Edit:
            className = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Memo:
            // Wraps at its width; Enter starts a line, Tab moves the focus on.
            className = L"EDIT";
            style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Check:
            className = L"BUTTON";
            style |= WS_TABSTOP | BS_AUTOCHECKBOX;
            break;
        case ControlKind::Combo:
            className = L"COMBOBOX";
            style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
            // A combo box's height includes its opened list: 8 rows of 12 pixels and 2 more add 98
            // to the designed height. The closed field gets its height from the item height set
            // below.
            height = spec.height + kComboVisibleRows * kComboRowHeight + 2;
            break;
        case ControlKind::Radio:
        case ControlKind::Group:
            className = L"BUTTON";
            style |= BS_GROUPBOX;
            // Lets Tab step into the frame and reach the controls inside it.
            exStyle = WS_EX_CONTROLPARENT | WS_EX_TRANSPARENT;
            break;
        case ControlKind::Button:
            className = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case ControlKind::Label:
        case ControlKind::Note:
        case ControlKind::Link: {
            // An ampersand in the text is shown as it is. Links also need SS_NOTIFY, without which
            // a static control reports no clicks and OnCommand would never see them.
            style |= SS_LEFT | SS_NOPREFIX | (spec.kind == ControlKind::Link ? SS_NOTIFY : 0);
            // Labels size themselves to their one line of text; the stand-in
            // for the designed font may need a pixel more than designed.
            SIZE extent{};
            SelectObject(dc, spec.kind == ControlKind::Link ? linkFont_ : font_);
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            // Only ever grows: a label designed 60 wide whose text measures 63 becomes 63, while a
            // shorter text keeps the 60.
            width = std::max(width, static_cast<int>(extent.cx));
            height = std::max(height, static_cast<int>(extent.cy));
            break;
        }
        }
        const HWND control = CreateWindowExW(exStyle, className, text.c_str(), style, spec.left, spec.top, width,
                                             height, parent, id, instance, nullptr);
        if (!control) throw std::runtime_error("cannot create a control");
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(spec.kind == ControlKind::Link ? linkFont_ : font_),
                     FALSE);
        controls_.emplace(std::string(spec.name), control);

        switch (spec.kind) {
        case ControlKind::Panel:
            break;
        case ControlKind::Edit:
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit
            break;
        case ControlKind::Memo:
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
            Subclass(control, MemoProc);
            break;
        case ControlKind::Combo:
            // Item -1 is the closed field; item 0 stands for the rows of the list, which share one
            // height.
            SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kComboFieldItemHeight);
            SendMessageW(control, CB_SETITEMHEIGHT, 0, kComboRowHeight);
            // Added in the table's order, so a row's position in the list equals the index that
            // Listing and SetListing exchange.
            if (value)
                for (std::string_view item : value->items)
                    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
            break;
        case ControlKind::Radio: {
            // The buttons are children of this frame, so their messages reach the window only
            // through ContainerProc.
            Subclass(control, ContainerProc);
            for (int i = 0; value && i < static_cast<int>(value->items.size()); ++i) {
                // The first button opens the group: one Tab stop, arrows between the two.
                const DWORD buttonStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
                // Identifiers 1 and 2 lie below kFirstControlId, so OnCommand ignores clicks on
                // them; the choice is read from the buttons when the listing is needed.
                const HWND button = CreateWindowExW(
                    0, L"BUTTON", Widen(value->items[static_cast<std::size_t>(i)]).c_str(), buttonStyle, kRadioLeft,
                    kRadioTop + i * kRadioRowHeight, spec.width - 10, kRadioRowHeight, control,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, nullptr);
                SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
                // Listing and SetListing build the same key to find the button, so the three must
                // change together.
                controls_.emplace(std::string(spec.name) + "#" + std::to_string(i), button);
            }
            break;
        }
        case ControlKind::Group:
            Subclass(control, ContainerProc);
            break;
        case ControlKind::Link:
            Subclass(control, LinkProc);
            break;
        default:
            break;
        }
    }
    SelectObject(dc, previousFont);
    ReleaseDC(window_, dc);

    SetListing(listoria::ListingValues{});  // every value at its starting value
    // No preset is selected at the start.
    SendMessageW(Control("now"), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// Reads every value afresh from its control. The position in kValueTable is the value's index in
// the result, and each name in that table must also be a control's name.
listoria::ListingValues TForm1::Listing() const {
    listoria::ListingValues values;
    for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i) {
        const listoria::ValueSpec& spec = listoria::kValueTable[i];
        const HWND control = Control(spec.name);
        switch (spec.kind) {
        case listoria::ValueKind::Text:
        case listoria::ValueKind::MultiLineText:  // the edit control keeps CR LF itself
            values.SetText(i, Narrow(WindowText(control)));
            break;
        case listoria::ValueKind::Flag:
            values.SetFlag(i, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
            break;
        case listoria::ValueKind::Choice:
            // CB_GETCURSEL gives -1 when nothing is selected, the same mark the listing uses for
            // no choice.
            values.SetIndex(i, static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
            break;
        case listoria::ValueKind::Radio: {
            // Stays -1 when neither button is checked.
            int checked = -1;
            for (int b = 0; b < static_cast<int>(spec.items.size()); ++b)
                if (SendMessageW(Control(std::string(spec.name) + "#" + std::to_string(b)), BM_GETCHECK, 0, 0) == BST_CHECKED)
                    checked = b;
            values.SetIndex(i, checked);
            break;
        }
        }
    }
    return values;
}

// The counterpart of Listing, value by value over the same table, so a listing read from the
// window can be put back into it.
void TForm1::SetListing(const listoria::ListingValues& values) {
    for (std::size_t i = 0; i < listoria::kValueTable.size(); ++i) {
        const listoria::ValueSpec& spec = listoria::kValueTable[i];
        const HWND control = Control(spec.name);
        switch (spec.kind) {
        case listoria::ValueKind::Text:
        case listoria::ValueKind::MultiLineText:
            SetWindowTextW(control, Widen(values.Text(i)).c_str());
            break;
        case listoria::ValueKind::Flag:
            SendMessageW(control, BM_SETCHECK, values.Flag(i) ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case listoria::ValueKind::Choice:
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(values.Index(i)), 0);  // -1: none
            break;
        case listoria::ValueKind::Radio:
            // Sets each button and not just the chosen one, which clears the former choice; an
            // index of -1 clears them all.
            for (int b = 0; b < static_cast<int>(spec.items.size()); ++b)
                SendMessageW(Control(std::string(spec.name) + "#" + std::to_string(b)), BM_SETCHECK,
                             values.Index(i) == b ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        }
    }
}

// The preset list lives in the combo box itself, so names and selection are collected from it, in
// the order shown.
listoria::ui::PresetList TForm1::Presets() const {
    const HWND now = Control("now");
    listoria::ui::PresetList presets;
    const int count = static_cast<int>(SendMessageW(now, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // The reported length leaves out the terminator that CB_GETLBTEXT also writes, hence one
        // more; the length it returns then cuts the terminator off.
        std::wstring item(static_cast<std::size_t>(SendMessageW(now, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(static_cast<std::size_t>(SendMessageW(now, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        presets.names.push_back(Narrow(item));
    }
    presets.selected = static_cast<int>(SendMessageW(now, CB_GETCURSEL, 0, 0));
    return presets;
}

void TForm1::SetPresets(const listoria::ui::PresetList& presets) {
    const HWND now = Control("now");
    SendMessageW(now, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : presets.names)
        SendMessageW(now, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
    // Must follow the adding, as the reset dropped the old selection and the index counts the new
    // names. Setting it this way sends no CBN_SELCHANGE, so nowChange does not run.
    SendMessageW(now, CB_SETCURSEL, static_cast<WPARAM>(presets.selected), 0);
}

std::string TForm1::PresetName() const { return Narrow(WindowText(Control("settei_name"))); }

void TForm1::SetPresetName(const std::string& name) { SetWindowTextW(Control("settei_name"), Widen(name).c_str()); }

void TForm1::Inform(std::string_view text) { InformBox(window_, text); }

bool TForm1::Confirm(std::string_view text) { return ConfirmBox(window_, text); }

void TForm1::ShowError(std::string_view text) { ErrorBox(window_, text); }

listoria::Desktop* TForm1::desktop() {
    // If opening gave null, the next call tries again.
    if (!desktop_) desktop_ = listoria::OpenWin32Desktop();
    return desktop_.get();
}

void TForm1::Run(const std::function<void()>& handler) { listoria::ui::RunHandler(*this, handler); }

void TForm1::OpenLink(std::string_view name) {
    // The result is dereferenced at once, so the name must be one in the form table.
    const std::string target = listoria::ui::LinkTarget(*listoria::ui::FindControl(name));
    ShellExecuteW(nullptr, nullptr, Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm1::ReleaseWorker(TMyThread* worker) {
    // A later press may have stored a newer worker here, which must stay; only a pointer to the
    // one about to be destroyed is cleared.
    if (transfer_thread == worker) transfer_thread = nullptr;
    std::erase_if(workers_, [worker](const std::unique_ptr<TMyThread>& w) { return w.get() == worker; });
}

// Name and code are tested together because the codes alone are ambiguous: BN_CLICKED and
// STN_CLICKED are both 0. Identifiers outside the table are dropped, among them the 2 that the
// dialog handling sends for Esc, so that key does not close the window.
void TForm1::OnCommand(int id, int code) {
    const auto table = listoria::ui::FormTable();
    const int row = id - kFirstControlId;
    if (row < 0 || row >= static_cast<int>(table.size())) return;
    const std::string_view name = table[static_cast<std::size_t>(row)].name;
    if (code == BN_CLICKED && name == "Button1") Button1Click();
    else if (code == BN_CLICKED && name == "hozon") hozonClick();
    else if (code == BN_CLICKED && name == "delete") deleteClick();
    else if (code == CBN_SELCHANGE && name == "now") nowChange();  // the user's choice only
    else if (code == STN_CLICKED && name == "yahoo_auction") yahoo_auctionClick();
    else if (code == STN_CLICKED && name == "mymail") mymailClick();
    else if (code == STN_CLICKED && name == "myurl") myurlClick();
}

LRESULT TForm1::OnControlColour(HDC dc, HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    const ControlSpec* spec = SpecOf(control);
    // Only notes and links get their own colours. Radio buttons ask with the same message, but
    // have no spec and fall through to the default.
    if (message == WM_CTLCOLORSTATIC && spec && (spec->kind == ControlKind::Note || spec->kind == ControlKind::Link)) {
        SetTextColor(dc, spec->kind == ControlKind::Note ? GetSysColor(COLOR_3DDKSHADOW) : kNavy);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        // The control fills its background with this brush, so it has to match the text background
        // set above. It belongs to the system and must not be deleted.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Messages that are fully dealt with return 0; the others, WM_ACTIVATE included, go on to the
// default procedure.
LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return OnControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message, wParam, lParam);
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) FormActivate();
        break;
    case kRunTransfer:
        // The worker sent this and waits until it returns, while the transfer runs here on the
        // window's thread, where the controls can be used directly.
        Run([lParam] { reinterpret_cast<TMyThread*>(lParam)->TransferListing(); });
        return 0;
    case kWorkerFinished:
        // Destroys the worker, so its pointer is not to be used after this.
        ReleaseWorker(reinterpret_cast<TMyThread*>(lParam));
        return 0;
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Keeps the destructor from destroying the window again and tells the message loop to stop
        // passing messages to IsDialogMessageW for it.
        window_ = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
