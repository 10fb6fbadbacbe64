#include "FakeProbes.h"
#include "RawDatabase.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "System/ResourceRecorder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <set>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::fakeApp;
using pellmora::test::ProbeState;

namespace {

class FakeEnvironment final : public RecorderEnvironment {
public:
    TrackingState trackingState() override { return state; }
    std::optional<BatteryInfo> battery() override { return batteryInfo; }
    bool lowPowerMode() override { return lowPower; }
    std::optional<QString> frontmostBundleID() override { return front; }
    int regularAppCount() override { return apps; }
    double secondsSinceInput() override { return idle; }
    bool readsOffThread() const override { return offThread; }

    // Set before the recorder starts; the fields are then left alone while it runs.
    bool offThread = false;
    TrackingState state = TrackingState::tracking;
    std::optional<BatteryInfo> batteryInfo;
    bool lowPower = false;
    std::optional<QString> front;
    int apps = 4;
    double idle = 0;
};

class FakeOptimizer final : public OptimizerState, public ResourceSampleSink {
public:
    bool isEnabled() const override { return enabled; }
    orvanta::OptimizerConfig config() const override { return orvanta::OptimizerConfig(enabled, tuning, {}); }
    QHash<QString, int> logStates() const override { return states; }
    int64_t frozenCount() const override { return frozen; }
    int64_t efficientCount() const override { return 0; }
    uint64_t frozenMemory() const override { return 0; }
    void didSample(const LiveResources &live) override { fed.push_back(live.at); }

    bool enabled = false;
    orvanta::OptimizerTuning tuning;
    QHash<QString, int> states;
    int64_t frozen = 0;
    std::vector<QDateTime> fed;
};

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC); // on a minute
const ResourceRange everything {QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QDateTime::fromSecsSinceEpoch(4102444800, Qt::UTC)};

class ResourceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.registerDefaults({{SettingsKey::resourceLogEnabled, true}, {SettingsKey::resourceDetail, 1},
            {SettingsKey::resourceLogDays, 90}, {SettingsKey::resourceDetailDays, 7}, {SettingsKey::idleMinutes, 3}});
        store = ResourceStore::open(dir.file("resources.sqlite"));
        ASSERT_TRUE(store);
        ResourceRecorder::Dependencies deps;
        deps.settings = &settings;
        deps.store = [this] { return storeAvailable ? store.get() : nullptr; };
        deps.sampler = std::make_unique<ResourceSampler>(std::make_unique<pellmora::test::FakeProbes>(probes));
        deps.environment = env;
        deps.optimizer = &optimizer;
        deps.sink = &optimizer;
        deps.now = [this] { return wall; };
        deps.monotonic = [this] { return monotonic; };
        recorder = std::make_unique<ResourceRecorder>(std::move(deps));
    }
    void TearDown() override
    {
        recorder.reset();
        QLocale::setDefault(locale);
    }

    void advance(double seconds)
    {
        wall = wall.addMSecs(qint64(seconds * 1000));
        monotonic += seconds;
        probes->advance(seconds);
        probes->advanceCores(uint64_t(seconds * 50), uint64_t(seconds * 100));
    }
    // One whole sample, seconds after the previous one.
    void tick(double seconds = 1)
    {
        advance(seconds);
        recorder->sample();
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    }
    int64_t storedSeconds()
    {
        store->flush();
        return store->secondsCount(everything);
    }
    std::vector<ResourceEvent> events()
    {
        auto list = store->events(everything, 1000);
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
        return list;
    }
    QStringList details()
    {
        QStringList out;
        for (const ResourceEvent &e : events())
            out << e.detail;
        return out;
    }

    pellmora::test::TempFolder dir;
    Settings settings {dir.file("Pellmora.conf")};
    std::unique_ptr<ResourceStore> store;
    bool storeAvailable = true;
    std::shared_ptr<ProbeState> probes = std::make_shared<ProbeState>();
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    FakeOptimizer optimizer;
    QDateTime wall = t0.addMSecs(500);
    double monotonic = 1000;
    std::unique_ptr<ResourceRecorder> recorder;
    QLocale locale;
};

} // namespace

TEST_F(ResourceRecorderTest, TickIntervalByPaceLogAndPage)
{
    struct Case {
        bool log;
        int detail;
        bool page;
        double interval;
    };
    const Case cases[] = {
        {true, 1, false, 1}, {true, 1, true, 1}, {true, 5, false, 5}, {true, 5, true, 2},
        {true, 10, false, 10}, {true, 10, true, 2}, {true, 0, false, 10}, {true, 0, true, 2},
        {true, 3, false, 1}, {true, 2, false, 1}, {true, -5, false, 1},
        {false, 1, false, 10}, {false, 5, true, 2},
    };
    for (const Case &c : cases) {
        settings.setValue(SettingsKey::resourceLogEnabled, c.log);
        settings.setValue(SettingsKey::resourceDetail, c.detail);
        recorder->setPageVisible(c.page);
        recorder->schedule();
        EXPECT_EQ(recorder->tickInterval(), c.interval) << c.log << " " << c.detail << " " << c.page;
        EXPECT_EQ(recorder->timer().interval(), int(c.interval * 1000));
        EXPECT_EQ(recorder->probe().isRunning(), c.log);
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    }
    // Without a database the log is off.
    settings.setValue(SettingsKey::resourceLogEnabled, true);
    storeAvailable = false;
    recorder->setPageVisible(false);
    EXPECT_EQ(recorder->tickInterval(), 10);
    EXPECT_FALSE(recorder->isLogging());
}

TEST_F(ResourceRecorderTest, SamplesOnlyWhenNeededAndOneAtATime)
{
    settings.setValue(SettingsKey::resourceLogEnabled, false);
    EXPECT_FALSE(recorder->isNeeded());
    optimizer.enabled = true;
    EXPECT_TRUE(recorder->isNeeded());
    optimizer.enabled = false;
    recorder->setPageVisible(true); // coming on screen samples at once
    EXPECT_TRUE(recorder->isNeeded());
    recorder->sample(); // skipped: one is in flight
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    EXPECT_EQ(probes->scans, 1);
    EXPECT_TRUE(recorder->live());
    recorder->setPageVisible(false); // leaving only reschedules
    EXPECT_FALSE(recorder->isSampleInFlight());
}

TEST_F(ResourceRecorderTest, StartRunsOnceAndTakesASample)
{
    recorder->start();
    recorder->start();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    EXPECT_TRUE(recorder->isStarted());
    EXPECT_EQ(probes->scans, 1);
    EXPECT_TRUE(recorder->timer().isActive());
    // Settings changes reschedule a started recorder.
    settings.setValue(SettingsKey::resourceDetail, 5);
    EXPECT_EQ(recorder->timer().interval(), 5000);
    settings.setValue(SettingsKey::resourceLogEnabled, false);
    EXPECT_FALSE(recorder->probe().isRunning());
    EXPECT_EQ(recorder->timer().interval(), 10000);
}

TEST_F(ResourceRecorderTest, TheTimersReadingsReachTheLogAndThePageAtOnceWhenShown)
{
    // Readings of the recorder's own timer that only the log needs wait for the next tick of
    // the window thread (or a flush); none is lost on the way.
    recorder->start();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    ASSERT_TRUE(recorder->probe().isRunning());
    int applied = 0;
    auto following = QObject::connect(recorder.get(), &ResourceRecorder::liveChanged, [&] {
        ++applied;
        advance(1); // the fake clocks follow the timer
    });
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 4500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    recorder->writePendingSeconds(); // takes a waiting reading along
    QObject::disconnect(following);
    ASSERT_GE(applied, 2);
    EXPECT_EQ(storedSeconds(), applied);
    // The page shown: a waiting reading is applied at once, and a fresh one is taken.
    advance(1);
    recorder->setPageVisible(true);
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }, 3000));
    EXPECT_EQ(recorder->live()->at, wall);
}

TEST_F(ResourceRecorderTest, WhileOnlyTheLogWantsReadingsTheQueueKeepsThePaceAndHandsThemOverInBatches)
{
    // This computer's probes and clocks a test moves on at once, on a desktop read off the
    // window thread.
    std::atomic<qint64> jumpedMs = 0;
    ResourceRecorder::Dependencies deps;
    deps.settings = &settings;
    deps.store = [this] { return store.get(); };
    deps.environment = env;
    deps.optimizer = &optimizer;
    deps.sink = &optimizer;
    deps.now = [&] { return QDateTime::currentDateTimeUtc().addMSecs(jumpedMs.load()); };
    deps.monotonic = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()
            + double(jumpedMs.load()) / 1000.0;
    };
    env->offThread = true;
    env->state = TrackingState::idle;
    ResourceRecorder own(std::move(deps));
    int applied = 0;
    QObject::connect(&own, &ResourceRecorder::liveChanged, [&] { ++applied; });
    own.start();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !own.isSampleInFlight(); }));
    EXPECT_TRUE(own.onItsOwn());
    EXPECT_FALSE(own.timer().isActive());
    EXPECT_EQ(applied, 1); // the first reading, asked by start()
    const auto runFor = [](int ms) {
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };

    // Readings come every second on the queue and wait there: the window thread is handed none
    // while no batch is due (a minute that happens to end meanwhile is handed over).
    runFor(3600);
    const quint64 read = own.queueReadings();
    EXPECT_GE(read, 3u);
    EXPECT_LE(own.handOvers(), 1u);
    if (own.handOvers() == 0) {
        EXPECT_EQ(applied, 1);
    }
    // Nothing is lost: writing the rows takes the waiting ones along, one row a second (the
    // queue's first reading may come too soon after start()'s to be a row of its own).
    own.writePendingSeconds();
    const int64_t stored = storedSeconds();
    EXPECT_GE(stored, int64_t(read) - 1);
    const std::vector<SystemSecond> rows = store->seconds(everything, std::nullopt, 1000);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].at.msecsTo(rows[i].at), 1500) << "a reading went missing";

    // Twenty seconds on, the batch is due: the next reading hands the waiting ones over and
    // their rows are written without being asked.
    const quint64 handedBefore = own.handOvers();
    jumpedMs += 21000;
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return own.handOvers() > handedBefore; }, 5000));
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return storedSeconds() > stored; }, 5000));

    // The page shown: each reading is handed over as it comes.
    own.setPageVisible(true);
    EXPECT_TRUE(own.onItsOwn());
    const quint64 readBefore = own.queueReadings();
    const quint64 handedWithPage = own.handOvers();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return own.queueReadings() >= readBefore + 2; }, 5000));
    EXPECT_GE(own.handOvers() - handedWithPage, own.queueReadings() - readBefore - 1);
    own.setPageVisible(false);
    EXPECT_TRUE(own.onItsOwn());
    // The optimizer on: the window thread's timer keeps the pace again.
    optimizer.enabled = true;
    own.schedule();
    EXPECT_FALSE(own.onItsOwn());
    optimizer.enabled = false;
    own.schedule();
    EXPECT_TRUE(own.onItsOwn());
}

TEST_F(ResourceRecorderTest, HistoryHoldsComparableReadingsUpToThreeHundred)
{
    tick();
    EXPECT_TRUE(recorder->live());
    EXPECT_TRUE(recorder->history().empty());
    recorder->writePendingSeconds();
    EXPECT_EQ(storedSeconds(), 0);
    const QDateTime second = wall.addSecs(1);
    for (int i = 0; i < 301; ++i)
        tick();
    ASSERT_EQ(recorder->history().size(), 300u);
    EXPECT_EQ(recorder->history().front().at, second.addSecs(1));
    EXPECT_EQ(recorder->history().back().at, wall);
}

TEST_F(ResourceRecorderTest, TheLiveReadingKeepsTheLatestScansAppsAndTheHistoryGoesWithout)
{
    auto ids = [](const std::optional<LiveResources> &live) {
        QStringList out;
        for (const AppProcesses &app : live->apps)
            out << app.id;
        return out;
    };
    probes->scan.apps = {fakeApp("a", "org.a", 1ull << 30), fakeApp("b", "org.b", 2ull << 30)};
    tick(); // scans (the first)
    EXPECT_EQ(ids(recorder->live()), QStringList({"b", "a"}));
    probes->scan.apps = {fakeApp("c", "org.c", 1ull << 30)};
    // Readings between scans show the last scan's applications, also to the pressure note.
    probes->pressure = MemoryPressure::warning;
    tick();
    tick();
    EXPECT_EQ(ids(recorder->live()), QStringList({"b", "a"}));
    const auto notes = details();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("Most memory: B ")) << notes[0].toStdString();
    tick(10); // scans again
    EXPECT_EQ(ids(recorder->live()), QStringList({"c"}));
    tick();
    EXPECT_EQ(ids(recorder->live()), QStringList({"c"}));
    ASSERT_EQ(recorder->history().size(), 4u);
    for (const LiveResources &entry : recorder->history())
        EXPECT_TRUE(entry.apps.empty());
    EXPECT_EQ(recorder->history().back().at, wall);
    EXPECT_EQ(recorder->history().back().cpu, recorder->live()->cpu);
}

TEST_F(ResourceRecorderTest, OptimizerIsFedOnlyFreshlyScannedReadings)
{
    tick(); // scans (the first)
    tick(5);
    tick(4.5); // 9.5 s since the scan: not yet
    tick(0.1); // 9.6 s
    ASSERT_EQ(optimizer.fed.size(), 2u);
    EXPECT_EQ(optimizer.fed[1], wall);
    recorder->setPageVisible(true); // samples at once: 0 s since the scan
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    tick(2.6);
    EXPECT_EQ(optimizer.fed.size(), 3u);
}

TEST_F(ResourceRecorderTest, SecondRowsFollowThePace)
{
    struct Case {
        int pace;
        bool page;
        std::vector<double> gaps; // seconds between samples after the first
        int64_t stored;
    };
    const Case cases[] = {
        {1, false, {0.6, 0.5, 1}, 2}, // 0.6 s after a stored row is soon enough, 0.5 s is not
        {5, true, {2, 2, 0.6, 2, 2, 2}, 2}, // rows 4.6 s apart at the least
        {0, false, {10, 10, 10}, 0},
        {3, false, {1, 1}, 2}, // an unknown pace counts as 1
    };
    tick(); // the first sample is never stored
    for (const Case &c : cases) {
        settings.setValue(SettingsKey::resourceDetail, c.pace);
        recorder->setPageVisible(c.page);
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
        tick(10); // a row to measure from (none at pace 0)
        recorder->writePendingSeconds();
        store->deleteAll();
        for (double gap : c.gaps)
            tick(gap);
        recorder->writePendingSeconds();
        EXPECT_EQ(storedSeconds(), c.stored) << "pace " << c.pace;
        wall = wall.addSecs(100); // the next case starts well apart
    }
}

TEST_F(ResourceRecorderTest, SecondRowsAreWrittenInBatches)
{
    // Rows 0.6 s apart can share a whole second, so count the seconds they name.
    std::set<qint64> rows;
    auto row = [&](double gap) {
        tick(gap);
        rows.insert(wall.toSecsSinceEpoch());
    };
    tick();
    recorder->writePendingSeconds();
    for (int i = 0; i < 29; ++i)
        row(0.6);
    EXPECT_EQ(storedSeconds(), 0); // 29 rows wait
    row(0.6);
    EXPECT_EQ(storedSeconds(), int64_t(rows.size())); // the 30th row flushes
    const auto flushed = rows.size();
    for (int i = 0; i < 19; ++i)
        row(1);
    EXPECT_EQ(storedSeconds(), int64_t(flushed));
    row(1); // 20 s after the last flush
    EXPECT_EQ(storedSeconds(), int64_t(rows.size()));
    row(1);
    Q_EMIT env->willSleep(); // nothing: the observers come with start()
    EXPECT_EQ(storedSeconds(), int64_t(rows.size()) - 1);
    settings.setValue(SettingsKey::resourceLogEnabled, false);
    recorder->schedule(); // switching the log off writes what waits
    EXPECT_EQ(storedSeconds(), int64_t(rows.size()));
}

TEST_F(ResourceRecorderTest, AFinishedMinuteTakesTheWaitingSecondRowsWithIt)
{
    // The wall clock starts half a second into the minute t0; the first sample is never stored.
    for (int i = 1; i <= 50; ++i)
        tick();
    recorder->writePendingSeconds(); // the next batch would be due 20 s from here
    for (int i = 51; i <= 59; ++i)
        tick();
    EXPECT_EQ(storedSeconds(), 49);
    tick(); // the 60th closes the minute, 10 s after the flush
    store->flush();
    EXPECT_EQ(store->systemMinutes(everything).size(), 1u);
    EXPECT_EQ(storedSeconds(), 59) << "the waiting rows did not go with the minute";
    // The next batch comes 20 s after the minute, not sooner.
    for (int i = 61; i <= 79; ++i)
        tick();
    EXPECT_EQ(storedSeconds(), 59);
    tick();
    EXPECT_EQ(storedSeconds(), 79);
}

TEST_F(ResourceRecorderTest, FinishedMinutesAreStoredAndClockSetBackKeepsThem)
{
    for (int i = 0; i < 70; ++i)
        tick();
    store->flush();
    auto minutes = store->systemMinutes(everything);
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(minutes[0].minute, t0);
    EXPECT_DOUBLE_EQ(minutes[0].cpu, 0.5);
    recorder->writePendingSeconds();
    store->flush();
    std::set<qint64> storedBefore;
    for (const SystemSecond &s : store->seconds(everything, std::nullopt, 1000))
        storedBefore.insert(s.at.toSecsSinceEpoch());

    // The clock goes back 70 s: second rows keep coming, stored minutes and seconds stay.
    wall = wall.addSecs(-70);
    for (int i = 0; i < 70; ++i) {
        advance(1);
        probes->advanceCores(50, 0); // now fully busy
        recorder->sample();
        ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    }
    recorder->writePendingSeconds();
    store->flush();
    minutes = store->systemMinutes(everything);
    ASSERT_GE(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].minute, t0);
    EXPECT_DOUBLE_EQ(minutes[0].cpu, 0.5);
    const auto seconds = store->seconds(everything, std::nullopt, 1000);
    EXPECT_GT(seconds.size(), storedBefore.size()); // rows came while the clock caught up
    for (const SystemSecond &s : seconds) {
        const bool stored = storedBefore.count(s.at.toSecsSinceEpoch()) > 0;
        EXPECT_DOUBLE_EQ(s.cpu, stored ? 0.5 : 1.0) << s.at.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(ResourceRecorderTest, PruningRunsAtOnceThenEverySixHours)
{
    settings.setValue(SettingsKey::resourceLogDays, 7);
    settings.setValue(SettingsKey::resourceDetailDays, 30); // at most the log days
    SystemMinute old;
    old.minute = t0.addDays(-8);
    store->write(old, {});
    SystemMinute kept;
    kept.minute = t0.addDays(-6);
    store->write(kept, {});
    SystemSecond oldSecond;
    oldSecond.at = wall.addDays(-7).addSecs(-10);
    store->write(std::vector<SystemSecond> {oldSecond});
    const ResourceRange keptMinute {kept.minute, kept.minute.addSecs(60)};
    tick();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return store->systemMinutes(everything).size() == 1; }));
    EXPECT_TRUE(pellmora::test::waitUntil([&] { return store->secondsCount(everything) == 0; }));

    // Within six hours nothing more is pruned; after them, with a log of 0 days (one day).
    settings.setValue(SettingsKey::resourceLogDays, 0);
    tick(3600);
    store->flush();
    EXPECT_EQ(store->systemMinutes(keptMinute).size(), 1u);
    tick(21600);
    EXPECT_TRUE(pellmora::test::waitUntil([&] { return store->systemMinutes(keptMinute).empty(); }));
}

TEST_F(ResourceRecorderTest, WithoutDatabaseTheLiveReadingAndFeedGoOn)
{
    storeAvailable = false;
    tick();
    tick(10);
    EXPECT_TRUE(recorder->live());
    EXPECT_EQ(recorder->history().size(), 1u);
    EXPECT_EQ(optimizer.fed.size(), 2u);
    recorder->noteSleep();
    recorder->noteWake();
    storeAvailable = true;
    recorder->writePendingSeconds();
    EXPECT_EQ(storedSeconds(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(ResourceRecorderTest, ActivityAndSetupNotes)
{
    settings.setValue(SettingsKey::idleMinutes, 0);
    tick(); // the first sample only records
    env->state = TrackingState::idle;
    tick();
    tick(); // idle to idle: nothing
    env->state = TrackingState::away;
    tick();
    // Set-up changes with the optimizer on note the new label; switching it on or off does not.
    optimizer.enabled = true;
    tick();
    optimizer.tuning.checkEveryMinutes = 30;
    tick();
    tick();
    optimizer.enabled = false;
    tick();
    // Changes while the log is off are never noted later.
    settings.setValue(SettingsKey::resourceLogEnabled, false);
    env->state = TrackingState::tracking;
    tick();
    settings.setValue(SettingsKey::resourceLogEnabled, true);
    tick();
    const orvanta::OptimizerConfig changed(true, optimizer.tuning, {});
    EXPECT_EQ(details(), QStringList({QString::fromUtf8("Active → Idle. No keyboard or mouse for 1 minutes."),
                             QString::fromUtf8("Idle → Away."),
                             "Now: " + QString::fromStdString(changed.label()) + "."}));
    const auto list = events();
    EXPECT_EQ(list[0].kind, ResourceEventKind::activity);
    EXPECT_EQ(list[2].kind, ResourceEventKind::configChanged);
    EXPECT_FALSE(list[2].appID);
}

TEST_F(ResourceRecorderTest, PressureHeatAndPowerNotes)
{
    using P = MemoryPressure;
    probes->scan.apps = {fakeApp("a", "org.a", 3ull << 30)};
    BatteryInfo battery;
    battery.level = 57;
    battery.isPluggedIn = true;
    env->batteryInfo = battery;
    for (P p : {P::normal, P::warning, P::normal, P::warning, P::critical, P::warning, P::critical, P::critical}) {
        probes->pressure = p;
        tick();
    }
    probes->thermal = ThermalState::fair;
    tick();
    probes->thermal = ThermalState::nominal;
    env->batteryInfo->isPluggedIn = false;
    env->lowPower = true;
    tick();
    env->batteryInfo.reset(); // no reading: no power event
    tick();
    env->batteryInfo = battery;
    tick();
    EXPECT_EQ(details(),
        QStringList({"Memory pressure high, 0 bytes of swap in use. Most memory: A 3 GB.",
            "Memory pressure high, 0 bytes of swap in use. Most memory: A 3 GB.",
            "Memory pressure critical, 0 bytes of swap in use. Most memory: A 3 GB.",
            "Memory pressure critical, 0 bytes of swap in use. Most memory: A 3 GB.", // critical, high, critical
            "Heat rose to Fair.", "Heat eased to Nominal.", "Running on battery (57%).",
            "Low Power Mode on."}));
    EXPECT_EQ(events()[0].kind, ResourceEventKind::pressure);
    EXPECT_EQ(events()[4].kind, ResourceEventKind::thermal);
    EXPECT_EQ(events()[6].kind, ResourceEventKind::power);
}

TEST_F(ResourceRecorderTest, SlowdownNotesAreRateLimitedAndCarryTheSwapIn)
{
    for (int i = 0; i < 5; ++i) {
        SystemMinute m;
        m.minute = t0.addSecs(60 * i);
        m.lagMilliseconds = i == 4 ? 0 : 600; // the last minute is no slowdown
        m.swapIn = 1024;
        recorder->noteSlowdown(m, {}, *store);
    }
    SystemMinute late;
    late.minute = t0.addSecs(180);
    late.pressure = 4;
    recorder->noteSlowdown(late, {}, *store);
    const auto list = events();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at, t0);
    EXPECT_EQ(list[1].at, t0.addSecs(180));
    EXPECT_EQ(list[0].kind, ResourceEventKind::slowdown);
    EXPECT_EQ(list[0].bytes, std::optional<uint64_t>(1024));
    EXPECT_EQ(list[0].detail, "The computer stalled for 0.6 s, 1 KB read back from the SSD.");
}

TEST_F(ResourceRecorderTest, ApplicationSleepAndWakeNotes)
{
    recorder->start();
    recorder->probe().stop();
    ASSERT_TRUE(pellmora::test::waitUntil([&] { return !recorder->isSampleInFlight(); }));
    Q_EMIT env->appLaunched({QString("org.example.files"), QString("Files"), true});
    Q_EMIT env->appLaunched({QString("org.example.agent"), QString("Agent"), false}); // a tray agent
    Q_EMIT env->appLaunched({QString(PELLMORA_APP_ID), QString("Pellmora"), true}); // ourselves
    Q_EMIT env->appLaunched({std::nullopt, QString("Nameless"), true});
    Q_EMIT env->appTerminated({QString("org.example.files"), std::nullopt, true});
    tick();
    tick();
    tick();
    EXPECT_EQ(storedSeconds(), 0);
    wall = wall.addSecs(10);
    Q_EMIT env->willSleep(); // writes the waiting second rows first
    EXPECT_EQ(storedSeconds(), 3);
    wall = wall.addSecs(3900);
    Q_EMIT env->didWake();
    Q_EMIT env->didWake(); // no recorded sleep any more
    // Asleep while the log is off: the sleep is still remembered; the wake is not noted.
    settings.setValue(SettingsKey::resourceLogEnabled, false);
    Q_EMIT env->willSleep();
    wall = wall.addSecs(45);
    Q_EMIT env->didWake();
    settings.setValue(SettingsKey::resourceLogEnabled, true);
    recorder->probe().stop();
    Q_EMIT env->didWake();
    EXPECT_EQ(details(), QStringList({"Files was opened.", "org.example.files was closed.", "The computer went to sleep.",
                             "Woke after 1h 5m asleep.", "The computer woke up.", "Woke after 45s asleep."}));
    const auto list = events();
    EXPECT_EQ(list[0].appID, QString("org.example.files"));
    EXPECT_EQ(list[0].appName, QString("org.example.files")); // renamed by the later event
    EXPECT_EQ(list[1].kind, ResourceEventKind::appClosed);
    EXPECT_EQ(list[2].kind, ResourceEventKind::macSlept);
    EXPECT_EQ(list[3].kind, ResourceEventKind::macWoke);
}
