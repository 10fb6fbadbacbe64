#pragma once

#include "Platform/BrowserSessions.h"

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
    gnomeExtensionOff,     // GNOME has it but it does not run (switched off, failed): it can be turned on
    noWindowList,          // no X server to read and no compositor or shell that reports windows
};

enum class AutomationStatus { granted, denied, notDetermined, notRunning, unknown };

// Why a browser's tabs cannot be read, next to its status: the user turned reading off, or its
// session files were not found or may not be read.
enum class BrowserAccessProblem { none, declined, notFound, noPermission };

struct BrowserPermission {
    BrowserApp browser;
    AutomationStatus status = AutomationStatus::unknown;
    BrowserAccessProblem problem = BrowserAccessProblem::none;
    // The user allowed reading this browser (whatever the status says about the files).
    bool allowed = false;
    friend bool operator==(const BrowserPermission &, const BrowserPermission &) = default;
};

// The browsers' automation permissions, the Linux way: a Chromium-family browser's tabs are read
// from its session files once the user allowed that browser in Pellmora (kept in the settings,
// revocable). notDetermined until then; granted while the files can be read; denied when the
// user turned it off or the files cannot be read; notRunning while the browser is closed.
// Nothing ever prompts.
class Permissions {
public:
    Permissions() = delete;
    // Installed scriptable browsers (those with a desktop entry), sorted by name.
    static QList<BrowserApp> installedScriptableBrowsers();
    // Blocking; never call on the GUI thread when asking. Asking is the user's "Allow": it
    // records the consent, then reads the status.
    static AutomationStatus automationStatus(const QString &bundleID, bool askIfNeeded);
    // The status with its reason, from the user's decision and the browser's files.
    static BrowserPermission browserPermission(const BrowserApp &browser, const Settings &settings,
                                               const BrowserProfiles::Environment &env);
    // The result code of an automation probe as a status.
    static AutomationStatus status(int code);
    // Read once (it asks GNOME), then follows requestAccessibility() and, on GNOME, whether the
    // extension reports now.
    static AccessibilityRoute accessibilityRoute();
    // The route as the windows show it: nothing to grant where no window list can be read at
    // all (`windowsSeen` false), whatever else would be asked.
    static AccessibilityRoute accessibilityRoute(bool windowsSeen);
    // What the Accessibility buttons do: on GNOME under Wayland, installs and enables Pellmora's
    // Shell extension (the user agreed by pressing the button). False with a reason on failure.
    static bool requestAccessibility(QString *error = nullptr);
    // There are no privacy panes on X11: nothing to open. (The browsers' permissions live in
    // Pellmora's own Permissions tab, which the windows open themselves.)
    static void openPrivacyPane(const QString &anchor);
};

} // namespace pellmora
