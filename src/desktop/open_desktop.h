// Choosing the desktop a transfer types into.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

// In a Wayland session whose compositor offers other clients' windows, virtual
// input and the clipboard (the wlroots family), the Wayland desktop; otherwise
// the X11 one (an X11 session, or XWayland under GNOME and KDE). nullptr when
// neither can be opened.
std::unique_ptr<Desktop> OpenDesktop();

}  // namespace listoria
