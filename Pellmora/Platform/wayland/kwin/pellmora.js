// Reports the active window to Pellmora over the session bus: its desktop file name, class,
// caption, pid and frame, whenever the activation or the caption changes. Runs in KWin 5.27
// (clientActivated, activeClient) and KWin 6 (windowActivated, activeWindow). Each report ends
// with the load it comes from: a report of a copy unloaded since, handled late, is told apart.
const LOAD = "";
const SERVICE = "org.pellmora.Pellmora";
const PATH = "/org/pellmora/Pellmora/Desktop";
const INTERFACE = "org.pellmora.Pellmora.Desktop";
const MAX_TEXT = 1024;

let current = null;

function text(value) {
    return value === undefined || value === null ? "" : String(value).substring(0, MAX_TEXT);
}

function report() {
    const w = current;
    if (!w) {
        callDBus(SERVICE, PATH, INTERFACE, "Focus", "", "", "", 0, 0, 0, 0, 0, LOAD);
        return;
    }
    const g = w.frameGeometry || {x: 0, y: 0, width: 0, height: 0};
    const pid = w.pid > 0 ? w.pid : 0;
    callDBus(SERVICE, PATH, INTERFACE, "Focus", text(w.desktopFileName), text(w.resourceClass), text(w.caption),
             pid, Math.round(g.x), Math.round(g.y), Math.round(g.width), Math.round(g.height), LOAD);
}

function follow(w) {
    if (current && current.captionChanged)
        current.captionChanged.disconnect(report);
    current = w || null;
    if (current && current.captionChanged)
        current.captionChanged.connect(report);
    report();
}

(workspace.windowActivated || workspace.clientActivated).connect(follow);
follow(workspace.activeWindow || workspace.activeClient || null);
