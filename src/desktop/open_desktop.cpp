#include "desktop/open_desktop.h"

#include <cstdlib>

#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"

namespace listoria {

std::unique_ptr<Desktop> OpenDesktop() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        if (auto desktop = OpenWaylandDesktop()) return desktop;
    }
    return OpenX11Desktop();
}

}  // namespace listoria
