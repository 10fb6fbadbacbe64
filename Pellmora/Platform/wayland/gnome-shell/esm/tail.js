
export default class PellmoraExtension extends Extension {
    enable() {
        this._reporter = new Reporter();
    }

    disable() {
        this._reporter?.destroy();
        this._reporter = null;
    }
}
