// The body of the Listoria extension, shared by the entry for GNOME Shell
// 43–44 (extension.js, loaded as a legacy script, which imports this file)
// and the one for 45 and later (an ES module). It imports nothing itself:
// the Shell's and GI's modules come in through `shell`, since the two Shell
// generations reach them in different ways.
//
// While no transfer runs it only keeps its D-Bus object on the session bus:
// no virtual device, no signal handler on the Shell, no clipboard, the
// session's key repeat as the user set it.

const BUS_NAME = 'io.github.listoria.Shell';
const OBJECT_PATH = '/io/github/listoria/Shell';
const INTERFACE = 'io.github.listoria.Shell1';
const ERROR_DENIED = `${INTERFACE}.Error.AccessDenied`;
const ERROR_FAILED = `${INTERFACE}.Error.Failed`;
// A key or click outside the run's window: see InputStopped.
const ERROR_REFUSED = `${INTERFACE}.Error.InputRefused`;
// Another caller's run is open: see _mayRun.
const ERROR_BUSY = `${INTERFACE}.Error.Busy`;
// The seller has not (yet) let this program type: see Ask.
const ERROR_NOT_ALLOWED = `${INTERFACE}.Error.NotAllowed`;

// The program the package installs. Tests serve theirs too, named one path
// a line in TEST_PROGRAMS in their own copy of the extension's folder (the
// package ships no such file, and its folder is root's): a bare path is
// served without asking the seller, a path after ASKS is asked about as the
// installed program is.
const INSTALLED_PROGRAM = '/usr/bin/listoria';
const TEST_PROGRAMS = 'test-programs';
const ASKS = 'ask ';
// What the kernel appends to a running program's path once its file was
// replaced, as a package upgrade does: the image that was at the path when
// it started is still that path's program.
const REPLACED = ' (deleted)';

// Bounded waits, each ending as soon as its condition holds: the overview
// sliding away, the window taking the focus, a maximised window's new size.
const WAIT_MS = 2000;
// How long the virtual devices outlive a run.
const DROP_DEVICES_MS = 1000;
// Keys still down this long after the run's owner last called are let go
// of: a hung or stopped program must not leave Shift held.
const IDLE_RELEASE_MS = 2000;
// A reader that stops reading cannot hold a clipboard write longer.
const WRITE_MS = 2000;
// A grab that moves no key focus and tells nothing else is still seen
// within this while a run is open.
const RUN_CHECK_MS = 100;

// Mutter's remote desktop session serves the clipboard on request and tells
// each read (St.Clipboard tells none); it is opened for a run only. Mutter
// itself reads each new text once, at once (its clipboard manager keeps a
// copy for when the owner goes): a read before the paste, which the player
// counts as somebody else's.
const REMOTE_DESKTOP = 'org.gnome.Mutter.RemoteDesktop';
const REMOTE_DESKTOP_PATH = '/org/gnome/Mutter/RemoteDesktop';
const SESSION_INTERFACE = 'org.gnome.Mutter.RemoteDesktop.Session';
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain'];

// The session's keyboard settings, whose key repeat is off while a run
// types: a Wayland client repeats a key itself while its release has not
// come, and on a busy machine the Shell can hand the client a run's release
// later than the repeat delay after its press (a repeated Tab skips a field).
const KEYBOARD_SCHEMA = 'org.gnome.desktop.peripherals.keyboard';

// The programs the seller allowed to type in this login session, by path:
// kept by the module, which the Shell loads once per login, so that the
// screen lock (which switches the extension off and on) does not ask again.
const allowedThisLogin = new Set();

// The question, in the Shell's own modal dialog: which program, into which
// window; its answer holds until the seller logs out.
const ASK_TITLE = 'Listoria に入力を許可しますか？';
const askText = (program, title) =>
    `${program} が、「${title}」のウィンドウを前面に出し、キーボードとマウスで入力し、` +
    'クリップボードに出品の文章を置こうとしています。\n' +
    '許可すると、ログアウトするまで、この確認をせずに転送します。';
const ASK_DENY = '許可しない';
const ASK_ALLOW = 'ログアウトまで許可する';
// A title longer than this is cut in the question.
const ASK_TITLE_CHARS = 200;

// Thrown after an await that finds the extension switched off meanwhile.
class SwitchedOff extends Error {}

// A call before the seller's yes.
class NotAllowed extends Error {}

// A key or click refused: its D-Bus error names why.
class Refused extends Error {}

// A call that would act on another caller's run.
class Busy extends Error {}

export class Service {
    // shell: {Gio, GioUnix (absent before GLib 2.80), GLib, Meta, Clutter, St,
    // Main, global}; dir: the extension's folder (a Gio.File).
    constructor(shell, dir) {
        this._shell = shell;
        this._dir = dir;
        this._generation = 0;        // one per start(): awaits of an earlier one stop there
        this._cancellable = null;    // all async work of this start()
        this._sources = new Set();   // GLib sources
        this._handlers = new Set();  // {object, id} signal handlers
        this._waits = new Set();     // the resolvers of pending waits
        this._runWaits = new Set();  // those of them that end when the run's input stops
        this._writes = new Set();    // the clipboard writes' own cancellables (each with its bound)
        this._callers = new Map();   // unique bus name -> Promise<program|null>, admitted or pending
        this._asking = null;         // the open question: {path, owner, settle}
        this._watches = new Map();   // unique bus name -> signal subscription
        this._held = new Set();      // evdev codes pressed and not yet released
        this._keyboard = null;
        this._pointer = null;
        this._dropping = 0;          // the timeout that drops the devices
        this._run = null;            // {owner, window, stopped, handlers, check, idle}
        this._clipboard = null;      // {mutter, path, subscription, serial, text, owner, stopped}
        this._serial = 0;
        this._repeatOff = false;     // the key repeat is off for a run
    }

    start() {
        const {Gio} = this._shell;
        this._repeatOff = this._repeatNote().query_exists(null);  // the Shell stopped mid-run
        this._giveRepeatBack();
        this._generation++;
        this._cancellable = new Gio.Cancellable();
        this._bus = Gio.DBus.session;
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this._methods());
        this._object.export(this._bus, OBJECT_PATH);
        // Not queued for: a name somebody else holds stays theirs (and the
        // program, which calls the Shell's own connection, ignores it).
        this._name = Gio.bus_own_name_on_connection(this._bus, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
            null, () => log('Listoria: io.github.listoria.Shell is held by another connection'));
    }

    // Nothing of this start() runs after it: waits end, awaits find the
    // generation moved on, sources and handlers go. A text a run left on
    // the clipboard is cleared, not restored (the screen lock switches
    // extensions off right after clearing the clipboard).
    stop() {
        this._generation++;
        this._cancellable?.cancel();
        this._cancellable = null;
        for (const write of this._writes) write.cancel();
        this._writes.clear();
        this._endRun(false);
        for (const resolve of this._waits) resolve();  // an open question closes unanswered
        this._asking = null;
        this._waits.clear();
        for (const id of this._sources) this._shell.GLib.source_remove(id);
        this._sources.clear();
        for (const {object, id} of this._handlers) object.disconnect(id);
        this._handlers.clear();
        this._dropDevices();
        for (const id of this._watches.values()) this._bus.signal_unsubscribe(id);
        this._watches.clear();
        this._callers.clear();
        if (this._name) this._shell.Gio.bus_unown_name(this._name);
        this._name = 0;
        if (this._object) this._object.unexport();
        this._object = null;
    }

    // Every method answers asynchronously, after the caller is known, and
    // every one but Ask only once the seller allowed its program.
    _methods() {
        const methods = {
            Ask: ([title], sender, generation, program) => this._ask(program, title, sender, generation),
            Windows: () => this._listWindows(),
            Activate: ([id], sender, generation) => this._mayRun(sender) && this._activate(id, sender, generation),
            Maximise: ([id], sender, generation) => this._mayRun(sender) && this._maximise(id, generation),
            Geometry: ([id]) => this._geometry(id),
            HasFocus: ([id]) => this._hasFocus(this._window(id)),
            WindowExists: ([id]) => this._window(id) !== null,
            Keys: ([keys], sender) => keys.forEach(([code, down]) => this._key(sender, code, down)),
            Click: ([x, y], sender) => this._click(sender, x, y),
            SetClipboard: ([text], sender, generation) =>
                this._mayRun(sender) && this._setClipboard(text, sender, generation),
            // A run whose input stopped leaves no text behind.
            EndRun: (params, sender) =>
                this._mayRun(sender) && this._endRun(!this._run?.stopped && !this._clipboard?.stopped),
        };
        const signatures = {
            Ask: '(b)', Windows: '(a(ts))', Activate: '(b)', Maximise: '(b)', Geometry: '((iiii)(iiii))',
            HasFocus: '(b)', WindowExists: '(b)', SetClipboard: '(u)',
        };
        const impl = {};
        for (const [name, handler] of Object.entries(methods)) {
            impl[`${name}Async`] = (params, invocation) =>
                this._serve(invocation, params, handler, signatures[name] ?? null, name === 'Ask');
        }
        return impl;
    }

    async _serve(invocation, params, handler, signature, isQuestion) {
        const {GLib} = this._shell;
        const generation = this._generation;
        const sender = invocation.get_sender();
        try {
            let program = null;
            try {
                program = await this._program(sender, generation);
            } catch (e) {
                program = null;
            }
            this._alive(generation);
            if (!program) {
                invocation.return_dbus_error(ERROR_DENIED, 'This extension serves the Listoria program only');
                return;
            }
            if (!isQuestion && program.asks && !allowedThisLogin.has(program.path))
                throw new NotAllowed('The seller has not allowed this program to type yet: call Ask');
            const result = await handler(params, sender, generation, program);
            this._alive(generation);
            this._heardFrom(sender);
            invocation.return_value(signature ? new GLib.Variant(signature, Array.isArray(result) ? result : [result])
                : null);
        } catch (e) {
            if (e instanceof SwitchedOff) {
                invocation.return_dbus_error(ERROR_FAILED, 'The extension was switched off');
            } else if (e instanceof Refused) {
                invocation.return_dbus_error(ERROR_REFUSED, e.message);
            } else if (e instanceof Busy) {
                invocation.return_dbus_error(ERROR_BUSY, e.message);
            } else if (e instanceof NotAllowed) {
                invocation.return_dbus_error(ERROR_NOT_ALLOWED, e.message);
            } else {
                // Nothing stays held after a failure.
                this._releaseKeys();
                invocation.return_dbus_error(ERROR_FAILED, String(e));
            }
        }
    }

    // Throws once the extension was switched off (or off and on) since the
    // generation was read.
    _alive(generation) {
        if (generation !== this._generation) throw new SwitchedOff();
    }

    // The caller's executable, through its bus connection, against the
    // installed program and the tests' programs: {path, asks}, or null.
    // Only admissions are kept: a refused caller is checked again at its
    // next call.
    _program(sender, generation) {
        if (!this._callers.has(sender)) {
            const check = (async () => {
                const {GLib} = this._shell;
                const [pid] = (await this._call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                    'org.freedesktop.DBus', 'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
                    '(u)')).deepUnpack();
                this._alive(generation);
                const exe = GLib.file_read_link(`/proc/${pid}/exe`);
                const program = [{path: INSTALLED_PROGRAM, asks: true}, ...this._testPrograms()].find(
                    ({path}) => exe === path || exe === `${path}${REPLACED}`) ?? null;
                if (program) this._watchCaller(sender);
                return program;
            })();
            this._callers.set(sender, check);
            const forget = () => {
                if (this._callers.get(sender) === check) this._callers.delete(sender);
            };
            check.then(program => program || forget(), forget);
        }
        return this._callers.get(sender);
    }

    _testPrograms() {
        const {GLib} = this._shell;
        try {
            const [, bytes] = GLib.file_get_contents(this._dir.get_child(TEST_PROGRAMS).get_path());
            return new TextDecoder().decode(bytes).split('\n').map(line => line.startsWith(ASKS)
                ? {path: line.slice(ASKS.length), asks: true} : {path: line, asks: false})
                .filter(({path}) => path.startsWith('/'));
        } catch (e) {
            return [];  // none: the installed program alone
        }
    }

    // A caller that leaves the bus (ended, crashed) leaves nothing held, and
    // no text of a run it did not end.
    _watchCaller(sender) {
        const {Gio} = this._shell;
        if (this._watches.has(sender)) return;
        const id = this._bus.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus', 'NameOwnerChanged',
            '/org/freedesktop/DBus', sender, Gio.DBusSignalFlags.NONE, (c, s, p, i, n, params) => {
                const [name, , owner] = params.deepUnpack();
                if (name !== sender || owner !== '') return;
                this._bus.signal_unsubscribe(this._watches.get(sender));
                this._watches.delete(sender);
                this._callers.delete(sender);
                if (this._asking?.owner === sender) this._asking.settle(false);
                if (this._run?.owner === sender || this._clipboard?.owner === sender) this._endRun(false);
            });
        this._watches.set(sender, id);
    }

    // Sources and handlers that stop() removes.
    _timeout(ms, callback) {
        const {GLib} = this._shell;
        const id = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
            this._sources.delete(id);
            callback();
            return GLib.SOURCE_REMOVE;
        });
        this._sources.add(id);
        return id;
    }

    _idle() {
        const {GLib} = this._shell;
        return this._wait(resolve => {
            const id = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
                this._sources.delete(id);
                resolve();
                return GLib.SOURCE_REMOVE;
            });
            this._sources.add(id);
            return () => this._unsource(id);
        });
    }

    _unsource(id) {
        if (id && this._sources.delete(id)) this._shell.GLib.source_remove(id);
        return 0;
    }

    _connect(object, signal, callback) {
        const handler = {object, id: object.connect(signal, callback)};
        this._handlers.add(handler);
        return handler;
    }

    _disconnect(handler) {
        if (handler && this._handlers.delete(handler)) handler.object.disconnect(handler.id);
        return null;
    }

    // A promise that stop() also settles (with undefined); begin(settle)
    // returns what undoes it.
    _wait(begin) {
        return new Promise(resolve => {
            let undo = null;
            const settle = value => {
                if (!this._waits.delete(settle)) return;
                undo?.();
                resolve(value);
            };
            this._waits.add(settle);
            undo = begin(settle);
        });
    }

    // Resolves true once done() holds, checked at each emission of the
    // signal, or with done()'s value after WAIT_MS; a wait of the run
    // (forRun) with false as soon as the run's input stops.
    _until(object, signal, done, forRun = false) {
        if (done()) return Promise.resolve(true);
        let handler = null, timeout = 0;
        return this._wait(settle => {
            if (forRun) this._runWaits.add(settle);
            handler = this._connect(object, signal, () => {
                if (done()) settle(true);
            });
            timeout = this._timeout(WAIT_MS, () => {
                timeout = 0;
                settle(done());
            });
            return () => {
                this._runWaits.delete(settle);
                handler = this._disconnect(handler);
                timeout = this._unsource(timeout);
            };
        });
    }

    // Asks the seller, once per login session and program, whether the program
    // may type into the window titled so: true once allowed. One question at
    // a time; the same program asking again meanwhile waits for its answer.
    // Nothing this interface offers can answer it: keys and clicks go only
    // to a run's window, and none can run while the dialog holds the
    // keyboard (it is modal).
    async _ask(program, title, sender, generation) {
        if (!program.asks || allowedThisLogin.has(program.path)) return true;
        if (this._asking && this._asking.path !== program.path) throw new Busy('Another program is being asked about');
        if (!this._asking) this._asking = this._question(program.path, String(title), sender);
        const allowed = await this._asking.answer;
        this._alive(generation);
        return allowed === true;
    }

    _question(path, title, sender) {
        const {Clutter, Dialog, ModalDialog} = this._shell;
        const shown = title.length > ASK_TITLE_CHARS ? `${title.slice(0, ASK_TITLE_CHARS)}…` : title;
        const asking = {path, owner: sender, settle: null, answer: null};
        asking.answer = this._wait(settle => {
            asking.settle = settle;
            const dialog = new ModalDialog.ModalDialog({destroyOnClose: true});
            dialog.contentLayout.add_child(new Dialog.MessageDialogContent({
                title: ASK_TITLE, description: askText(path, shown),
            }));
            dialog.setButtons([
                {label: ASK_DENY, action: () => settle(false), key: Clutter.KEY_Escape},
                {label: ASK_ALLOW, action: () => settle(true), default: true},
            ]);
            const closed = this._connect(dialog, 'closed', () => settle(false));
            if (!dialog.open()) {  // the keyboard is held elsewhere (locked, another grab)
                this._disconnect(closed);
                dialog.destroy();
                settle(false);
                return null;
            }
            return () => {
                this._disconnect(closed);
                dialog.close();
            };
        }).then(allowed => {
            if (this._asking === asking) this._asking = null;
            if (allowed === true) allowedThisLogin.add(path);
            return allowed;
        });
        return asking;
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
    async _activate(id, sender, generation) {
        const {Main, global} = this._shell;
        let w = this._window(id);
        if (!w) return false;
        this._devices();  // made early: a new device's first event may be lost
        if (Main.overview.visible) {
            Main.overview.hide();
            await this._until(Main.overview, 'hidden', () => !Main.overview.visible);
            this._alive(generation);
        }
        await this._idle();
        this._alive(generation);
        w = this._window(id);
        if (!w) return false;
        Main.activateWindow(w);
        const focused = await this._until(global.display, 'notify::focus-window', () => this._hasFocus(w));
        this._alive(generation);
        // The run's window from here on, by identity: keys and clicks go to
        // it only, and the caller is told when they no longer can.
        if (focused && this._why(w) === null) this._beginRun(sender, w);
        else if (this._run?.owner === sender) this._stopRun('focus');
        return focused && this._run?.window === w;
    }

    // Null while keys and clicks may go to the window: it has the keyboard
    // focus, no grab (the overview, a menu, a modal dialog) holds the
    // keyboard, and the session is the user's (not locked).
    _why(w) {
        const {Main, global} = this._shell;
        if (!this._hasFocus(w)) return 'focus';
        if (global.stage.get_grab_actor() !== null) return 'grab';
        if (Main.modalCount !== 0) return 'modal';
        const mode = Main.sessionMode;
        if (mode.isLocked || (mode.currentMode !== 'user' && mode.parentMode !== 'user')) return 'session';
        return null;
    }

    // A run: its owner's window watched until EndRun. Each move of the focus
    // is told (FocusChanged); the first time keys could no longer reach the
    // window, the keys are let go of and the owner is told (InputStopped).
    _beginRun(owner, window) {
        const {Main, global} = this._shell;
        this._closeRun();
        const run = this._run = {owner, window, stopped: null, handlers: [], check: 0, idle: 0};
        this._holdRepeat();
        const check = () => {
            const why = this._why(window);
            if (why !== null) this._stopRun(why);
        };
        run.handlers = [
            this._connect(global.display, 'notify::focus-window', () => {
                const focus = global.display.focus_window;
                const root = focus ? focus.find_root_ancestor().get_id() : 0;
                this._emit(owner, 'FocusChanged', '(t)', [root]);
                check();
            }),
            this._connect(global.stage, 'notify::key-focus', check),
            this._connect(Main.overview, 'showing', () => this._stopRun('grab')),
            this._connect(Main.sessionMode, 'updated', check),
            this._connect(window, 'unmanaged', () => this._stopRun('closed')),
        ];
        run.check = this._shell.GLib.timeout_add(this._shell.GLib.PRIORITY_DEFAULT, RUN_CHECK_MS, () => {
            check();
            return run.stopped === null;
        });
        this._sources.add(run.check);
    }

    // From now on every key and click of the run is refused, until the next
    // Activate.
    _stopRun(why) {
        const run = this._run;
        if (!run || run.stopped !== null) return;
        run.stopped = why;
        if (this._clipboard?.owner === run.owner) this._clipboard.stopped = true;
        this._releaseKeys();
        this._giveRepeatBack();
        this._unwatchRun(run);
        for (const settle of [...this._runWaits]) settle(false);
        this._emit(run.owner, 'InputStopped', '(s)', [why]);
    }

    _unwatchRun(run) {
        run.handlers.forEach(handler => this._disconnect(handler));
        run.handlers = [];
        run.check = this._unsource(run.check);
        run.idle = this._unsource(run.idle);
    }

    _closeRun() {
        if (this._run) this._unwatchRun(this._run);
        this._run = null;
    }

    _emit(destination, signal, signature, values) {
        const {GLib} = this._shell;
        this._bus.emit_signal(destination, OBJECT_PATH, INTERFACE, signal, new GLib.Variant(signature, values));
    }

    // One run at a time: from its first Activate or text until its EndRun or
    // its caller leaving the bus, no other caller may start one, move its
    // window, replace its text or end it. True when this caller may.
    _mayRun(sender) {
        const owner = this._run?.owner ?? this._clipboard?.owner;
        if (owner && owner !== sender) throw new Busy('Another program\'s transfer is running');
        return true;
    }

    // A key or click of this caller's run may go now; else refused, the
    // run stopped.
    _mayInput(sender) {
        const run = this._run;
        if (!run || run.owner !== sender) throw new Refused('No run of this caller has the focus');
        if (run.stopped === null) {
            const why = this._why(run.window);
            if (why !== null) this._stopRun(why);
        }
        if (run.stopped !== null) throw new Refused(`The run's window cannot take input (${run.stopped})`);
    }

    // Every call of the run's owner restarts its bound on held keys.
    _heardFrom(sender) {
        const run = this._run;
        if (!run || run.owner !== sender) return;
        run.idle = this._unsource(run.idle);
        if (run.stopped === null && this._held.size) {
            run.idle = this._timeout(IDLE_RELEASE_MS, () => {
                run.idle = 0;
                this._stopRun('idle');
            });
        }
    }

    async _maximise(id, generation) {
        const {Meta} = this._shell;
        const w = this._window(id);
        if (!w) return false;
        const both = Meta.MaximizeFlags.BOTH;
        if (w.get_maximized() === both) return true;
        const before = w.get_frame_rect();
        w.maximize(both);
        const ofRun = this._run?.window === w && this._run.stopped === null;
        const done = await this._until(w, 'size-changed', () => {
            const now = w.get_frame_rect();
            return w.get_maximized() === both && (now.width !== before.width || now.height !== before.height);
        }, ofRun);
        this._alive(generation);
        return done;
    }

    _geometry(id) {
        const w = this._window(id);
        if (!w) throw new Error('no such window');
        const frame = w.get_frame_rect();
        const client = w.frame_rect_to_client_rect(frame);
        return [[frame.x, frame.y, frame.width, frame.height], [client.x, client.y, client.width, client.height]];
    }

    _devices() {
        const {Clutter} = this._shell;
        this._dropping = this._unsource(this._dropping);  // a new run: kept
        const seat = Clutter.get_default_backend().get_default_seat();
        if (!this._keyboard) this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        if (!this._pointer) this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    }

    _now() {
        return this._shell.GLib.get_monotonic_time();
    }

    // A release of a key this extension holds always goes (it ends a press
    // made in the run's window); a press only while the run may type.
    _key(sender, code, down) {
        const {Clutter} = this._shell;
        if (!down && !this._held.has(code)) return;
        if (down) this._mayInput(sender);
        this._devices();
        // Counted as held before the press, so that a failing press is still released.
        if (down) this._held.add(code);
        this._keyboard.notify_key(this._now(), code, down ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
        if (!down) this._held.delete(code);
    }

    _releaseKeys() {
        const {Clutter} = this._shell;
        if (this._keyboard) {
            for (const code of this._held) this._keyboard.notify_key(this._now(), code, Clutter.KeyState.RELEASED);
        }
        this._held.clear();
        if (this._run) this._run.idle = this._unsource(this._run.idle);
    }

    _click(sender, x, y) {
        const {Clutter} = this._shell;
        this._mayInput(sender);
        this._devices();
        this._pointer.notify_absolute_motion(this._now(), x, y);
        this._pointer.notify_button(this._now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(this._now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    }

    async _setClipboard(text, sender, generation) {
        const {GLib} = this._shell;
        if (!this._clipboard) {
            await this._openClipboard(generation);
            this._alive(generation);
        }
        const clipboard = this._clipboard;
        if (!clipboard) throw new Error('the clipboard session closed');
        clipboard.serial = ++this._serial;
        clipboard.text = text;
        clipboard.owner = sender;
        clipboard.stopped = this._run?.owner === sender && this._run.stopped !== null;
        await this._call(clipboard.mutter, clipboard.path, SESSION_INTERFACE, 'SetSelection',
            new GLib.Variant('(a{sv})', [{'mime-types': new GLib.Variant('as', TEXT_TYPES)}]), null);
        this._alive(generation);
        return clipboard.serial;
    }

    // The session's signals count from mutter's own connection only.
    async _openClipboard(generation) {
        const {Gio, GLib} = this._shell;
        const [mutter] = (await this._call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [REMOTE_DESKTOP]), '(s)')).deepUnpack();
        this._alive(generation);
        const [path] = (await this._call(mutter, REMOTE_DESKTOP_PATH, REMOTE_DESKTOP, 'CreateSession',
            null, '(o)')).deepUnpack();
        this._alive(generation);
        const subscription = this._bus.signal_subscribe(mutter, SESSION_INTERFACE, null, path, null,
            Gio.DBusSignalFlags.NONE, (c, sender, p, i, signal, params) => {
                if (sender !== mutter) return;
                if (signal === 'SelectionTransfer') this._onRead(path, params.deepUnpack()[1]);
                else if (signal === 'Closed' && this._clipboard?.path === path) this._dropClipboard(false);
            });
        this._clipboard = {mutter, path, subscription, serial: 0, text: '', owner: null, stopped: false};
        await this._call(mutter, path, SESSION_INTERFACE, 'EnableClipboard', new GLib.Variant('(a{sv})', [{}]), null);
        this._alive(generation);
        await this._call(mutter, path, SESSION_INTERFACE, 'Start', null, null);
    }

    // One read of the text: told to its owner at once, then written, within
    // WRITE_MS.
    async _onRead(path, transfer) {
        const {Gio, GLib} = this._shell;
        const clipboard = this._clipboard;
        const generation = this._generation;
        if (!clipboard || clipboard.path !== path) return;
        if (clipboard.owner) this._emit(clipboard.owner, 'ClipboardRead', '(ux)', [clipboard.serial, this._now()]);
        const cancellable = new Gio.Cancellable();
        this._writes.add(cancellable);
        const timeout = this._timeout(WRITE_MS, () => cancellable.cancel());
        let written = false;
        try {
            const [reply, fds] = await new Promise((resolve, reject) => this._bus.call_with_unix_fd_list(
                clipboard.mutter, path, SESSION_INTERFACE, 'SelectionWrite', new GLib.Variant('(u)', [transfer]),
                new GLib.VariantType('(h)'), Gio.DBusCallFlags.NONE, -1, null, cancellable, (c, res) => {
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
            try {
                await new Promise((resolve, reject) => stream.write_all_async(bytes.toArray(), GLib.PRIORITY_DEFAULT,
                    cancellable, (s, res) => {
                        try {
                            s.write_all_finish(res);
                            resolve();
                        } catch (e) {
                            reject(e);
                        }
                    }));
                written = true;
            } finally {
                stream.close(null);
            }
        } catch (e) {
            if (!e.matches?.(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                logError(e, 'Listoria: a clipboard read was not served');
        } finally {
            this._writes.delete(cancellable);
            this._unsource(timeout);
        }
        if (generation === this._generation && this._clipboard?.path === path) {
            this._call(clipboard.mutter, path, SESSION_INTERFACE, 'SelectionWriteDone',
                new GLib.Variant('(ub)', [transfer, written]), null).catch(() => {});
        }
    }

    // Closes the session. At the end of a run (restore) the last text stays
    // on the clipboard as an ordinary copy; otherwise (switched off, the
    // run's input stopped, its program gone, the session closed) it is
    // cleared.
    _dropClipboard(restore) {
        const {St} = this._shell;
        const clipboard = this._clipboard;
        if (!clipboard) return;
        this._clipboard = null;
        this._bus.signal_unsubscribe(clipboard.subscription);
        if (clipboard.serial) St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, restore ? clipboard.text : '');
        // Not cancelled with the rest: the session must not outlive the extension.
        this._call(clipboard.mutter, clipboard.path, SESSION_INTERFACE, 'Stop', null, null, false).catch(() => {});
    }

    // Back to idle: keys released, the session closed, and a moment later
    // (once the Shell has handled their last events: a device dropped with
    // events queued loses them) the devices dropped.
    _endRun(restore) {
        this._closeRun();
        this._releaseKeys();
        this._giveRepeatBack();
        this._dropClipboard(restore);
        if ((this._keyboard || this._pointer) && !this._dropping && this._cancellable)
            this._dropping = this._timeout(DROP_DEVICES_MS, () => {
                this._dropping = 0;
                this._dropDevices();
            });
    }

    // Where a run notes that it switched the key repeat off, so that a
    // Shell that stops mid-run gives it back at its next start.
    _repeatNote() {
        const {Gio, GLib} = this._shell;
        return Gio.File.new_for_path(GLib.build_filenamev([GLib.get_user_state_dir(), 'listoria', 'key-repeat-off']));
    }

    // Key repeat off until the run's input stops or the run ends.
    _holdRepeat() {
        const {Gio, GLib} = this._shell;
        if (this._repeatOff) return;
        try {
            const keyboard = new Gio.Settings({schema_id: KEYBOARD_SCHEMA});
            if (!keyboard.get_boolean('repeat')) return;
            const note = this._repeatNote().get_path();
            GLib.mkdir_with_parents(GLib.path_get_dirname(note), 0o700);
            GLib.file_set_contents(note, 'key repeat switched off for a transfer\n');
            keyboard.set_boolean('repeat', false);
            this._repeatOff = true;
        } catch (e) {
            logError(e, 'Listoria: key repeat left on');
        }
    }

    _giveRepeatBack() {
        const {Gio} = this._shell;
        if (!this._repeatOff) return;
        this._repeatOff = false;
        try {
            new Gio.Settings({schema_id: KEYBOARD_SCHEMA}).set_boolean('repeat', true);
            this._repeatNote().delete(null);
        } catch (e) {
            logError(e, 'Listoria: key repeat');
        }
    }

    // A virtual device goes when its last reference does (run_dispose()
    // crashed the Shell), whenever the garbage collector comes by.
    _dropDevices() {
        this._dropping = this._unsource(this._dropping);
        this._keyboard = this._pointer = null;
    }

    _call(name, path, iface, method, params, replyType, cancelled = true) {
        const {Gio, GLib} = this._shell;
        return new Promise((resolve, reject) => this._bus.call(name, path, iface, method, params,
            replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NONE, -1,
            cancelled ? this._cancellable : null, (c, res) => {
                try {
                    resolve(c.call_finish(res));
                } catch (e) {
                    reject(e);
                }
            }));
    }
}

// The interface, kept here rather than read from a file when the extension
// is switched on.
const INTERFACE_XML = `<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<!-- What Listoria asks of GNOME Shell during a transfer, served by the Shell
     extension listoria@listoria.github.io on the session bus as
     io.github.listoria.Shell at /io/github/listoria/Shell. Only the Listoria
     program may call it; anyone else gets io.github.listoria.Shell1.Error.AccessDenied.
     Windows are named by Meta's window id (0: none). Points are in the
     Shell's stage (screen) coordinates.
     Keys and clicks go only into the window of the caller's run (its last
     successful Activate), and only while that window has the keyboard focus,
     no grab holds the keyboard (overview, menu, modal dialog) and the
     session is the user's, unlocked; otherwise they are refused with
     io.github.listoria.Shell1.Error.InputRefused, and so is every later one
     until the next Activate. Releases of keys the extension holds always go.
     One run at a time: from a caller's first Activate or SetClipboard until
     its EndRun or its leaving the bus, another caller's Activate, Maximise,
     SetClipboard and EndRun get io.github.listoria.Shell1.Error.Busy.
     Every method but Ask answers io.github.listoria.Shell1.Error.NotAllowed
     until the seller allowed the caller's program in this login session. -->
<node>
  <interface name="io.github.listoria.Shell1">
    <!-- Asks the seller in the Shell's own modal dialog whether the caller's
         program may type into the window titled so (the title is only
         shown); answers once the seller chose, true when allowed. Asked once
         per program and login session: once allowed, true at once until
         the seller logs out. While the dialog is open, another program's
         Ask gets io.github.listoria.Shell1.Error.Busy. -->
    <method name="Ask">
      <arg name="title" type="s" direction="in"/>
      <arg name="allowed" type="b" direction="out"/>
    </method>
    <!-- Every normal window and its whole title, oldest first. -->
    <method name="Windows">
      <arg name="windows" type="a(ts)" direction="out"/>
    </method>
    <!-- Hides the overview, activates the window from an idle callback and
         waits (bounded) until it has the keyboard focus. When it has, it is
         the caller's run's window: each later move of the focus is told to
         the caller by FocusChanged, and the end of its input by InputStopped,
         until EndRun. -->
    <method name="Activate">
      <arg name="window" type="t" direction="in"/>
      <arg name="focused" type="b" direction="out"/>
    </method>
    <!-- Maximises the window; returns once it has its new size (bounded). -->
    <method name="Maximise">
      <arg name="window" type="t" direction="in"/>
      <arg name="maximised" type="b" direction="out"/>
    </method>
    <!-- The frame (what the Shell draws or the client's visible bounds) and
         the client's own area, as x, y, width, height. -->
    <method name="Geometry">
      <arg name="window" type="t" direction="in"/>
      <arg name="frame" type="(iiii)" direction="out"/>
      <arg name="client" type="(iiii)" direction="out"/>
    </method>
    <method name="HasFocus">
      <arg name="window" type="t" direction="in"/>
      <arg name="focused" type="b" direction="out"/>
    </method>
    <method name="WindowExists">
      <arg name="window" type="t" direction="in"/>
      <arg name="exists" type="b" direction="out"/>
    </method>
    <!-- Several keys in turn, each (code, down), by their places on the
         keyboard (evdev codes): Control with the key at V's place is
         Control+V on every layout. The keys between two pauses of a run go
         in one call. Every key still down is let go of when the run's input
         stops, at EndRun, when the caller leaves the bus, when the extension
         is switched off, and 2 s after the run's owner last called. -->
    <method name="Keys">
      <arg name="keys" type="a(ub)" direction="in"/>
    </method>
    <!-- Button 1 pressed and released at (x, y). -->
    <method name="Click">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <!-- Serves text on the clipboard; every read of it is told to the caller
         by ClipboardRead with this serial. -->
    <method name="SetClipboard">
      <arg name="text" type="s" direction="in"/>
      <arg name="serial" type="u" direction="out"/>
    </method>
    <!-- The end of a run: keys released, virtual devices dropped, the last
         text left on the clipboard as an ordinary copy, unless the run's
         input stopped (InputStopped). Switched off instead (the screen lock
         does so), or the caller gone mid-run, the extension clears that
         text. -->
    <method name="EndRun"/>
    <!-- A client read the text of SetClipboard's serial (the Shell names no
         reader) at that CLOCK_MONOTONIC time in microseconds. Sent to the
         caller only. -->
    <signal name="ClipboardRead">
      <arg name="serial" type="u"/>
      <arg name="at" type="x"/>
    </signal>
    <!-- The keyboard focus moved to that window (its top-level window; 0:
         none), after an Activate of this caller. Sent to that caller only. -->
    <signal name="FocusChanged">
      <arg name="window" type="t"/>
    </signal>
    <!-- The run's keys and clicks can no longer reach its window, and are
         refused from now on (keys held were let go of): why is "focus"
         (another window has it), "grab" (the overview, a menu), "modal" (a
         modal dialog), "session" (locked, or not the user's session),
         "closed" (the window went) or "idle" (keys were down 2 s without a
         call of the caller). Sent to the run's caller only, once per run. -->
    <signal name="InputStopped">
      <arg name="why" type="s"/>
    </signal>
  </interface>
</node>`;
