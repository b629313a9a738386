// Windows code page 932 (Shift-JIS as Windows writes it) <-> UTF-8: iconv on
// Linux, the system's own code page 932 table on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace listoria {

// nullopt when the input holds a character the target cannot represent or
// bytes that are not valid in the source encoding. Nothing is replaced: a
// character that code page 932 would only approximate (U+00A5 as the
// backslash, say) counts as not representable.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

}  // namespace listoria
