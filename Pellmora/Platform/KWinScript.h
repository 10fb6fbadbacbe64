#pragma once

#include <QDBusConnection>
#include <QString>

namespace pellmora {

class ShellReports;

// Pellmora's KWin script, which reports the active window to Pellmora (see ShellReports). It only
// reads, so it is loaded without asking, through KWin's scripting interface on the session bus:
// written to Pellmora's data folder, loaded afresh at each start (so it reports at once), and
// unloaded and removed on uninstall.
class KWinScript {
public:
    static constexpr const char *pluginName = "pellmora";

    // $XDG_DATA_HOME/Pellmora/kwin/pellmora.js
    static QString path();
    // The script, its reports marked with `load`.
    static QByteArray source(const QString &load = {});
    // Whether KWin owns its name on this bus.
    static bool isKWinPresent(const QDBusConnection &bus);
    // Writes the script and has KWin load and run it. False when KWin refused or is absent.
    static bool load(const QDBusConnection &bus, QString *error = nullptr);
    // The same, its reports marked with a new load that `reports` takes from then on: a report
    // the copy unloaded here sent, handled late, cannot undo what the new copy said.
    static bool load(const QDBusConnection &bus, ShellReports &reports, QString *error = nullptr);
    // Unloads it from KWin (when running) and removes the file.
    static bool unload(const QDBusConnection &bus);

private:
    static bool writeAndLoad(const QDBusConnection &bus, const QByteArray &text, QString *error);
};

} // namespace pellmora
