// The window's font: the designed face at the designed pixel height.
#pragma once

#include <windows.h>

#include <string>

namespace listoria::win32 {

// ＭＳ Ｐゴシック (under its Japanese or its English name) where the system has
// it, else IPA P Gothic, the proportional face the Qt window stands in with.
// A face the system lacks is not left to the font mapper: for the Japanese
// character set it may give a fixed-pitch face (Wine gives IPA Gothic), whose
// wider kana push captions past their neighbours and out of their frames.
std::wstring WindowFontFace();

// A new font of that face, 12 pixels high (9 points at 96 DPI), Shift-JIS
// character set; underlined for the link labels. The caller deletes it.
HFONT CreateWindowFont(bool underline);

}  // namespace listoria::win32
