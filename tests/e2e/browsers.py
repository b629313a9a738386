"""The browser adapter: the replica page in a browser as a seller opens it,
started on a session (session.py) as an X11 or Wayland client, its window
waited for by the title it ends up with, and the page read back.

  chromium_app  Chromium with --app=URL: a window of the page alone, titled
                with the page title alone
  chromium      Chromium in an ordinary window (tabs, toolbar): the page
                title + " - Chromium"; read over the DevTools protocol
  firefox       Firefox ESR in an ordinary window: the page title +
                " — Mozilla Firefox"; read over WebDriver BiDi

Each gives: name, kind ("x11" or "wayland"), proc, window (its X window
where it is an X11 client), title (the window's title), window_title(page
title), plan_name (listoria-plan's name for it), evaluate(expression) with
the value as JSON gives it, fields(),
focused_stop(), has_focus(), size(), wait_loaded(), reload(), close(), and
enters_radio_pairs_at_first (where a back-tab into a radio pair with no
button selected lands) and shortcut_letters_by_layout (Control with a letter
is its shortcut only from a key that types the letter in a layout).

During start-up a browser window carries other titles for a second or two
("Untitled - Chromium", "Mozilla Firefox"): every start waits for the page's
own.
"""

import json
import os
import tempfile
import time
import urllib.request

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
REPLICA = os.path.join(HERE, "replica", "listing.html")
PAGE_NAME = "Yahoo!オークション：出品"  # the replica's <title>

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
    """What every browser gives; subclasses start it and evaluate."""

    name = None
    plan_name = None  # the browser as listoria-plan --browser names it
    suffix = ""
    enters_radio_pairs_at_first = False
    # Takes Control with a letter as a shortcut only from a key that types
    # that letter in one of the layouts (not from the key at its place).
    shortcut_letters_by_layout = False
    process_name = "browser"  # the name its process is spawned under

    def __init__(self, session, kind):
        self.session = session
        self.kind = kind or session.browser_client
        self.window = None
        self.title = None
        self.proc = None

    def window_title(self, page_title=PAGE_NAME):
        return page_title + self.suffix

    def _wait_window(self, page_title, timeout):
        """The X window, where the browser is an X11 client; and the session
        told which title the page's window has (sway finds it by that)."""
        self.title = self.window_title(page_title)
        self.session.page_title = self.title
        if self.kind == "x11":
            self.window = self.session.x.wait_window(self.title, timeout, alive=self._alive)

    def _alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"{self.name} ended:\n" + self.session.log(self.process_name))

    def fields(self):
        """{value name: value} of every listing field on the page."""
        return self.evaluate(READ_FIELDS)

    def focused_stop(self):
        return self.evaluate(FOCUSED_STOP)

    def has_focus(self):
        return bool(self.evaluate("document.hasFocus()"))

    def size(self):
        """The window's outer size as the page sees it."""
        return self.evaluate("[window.outerWidth, window.outerHeight]")

    def _command(self, method, params):
        """Sends one protocol command over the page's socket and returns the
        message that answers it (events in between are dropped)."""
        self._ids += 1
        self._ws.send(json.dumps({"id": self._ids, "method": method, "params": params}))
        while True:
            message = json.loads(self._ws.recv())
            if message.get("id") == self._ids:
                return message

    def wait_loaded(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.evaluate("document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise TimeoutError("the page did not finish loading")
            time.sleep(0.1)


def chromium_args(url, profile, port="0", app=True):
    """The flags for a plain, quiet Chromium window showing `url`: an app
    window, or an ordinary one with its tab strip and toolbar."""
    args = ["chromium", f"--app={url}" if app else url, f"--user-data-dir={profile}",
            f"--remote-debugging-port={port}", "--test-type", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic",
            "--disable-features=Translate", "--window-position=0,0", "--window-size=900,700"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


class Chromium(Browser):
    """Chromium with a fresh profile, in app mode or an ordinary window,
    driven over the DevTools protocol."""

    process_name = "chromium"

    def __init__(self, session, url=None, page_title=PAGE_NAME, timeout=60, kind=None, app=True):
        super().__init__(session, kind)
        self.app = app
        self.name = "chromium_app" if app else "chromium"
        self.suffix = "" if app else " - Chromium"
        self.plan_name = "app" if app else "chromium"
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=session.tmp)
        args = chromium_args(url or "file://" + REPLICA, self.profile, app=app)
        args.append(f"--ozone-platform={self.kind}")
        self.proc = session.spawn(self.process_name, args, env=session.client_env(self.kind))
        self.port = self._wait_port(timeout)
        if page_title:
            self._wait_window(page_title, timeout)
        self._ws = None
        self._ids = 0
        self._connect(page_title, timeout)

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
        raise TimeoutError("Chromium opened no DevTools port:\n" + self.session.log("chromium"))

    def _connect(self, title, timeout):
        """The page's own target: right after start Chromium may list another
        page first."""
        deadline = time.monotonic() + timeout
        while True:
            self._alive()
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as r:
                pages = [t for t in json.load(r) if t.get("type") == "page"
                         and (title is None or t.get("title") == title)]
            if pages:
                self._ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30,
                                                       suppress_origin=True)
                return
            if time.monotonic() > deadline:
                raise TimeoutError(f"Chromium shows no page titled {title!r}")
            time.sleep(0.1)

    def send(self, method, **params):
        """One DevTools command; returns its result."""
        message = self._command(method, params)
        if "error" in message:
            raise RuntimeError(f"{method}: {message['error']}")
        return message.get("result", {})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"page error: {result['exceptionDetails']}")
        return result["result"].get("value")

    def reload(self):
        """The page anew, every field at its start."""
        self.evaluate("window.listoriaStale = true")  # gone with the old document
        self.send("Page.reload", ignoreCache=True)
        deadline = time.monotonic() + 30
        while True:
            try:
                if self.evaluate("!window.listoriaStale && document.readyState === 'complete'"):
                    return
            except RuntimeError:
                pass  # asked while the old document went away
            if time.monotonic() > deadline:
                raise TimeoutError("the page did not load again")
            time.sleep(0.1)

    def close(self):
        if self._ws is not None:
            self._ws.close()
            self._ws = None


# A clean profile: no first-run or welcome pages, no update or add-on checks,
# no session restore, no default-browser question, no translation offer for
# the Japanese page, nothing fetched from the network. Smooth scrolling stays
# on, as a seller has it. The remote agent's recommended preferences stay
# off: among them is a focus test mode in which a window acts as focused when
# it is not, which would hide a lost focus.
FIREFOX_PREFS = {
    "remote.prefs.recommended": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.startup.upgradeDialog.enabled": False,
    "startup.homepage_welcome_url": "",
    "startup.homepage_welcome_url.additional": "",
    "browser.aboutwelcome.enabled": False,
    "trailhead.firstrun.didSeeAboutWelcome": True,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.policy.dataSubmissionPolicyBypassNotification": True,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "toolkit.startup.max_resumed_crashes": -1,
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.sessionstore.max_resumed_crashes": 0,
    "browser.tabs.warnOnClose": False,
    "browser.translations.enable": False,
    "browser.translations.automaticallyPopup": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.search.update": False,
    "browser.region.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.uitour.enabled": False,
    "signon.rememberSignons": False,
}


class Firefox(Browser):
    """Debian's Firefox ESR with a clean profile in an ordinary window, an X11
    or Wayland client as the session says, read over WebDriver BiDi (its
    remote agent on a port it picks). Where the session's browser must not
    run as root, the session's spawn() runs it as its user (a Firefox run as
    root inside another user's session refuses to start)."""

    name = "firefox"
    plan_name = "firefox"
    suffix = " — Mozilla Firefox"
    enters_radio_pairs_at_first = True
    shortcut_letters_by_layout = True
    process_name = "firefox"

    def __init__(self, session, url=None, page_title=PAGE_NAME, timeout=60, kind=None):
        super().__init__(session, kind)
        self.profile = tempfile.mkdtemp(prefix="firefox-", dir=session.tmp)
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for pref, value in FIREFOX_PREFS.items():
                f.write(f"user_pref({json.dumps(pref)}, {json.dumps(value)});\n")
        env = session.client_env(self.kind, MOZ_ENABLE_WAYLAND="1" if self.kind == "wayland" else "0")
        os.makedirs(env["HOME"], exist_ok=True)
        if self.kind == "x11":
            env["GDK_BACKEND"] = "x11"
        self.url = url or "file://" + REPLICA
        self.proc = session.spawn(self.process_name,
                                  ["firefox-esr", "--profile", self.profile, "--no-remote",
                                   "--new-instance", "--remote-debugging-port=0", self.url],
                                  env=env)
        self._ws = None
        self._ids = 0
        self._connect(timeout)
        if page_title:
            self._wait_window(page_title, timeout)
            deadline = time.monotonic() + timeout
            while self.evaluate("document.title") != page_title:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"Firefox shows no page titled {page_title!r}")
                time.sleep(0.1)

    def _connect(self, timeout):
        """A BiDi session on the agent's port (written into the profile once
        it listens), and the browsing context of the page."""
        path = os.path.join(self.profile, "WebDriverBiDiServer.json")
        deadline = time.monotonic() + timeout
        while True:
            self._alive()
            try:
                with open(path) as f:
                    server = json.load(f)
                break
            except (FileNotFoundError, json.JSONDecodeError):
                if time.monotonic() > deadline:
                    raise TimeoutError("Firefox's remote agent did not listen:\n"
                                       + self.session.log(self.process_name))
                time.sleep(0.1)
        self._ws = websocket.create_connection(
            f"ws://{server['ws_host']}:{server['ws_port']}/session", timeout=120, suppress_origin=True)
        self.send("session.new", capabilities={})
        while True:
            contexts = [c for c in self.send("browsingContext.getTree")["contexts"]
                        if c["url"] == self.url]
            if contexts:
                self.context = contexts[0]["context"]
                return
            if time.monotonic() > deadline:
                raise TimeoutError("Firefox shows no tab with the page")
            time.sleep(0.1)

    def send(self, method, **params):
        """One BiDi command; returns its result."""
        message = self._command(method, params)
        if message.get("type") == "error":
            raise RuntimeError(f"{method}: {message.get('error')}: {message.get('message')}")
        return message.get("result", {})

    def evaluate(self, expression):
        # The value comes back through JSON, as Chromium's returnByValue gives it.
        result = self.send("script.evaluate", expression=f"JSON.stringify(({expression}))",
                           target={"context": self.context}, awaitPromise=False)
        if result.get("type") == "exception":
            raise RuntimeError(f"page error: {result['exceptionDetails']}")
        value = result["result"]
        return json.loads(value["value"]) if value["type"] == "string" else None

    def reload(self):
        """The page anew, every field at its start."""
        self.send("browsingContext.reload", context=self.context, wait="complete")
        self.wait_loaded()

    def close(self):
        if self._ws is not None:
            try:
                self.send("session.end")
            except (OSError, RuntimeError, websocket.WebSocketException):
                pass
            self._ws.close()
            self._ws = None


BROWSERS = {
    "chromium_app": lambda session, **kw: Chromium(session, app=True, **kw),
    "chromium": lambda session, **kw: Chromium(session, app=False, **kw),
    "firefox": Firefox,
}
DEFAULT = "chromium_app"


def start(session, name=DEFAULT, **kw):
    return BROWSERS[name](session, **kw)
