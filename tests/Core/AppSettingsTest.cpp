#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pellmora;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    QString ours() const { return m_folder.file("Pellmora/Pellmora.conf"); }
    QString earlier() const { return m_folder.file("Quillmoor/Quillmoor.conf"); }

    void writeEarlier(const QVariantMap &values)
    {
        QSettings file(earlier(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
        ASSERT_EQ(file.status(), QSettings::NoError);
    }

    test::TempFolder m_folder;
};

} // namespace

TEST_F(AppSettingsTest, FreshInstallReadsEveryDefaultAndStoresOnlyTheFlag)
{
    Settings settings(ours());
    AppSettings::registerDefaults(settings, earlier());
    QStringList registered;
    const QVariantMap defaults = AppSettings::defaults();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered << it.key() + "=" + settings.value(it.key()).toString();
    registered.sort();
    EXPECT_EQ(registered, (QStringList { "idleMinutes=3", "optimizerEnabled=false", "optimizerMemoryAlerts=true",
                                         "optimizerRunawayAlerts=true", "resourceDetail=1", "resourceDetailDays=7",
                                         "resourceLogDays=90", "resourceLogEnabled=true", "showActivityLight=true",
                                         "showSystemMonitor=true", "showTimeInMenuBar=true",
                                         "showYouTubeThumbnails=false", "systemMenuStyle=iconAndPercent" }));
    EXPECT_EQ(systemMenuStyleFromRaw(settings.string(SettingsKey::systemMenuStyle)), SystemMenuStyle::iconAndPercent);
    EXPECT_EQ(settings.storedKeys(), QStringList { "didMigrateFromQuillmoor" });
    EXPECT_TRUE(settings.boolean(SettingsKey::didMigrateFromQuillmoor));
}

TEST_F(AppSettingsTest, StoredValueWinsOverTheDefaultAndChangesAreSignalled)
{
    Settings settings(ours());
    AppSettings::registerDefaults(settings, earlier());
    QSignalSpy spy(&settings, &Settings::changed);
    settings.setValue(SettingsKey::idleMinutes, 10);
    EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 10);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "idleMinutes");
    settings.remove(SettingsKey::idleMinutes);
    EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 3);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(AppSettingsTest, EarlierSettingsAreCopiedOnceWithoutOverwriting)
{
    writeEarlier({ { "idleMinutes", 5 },
                   { "optimizerEnabled", true },
                   { "didConfigureLaunchAtLogin", true },
                   { "didMigrateToPellmora", true },
                   { "projectRules", QByteArray(R"([{"id":"1","keyword":"pell","project":"Pellmora"}])") } });
    {
        Settings settings(ours());
        settings.setValue(SettingsKey::optimizerEnabled, false);
        AppSettings::registerDefaults(settings, earlier());
        EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 5);
        EXPECT_FALSE(settings.boolean(SettingsKey::optimizerEnabled));
        EXPECT_FALSE(settings.contains(SettingsKey::didConfigureLaunchAtLogin));
        EXPECT_FALSE(settings.contains(SettingsKey::didMigrateToPellmora));
        EXPECT_EQ(settings.value(SettingsKey::projectRules).toByteArray(),
                  QByteArray(R"([{"id":"1","keyword":"pell","project":"Pellmora"}])"));
        settings.sync();
    }

    // Later changes to the earlier file, or settings deleted since, are not copied again.
    writeEarlier({ { "idleMinutes", 15 }, { "showTimeInMenuBar", false } });
    Settings settings(ours());
    settings.remove(SettingsKey::idleMinutes);
    AppSettings::registerDefaults(settings, earlier());
    EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 3);
    EXPECT_TRUE(settings.boolean(SettingsKey::showTimeInMenuBar));
}

TEST_F(AppSettingsTest, OutOfRangeNumbersReadAsDefaultsAndAreNotCopied)
{
    writeEarlier({ { "idleMinutes", "3000000000" }, { "resourceLogDays", "1e10" }, { "resourceDetailDays", "nan" },
                   { "resourceDetail", 5 } });
    Settings settings(ours());
    AppSettings::registerDefaults(settings, earlier());
    EXPECT_FALSE(settings.contains(SettingsKey::idleMinutes));
    EXPECT_FALSE(settings.contains(SettingsKey::resourceLogDays));
    EXPECT_FALSE(settings.contains(SettingsKey::resourceDetailDays));
    EXPECT_EQ(settings.integer(SettingsKey::resourceDetail), 5);

    // Written by hand into our own file.
    settings.setValue(SettingsKey::idleMinutes, QStringLiteral("1e10"));
    settings.setValue(SettingsKey::resourceLogDays, QStringLiteral("3000000000"));
    settings.setValue(SettingsKey::resourceDetailDays, QStringLiteral("nan"));
    EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 3);
    EXPECT_EQ(settings.integer(SettingsKey::resourceLogDays), 90);
    EXPECT_EQ(settings.integer(SettingsKey::resourceDetailDays), 7);
    // Values the readers give a meaning of their own stay as they are.
    settings.setValue(SettingsKey::idleMinutes, 0);
    settings.setValue(SettingsKey::resourceLogDays, -4);
    EXPECT_EQ(settings.integer(SettingsKey::idleMinutes), 0);
    EXPECT_EQ(settings.integer(SettingsKey::resourceLogDays), -4);
}

TEST_F(AppSettingsTest, RunningOnTheEarlierFileCopiesNothing)
{
    writeEarlier({ { "idleMinutes", 5 } });
    Settings settings(earlier());
    AppSettings::migrateFromQuillmoor(settings, earlier());
    EXPECT_TRUE(settings.boolean(SettingsKey::didMigrateFromQuillmoor));
    EXPECT_EQ(settings.storedKeys().size(), 2);
}

TEST(SystemMenuStyleTest, RawValues)
{
    QStringList raws;
    for (SystemMenuStyle s : allSystemMenuStyles) {
        raws << rawValue(s);
        EXPECT_EQ(systemMenuStyleFromRaw(rawValue(s)), s);
    }
    EXPECT_EQ(raws, (QStringList { "iconAndPercent", "icon", "percent", "hidden" }));
    EXPECT_FALSE(systemMenuStyleFromRaw("Icon").has_value());
}

TEST(NotificationNamesTest, Texts)
{
    EXPECT_STREQ(AppSettings::activityDataDidChange, "Pellmora.activityDataDidChange");
    EXPECT_STREQ(AppSettings::openDashboard, "Pellmora.openDashboard");
}
