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

// The settings window; a plain message stands in until it exists.
class SettingsWindow {
public:
    SettingsWindow() = delete;
    static void show();
    static QString unavailableText();
};

} // namespace pellmora
