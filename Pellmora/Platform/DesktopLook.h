#pragma once

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellmora {

// What the desktop says about its look: whether a compositor blends windows (so popups may have
// rounded, shadowed corners) and which colour scheme the user chose.
namespace DesktopLook {

enum class Scheme { noPreference, dark, light };

// True when a compositing manager runs on the X display (or the platform blends windows itself:
// Wayland, the offscreen renderer).
bool compositorRunning();

// The settings portal's org.freedesktop.appearance color-scheme, read once per call over the
// session bus (200 ms at most); none without a portal.
std::optional<Scheme> portalScheme();

// The look of the panel that shows the tray items, where its program says: Xfce's panel (its dark
// mode, else the GTK theme's name, from xfconf), LXQt's panel theme, waybar's style sheet. Nothing
// for other hosts or when it cannot be read. The host is whoever keeps the StatusNotifierWatcher
// on the session bus.
std::optional<Scheme> panelScheme();
// The program that keeps the StatusNotifierWatcher on the session bus: its name (/proc comm) and
// command line; nothing without a bus or a watcher.
struct TrayHost {
    QString program;
    QStringList commandLine;
};
std::optional<TrayHost> trayHost();
// The same for a named host program ("waybar", "lxqt-panel", "xfce4-panel"; Xfce's external
// plugins run as "panel-N-name") and its command line, with the XDG folders from `env` and
// Xfce's settings asked on `bus`.
std::optional<Scheme> panelSchemeOf(const QString &program, const QStringList &commandLine, const QDBusConnection &bus,
                                    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// Whether a style sheet (Qt or GTK CSS) paints `selector`'s background light or dark: the mean
// lightness of the colours given for it, the last rule winning; nothing when it gives none.
std::optional<Scheme> styleSheetScheme(const QString &css, const QString &selector);

// A Wayland session (the windows of Wayland-native programs are not seen through X).
bool isWaylandSession(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// Whether to run on XWayland: a Wayland session with an X display, and the user chose no
// platform (QT_QPA_PLATFORM, -platform). Tray panels then stay popups beside their icons.
bool shouldUseXcb(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The session bus's address, or nothing when there is none to find (connecting anyway could
// make the bus library start a daemon of its own).
QString sessionBusAddress();

// Stand-ins for tests; an empty function restores the desktop's answer.
void setCompositorProbe(std::function<bool()> probe);
void setSchemeProbe(std::function<std::optional<Scheme>()> probe);
void setPanelSchemeProbe(std::function<std::optional<Scheme>()> probe);

} // namespace DesktopLook

} // namespace pellmora
