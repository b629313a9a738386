"""The KWin session, as on KDE Plasma: a private headless KWin
(kwin_wayland --virtual) on its own session bus, with its XWayland on a
display this starter picks, a desktop entry that grants KWin's window
management and fake input to the program, and maybe a keyboard layout list
(KWin reads it from kxkbrc in its config folder, as Plasma's settings write
it). The one place that starts KWin for the end-to-end tests.

The program runs as an X11 client of KWin's XWayland, so that the test can
press its button with XTest, but it reaches the browser through KWin's own
protocols (WAYLAND_DISPLAY is set): the same desktop it gets as a Wayland
client. Chromium runs as a Wayland client or under the same XWayland.
"""

import os
import shutil
import socket
import time

import session as sessions

KWIN = "/usr/bin/kwin_wayland"
GRANT = ("[Desktop Entry]\nType=Application\nName=Listoria\nExec={program}\n"
         "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_kwin_fake_input\n")


class KWinSession(sessions.Session):
    """program: the program's absolute path (the grant names it); layouts:
    KWin's layout list (the first is active), e.g. "ru,us", None for its
    default (us); v_key: the key at V's place as the page names it then."""

    program_client = "x11"

    def __init__(self, program, browser_client="wayland", layouts=None, v_key="v", keep=False):
        super().__init__(keep=keep)
        self.program = program
        self.browser_client = browser_client
        self.layouts = layouts
        self.v_key = v_key
        self._x_files = []
        self._x_listener = None

    def start(self):
        self._start_kwin()
        self.x = self.wait_x()

    def program_env(self, **extra):
        """Both displays, as a Plasma session gives its programs."""
        return self.base_env(DISPLAY=self.display, WAYLAND_DISPLAY=self.socket, **extra)

    def after_run(self, browser):
        width, height = browser.size()
        if width != sessions.SCREEN[0]:
            raise AssertionError(f"the page was not maximised: {width}x{height}")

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
            f.write(sessions.SESSION_BUS_CONFIG)
        tell = f'printf %s "$DBUS_SESSION_BUS_ADDRESS" > {bus_file}; exec "$0" "$@"'
        self.spawn("kwin", ["dbus-run-session", f"--config-file={bus_config}", "--", "/bin/sh", "-c",
                            tell, kwin, "--virtual",
                            "--width", str(sessions.SCREEN[0]), "--height", str(sessions.SCREEN[1]),
                            "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                            "--socket", "listoria-kwin", "--xwayland", "--xwayland-display",
                            self.display, "--xwayland-fd", str(x_fd)],
                   env=env, pass_fds=(x_fd,))
        socket_path = os.path.join(dirs["runtime"], "listoria-kwin")
        deadline = time.monotonic() + 30
        while not os.path.exists(socket_path):
            self.running("kwin")
            if time.monotonic() > deadline:
                raise TimeoutError("KWin did not start:\n" + self.log("kwin"))
            time.sleep(0.1)
        self.socket = socket_path
        with open(bus_file) as f:
            self.bus = f.read().strip()
