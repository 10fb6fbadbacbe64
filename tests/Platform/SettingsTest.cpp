#include "Platform/Settings.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(Settings, NumbersOutsideTheKeysRangeReadAsTheDefault)
{
    pellmora::test::TempFolder dir;
    pellmora::test::LogCapture log;
    Settings settings(dir.file("Pellmora.conf"));
    settings.registerDefaults({{"resourceLogDays", 90}, {"ratio", 0.5}});
    settings.registerRange("resourceLogDays", -2147483648.0, 36600);
    struct Case {
        const char *stored;
        int read;
    };
    const Case cases[] = {
        {"1e10", 90}, {"nan", 90}, {"inf", 90}, {"3000000000", 90}, {"-1e10", 90}, {"soon", 90}, {"", 90},
        {"40000", 90}, {"30", 30}, {" 365 ", 365}, {"2.7", 2}, {"0", 0}, {"-5", -5}, {"true", 1},
    };
    for (const Case &c : cases) {
        settings.setValue("resourceLogDays", QString::fromLatin1(c.stored));
        EXPECT_EQ(settings.integer("resourceLogDays"), c.read) << c.stored;
    }
    // Through the file, as a hand-edited one reads.
    settings.setValue("resourceLogDays", QStringLiteral("1e10"));
    settings.sync();
    Settings reopened(dir.file("Pellmora.conf"));
    reopened.registerDefaults({{"resourceLogDays", 90}});
    reopened.registerRange("resourceLogDays", -2147483648.0, 36600);
    EXPECT_EQ(reopened.integer("resourceLogDays"), 90);
    EXPECT_EQ(reopened.integer("resourceLogDays"), 90);

    // Without a range a number must still fit an int; reals must be finite.
    settings.setValue("count", QStringLiteral("3000000000"));
    EXPECT_EQ(settings.integer("count"), 0);
    settings.setValue("ratio", QStringLiteral("nan"));
    EXPECT_EQ(settings.real("ratio"), 0.5);
    settings.setValue("ratio", QStringLiteral("0.25"));
    EXPECT_EQ(settings.real("ratio"), 0.25);

    EXPECT_EQ(log.count(QStringLiteral("\"resourceLogDays\"")), 2) << "once per settings object";
    EXPECT_EQ(log.count(QStringLiteral("\"count\"")), 1);
    EXPECT_FALSE(settings.acceptable("resourceLogDays", QStringLiteral("1e10")));
    EXPECT_TRUE(settings.acceptable("resourceLogDays", 30));
    EXPECT_TRUE(settings.acceptable("anything", QStringLiteral("nan")));
}

// Another writer holds the file's lock (as a slow disk would hold the write): changes are read
// back at once and the caller's event loop goes on; they reach the file, in order, once it is free.
TEST(Settings, AHeldFileHoldsUpNeitherReadsNorTheEventLoop)
{
    pellmora::test::TempFolder dir;
    const QString path = dir.file("Pellmora.conf");
    Settings settings(path);
    settings.setValue("idleMinutes", 3);
    settings.sync();

    std::atomic<bool> held = false;
    std::atomic<bool> release = false;
    std::atomic<bool> released = false;
    std::thread holder([&] {
        QLockFile lock(path + QStringLiteral(".lock"));
        held = lock.lock();
        // Never past the lock's stale age, whatever the test does meanwhile.
        for (int i = 0; i < 200 && !release; ++i)
            QThread::msleep(50);
        lock.unlock();
        released = true;
    });
    while (!held && !released)
        QThread::msleep(5);
    ASSERT_TRUE(held);

    settings.setValue("idleMinutes", 5);
    settings.setValue("settingsTab", QStringLiteral("projects"));
    settings.remove("idleMinutes");
    settings.setValue("idleMinutes", 10);
    QCoreApplication::processEvents();
    EXPECT_FALSE(released) << "the event loop waited for the file";
    EXPECT_EQ(settings.integer("idleMinutes"), 10);
    EXPECT_EQ(settings.string("settingsTab"), "projects");
    EXPECT_TRUE(pellmora::test::readTestFile(path).contains("idleMinutes=3")) << "written while another writer held the file";

    release = true;
    holder.join();
    settings.sync();
    const QByteArray text = pellmora::test::readTestFile(path);
    EXPECT_TRUE(text.contains("idleMinutes=10")) << text.constData();
    EXPECT_TRUE(text.contains("settingsTab=projects")) << text.constData();
}

// Changes made on several threads and not yet written reach the file when the settings object
// goes, and a settings object opened afterwards reads them.
TEST(Settings, ChangesFromAnyThreadAreWrittenByTheTimeTheObjectGoes)
{
    pellmora::test::TempFolder dir;
    const QString path = dir.file("Pellmora.conf");
    {
        Settings settings(path);
        std::thread other([&] {
            for (int i = 0; i < 100; ++i)
                settings.setValue(QStringLiteral("other%1").arg(i % 10), i);
        });
        for (int i = 0; i < 100; ++i)
            settings.setValue(QStringLiteral("mine%1").arg(i % 10), i);
        other.join();
        settings.setValue("a", 1);
        settings.setValue("a/b", 2);
        settings.remove("a"); // and the key under it, as the file does
        EXPECT_FALSE(settings.contains("a/b"));
        EXPECT_EQ(settings.storedKeys().size(), 20);
    }
    Settings reopened(path);
    EXPECT_EQ(reopened.storedKeys().size(), 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(reopened.integer(QStringLiteral("mine%1").arg(i)), 90 + i);
        EXPECT_EQ(reopened.integer(QStringLiteral("other%1").arg(i)), 90 + i);
    }
}
