// A capture process whose data folder's disk fills up while the user switches windows: what it
// records meanwhile reaches the file once space returns, and it says it is saving again only then.
#include "CaptureTestSupport.h"
#include "Storage/DatabaseFixture.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <iostream>

#include <sqlite3.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr char diskFullDbVariable[] = "PELLMORA_DISK_FULL_DB";
constexpr char settingsVariable[] = "PELLMORA_DISK_FULL_SETTINGS";
// A window switch every 4 seconds, as in the report that found the loss.
constexpr double windowLength = 4.0;

QString windowAt(double elapsed)
{
    return QStringLiteral("window %1").arg(int(elapsed / windowLength));
}

struct StoredRow {
    QString title;
    double start = 0;
    double end = 0;
};

// The file's rows as another reader sees them, through a read-only connection of its own.
std::optional<QList<StoredRow>> storedRows(const QString &path)
{
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_busy_timeout(db, 3000);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT title, start, end FROM sessions ORDER BY start", -1, &stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    QList<StoredRow> rows;
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        rows.append({ QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                      sqlite3_column_double(stmt, 1) - kStart, sqlite3_column_double(stmt, 2) - kStart });
    }
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

// Every window closed by `elapsed` has exactly one row, whole.
void expectClosedWindowsStored(const QString &path, double elapsed)
{
    SCOPED_TRACE(elapsed);
    const auto rows = storedRows(path);
    ASSERT_TRUE(rows);
    const int closed = int(elapsed / windowLength);
    for (int k = 0; k < closed; ++k) {
        const QString title = QStringLiteral("window %1").arg(k);
        QList<StoredRow> found;
        for (const StoredRow &r : *rows)
            if (r.title == title)
                found.append(r);
        ASSERT_EQ(found.size(), 1) << title.toStdString();
        EXPECT_EQ(found[0].start, k * windowLength) << title.toStdString();
        EXPECT_EQ(found[0].end, (k + 1) * windowLength) << title.toStdString();
    }
}

// The child below, recording into the history at `path`.
bool startRecordingChild(QProcess &child, const QString &path, const TempFolder &folder)
{
    return startChildTest(child, QStringLiteral("CaptureChild.DISABLED_RecordWhileTheDiskFills"),
                          { { QString::fromLatin1(diskFullDbVariable), path },
                            { QString::fromLatin1(settingsVariable), folder.file(QStringLiteral("settings.conf")) } });
}

// The child's answers, one a tick: its time and whether it says it is saving.
class ChildTicks {
public:
    struct Report {
        double elapsed = 0;
        bool saving = false;
    };

    ChildTicks(QProcess &child, QString path)
        : m_child(child)
        , m_path(std::move(path))
    {
    }

    std::optional<Report> tick()
    {
        m_child.write("\n");
        for (;;) {
            // gtest's banner comes first; the reports are the lines of two numbers.
            while (m_pending.contains('\n')) {
                const qsizetype nl = m_pending.indexOf('\n');
                const QList<QByteArray> parts = m_pending.left(nl).trimmed().split(' ');
                m_pending.remove(0, nl + 1);
                bool timeOk = false;
                bool savingOk = false;
                if (parts.size() != 2)
                    continue;
                const double elapsed = parts[0].toDouble(&timeOk);
                const int saving = parts[1].toInt(&savingOk);
                if (timeOk && savingOk)
                    return Report { elapsed, saving == 1 };
            }
            if (!m_child.waitForReadyRead(10000))
                return std::nullopt;
            m_pending += m_child.readAllStandardOutput();
        }
    }

    // Whenever the child says it is saving, everything it closed is in the file.
    std::optional<Report> tickAndCheck()
    {
        const std::optional<Report> r = tick();
        if (r && r->saving)
            expectClosedWindowsStored(m_path, r->elapsed);
        return r;
    }

    // Ticks `count` times once space is back: when the child first says it is saving again,
    // which it must go on saying.
    std::optional<double> savingAgainWithin(int count)
    {
        std::optional<double> savingAgain;
        for (int i = 0; i < count; ++i) {
            const auto r = tickAndCheck();
            if (!r) {
                ADD_FAILURE() << "the child stopped answering: " << m_child.readAllStandardError().toStdString();
                return std::nullopt;
            }
            if (r->saving && !savingAgain)
                savingAgain = r->elapsed;
            if (savingAgain) {
                EXPECT_TRUE(r->saving) << r->elapsed;
            }
        }
        return savingAgain;
    }

private:
    QProcess &m_child;
    QString m_path;
    QByteArray m_pending;
};

} // namespace

// The child: one tick per line on stdin, each answered with the tick's time and whether the
// database says it is saving.
TEST(CaptureChild, DISABLED_RecordWhileTheDiskFills)
{
    const QString path = qEnvironmentVariable(diskFullDbVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by CaptureDiskFull only";
    recordTickPerLine(path, qEnvironmentVariable(settingsVariable), windowAt, [](double elapsed, const Database &database) {
        std::cout << elapsed << ' ' << (database.isSaving() ? 1 : 0) << std::endl;
    });
}

TEST(CaptureDiskFull, WhatAFullDiskHeldBackIsWrittenWhenSpaceReturnsAndOnlyThenIsItSavingAgain)
{
    TempFolder folder;
    // Last to go: the child has ended (and closed the file) by then.
    SmallDisk disk(folder.file(QStringLiteral("disk")));
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    const QString path = disk.path() + QStringLiteral("/Pellmora/activity.sqlite");

    QProcess child;
    ASSERT_TRUE(startRecordingChild(child, path, folder));
    const auto reap = qScopeGuard([&] { endTestHelper(child); });

    ChildTicks ticks(child, path);

    for (int i = 0; i <= 10; ++i) { // 0 .. 20
        const auto r = ticks.tickAndCheck();
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        EXPECT_TRUE(r->saving);
    }

    // A minute of a full disk, fifteen window switches.
    ASSERT_TRUE(disk.fill());
    int notSaving = 0;
    ChildTicks::Report last;
    for (int i = 0; i < 30; ++i) { // 22 .. 80
        const auto r = ticks.tickAndCheck();
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        notSaving += r->saving ? 0 : 1;
        last = *r;
    }
    EXPECT_EQ(last.elapsed, 80);
    EXPECT_FALSE(last.saving);
    EXPECT_GE(notSaving, 25);

    // Space returns: within the loop's fifteen seconds between writes, it is saving again.
    ASSERT_TRUE(disk.empty());
    const std::optional<double> savingAgain = ticks.savingAgainWithin(8); // 82 .. 96
    ASSERT_TRUE(savingAgain);
    EXPECT_LE(*savingAgain, 80 + ActivityMonitor::flushInterval);

    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // Stopped at 96: every window until then, nothing lost and nothing twice.
    expectClosedWindowsStored(path, 96);
}

// A start on a disk that is already full: the capture loop runs all the same, not saving, the
// history says why once, and every window closed meanwhile reaches the file once space returns,
// at the latest with the loop's next write. A history from an earlier run is there, so what
// lacks room is its -shm file.
TEST(CaptureDiskFull, AStartOnAFullDiskRecordsAndWritesOnceSpaceReturns)
{
    TempFolder folder;
    SmallDisk disk(folder.file(QStringLiteral("disk")));
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    const QString path = disk.path() + QStringLiteral("/Pellmora/activity.sqlite");
    Database(path).close();
    ASSERT_TRUE(disk.fill());

    QProcess child;
    ASSERT_TRUE(startRecordingChild(child, path, folder));
    const auto reap = qScopeGuard([&] { endTestHelper(child); });
    ChildTicks ticks(child, path);

    // A minute of a full disk from the start, fifteen window switches.
    for (int i = 0; i <= 30; ++i) { // 0 .. 60
        const auto r = ticks.tickAndCheck();
        ASSERT_TRUE(r) << child.readAllStandardError().toStdString();
        EXPECT_FALSE(r->saving) << r->elapsed;
    }

    ASSERT_TRUE(disk.empty());
    const std::optional<double> savingAgain = ticks.savingAgainWithin(10); // 62 .. 80
    ASSERT_TRUE(savingAgain);
    EXPECT_LE(*savingAgain, 60 + ActivityMonitor::flushInterval);

    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QString said = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(said.count(QStringLiteral("Pellmora SQL error")), 1) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("the activity database cannot be opened: the disk is full")), 1);
    expectClosedWindowsStored(path, 80);
    RawConnection raw(path);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Sessions a failed write kept are tried again by the loop itself: with tracking paused nothing
// else is written, and they still reach the file within the loop's fifteen seconds.
TEST(CaptureUnsaved, KeptSessionsAreWrittenWhileNothingElseIs)
{
    CaptureRig rig;
    auto refuseWrites = [&](bool on) {
        ASSERT_EQ(sqlite3_exec(DatabaseTestPeer::handle(rig.database), on ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    };
    rig.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("a.txt"));
    rig.tick();
    while (rig.elapsed() < 20)
        rig.step(); // written at 2 and 18
    refuseWrites(true);
    rig.front(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("b.txt"));
    rig.step(); // 22
    rig.step(); // 24
    rig.monitor->pause(ActivityMonitor::distantFuture());
    rig.drain();
    EXPECT_EQ(rig.monitor->trackingState(), TrackingState::paused);
    EXPECT_EQ(rig.database.unsavedCount(), 2);
    rig.step(); // 26
    EXPECT_FALSE(rig.database.isSaving());

    refuseWrites(false);
    EXPECT_FALSE(rig.database.isSaving());
    std::optional<double> savedAt;
    while (rig.elapsed() < 26 + ActivityMonitor::flushInterval && !savedAt) {
        rig.step();
        if (rig.database.isSaving())
            savedAt = rig.elapsed();
    }
    ASSERT_TRUE(savedAt);
    QStringList stored;
    for (const ActivitySession &s : rig.rows())
        stored << QStringLiteral("%1 %2..%3").arg(s.title).arg(s.start - rig.at(0)).arg(s.end - rig.at(0));
    EXPECT_EQ(stored, QStringList({ QStringLiteral("a.txt 0..22"), QStringLiteral("b.txt 22..24") }));
}
