// The entry for GNOME Shell 45 and later, which load extensions as ES
// modules. The package installs it beside service.js as extension-45.js (with
// esm/metadata.json as metadata-45.json) and links extension.js to it where
// the installed GNOME Shell is 45 or later.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import St from 'gi://St';
import * as Dialog from 'resource:///org/gnome/shell/ui/dialog.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as ModalDialog from 'resource:///org/gnome/shell/ui/modalDialog.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {Service} from './service.js';

export default class ListoriaExtension extends Extension {
    enable() {
        const enabling = this._enabling = {};
        // GioUnix (the clipboard's stream) exists from GLib 2.80 on, GNOME
        // 46's; a static import would keep the extension from loading on 45.
        import('gi://GioUnix').then(module => module.default, () => null).then(GioUnix => {
            if (this._enabling !== enabling) return;  // switched off meanwhile
            const shell = {Clutter, Gio, GioUnix, GLib, Meta, St, Main, Dialog, ModalDialog, global};
            this._service = new Service(shell, this.dir);
            this._service.start();
        }).catch(e => logError(e, 'Listoria: not started'));
    }

    disable() {
        this._enabling = null;
        this._service?.stop();
        this._service = null;
    }
}
