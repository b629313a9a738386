// The entry for GNOME Shell 45 and later, which load extensions as ES
// modules. Installed as extension.js beside service.js in place of the
// legacy entry (with esm/metadata.json).
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {Service} from './service.js';

export default class ListoriaExtension extends Extension {
    enable() {
        this._service = new Service({Clutter, Gio, GLib, Meta, St, Main, global}, this.dir, () => {
            // None when the schema is not installed: only /usr/bin/listoria is served.
            try {
                return this.getSettings().get_strv('allowed-programs');
            } catch (e) {
                return [];
            }
        });
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}
