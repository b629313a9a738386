// The entry for GNOME Shell 43 and 44, which load extensions as legacy
// scripts. The body (service.js) is an ES module, shared with the entry for
// 45 and later (esm/extension.js), and is loaded here with import(). The
// package installs it as extension-43.js and links extension.js to it where
// the installed GNOME Shell is 43 or 44.
/* exported init */
const {Clutter, Gio, GLib, Meta, St} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;
const Dialog = imports.ui.dialog;
const ModalDialog = imports.ui.modalDialog;

class ListoriaExtension {
    enable() {
        const me = ExtensionUtils.getCurrentExtension();
        const enabling = this._enabling = {};
        import(me.dir.get_child('service.js').get_uri()).then(body => {
            if (this._enabling !== enabling) return;  // switched off meanwhile
            this._service = new body.Service({Clutter, Gio, GLib, Meta, St, Main, Dialog, ModalDialog, global},
                me.dir);
            this._service.start();
        }).catch(e => logError(e, 'Listoria: not started'));
    }

    disable() {
        this._enabling = null;
        this._service?.stop();
        this._service = null;
    }
}

function init() {
    return new ListoriaExtension();
}
