// The desktop on a Wayland compositor that offers the wlroots protocols for
// other clients' windows (foreign toplevels), virtual input and the
// clipboard: sway, Hyprland, river, labwc, wayfire. No Wayland type shows here.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

// Connects to the compositor (nullptr: $WAYLAND_DISPLAY). nullptr when there
// is none or it lacks one of the protocols. Keep one for the program's life:
// the last pasted text is served only as long as it exists.
std::unique_ptr<Desktop> OpenWaylandDesktop(const char* displayName = nullptr);

}  // namespace listoria
