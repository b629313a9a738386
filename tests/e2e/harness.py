"""A throw-away X desktop for the end-to-end tests: Xvfb on a free display,
openbox, Chromium showing the replica listing page in app mode (read back
through the DevTools protocol), and the program under test.

Everything started here runs in its own process group and is killed, and every
temporary directory removed, when the Desktop closes, whatever happened.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

import websocket

import xlib
from desktops import DEFAULT, DESKTOPS

HERE = os.path.dirname(os.path.abspath(__file__))
REPLICA = os.path.join(HERE, "replica", "listing.html")
PAGE_TITLE = "Yahoo!オークション：出品 - Microsoft Internet Explorer"
SCREEN = (1024, 768)


class Desktop:
    """Xvfb with a D-Bus session, a window manager, a keyboard map and maybe an
    input method, as one row of desktops.DESKTOPS says. Use as a context manager."""

    def __init__(self, keep=False, setup=DESKTOPS[DEFAULT]):
        self.keep = keep
        self.setup = setup
        self.tmp = tempfile.mkdtemp(prefix="listoria-e2e-")
        self._procs = []  # (name, Popen, log path)
        self._bus = None
        self.display = None
        self.x = None

    def __enter__(self):
        try:
            if self.setup.wm == "sway":
                self._start_sway_xwayland()  # its window manager is sway itself
            else:
                self._start_x()
            self._start_bus()
            if self.setup.keymap:
                self._set_keymap()
            if self.setup.wm not in ("none", "sway"):
                self._start_window_manager()
            if self.setup.im:
                self._start_input_method()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # --- processes ----------------------------------------------------------------

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER")}
        if self.display:
            env["DISPLAY"] = self.display
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime  # Qt wants one; the caller's may not exist
        # A home of its own: the input method's profile, nothing of the caller's.
        env["HOME"] = os.path.join(self.tmp, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(env["HOME"], ".config")
        if self._bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._bus
        if self.setup.im:
            env.update(GTK_IM_MODULE="fcitx", QT_IM_MODULE="fcitx", XMODIFIERS="@im=fcitx")
        env.update(extra)
        return env

    def spawn(self, name, args, **kwargs):
        log_path = os.path.join(self.tmp, f"{name}.log")
        log = open(log_path, "wb")
        kwargs.setdefault("env", self.env())
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, **kwargs)
        log.close()
        self._procs.append((name, proc, log_path))
        return proc

    def log(self, name):
        for proc_name, _, path in self._procs:
            if proc_name == name:
                with open(path, "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def logs(self):
        """The tail of every process's output; Chromium's complaints about the
        missing D-Bus are left out."""
        parts = []
        for name, proc, _ in self._procs:
            lines = [line for line in self.log(name).splitlines() if "dbus" not in line]
            parts.append(f"--- {name} (exit {proc.poll()}) ---\n" + "\n".join(lines[-40:]))
        return "\n".join(parts)

    def stop(self, proc, grace=3.0):
        """Ends the process group of `proc`: SIGTERM, then SIGKILL."""
        if proc.poll() is None:
            _signal_group(proc.pid, signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        _signal_group(proc.pid, signal.SIGKILL)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass

    def close(self):
        if self.x is not None:
            self.x.close()
            self.x = None
        for _, proc, _ in reversed(self._procs):
            self.stop(proc)
        self._procs.clear()
        if self.tmp and not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    # --- X server and window manager -----------------------------------------

    def _start_x(self):
        # -displayfd lets the server pick the first free display itself and
        # tell us which, so parallel runs never race for a number.
        read_end, write_end = os.pipe()
        try:
            width, height = SCREEN
            self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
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
                    raise RuntimeError("Xvfb ended at start:\n" + self.log("Xvfb"))
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = ":" + number.decode().strip()
        self.x = xlib.Display(self.display)

    def _unprivileged(self, command, home):
        """The command run as UNPRIVILEGED when we are root, owning its home."""
        if os.geteuid() != 0:
            return command
        os.chmod(self.tmp, 0o711)
        for directory, _, files in os.walk(home):
            for name in [directory] + [os.path.join(directory, f) for f in files]:
                os.chown(name, UNPRIVILEGED, UNPRIVILEGED)
        return ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}",
                "--clear-groups"] + command

    def _start_sway_xwayland(self):
        """A headless Wayland session (sway) whose X11 clients run under
        XWayland, as on a GNOME or KDE Wayland desktop; the program and the
        browser are X11 clients there. sway refuses to run as root: it runs
        as an unprivileged user, and lets root's clients into its XWayland."""
        home = os.path.join(self.tmp, "sway-home")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        display_file = os.path.join(home, "display")
        width, height = SCREEN
        with open(os.path.join(home, "config"), "w") as f:
            # Activation requests honoured, as GNOME and KDE honour a pager's.
            f.write(f"xwayland enable\nfocus_on_window_activation focus\n"
                    f"output HEADLESS-1 resolution {width}x{height}\n"
                    f"exec sh -c 'xhost +si:localuser:root >/dev/null && "
                    f"echo \"$DISPLAY\" > {display_file}'\n")
        command = self._unprivileged(["sway", "-c", os.path.join(home, "config")], home)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.spawn("sway", command, env=env)
        deadline = time.monotonic() + 30
        while not os.path.exists(display_file) or not open(display_file).read().strip():
            if time.monotonic() > deadline:
                raise TimeoutError("sway started no XWayland:\n" + self.log("sway"))
            time.sleep(0.1)
        self.display = open(display_file).read().strip()
        self.x = xlib.Display(self.display)

    def _start_bus(self):
        # xfwm4, the input method and Chromium's IM module talk over a session bus.
        # No service activation: nothing starts on the bus that the test did not start.
        config = os.path.join(self.tmp, "session-bus.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG)
        proc = self.spawn("dbus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                   "--nopidfile", "--print-address=1"])
        deadline = time.monotonic() + 20
        while not self.log("dbus").strip():
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("dbus-daemon did not start:\n" + self.log("dbus"))
            time.sleep(0.05)
        self._bus = self.log("dbus").splitlines()[0].strip()

    def _set_keymap(self):
        subprocess.run(["setxkbmap", "-display", self.display, *self.setup.keymap],
                       check=True, env=self.env(), capture_output=True)
        self.x.lock_keyboard_group(self.setup.group)

    WINDOW_MANAGERS = {
        "openbox": ["openbox", "--sm-disable"],
        "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
        "metacity": ["metacity", "--no-composite"],
        "kwin_x11": ["kwin_x11", "--no-kactivities", "--lock"],
    }

    def _start_window_manager(self):
        wm = self.setup.wm
        self.spawn(wm, self.WINDOW_MANAGERS[wm],
                   env=self.env(KWIN_COMPOSE="N", QT_QPA_PLATFORM="xcb"))
        deadline = time.monotonic() + 30
        while self.x.property(self.x.root, "_NET_SUPPORTING_WM_CHECK") is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{wm} did not start:\n" + self.log(wm))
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
        command = self._unprivileged(["fcitx5", "--replace", "--disable=wayland,notificationitem"],
                                     home)
        self.spawn("fcitx5", command,
                   env=self.env(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                XDG_RUNTIME_DIR=runtime))
        deadline = time.monotonic() + 30
        while self.im_state() is None:
            if time.monotonic() > deadline:
                raise TimeoutError("fcitx5 did not start:\n" + self.log("fcitx5"))
            time.sleep(0.2)

    def im_state(self):
        """fcitx5's state for the focused input: 1 off, 2 on; None if not reachable."""
        done = subprocess.run(["fcitx5-remote"], env=self.env(), capture_output=True, text=True)
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip().isdigit() else None

    def switch_im_on(self):
        subprocess.run(["fcitx5-remote", "-o"], env=self.env(), check=True, capture_output=True)

    def keymap_dump(self):
        """The whole keyboard map and the active layout, to compare before and after."""
        dump = subprocess.run(["xkbcomp", "-xkb", self.display, "-"], env=self.env(),
                              check=True, capture_output=True).stdout
        return dump, self.x.keyboard_group()

    def keycode_named(self, key_name):
        """The keycode of the key that XKB names key_name (e.g. AB04)."""
        dump = subprocess.run(["xkbcomp", "-xkb", self.display, "-"], env=self.env(),
                              check=True, capture_output=True, text=True).stdout
        match = re.search(rf"<{key_name}>\s*=\s*(\d+);", dump)
        if not match:
            raise LookupError(f"no key named {key_name}")
        return int(match.group(1))

    def busy(self, count):
        """`count` processes that keep a core busy each until stopped (or the desktop closes)."""
        return [self.spawn(f"busy{i}", ["sh", "-c", "while :; do :; done"]) for i in range(count)]

    def assert_nothing_held(self):
        """No key and no pointer button is down on the server."""
        keys, buttons = self.x.keys_down(), self.x.buttons_down()
        if keys or buttons:
            raise AssertionError(f"held after the run: keycodes {keys}, buttons {buttons}")


UNPRIVILEGED = 65534  # nobody: for what refuses to run as root

SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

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


def run_case(desktop, name, case, args, expected=()):
    """Runs case(desktop, args) on the desktop (a context manager) and reports
    it: 0 when it passed; 1, with the processes' logs, when it failed. Failures
    of the kinds in `expected` (and timeouts) come without a traceback."""
    # The listings' texts must survive the trip through code page 932.
    if "～".encode("cp932") != b"\x81\x60":
        print("FAILED: Python's cp932 codec maps ～ elsewhere")
        return 1
    with desktop:
        try:
            case(desktop, args)
        except Exception as error:  # noqa: BLE001 - every failure ends up here, with the logs
            if not isinstance(error, (*expected, TimeoutError)):
                traceback.print_exc()
            print(f"FAILED {name}: {error}")
            print(desktop.logs())
            if args.keep:
                print(f"kept: {desktop.tmp}")
            return 1
    print(f"{name}: passed")
    return 0


def exit_cleanly_on_sigterm():
    """A test runner's SIGTERM unwinds like an error, so the desktop still gets torn down."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


def _signal_group(pid, sig):
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def chromium_args(url, profile, port="0"):
    """The flags for a plain, quiet Chromium app window showing `url`."""
    args = ["chromium", f"--app={url}", f"--user-data-dir={profile}",
            f"--remote-debugging-port={port}", "--test-type", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic",
            "--disable-features=Translate", "--window-position=0,0", "--window-size=900,700"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


# Reads the page in the listing's terms: texts as text, boxes as booleans,
# lists as selected index, radio groups as the index of the checked button.
READ_FIELDS = r"""(() => {
  const state = {};
  for (const el of document.querySelectorAll('[id^="con"]')) {
    if (el.tagName === 'FIELDSET')
      state[el.id] = [...el.querySelectorAll('input[type=radio]')].findIndex(r => r.checked);
    else if (el.tagName === 'SELECT') state[el.id] = el.selectedIndex;
    else if (el.type === 'checkbox') state[el.id] = el.checked;
    else state[el.id] = el.value;
  }
  return state;
})()"""

FOCUSED_STOP = r"""(() => {
  const holder = document.activeElement && document.activeElement.closest('[data-stop]');
  return holder ? Number(holder.dataset.stop) : null;
})()"""


class Browser:
    """Chromium in app mode with a fresh profile, driven over the DevTools protocol."""

    def __init__(self, desktop, url=None, title=PAGE_TITLE, timeout=60):
        self.desktop = desktop
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=desktop.tmp)
        url = url or "file://" + REPLICA
        self.proc = desktop.spawn("chromium", chromium_args(url, self.profile))
        self.port = self._wait_port(timeout)
        self.window = desktop.x.wait_window(title, timeout, alive=self._alive) if title else None
        self._ws = None
        self._ids = 0
        self._connect()

    def _alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError("Chromium ended:\n" + self.desktop.log("chromium"))

    def _wait_port(self, timeout):
        # With port 0 Chromium picks a free port and writes it into the profile.
        path = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self._alive()
            try:
                with open(path) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        raise TimeoutError("Chromium opened no DevTools port:\n" + self.desktop.log("chromium"))

    def _connect(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as r:
            targets = json.load(r)
        pages = [t for t in targets if t.get("type") == "page"]
        if not pages:
            raise RuntimeError(f"no page target: {targets}")
        self._ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30,
                                               suppress_origin=True)

    def send(self, method, **params):
        """One DevTools command; returns its result (events in between are dropped)."""
        self._ids += 1
        self._ws.send(json.dumps({"id": self._ids, "method": method, "params": params}))
        while True:
            message = json.loads(self._ws.recv())
            if message.get("id") == self._ids:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"page error: {result['exceptionDetails']}")
        return result["result"].get("value")

    def fields(self):
        """{value name: value} of every listing field on the page."""
        return self.evaluate(READ_FIELDS)

    def focused_stop(self):
        return self.evaluate(FOCUSED_STOP)

    def wait_loaded(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.evaluate("document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise TimeoutError("the page did not finish loading")
            time.sleep(0.1)

    def reload(self):
        """The page anew, every field at its start."""
        self.send("Page.reload", ignoreCache=True)
        time.sleep(0.3)
        self.wait_loaded()

    def close(self):
        if self._ws is not None:
            self._ws.close()
            self._ws = None


class Program:
    """The program under test, started in its own working directory."""

    TITLE = "Listoria for Yahoo! Auction ver1.4 ( InternetExplorer専用 )"

    def __init__(self, desktop, path, workdir, timeout=60):
        self.desktop = desktop
        # Its clipboard server logs who asked for each text (clipboard_log.py).
        self.clipboard_log = os.path.join(workdir, "clipboard.log")
        env = desktop.env(QT_QPA_PLATFORM="xcb", LANG="C.UTF-8", QT_ACCESSIBILITY="0",
                          LISTORIA_CLIPBOARD_LOG=self.clipboard_log,
                          # Killed at the end, it never gets to a leak check anyway.
                          ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                              "detect_leaks=0"])))
        self.proc = desktop.spawn("listoria", [path], cwd=workdir, env=env)
        self.window = desktop.x.wait_window(self.TITLE, timeout, alive=self.alive)

    def alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"the program ended (exit {self.proc.returncode}):\n"
                               + self.desktop.log("listoria"))

    def point(self, x, y):
        """Root coordinates of a point of the window's client area."""
        ox, oy = self.desktop.x.origin(self.window)
        return ox + x, oy + y
