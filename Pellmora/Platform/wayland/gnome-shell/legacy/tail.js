
let reporter = null;

function init() {
}

function enable() {
    reporter = new Reporter();
}

function disable() {
    if (reporter)
        reporter.destroy();
    reporter = null;
}
