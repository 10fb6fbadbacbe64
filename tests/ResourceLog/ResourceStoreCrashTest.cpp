// Tests that need a process of their own: the test program runs itself as a child with one of
// the disabled cases below selected.
#include "RawDatabase.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace pellmora;

namespace {

const char *roleVariable = "PELLMORA_RESOURCE_CHILD";
const char *pathVariable = "PELLMORA_RESOURCE_CHILD_DB";

bool isChild(const char *role)
{
    return qgetenv(roleVariable) == role;
}

QProcess *startChild(const char *testName, const char *role, const QString &dbPath = {})
{
    auto *child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(roleVariable), QString::fromLatin1(role));
    env.insert(QString::fromLatin1(pathVariable), dbPath);
    child->setProcessEnvironment(env);
    pellmora::test::makeTestHelper(*child);
    child->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=ResourceStoreChild.") + QString::fromLatin1(testName)});
    return child;
}

const QDateTime firstMinute = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);

} // namespace

// --- the children ---

TEST(ResourceStoreChild, DISABLED_Unavailable)
{
    if (!isChild("unavailable"))
        GTEST_SKIP();
    // A file where the data folder should be: the log cannot open.
    const QString folder = QFileInfo(ResourceStore::defaultPath()).absolutePath();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ResourceStore::sharedFails()); // not asked for yet
    EXPECT_EQ(ResourceStore::shared(), nullptr);
    EXPECT_EQ(ResourceStore::shared(), nullptr); // no second attempt, no second line
    EXPECT_TRUE(ResourceStore::sharedFails()); // what the system panel shows
}

TEST(ResourceStoreChild, DISABLED_WriteUntilKilled)
{
    if (!isChild("writer"))
        GTEST_SKIP();
    auto store = ResourceStore::open(qEnvironmentVariable(pathVariable));
    ASSERT_TRUE(store);
    for (int i = 0;; ++i) {
        SystemMinute minute;
        minute.minute = firstMinute.addSecs(60 * i);
        minute.config = orvanta::OptimizerConfig::off();
        std::vector<AppMinute> apps;
        for (int a = 0; a < 20; ++a) {
            AppMinute app;
            app.minute = minute.minute;
            app.appID = QStringLiteral("app.%1").arg(a);
            app.name = app.appID;
            app.memory = uint64_t(a) << 20;
            apps.push_back(app);
        }
        std::vector<SystemSecond> seconds;
        for (int s = 0; s < 60; ++s) {
            SystemSecond second;
            second.at = minute.minute.addSecs(s);
            seconds.push_back(second);
        }
        store->write(seconds);
        store->write(minute, apps);
        store->flush();
        std::printf("minute %d\n", i);
        std::fflush(stdout);
    }
}

// --- the parents ---

TEST(ResourceStoreProcess, UnopenableFileLeavesTheLogUnavailableWithOneLogLine)
{
    std::unique_ptr<QProcess> child(startChild("DISABLED_Unavailable", "unavailable"));
    ASSERT_TRUE(child->waitForFinished(60000));
    const QString errors = QString::fromUtf8(child->readAllStandardError());
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("Pellmora: resource log unavailable: ")), 1) << errors.toStdString();
}

TEST(ResourceStoreProcess, KilledWriterLeavesEveryFinishedMinute)
{
    pellmora::test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("resources.sqlite"));
    std::unique_ptr<QProcess> child(startChild("DISABLED_WriteUntilKilled", "writer", path));
    ASSERT_TRUE(child->waitForStarted(10000));

    int lastReported = -1;
    QByteArray pending;
    while (lastReported < 40) {
        if (!child->waitForReadyRead(30000))
            break;
        pending += child->readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("minute "))
                lastReported = line.mid(7).toInt();
        }
    }
    ASSERT_GE(lastReported, 40);
    // The child keeps writing; the kill lands in the middle of some later minute.
    ::kill(pid_t(child->processId()), SIGKILL);
    ASSERT_TRUE(child->waitForFinished(10000));
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);

    auto store = ResourceStore::open(path);
    ASSERT_TRUE(store);
    const ResourceRange range {firstMinute, firstMinute.addSecs(60 * (lastReported + 1))};
    const auto minutes = store->systemMinutes(range);
    ASSERT_EQ(int(minutes.size()), lastReported + 1);
    EXPECT_EQ(int(store->appMinutes(range).size()), 20 * (lastReported + 1));
    EXPECT_EQ(store->secondsCount(range), 60 * (lastReported + 1));
    // Whatever the kill interrupted is either whole or absent.
    const auto after = store->appMinutes({range.end, range.end.addDays(1)});
    EXPECT_EQ(after.size() % 20, 0u);
    store.reset();
    pellmora::test::RawDatabase raw(path);
    EXPECT_EQ(raw.value("PRAGMA integrity_check").toString(), "ok");
}
