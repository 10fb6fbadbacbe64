#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace pellmora {

class ShellReports;

// Pellmora's KWin script, which reports the active window to Pellmora (see ShellReports). It only
// reads, so it is loaded without asking, through KWin's scripting interface on the session bus.
// Each load is the process's own: a new mark, written into its own file in Pellmora's data folder
// and into its plugin name ("pellmora-<mark>"), and a lock on that file held while the process
// lives. So two copies of the program (two started at once, a second start handing over) load
// two scripts, each follows its own, and neither unloads the other's: a copy unloads only its own
// replaced loads, and scripts whose file nobody holds (left by a copy that ended or crashed).
class KWinScript {
public:
    // An earlier version's single plugin name and file, unloaded and removed as leftovers.
    static constexpr const char *legacyPluginName = "pellmora";

    // $XDG_DATA_HOME/Pellmora/kwin, where the loads' files lie.
    static QString folder();
    // The script, its reports marked with `load`.
    static QByteArray source(const QString &load = {});
    // The plugin name and file of a load.
    static QString pluginName(const QString &load);
    static QString path(const QString &load);
    // Whether KWin owns its name on this bus.
    static bool isKWinPresent(const QDBusConnection &bus);
    // Writes a new load of the script into its own file, has KWin load and run it, and tells
    // `reports` to follow it (a report of another load, handled late or sent by another copy's
    // script, cannot undo what this one said). This process's earlier load and the leftovers of
    // ended copies are unloaded. False when KWin refused or is absent.
    static bool load(const QDBusConnection &bus, ShellReports &reports, QString *error = nullptr);
    // The same without a listener; the load's mark in `load` when given.
    static bool load(const QDBusConnection &bus, QString *error = nullptr, QString *load = nullptr);
    // The current load of this process (empty when none).
    static QString currentLoad();
    // Unloads the scripts no running copy holds (and an earlier version's) and removes their
    // files; the plugin names unloaded.
    static QStringList removeLeftovers(const QDBusConnection &bus);
    // Unloads every copy's script from KWin (when running) and removes the folder (uninstall).
    static bool unload(const QDBusConnection &bus);
};

} // namespace pellmora
