// Finding a top-level window by its whole title.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listoria::x11 {

// The window's title in UTF-8: _NET_WM_NAME, else WM_NAME converted from its
// encoding. nullopt when it has neither (or the window is gone).
std::optional<std::string> WindowTitle(Display* display, Window window);

// The application windows on the screen, topmost first: the window manager's
// client list when one runs, else the managed windows found in the tree (under
// their frames), else the mapped children of the root.
std::vector<Window> TopLevelWindows(Display* display);

// The window manager's _NET_SUPPORTED list, when a compliant one is running
// (checked through _NET_SUPPORTING_WM_CHECK, so a stale list left behind by a
// window manager that has exited is ignored).
std::vector<Atom> WindowManagerSupported(Display* display);

// A property's items (format 32) or bytes (format 8); empty if absent.
std::vector<unsigned long> ReadCardinals(Display* display, Window window, Atom property, Atom type);
std::optional<std::string> ReadBytes(Display* display, Window window, Atom property, Atom type);

}  // namespace listoria::x11
