#include "DesktopTestSupport.h"

#include "Platform/Workspace.h"
#include "Tracking/SystemInspectors.h"
#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace pellmora;

namespace {

DesktopWindow window(pid_t pid, QRectF frame, std::optional<double> opacity = std::nullopt, bool ordinary = true)
{
    DesktopWindow w;
    w.pid = pid;
    w.frame = frame;
    w.opacity = opacity;
    w.ordinary = ordinary;
    return w;
}

const QRectF left(0, 0, 1000, 800);
const QRectF right(1000, 0, 1000, 800);

RunningApp app(const char *id, pid_t pid)
{
    RunningApp a;
    a.id = id;
    a.name = id;
    a.pid = pid;
    return a;
}

} // namespace

TEST(ScreenArrange, SkipsWindowsThatAreNotOrdinaryApplicationWindows)
{
    const QList<ScreenWindow> out = ScreenInspector::arrange(
        {
            window(1, {0, 0, 199, 600}),
            window(2, {0, 0, 800, 149}),
            window(3, {0, 0, 800, 600}, std::nullopt, false), // a panel or menu
            window(4, {0, 0, 800, 600}, 0.05),
            window(5, {0, 0, 800, 600}, 0.1),
            window(0, {0, 0, 800, 600}), // owner unknown
            window(6, {5000, 5000, 800, 600}), // off every display
            window(7, {10, 10, 800, 600}),     // no opacity set: listed
        },
        {left});
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], (ScreenWindow{7, QRectF(10, 10, 800, 600), true}));
}

TEST(ScreenArrange, EachDisplayHasAtMostOneWindowInFront)
{
    const QList<ScreenWindow> out = ScreenInspector::arrange(
        {
            window(1, {0, 0, 300, 200}),    // small: under a fifth of the display
            window(2, {0, 0, 900, 700}),    // in front on the left display
            window(3, {50, 50, 900, 700}),  // behind it
            window(4, {1000, 0, 1000, 800}, 0.9),
            window(5, {900, 0, 600, 600}),  // mostly on the right, which is taken
        },
        {left, right});
    ASSERT_EQ(out.size(), 5);
    EXPECT_FALSE(out[0].isFrontOnDisplay);
    EXPECT_TRUE(out[1].isFrontOnDisplay);
    EXPECT_FALSE(out[2].isFrontOnDisplay);
    EXPECT_TRUE(out[3].isFrontOnDisplay);
    EXPECT_FALSE(out[4].isFrontOnDisplay);
}

TEST(ScreenArrange, ASpanningWindowBelongsToTheLargerOverlapAndTiesGoToTheFirstDisplay)
{
    const QList<ScreenWindow> tie = ScreenInspector::arrange({window(1, {500, 0, 1000, 800}), window(2, {0, 0, 1000, 800})},
                                                             {left, right});
    ASSERT_EQ(tie.size(), 2);
    EXPECT_TRUE(tie[0].isFrontOnDisplay);  // claims the left display on the tie
    EXPECT_FALSE(tie[1].isFrontOnDisplay); // left is taken
    const QList<ScreenWindow> more = ScreenInspector::arrange({window(1, {700, 0, 1000, 800}), window(2, {0, 0, 1000, 800})},
                                                              {left, right});
    EXPECT_TRUE(more[0].isFrontOnDisplay); // mostly on the right
    EXPECT_TRUE(more[1].isFrontOnDisplay);
    EXPECT_TRUE(ScreenInspector::arrange({window(1, {0, 0, 800, 600})}, {}).isEmpty());
}

TEST(FakeWindowSystemUse, InspectorsReadTheInstalledSystem)
{
    auto fake = std::make_shared<FakeWindowSystem>();
    fake->titles = {{42, "Report"}, {43, ""}};
    fake->idle = 12.5;
    fake->screens = {left};
    fake->windows = {window(42, {0, 0, 800, 600})};
    WindowSystem::install(fake);
    EXPECT_EQ(WindowInspector::focusedWindowTitle(42), "Report");
    EXPECT_FALSE(WindowInspector::focusedWindowTitle(43));
    EXPECT_EQ(IdleDetector::secondsSinceLastInput(), 12.5);
    EXPECT_EQ(ScreenInspector::visibleWindows().size(), 1);
    fake->idle.reset();
    EXPECT_EQ(IdleDetector::secondsSinceLastInput(), 0.0);
    WindowSystem::install(nullptr);
}

TEST(WorkspaceSignals, ReportChangesInOrderOnTheObjectsThread)
{
    FakeWorkspace workspace;
    QStringList events;
    QList<bool> onGuiThread;
    auto note = [&](const QString &what) {
        events << what;
        onGuiThread << (QThread::currentThread() == workspace.thread());
    };
    QObject::connect(&workspace, &Workspace::didLaunch, [&](const RunningApp &a) { note("launch " + a.id); });
    QObject::connect(&workspace, &Workspace::didActivate, [&](const RunningApp &a) { note("activate " + a.id); });
    QObject::connect(&workspace, &Workspace::didDeactivate, [&](const RunningApp &a) { note("deactivate " + a.id); });
    QObject::connect(&workspace, &Workspace::didTerminate, [&](const RunningApp &a) { note("terminate " + a.id); });

    workspace.set(std::nullopt, {}); // the first picture: an empty desktop
    workspace.set(app("a", 10), {app("a", 10)});
    workspace.set(app("a", 10), {app("a", 10)}); // nothing changed
    // From another thread, as the X watcher does.
    std::thread([&] { workspace.set(app("b", 11), {app("b", 11)}); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 6; }));
    EXPECT_EQ(events, (QStringList{"launch a", "activate a", "launch b", "deactivate a", "activate b", "terminate a"}));
    QObject::connect(&workspace, &Workspace::didSwitchWindow, [&](const RunningApp &a) { note("switch " + a.id); });
    workspace.set(app("b", 11), {app("b", 11)}, 7);
    workspace.set(app("b", 11), {app("b", 11)}, 7);
    workspace.set(std::nullopt, {});
    EXPECT_EQ(events.mid(6), (QStringList{"switch b", "deactivate b", "terminate b"}));
    EXPECT_FALSE(onGuiThread.contains(false));
    EXPECT_FALSE(workspace.frontmostApplication());
}

TEST(WorkspaceSignals, ApplicationsRunningBeforeTheFirstPictureAreNotLaunches)
{
    FakeWorkspace workspace;
    QStringList events;
    QObject::connect(&workspace, &Workspace::didLaunch, [&](const RunningApp &a) { events << "launch " + a.id; });
    QObject::connect(&workspace, &Workspace::didActivate, [&](const RunningApp &a) { events << "activate " + a.id; });
    QObject::connect(&workspace, &Workspace::didTerminate, [&](const RunningApp &a) { events << "terminate " + a.id; });

    // Pellmora starts on a desktop where two applications already run.
    workspace.set(app("a", 10), {app("a", 10), app("b", 11)});
    workspace.set(app("a", 10), {app("a", 10), app("b", 11), app("c", 12)});
    EXPECT_EQ(events, (QStringList{"activate a", "launch c"}));

    // The desktop goes away and comes back: what runs then is its first picture again.
    events.clear();
    workspace.setAvailable(Workspace::Availability::Unavailable);
    workspace.set(std::nullopt, {});
    workspace.setAvailable(Workspace::Availability::Available);
    workspace.set(app("a", 10), {app("a", 10), app("d", 13)});
    workspace.set(app("a", 10), {app("a", 10), app("d", 13), app("e", 14)});
    EXPECT_EQ(events, (QStringList{"terminate a", "terminate b", "terminate c", "activate a", "launch e"}));
}
