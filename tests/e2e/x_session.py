"""The X11 session: Xvfb on a free display with a D-Bus session bus, a window
manager, a keyboard map and maybe an input method, as a row of rows.py says.
The program and Chromium are X11 clients and the program takes the X11
desktop. The one place that starts Xvfb for the end-to-end tests."""

import os
import subprocess
import time

import listing
import session as sessions
import xlib

WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "metacity": ["metacity", "--no-composite"],
    "kwin_x11": ["kwin_x11", "--no-kactivities", "--lock"],
    "none": None,
}

FCITX5_PROFILE = """[Groups/0]
Name=Default
Default Layout=jp
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-jp
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
"""


class XSession(sessions.Session):
    """wm: a key of WINDOW_MANAGERS; keymap: setxkbmap arguments; group: the
    layout switched to before the program starts (0 = the first); im: "fcitx5"
    (with Mozc, switched on in the page's title field before the press) or
    None; v_key: the key at V's place as the page names it."""

    x_route = True

    def __init__(self, wm="openbox", keymap=("-layout", "us"), group=0, im=None, v_key="v",
                 keep=False):
        super().__init__(keep=keep)
        self.wm, self.keymap, self.group, self.im = wm, keymap, group, im
        self.v_key = v_key

    def start(self):
        self.display = start_xvfb(self)
        self.x = xlib.Display(self.display)
        self.bus = self.start_bus()  # xfwm4, the input method and Chromium's IM module talk over it
        if self.keymap:
            subprocess.run(["setxkbmap", "-display", self.display, *self.keymap],
                           check=True, env=self.client_env("x11"), capture_output=True)
            self.x.lock_keyboard_group(self.group)
        if WINDOW_MANAGERS[self.wm]:
            self._start_window_manager()
        if self.im:
            self._start_input_method()

    def client_env(self, kind, **extra):
        if kind != "x11":
            raise ValueError("an X11 session has no Wayland display")
        env = self.base_env(DISPLAY=self.display)
        if self.im:
            env.update(GTK_IM_MODULE="fcitx", QT_IM_MODULE="fcitx", XMODIFIERS="@im=fcitx")
        env.update(extra)
        return env

    def before_press(self, browser):
        if self.im:
            switch_input_method_on(self, browser)

    def _start_window_manager(self):
        self.spawn(self.wm, WINDOW_MANAGERS[self.wm],
                   env=self.client_env("x11", KWIN_COMPOSE="N", QT_QPA_PLATFORM="xcb"))
        deadline = time.monotonic() + 30
        while self.x.property(self.x.root, "_NET_SUPPORTING_WM_CHECK") is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{self.wm} did not start:\n" + self.log(self.wm))
            time.sleep(0.1)
        time.sleep(0.5)  # let it take over the windows already mapped

    def _start_input_method(self):
        """fcitx5 with Mozc as the input method of a Japanese keyboard. Mozc's
        server refuses to run as root and talks only to its own user, so both
        run as an unprivileged user with a home of their own."""
        home = os.path.join(self.tmp, "im-home")
        config = os.path.join(home, ".config", "fcitx5")
        os.makedirs(config)
        with open(os.path.join(config, "profile"), "w") as f:
            f.write(FCITX5_PROFILE)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        command = self.unprivileged(["fcitx5", "--replace", "--disable=wayland,notificationitem"],
                                    home)
        self.spawn("fcitx5", command,
                   env=self.client_env("x11", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                       XDG_RUNTIME_DIR=runtime))
        deadline = time.monotonic() + 30
        while self.im_state() is None:
            if time.monotonic() > deadline:
                raise TimeoutError("fcitx5 did not start:\n" + self.log("fcitx5"))
            time.sleep(0.2)

    def im_state(self):
        """fcitx5's state for the focused input: 1 off, 2 on; None if not reachable."""
        done = subprocess.run(["fcitx5-remote"], env=self.client_env("x11"), capture_output=True,
                              text=True)
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip().isdigit() else None


def start_xvfb(session):
    """Xvfb at the screen's size on the first free display; returns the display."""
    # -displayfd lets the server pick the first free display itself and tell
    # us which, so parallel runs never race for a number.
    read_end, write_end = os.pipe()
    try:
        width, height = sessions.SCREEN
        session.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                      pass_fds=(write_end,), env=dict(os.environ))
        os.close(write_end)
        write_end = None
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise TimeoutError("Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended at start:\n" + session.log("Xvfb"))
            number += chunk
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    return ":" + number.decode().strip()


class InputMethodFailed(AssertionError):
    pass


def switch_input_method_on(session, browser):
    """The seller's state before the press: the title field focused, the input
    method on in hiragana (a typed "a" composes "あ", Escape drops it)."""
    session.x.activate(browser.window)
    browser.evaluate("document.getElementById('con1').focus()")
    time.sleep(0.5)
    subprocess.run(["fcitx5-remote", "-o"], env=session.client_env("x11"), check=True,
                   capture_output=True)
    deadline = time.monotonic() + 10
    while session.im_state() != 2:
        if time.monotonic() > deadline:
            raise InputMethodFailed(f"the input method did not switch on (state {session.im_state()})")
        time.sleep(0.1)
    session.x.tap("a", 0.8)
    composing = browser.evaluate("document.getElementById('con1').value")
    session.x.tap("Escape", 0.8)
    if composing != "あ":
        raise InputMethodFailed(f"typing 'a' with the input method on gave {composing!r}")
    if browser.fields() != listing.PAGE_AT_START:
        raise InputMethodFailed("the title kept the composition")
