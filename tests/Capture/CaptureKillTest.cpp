#include "CaptureTestSupport.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>

#include <iostream>

using namespace pellmora;
using namespace pellmora::test;

namespace {

constexpr char dbVariable[] = "PELLMORA_CAPTURE_KILL_DB";
// A new document every 40 seconds, so earlier sessions are closed and the last one is open.
constexpr double documentLength = 40.0;

QString documentAt(double elapsed)
{
    return QStringLiteral("doc %1").arg(int(elapsed / documentLength));
}

} // namespace

// The child: one tick per line on stdin, each answered with the tick's time once it is done.
TEST(CaptureChild, DISABLED_RecordUntilKilled)
{
    const QString path = qEnvironmentVariable(dbVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by CaptureKill only";
    recordTickPerLine(path, path + QStringLiteral(".conf"), documentAt,
                      [](double elapsed, const Database &) { std::cout << elapsed << std::endl; });
}

TEST(CaptureKill, AKilledRecorderLosesAtMostTheLastFifteenSecondsOfTheOpenSession)
{
    for (int ticks : { 5, 9, 20, 27, 41, 58 }) {
        SCOPED_TRACE(ticks);
        TempFolder folder;
        const QString path = folder.file(QStringLiteral("activity.sqlite"));
        QProcess child;
        ASSERT_TRUE(startChildTest(child, QStringLiteral("CaptureChild.DISABLED_RecordUntilKilled"),
                                   { { QString::fromLatin1(dbVariable), path } }));

        // Never leave the child behind, whatever fails below.
        const auto reap = qScopeGuard([&] {
            pellmora::test::endTestHelper(child);
        });

        // Drive `ticks` ticks to completion, start one more and kill the child while it runs.
        double lastDone = -1;
        QByteArray pending;
        // gtest's banner comes first; the tick times are the lines that are numbers.
        auto nextTickTime = [&]() -> std::optional<double> {
            for (;;) {
                while (pending.contains('\n')) {
                    const qsizetype nl = pending.indexOf('\n');
                    bool ok = false;
                    const double t = pending.left(nl).trimmed().toDouble(&ok);
                    pending.remove(0, nl + 1);
                    if (ok)
                        return t;
                }
                if (!child.waitForReadyRead(10000))
                    return std::nullopt;
                pending += child.readAllStandardOutput();
            }
        };
        for (int i = 0; i < ticks; ++i) {
            child.write("\n");
            const std::optional<double> t = nextTickTime();
            ASSERT_TRUE(t) << child.readAllStandardError().toStdString();
            lastDone = *t;
        }
        ASSERT_EQ(lastDone, 2.0 * (ticks - 1));
        child.write("\n");
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        Database reopened(path);
        const auto rows = reopened.sessions(Timestamp::fromSecondsSince1970(kStart - 3600),
                                            Timestamp::fromSecondsSince1970(kStart + 3600));
        const int openDocument = int(lastDone / documentLength);
        const double openStart = openDocument * documentLength;
        // Every closed session is there, whole.
        ASSERT_GE(rows.size(), openDocument);
        for (int d = 0; d < openDocument; ++d) {
            EXPECT_EQ(rows[d].title, QStringLiteral("doc %1").arg(d));
            EXPECT_EQ(rows[d].start - Timestamp::fromSecondsSince1970(kStart), d * documentLength);
            EXPECT_EQ(rows[d].end - Timestamp::fromSecondsSince1970(kStart), (d + 1) * documentLength);
        }
        // The open one lost at most its last 15 seconds, and nothing beyond it exists.
        ASSERT_LE(rows.size(), openDocument + 1);
        double storedEnd = openStart;
        if (rows.size() == openDocument + 1) {
            const ActivitySession &open = rows.last();
            EXPECT_EQ(open.title, documentAt(openStart));
            EXPECT_EQ(open.start - Timestamp::fromSecondsSince1970(kStart), openStart);
            storedEnd = open.end - Timestamp::fromSecondsSince1970(kStart);
            EXPECT_LE(storedEnd, lastDone + 2);
        }
        EXPECT_LE(lastDone - storedEnd, ActivityMonitor::flushInterval);
    }
}
