#include "presets/cp932.h"

#include <windows.h>

namespace listoria {
namespace {

constexpr UINT kCodePage932 = 932;

// Strict conversions: MB_ERR_INVALID_CHARS refuses bytes that are not valid
// in the source, and WC_NO_BEST_FIT_CHARS with the used-default flag refuses
// characters the target cannot hold, so nothing is replaced on the way.
std::optional<std::wstring> ToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n) != n)
        return std::nullopt;
    return wide;
}

std::optional<std::string> FromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    // CP_UTF8 takes neither flag nor default-character pointer.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), n, nullptr, usedDefaultOut) != n ||
        usedDefault)
        return std::nullopt;
    return bytes;
}

// Windows maps the single bytes 0x80, 0xA0 and 0xFD to 0xFF onto U+0080 and
// U+F8F0 to U+F8F3; the Linux build (glibc) holds them invalid. Refusing them
// here too keeps both builds reading and writing the same files.
bool HasWindowsOnlyCharacter(std::wstring_view wide) {
    for (wchar_t c : wide)
        if (c == 0x0080 || (c >= 0xF8F0 && c <= 0xF8F3)) return true;
    return false;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    const std::optional<std::wstring> wide = ToWide(CP_UTF8, utf8);
    if (!wide || HasWindowsOnlyCharacter(*wide)) return std::nullopt;
    std::optional<std::string> cp932 = FromWide(kCodePage932, *wide);
    // The table folds a few characters one way onto others (the NEC and IBM
    // duplicates); only text that reads back the same counts.
    if (cp932 && ToWide(kCodePage932, *cp932) != wide) return std::nullopt;
    return cp932;
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
    const std::optional<std::wstring> wide = ToWide(kCodePage932, cp932);
    if (!wide || HasWindowsOnlyCharacter(*wide)) return std::nullopt;
    return FromWide(CP_UTF8, *wide);
}

}  // namespace listoria
