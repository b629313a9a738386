/*
 * Shows UTF-8 text in modal message boxes captioned with a title derived from the running
 * program's path. The information, confirmation and error boxes all go through Show and differ in
 * their type flags. ConfirmBox also installs a thread hook while its box is open: ConfirmHook
 * swaps the box's window procedure for ConfirmBoxProc, which turns closing into No. The two share
 * a window property that holds the original procedure.
 */
#include "win32/message_boxes.h"

#include <cwctype>

#include "desktop/win32/wide_text.h"

using listoria::win32::Widen;

std::wstring ApplicationTitle(std::wstring_view programPath) {
    const std::size_t slash = programPath.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? programPath : programPath.substr(slash + 1));
    // Cuts at the first full stop, so "My.Tool.exe" gives "My"; without one, find returns npos and
    // the whole name stays.
    name = name.substr(0, name.find(L'.'));
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = static_cast<wchar_t>(std::towlower(name[i]));
    return name;
}

std::wstring ApplicationTitle() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return ApplicationTitle(std::wstring_view(path, n));
}

namespace {

int Show(HWND owner, std::string_view utf8, UINT type) {
    // Owned by the window, which takes no input while the box is open.
    return MessageBoxW(owner, Widen(utf8).c_str(), ApplicationTitle().c_str(), type | MB_SETFOREGROUND);
}

}  // namespace

void InformBox(HWND owner, std::string_view utf8) { Show(owner, utf8, MB_OK); }

// A yes/no message box ignores Esc and offers no close button; the
// confirmation takes Esc (and any other way of closing it) as "いいえ". A
// hook on this thread finds the box as it is activated and subclasses it.
HHOOK confirmHook = nullptr;

LRESULT CALLBACK ConfirmBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(GetPropW(box, L"ListoriaOriginalProc"));
    if ((message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE)
        return CallWindowProcW(original, box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    // The last message the box gets. The original procedure was read above, so the call below
    // still works once the property is gone.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(box, L"ListoriaOriginalProc");
    }
    return CallWindowProcW(original, box, message, wParam, lParam);
}

LRESULT CALLBACK ConfirmHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16];
        // #32770 is the system's dialog class. The property check keeps a second activation from
        // storing ConfirmBoxProc as its own original, which would recurse without end.
        if (GetClassNameW(box, className, 16) && std::wstring_view(className) == L"#32770" &&
            !GetPropW(box, L"ListoriaOriginalProc")) {
            SetPropW(box, L"ListoriaOriginalProc", reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
            SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ConfirmBoxProc));
        }
    }
    return CallNextHookEx(confirmHook, code, wParam, lParam);
}

bool ConfirmBox(HWND owner, std::string_view utf8) {
    // Must come before Show, which returns only once the box is closed. If it fails, the box still
    // appears, without the Esc handling.
    confirmHook = SetWindowsHookExW(WH_CBT, ConfirmHook, nullptr, GetCurrentThreadId());
    const int answer = Show(owner, utf8, MB_YESNO | MB_DEFBUTTON1);
    if (confirmHook) UnhookWindowsHookEx(confirmHook);
    confirmHook = nullptr;
    return answer == IDYES;
}

void ErrorBox(HWND owner, std::string_view utf8) { Show(owner, utf8, MB_OK | MB_ICONERROR); }
