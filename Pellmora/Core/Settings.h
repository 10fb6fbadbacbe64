#pragma once

#include "Platform/AppEvents.h"

#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

namespace pellmora {

class Settings;

// Setting keys shared by several parts of the program.
namespace SettingsKey {
inline constexpr const char *idleMinutes = "idleMinutes";
inline constexpr const char *showTimeInMenuBar = "showTimeInMenuBar";
inline constexpr const char *showActivityLight = "showActivityLight";
inline constexpr const char *showYouTubeThumbnails = "showYouTubeThumbnails";
inline constexpr const char *showSystemMonitor = "showSystemMonitor";
inline constexpr const char *systemMenuStyle = "systemMenuStyle";
inline constexpr const char *resourceLogEnabled = "resourceLogEnabled";
inline constexpr const char *resourceLogDays = "resourceLogDays";
inline constexpr const char *resourceDetail = "resourceDetail";
inline constexpr const char *resourceDetailDays = "resourceDetailDays";
inline constexpr const char *optimizerEnabled = "optimizerEnabled";
inline constexpr const char *optimizerMemoryAlerts = "optimizerMemoryAlerts";
inline constexpr const char *optimizerRunawayAlerts = "optimizerRunawayAlerts";
// Without registered defaults.
inline constexpr const char *appCategoryOverrides = "appCategoryOverrides";
inline constexpr const char *domainCategoryOverrides = "domainCategoryOverrides";
inline constexpr const char *projectRules = "projectRules";
inline constexpr const char *optimizerRules = "optimizerRules";
inline constexpr const char *optimizerTuning = "optimizerTuning";
inline constexpr const char *ssdSpeedTest = "ssdSpeedTest";
inline constexpr const char *dashboardSection = "dashboardSection";
inline constexpr const char *dashboardWindowFrame = "dashboardWindowFrame";
inline constexpr const char *lastExportFolder = "lastExportFolder";
inline constexpr const char *dismissedBrowserBanner = "dismissedBrowserBanner";
inline constexpr const char *hasOnboarded = "hasOnboarded";
inline constexpr const char *settingsTab = "settingsTab";
inline constexpr const char *didConfigureLaunchAtLogin = "didConfigureLaunchAtLogin";
inline constexpr const char *didMigrateToPellmora = "didMigrateToPellmora";
inline constexpr const char *didMigrateFromQuillmoor = "didMigrateFromQuillmoor";
} // namespace SettingsKey

// How the system panel label looks.
enum class SystemMenuStyle { iconAndPercent, icon, percent, hidden };
inline constexpr std::array<SystemMenuStyle, 4> allSystemMenuStyles { SystemMenuStyle::iconAndPercent,
                                                                      SystemMenuStyle::icon, SystemMenuStyle::percent,
                                                                      SystemMenuStyle::hidden };
QString rawValue(SystemMenuStyle s);
std::optional<SystemMenuStyle> systemMenuStyleFromRaw(const QString &raw);

// Start-up registration of the settings' defaults and the one-time copy of the earlier
// program's settings.
class AppSettings {
public:
    AppSettings() = delete;

    static constexpr const char *activityDataDidChange = AppEvents::activityDataDidChangeName;
    static constexpr const char *openDashboard = AppEvents::openDashboardName;

    // $XDG_CONFIG_HOME/Quillmoor/Quillmoor.conf
    static QString quillmoorSettingsPath();

    // The 13 registered defaults, in registration order.
    static QVariantMap defaults();

    // Migrates, then registers the defaults; on the shared settings and the standard paths.
    static void registerDefaults();
    static void registerDefaults(Settings &settings, const QString &earlierSettingsPath);

    // The bounds of the number settings (see Settings::registerRange).
    static void registerRanges(Settings &settings);

    // Copies, once per user, every setting of the earlier program that this one has not stored
    // itself (its migration flags excepted). The earlier file is only read.
    static void migrateFromQuillmoor(Settings &settings, const QString &earlierSettingsPath);
};

} // namespace pellmora
