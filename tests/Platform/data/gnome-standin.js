// Runs Pellmora's GNOME Shell extension (either module form) against stand-ins for the shell's
// objects and prints what it sent on the bus as JSON. Usage: node gnome-standin.js EXTENSION esm|legacy
const fs = require('fs');
const vm = require('vm');
const [file, form] = process.argv.slice(2);

function emitter() {
    return {
        handlers: new Map(), next: 1,
        connect(name, f) { const id = this.next++; this.handlers.set(id, [name, f]); return id; },
        disconnect(id) { this.handlers.delete(id); },
        emit(name) { for (const [n, f] of [...this.handlers.values()]) if (n === name) f(); },
        count() { return this.handlers.size; },
    };
}
function window(props) {
    const w = Object.assign(emitter(), props);
    w.get_title = () => w.title;
    w.get_wm_class = () => w.wmClass;
    w.get_pid = () => w.pid;
    w.get_gtk_application_id = () => null;
    w.get_sandboxed_app_id = () => null;
    w.get_frame_rect = () => ({x: 5, y: 6, width: 700, height: 500});
    return w;
}

const sent = [];
const timers = new Map();
let nextTimer = 1;
const flush = () => { for (const [id, f] of [...timers]) { timers.delete(id); f(); } };
// Timers counted in seconds repeat while they return SOURCE_CONTINUE.
const everySeconds = new Map();
const tick = () => { for (const [id, f] of [...everySeconds]) if (!f()) everySeconds.delete(id); };
const display = Object.assign(emitter(), {focus_window: null});
const GLib = {
    PRIORITY_DEFAULT: 0, SOURCE_REMOVE: false, SOURCE_CONTINUE: true,
    timeout_add(priority, ms, f) { const id = nextTimer++; timers.set(id, f); return id; },
    timeout_add_seconds(priority, s, f) { const id = nextTimer++; everySeconds.set(id, f); return id; },
    source_remove(id) { timers.delete(id); everySeconds.delete(id); },
    Variant: function (signature, value) { this.signature = signature; this.value = value; },
};
let appeared = null;
const Gio = {
    BusType: {SESSION: 2}, BusNameWatcherFlags: {NONE: 0}, DBusCallFlags: {NO_AUTO_START: 1},
    bus_watch_name(type, name, flags, onAppeared) { appeared = onAppeared; return 9; },
    bus_unwatch_name() { appeared = null; },
    DBus: {session: {call(dest, path, iface, method, params) {
        sent.push(params ? [dest, path, iface, method, params.signature, params.value] : [dest, path, iface, method]);
    }}},
};
// A window without a desktop entry gets Shell's made-up, window-backed app.
const apps = {'text-editor': 'org.gnome.TextEditor.desktop'};
const app = w => (apps[w.wmClass] ? {get_id: () => apps[w.wmClass], is_window_backed: () => false}
                                  : {get_id: () => 'window:' + w.pid, is_window_backed: () => true});
const Shell = {WindowTracker: {get_default: () => ({get_window_app: app})}};

let source = fs.readFileSync(file, 'utf8');
const context = {global: {display}, GLib, Gio, Shell, imports: {gi: {GLib, Gio, Shell}}};
if (form === 'esm') {
    // The module form's imports name the same objects.
    source = source.replace(/^import .*$/mg, '').replace('export default class', 'globalThis.PellmoraExtension = class');
    context.Extension = class {};
}
vm.createContext(context);
vm.runInContext(source, context);
const extension = form === 'esm' ? new context.PellmoraExtension() : {enable: context.enable, disable: context.disable};
if (form !== 'esm')
    vm.runInContext('init()', context);

const editor = window({title: 'notes.txt', wmClass: 'text-editor', pid: 321});
const xterm = window({title: 'x one', wmClass: 'XTerm', pid: 654});
display.focus_window = editor;
extension.enable();
flush();                      // nothing yet: Pellmora is not on the bus
appeared();                   // Pellmora appears
flush();
editor.title = 'notes.txt *'; editor.emit('notify::title');
editor.title = 'notes.txt **'; editor.emit('notify::title');
flush();                      // two changes, one report
display.focus_window = xterm; display.emit('notify::focus-window');
flush();
editor.emit('notify::title'); // no longer followed
flush();
tick();                       // nothing changed for a while: still here
display.focus_window = null; display.emit('notify::focus-window');
flush();
extension.disable();
console.log(JSON.stringify({sent, displayHandlers: display.count(), editorHandlers: editor.count(), xtermHandlers: xterm.count(),
                            timers: timers.size + everySeconds.size}));
