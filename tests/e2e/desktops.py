"""The desktops the end-to-end transfer is proven on: window manager ×
keyboard map × input method, one row each. Every case runs on the default
row; CMake asks for the others (`desktops.py --others`) and runs a full and a
mixed listing on each.

A row's keyboard map is given as setxkbmap arguments, and `group` is the
layout switched to before the program starts (0 = the first). `im` names an
input method that is running and switched on (hiragana) in the page's title
field when the seller presses the button.
"""

import sys
from typing import NamedTuple, Optional


class Setup(NamedTuple):
    wm: str                   # openbox, xfwm4, metacity, kwin_x11, none, or sway (XWayland)
    keymap: tuple             # setxkbmap arguments
    group: int = 0            # the active layout
    im: Optional[str] = None  # "fcitx5" (with Mozc) or None


DESKTOPS = {
    # What the other cases run on.
    "openbox_us": Setup("openbox", ("-layout", "us")),
    # No Latin letter anywhere in the map.
    "openbox_ru": Setup("openbox", ("-layout", "ru")),
    # The usual Russian set-up: Russian first, US second, Russian active.
    "xfwm4_ru_us": Setup("xfwm4", ("-layout", "ru,us", "-option", "grp:alt_shift_toggle")),
    # US first, switched to Greek.
    "metacity_us_gr": Setup("metacity", ("-layout", "us,gr"), group=1),
    # A Japanese keyboard with Mozc switched on in the title field.
    "xfwm4_jp_mozc": Setup("xfwm4", ("-model", "jp106", "-layout", "jp"), im="fcitx5"),
    "kwin_dvorak": Setup("kwin_x11", ("-layout", "us", "-variant", "dvorak")),
    # No window manager at all, Ukrainian beside US.
    "none_us_ua": Setup("none", ("-layout", "us,ua"), group=1),
    # A Wayland session (headless sway) with the program and Chromium as
    # X11 clients under XWayland, as on GNOME or KDE; the compositor's map.
    "sway_xwayland": Setup("sway", ()),
}

DEFAULT = "openbox_us"

if __name__ == "__main__":
    if sys.argv[1:] == ["--others"]:
        print(";".join(name for name in DESKTOPS if name != DEFAULT))
