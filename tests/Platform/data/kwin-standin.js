// Runs Pellmora's KWin script against a stand-in workspace (KWin 5.27's names or KWin 6's) and
// prints the D-Bus calls it made as JSON. Usage: node kwin-standin.js SCRIPT 5|6
const fs = require('fs');
const vm = require('vm');
const [script, variant] = process.argv.slice(2);

function signal() {
    return {
        handlers: [],
        connect(f) { this.handlers.push(f); },
        disconnect(f) { this.handlers = this.handlers.filter(h => h !== f); },
        emit(...args) { for (const h of [...this.handlers]) h(...args); },
    };
}
function win(props) {
    return Object.assign({captionChanged: signal(), frameGeometry: {x: 10.4, y: 20, width: 800, height: 600}}, props);
}

const calls = [];
const konsole = win({desktopFileName: 'org.kde.konsole', resourceClass: 'konsole', caption: 'build — Konsole', pid: 101});
const xterm = win({desktopFileName: '', resourceClass: 'xterm', caption: 'x one', pid: 202});
const workspace = variant === '6' ? {windowActivated: signal(), activeWindow: konsole}
                                  : {clientActivated: signal(), activeClient: konsole};
vm.runInNewContext(fs.readFileSync(script, 'utf8'), {workspace, callDBus: (...args) => calls.push(args)});
const activated = workspace.windowActivated || workspace.clientActivated;
activated.emit(xterm);
xterm.caption = 'x two';
xterm.captionChanged.emit();
konsole.captionChanged.emit(); // no longer followed: no report
activated.emit(null);
console.log(JSON.stringify(calls));
