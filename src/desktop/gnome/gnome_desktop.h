// The desktop on GNOME: GNOME Shell gives ordinary clients no way to see,
// raise or type into other clients' windows, so Listoria's own Shell
// extension (data/gnome-shell/) does it and answers on the session bus
// (io.github.listoria.Shell1, described in the extension's folder). The
// extension serves only the installed program (and tests' programs named in
// their copy of its folder), and only after the seller allowed it in the
// Shell's own dialog. No D-Bus type shows here.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace listoria {

enum class GnomeAccess {
    Served,   // the desktop is open
    Missing,  // no session bus, or no extension on it (not installed, switched off, not loaded yet)
    Refused,  // the extension answers but serves another program path
};

// Connects to the session bus (busAddress, or the session's own when
// nullptr); nullptr unless access (when given) is Served.
std::unique_ptr<Desktop> OpenGnomeDesktop(const char* busAddress = nullptr, GnomeAccess* access = nullptr);

}  // namespace listoria
