// The desktop on Windows: the windows listed with their whole titles read by
// the wide functions, keys by keybd_event, maximising by a window message, the click
// by a message to Internet Explorer's document or as the mouse's own in the
// other browsers' page, the clipboard served from a thread of its own. No
// Win32 type shows here.
#pragma once

#include <memory>
#include <optional>

#include "desktop/desktop.h"

namespace listoria {

// nullptr when the clipboard thread cannot be started. Keep one for the
// program's life.
std::unique_ptr<Desktop> OpenWin32Desktop();

// Screen pixels; right and bottom lie just outside.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct ScreenPoint {
    int x = 0, y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Where a click asked for at (x, y) of the browser window's own area (its
// client area, toolbars included, as the Linux desktops place it) goes in the
// page: that point while it lies inside the page, otherwise the nearest point
// inside it, kClickMargin pixels off its edges. nullopt when the page has no
// such point.
inline constexpr int kClickMargin = 8;
std::optional<ScreenPoint> PlaceClickInPage(const ScreenRect& windowArea, const ScreenRect& page, int x, int y);

}  // namespace listoria
