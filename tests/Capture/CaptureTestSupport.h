#pragma once

#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "Tracking/ActivityMonitor.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellmora {

inline void PrintTo(const Timestamp &t, std::ostream *os)
{
    *os << QString::number(t.secondsSince1970(), 'f', 3).toStdString();
}

// Reaches the loop's queue: ticks on demand and waits for queued work.
struct ActivityMonitorTestPeer {
    static void tick(ActivityMonitor &m) { m.m_queue.sync([&] { m.tick(); }); }
    static void drain(ActivityMonitor &m) { m.m_queue.sync([] {}); }
    static QSet<QString> awayReasons(ActivityMonitor &m)
    {
        return m.m_queue.syncResult([&] { return m.m_awayReasons; });
    }
    static bool timerRunning(ActivityMonitor &m)
    {
        return m.m_queue.syncResult([&] { return m.m_ticking.load(); });
    }
};

namespace test {

// 2026-12-14 09:00:00 UTC.
inline constexpr double kStart = 1797238800.0;

// A loop on fakes and a fake clock over a real database file, driven tick by tick.
class CaptureRig {
public:
    // `given` replaces the plain fake sources (a test's own subclass of them).
    explicit CaptureRig(std::shared_ptr<FakeCaptureSources> given = nullptr)
        : settings(folder.file(QStringLiteral("settings.conf")))
        , database(folder.file(QStringLiteral("activity.sqlite")))
        , sources(given ? std::move(given) : std::make_shared<FakeCaptureSources>())
        , clock(std::make_shared<FakeMonitorClock>(Timestamp::fromSecondsSince1970(kStart)))
    {
        settings.registerDefaults({ { QStringLiteral("idleMinutes"), 3 } });
        // Deletions are timed on the loop's clock, as they are on the one wall clock in the program.
        database.setWallClock([c = clock] { return c->now(); });
        ActivityMonitor::Options options;
        options.timer = false;
        options.settings = &settings;
        monitor = std::make_unique<ActivityMonitor>(database, sources, clock, options);
        monitor->start();
        drain();
    }

    Timestamp at(double offset) const { return Timestamp::fromSecondsSince1970(kStart + offset); }
    double elapsed() const { return clock->now() - Timestamp::fromSecondsSince1970(kStart); }
    void tick() { ActivityMonitorTestPeer::tick(*monitor); }
    void drain() { ActivityMonitorTestPeer::drain(*monitor); }
    // Moves the clock on and ticks.
    void step(double seconds = 2.0)
    {
        clock->advance(seconds);
        tick();
    }
    // Lets `seconds` pass with the loop ticking on time (every 2 s, and at the end). A single
    // step that long would be a loop that did not look meanwhile.
    void run(double seconds)
    {
        for (; seconds > 2.0; seconds -= 2.0)
            step(2.0);
        step(seconds);
    }
    void post(CaptureEvent e)
    {
        sources->post(e);
        drain();
    }
    void front(const QString &id, const QString &title, pid_t pid = 100, const QString &name = {})
    {
        CaptureApp app { id, name.isEmpty() ? id : name, pid };
        sources->setFrontmost(app);
        sources->setWindowTitle(pid, title);
    }
    QList<ActivitySession> rows() { return database.sessions(at(-86400), at(86400)); }

    TempFolder folder;
    Settings settings;
    Database database;
    std::shared_ptr<FakeCaptureSources> sources;
    std::shared_ptr<FakeMonitorClock> clock;
    std::unique_ptr<ActivityMonitor> monitor;
};

class CaptureFixture : public ::testing::Test, public CaptureRig {};

// The recorder of a child process that the test kills or starves: the loop on fake sources and
// a fake clock over the database file at `path`, a text editor in front. Each line on stdin is a
// tick, 2 seconds after the one before (the first at the start); `windowAt` names the editor's
// window by the seconds since the start, and `answer` writes the line that tells the parent the
// tick is done. The loop stops when stdin ends.
inline void recordTickPerLine(const QString &path, const QString &settingsPath,
                              const std::function<QString(double)> &windowAt,
                              const std::function<void(double, const Database &)> &answer)
{
    Settings settings(settingsPath);
    settings.registerDefaults({ { QStringLiteral("idleMinutes"), 3 } });
    Database database(path);
    auto sources = std::make_shared<FakeCaptureSources>();
    auto clock = std::make_shared<FakeMonitorClock>(Timestamp::fromSecondsSince1970(kStart));
    ActivityMonitor::Options options;
    options.timer = false;
    options.settings = &settings;
    ActivityMonitor monitor(database, sources, clock, options);
    sources->setFrontmost(CaptureApp { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 100 });
    std::string line;
    bool first = true;
    while (std::getline(std::cin, line)) {
        if (!first)
            clock->advance(2);
        first = false;
        const double elapsed = clock->now() - Timestamp::fromSecondsSince1970(kStart);
        sources->setWindowTitle(100, windowAt(elapsed));
        ActivityMonitorTestPeer::tick(monitor);
        answer(elapsed, database);
    }
    monitor.stop();
}

} // namespace test
} // namespace pellmora
