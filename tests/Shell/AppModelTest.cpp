#include "support/TestSupport.h"
#include "App/AppModel.h"
#include "Platform/AppEvents.h"
#include "Tracking/ActivityMonitor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace pellmora;

namespace {

// Counts report loads; the stores read on worker threads.
class CountingSource : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp, Timestamp) override
    {
        ++reads;
        return held;
    }
    std::atomic<int> reads = 0;
    QList<ActivitySession> held; // set before the model is made
};

// What the capture loop would publish, set by the test.
struct FakeLoop {
    TrackingState state = TrackingState::tracking;
    std::optional<Timestamp> until;
    std::optional<LiveActivity> live;
    QList<LiveActivity> alongside;
    bool nothingInFront = false;
    bool trusted = true;
    SavingState saving = SavingState::saving;
    std::vector<std::optional<Timestamp>> pauses;
    int liveReads = 0;
};

struct Fixture {
    FakeLoop loop;
    QStringList started;
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);

    AppModel::Dependencies dependencies()
    {
        AppModel::Dependencies d;
        d.capture.trackingState = [this] { return loop.state; };
        d.capture.pausedUntil = [this] { return loop.until; };
        d.capture.live = [this] {
            ++loop.liveReads;
            return loop.live;
        };
        d.capture.liveAlongside = [this] { return loop.alongside; };
        d.capture.nothingInFront = [this] { return loop.nothingInFront; };
        d.capture.pause = [this](std::optional<Timestamp> t) { loop.pauses.push_back(t); };
        d.capture.accessibilityTrusted = [this] { return loop.trusted; };
        d.capture.now = [this] { return now; };
        d.capture.saving = [this] { return loop.saving; };
        d.services.startCapture = [this] { started << "capture"; };
        d.services.startSystemMonitor = [this] { started << "system"; };
        d.services.startOptimizer = [this] { started << "optimizer"; };
        d.services.startRecorder = [this] { started << "recorder"; };
        d.services.launchAtLoginSteps = [this] { started << "login"; };
        d.services.refreshBrowserPermissions = [this] { started << "browsers"; };
        d.sessions = source;
        d.reportEnvironment.now = [this] { return now; };
        return d;
    }
};

LiveActivity activity(const QString &title)
{
    LiveActivity a;
    a.sample.bundleID = QStringLiteral("org.gnome.TextEditor");
    a.sample.appName = QStringLiteral("Text Editor");
    a.sample.title = title;
    return a;
}

} // namespace

TEST(AppModel, StartRunsEveryPartOnceInOrder)
{
    Fixture f;
    AppModel model(f.dependencies());
    EXPECT_FALSE(model.isStarted());
    EXPECT_EQ(model.statusTimer(), nullptr);
    model.start();
    model.start();
    EXPECT_EQ(f.started, (QStringList { "capture", "system", "optimizer", "recorder", "login", "browsers" }));
    ASSERT_NE(model.statusTimer(), nullptr);
    EXPECT_TRUE(model.statusTimer()->isActive());
    EXPECT_EQ(model.statusTimer()->interval(), 2000);
    EXPECT_TRUE(test::waitUntil([&] { return f.source->reads >= 1 && !model.today().isLoading(); }));
    EXPECT_TRUE(model.today().followsNow());
    EXPECT_FALSE(model.dashboard().followsNow());
}

TEST(AppModel, PollCopiesOnlyWhatChangedAndTheLiveActivitiesOnlyWhileThePanelShows)
{
    Fixture f;
    // A day past its first minute, when the poll no longer follows the loop's first writes
    // (TodayTime tests that minute).
    f.source->held = { ActivitySession::from(activity(QStringLiteral("notes.txt")).sample, 1, f.now - 300, f.now - 180) };
    AppModel model(f.dependencies());
    model.today().reload();
    ASSERT_TRUE(test::waitUntil([&] { return !model.today().isLoading() && model.todayTotal() == 120; }));
    QSignalSpy state(&model, &AppModel::trackingStateChanged);
    QSignalSpy until(&model, &AppModel::pausedUntilChanged);
    QSignalSpy live(&model, &AppModel::liveChanged);
    QSignalSpy trust(&model, &AppModel::accessibilityChanged);

    model.pollStatus();
    EXPECT_EQ(state.count() + until.count() + live.count() + trust.count(), 0);

    f.loop.state = TrackingState::idle;
    f.loop.live = activity(QStringLiteral("notes.txt"));
    f.loop.trusted = false;
    model.pollStatus();
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(model.trackingState(), TrackingState::idle);
    EXPECT_EQ(trust.count(), 1);
    EXPECT_FALSE(model.isAccessibilityGranted());
    EXPECT_EQ(f.loop.liveReads, 0);
    EXPECT_FALSE(model.live().has_value());

    model.setMenuPanelVisible(true);
    model.pollStatus();
    EXPECT_EQ(live.count(), 1);
    ASSERT_TRUE(model.live().has_value());
    EXPECT_EQ(model.live()->sample.title, QStringLiteral("notes.txt"));
    model.pollStatus();
    EXPECT_EQ(live.count(), 1);
    EXPECT_EQ(state.count(), 1);
    EXPECT_FALSE(model.isNothingInFront());

    // Idle with nothing in front rather than for want of input: the state's reason changed.
    f.loop.nothingInFront = true;
    model.pollStatus();
    EXPECT_EQ(state.count(), 2);
    EXPECT_TRUE(model.isNothingInFront());
    f.loop.state = TrackingState::tracking;
    model.pollStatus();
    EXPECT_EQ(state.count(), 3);
    EXPECT_FALSE(model.isNothingInFront());
    f.loop.state = TrackingState::idle;
    f.loop.nothingInFront = false;
    model.pollStatus();
    EXPECT_EQ(state.count(), 4);

    model.setMenuPanelVisible(false);
    f.loop.live = activity(QStringLiteral("other.txt"));
    model.pollStatus();
    EXPECT_EQ(model.live()->sample.title, QStringLiteral("notes.txt"));
}

TEST(AppModel, PauseAndResumeShowAtOnce)
{
    Fixture f;
    AppModel model(f.dependencies());
    model.pause(900);
    EXPECT_EQ(model.trackingState(), TrackingState::paused);
    ASSERT_TRUE(model.pausedUntil().has_value());
    EXPECT_EQ(*model.pausedUntil(), f.now + 900.0);
    model.pause(std::nullopt);
    EXPECT_EQ(*model.pausedUntil(), ActivityMonitor::distantFuture());
    ASSERT_EQ(f.loop.pauses.size(), 2u);
    EXPECT_EQ(f.loop.pauses[1], ActivityMonitor::distantFuture());

    // The loop would still say idle: the resume shows tracking until the next poll.
    f.loop.state = TrackingState::idle;
    model.resume();
    EXPECT_EQ(model.trackingState(), TrackingState::tracking);
    EXPECT_FALSE(model.pausedUntil().has_value());
    EXPECT_FALSE(f.loop.pauses.back().has_value());
    model.pollStatus();
    EXPECT_EQ(model.trackingState(), TrackingState::idle);
}

TEST(AppModel, ActivityDataChangeReloadsBothStores)
{
    Fixture f;
    AppModel model(f.dependencies());
    model.start();
    ASSERT_TRUE(test::waitUntil([&] { return f.source->reads >= 1 && !model.today().isLoading(); }));
    const int before = f.source->reads;
    QSignalSpy today(&model.today(), &ReportStore::reportChanged);
    QSignalSpy dashboard(&model.dashboard(), &ReportStore::reportChanged);
    AppEvents::shared().postActivityDataDidChange();
    EXPECT_TRUE(test::waitUntil([&] { return today.count() >= 1 && dashboard.count() >= 1; }));
    EXPECT_GE(f.source->reads, before + 2);
}

TEST(AppModel, BrowserListChangesOnlyOnADifferentList)
{
    Fixture f;
    AppModel model(f.dependencies());
    QSignalSpy spy(&model, &AppModel::browserPermissionsChanged);
    const QList<BrowserPermission> list { { { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox") },
                                            AutomationStatus::notRunning } };
    model.setBrowserPermissions(list);
    model.setBrowserPermissions(list);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(Permissions::status(0), AutomationStatus::granted);
    EXPECT_EQ(Permissions::status(-1743), AutomationStatus::denied);
    EXPECT_EQ(Permissions::status(-1744), AutomationStatus::notDetermined);
    EXPECT_EQ(Permissions::status(-600), AutomationStatus::notRunning);
    EXPECT_EQ(Permissions::status(-1), AutomationStatus::unknown);
}

TEST(AppModel, PollNoticesWhenRecordingStopsReachingTheDatabase)
{
    Fixture f;
    AppModel model(f.dependencies());
    QSignalSpy saving(&model, &AppModel::savingChanged);
    model.pollStatus();
    EXPECT_TRUE(model.isSaving());
    EXPECT_EQ(saving.count(), 0);
    f.loop.saving = SavingState::failing;
    model.pollStatus();
    model.pollStatus();
    EXPECT_FALSE(model.isSaving());
    EXPECT_EQ(saving.count(), 1);
    // A file found damaged is said as such.
    f.loop.saving = SavingState::damaged;
    model.pollStatus();
    EXPECT_EQ(model.savingState(), SavingState::damaged);
    EXPECT_EQ(saving.count(), 2);
    f.loop.saving = SavingState::saving;
    model.pollStatus();
    EXPECT_TRUE(model.isSaving());
    EXPECT_EQ(saving.count(), 3);
}
