// The built program on a private X session, recording a terminal in front, while its files are
// handled from outside: the activity file deleted (said once, the recording goes on, and the
// termination signal writes it back with every session), and the data folder's disk full (one
// notification per file, as for damage).
#include "support/NotificationStandIn.h"
#include "support/RunningProgram.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include "Tracking/ActivityMonitor.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The program started with a terminal in front, once its first session is in the main file.
QProcess *startRecording(ProgramDesktop &d)
{
    const XvfbSession::Client terminal = d.x().startXterm(QStringLiteral("notes.txt"), QStringLiteral("XTerm"));
    EXPECT_NE(terminal.window, 0u);
    d.activate(terminal.window);
    QProcess *program = d.launch();
    if (!program) {
        ADD_FAILURE() << "the program did not start";
        return nullptr;
    }
    EXPECT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }, 20000));
    EXPECT_TRUE(XvfbSession::waitFor([&] {
        const auto r = recordedIn(d.dataFile());
        return r && r->sessions > 0;
    }, 30000)) << "no session reached the file";
    return program;
}

} // namespace

TEST(FileFaultProgram, AnActivityFileDeletedWhileRecordingIsSaidOnceAndWrittenBackWithEverySession)
{
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    d.expectFileFaults();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    QProcess *program = startRecording(d);
    ASSERT_TRUE(program && !::testing::Test::HasFailure());
    const auto tooltip = [&] { return d.trayToolTip(program->processId(), QStringLiteral("pellmora-activity")); };

    ASSERT_TRUE(QFile::remove(d.dataFile()));
    const double deletedAt = now();
    const QString summary = QStringLiteral("A Pellmora database was deleted");
    EXPECT_TRUE(XvfbSession::waitFor([&] { return notifications.count(summary) == 1; },
                                     int(ActivityMonitor::flushInterval + 15) * 1000))
        << "not found by the next write";
    // Nothing is damaged: the recording goes on into the program's own copy, which is saved at the end.
    const double foundAt = now();
    while (now() - foundAt < 2 * ActivityMonitor::flushInterval) {
        const QString tip = tooltip();
        EXPECT_FALSE(tip.contains(QStringLiteral("damaged")) || tip.contains(QStringLiteral("not being saved")))
            << tip.toStdString();
        QTest::qWait(1000);
    }
    // Two more writes: still said once, and the file is not back while the program runs.
    EXPECT_EQ(notifications.shown().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(d.dataFile()));

    const double endedAt = now();
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
    const auto r = recordedIn(d.dataFile());
    ASSERT_TRUE(r) << "not written back";
    EXPECT_EQ(r->integrity, QStringLiteral("ok"));
    EXPECT_GT(r->sessions, 0);
    // The terminal's session ran on through the deletion up to the end, at most a write's pace short.
    EXPECT_GT(r->latestEnd, deletedAt + ActivityMonitor::flushInterval);
    EXPECT_GE(r->latestEnd, endedAt - ActivityMonitor::flushInterval - 1);
    EXPECT_FALSE(QFileInfo::exists(d.dataFile() + QStringLiteral("-wal")) && QFileInfo(d.dataFile() + QStringLiteral("-wal")).size() > 0)
        << "a log of the deleted file left beside the written-back one";
}

TEST(FileFaultProgram, AFullDiskIsToldOnceForEachFileAsDamageIs)
{
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    // The data folder's disk: the home's data folder on a small file system of the test's own.
    SmallDisk disk(QFileInfo(QFileInfo(d.dataFile()).absolutePath()).absolutePath(), 16);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.error().toStdString();
    NotificationStandIn notifications(d.busAddress());
    ASSERT_TRUE(notifications.isServing());
    QProcess *program = startRecording(d);
    ASSERT_TRUE(program && !::testing::Test::HasFailure());
    const auto tooltip = [&] { return d.trayToolTip(program->processId(), QStringLiteral("pellmora-activity")); };

    ASSERT_TRUE(disk.fill());
    // Each file finds the disk full with its first write that needs a new page of its log, which
    // may come a few minutes after the fill where the log still has room from before; the user is
    // told then.
    const auto failed = [&](const char *line) { return d.programOutput().contains(line); };
    ASSERT_TRUE(XvfbSession::waitFor([&] {
        return failed("Pellmora SQL error: database or disk is full") && failed("resource log SQL error: database or disk is full");
    }, 200000)) << "no write of each file failed";
    const QString summary = QStringLiteral("Pellmora can\u2019t save what it records");
    EXPECT_TRUE(XvfbSession::waitFor([&] { return notifications.count(summary) >= 2; }, 20000))
        << "the full disk was not told for both files";
    EXPECT_TRUE(XvfbSession::waitFor([&] { return tooltip().contains(QStringLiteral("not being saved")); }, 10000))
        << tooltip().toStdString();
    // Half a minute more of failed writes of both files: each file told once.
    QTest::qWait(30000);
    QStringList bodies;
    for (const auto &shown : notifications.shown())
        bodies << shown.body;
    EXPECT_EQ(notifications.count(summary), 2) << bodies.join(u'\n').toStdString();
    EXPECT_EQ(notifications.shown().size(), notifications.count(summary)) << bodies.join(u'\n').toStdString();
    EXPECT_EQ(bodies.filter(d.dataFile()).size(), 1) << bodies.join(u'\n').toStdString();
    EXPECT_EQ(bodies.filter(d.resourceFile()).size(), 1) << bodies.join(u'\n').toStdString();

    ASSERT_TRUE(disk.empty());
    EXPECT_TRUE(ProgramDesktop::terminate(*program));
}
