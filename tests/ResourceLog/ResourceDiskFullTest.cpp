// A process keeping the resource log while the disk of its data folder fills up: the seconds,
// minutes and events it measured meanwhile reach the file once space returns, and it says it is
// saving again only then.
#include "FakeProbes.h"
#include "RawDatabase.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "System/ResourceRecorder.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>

#include <iostream>
#include <string>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::endTestHelper;
using pellmora::test::fakeApp;
using pellmora::test::FakeProbes;
using pellmora::test::ProbeState;
using pellmora::test::RawDatabase;
using pellmora::test::SmallDisk;
using pellmora::test::startChildTest;
using pellmora::test::TempFolder;
using pellmora::test::waitUntil;

namespace {

constexpr char fullDiskLogVariable[] = "PELLMORA_FULL_DISK_LOG";
constexpr char fullDiskSettingsVariable[] = "PELLMORA_FULL_DISK_LOG_SETTINGS";
// On a whole minute; the child's clock starts half a second into it.
const QDateTime fullDiskMinute = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);

class StillDesktop final : public RecorderEnvironment {
public:
    TrackingState trackingState() override { return TrackingState::tracking; }
    std::optional<BatteryInfo> battery() override { return std::nullopt; }
    bool lowPowerMode() override { return false; }
    std::optional<QString> frontmostBundleID() override { return QStringLiteral("org.example.Editor"); }
    int regularAppCount() override { return 2; }
    double secondsSinceInput() override { return 0; }
};

} // namespace

// The child: the recorder on fake probes and a fake clock over the log at the given path, one
// sample per line on stdin, each a second after the one before (the first at the start). A line
// "open" first notes an application opened. Each sample is answered with its second since the
// start and whether the log says it is saving. The rows still waiting are written when stdin ends.
TEST(ResourceLogChild, DISABLED_RecordWhileTheDiskFills)
{
    const QString path = qEnvironmentVariable(fullDiskLogVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by ResourceLogDiskFull only";
    Settings settings(qEnvironmentVariable(fullDiskSettingsVariable));
    settings.registerDefaults({{SettingsKey::resourceLogEnabled, true}, {SettingsKey::resourceDetail, 1},
        {SettingsKey::resourceLogDays, 90}, {SettingsKey::resourceDetailDays, 7}, {SettingsKey::idleMinutes, 3}});
    std::unique_ptr<ResourceStore> store = ResourceStore::open(path);
    ASSERT_TRUE(store);
    auto probes = std::make_shared<ProbeState>();
    probes->scan.apps = {fakeApp("editor", "org.example.Editor", 1ull << 30), fakeApp("mail", "org.example.Mail", 2ull << 30)};
    const QDateTime start = fullDiskMinute.addMSecs(500);
    QDateTime wall = start;
    double monotonic = 1000;
    ResourceRecorder::Dependencies deps;
    deps.settings = &settings;
    deps.store = [&] { return store.get(); };
    deps.sampler = std::make_unique<ResourceSampler>(std::make_unique<FakeProbes>(probes));
    deps.environment = std::make_shared<StillDesktop>();
    deps.now = [&] { return wall; };
    deps.monotonic = [&] { return monotonic; };
    ResourceRecorder recorder(std::move(deps));

    std::string line;
    bool first = true;
    while (std::getline(std::cin, line)) {
        if (!first) {
            wall = wall.addSecs(1);
            monotonic += 1;
            probes->advance(1);
            probes->advanceCores(50, 100);
        }
        first = false;
        if (line == "open")
            recorder.noteApp({QStringLiteral("org.example.Viewer"), QStringLiteral("Viewer"), true}, true);
        recorder.sample();
        ASSERT_TRUE(waitUntil([&] { return !recorder.isSampleInFlight(); }));
        store->flush(); // what this sample wrote has been tried
        std::cout << start.secsTo(wall) << ' ' << (store->isSaving() ? 1 : 0) << std::endl;
    }
    recorder.writePendingSeconds();
    store->close();
}

TEST(ResourceLogDiskFull, WhatAFullDiskHeldBackIsWrittenWhenSpaceReturnsAndOnlyThenIsItSavingAgain)
{
    TempFolder folder;
    // Last to go: the child has ended (and closed the file) by then.
    SmallDisk disk(folder.file(QStringLiteral("disk")));
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    const QString path = disk.path() + QStringLiteral("/Pellmora/resources.sqlite");

    QProcess child;
    ASSERT_TRUE(startChildTest(child, QStringLiteral("ResourceLogChild.DISABLED_RecordWhileTheDiskFills"),
        {{QString::fromLatin1(fullDiskLogVariable), path},
            {QString::fromLatin1(fullDiskSettingsVariable), folder.file(QStringLiteral("settings.conf"))}}));
    const auto reap = qScopeGuard([&] { endTestHelper(child); });

    struct Report {
        int second = 0;
        bool saving = false;
    };
    QByteArray pending;
    // gtest's banner comes first; the reports are the lines of two numbers.
    auto sample = [&](const QByteArray &command = {}) -> std::optional<Report> {
        child.write(command + '\n');
        for (;;) {
            while (pending.contains('\n')) {
                const qsizetype nl = pending.indexOf('\n');
                const QList<QByteArray> parts = pending.left(nl).trimmed().split(' ');
                pending.remove(0, nl + 1);
                bool secondOk = false;
                bool savingOk = false;
                if (parts.size() != 2)
                    continue;
                const int second = parts[0].toInt(&secondOk);
                const int saving = parts[1].toInt(&savingOk);
                if (secondOk && savingOk)
                    return Report {second, saving == 1};
            }
            if (!child.waitForReadyRead(15000))
                return std::nullopt;
            pending += child.readAllStandardOutput();
        }
    };

    Report last;
    for (int i = 0; i <= 40; ++i) {
        const auto r = sample();
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        last = *r;
    }
    EXPECT_TRUE(last.saving);

    // A minute and a half of a full disk: three batches of seconds, a finished minute and an event.
    ASSERT_TRUE(disk.fill());
    int notSaving = 0;
    for (int i = 41; i <= 130; ++i) {
        const auto r = sample(i == 50 ? "open" : "");
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        notSaving += r->saving ? 0 : 1;
        last = *r;
    }
    EXPECT_EQ(last.second, 130);
    EXPECT_FALSE(last.saving);
    EXPECT_GE(notSaving, 60);

    // Space returns: with the next batch of seconds, at most 20 s on, it is saving again.
    ASSERT_TRUE(disk.empty());
    std::optional<int> savingAgain;
    for (int i = 131; i <= 160; ++i) {
        const auto r = sample();
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        if (r->saving && !savingAgain)
            savingAgain = r->second;
        if (savingAgain) {
            EXPECT_TRUE(r->saving) << r->second;
        }
    }
    ASSERT_TRUE(savingAgain);
    EXPECT_LE(*savingAgain, 130 + 20);

    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    // Every second from the first stored one (the first sample is never stored) to the last.
    const qint64 base = fullDiskMinute.toSecsSinceEpoch();
    QStringList expected;
    for (int s = 1; s <= 160; ++s)
        expected << QString::number(base + s);
    RawDatabase raw(path);
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT ts FROM system_seconds ORDER BY ts")), expected);
    // Both finished minutes, the second finished on the full disk, with their applications.
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT m.minute, COUNT(a.app) FROM system_minutes m "
                                      "LEFT JOIN app_minutes a ON a.minute = m.minute GROUP BY m.minute ORDER BY m.minute")),
        QStringList({QStringLiteral("%1|2").arg(base), QStringLiteral("%1|2").arg(base + 60)}));
    EXPECT_EQ(raw.rows(QStringLiteral("SELECT e.at, p.key FROM events e JOIN apps p ON p.id = e.app WHERE e.kind = 'appOpened'")),
        QStringList({QStringLiteral("%1.5|org.example.Viewer").arg(base + 50)}));
}
