#include "win32/message_boxes.h"

#include <cwctype>

#include "desktop/win32/wide_text.h"

using listoria::win32::Widen;

std::wstring ApplicationTitle(std::wstring_view programPath) {
    const std::size_t slash = programPath.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? programPath : programPath.substr(slash + 1));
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

bool ConfirmBox(HWND owner, std::string_view utf8) {
    return Show(owner, utf8, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

void ErrorBox(HWND owner, std::string_view utf8) { Show(owner, utf8, MB_OK | MB_ICONERROR); }
