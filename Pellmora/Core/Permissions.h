#pragma once

#include <QList>
#include <QString>

namespace pellmora {

// A browser the capture loop knows how to script.
struct BrowserApp {
    QString bundleID;
    QString name;
    friend bool operator==(const BrowserApp &, const BrowserApp &) = default;
};

// How this desktop lets Pellmora see window titles, and what is left for the user to do.
enum class AccessibilityRoute {
    granted,               // X11, a compositor or shell that reports windows, or nothing to ask for
    gnomeExtension,        // GNOME under Wayland without Pellmora's Shell extension: it can be installed
    gnomeExtensionAtLogin, // installed and enabled; GNOME starts it at the next login
};

enum class AutomationStatus { granted, denied, notDetermined, notRunning, unknown };

struct BrowserPermission {
    BrowserApp browser;
    AutomationStatus status = AutomationStatus::unknown;
    friend bool operator==(const BrowserPermission &, const BrowserPermission &) = default;
};

// The browsers' automation permissions. Linux browsers take no automation requests, so every
// installed one answers "not running" and nothing ever prompts; browsers are followed by their
// window titles instead.
class Permissions {
public:
    Permissions() = delete;
    // Installed scriptable browsers (those with a desktop entry), sorted by name.
    static QList<BrowserApp> installedScriptableBrowsers();
    // Blocking; never call on the GUI thread when asking.
    static AutomationStatus automationStatus(const QString &bundleID, bool askIfNeeded);
    // The result code of an automation probe as a status.
    static AutomationStatus status(int code);
    // Read once (it asks GNOME), then follows requestAccessibility().
    static AccessibilityRoute accessibilityRoute();
    // What the Accessibility buttons do: on GNOME under Wayland, installs and enables Pellmora's
    // Shell extension (the user agreed by pressing the button). False with a reason on failure.
    static bool requestAccessibility(QString *error = nullptr);
    // There are no privacy panes on X11: nothing to open.
    static void openPrivacyPane(const QString &anchor);
};

} // namespace pellmora
