// Where a window's own area starts below the frame KWin reports for it. The
// window management protocol and KWin's getWindowInfo tell only the frame
// (and noBorder is false for a window that draws its own title bar); KWin's
// scripting knows both the frame and the client's buffer. A one-off script,
// loaded over D-Bus, reports the distance back to this process and is
// unloaded again: nothing of it stays in the session.
#pragma once

#include <optional>
#include <string>

namespace listoria::kwin {

// The pixels between the top of the frame and the window's own area: KWin's
// title bar, or 0 for a window KWin draws no frame around. Nothing when the
// session bus or KWin's scripting does not answer (within a second), and for
// an X11 window KWin frames (scripting tells its buffer as the frame).
std::optional<int> ClientAreaTop(const std::string& uuid);

}  // namespace listoria::kwin
