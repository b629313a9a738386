// The body of the Listoria extension, shared by the entry for GNOME Shell
// 43–44 (extension.js, loaded as a legacy script, which imports this file)
// and the one for 45 and later (an ES module). It imports nothing itself:
// the Shell's and GI's modules come in through `shell`, since the two Shell
// generations reach them in different ways.
//
// While no transfer runs it only keeps its D-Bus object on the session bus:
// no virtual device, no signal handler on the Shell, no clipboard.

const BUS_NAME = 'io.github.listoria.Shell';
const OBJECT_PATH = '/io/github/listoria/Shell';
const INTERFACE = 'io.github.listoria.Shell1';
const ERROR_DENIED = `${INTERFACE}.Error.AccessDenied`;
const ERROR_FAILED = `${INTERFACE}.Error.Failed`;
export const INTERFACE_FILE = `${INTERFACE}.xml`;

// The program the package installs; tests and build trees are named in the
// extension's settings (allowed-programs).
const INSTALLED_PROGRAM = '/usr/bin/listoria';

// Bounded waits, each ending as soon as its condition holds: the overview
// sliding away, the window taking the focus, a maximised window's new size.
const WAIT_MS = 2000;
// How long the virtual devices outlive a run.
const DROP_DEVICES_MS = 1000;

// Mutter's remote desktop session serves the clipboard on request and tells
// each read (St.Clipboard tells none); it is opened for a run only. Mutter
// itself reads each new text once, at once (its clipboard manager keeps a
// copy for when the owner goes): a read before the paste, which the player
// counts as somebody else's.
const REMOTE_DESKTOP = 'org.gnome.Mutter.RemoteDesktop';
const REMOTE_DESKTOP_PATH = '/org/gnome/Mutter/RemoteDesktop';
const SESSION_INTERFACE = 'org.gnome.Mutter.RemoteDesktop.Session';
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain'];

export class Service {
    // shell: {Gio, GioUnix (absent before GLib 2.80), GLib, Meta, Clutter, St,
    // Main, global, gc}; dir: the extension's folder (a Gio.File);
    // allowedPrograms(): the settings' paths.
    constructor(shell, dir, allowedPrograms) {
        this._shell = shell;
        this._dir = dir;
        this._allowedPrograms = allowedPrograms;
        this._callers = new Map();   // unique bus name -> Promise<bool>
        this._watches = new Map();   // unique bus name -> signal subscription
        this._heldCodes = new Set();
        this._heldSyms = new Set();
        this._keyboard = null;
        this._pointer = null;
        this._dropping = 0;         // the timeout that drops the devices
        this._focusWatch = 0;       // the focus handler during a run
        this._clipboard = null;      // {path, subscription, serial, text, owner}
        this._serial = 0;
    }

    start() {
        const {Gio} = this._shell;
        const [, xml] = this._dir.get_child(INTERFACE_FILE).load_contents(null);
        this._bus = Gio.DBus.session;
        this._object = Gio.DBusExportedObject.wrapJSObject(new TextDecoder().decode(xml), this._methods());
        this._object.export(this._bus, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(this._bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    }

    stop() {
        this._endRun();
        this._dropDevices();
        for (const id of this._watches.values()) this._bus.signal_unsubscribe(id);
        this._watches.clear();
        this._callers.clear();
        if (this._name) this._shell.Gio.bus_unown_name(this._name);
        this._name = 0;
        if (this._object) this._object.unexport();
        this._object = null;
    }

    // Every method answers asynchronously, after the caller is known.
    _methods() {
        const methods = {
            Windows: () => this._listWindows(),
            Activate: ([id], sender) => this._activate(id, sender),
            Maximise: ([id]) => this._maximise(id),
            Geometry: ([id]) => this._geometry(id),
            HasFocus: ([id]) => this._hasFocus(this._window(id)),
            WindowExists: ([id]) => this._window(id) !== null,
            Key: ([sym, down]) => this._key(sym, down, false),
            KeyAt: ([code, down]) => this._key(code, down, true),
            Keys: ([keys]) => keys.forEach(([code, down]) => this._key(code, down, true)),
            ReleaseKeys: () => this._releaseKeys(),
            Click: ([x, y]) => this._click(x, y),
            SetClipboard: ([text], sender) => this._setClipboard(text, sender),
            EndRun: () => this._endRun(),
        };
        const signatures = {
            Windows: '(a(ts))', Activate: '(b)', Maximise: '(b)', Geometry: '((iiii)(iiii))', HasFocus: '(b)',
            WindowExists: '(b)', SetClipboard: '(u)',
        };
        const impl = {};
        for (const [name, handler] of Object.entries(methods)) {
            impl[`${name}Async`] = (params, invocation) =>
                this._serve(invocation, params, handler, signatures[name] ?? null);
        }
        return impl;
    }

    async _serve(invocation, params, handler, signature) {
        const {GLib} = this._shell;
        const sender = invocation.get_sender();
        let allowed = false;
        try {
            allowed = await this._isListoria(sender);
        } catch (e) {
            allowed = false;
        }
        if (!allowed) {
            invocation.return_dbus_error(ERROR_DENIED, 'This extension serves the Listoria program only');
            return;
        }
        try {
            const result = await handler(params, sender);
            // Switched off meanwhile: nothing of this call may stay.
            if (!this._object) {
                this._endRun();
                this._dropDevices();
            }
            invocation.return_value(signature ? new GLib.Variant(signature, Array.isArray(result) ? result : [result])
                : null);
        } catch (e) {
            // Nothing stays held after a failure.
            this._releaseKeys();
            invocation.return_dbus_error(ERROR_FAILED, String(e));
        }
    }

    // The caller's executable, through its bus connection, against the
    // installed program and the paths of the settings.
    _isListoria(sender) {
        if (!this._callers.has(sender)) {
            const check = (async () => {
                const {GLib} = this._shell;
                const [pid] = (await this._call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                    'org.freedesktop.DBus', 'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
                    '(u)')).deepUnpack();
                const exe = GLib.file_read_link(`/proc/${pid}/exe`);
                const allowed = [INSTALLED_PROGRAM, ...this._allowedPrograms()].includes(exe);
                if (allowed) this._watchCaller(sender);
                return allowed;
            })();
            this._callers.set(sender, check);
        }
        return this._callers.get(sender);
    }

    // A caller that leaves the bus (ended, crashed) leaves nothing held.
    _watchCaller(sender) {
        const {Gio} = this._shell;
        const id = this._bus.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus', 'NameOwnerChanged',
            '/org/freedesktop/DBus', sender, Gio.DBusSignalFlags.NONE, (c, s, p, i, n, params) => {
                const [name, , owner] = params.deepUnpack();
                if (name !== sender || owner !== '') return;
                this._bus.signal_unsubscribe(this._watches.get(sender));
                this._watches.delete(sender);
                this._callers.delete(sender);
                this._endRun();
            });
        this._watches.set(sender, id);
    }

    _windows() {
        return this._shell.global.get_window_actors().map(actor => actor.meta_window)
            .filter(w => w && !w.is_override_redirect());
    }

    _window(id) {
        return this._windows().find(w => w.get_id() === id) ?? null;
    }

    // Every normal window and its whole title, oldest first; which one is the
    // listing page the program decides.
    _listWindows() {
        return [this._windows().filter(w => w.get_title() !== null)
            .sort((a, b) => a.get_stable_sequence() - b.get_stable_sequence())
            .map(w => [w.get_id(), w.get_title()])];
    }

    _hasFocus(w) {
        const focus = this._shell.global.display.focus_window;
        return w !== null && focus !== null && (focus === w || focus.find_root_ancestor() === w);
    }

    // The overview takes the keyboard focus: a window activated under it did
    // not get it back. Hidden first, then activated from an idle callback.
    async _activate(id, sender) {
        const {GLib, Main, global} = this._shell;
        let w = this._window(id);
        if (!w) return false;
        this._devices();  // made early: a new device's first event may be lost
        if (Main.overview.visible) {
            Main.overview.hide();
            await this._until(Main.overview, 'hidden', () => !Main.overview.visible);
        }
        await new Promise(resolve => GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            resolve();
            return GLib.SOURCE_REMOVE;
        }));
        w = this._window(id);
        if (!w) return false;
        Main.activateWindow(w);
        const focused = await this._until(global.display, 'notify::focus-window',
            () => this._hasFocus(this._window(id)));
        // Told from here on, after this answer: the caller's focus guard
        // then needs no question per key.
        if (focused) this._watchFocus(sender);
        return focused;
    }

    // FocusChanged to the caller at each move of the keyboard focus, until
    // the run ends.
    _watchFocus(sender) {
        const {GLib, global} = this._shell;
        this._unwatchFocus();
        if (!this._object) return;
        this._focusWatch = global.display.connect('notify::focus-window', () => {
            const focus = global.display.focus_window;
            const root = focus ? focus.find_root_ancestor().get_id() : 0;
            this._bus.emit_signal(sender, OBJECT_PATH, INTERFACE, 'FocusChanged', new GLib.Variant('(t)', [root]));
        });
    }

    _unwatchFocus() {
        if (this._focusWatch) this._shell.global.display.disconnect(this._focusWatch);
        this._focusWatch = 0;
    }

    async _maximise(id) {
        const {Meta} = this._shell;
        const w = this._window(id);
        if (!w) return false;
        const both = Meta.MaximizeFlags.BOTH;
        if (w.get_maximized() === both) return true;
        const before = w.get_frame_rect();
        w.maximize(both);
        return this._until(w, 'size-changed', () => {
            const now = w.get_frame_rect();
            return w.get_maximized() === both && (now.width !== before.width || now.height !== before.height);
        });
    }

    _geometry(id) {
        const w = this._window(id);
        if (!w) throw new Error('no such window');
        const frame = w.get_frame_rect();
        const client = w.frame_rect_to_client_rect(frame);
        return [[frame.x, frame.y, frame.width, frame.height], [client.x, client.y, client.width, client.height]];
    }

    // Resolves true once done() holds, checked at each emission of the
    // signal, or with done()'s value after WAIT_MS.
    _until(object, signal, done) {
        const {GLib} = this._shell;
        return new Promise(resolve => {
            if (done()) {
                resolve(true);
                return;
            }
            let handler = 0, timeout = 0;
            const finish = value => {
                object.disconnect(handler);
                GLib.source_remove(timeout);
                resolve(value);
            };
            handler = object.connect(signal, () => {
                if (done()) finish(true);
            });
            timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, WAIT_MS, () => {
                timeout = 0;
                object.disconnect(handler);
                resolve(done());
                return GLib.SOURCE_REMOVE;
            });
        });
    }

    _devices() {
        const {Clutter, GLib} = this._shell;
        if (this._dropping) GLib.source_remove(this._dropping);  // a new run: kept
        this._dropping = 0;
        const seat = Clutter.get_default_backend().get_default_seat();
        if (!this._keyboard) this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        if (!this._pointer) this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    }

    _now() {
        return this._shell.GLib.get_monotonic_time();
    }

    _key(key, down, atPlace) {
        const {Clutter} = this._shell;
        this._devices();
        const state = down ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED;
        const held = atPlace ? this._heldCodes : this._heldSyms;
        // Counted as held before the press, so that a failing press is still released.
        if (down) held.add(key);
        if (atPlace)
            this._keyboard.notify_key(this._now(), key, state);
        else
            this._keyboard.notify_keyval(this._now(), key, state);
        if (!down) held.delete(key);
    }

    _releaseKeys() {
        const {Clutter} = this._shell;
        if (!this._keyboard) return;
        for (const code of this._heldCodes) this._keyboard.notify_key(this._now(), code, Clutter.KeyState.RELEASED);
        for (const sym of this._heldSyms) this._keyboard.notify_keyval(this._now(), sym, Clutter.KeyState.RELEASED);
        this._heldCodes.clear();
        this._heldSyms.clear();
    }

    _click(x, y) {
        const {Clutter} = this._shell;
        this._devices();
        this._pointer.notify_absolute_motion(this._now(), x, y);
        this._pointer.notify_button(this._now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(this._now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    }

    async _setClipboard(text, sender) {
        const {GLib} = this._shell;
        if (!this._clipboard) await this._openClipboard();
        const clipboard = this._clipboard;
        clipboard.serial = ++this._serial;
        clipboard.text = text;
        clipboard.owner = sender;
        await this._call(REMOTE_DESKTOP, clipboard.path, SESSION_INTERFACE, 'SetSelection',
            new GLib.Variant('(a{sv})', [{'mime-types': new GLib.Variant('as', TEXT_TYPES)}]), null);
        return clipboard.serial;
    }

    async _openClipboard() {
        const {Gio, GLib} = this._shell;
        const [path] = (await this._call(REMOTE_DESKTOP, REMOTE_DESKTOP_PATH, REMOTE_DESKTOP, 'CreateSession',
            null, '(o)')).deepUnpack();
        const subscription = this._bus.signal_subscribe(null, SESSION_INTERFACE, null, path, null,
            Gio.DBusSignalFlags.NONE, (c, s, p, i, signal, params) => {
                if (signal === 'SelectionTransfer') this._onRead(path, params.deepUnpack()[1]);
                else if (signal === 'Closed' && this._clipboard?.path === path) this._dropClipboard(false);
            });
        this._clipboard = {path, subscription, serial: 0, text: '', owner: null};
        await this._call(REMOTE_DESKTOP, path, SESSION_INTERFACE, 'EnableClipboard',
            new GLib.Variant('(a{sv})', [{}]), null);
        await this._call(REMOTE_DESKTOP, path, SESSION_INTERFACE, 'Start', null, null);
    }

    // One read of the text: told to its owner at once, then written.
    async _onRead(path, transfer) {
        const {Gio, GLib} = this._shell;
        const clipboard = this._clipboard;
        if (!clipboard || clipboard.path !== path) return;
        if (clipboard.owner) {
            this._bus.emit_signal(clipboard.owner, OBJECT_PATH, INTERFACE, 'ClipboardRead',
                new GLib.Variant('(ux)', [clipboard.serial, this._now()]));
        }
        let written = false;
        try {
            const [reply, fds] = await new Promise((resolve, reject) => this._bus.call_with_unix_fd_list(
                REMOTE_DESKTOP, path, SESSION_INTERFACE, 'SelectionWrite', new GLib.Variant('(u)', [transfer]),
                new GLib.VariantType('(h)'), Gio.DBusCallFlags.NONE, -1, null, null, (c, res) => {
                    try {
                        resolve(c.call_with_unix_fd_list_finish(res));
                    } catch (e) {
                        reject(e);
                    }
                }));
            // Taken out of the list, which would otherwise keep the pipe open
            // (the reader waits for its end) until it is collected.
            const taken = fds.steal_fds();
            const fd = taken[reply.deepUnpack()[0]];
            for (const other of taken.filter(o => o !== fd)) GLib.close(other);
            // GLib 2.80 (GNOME 46 on) moved the Unix streams to GioUnix; 43–45 have Gio's only.
            const OutputStream = this._shell.GioUnix?.OutputStream ?? Gio.UnixOutputStream;
            const stream = new OutputStream({fd, close_fd: true});
            const bytes = new GLib.Bytes(new TextEncoder().encode(clipboard.text));
            await new Promise((resolve, reject) => stream.write_all_async(bytes.toArray(), GLib.PRIORITY_DEFAULT,
                null, (s, res) => {
                    try {
                        s.write_all_finish(res);
                        s.close(null);
                        resolve();
                    } catch (e) {
                        reject(e);
                    }
                }));
            written = true;
        } catch (e) {
            logError(e, 'Listoria: a clipboard read was not served');
        }
        if (this._clipboard?.path === path) {
            this._call(REMOTE_DESKTOP, path, SESSION_INTERFACE, 'SelectionWriteDone',
                new GLib.Variant('(ub)', [transfer, written]), null).catch(() => {});
        }
    }

    // Leaves the last text on the clipboard as an ordinary copy and closes
    // the session.
    _dropClipboard(stopSession) {
        const {St} = this._shell;
        const clipboard = this._clipboard;
        if (!clipboard) return;
        this._clipboard = null;
        this._bus.signal_unsubscribe(clipboard.subscription);
        if (clipboard.serial) St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, clipboard.text);
        if (stopSession)
            this._call(REMOTE_DESKTOP, clipboard.path, SESSION_INTERFACE, 'Stop', null, null).catch(() => {});
    }

    // Back to idle: keys released, the session closed, and a moment later
    // (once the Shell has handled their last events: a device dropped with
    // events queued loses them) the devices dropped.
    _endRun() {
        const {GLib} = this._shell;
        this._unwatchFocus();
        this._releaseKeys();
        this._dropClipboard(true);
        if ((this._keyboard || this._pointer) && !this._dropping) {
            this._dropping = GLib.timeout_add(GLib.PRIORITY_DEFAULT, DROP_DEVICES_MS, () => {
                this._dropping = 0;
                this._dropDevices();
                return GLib.SOURCE_REMOVE;
            });
        }
    }

    // A virtual device goes when its last reference does (run_dispose()
    // crashed the Shell).
    _dropDevices() {
        if (this._dropping) this._shell.GLib.source_remove(this._dropping);
        this._dropping = 0;
        if (!this._keyboard && !this._pointer) return;
        this._keyboard = this._pointer = null;
        this._shell.gc();
    }

    _call(name, path, iface, method, params, replyType) {
        const {Gio, GLib} = this._shell;
        return new Promise((resolve, reject) => this._bus.call(name, path, iface, method, params,
            replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NONE, -1, null, (c, res) => {
                try {
                    resolve(c.call_finish(res));
                } catch (e) {
                    reject(e);
                }
            }));
    }
}
