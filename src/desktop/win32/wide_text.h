// UTF-8 (the program's text) <-> UTF-16 (the wide Win32 functions) and code
// page 932 (for readers that only take ANSI text).
#pragma once

#include <string>
#include <string_view>

namespace listoria::win32 {

// Invalid UTF-8 becomes U+FFFD; nothing is dropped.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// Characters code page 932 lacks become '?', as Windows itself converts.
std::string ToCodePage932(std::wstring_view wide);
std::wstring FromCodePage932(std::string_view bytes);

}  // namespace listoria::win32
