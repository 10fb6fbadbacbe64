#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using pellmora::Settings;

TEST(Settings, RegisteredDefaultAnswersUntilAValueIsStored)
{
    pellmora::test::TempFolder dir;
    Settings settings(dir.file("Pellmora.conf"));
    settings.registerDefaults({{"idleMinutes", 3}, {"showSystemMonitor", true}});
    EXPECT_EQ(settings.integer("idleMinutes"), 3);
    EXPECT_FALSE(settings.contains("idleMinutes"));
    settings.setValue("idleMinutes", 5);
    EXPECT_EQ(settings.integer("idleMinutes"), 5);
    settings.sync();

    Settings reopened(dir.file("Pellmora.conf"));
    EXPECT_EQ(reopened.integer("idleMinutes"), 5);
    EXPECT_FALSE(reopened.boolean("showSystemMonitor")); // defaults live in memory only
}

TEST(Settings, ChangeSignalFiresOnlyOnRealChange)
{
    pellmora::test::TempFolder dir;
    Settings settings(dir.file("Pellmora.conf"));
    settings.registerDefaults({{"idleMinutes", 3}});
    QSignalSpy spy(&settings, &Settings::changed);
    settings.setValue("idleMinutes", 3); // same as the default
    EXPECT_EQ(spy.count(), 0);
    settings.setValue("idleMinutes", 10);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("idleMinutes"));
    settings.setValue("idleMinutes", 10);
    EXPECT_EQ(spy.count(), 1);
    settings.remove("idleMinutes");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(settings.integer("idleMinutes"), 3);
}

TEST(Settings, WrongTypesReadAsTheNeutralValue)
{
    pellmora::test::TempFolder dir;
    Settings settings(dir.file("Pellmora.conf"));
    settings.setValue("idleMinutes", QStringLiteral("soon"));
    settings.setValue("flag", QStringLiteral("true"));
    EXPECT_EQ(settings.integer("idleMinutes"), 0);
    EXPECT_EQ(settings.integer("missing"), 0);
    EXPECT_TRUE(settings.boolean("flag"));
    EXPECT_FALSE(settings.boolean("missing"));
    EXPECT_EQ(settings.string("missing"), QString());
}
