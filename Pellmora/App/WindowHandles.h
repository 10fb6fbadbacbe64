#pragma once

#include <QString>

#include <optional>

namespace pellmora {

// The one way the program opens or brings forward its dashboard window. Until the window
// exists, a plain message says so.
class DashboardWindow {
public:
    DashboardWindow() = delete;
    // Opens the dashboard, on `section` (a section's raw value) when given.
    static void show(const std::optional<QString> &section = std::nullopt);
    static QString unavailableText();
};

class SettingsServices;
class SettingsView;

// The settings window, one at a time: opened on the tab stored under "settingsTab", or brought
// forward (onto the current workspace, raised) when it is open. Closing it never quits.
class SettingsWindow {
public:
    SettingsWindow() = delete;
    // With this program's services.
    static void show();
    static void show(SettingsServices &services);
    // The open window, if any.
    static SettingsView *current();
};

} // namespace pellmora
