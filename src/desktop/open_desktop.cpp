#include "desktop/open_desktop.h"

#include <cstdlib>

#include "desktop/kwin/kwin_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"

namespace listoria {

std::unique_ptr<Desktop> OpenDesktop(DesktopNotice* notice) {
    if (notice) *notice = DesktopNotice::Nothing;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        KWinAccess access;
        if (auto desktop = OpenKWinDesktop(nullptr, &access)) return desktop;
        if (access == KWinAccess::NotGranted) {
            // Browsers under XWayland are still reached through X11.
            if (notice) *notice = DesktopNotice::KWinGrantMissing;
        } else if (auto desktop = OpenWaylandDesktop()) {
            return desktop;
        }
    }
    return OpenX11Desktop();
}

}  // namespace listoria
