#include "Platform/Settings.h"
#include "support/SwaySession.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

// While it lives, this thread and those it starts heed a file's mode as a user's programs do:
// root's power to read and write past it is set aside (and then given back).
class ModesBind {
public:
    ModesBind()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ModesBind()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    ModesBind(const ModesBind &) = delete;
    ModesBind &operator=(const ModesBind &) = delete;

private:
    __user_cap_header_struct m_header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

} // namespace

// A settings file that cannot be written loses nothing: the changes keep applying, the log says
// so once, they are tried again on their own (and at each change) and written, over what another
// writer put in the file meanwhile, once the file can be written again.
TEST(Settings, ChangesThatCannotBeWrittenAreKeptSaidOnceAndWrittenWhenTheFileCanBe)
{
    struct Case {
        const char *name;
        bool folder;      // the folder rather than the file
        mode_t mode;      // the mode taken away (0: the immutable attribute instead)
    };
    const Case cases[] = {
        {"a read-only file", false, 0444},
        {"a file without any permission", false, 0},
        {"a read-only folder", true, 0555},
        {"an immutable file", false, mode_t(-1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pellmora::test::TempFolder dir;
        const QString folder = dir.file("Pellmora");
        const QString path = folder + QStringLiteral("/Pellmora.conf");
        const QString target = c.folder ? folder : path;
        const bool immutable = c.mode == mode_t(-1);
        ModesBind modes;
        std::optional<Settings> settings(std::in_place, path);
        settings->setRetryInterval(100);
        settings->setValue("idleMinutes", 3);
        settings->setValue("settingsTab", QStringLiteral("general"));
        ASSERT_TRUE(settings->sync());
        const QByteArray before = pellmora::test::readTestFile(path);
        ASSERT_TRUE(before.contains("idleMinutes=3"));

        if (immutable && !pellmora::test::setImmutable(target, true))
            continue; // not root, or a file system without the attribute
        if (!immutable) {
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        }
        auto giveBack = qScopeGuard([&] {
            if (immutable)
                pellmora::test::setImmutable(target, false);
            else
                ::chmod(QFile::encodeName(target).constData(), c.folder ? 0700 : 0600);
        });
        // Heard on this thread, as the program's windows hear it.
        QObject listener;
        QStringList said;
        QObject::connect(&*settings, &Settings::writableChanged, &listener, [&](const QString &failure) { said << failure; });
        pellmora::test::LogCapture log;
        settings->setValue("idleMinutes", 5);
        settings->remove("settingsTab");
        EXPECT_FALSE(settings->sync());
        settings->setValue("showTimeInMenuBar", false);
        EXPECT_FALSE(settings->sync());
        // Kept: they apply from memory, and the file is as it was.
        EXPECT_EQ(settings->integer("idleMinutes"), 5);
        EXPECT_FALSE(settings->contains("settingsTab"));
        EXPECT_FALSE(settings->boolean("showTimeInMenuBar"));
        EXPECT_EQ(settings->unsavedChanges(), 3);
        EXPECT_FALSE(settings->writeFailure().isEmpty());
        // Said once, with the file and the reason, however often it is tried.
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return !said.isEmpty(); }));
        QTest::qWait(400);
        EXPECT_EQ(said.size(), 1);
        EXPECT_EQ(said.value(0), settings->writeFailure());
        EXPECT_EQ(log.count(QStringLiteral("cannot be written")), 1) << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(log.count(path), 1);
        // The next try waits until the other writer below is done.
        settings->setRetryInterval(60'000);
        EXPECT_FALSE(settings->sync());
        giveBack.dismiss();
        if (immutable) {
            ASSERT_TRUE(pellmora::test::setImmutable(target, false));
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.folder ? 0700 : 0600), 0);
        }

        // Another writer replaced the file in between: its keys stay beside the changes.
        {
            QSaveFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("[General]\nidleMinutes=3\nsettingsTab=general\nlastExportFolder=/elsewhere\n");
            ASSERT_TRUE(other.commit());
        }
        // Written with no further change, on its own.
        settings->setRetryInterval(100);
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return said.size() == 2; }));
        EXPECT_EQ(said.value(1, QStringLiteral("none")), QString());
        EXPECT_EQ(settings->unsavedChanges(), 0);
        EXPECT_TRUE(settings->writeFailure().isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("can be written again")), 1);
        const QByteArray text = pellmora::test::readTestFile(path);
        EXPECT_TRUE(text.contains("idleMinutes=5")) << text.constData();
        EXPECT_FALSE(text.contains("settingsTab")) << text.constData();
        EXPECT_TRUE(text.contains("showTimeInMenuBar=false")) << text.constData();
        EXPECT_TRUE(text.contains("lastExportFolder=/elsewhere")) << text.constData();
        settings.reset();
        Settings reopened(path);
        EXPECT_EQ(reopened.integer("idleMinutes"), 5);
    }
}
