#include "Core/Settings.h"

#include "Platform/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <limits>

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

void AppSettings::registerRanges(Settings &settings)
{
    using namespace SettingsKey;
    // Zero and negative values keep their own meaning (counted as the least the reader takes);
    // the upper bounds are the most a value can mean.
    constexpr double anyBelow = std::numeric_limits<int>::min();
    settings.registerRange(idleMinutes, anyBelow, 24 * 60);
    settings.registerRange(resourceLogDays, anyBelow, 100 * 366);
    settings.registerRange(resourceDetailDays, anyBelow, 100 * 366);
    settings.registerRange(resourceDetail, anyBelow, 3600);
}

void AppSettings::registerDefaults()
{
    registerDefaults(Settings::shared(), quillmoorSettingsPath());
}

void AppSettings::registerDefaults(Settings &settings, const QString &earlierSettingsPath)
{
    registerRanges(settings);
    migrateFromQuillmoor(settings, earlierSettingsPath);
    settings.registerDefaults(defaults());
}

void AppSettings::migrateFromQuillmoor(Settings &settings, const QString &earlierSettingsPath)
{
    if (settings.boolean(SettingsKey::didMigrateFromQuillmoor))
        return;
    registerRanges(settings);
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
        // A value this program would not read as itself is left behind: the default answers.
        const QVariant value = source.value(key);
        if (!settings.acceptable(key, value)) {
            qWarning("Pellmora: the earlier setting \"%s\" is not a number it can take; not copied", qUtf8Printable(key));
            continue;
        }
        settings.setValue(key, value);
    }
}

} // namespace pellmora
