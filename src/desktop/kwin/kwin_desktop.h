// The desktop on KWin (KDE Plasma) under Wayland: its window management
// protocol for other clients' windows, its fake input for keys and the click,
// and the data-control clipboard. KWin offers the first two only to a program
// a desktop entry grants them (X-KDE-Wayland-Interfaces, Exec= its absolute
// path). No Wayland type shows here.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

enum class KWinAccess {
    Granted,     // the desktop is open
    NotKWin,     // no compositor, or not KWin
    NotGranted,  // KWin, but it withholds its window management or fake input
};

// Connects to the compositor (nullptr: $WAYLAND_DISPLAY); nullptr unless
// access (when given) is Granted. Keep one for the program's life: the last
// pasted text is served only as long as it exists.
std::unique_ptr<Desktop> OpenKWinDesktop(const char* displayName = nullptr, KWinAccess* access = nullptr);

}  // namespace listoria
