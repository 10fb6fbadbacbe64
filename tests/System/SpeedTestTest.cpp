#include "System/SSDSpeedTest.h"
#include "Platform/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <linux/magic.h>

using namespace pellmora;

namespace {

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("pellmora-speedtest-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(SSDSpeedTest, RunsInTheDataFolderAndLeavesNothingBehind)
{
    const QString folder = SSDSpeedTest::dataFolder();
    EXPECT_TRUE(folder.endsWith("/Pellmora"));
    const auto result = SSDSpeedTest::run(8);
    if (!result) {
        struct statfs st {};
        ASSERT_EQ(::statfs(QFile::encodeName(folder).constData(), &st), 0);
        GTEST_SKIP() << "the test home's file system has no direct I/O";
    }
    EXPECT_GT(result->readBytesPerSecond, 0);
    EXPECT_GT(result->writeBytesPerSecond, 0);
    EXPECT_LE(qAbs(result->date.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_TRUE(leftovers(folder).isEmpty());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(SSDSpeedTest, MemoryFileSystemGivesNoResultAndNoFile)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/pellmora-case-XXXXXX"));
    struct statfs st {};
    if (!shm.isValid() || ::statfs(QFile::encodeName(shm.path()).constData(), &st) != 0 || st.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    EXPECT_FALSE(SSDSpeedTest::run(4, shm.path()));
    EXPECT_TRUE(leftovers(shm.path()).isEmpty());
}

TEST(SSDSpeedTest, UnusableFolderGivesNoResult)
{
    EXPECT_FALSE(SSDSpeedTest::run(4, QStringLiteral("/proc/pellmora-no-such-folder")));
}

TEST(SSDSpeedTest, ChunksAndRates)
{
    EXPECT_EQ(SSDSpeedTest::chunks(256), 64);
    EXPECT_EQ(SSDSpeedTest::chunks(6), 1);
    EXPECT_EQ(SSDSpeedTest::chunks(3), 1);
    EXPECT_EQ(SSDSpeedTest::chunks(0), 1);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const auto r = SSDSpeedTest::resultFor(268435456, 500000000, 250000000, when);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->writeBytesPerSecond, 536870912);
    EXPECT_DOUBLE_EQ(r->readBytesPerSecond, 1073741824);
    EXPECT_FALSE(SSDSpeedTest::resultFor(4194304, 0, 1, when));
}

TEST(SSDSpeedTest, SavedResultRoundTripsAsJsonWithReferenceDate)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(978307200 + 1000, Qt::UTC);
    const SSDSpeedTest::Result r {2.5e9, 1.25e9, when};
    SSDSpeedTest::setSaved(r);
    EXPECT_EQ(SSDSpeedTest::saved(), r);
    const QString stored = Settings::shared().string("ssdSpeedTest");
    EXPECT_EQ(stored, R"({"readBytesPerSecond":2500000000,"writeBytesPerSecond":1250000000,"date":1000})");

    EXPECT_TRUE(SSDSpeedTest::decode(R"({"readBytesPerSecond":1,"writeBytesPerSecond":2,"date":3,"extra":true})"));
    EXPECT_FALSE(SSDSpeedTest::decode(R"({"readBytesPerSecond":1,"writeBytesPerSecond":2})"));
    EXPECT_FALSE(SSDSpeedTest::decode(R"({"readBytesPerSecond":"1","writeBytesPerSecond":2,"date":3})"));
    EXPECT_FALSE(SSDSpeedTest::decode("not json"));

    SSDSpeedTest::setSaved(std::nullopt);
    EXPECT_FALSE(Settings::shared().contains("ssdSpeedTest"));
    EXPECT_FALSE(SSDSpeedTest::saved());
}
