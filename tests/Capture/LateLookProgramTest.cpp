// The real program stopped (SIGSTOP) while the user goes on switching windows, as a stopped
// process, a frozen virtual machine or a suspend nobody announced leaves it: the time it did not
// look is no one's time in front.
#include "Core/Models.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace pellmora;
using namespace pellmora::test;

namespace {

using Row = FocusRow;

double now()
{
    return Timestamp::now().secondsSince1970();
}

} // namespace

TEST(LateLookProgram, AStoppedProgramStoresNothingOfTheStop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    ProgramDesktop d;
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    const auto alpha = d.x().startXterm(QStringLiteral("Alpha notes"), QStringLiteral("AlphaNotes"));
    const auto beta = d.x().startXterm(QStringLiteral("Beta notes"), QStringLiteral("BetaNotes"));
    ASSERT_NE(alpha.window, 0u);
    ASSERT_NE(beta.window, 0u);
    ASSERT_TRUE(d.activate(alpha.window));
    QProcess *program = d.launch();
    ASSERT_TRUE(program);
    auto recorded = [&](const QString &title) {
        const QList<Row> rows = focusRowsIn(d.dataFile());
        return std::any_of(rows.cbegin(), rows.cend(), [&](const Row &r) { return r.title == title; });
    };
    ASSERT_TRUE(XvfbSession::waitFor([&] { return recorded(QStringLiteral("Alpha notes")); }, 30000));
    ASSERT_TRUE(d.activate(beta.window));
    QThread::msleep(3000);

    // Stopped with Beta in front; the user switches eight times meanwhile, back to Beta last.
    struct Held {
        pid_t pid;
        ~Held() { ::kill(pid, SIGCONT); }
    } held { pid_t(program->processId()) };
    const double stopped = now();
    ASSERT_EQ(::kill(held.pid, SIGSTOP), 0);
    ASSERT_TRUE(XvfbSession::waitFor([&] { return ProgramDesktop::isStopped(held.pid); }, 5000));
    for (int i = 0; i < 8; ++i) {
        QThread::msleep(1500);
        ASSERT_TRUE(d.activate(i % 2 == 0 ? alpha.window : beta.window));
    }
    const double resumed = now();
    ::kill(held.pid, SIGCONT);
    QThread::msleep(5000);
    ASSERT_TRUE(d.activate(alpha.window));
    QThread::msleep(3000);
    EXPECT_TRUE(ProgramDesktop::terminate(*program));

    const QList<Row> rows = focusRowsIn(d.dataFile());
    QString all;
    bool endsAtTheStop = false;
    bool startsAtTheResume = false;
    for (const Row &r : rows) {
        all += QStringLiteral("%1 %2..%3\n").arg(r.title).arg(r.start - stopped, 0, 'f', 2).arg(r.end - stopped, 0, 'f', 2);
        // The look before the stop came at most a tick, late by up to its allowance, before it;
        // the one after, as soon as the program ran again.
        endsAtTheStop |= r.title == QStringLiteral("Beta notes") && r.end <= stopped + 0.05 && r.end >= stopped - 3.0;
        startsAtTheResume |= r.start >= resumed - 0.05 && r.start <= resumed + 3.0;
    }
    for (const Row &r : rows)
        EXPECT_LE(std::max(0.0, std::min(r.end, resumed) - std::max(r.start, stopped)), 0.05)
            << "stored as time in front while the program was stopped (" << resumed - stopped << " s from 0.00):\n" << all.toStdString();
    EXPECT_TRUE(endsAtTheStop) << all.toStdString();
    EXPECT_TRUE(startsAtTheResume) << all.toStdString();
    std::printf("stopped for %.1f s:\n%s", resumed - stopped, qPrintable(all));
    d.x().stop(alpha);
    d.x().stop(beta);
}
