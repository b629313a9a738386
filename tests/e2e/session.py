"""The session adapter: what the end-to-end cases (cases.py) need of a desktop
session, and the parts every session shares. One module per kind of session
starts it and fills in the rest: x_session.py (Xvfb + a window manager),
sway_session.py (headless sway), kwin_session.py (headless KWin). rows.py
names the sessions the cases run on.

A session is a context manager. Entering it starts the session (start());
leaving it ends every process started through spawn() (each in its own
process group) and removes the temporary folder, whatever happened.

What a session gives the cases:

  facts       program_client, browser_client: "x11" or "wayland", how the
              program and the browser connect; v_key: the key at V's place as
              the page names it (KeyboardEvent.key) with the session's layout
  start()     the display server (and what else the session needs)
  client_env(kind), program_env()
              the environment of an X11 or Wayland client, and the program's
              (a seller's session may give it both displays)
  hands       the test's hands and eyes on the program's windows (Hands:
              find windows by title, click, tap keys, activate, tell when the
              program's run has ended); XHands for a program that is an X11
              client, sway_session.SwayHands for one that is a Wayland client
  steal_focus()
              a window of the test's that takes the focus when told (Watcher),
              for the focus-lost case
  input_recorder(browser)
              what sees the run's key and button events (Recorder): the X
              server's own record where the program types through X11, the
              page's event listeners otherwise
  input_state()
              something to compare before and after a run (the X keyboard map
              and active layout where the program types through X11)
  before_press(browser), after_run(browser)
              the row's own set-up before the seller presses the button, and
              its own checks after a complete run

The program is started by Program below, the browsers by browsers.py, with
the session's environment.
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

import xlib

# The listing page's window as Internet Explorer titles it (the program still finds it).
IE_PAGE_TITLE = "Yahoo!オークション：出品 - Microsoft Internet Explorer"
PROGRAM_TITLE = "Listoria for Yahoo! Auction ver1.4 ( InternetExplorer専用 )"
PROGRAM_STATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "program_state.py")
APP_TITLE = "listoria"  # message boxes carry the program file's name
SCREEN = (1024, 768)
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

# The plan's key names as the page's KeyboardEvent.key names them (V: the row's v_key).
PAGE_KEYS = {"VK_TAB": "Tab", "VK_SHIFT": "Shift", "VK_CONTROL": "Control", "VK_SPACE": " ",
             "VK_PRIOR": "PageUp", "VK_NEXT": "PageDown", "VK_UP": "ArrowUp",
             "VK_DOWN": "ArrowDown", "VK_DELETE": "Delete", "VK_F6": "F6"}
# ... and the X keysyms the X11 desktop types them with.
KEYSYMS = {"VK_TAB": ["Tab"], "VK_SHIFT": ["Shift_L", "Shift_R"],
           "VK_CONTROL": ["Control_L", "Control_R"], "VK_SPACE": ["space"],
           "VK_PRIOR": ["Prior"], "VK_NEXT": ["Next"], "VK_UP": ["Up"], "VK_DOWN": ["Down"],
           "VK_DELETE": ["Delete"], "V": ["v"], "VK_F6": ["F6"]}
CLICK = (20, 730)  # the plan's click, in the page window's own area


class Session:
    """The shared part: processes, logs, the temporary folder, the clients'
    environment. Subclasses set the facts and implement start(), which sets
    display (and x) and/or socket."""

    program_client = "x11"
    browser_client = "x11"
    v_key = "v"
    x_route = False  # the program takes the X11 desktop (no Wayland display given to it)

    def __init__(self, keep=False):
        self.keep = keep
        self.tmp = tempfile.mkdtemp(prefix="listoria-e2e-")
        self._procs = []  # (name, Popen, log path)
        self.bus = None
        self.settings_in_home = False  # the desktop's settings in a file of the session's home
        self.page_checks_unanswered = False  # the program asks about the page checks (else it was told no)
        self.program_bus = None  # a bus of the program's own, where the session gives it one
        self.accessibility_bus_up = False
        self.display = None  # the X server's display, if the session has one
        self.socket = None   # the Wayland socket's full path, if the session has one
        self.x = None        # an xlib.Display on it
        self.hands = None
        self.page_title = None  # the page's window title, once a browser shows it

    def __enter__(self):
        try:
            self.start()
            self.hands = self.make_hands()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # --- what a session implements ---------------------------------------------

    def start(self):
        raise NotImplementedError

    def client_env(self, kind, **extra):
        """The environment of an X11 ("x11") or Wayland ("wayland") client:
        only the session's display of that kind."""
        if kind == "x11":
            return self.base_env(DISPLAY=self.display, **extra)
        # A full path in WAYLAND_DISPLAY works from any runtime folder.
        return self.base_env(WAYLAND_DISPLAY=self.socket, **extra)

    def program_env(self, **extra):
        return self.client_env(self.program_client, **extra)

    def make_hands(self):
        return XHands(self)

    def steal_focus(self):
        return self.hands.watcher()

    def input_recorder(self, browser):
        return XRecorder(self, browser) if self.x_route else PageRecorder(self, browser)

    def input_state(self):
        return keymap_dump(self) if self.x_route else None

    def before_press(self, browser):
        pass

    def after_run(self, browser):
        pass

    # --- processes ---------------------------------------------------------------

    def base_env(self, **extra):
        """The caller's environment without its displays, with a runtime folder
        and a home of the session's own."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                            "SWAYSOCK", "I3SOCK", "DBUS_SESSION_BUS_ADDRESS")}
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime  # Qt wants one; the caller's may not exist
        # Temporary files go with the session: a browser stopped by a signal
        # leaves its singleton folder (/tmp/org.chromium.Chromium.*) behind.
        # Open to every user of the session, as /tmp is.
        temporary = os.path.join(self.tmp, "tmp")
        if not os.path.isdir(temporary):
            os.makedirs(temporary)
            os.chmod(temporary, 0o1777)
        env["TMPDIR"] = temporary
        env["HOME"] = os.path.join(self.tmp, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(env["HOME"], ".config")
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if self.settings_in_home:
            # Settings in a file of the session's home: its bus starts no dconf
            # service, and the switch lives in the settings (see below).
            env["GSETTINGS_BACKEND"] = "keyfile"
        env.update(extra)
        return env

    def spawn(self, name, args, **kwargs):
        log_path = os.path.join(self.tmp, f"{name}.log")
        log = open(log_path, "wb")
        kwargs.setdefault("env", self.base_env())
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, **kwargs)
        log.close()
        self._procs.append((name, proc, log_path))
        return proc

    def running(self, name):
        """Raises if the process started as `name` has ended."""
        for proc_name, proc, _ in self._procs:
            if proc_name == name and proc.poll() is not None:
                raise RuntimeError(f"{name} ended (exit {proc.returncode}):\n" + self.log(name))

    def log(self, name):
        for proc_name, _, path in self._procs:
            if proc_name == name:
                with open(path, "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def logs(self):
        """The tail of every process's output; the browsers' complaints about D-Bus left out."""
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
        if self.hands is not None:
            self.hands.close()
            self.hands = None
        if self.x is not None:
            self.x.close()
            self.x = None
        for _, proc, _ in reversed(self._procs):
            self.stop(proc)
        self._procs.clear()
        if self.tmp and not self.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def busy(self, count):
        """`count` processes that keep a core busy each until stopped (or the session closes)."""
        return [self.spawn(f"busy{i}", ["sh", "-c", "while :; do :; done"]) for i in range(count)]

    def start_bus(self):
        """A private session bus without service activation: nothing starts on
        it that the test did not start. Returns its address."""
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
        return self.log("dbus").splitlines()[0].strip()

    def start_accessibility_bus(self, env):
        """at-spi-bus-launcher on the session bus of env; returns once it answers."""
        self.spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher"], env=env)
        self.accessibility_bus_up = True
        deadline = time.monotonic() + 20
        while subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                              "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                             env=env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("the accessibility bus did not start:\n" + self.log("at-spi-bus-launcher"))
            time.sleep(0.1)

    def start_accessibility(self, switched_on=True):
        """The accessibility bus on the session's bus (a new one where the
        session had none), switched on as a seller's yes leaves it (or off,
        for the program to ask): browsers started while it is on join it.
        The launcher keeps the switch in the desktop's settings
        (toolkit-accessibility), where Chromium looks for it at its start."""
        self.settings_in_home = True
        if not self.bus:
            self.bus = self.program_bus or self.start_bus()
        env = self.base_env()
        if not self.accessibility_bus_up:
            self.start_accessibility_bus(env)
        if switched_on:
            subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                            "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                            "IsEnabled", "<true>"], env=env, check=True, capture_output=True, timeout=10)

    def accessibility_switched_on(self):
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                 "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Get",
                                 "org.a11y.Status", "IsEnabled"], env=self.base_env(), check=True,
                                capture_output=True, text=True, timeout=10)
        return "true" in answer.stdout

    def program_state(self, program, timeout=30):
        """What the program's window shows (program_state.py), asked through
        the accessibility bus and so answered by the program's event loop."""
        answer = subprocess.run([sys.executable, "-B", PROGRAM_STATE, str(program.proc.pid)],
                                env=self.program_env(), capture_output=True, text=True, timeout=timeout)
        if answer.returncode != 0:
            raise RuntimeError("the program's state could not be read:\n" + answer.stderr)
        return json.loads(answer.stdout)

    def unprivileged(self, command, home):
        """The command run as UNPRIVILEGED when we are root, owning its home."""
        if os.geteuid() != 0:
            return command
        os.chmod(self.tmp, 0o711)
        for directory, _, files in os.walk(home):
            for name in [directory] + [os.path.join(directory, f) for f in files]:
                try:
                    os.chown(name, UNPRIVILEGED, UNPRIVILEGED)
                except FileNotFoundError:
                    pass  # a running program's temporary file, renamed or removed since the walk saw it
        return ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}",
                "--clear-groups"] + command

    def wait_x(self, timeout=30):
        """An xlib.Display on self.display once the server answers."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return xlib.Display(self.display)
            except Exception:  # noqa: BLE001 - not up yet
                if time.monotonic() > deadline:
                    raise TimeoutError(f"the X server {self.display} did not answer")
                time.sleep(0.1)


def exit_cleanly_on_sigterm():
    """A test runner's SIGTERM unwinds like an error, so the session still gets torn down."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


def _signal_group(pid, sig):
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def keymap_dump(session):
    """The whole X keyboard map and the active layout, to compare before and after."""
    dump = subprocess.run(["xkbcomp", "-xkb", session.display, "-"], env=session.client_env("x11"),
                          check=True, capture_output=True).stdout
    return dump, session.x.keyboard_group()


def keycode_named(session, key_name):
    """The keycode of the key that XKB names key_name (e.g. AB04)."""
    dump = subprocess.run(["xkbcomp", "-xkb", session.display, "-"], env=session.client_env("x11"),
                          check=True, capture_output=True, text=True).stdout
    match = re.search(rf"<{key_name}>\s*=\s*(\d+);", dump)
    if not match:
        raise LookupError(f"no key named {key_name}")
    return int(match.group(1))


def keycodes_without_symbols(session):
    """The keycodes to which the map gives no keysym at all (spare codes)."""
    dump = subprocess.run(["xkbcomp", "-xkb", session.display, "-"], env=session.client_env("x11"),
                          check=True, capture_output=True, text=True).stdout
    codes = {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+);", dump)}
    with_symbols = set(re.findall(r"\bkey\s+<(\w+)>\s*\{", dump.split("xkb_symbols", 1)[-1]))
    return {code for name, code in codes.items() if name not in with_symbols}


# --- the test's hands on the program's windows -------------------------------------

class XHands:
    """The test's hands where the program is an X11 client: windows by exact
    title, XTest input, activation as a pager asks for it, and the end of a
    run seen as the program's window answering _NET_WM_PING again (its event
    loop runs only once the run is over)."""

    def __init__(self, session):
        self.session = session
        self.x = session.x
        self._ping = xlib.PingWatch(session.display)

    def close(self):
        self._ping.close()

    def windows(self, title):
        return self.x.find_windows(title)

    def wait_window(self, title, timeout, alive=None):
        return self.x.wait_window(title, timeout, alive=alive)

    def point(self, window, x, y):
        """Screen coordinates of a point of the window's client area."""
        ox, oy = self.x.origin(window)
        return ox + x, oy + y

    def click(self, x, y):
        self.x.click(x, y)

    def tap(self, key, pause=0.05):
        self.x.tap(key, pause)

    def activate(self, window):
        self.x.activate(window)

    def sees(self, browser):
        """Whether these hands see the browser's window (an X window)."""
        return browser.kind == "x11"

    def window_state(self, title):
        """Where the window titled so is and how big, to compare."""
        windows = self.x.find_windows(title)
        return (self.x.origin(windows[0]), self.x.size(windows[0])) if windows else None

    def idle(self, program, timeout):
        """Seconds until the program's event loop runs again."""
        return self._ping.wait_answer(program.window, timeout, alive=program.alive)

    def run_started(self, program, timeout):
        pass

    def wait_run_end(self, program, timeout):
        return self.idle(program, timeout)

    def watcher(self):
        return XWatcher(self.session)


class XWatcher:
    """An X window of the test's own that counts the keys it gets."""

    TITLE = "e2e watcher"

    def __init__(self, session):
        self.x = session.x
        # Mapped first, so that it is an ordinary earlier window when it takes the focus.
        self.window = xlib.WatcherWindow(session.display, self.TITLE, (500, 500, 300, 200))

    def take_focus(self, timeout=5.0):
        """Asks for the focus as a pager would and returns once the window got
        it, even if something else (the program's report box) took it from
        it a moment later: polling where the focus is now could miss that."""
        self.window.poll()
        before = self.window.focus_ins
        self.x.client_message(self.window.window, "_NET_ACTIVE_WINDOW", [2, xlib.CurrentTime, 0])
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.window.poll()
            if self.window.focus_ins > before:
                return
            time.sleep(0.01)
        self.x.activate(self.window.window)

    def presses(self):
        """Key presses it got so far."""
        self.window.poll()
        return list(self.window.presses)

    def close(self):
        self.window.close()


# --- what sees the run's input ---------------------------------------------------------

class XRecorder:
    """Every key and button event the X server processes (RECORD), from begin()
    on, in the plan's terms; what the server still holds down."""

    def __init__(self, session, browser=None):
        self.session = session
        # Firefox takes Control with a letter only from a key that types it.
        self.letters_by_layout = getattr(browser, "shortcut_letters_by_layout", False)
        self._recorder = None
        self._events = []

    def begin(self, before_press=False):
        """From now on; before_press: begun before the harness clicks the
        program's button, whose press and release are then left out (the
        run's first key may follow that click within milliseconds)."""
        self._recorder = xlib.DeviceEventRecorder(self.session.display)
        self._skip_press = before_press

    def events(self):
        """[("down"|"up", plan key name) or ("press"|"release", button)] from
        begin() until this first call, which ends the recording."""
        if self._recorder is not None:
            self._events = self._recorder.finish()
            if self._skip_press and self._events[:2] == [(xlib.ButtonPress, 1), (xlib.ButtonRelease, 1)]:
                self._events = self._events[2:]
        names = {}
        for name, keysyms in KEYSYMS.items():
            for keysym in keysyms:
                try:
                    names.setdefault(self.session.x.keycode(keysym), name)
                except LookupError:
                    pass
        if "V" not in names.values() and self.letters_by_layout:
            # No "v" in any layout, and a browser that wants a key typing it:
            # the program binds v to a spare keycode for the run and unbinds
            # it at the end, so the run's V is a code that is empty again.
            for code in keycodes_without_symbols(self.session):
                names.setdefault(code, "V")
        elif "V" not in names.values():
            # No "v" in any layout: the key at V's place stands for it.
            names.setdefault(keycode_named(self.session, "AB04"), "V")
        kinds = {xlib.KeyPress: "down", xlib.KeyRelease: "up",
                 xlib.ButtonPress: "press", xlib.ButtonRelease: "release"}
        return [(kinds[kind], detail if kind in (xlib.ButtonPress, xlib.ButtonRelease)
                 else names.get(detail, f"keycode {detail}")) for kind, detail in self._events]

    def seen(self, expected):
        """Of the plan's events, those this recorder sees: all of them."""
        return expected

    def held(self):
        x = self.session.x
        return [f"keycode {k}" for k in x.keys_down()] + [f"button {b}" for b in x.buttons_down()]

    def check_click(self):
        """The X server sees no more than where the pointer was: nothing to add here."""
        return None

    def close(self):
        if self._recorder is not None:
            self._recorder.close()
            self._recorder = None


# The page's listeners, installed before a run: every key and button event the
# page receives, in order (auto-repeats apart), and where each press landed.
RECORD_INPUT = r"""(() => {
  window.__input = {events: [], repeats: [], points: [], blurs: []};
  // Where the page lost the focus: a key's release then goes to the window
  // that took it, not to the page.
  window.addEventListener('blur', () => __input.blurs.push(__input.events.length), true);
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, e => {
      if (e.repeat) __input.repeats.push([e.key, __input.events.length, Math.round(e.timeStamp)]);
      else __input.events.push([type, e.key, Math.round(e.timeStamp)]);
    }, true);
  for (const type of ['mousedown', 'mouseup'])
    window.addEventListener(type, e => {
      __input.events.push([type, e.button + 1]);
      // With what the browser drew above the page then: a fullscreen
      // Firefox hides its toolbars until the run gives the fullscreen back.
      if (type === 'mousedown')
        __input.points.push([e.clientX, e.clientY, window.outerHeight - window.innerHeight]);
    }, true);
  return true;
})()"""

MODIFIERS = ("Shift", "Control")


class PageRecorder:
    """Every key and button event the page receives, in the plan's terms, seen
    by listeners installed before the press."""

    def __init__(self, session, browser):
        self.session, self.browser = session, browser
        self.names = {key: name for name, key in PAGE_KEYS.items()}
        self.names[session.v_key] = "V"
        browser.evaluate(RECORD_INPUT)
        self._got = None

    def begin(self, before_press=False):
        pass

    def _received(self):
        self._got = self.browser.evaluate("window.__input")
        return self._got

    def events(self):
        kinds = {"keydown": "down", "keyup": "up", "mousedown": "press", "mouseup": "release"}
        return self.seen([(kinds[kind], self.names.get(detail, detail) if kind.startswith("key") else detail)
                          for kind, detail, *_ in self._received()["events"]])

    @staticmethod
    def seen(events):
        """Of the plan's events, those the page can see: not F6, which moves
        the focus to the browser's address bar and back (the page sees a
        part of them, by where the focus is)."""
        return [event for event in events if event[1] != "VK_F6"]

    def held(self):
        """Every key and button the page saw go down that did not come up
        while it had the focus, and keys held long enough to repeat. A page
        that lost the focus forgets what was down: the release goes with the
        focus (the seat's own state is no Wayland client's to see)."""
        got = self._received()
        blurs = set(got.get("blurs", []))
        down = {}
        for at, (kind, detail, *_) in enumerate(got["events"]):
            if at in blurs:
                down.clear()
            down[detail] = down.get(detail, 0) + (1 if kind in ("keydown", "mousedown") else -1)
        if len(got["events"]) in blurs:
            down.clear()
        held = [f"{detail}" for detail, count in down.items() if count > 0]
        return held + [self._repeat(got["events"], key, at, ms)
                       for key, at, ms in got["repeats"] if key not in MODIFIERS]

    @staticmethod
    def _repeat(events, key, at, ms):
        """A repeated key, with how long after the page's last key event
        before it the repeat came (the page's clock)."""
        last = next((event for event in reversed(events[:at]) if event[0].startswith("key")), None)
        after = f", {ms - last[2]} ms after its {last[0]} of {last[1]}" if last else ""
        return f"{key} (repeating at event {at} of {len(events)}{after})"

    def check_click(self):
        """None, or what is wrong with where the page saw the click: at CLICK
        of the window's own area (the page sees it that far below the
        window's top, less what the browser draws above the page)."""
        points = self._received()["points"]
        if len(points) != 1:
            return f"the page saw {len(points)} button presses"
        x, y, above = points[0]
        if [x, y + above] != list(CLICK):
            return (f"the click landed at {[x, y]} of the page, {above} px below "
                    f"the window's top: not at {CLICK} of the window")
        return None

    def close(self):
        pass


# --- the program -------------------------------------------------------------------

class Program:
    """The program under test in its own working directory, with the session's
    environment for it."""

    def __init__(self, session, path, workdir, timeout=60):
        self.session = session
        # Its X11 clipboard server logs who asked for each text (clipboard_log.py).
        self.clipboard_log = os.path.join(workdir, "clipboard.log")
        qpa = "xcb" if session.program_client == "x11" else "wayland"
        env = session.program_env(QT_QPA_PLATFORM=qpa, LANG="C.UTF-8", QT_ACCESSIBILITY="0",
                                  QT_WAYLAND_DISABLE_WINDOWDECORATION="1",
                                  LISTORIA_CLIPBOARD_LOG=self.clipboard_log,
                                  # Killed at the end, it never gets to a leak check anyway.
                                  ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                      "detect_leaks=0"])))
        if not session.page_checks_unanswered:
            # A seller who said no to the page checks: where the session's
            # accessibility switch is off, the program asks nothing.
            answer = os.path.join(env["XDG_CONFIG_HOME"], "listoria", "page-checks")
            if not os.path.exists(answer):
                os.makedirs(os.path.dirname(answer), exist_ok=True)
                with open(answer, "w") as f:
                    f.write("off\n")
        self.proc = session.spawn("listoria", [path], cwd=workdir, env=env)
        self.window = session.hands.wait_window(PROGRAM_TITLE, timeout, alive=self.alive)

    def alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"the program ended (exit {self.proc.returncode}):\n"
                               + self.session.log("listoria"))

    def point(self, x, y):
        """Screen coordinates of a point of the window's client area."""
        return self.session.hands.point(self.window, x, y)
