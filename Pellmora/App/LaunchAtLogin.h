#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pellmora {

// Starting at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/pellmora.desktop,
// which passes loginArgument so the program knows who started it.
class LaunchAtLogin {
public:
    LaunchAtLogin() = delete;
    static constexpr const char *loginArgument = "--login";

    static QString autostartPath();
    static bool isEnabled();
    // Writes or removes the entry for the running program; a failure is logged and otherwise
    // ignored. False when it failed.
    static bool setEnabled(bool on);
    // The first time the program runs from its installed place, switch it on (once ever).
    static void enableOnFirstInstall();
    // Once: renews an existing entry so it starts this program.
    static void refreshAfterRename();

    // One Exec= argument quoted as the Desktop Entry rules require, string escapes included;
    // none for text no entry can carry (line breaks and other control characters).
    static std::optional<QString> quoteExecArgument(const QString &argument);
    // A whole entry that starts `executable` with `arguments`; none when a part cannot be quoted.
    static std::optional<QByteArray> entryText(const QString &executable, const QStringList &arguments, bool autostart);
    // Writes an entry atomically (temporary file, then rename); false with a reason on failure.
    static bool writeEntry(const QString &path, const QByteArray &text, QString *error);
};

} // namespace pellmora
