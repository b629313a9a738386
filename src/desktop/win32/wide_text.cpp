/*
 * Both directions work alike: ask Windows for the converted length, allocate exactly that, then
 * convert; the public functions only choose the code page.
 */
#include "desktop/win32/wide_text.h"

#include <windows.h>

namespace listoria::win32 {
namespace {

std::wstring ToWide(UINT codePage, std::string_view bytes) {
    // Windows treats a zero length as an error, so empty input returns before the call.
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    // With the length passed explicitly no terminator is counted: the UTF-8 bytes C3 A9 give n =
    // 1. A failure gives 0, hence an empty string.
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
    return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // The last two arguments must stay null: with CP_UTF8 the call fails otherwise.
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }
std::string Narrow(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }
// One UTF-16 unit may become two bytes: U+3042 gives 82 A0.
std::string ToCodePage932(std::wstring_view wide) { return FromWide(932, wide); }
std::wstring FromCodePage932(std::string_view bytes) { return ToWide(932, bytes); }

}  // namespace listoria::win32
