"""A throw-away Plasma-like session for the end-to-end tests: a private headless
KWin (kwin_wayland --virtual) on its own session bus, with its XWayland on a
display this starter picks, a desktop entry that grants KWin's window
management and fake input to the program, and maybe a keyboard layout list
(KWin reads it from kxkbrc in its config folder, as Plasma's settings write it).

The program runs as an X11 client of KWin's XWayland, so that the test can
press its button with XTest, but it reaches the browser through KWin's own
protocols (WAYLAND_DISPLAY is set): the same desktop it gets as a Wayland
client. Chromium runs as a Wayland client or under the same XWayland.

Built on harness.Desktop: everything runs in its own process group and is
killed, and every temporary directory removed, when the desktop closes.
"""

import json
import os
import shutil
import socket
import tempfile
import time
import urllib.request

import harness
import websocket
import xlib

KWIN = "/usr/bin/kwin_wayland"
GRANT = ("[Desktop Entry]\nType=Application\nName=Listoria\nExec={program}\n"
         "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_kwin_fake_input\n")


class KWinDesktop(harness.Desktop):
    """Headless KWin with XWayland. layouts: KWin's layout list (the first is
    active), e.g. "ru,us"; None keeps its default (us). Use as a context manager."""

    def __init__(self, program, keep=False, layouts=None):
        super().__init__(keep=keep)
        self.program = program
        self.layouts = layouts
        self.socket = None
        self._x_files = []
        self._x_listener = None

    def __enter__(self):
        try:
            self._start_kwin()
            self.x = xlib.Display(self.display)
        except BaseException:
            self.close()
            raise
        return self

    def env(self, **extra):
        env = super().env()
        if self.socket:
            env["WAYLAND_DISPLAY"] = self.socket  # a full path works from any runtime directory
        env.update(extra)
        return env

    def close(self):
        super().close()
        if self._x_listener is not None:
            self._x_listener.close()
            self._x_listener = None
        for path in self._x_files:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        self._x_files.clear()

    def _listen_x(self):
        """A free X display: its lock file and listening socket, made here and
        handed to KWin, which starts XWayland on them."""
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        for number in range(40, 200):
            lock = f"/tmp/.X{number}-lock"
            path = f"/tmp/.X11-unix/X{number}"
            if os.path.exists(path):
                continue
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(fd, f"{os.getpid():10d}\n".encode())
            os.close(fd)
            self._x_files.append(lock)
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            self._x_files.append(path)
            listener.listen(16)
            self._x_listener = listener
            return f":{number}", listener.fileno()
        raise RuntimeError("no free X display")

    def _start_kwin(self):
        root = os.path.join(self.tmp, "kwin")
        dirs = {name: os.path.join(root, name) for name in ("home", "runtime", "data", "config", "cache")}
        for path in dirs.values():
            os.makedirs(path)
        os.chmod(dirs["runtime"], 0o700)
        os.makedirs(os.path.join(dirs["data"], "applications"))
        with open(os.path.join(dirs["data"], "applications", "listoria.desktop"), "w") as f:
            f.write(GRANT.format(program=self.program))
        if self.layouts:
            with open(os.path.join(dirs["config"], "kxkbrc"), "w") as f:
                f.write(f"[Layout]\nLayoutList={self.layouts}\nUse=true\n")
        # /usr/bin/kwin_wayland carries a file capability that a sandbox may
        # refuse at exec; a plain copy runs anywhere.
        kwin = os.path.join(root, "kwin_wayland")
        shutil.copyfile(KWIN, kwin)
        os.chmod(kwin, 0o755)
        self.display, x_fd = self._listen_x()
        bus_file = os.path.join(root, "bus")
        env = {"PATH": "/usr/bin:/bin", "HOME": dirs["home"], "XDG_RUNTIME_DIR": dirs["runtime"],
               "XDG_DATA_HOME": dirs["data"], "XDG_CONFIG_HOME": dirs["config"],
               "XDG_CACHE_HOME": dirs["cache"], "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
               "LANG": "C.UTF-8"}
        # The session bus's address is told through a file, for the clients.
        # No service activation: a portal started on the bus would outlive
        # the session and keep its mount in the runtime folder.
        bus_config = os.path.join(root, "session-bus.conf")
        with open(bus_config, "w") as f:
            f.write(harness.SESSION_BUS_CONFIG)
        tell = f'printf %s "$DBUS_SESSION_BUS_ADDRESS" > {bus_file}; exec "$0" "$@"'
        self.spawn("kwin", ["dbus-run-session", f"--config-file={bus_config}", "--", "/bin/sh", "-c",
                            tell, kwin, "--virtual",
                            "--width", str(harness.SCREEN[0]), "--height", str(harness.SCREEN[1]),
                            "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                            "--socket", "listoria-kwin", "--xwayland", "--xwayland-display",
                            self.display, "--xwayland-fd", str(x_fd)],
                   env=env, pass_fds=(x_fd,))
        socket_path = os.path.join(dirs["runtime"], "listoria-kwin")
        deadline = time.monotonic() + 30
        while not (os.path.exists(socket_path) and self._x_answers()):
            for name, proc, _ in self._procs:
                if name == "kwin" and proc.poll() is not None:
                    raise RuntimeError("KWin ended at start:\n" + self.log("kwin"))
            if time.monotonic() > deadline:
                raise TimeoutError("KWin or its XWayland did not start:\n" + self.log("kwin"))
            time.sleep(0.1)
        self.socket = socket_path
        with open(bus_file) as f:
            self._bus = f.read().strip()

    def _x_answers(self):
        try:
            xlib.Display(self.display).close()
            return True
        except Exception:  # noqa: BLE001 - not up yet
            return False


# Chromium's listeners, installed before a run: every key and button event the
# page receives, in order (auto-repeats apart), and where each press landed.
RECORD_INPUT = r"""(() => {
  window.__input = {keys: [], repeats: [], buttons: [], points: []};
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, e => {
      if (e.repeat) __input.repeats.push(e.key); else __input.keys.push([type, e.key]);
    }, true);
  for (const type of ['mousedown', 'mouseup'])
    window.addEventListener(type, e => {
      __input.buttons.push([type, e.button]);
      if (type === 'mousedown') __input.points.push([e.clientX, e.clientY]);
    }, true);
  return true;
})()"""


class Browser(harness.Browser):
    """Chromium in app mode, read over DevTools: a Wayland client of KWin, or
    with x11 an X11 client of KWin's XWayland."""

    def __init__(self, desktop, x11=False, timeout=60):
        self.desktop = desktop
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=desktop.tmp)
        args = harness.chromium_args("file://" + harness.REPLICA, self.profile)
        if x11:
            args.append("--ozone-platform=x11")
            env = desktop.env()
            del env["WAYLAND_DISPLAY"]
        else:
            args.append("--ozone-platform=wayland")
            env = desktop.env()
            del env["DISPLAY"]
        self.proc = desktop.spawn("chromium", args, env=env)
        self.port = self._wait_port(timeout)
        self.window = desktop.x.wait_window(harness.PAGE_TITLE, timeout, alive=self._alive) if x11 else None
        self._ws = None
        self._ids = 0
        self._connect_page(timeout)

    def _connect_page(self, timeout):
        """The replica's own target: right after start Chromium may list
        another page first (nothing here waits for its window by title)."""
        deadline = time.monotonic() + timeout
        while True:
            self._alive()
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as r:
                pages = [t for t in json.load(r) if t.get("type") == "page"
                         and t.get("title") == harness.PAGE_TITLE]
            if pages:
                self._ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30,
                                                       suppress_origin=True)
                return
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium shows no page titled " + repr(harness.PAGE_TITLE))
            time.sleep(0.1)

    def record_input(self):
        self.evaluate(RECORD_INPUT)

    def recorded_input(self):
        return self.evaluate("window.__input")

    def focused(self):
        return bool(self.evaluate("document.hasFocus()"))

    def size(self):
        return self.evaluate("[window.outerWidth, window.outerHeight, window.innerWidth, window.innerHeight]")
