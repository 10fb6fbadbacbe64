#include "Core/Settings.h"

#include "Platform/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace pellmora {

QString rawValue(SystemMenuStyle s)
{
    switch (s) {
    case SystemMenuStyle::iconAndPercent: return QStringLiteral("iconAndPercent");
    case SystemMenuStyle::icon: return QStringLiteral("icon");
    case SystemMenuStyle::percent: return QStringLiteral("percent");
    case SystemMenuStyle::hidden: return QStringLiteral("hidden");
    }
    return {};
}

std::optional<SystemMenuStyle> systemMenuStyleFromRaw(const QString &raw)
{
    for (SystemMenuStyle s : allSystemMenuStyles)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString AppSettings::quillmoorSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quillmoor/Quillmoor.conf");
}

QVariantMap AppSettings::defaults()
{
    using namespace SettingsKey;
    return QVariantMap {
        { idleMinutes, 3 },
        { showTimeInMenuBar, true },
        { showActivityLight, true },
        { showYouTubeThumbnails, false },
        { showSystemMonitor, true },
        { systemMenuStyle, rawValue(SystemMenuStyle::iconAndPercent) },
        { resourceLogEnabled, true },
        { resourceLogDays, 90 },
        { resourceDetail, 1 },
        { resourceDetailDays, 7 },
        { optimizerEnabled, false },
        { optimizerMemoryAlerts, true },
        { optimizerRunawayAlerts, true },
    };
}

void AppSettings::registerDefaults()
{
    registerDefaults(Settings::shared(), quillmoorSettingsPath());
}

void AppSettings::registerDefaults(Settings &settings, const QString &earlierSettingsPath)
{
    migrateFromQuillmoor(settings, earlierSettingsPath);
    settings.registerDefaults(defaults());
}

void AppSettings::migrateFromQuillmoor(Settings &settings, const QString &earlierSettingsPath)
{
    if (settings.boolean(SettingsKey::didMigrateFromQuillmoor))
        return;
    // Set first, so the copy is attempted at most once whatever happens next.
    settings.setValue(SettingsKey::didMigrateFromQuillmoor, true);

    const QFileInfo earlier(earlierSettingsPath);
    if (!earlier.isFile())
        return;
    // Running with the earlier program's own settings file: they already are ours.
    if (earlier.canonicalFilePath() == QFileInfo(settings.filePath()).canonicalFilePath())
        return;

    const QSettings source(earlierSettingsPath, QSettings::IniFormat);
    if (source.status() != QSettings::NoError)
        return;
    const QStringList keys = source.allKeys();
    for (const QString &key : keys) {
        if (key == QLatin1String(SettingsKey::didConfigureLaunchAtLogin)
            || key == QLatin1String(SettingsKey::didMigrateToPellmora)
            || key == QLatin1String(SettingsKey::didMigrateFromQuillmoor))
            continue;
        if (settings.contains(key))
            continue;
        settings.setValue(key, source.value(key));
    }
}

} // namespace pellmora
