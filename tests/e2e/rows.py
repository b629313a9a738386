"""The sessions the end-to-end cases run on, one row each, and which cases of
cases.py each row runs in which browser (browsers.py). The cases every
desktop runs (EVERY) stand on the first row of each kind of session; the
other rows vary the window manager, the keyboard map, the input method or
the kind of client of the same session, and run a full and a mixed listing
(or the full one alone). Chromium's app window is every row's browser;
Firefox (and Chromium in an ordinary window) stand where they prove
something the app window does not: another window title, a toolbar above
the page, another clipboard reader, another way into the radio pairs.

CMake asks for the tests (`rows.py --tests`): one `e2e_ROW_CASE` each in
Chromium's app window, `e2e_ROW_BROWSER_CASE` in another browser, with
labels e2e, the browser's name, the row's own, soak for the soaks, and
exclusive for those that run with nothing beside them: the soaks (they
set the machine's load themselves), the cases that time how fast a run
stops, and the input method's rows (one Mozc server per user). Every
other case may run beside other tests (ctest -j): each session has its
own display, compositor, bus, home and runtime folder.

To add a desktop: a module with a Session subclass (session.py says what it
gives), and rows here.
"""

import sys
from typing import Callable, NamedTuple

EVERY = ("full", "mixed", "no_page", "wrong_title", "focus_lost", "soak")
# The page read back through the accessibility bus, on X11 and on Wayland;
# in Firefox (X11) with its radio pairs set from the focused button. The
# seller asked to switch it on, in both browsers on X11.
RECEIPT = ("receipt",)
PAGE_CHECKS = ("page_checks",)
# Firefox: its window title against a near miss and without the page, its
# keys (F6 and Control+V by layout), a lost focus, and its way of reading
# pastes under load (twice per paste on X11, once on Wayland). Its mixed listing shows the radio pairs
# from -1; its caret case starts with the caret in the title, where Firefox's
# Page Down would not scroll. Every case on the X11 row; the listings and the
# titles on another keymap's row and on each Wayland desktop, the lost focus
# on KWin and GNOME (not on sway: see focus_soak below), and the soak on GNOME
# as well.
FIREFOX_X11 = EVERY + ("caret",) + RECEIPT + PAGE_CHECKS
FIREFOX_ELSEWHERE = ("full", "mixed", "no_page", "wrong_title")
# Chromium's ordinary window has the app window's keys and focus: its title
# and the toolbar above the page are new, and under load it lags further
# between the two reads of a paste than the app window does.
CHROMIUM_WINDOW_X11 = ("full", "wrong_title", "soak")
# focus_soak: focus_lost ten times in one session on a busy machine. On X11 the
# check before each key and the key are one step for the server; on GNOME the
# extension checks the focus before each key it injects. Sway offers no such
# step: the first key after a pause goes out on the program's connection
# thread right after the round trip that read the focus, so a focus moved
# after the check could take a key only within that thread's one wake-up;
# there the soak stands in for the single focus_lost. Not on KWin yet: one of
# six soaks found the page focused again after a stop (no key had reached the
# other window); run it by hand there (`cases.py kwin focus_soak`).
FOCUS_SOAKED = tuple("focus_soak" if case == "focus_lost" else case for case in EVERY)
X11_ONLY = ("default", "unset", "stranger", "never_read")  # the X11 route's own fault cases
KEYMAP_CASES = ("full", "mixed")


EXCLUSIVE_CASES = ("soak", "focus_soak", "focus_lost")


class Row(NamedTuple):
    session: Callable  # args (program, input_tool, keep) -> a Session, not yet entered
    cases: tuple               # in Chromium's app window
    labels: tuple = ()         # ctest labels beside e2e
    input_tool: bool = False   # needs wayland_test_input
    browsers: dict = {}        # other browser -> its cases on this row
    exclusive: bool = False    # every case runs with nothing beside it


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
    "openbox_us": Row(x11("openbox", ("-layout", "us")), EVERY + ("focus_soak",) + X11_ONLY + RECEIPT + PAGE_CHECKS,
                      browsers={"chromium": CHROMIUM_WINDOW_X11, "firefox": FIREFOX_X11}),
    # No Latin letter anywhere in the map. Firefox takes Control only with a
    # key that types v as a paste: the program binds v to a spare key for the run.
    "openbox_ru": Row(x11("openbox", ("-layout", "ru")), KEYMAP_CASES,
                      browsers={"firefox": FIREFOX_ELSEWHERE}),
    # The usual Russian set-up: Russian first, US second, Russian active.
    # Firefox takes Control with the key at V's place as a paste through the
    # Latin layout beside the active one.
    "xfwm4_ru_us": Row(x11("xfwm4", ("-layout", "ru,us", "-option", "grp:alt_shift_toggle")),
                       KEYMAP_CASES, browsers={"firefox": ("full",)}),
    # US first, switched to Greek.
    "metacity_us_gr": Row(x11("metacity", ("-layout", "us,gr"), group=1), KEYMAP_CASES),
    # A Japanese keyboard with Mozc switched on (hiragana) in the title field,
    # where the caret stays: in Firefox too.
    "xfwm4_jp_mozc": Row(x11("xfwm4", ("-model", "jp106", "-layout", "jp"), im="fcitx5"),
                         KEYMAP_CASES, browsers={"firefox": ("full",)}, exclusive=True),
    "kwinx11_dvorak": Row(x11("kwin_x11", ("-layout", "us", "-variant", "dvorak")), KEYMAP_CASES),
    # No window manager at all, Ukrainian beside US.
    "none_us_ua": Row(x11("none", ("-layout", "us,ua"), group=1), KEYMAP_CASES),

    # Headless sway: the program and Chromium as native Wayland clients (the
    # Wayland desktop); Chromium under sway's XWayland (the Wayland desktop
    # reaches it as one more toplevel, pastes included); and both as X11
    # clients of XWayland (the X11 desktop, as on GNOME or KDE with X11 clients).
    "sway": Row(sway("wayland", "wayland"), FOCUS_SOAKED + RECEIPT, ("wayland",), input_tool=True,
                browsers={"firefox": FIREFOX_ELSEWHERE}),
    "sway_browser_xwayland": Row(sway("wayland", "x11"), ("full",), ("wayland",), input_tool=True),
    "sway_xwayland": Row(sway("x11", "x11"), KEYMAP_CASES, ("wayland",)),

    # Headless KWin (Plasma): Chromium as a Wayland client, as an X11 client of
    # KWin's XWayland, and as a Wayland client with the session's layouts
    # Russian and US, Russian active (the page sees м for the key at V's place).
    "kwin": Row(kwin(), EVERY, ("kwin",), browsers={"firefox": FIREFOX_ELSEWHERE + ("focus_lost",)}),
    "kwin_xwayland": Row(kwin("x11"), ("full",), ("kwin",)),
    "kwin_russian": Row(kwin(layouts="ru,us", v_key="м"), ("full",), ("kwin",)),

    # Headless GNOME Shell with Listoria's extension, everything run as an
    # unprivileged user: Chromium a Wayland client, the program an X11 client
    # of the Shell's XWayland that reaches the page through the extension.
    # (Chromium under that XWayland gets the Shell's 37 px title bar below its
    # 32 px top bar: its own area is 699 px high on this 768 px screen, so the
    # click at y = 730 has no place in it and the run stops before clicking.)
    "gnome": Row(gnome(), EVERY + ("focus_soak",), ("gnome",),
                 browsers={"firefox": FIREFOX_ELSEWHERE + ("focus_lost", "soak")}),
}


DEFAULT_BROWSER = "chromium_app"


def tests(with_input_tool=True):
    """NAME:ROW:BROWSER:CASE:LABELS for every test, labels joined by commas."""
    for name, row in ROWS.items():
        if row.input_tool and not with_input_tool:
            continue
        for browser, cases in {DEFAULT_BROWSER: row.cases, **row.browsers}.items():
            for case in cases:
                test = "_".join([name] + ([browser] if browser != DEFAULT_BROWSER else []) + [case])
                labels = ("e2e", browser) + row.labels + (("soak",) if case in ("soak", "focus_soak") else ())
                if row.exclusive or case in EXCLUSIVE_CASES:
                    labels += ("exclusive",)
                yield f"{test}:{name}:{browser}:{case}:{','.join(labels)}"


if __name__ == "__main__":
    if sys.argv[1:2] == ["--tests"]:
        print(";".join(tests(with_input_tool="--without-input-tool" not in sys.argv)))
