"""The few Xlib, XTest and RECORD calls the end-to-end tests need, through ctypes.

Debian's python3 ships no Xlib binding we can rely on, and ctypes on
libX11.so.6 / libXtst.so.6 is enough for: finding windows by title, real
pointer and key input, the server's key map, a watcher window, the
_NET_WM_PING round trip and recording every device event the server sees.
"""

import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
Display_p = ctypes.c_void_p

KeyPress, KeyRelease, ButtonPress, ButtonRelease = 2, 3, 4, 5
FocusIn, FocusOut = 9, 10
ClientMessage = 33
KeyPressMask, KeyReleaseMask = 1 << 0, 1 << 1
FocusChangeMask = 1 << 21
StructureNotifyMask = 1 << 17
SubstructureNotifyMask, SubstructureRedirectMask = 1 << 19, 1 << 20
PropertyChangeMask = 1 << 22
AnyPropertyType = 0
RevertToParent = 2
CurrentTime = 0
Button1Mask, Button5Mask = 1 << 8, 1 << 12
IsViewable = 2


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display_p), ("window", Window), ("root", Window),
                ("subwindow", Window), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("keycode", ctypes.c_uint),
                ("same_screen", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent),
                ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", Display_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte),
                ("request_code", ctypes.c_ubyte), ("minor_code", ctypes.c_ubyte)]


class XRecordRange8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class XRecordRange16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class XRecordExtRange(ctypes.Structure):
    _fields_ = [("ext_major", XRecordRange8), ("ext_minor", XRecordRange16)]


class XRecordRange(ctypes.Structure):
    _fields_ = [("core_requests", XRecordRange8), ("core_replies", XRecordRange8),
                ("ext_requests", XRecordExtRange), ("ext_replies", XRecordExtRange),
                ("delivered_events", XRecordRange8), ("device_events", XRecordRange8),
                ("errors", XRecordRange8), ("client_started", ctypes.c_int),
                ("client_died", ctypes.c_int)]


class XRecordInterceptData(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong),
                ("client_seq", ctypes.c_ulong), ("category", ctypes.c_int),
                ("client_swapped", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("data_len", ctypes.c_ulong)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, Display_p, ctypes.POINTER(XErrorEvent))
_RecordCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(XRecordInterceptData))


def _proto(lib, name, restype, *argtypes):
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


P = ctypes.POINTER
c_int, c_uint, c_ulong, c_long = ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_long
XOpenDisplay = _proto(_x11, "XOpenDisplay", Display_p, ctypes.c_char_p)
XCloseDisplay = _proto(_x11, "XCloseDisplay", c_int, Display_p)
XDefaultRootWindow = _proto(_x11, "XDefaultRootWindow", Window, Display_p)
XInternAtom = _proto(_x11, "XInternAtom", Atom, Display_p, ctypes.c_char_p, c_int)
XGetWindowProperty = _proto(_x11, "XGetWindowProperty", c_int, Display_p, Window, Atom, c_long,
                            c_long, c_int, Atom, P(Atom), P(c_int), P(c_ulong), P(c_ulong),
                            P(ctypes.c_void_p))
XChangeProperty = _proto(_x11, "XChangeProperty", c_int, Display_p, Window, Atom, Atom, c_int,
                         c_int, ctypes.c_char_p, c_int)
XFree = _proto(_x11, "XFree", c_int, ctypes.c_void_p)
XQueryTree = _proto(_x11, "XQueryTree", c_int, Display_p, Window, P(Window), P(Window),
                    P(P(Window)), P(c_uint))
XTranslateCoordinates = _proto(_x11, "XTranslateCoordinates", c_int, Display_p, Window, Window,
                               c_int, c_int, P(c_int), P(c_int), P(Window))
XGetGeometry = _proto(_x11, "XGetGeometry", c_int, Display_p, Window, P(Window), P(c_int),
                      P(c_int), P(c_uint), P(c_uint), P(c_uint), P(c_uint))
XGetWindowAttributes = _proto(_x11, "XGetWindowAttributes", c_int, Display_p, Window,
                              P(XWindowAttributes))
XQueryKeymap = _proto(_x11, "XQueryKeymap", c_int, Display_p, ctypes.c_char * 32)
XQueryPointer = _proto(_x11, "XQueryPointer", c_int, Display_p, Window, P(Window), P(Window),
                       P(c_int), P(c_int), P(c_int), P(c_int), P(c_uint))
XKeysymToKeycode = _proto(_x11, "XKeysymToKeycode", ctypes.c_ubyte, Display_p, c_ulong)
XStringToKeysym = _proto(_x11, "XStringToKeysym", c_ulong, ctypes.c_char_p)
XSync = _proto(_x11, "XSync", c_int, Display_p, c_int)
XFlush = _proto(_x11, "XFlush", c_int, Display_p)
XPending = _proto(_x11, "XPending", c_int, Display_p)
XNextEvent = _proto(_x11, "XNextEvent", c_int, Display_p, P(XEvent))
XSendEvent = _proto(_x11, "XSendEvent", c_int, Display_p, Window, c_int, c_long, P(XEvent))
XSelectInput = _proto(_x11, "XSelectInput", c_int, Display_p, Window, c_long)
XCreateSimpleWindow = _proto(_x11, "XCreateSimpleWindow", Window, Display_p, Window, c_int, c_int,
                             c_uint, c_uint, c_uint, c_ulong, c_ulong)
XMapRaised = _proto(_x11, "XMapRaised", c_int, Display_p, Window)
XDestroyWindow = _proto(_x11, "XDestroyWindow", c_int, Display_p, Window)
XSetInputFocus = _proto(_x11, "XSetInputFocus", c_int, Display_p, Window, c_int, c_ulong)
XGetInputFocus = _proto(_x11, "XGetInputFocus", c_int, Display_p, P(Window), P(c_int))
XSetErrorHandler = _proto(_x11, "XSetErrorHandler", ctypes.c_void_p, _ErrorHandler)
XConnectionNumber = _proto(_x11, "XConnectionNumber", c_int, Display_p)
XTestFakeKeyEvent = _proto(_xtst, "XTestFakeKeyEvent", c_int, Display_p, c_uint, c_int, c_ulong)
XTestFakeButtonEvent = _proto(_xtst, "XTestFakeButtonEvent", c_int, Display_p, c_uint, c_int,
                              c_ulong)
XTestFakeMotionEvent = _proto(_xtst, "XTestFakeMotionEvent", c_int, Display_p, c_int, c_int,
                              c_int, c_ulong)
XkbLockGroup = _proto(_x11, "XkbLockGroup", c_int, Display_p, c_uint, c_uint)
XkbGetState = _proto(_x11, "XkbGetState", c_int, Display_p, c_uint, ctypes.c_void_p)
XkbUseCoreKbd = 0x0100
XRecordAllocRange = _proto(_xtst, "XRecordAllocRange", P(XRecordRange))
XRecordCreateContext = _proto(_xtst, "XRecordCreateContext", c_ulong, Display_p, c_int,
                              P(c_ulong), c_int, P(P(XRecordRange)), c_int)
XRecordEnableContextAsync = _proto(_xtst, "XRecordEnableContextAsync", c_int, Display_p, c_ulong,
                                   _RecordCallback, ctypes.c_void_p)
XRecordProcessReplies = _proto(_xtst, "XRecordProcessReplies", None, Display_p)
XRecordDisableContext = _proto(_xtst, "XRecordDisableContext", c_int, Display_p, c_ulong)
XRecordFreeContext = _proto(_xtst, "XRecordFreeContext", c_int, Display_p, c_ulong)
XRecordFreeData = _proto(_xtst, "XRecordFreeData", None, P(XRecordInterceptData))


# Windows come and go while we walk the tree; a BadWindow must not end the
# test process (Xlib's default handler exits).
@_ErrorHandler
def _ignore_errors(_display, _error):
    return 0


XSetErrorHandler(_ignore_errors)


class Display:
    """One connection to the X server."""

    def __init__(self, name):
        self.name = name
        self.dpy = XOpenDisplay(name.encode())
        if not self.dpy:
            raise OSError(f"cannot open X display {name}")
        self.root = XDefaultRootWindow(self.dpy)
        self._atoms = {}

    def close(self):
        if self.dpy:
            XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = XInternAtom(self.dpy, name.encode(), 0)
        return self._atoms[name]

    # --- properties and windows -------------------------------------------------

    def property(self, window, name, kind=AnyPropertyType):
        """Raw bytes, format and item count of a property, or None."""
        actual_type, actual_format = Atom(), c_int()
        nitems, after, data = c_ulong(), c_ulong(), ctypes.c_void_p()
        status = XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1 << 20, 0, kind,
                                    ctypes.byref(actual_type), ctypes.byref(actual_format),
                                    ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 32:  # 32-bit items travel as C longs
                values = ctypes.cast(data, P(c_ulong))[: nitems.value]
                return values, 32
            size = nitems.value * actual_format.value // 8
            return ctypes.string_at(data, size), actual_format.value
        finally:
            XFree(data)

    def title(self, window):
        """_NET_WM_NAME in UTF-8, else WM_NAME; None when the window has neither."""
        for name in ("_NET_WM_NAME", "WM_NAME"):
            prop = self.property(window, name)
            if prop and prop[1] == 8:
                return prop[0].decode("utf-8", "replace")
        return None

    def children(self, window):
        root, parent = Window(), Window()
        children, count = P(Window)(), c_uint()
        if not XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
            return []
        try:
            return [children[i] for i in range(count.value)]
        finally:
            if children:
                XFree(children)

    def titled_windows(self):
        """(window, title) of every window that carries a title, whole tree."""
        found, stack = [], [self.root]
        while stack:
            window = stack.pop()
            for child in self.children(window):
                title = self.title(child)
                if title is not None:
                    found.append((child, title))
                stack.append(child)
        return found

    def client_windows(self):
        """The top-level windows a window manager manages, or None without one."""
        prop = self.property(self.root, "_NET_CLIENT_LIST")
        return list(prop[0]) if prop and prop[1] == 32 else None

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IsViewable

    def find_windows(self, title):
        """Shown windows titled exactly `title`: managed top-levels under a
        window manager (toolkits keep hidden helper windows with titles too)."""
        clients = self.client_windows()
        if clients is not None:
            return [w for w in clients if self.title(w) == title and self.viewable(w)]
        return [w for w, t in self.titled_windows() if t == title and self.viewable(w)]

    def wait_window(self, title, timeout, alive=None):
        """The first window titled exactly `title`, waiting up to `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.find_windows(title)
            if windows:
                return windows[0]
            if alive is not None:
                alive()
            time.sleep(0.1)
        raise TimeoutError(f"no window titled {title!r} within {timeout} s; windows: "
                           f"{[self.title(w) for w in self.client_windows() or []]}")

    def origin(self, window):
        """Root coordinates of the window's top-left corner."""
        x, y, child = c_int(), c_int(), Window()
        XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def size(self, window):
        root, x, y = Window(), c_int(), c_int()
        w, h, border, depth = c_uint(), c_uint(), c_uint(), c_uint()
        if not XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(w), ctypes.byref(h), ctypes.byref(border),
                            ctypes.byref(depth)):
            return None
        return w.value, h.value

    def focus(self):
        window, revert = Window(), c_int()
        XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def active_window(self):
        prop = self.property(self.root, "_NET_ACTIVE_WINDOW")
        return prop[0][0] if prop and prop[1] == 32 and prop[0] else 0

    def holds_focus(self, window):
        """Whether the input focus is in `window` or one of its descendants."""
        focus = self.focus()
        while focus and focus != self.root:
            if focus == window:
                return True
            root, parent = Window(), Window()
            children, count = P(Window)(), c_uint()
            if not XQueryTree(self.dpy, focus, ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
                return False
            if children:
                XFree(children)
            focus = parent.value
        return False

    def client_message(self, window, message, data, target=None, mask=None):
        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom(message)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.l[i] = value
        if mask is None:
            mask = SubstructureNotifyMask | SubstructureRedirectMask
        XSendEvent(self.dpy, target or self.root, 0, mask, ctypes.byref(event))
        XSync(self.dpy, 0)

    def activate(self, window, timeout=5.0):
        """Give `window` the focus as a pager would, then wait until it holds it."""
        self.client_message(window, "_NET_ACTIVE_WINDOW", [2, CurrentTime, 0])
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.holds_focus(window):
                return
            time.sleep(0.05)
        XSetInputFocus(self.dpy, window, RevertToParent, CurrentTime)
        XSync(self.dpy, 0)
        if not self.holds_focus(window):
            raise TimeoutError(f"window 0x{window:x} did not take the focus")

    def maximise(self, window):
        self.client_message(window, "_NET_WM_STATE",
                            [1, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                             self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0])

    def close_window(self, window):
        self.client_message(window, "_NET_CLOSE_WINDOW", [CurrentTime, 2, 0, 0, 0])

    # --- input ------------------------------------------------------------------

    def keycode(self, keysym_name):
        keysym = XStringToKeysym(keysym_name.encode())
        code = XKeysymToKeycode(self.dpy, keysym)
        if not code:
            raise LookupError(f"no keycode for {keysym_name}")
        return code

    def key(self, keysym_name, down):
        XTestFakeKeyEvent(self.dpy, self.keycode(keysym_name), 1 if down else 0, 0)
        XSync(self.dpy, 0)

    def tap(self, keysym_name, pause=0.05):
        self.key(keysym_name, True)
        self.key(keysym_name, False)
        time.sleep(pause)

    def move_pointer(self, x, y):
        XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        XSync(self.dpy, 0)

    def click(self, x, y, pause=0.05):
        """Button 1 press and release at root position (x, y)."""
        self.move_pointer(x, y)
        time.sleep(pause)
        XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        XSync(self.dpy, 0)
        time.sleep(pause)
        XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        XSync(self.dpy, 0)
        time.sleep(pause)

    def keyboard_group(self):
        """The locked keyboard group: the layout the user has switched to."""
        state = (ctypes.c_ubyte * 32)()  # XkbStateRec: group, locked_group, ...
        XkbGetState(self.dpy, XkbUseCoreKbd, state)
        return state[1]

    def lock_keyboard_group(self, group):
        XkbLockGroup(self.dpy, XkbUseCoreKbd, group)
        XSync(self.dpy, 0)

    def keys_down(self):
        """Keycodes the server holds down right now."""
        keymap = (ctypes.c_char * 32)()
        XQueryKeymap(self.dpy, keymap)
        return [byte * 8 + bit for byte, value in enumerate(keymap.raw)
                for bit in range(8) if value & (1 << bit)]

    def buttons_down(self):
        """Pointer buttons (1..5) the server holds down right now."""
        root, child = Window(), Window()
        rx, ry, wx, wy, mask = c_int(), c_int(), c_int(), c_int(), c_uint()
        XQueryPointer(self.dpy, self.root, ctypes.byref(root), ctypes.byref(child),
                      ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy),
                      ctypes.byref(mask))
        return [n for n in range(1, 6) if mask.value & (Button1Mask << (n - 1))]

    def next_events(self):
        """Every event queued on this connection."""
        events = []
        XSync(self.dpy, 0)
        while XPending(self.dpy):
            event = XEvent()
            XNextEvent(self.dpy, ctypes.byref(event))
            events.append(event)
        return events


class WatcherWindow:
    """A plain top-level window of our own that counts the key events it gets."""

    def __init__(self, display_name, title="e2e watcher", geometry=(600, 40, 300, 200)):
        self.display = Display(display_name)
        d = self.display
        x, y, w, h = geometry
        self.window = XCreateSimpleWindow(d.dpy, d.root, x, y, w, h, 0, 0, 0xFFFFFF)
        XSelectInput(d.dpy, self.window, KeyPressMask | KeyReleaseMask | FocusChangeMask)
        encoded = title.encode()
        XChangeProperty(d.dpy, self.window, d.atom("_NET_WM_NAME"), d.atom("UTF8_STRING"), 8, 0,
                        encoded, len(encoded))
        XChangeProperty(d.dpy, self.window, d.atom("WM_NAME"), d.atom("STRING"), 8, 0,
                        encoded, len(encoded))
        XMapRaised(d.dpy, self.window)
        XSync(d.dpy, 0)
        self.presses, self.releases = [], []
        self.focus_ins = 0

    def poll(self):
        for event in self.display.next_events():
            if event.type == KeyPress:
                self.presses.append(event.xkey.keycode)
            elif event.type == KeyRelease:
                self.releases.append(event.xkey.keycode)
            elif event.type == FocusIn:
                self.focus_ins += 1

    def close(self):
        if self.display.dpy:
            XDestroyWindow(self.display.dpy, self.window)
            XSync(self.display.dpy, 0)
            self.display.close()


class PingWatch:
    """Asks a window whether its event loop runs, the way a window manager does
    (_NET_WM_PING); the answer comes back only once the loop handles events."""

    def __init__(self, display_name):
        self.display = Display(display_name)
        # Qt sends its answer to the root window with StructureNotify and
        # SubstructureRedirect; the window manager holds the redirect.
        XSelectInput(self.display.dpy, self.display.root, StructureNotifyMask)
        XSync(self.display.dpy, 0)
        self._serial = 1000

    def ping(self, window):
        self._serial += 1
        d = self.display
        d.client_message(window, "WM_PROTOCOLS", [d.atom("_NET_WM_PING"), self._serial, window],
                         target=window, mask=0)
        return self._serial

    def answered(self, window, serial):
        for event in self.display.next_events():
            if (event.type == ClientMessage and event.xclient.window == self.display.root
                    and event.xclient.message_type == self.display.atom("WM_PROTOCOLS")
                    and event.xclient.l[0] == self.display.atom("_NET_WM_PING")
                    and event.xclient.l[1] == serial and event.xclient.l[2] == window):
                return True
        return False

    def wait_answer(self, window, timeout, alive=None):
        """Seconds until `window` answered a ping sent now; TimeoutError after `timeout`."""
        start = time.monotonic()
        serial = self.ping(window)
        while time.monotonic() - start < timeout:
            if self.answered(window, serial):
                return time.monotonic() - start
            if alive is not None:
                alive()
            time.sleep(0.05)
        raise TimeoutError(f"window 0x{window:x} did not answer within {timeout} s")

    def close(self):
        self.display.close()


class DeviceEventRecorder:
    """Records every key and button event the server processes, from anyone
    (XTest included), through the RECORD extension."""

    def __init__(self, display_name):
        self.control = Display(display_name)
        self.data = Display(display_name)
        rng = XRecordAllocRange()
        if not rng:
            raise OSError("XRecordAllocRange failed")
        rng.contents.device_events.first = KeyPress
        rng.contents.device_events.last = ButtonRelease
        clients = c_ulong(3)  # XRecordAllClients
        self.context = XRecordCreateContext(self.control.dpy, 0, ctypes.byref(clients), 1,
                                            ctypes.byref(rng), 1)
        XFree(rng)
        if not self.context:
            raise OSError("the X server offers no RECORD extension")
        XSync(self.control.dpy, 0)
        self.events = []  # (type, detail)
        self._callback = _RecordCallback(self._intercept)
        # Wait for the StartOfData reply (it may come within the enable call),
        # so that nothing sent after this returns is missed.
        self._started = self._ended = False
        if not XRecordEnableContextAsync(self.data.dpy, self.context, self._callback, None):
            raise OSError("cannot enable the RECORD context")
        deadline = time.monotonic() + 5
        while not self._started:
            if time.monotonic() > deadline:
                raise TimeoutError("RECORD sent no start of data")
            XRecordProcessReplies(self.data.dpy)
            time.sleep(0.01)

    def _intercept(self, _closure, data):
        record = data.contents
        if record.category == 4:  # XRecordStartOfData
            self._started = True
        elif record.category == 5:  # XRecordEndOfData: nothing follows
            self._ended = True
        elif record.category == 0 and record.data_len:  # XRecordFromServer
            self.events.append((record.data[0] & 0x7F, record.data[1]))  # type, detail
        XRecordFreeData(data)

    def finish(self, timeout=20):
        """Every event the server processed until now. Ends the recording and
        reads until the server's end-of-data mark, which follows everything
        recorded: a busy server may still be writing the run's last events
        when the run has ended, so a quiet moment on the connection proves
        nothing."""
        if not self._ended:
            XRecordDisableContext(self.control.dpy, self.context)
            XSync(self.control.dpy, 0)
            deadline = time.monotonic() + timeout
            while not self._ended:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"RECORD sent no end of data within {timeout} s "
                                       f"({len(self.events)} events read)")
                XRecordProcessReplies(self.data.dpy)
                time.sleep(0.01)
        return list(self.events)

    def close(self):
        if self.control.dpy:
            if not self._ended:
                XRecordDisableContext(self.control.dpy, self.context)
                XSync(self.control.dpy, 0)
                XRecordProcessReplies(self.data.dpy)
            XRecordFreeContext(self.control.dpy, self.context)
            self.control.close()
            self.data.close()
