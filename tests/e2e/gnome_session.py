"""The GNOME session: a private headless GNOME Shell (mutter) with Listoria's
Shell extension switched on, started by tests/gnome/start-gnome-shell (its
own HOME, XDG folders, session bus and a private system bus), with its
XWayland, as a login session has. The one place that starts GNOME Shell for
the end-to-end tests.

Everything of the session runs as an unprivileged user, as a seller's does:
the Shell, Chromium and the program. The session bus lets in only the user
that runs it, and the extension serves only the programs its settings name
(the program under test), checked through /proc/PID/exe, which the Shell can
read only for its own user's processes.

Chromium is a Wayland client (or an X11 client of the Shell's XWayland,
which the extension reaches as one more window). The program is an X11 client of the Shell's
XWayland with the session bus and WAYLAND_DISPLAY set (the extension answers,
so it takes the GNOME desktop), so that the test's hands are XTest and
_NET_WM_PING as on the KWin rows: the test itself (root) reaches the X
server with the cookie the Shell wrote.
"""

import glob
import os
import re
import subprocess
import time

import session as sessions

HERE = os.path.dirname(os.path.abspath(__file__))
STARTER = os.path.join(HERE, "..", "gnome", "start-gnome-shell")
EXTENSION = os.path.join(HERE, "..", "..", "data", "gnome-shell", "listoria@listoria.github.io")
SOCKET = "listoria-gnome"
# What the session's user starts; the test's own X clients stay root.
AS_USER = ("chromium", "firefox", "listoria")


class GnomeSession(sessions.Session):
    program_client = "x11"
    browser_client = "wayland"

    def __init__(self, program, browser_client="wayland", keep=False):
        super().__init__(keep=keep)
        self.browser_client = browser_client
        self.program = os.path.realpath(program)
        self.root = os.path.join(self.tmp, "gnome")
        self.started = None  # seconds until the extension answered

    def start(self):
        os.makedirs(self.root)
        started = time.monotonic()
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LISTORIA_GNOME_XWAYLAND": "1"}
        self.spawn("gnome-shell", self.unprivileged([STARTER, self.root, os.path.realpath(EXTENSION),
                                                     SOCKET, self.program], self.root), env=env)
        bus_file = os.path.join(self.root, "bus")
        deadline = time.monotonic() + 40
        while True:
            self.running("gnome-shell")
            check_time = time.monotonic() > deadline
            if os.path.exists(bus_file) and self.display is None:
                match = re.search(r"Using public X11 display (:\d+)", self.log("gnome-shell"))
                if match:
                    self.display = match.group(1)
            if self.display and self._extension_answers(bus_file):
                break
            if check_time:
                raise TimeoutError("GNOME Shell or its extension did not come up:\n" + self.log("gnome-shell"))
            time.sleep(0.1)
        self.started = time.monotonic() - started
        with open(bus_file) as f:
            self.bus = f.read().strip()
        self.socket = os.path.join(self.root, "runtime", SOCKET)
        # The test's own X clients use the cookie the Shell wrote for its XWayland.
        os.environ["XAUTHORITY"] = self._xauthority()
        self.x = self.wait_x()
        print(f"GNOME Shell: the extension answered {self.started:.2f} s after the start")

    def _xauthority(self):
        found = glob.glob(os.path.join(self.root, "runtime", ".mutter-Xwaylandauth.*"))
        if not found:
            raise RuntimeError("the Shell wrote no X authority")
        return found[0]

    def _extension_answers(self, bus_file):
        with open(bus_file) as f:
            bus = f.read().strip()
        if not bus:
            return False
        # The Shell takes its own name and the extension's asynchronously, in
        # either order; the program asks for both.
        for name in ("io.github.listoria.Shell", "org.gnome.Shell"):
            answer = subprocess.run(self.unprivileged(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name], self.root),
                env={"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": bus},
                capture_output=True, text=True, timeout=10)
            if "true" not in answer.stdout:
                return False
        return True

    def client_env(self, kind, **extra):
        """A GNOME session's client: its session bus, both displays given to
        the program (as a login session gives them), the X cookie."""
        env = super().client_env(kind, **extra)
        env["XAUTHORITY"] = os.environ.get("XAUTHORITY", "")
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        env["XDG_SESSION_TYPE"] = "wayland"
        return env

    def program_env(self, **extra):
        return self.client_env("x11", WAYLAND_DISPLAY=self.socket, **extra)

    def spawn(self, name, args, **kwargs):
        """Chromium and the program run as the session's user, which then owns
        the test's folder (presets, profiles, runtime folder)."""
        if name in AS_USER:
            if name == "chromium" and "--no-sandbox" not in args:
                args = args + ["--no-sandbox"]  # no user namespaces for its sandbox here
            self._give_folder()
            args = ["setpriv", f"--reuid={sessions.UNPRIVILEGED}", f"--regid={sessions.UNPRIVILEGED}",
                    "--clear-groups"] + args
        return super().spawn(name, args, **kwargs)

    def _give_folder(self):
        """The test's folder to the session's user (links as they are: a
        running Chromium's lock is a link to nowhere)."""
        os.chmod(self.tmp, 0o711)
        for directory, subdirectories, files in os.walk(self.tmp):
            if directory == self.root:
                subdirectories.clear()  # the Shell's own, already the user's
                continue
            for name in [directory] + [os.path.join(directory, f) for f in files + subdirectories]:
                try:
                    os.lchown(name, sessions.UNPRIVILEGED, sessions.UNPRIVILEGED)
                except FileNotFoundError:
                    pass

    def make_hands(self):
        return GnomeHands(self)

    def after_run(self, browser):
        width, height = browser.size()
        if width != sessions.SCREEN[0]:
            raise AssertionError(f"the page was not maximised: {width}x{height}")


class GnomeHands(sessions.XHands):
    """XTest input stays inside XWayland: the Shell sees no click, so it
    moves the focus to a clicked X window only when asked as a pager asks.
    The program's window is given the focus that way once it shows, as a
    seller's click would give it."""

    def wait_window(self, title, timeout, alive=None):
        window = super().wait_window(title, timeout, alive=alive)
        if title == sessions.PROGRAM_TITLE:
            self.activate(window)
        return window
