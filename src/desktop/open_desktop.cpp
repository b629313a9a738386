/*
 * Picks a desktop by trying the candidates in turn: GNOME, KWin, the general Wayland one, and X11
 * as the last resort. The access results of the GNOME and KWin openers, together with the
 * session's environment variables, decide whether a failure moves on to the next candidate or goes
 * straight to X11 with a notice. The chosen desktop is then handed over to a ReadingDesktop that
 * wraps it.
 */
#include "desktop/open_desktop.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/atspi/reading_desktop.h"
#include "desktop/atspi/bus_launcher.h"
#include "desktop/gnome/gnome_desktop.h"
#include "desktop/kwin/kwin_desktop.h"
#include "desktop/wayland/wayland_desktop.h"
#include "desktop/x11/x11_desktop.h"

namespace listoria {

namespace {

// A variable set to the empty string counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "GNOME-Classic:GNOME").
bool InGnomeOnWayland() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    bool gnome = false;
    // For "ubuntu:GNOME" the first pass compares "ubuntu" and leaves "GNOME"; the second finds no
    // colon, compares all that is left and empties rest, which ends the loop. Entries must match
    // whole: "GNOME-Classic" alone does not count.
    for (std::string_view rest = desktops; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == "GNOME") gnome = true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return gnome && (Set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0));
}

std::string OwnExecutable() {
    // With the error code a failed read gives an empty path instead of throwing, and
    // GnomeRefusalNotice then answers GnomeProgramNotInstalled.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

}  // namespace

DesktopNotice GnomeRefusalNotice(std::string_view executable) {
    // Linux adds " (deleted)" to the link's target once the running file has been unlinked or
    // replaced by a rename.
    return executable == "/usr/bin/listoria (deleted)" ? DesktopNotice::GnomeProgramReplaced
                                                       : DesktopNotice::GnomeProgramNotInstalled;
}

namespace {

// The desktop that finds the window and types.
std::unique_ptr<Desktop> OpenTypingDesktop(DesktopNotice* notice) {
    if (notice) *notice = DesktopNotice::Nothing;
    // The extension answers only inside GNOME Shell, whichever way this
    // program reaches the display.
    GnomeAccess access = GnomeAccess::Missing;
    if (auto desktop = OpenGnomeDesktop(nullptr, &access)) return desktop;
    if (InGnomeOnWayland()) {
        // Browsers under XWayland are still reached through X11.
        if (notice)
            *notice = access == GnomeAccess::Refused ? GnomeRefusalNotice(OwnExecutable())
                                                     : DesktopNotice::GnomeExtensionMissing;
        return OpenX11Desktop();
    }
    if (Set("WAYLAND_DISPLAY")) {
        KWinAccess access;
        if (auto desktop = OpenKWinDesktop(nullptr, &access)) return desktop;
        // KWin withheld its protocols, so the general Wayland desktop is not tried. With NotKWin
        // it is, and X11 follows if that fails too.
        if (access == KWinAccess::NotGranted) {
            if (notice) *notice = DesktopNotice::KWinGrantMissing;
        } else if (auto desktop = OpenWaylandDesktop()) {
            return desktop;
        }
    }
    return OpenX11Desktop();
}

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(DesktopNotice* notice) {
    auto typing = OpenTypingDesktop(notice);
    if (!typing) return nullptr;
    return std::make_unique<atspi::ReadingDesktop>(std::move(typing));
}

bool SetPageReadingSwitch(bool on) { return atspi::SetAccessibilitySwitch(on); }

}  // namespace listoria
