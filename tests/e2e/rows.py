"""The sessions the end-to-end cases run on, one row each, and which cases of
cases.py each row runs. The cases every desktop runs (EVERY) stand on the
first row of each kind of session; the other rows vary the window manager,
the keyboard map, the input method or the kind of client of the same
session, and run a full and a mixed listing (or the full one alone).

CMake asks for the tests (`rows.py --tests`): one `e2e_ROW_CASE` each, with
labels e2e, the row's own, and soak for the soak.

To add a desktop: a module with a Session subclass (session.py says what it
gives), and rows here.
"""

import sys
from typing import Callable, NamedTuple

EVERY = ("full", "mixed", "no_page", "wrong_title", "focus_lost", "soak")
# Once per kind of desktop, on its first row: focus_lost over and over on a busy machine.
FOCUS_SOAK = ("focus_soak",)
X11_ONLY = ("default", "unset", "stranger", "never_read")  # the X11 route's own fault cases
KEYMAP_CASES = ("full", "mixed")


class Row(NamedTuple):
    session: Callable  # args (program, input_tool, keep) -> a Session, not yet entered
    cases: tuple
    labels: tuple = ()         # ctest labels beside e2e
    input_tool: bool = False   # needs wayland_test_input


def x11(wm, keymap, group=0, im=None):
    def make(args):
        import x_session
        return x_session.XSession(wm, keymap, group, im, keep=args.keep)
    return make


def sway(program_client, browser_client):
    def make(args):
        import sway_session
        return sway_session.SwaySession(args.input_tool, program_client, browser_client,
                                        keep=args.keep)
    return make


def kwin(browser_client="wayland", layouts=None, v_key="v"):
    def make(args):
        import kwin_session
        return kwin_session.KWinSession(args.program, browser_client, layouts, v_key,
                                        keep=args.keep)
    return make


def gnome(browser_client="wayland"):
    def make(args):
        import gnome_session
        return gnome_session.GnomeSession(args.program, browser_client, keep=args.keep)
    return make


ROWS = {
    # Xvfb with a window manager, a keyboard map and maybe an input method;
    # the program and Chromium are X11 clients. A row's keyboard map is given
    # as setxkbmap arguments, and the group is the layout switched to before
    # the program starts (0 = the first).
    "openbox_us": Row(x11("openbox", ("-layout", "us")), EVERY + X11_ONLY + FOCUS_SOAK),
    # No Latin letter anywhere in the map.
    "openbox_ru": Row(x11("openbox", ("-layout", "ru")), KEYMAP_CASES),
    # The usual Russian set-up: Russian first, US second, Russian active.
    "xfwm4_ru_us": Row(x11("xfwm4", ("-layout", "ru,us", "-option", "grp:alt_shift_toggle")),
                       KEYMAP_CASES),
    # US first, switched to Greek.
    "metacity_us_gr": Row(x11("metacity", ("-layout", "us,gr"), group=1), KEYMAP_CASES),
    # A Japanese keyboard with Mozc switched on (hiragana) in the title field.
    "xfwm4_jp_mozc": Row(x11("xfwm4", ("-model", "jp106", "-layout", "jp"), im="fcitx5"),
                         KEYMAP_CASES),
    "kwinx11_dvorak": Row(x11("kwin_x11", ("-layout", "us", "-variant", "dvorak")), KEYMAP_CASES),
    # No window manager at all, Ukrainian beside US.
    "none_us_ua": Row(x11("none", ("-layout", "us,ua"), group=1), KEYMAP_CASES),

    # Headless sway: the program and Chromium as native Wayland clients (the
    # Wayland desktop); Chromium under sway's XWayland (the Wayland desktop
    # reaches it as one more toplevel, pastes included); and both as X11
    # clients of XWayland (the X11 desktop, as on GNOME or KDE with X11 clients).
    "sway": Row(sway("wayland", "wayland"), EVERY + FOCUS_SOAK, ("wayland",), input_tool=True),
    "sway_browser_xwayland": Row(sway("wayland", "x11"), ("full",), ("wayland",), input_tool=True),
    "sway_xwayland": Row(sway("x11", "x11"), KEYMAP_CASES, ("wayland",)),

    # Headless KWin (Plasma): Chromium as a Wayland client, as an X11 client of
    # KWin's XWayland, and as a Wayland client with the session's layouts
    # Russian and US, Russian active (the page sees м for the key at V's place).
    "kwin": Row(kwin(), EVERY + FOCUS_SOAK, ("kwin",)),
    "kwin_xwayland": Row(kwin("x11"), ("full",), ("kwin",)),
    "kwin_russian": Row(kwin(layouts="ru,us", v_key="м"), ("full",), ("kwin",)),

    # Headless GNOME Shell with Listoria's extension, everything run as an
    # unprivileged user: Chromium a Wayland client, the program an X11 client
    # of the Shell's XWayland that reaches the page through the extension.
    # (Chromium under that XWayland gets the Shell's 37 px title bar below its
    # 32 px top bar: its own area is 699 px high on this 768 px screen, so the
    # click at y = 730 has no place in it and the run stops before clicking.)
    "gnome": Row(gnome(), EVERY, ("gnome",)),
}


def tests(with_input_tool=True):
    """ROW:CASE:LABELS for every test, labels joined by commas."""
    for name, row in ROWS.items():
        if row.input_tool and not with_input_tool:
            continue
        for case in row.cases:
            labels = ("e2e",) + row.labels + (("soak",) if case in ("soak", "focus_soak") else ())
            yield f"{name}:{case}:{','.join(labels)}"


if __name__ == "__main__":
    if sys.argv[1:2] == ["--tests"]:
        print(";".join(tests(with_input_tool="--without-input-tool" not in sys.argv)))
