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
    // There are no privacy panes on X11: nothing to open.
    static void openPrivacyPane(const QString &anchor);
};

} // namespace pellmora
