#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellmora {

// Pellmora's own GNOME Shell extension, which reports the focused window to Pellmora (see
// ShellReports). It is installed into the user's extensions folder only when the user agrees,
// and GNOME loads it at the next login.
class GnomeShellExtension {
public:
    static constexpr const char *uuid = "pellmora@pellmora.app";
    // The name it had before the site's name was settled; installing removes it.
    static constexpr const char *oldUuid = "pellmora@pellmora.org";

    enum class State {
        notGnome,     // not a GNOME Wayland session: nothing to install
        notInstalled, // GNOME without the extension (or with it disabled)
        needsLogin,   // installed and enabled; GNOME loads it at the next login
        off,          // the running shell has it, but it does not run (switched off, failed)
        working,      // it reports
    };

    static bool isOurs(const QString &extensionUuid);
    // $XDG_DATA_HOME/gnome-shell/extensions/<uuid>
    static QString folder();
    static QString oldFolder();
    static bool isInstalled();
    // In GNOME's list of enabled extensions, and user extensions are not switched off.
    static bool isEnabled();
    // The running shell's major version (its D-Bus property, else `gnome-shell --version`).
    static std::optional<int> shellVersion();
    // The extension's two files for a shell version: 45 and later take the module form.
    static QByteArray metadata(int shellMajor);
    static QByteArray script(int shellMajor);
    // Whether the running shell has the extension loaded and enabled (it then reports).
    static bool isRunning();
    // The running shell's state of the extension (GNOME's numbers: 1 enabled, 2 disabled,
    // 3 error ...); none when the shell does not know it (not loaded since the login).
    static std::optional<int> shellState();
    // The state for the permission texts: from the session, the files and the shell.
    static State state();
    // Writes the files and enables the extension (turning user extensions back on, and removing
    // the copy under the old name); false with a reason on failure. A running shell that already
    // has the extension starts it at once.
    static bool install(int shellMajor, QString *error = nullptr);
    // Removes the folders and the enabled entries (either name). True when nothing is left.
    static bool uninstall();

    // GNOME's enabled-extensions value as gsettings prints it, and back.
    static QStringList parseList(const QString &gvariant);
    static QString formatList(const QStringList &uuids);

    // Whether this is a GNOME session (Wayland or X11) by XDG_CURRENT_DESKTOP.
    static bool isGnomeSession();
};

} // namespace pellmora
