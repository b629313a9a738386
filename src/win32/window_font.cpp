/*
 * Creates the window's font from the first installed face of a preference list, enumerating the
 * system's fonts anew for each font created.
 */
#include "win32/window_font.h"

#include <array>

#include "desktop/win32/wide_text.h"
#include "ui/form_table.h"

namespace listoria::win32 {
namespace {

bool SystemHasFace(HDC dc, const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // Copies at most 31 characters; the zeroed struct supplies the terminator.
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM lParam) -> int {
            *reinterpret_cast<bool*>(lParam) = true;
            // Zero ends the enumeration: one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

}  // namespace

std::wstring WindowFontFace() {
    const std::wstring designed = Widen(ui::kWindow.font_family);
    const std::array<std::wstring, 3> faces{designed, L"MS PGothic", L"IPAPGothic"};
    HDC dc = GetDC(nullptr);
    // Stays the result when no candidate is installed; the font mapper then picks a substitute.
    std::wstring chosen = designed;
    for (const std::wstring& face : faces) {
        if (SystemHasFace(dc, face)) {
            chosen = face;
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    return chosen;
}

HFONT CreateWindowFont(bool underline) {
    // A negative height sets the character height; a positive one would mean the cell height,
    // which includes internal leading.
    return CreateFontW(-ui::kWindow.font_pixels, 0, 0, 0, FW_NORMAL, FALSE, underline, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       WindowFontFace().c_str());
}

}  // namespace listoria::win32
