// The desktop on an X11 display: EWMH window control, XTest input and a
// clipboard served from a thread of its own. No X11 type shows here.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

// Connects to the display (nullptr: $DISPLAY). nullptr when there is no
// display or it lacks the XTest extension. Keep one for the program's life:
// the last pasted text is served only as long as it exists.
std::unique_ptr<Desktop> OpenX11Desktop(const char* displayName = nullptr);

}  // namespace listoria
