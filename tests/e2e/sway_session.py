"""The sway session: a headless sway (wlroots) run as an unprivileged user
(sway refuses root) with a runtime folder of its own, one 1024 × 768 output,
no bar, no borders, and its XWayland where a client of the row is an X11
client. The one place that starts sway for the end-to-end tests.

The program is a native Wayland client (it takes the Wayland desktop; the
test's hands are wayland_test_input's keyboard and pointer, windows are found
and focused through sway's IPC) or an X11 client of sway's XWayland (it takes
the X11 desktop, as on a GNOME or KDE Wayland desktop; the test's hands are
XTest there). Chromium is a Wayland client or an X11 client of XWayland.

A Wayland client's event loop cannot be pinged from outside as an X11
window's can, so a native program gets a session bus of its own with the
accessibility bus on it, and the hands ask it there (program_state.py).
"""

import json
import os
import subprocess
import time

import session as sessions


# Activation requests honoured, as GNOME and KDE honour a pager's.
SWAY_CONFIG = """\
output HEADLESS-1 mode {width}x{height} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
focus_on_window_activation focus
xwayland {xwayland}
"""


class SwaySession(sessions.Session):
    def __init__(self, input_tool, program_client="wayland", browser_client="wayland", keep=False):
        super().__init__(keep=keep)
        self.input_tool = input_tool
        self.program_client, self.browser_client = program_client, browser_client
        self.x_route = program_client == "x11"
        self.ipc = None

    def start(self):
        xwayland = "x11" in (self.program_client, self.browser_client)
        self._start_sway(xwayland)
        if xwayland:
            self.display = self._x_display()
            self.x = self.wait_x()
        if self.program_client == "wayland":
            self._start_accessibility_bus()

    def _start_accessibility_bus(self):
        """The program's session bus with at-spi-bus-launcher on it, up before
        the program starts (Qt looks for it at its start)."""
        self.program_bus = self.start_bus()
        self.start_accessibility_bus(self.base_env(DBUS_SESSION_BUS_ADDRESS=self.program_bus,
                                                   GSETTINGS_BACKEND="keyfile"))

    def program_env(self, **extra):
        env = super().program_env(**extra)
        if self.program_bus:
            env.update(DBUS_SESSION_BUS_ADDRESS=self.program_bus, QT_ACCESSIBILITY="1",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        return env

    def make_hands(self):
        return sessions.XHands(self) if self.program_client == "x11" else SwayHands(self)

    def _start_sway(self, xwayland):
        home = os.path.join(self.tmp, "sway-home")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(home, "config")
        width, height = sessions.SCREEN
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=width, height=height,
                                       xwayland="force" if xwayland else "disable"))
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.spawn("sway", self.unprivileged(["sway", "-c", config], home), env=env)
        deadline = time.monotonic() + 20
        while not (self.socket and self.ipc):
            if time.monotonic() > deadline:
                raise TimeoutError("sway did not start:\n" + self.log("sway"))
            self.running("sway")
            for name in os.listdir(runtime):
                path = os.path.join(runtime, name)
                if name.startswith("wayland-") and not name.endswith(".lock"):
                    self.socket = path
                elif name.startswith("sway-ipc."):
                    self.ipc = path
            time.sleep(0.05)

    def _x_display(self, timeout=30):
        """The display of sway's XWayland server, as its own children see it;
        clients of this test (root) are let in, as its user's would be."""
        path = os.path.join(self.tmp, "sway-home", "display")  # sway's user writes there
        deadline = time.monotonic() + timeout
        while True:
            self.swaymsg(f"exec xhost +si:localuser:root > /dev/null && echo $DISPLAY > {path}")
            time.sleep(0.2)
            try:
                with open(path) as f:
                    display = f.read().strip()
                if display:
                    return display
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError("sway started no XWayland:\n" + self.log("sway"))

    def swaymsg(self, *args, kind=None):
        command = ["swaymsg", "-s", self.ipc, "--raw"] + (["-t", kind] if kind else []) + list(args)
        out = subprocess.run(command, check=True, capture_output=True, text=True, timeout=10).stdout
        return json.loads(out) if out.strip() else None

    def windows(self, title=None):
        """sway's view nodes: every window, or those with exactly this title."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("name") is not None \
                    and not node.get("nodes") and not node.get("floating_nodes"):
                if title is None or node["name"] == title:
                    found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg(kind="get_tree"))
        return found


class SwayHands:
    """The test's hands where the program is a Wayland client of sway:
    wayland_test_input's own keyboard and pointer (made once, like a real
    keyboard and mouse), windows through sway's IPC. The end of a run shows
    as the page leaving the fullscreen that the run gave it (sway has no
    maximised state), however the run ends."""

    def __init__(self, session):
        self.session = session
        self.tool = InputTool(session)

    def close(self):
        self.tool.close()

    def windows(self, title):
        return self.session.windows(title)

    def _window(self, title):
        windows = self.windows(title)
        return windows[0] if windows else None

    def wait_window(self, title, timeout, alive=None):
        deadline = time.monotonic() + timeout
        while True:
            if alive:
                alive()
            window = self._window(title)
            if window:
                return window
            if time.monotonic() > deadline:
                raise TimeoutError(f"no window titled {title!r} within {timeout} s")
            time.sleep(0.1)

    def point(self, window, x, y):
        window = self._window(window["name"]) or window
        rect, content = window["rect"], window["window_rect"]
        return rect["x"] + content["x"] + x, rect["y"] + content["y"] + y

    def click(self, x, y):
        self.tool.command(f"click {x} {y}")

    def tap(self, key, pause=0.05):
        self.tool.command(f"tap {key}")
        time.sleep(pause)

    def activate(self, window):
        self.session.swaymsg(f"[con_id={window['id']}] focus")

    def sees(self, browser):
        return True  # sway's tree holds its XWayland windows too

    def window_state(self, title):
        """Its place, size and fullscreen state, to compare."""
        window = self._window(title)
        return (window["rect"], window.get("fullscreen_mode")) if window else None

    def focused(self, title):
        window = self._window(title)
        return bool(window and window.get("focused"))

    def idle(self, program, timeout):
        """Seconds until the program's event loop answers on the accessibility
        bus (after the program joined it)."""
        started = time.monotonic()
        while True:
            program.alive()
            if self.session.program_state(program, timeout)["answered"]:
                return time.monotonic() - started
            if time.monotonic() - started > timeout:
                raise TimeoutError("the program did not answer on the accessibility bus")
            time.sleep(0.1)

    def chosen_preset(self, program):
        return self.session.program_state(program)["preset"]

    def _fullscreen(self):
        window = self.session.page_title and self._window(self.session.page_title)
        return bool(window and window.get("fullscreen_mode"))

    def _wait(self, program, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            program.alive()
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what} within {timeout:.0f} s")
            time.sleep(0.05)

    def run_started(self, program, timeout):
        self._wait(program, self._fullscreen, timeout, "the page did not go fullscreen")

    def wait_run_end(self, program, timeout):
        started = time.monotonic()
        self._wait(program, lambda: not self._fullscreen(), timeout, "the run did not end")
        return time.monotonic() - started

    def watcher(self):
        return SwayWatcher(self)


class SwayWatcher:
    """The input tool's window, on a workspace of its own: sway gives no focus
    to a window that a fullscreen one hides, so the focus leaves the page by a
    workspace switch."""

    TITLE = "e2e watcher"

    def __init__(self, hands):
        self.hands = hands
        hands.tool.command("window " + self.TITLE)
        hands.wait_window(self.TITLE, 10)
        hands.session.swaymsg(f'[title="^{self.TITLE}$"] move container to workspace 2')
        self._presses = []

    def take_focus(self):
        self.hands.session.swaymsg(f'[title="^{self.TITLE}$"] focus')

    def presses(self):
        words = self.hands.tool.command("events").split()[1:]
        self._presses += [word.split(":", 1)[1] for word in words if word.startswith("press:")]
        return list(self._presses)

    def close(self):
        pass  # the input tool's window goes with the tool


class InputTool:
    """wayland_test_input: a keyboard and pointer of the test's own, and a
    window that records the keys it gets."""

    def __init__(self, session):
        log = open(os.path.join(session.tmp, "input.log"), "wb")
        self.proc = subprocess.Popen([session.input_tool], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, text=True,
                                     env=session.client_env("wayland"), start_new_session=True)
        log.close()
        ready = self.proc.stdout.readline().strip()
        if ready != "ready":
            raise RuntimeError(f"wayland_test_input: {ready!r}")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if not answer.startswith(("ok", "events")):
            raise RuntimeError(f"wayland_test_input {line!r}: {answer!r}")
        return answer

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
