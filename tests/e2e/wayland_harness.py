"""A throw-away Wayland desktop for the end-to-end tests: a headless sway run
as an unprivileged user (sway refuses root), Chromium as a native Wayland
client showing the replica page in app mode, the program as a native Wayland
client, and wayland_test_input for the test's own keys, clicks and a window
that records what it receives. Windows are found and focused through sway's
IPC (swaymsg).

Built on harness.Desktop: everything runs in its own process group and is
killed, and every temporary directory removed, when the desktop closes.
"""

import json
import os
import subprocess
import tempfile
import time

import harness

# No bar, no borders: only the windows the tests make. The output has the
# size of the X11 tests' screen. XWayland only for the cases that want it.
SWAY_CONFIG = """\
output HEADLESS-1 mode {width}x{height} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
xwayland {xwayland}
"""

# Chromium's listeners, installed before a run: every key and button event the
# page receives, in order (auto-repeats apart).
RECORD_INPUT = r"""(() => {
  window.__input = {keys: [], repeats: [], buttons: []};
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, e => {
      if (e.repeat) __input.repeats.push(e.key); else __input.keys.push([type, e.key]);
    }, true);
  for (const type of ['mousedown', 'mouseup'])
    window.addEventListener(type, e => __input.buttons.push([type, e.button]), true);
  return true;
})()"""


class SwayDesktop(harness.Desktop):
    """Headless sway + the input tool. Use as a context manager."""

    def __init__(self, input_tool, keep=False, xwayland=False):
        super().__init__(keep=keep)
        self.input_tool = input_tool
        self.xwayland = xwayland
        self.socket = None
        self.ipc = None
        self.input = None

    def __enter__(self):
        try:
            self._start_sway()
            self.input = InputTool(self)
        except BaseException:
            self.close()
            raise
        return self

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                            "SWAYSOCK", "I3SOCK")}
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime  # the clients' own; sway's belongs to its user
        if self.socket:
            env["WAYLAND_DISPLAY"] = self.socket  # a full path works from any runtime directory
        env.update(extra)
        return env

    def close(self):
        if self.input is not None:
            self.input.close()
            self.input = None
        super().close()

    def _start_sway(self):
        home = os.path.join(self.tmp, "sway-home")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(home, "config")
        width, height = harness.SCREEN
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=width, height=height,
                                       xwayland="force" if self.xwayland else "disable"))
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.spawn("sway", self._unprivileged(["sway", "-c", config], home), env=env)
        deadline = time.monotonic() + 20
        while not (self.socket and self.ipc):
            if time.monotonic() > deadline:
                raise TimeoutError("sway did not start:\n" + self.log("sway"))
            for proc_name, proc, _ in self._procs:
                if proc_name == "sway" and proc.poll() is not None:
                    raise RuntimeError("sway ended at start:\n" + self.log("sway"))
            for name in os.listdir(runtime):
                path = os.path.join(runtime, name)
                if name.startswith("wayland-") and not name.endswith(".lock"):
                    self.socket = path
                elif name.startswith("sway-ipc."):
                    self.ipc = path
            time.sleep(0.05)

    def x_display(self, timeout=20):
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

    # --- sway's view of the windows -------------------------------------------

    def swaymsg(self, *args, kind=None):
        command = ["swaymsg", "-s", self.ipc, "--raw"] + (["-t", kind] if kind else []) + list(args)
        out = subprocess.run(command, check=True, capture_output=True, text=True, timeout=10).stdout
        return json.loads(out) if out.strip() else None

    def windows(self, title=None):
        """Every window (sway's view nodes), or those with exactly this title."""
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

    def window(self, title):
        windows = self.windows(title)
        return windows[0] if windows else None

    def wait_window(self, title, timeout, alive=None):
        deadline = time.monotonic() + timeout
        while True:
            if alive:
                alive()
            window = self.window(title)
            if window:
                return window
            if time.monotonic() > deadline:
                raise TimeoutError(f"no window titled {title!r} within {timeout} s")
            time.sleep(0.1)

    def focus(self, title):
        self.swaymsg(f'[title="^{_regex(title)}$"] focus')

    def focused(self, title):
        window = self.window(title)
        return bool(window and window.get("focused"))

    def fullscreen(self, title):
        window = self.window(title)
        return bool(window and window.get("fullscreen_mode"))


def _regex(text):
    return "".join("\\" + c if c in r".^$*+?()[]{}|\"" else c for c in text)


class InputTool:
    """wayland_test_input: a keyboard and pointer of the test's own, and a
    window that records the keys it gets."""

    def __init__(self, desktop):
        log = open(os.path.join(desktop.tmp, "input.log"), "wb")
        self.proc = subprocess.Popen([desktop.input_tool], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, text=True,
                                     env=desktop.env(), start_new_session=True)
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

    def tap(self, *keys):
        self.command("tap " + " ".join(keys))

    def click(self, x, y):
        self.command(f"click {x} {y}")

    def window(self, title):
        self.command("window " + title)

    def events(self):
        """What the tool's window got since the last call: ('press', code), ..."""
        words = self.command("events").split()[1:]
        return [tuple(word.split(":", 1)) if ":" in word else (word, "") for word in words]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


class Browser(harness.Browser):
    """Chromium in app mode, read over DevTools: a native Wayland client, or
    with x11 an X11 client of sway's XWayland."""

    def __init__(self, desktop, url=None, title=harness.PAGE_TITLE, timeout=60, x11=False):
        self.desktop = desktop
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=desktop.tmp)
        url = url or "file://" + harness.REPLICA
        if x11:
            args = harness.chromium_args(url, self.profile) + ["--ozone-platform=x11"]
            env = desktop.env(DISPLAY=desktop.x_display())
            del env["WAYLAND_DISPLAY"]
        else:
            args = harness.chromium_args(url, self.profile) + ["--ozone-platform=wayland"]
            env = desktop.env()
        self.proc = desktop.spawn("chromium", args, env=env)
        self.port = self._wait_port(timeout)
        self.title = title
        if title:
            desktop.wait_window(title, timeout, alive=self._alive)
        self._ws = None
        self._ids = 0
        self._connect()

    def record_input(self):
        self.evaluate(RECORD_INPUT)

    def recorded_input(self):
        return self.evaluate("window.__input")


class Program(harness.Program):
    """The program as a native Wayland client, in its own working directory."""

    def __init__(self, desktop, path, workdir, timeout=60):
        self.desktop = desktop
        env = desktop.env(QT_QPA_PLATFORM="wayland", LANG="C.UTF-8", QT_ACCESSIBILITY="0",
                          QT_WAYLAND_DISABLE_WINDOWDECORATION="1",
                          ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                              "detect_leaks=0"])))
        self.proc = desktop.spawn("listoria", [path], cwd=workdir, env=env)
        self.window = desktop.wait_window(self.TITLE, timeout, alive=self.alive)

    def point(self, x, y):
        """Output coordinates of a point of the window's client area."""
        window = self.desktop.window(self.TITLE)
        rect, content = window["rect"], window["window_rect"]
        return rect["x"] + content["x"] + x, rect["y"] + content["y"] + y
