// Choosing the desktop a transfer types into.
#pragma once

#include <memory>
#include <string_view>

#include "desktop/desktop.h"

namespace listoria {

// What the seller should hear about the choice, once.
enum class DesktopNotice {
    Nothing,  // (not "None": a macro of Xlib)
    // A KWin session that withholds its window management and fake input
    // from this program: it was not installed through its package, or
    // runs from another path than the desktop entry's.
    KWinGrantMissing,
    // A GNOME session on Wayland where Listoria's Shell extension does not
    // answer: not installed, switched off, or installed since the login.
    GnomeExtensionMissing,
    // The extension answers but serves only the installed /usr/bin/listoria,
    // and this program was started from another path (a build, a copy).
    GnomeProgramNotInstalled,
    // The extension answers but refuses this installed program, whose file
    // an upgrade replaced while it ran (the extension loaded at the login
    // predates the one that serves such a program): a restart helps.
    GnomeProgramReplaced,
};

// Why the extension refused this program, from where its executable is
// (/proc/self/exe).
DesktopNotice GnomeRefusalNotice(std::string_view executable);

// In GNOME Shell with Listoria's extension switched on, the GNOME desktop;
// in a Wayland session on KWin that grants this program its protocols, the
// KWin desktop; on a compositor that offers other clients' windows, virtual
// input and the clipboard (the wlroots family), the Wayland desktop;
// otherwise the X11 one (an X11 session, or XWayland under GNOME and KDE).
// nullptr when none can be opened. notice (when given) tells why a KWin or
// GNOME session got the X11 desktop.
std::unique_ptr<Desktop> OpenDesktop(DesktopNotice* notice = nullptr);

// Turns the desktop's accessibility switch on or off outside a run (the
// seller's own choice); false where the session has none.
bool SetPageReadingSwitch(bool on);

}  // namespace listoria
