#pragma once

#include "UI/Dashboard/DashboardView.h"

#include <QString>

#include <optional>

namespace pellmora {

class AppModel;

// The one way the program opens or brings forward its dashboard window: the tray's
// "Dashboard" button, a second start, the first-run rule and the system panel's "Performance"
// all come here.
class DashboardWindow {
public:
    DashboardWindow() = delete;
    // Opens the dashboard (or brings it forward), on `section` (a section's raw value) when
    // given, else on the model's requested section, else on the saved one. The requested
    // section is cleared once applied.
    static void show(const std::optional<QString> &section = std::nullopt);
    // The open window, or null.
    static DashboardView *window();
    // What the window uses of the application model.
    static DashboardView::Host host(AppModel &model);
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

// What the Accessibility buttons (banner, Permissions tab, activity panel) do: asks for window
// titles the way this desktop allows; a failure is logged and shown in a dialog.
void requestAccessibility();

} // namespace pellmora
