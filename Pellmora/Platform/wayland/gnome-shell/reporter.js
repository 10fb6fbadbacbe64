// Reports the focused window to Pellmora over the session bus: its app id, class, title, pid and
// frame, each time one of them changes, and again whenever Pellmora (re)appears on the bus; a
// short "still here" every few seconds while nothing changes, and a goodbye when it is switched
// off, so Pellmora never credits time to a window nobody reports any more. Nothing is sent while
// Pellmora is not running. Shared by both module forms: this text is put between each form's
// imports and its entry points when Pellmora installs the extension.
const BUS_NAME = 'org.pellmora.Pellmora';
const OBJECT_PATH = '/org/pellmora/Pellmora/Desktop';
const INTERFACE = 'org.pellmora.Pellmora.Desktop';
const MAX_TEXT = 1024;
const ALIVE_SECONDS = 5;

class Reporter {
    constructor() {
        this._window = null;
        this._windowSignals = [];
        this._pending = 0;
        this._retry = 0;
        this._failures = 0;
        this._present = false;
        this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
        this._alive = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, ALIVE_SECONDS, () => {
            if (this._present)
                this._call('Alive', null);
            return GLib.SOURCE_CONTINUE;
        });
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameWatcherFlags.NONE,
            () => { this._present = true; this._failures = 0; this._schedule(); },
            () => { this._present = false; });
        this._follow();
    }

    destroy() {
        if (this._present)
            this._call('Goodbye', null);
        global.display.disconnect(this._focusSignal);
        Gio.bus_unwatch_name(this._watch);
        this._unfollow();
        for (const source of [this._pending, this._retry, this._alive]) {
            if (source)
                GLib.source_remove(source);
        }
        this._pending = 0;
        this._retry = 0;
        this._alive = 0;
    }

    _unfollow() {
        if (this._window)
            for (const id of this._windowSignals)
                this._window.disconnect(id);
        this._window = null;
        this._windowSignals = [];
    }

    _follow() {
        this._unfollow();
        this._window = global.display.focus_window;
        if (this._window) {
            for (const signal of ['notify::title', 'notify::wm-class', 'position-changed', 'size-changed'])
                this._windowSignals.push(this._window.connect(signal, () => this._schedule()));
        }
        this._schedule();
    }

    // Changes within 50 ms go out as one report: a busy title costs Pellmora little.
    _schedule() {
        if (this._pending || !this._present)
            return;
        this._pending = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => {
            this._pending = 0;
            this._send();
            return GLib.SOURCE_REMOVE;
        });
    }

    _send() {
        const w = this._window;
        let appId = '', wmClass = '', title = '', pid = 0, rect = [0, 0, 0, 0];
        if (w) {
            // A window without a desktop entry gets a made-up app ("window:5"), new for each
            // window and login: its own ids name its program instead, as on other desktops.
            const app = Shell.WindowTracker.get_default().get_window_app(w);
            const entry = app && !app.is_window_backed() ? app.get_id() : '';
            appId = entry || w.get_gtk_application_id() || w.get_sandboxed_app_id() || '';
            wmClass = w.get_wm_class() || '';
            title = w.get_title() || '';
            pid = Math.max(0, w.get_pid());
            const r = w.get_frame_rect();
            rect = [r.x, r.y, r.width, r.height];
        }
        const cut = s => s.substring(0, MAX_TEXT);
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, 'Focus',
            new GLib.Variant('(sssuiiii)', [cut(appId), cut(wmClass), cut(title), pid, ...rect]),
            null, Gio.DBusCallFlags.NO_AUTO_START, 1000, null, (connection, result) => this._sent(connection, result));
    }

    // A call whose answer does not matter (Alive, Goodbye).
    _call(method, parameters) {
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, method, parameters, null,
            Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
    }

    // Pellmora may own its name a moment before it listens: a refused report is sent again a
    // few times, a second apart.
    _sent(connection, result) {
        try {
            connection.call_finish(result);
            this._failures = 0;
        } catch (e) {
            if (this._retry || !this._present || ++this._failures > 10)
                return;
            this._retry = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1000, () => {
                this._retry = 0;
                this._schedule();
                return GLib.SOURCE_REMOVE;
            });
        }
    }
}
