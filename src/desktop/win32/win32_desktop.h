// The desktop on Windows: the browser found by its exact title with the wide
// functions, keys by keybd_event, the click and maximising by window
// messages, the clipboard served from a thread of its own. No Win32 type
// shows here.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

// nullptr when the clipboard thread cannot be started. Keep one for the
// program's life.
std::unique_ptr<Desktop> OpenWin32Desktop();

}  // namespace listoria
