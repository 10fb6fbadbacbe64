#include "OptimizerHarness.h"

#include "Core/Settings.h"

#include "OrvantaCore/Json.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace pellmora;
using namespace pellmora::test;
using orvanta::AppTier;

namespace {

const QString mail = QStringLiteral("com.example.Mail");
const QString editor = QStringLiteral("com.example.Editor");
constexpr pid_t editorPid = 999999; // never frozen: it is in front

bool allStopped(const std::vector<ProcessKey> &keys, bool stopped)
{
    for (const ProcessKey &key : keys) {
        if (!waitStopped(key.pid, stopped)) {
            const auto stat = ProcessControl::readStat("/proc/" + std::to_string(key.pid) + "/stat");
            std::cerr << "pid " << key.pid << " state " << (stat ? stat->state : '?') << " comm "
                      << (stat ? stat->comm : "") << " start " << (stat ? stat->start : 0) << " key " << key.start << "\n";
            return false;
        }
    }
    return true;
}

class OptimizerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        app = std::make_unique<Child>(Child::shell("sleep 1000 & sleep 1000"));
        ASSERT_TRUE(app->waitForTree(3));
        keys = ProcessControl::processes(app->pid());
        h.make();
        h.optimizer->setTier(AppTier::canWait, mail);
        showMailInBackground();
    }

    void showMailInBackground(const QList<RunningApp> &extra = {})
    {
        QList<RunningApp> running {runningApp(editor, editorPid), runningApp(mail, app->pid())};
        running += extra;
        h.workspace.set(runningApp(editor, editorPid), running);
    }
    void showMailInFront() { h.workspace.set(runningApp(mail, app->pid()), {runningApp(editor, editorPid), runningApp(mail, app->pid())}); }

    const ManagedApp *record() const
    {
        const auto it = h.optimizer->managed().constFind(mail);
        return it == h.optimizer->managed().cend() ? nullptr : &*it;
    }

    // Switched on at 10:00; Mail counts as last active then, so 11 minutes later it is frozen.
    void freezeMail()
    {
        h.enable();
        ASSERT_EQ(record(), nullptr);
        h.advance(11 * 60);
        h.optimizer->tick();
        ASSERT_NE(record(), nullptr);
        ASSERT_TRUE(allStopped(keys, true));
    }

    OptimizerHarness h;
    std::unique_ptr<Child> app;
    std::vector<ProcessKey> keys;
};

} // namespace

// With no watcher to put it back should the program die, nothing stays frozen: the user is told.
TEST_F(OptimizerTest, WhenNoWatcherCanBeKeptEverythingHeldIsLetGoAndTheUserIsTold)
{
    h.optimizer->start();
    freezeMail();
    std::vector<ProcessKey> watchers;
    struct KillWatchers {
        std::vector<ProcessKey> &keys;
        ~KillWatchers()
        {
            for (const ProcessKey &key : keys)
                continueAndKill(key);
        }
    } killWatchers {watchers};
    for (int killed = 0; killed <= SafetyNet::maxWatcherRestarts; ++killed) {
        const pid_t watcher = h.net->watcherPid();
        ASSERT_GT(watcher, 0);
        for (const pid_t pid : h.net->watcherPids()) {
            if (const auto key = ProcessControl::keyOf(pid))
                watchers.push_back(*key);
        }
        ASSERT_EQ(::kill(watcher, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return h.net->watcherPid() != watcher; }, 10000));
    }
    EXPECT_FALSE(h.net->hasWatcher());
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
    EXPECT_TRUE(h.record().isEmpty());
    EXPECT_TRUE(h.details().filter(QStringLiteral("could not be started again")).size() == 1) << h.details().join(u'|').toStdString();
    ASSERT_FALSE(h.notifier.posted.empty());
    EXPECT_EQ(h.notifier.posted.back().key, QStringLiteral("safety-net"));
}

TEST_F(OptimizerTest, FreezesAnIdleApplicationAndThawsItWhenOpened)
{
    h.optimizer->start();
    freezeMail();
    EXPECT_TRUE(record()->control.isFrozen());
    EXPECT_EQ(record()->frozen, keys);
    EXPECT_EQ(h.optimizer->frozenCount(), 1);
    EXPECT_EQ(h.optimizer->logStates().value(mail), 2);
    QByteArray expected;
    for (const ProcessKey &key : keys)
        expected += "stop " + QByteArray::number(key.pid) + ' ' + QByteArray::number(quint64(key.start)) + '\n';
    EXPECT_EQ(h.record(), expected);

    const auto events = h.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, QStringLiteral("Balanced mode."));
    EXPECT_EQ(events[1].kind, ResourceEventKind::freeze);
    EXPECT_EQ(events[1].detail, QStringLiteral("Idle for 11m. 3 processes."));
    EXPECT_EQ(events[1].bytes, std::optional<uint64_t>(0));
    EXPECT_EQ(events[1].appID, mail);

    // Opening it continues every process at once.
    showMailInFront();
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
    EXPECT_TRUE(h.record().isEmpty());
    EXPECT_EQ(h.details().last(), QStringLiteral("Resumed: you opened it."));
}

TEST_F(OptimizerTest, FrontmostCheckThawsAnApplicationWhoseActivationWasMissed)
{
    freezeMail(); // start() never ran: no observers
    showMailInFront();
    EXPECT_TRUE(isStopped(keys[0].pid));
    h.optimizer->thawFrontmostIfNeeded();
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
}

TEST_F(OptimizerTest, WakesAndRefreezesOnTheTiersSchedule)
{
    h.optimizer->setTier(AppTier::checkPeriodically, mail);
    freezeMail();
    const QDateTime frozenAt = h.now;

    h.advance(14 * 60 + 59);
    h.optimizer->tick();
    EXPECT_TRUE(record()->control.isFrozen());
    h.advance(1);
    h.optimizer->tick();
    EXPECT_TRUE(record()->control.isWaking());
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_TRUE(record()->frozen.empty());
    EXPECT_EQ(h.optimizer->frozenCount(), 0) << "a waking application does not count";
    EXPECT_EQ(h.details().last(), QStringLiteral("Checking for new messages for 45 s."));

    h.advance(45);
    h.optimizer->tick();
    ASSERT_TRUE(record()->control.isFrozen());
    EXPECT_TRUE(allStopped(keys, true));
    const auto *state = record()->control.asFrozen();
    EXPECT_EQ(orvanta::secondsSinceReference(state->since),
              double(frozenAt.toMSecsSinceEpoch()) / 1000.0 - orvanta::kUnixSecondsAtReference);
    EXPECT_TRUE(state->lastWake.has_value());

    // Always on from now: thawed at the next pass.
    h.optimizer->setTier(std::nullopt, mail);
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(h.details().last(), QStringLiteral("Resumed: it's always on now."));
}

TEST_F(OptimizerTest, MovesABusyApplicationToTheBackgroundBandAndBack)
{
    const std::vector<int> cpus = affinityOf(::getpid());
    ASSERT_GE(cpus.size(), 2u);
    ProcessControl::setEfficiencyCpus(std::vector<int> {cpus.front()});
    struct Reset {
        ~Reset() { ProcessControl::setEfficiencyCpus(std::nullopt); }
    } reset;
    h.optimizer->start();
    h.optimizer->setTier(AppTier::alwaysOn, mail);
    LiveResources live;
    live.hasCPU = true;
    AppProcesses busy;
    busy.id = busy.name = QStringLiteral("Mail");
    busy.bundleID = mail;
    busy.cpuCores = 0.5;
    live.apps = {busy};
    h.optimizer->didSample(live);
    h.enable();
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->slowed, keys);
    for (const ProcessKey &key : keys) {
        EXPECT_EQ(policyOf(key.pid), SCHED_BATCH);
        EXPECT_EQ(affinityOf(key.pid), std::vector<int> {cpus.front()});
    }
    EXPECT_EQ(h.optimizer->efficientCount(), 1);
    EXPECT_EQ(h.optimizer->logStates().value(mail), 1);
    EXPECT_EQ(h.details().last(), QStringLiteral("Using 50% of a core in the background."));
    EXPECT_TRUE(h.record().startsWith("slow "));

    // A new process of the slowed application joins the band at the next pass.
    Child late = Child::shell("exec sleep 1000");
    ASSERT_TRUE(late.waitForTree(1));
    // Not under Mail: left alone.
    h.optimizer->tick();
    EXPECT_EQ(policyOf(late.pid()), SCHED_OTHER);

    showMailInFront();
    for (const ProcessKey &key : keys) {
        EXPECT_EQ(policyOf(key.pid), SCHED_OTHER);
        EXPECT_EQ(affinityOf(key.pid), cpus);
    }
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(h.details().size(), 2) << "restoring priority logs nothing";
}

TEST_F(OptimizerTest, SwitchingOffPutsEverythingBack)
{
    freezeMail();
    h.optimizer->setEnabled(false);
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_TRUE(h.optimizer->managed().isEmpty());
    EXPECT_FALSE(QFile::exists(h.net->filePath()));
    EXPECT_FALSE(h.optimizer->isEnabled());
    EXPECT_FALSE(h.settings.boolean(QString::fromLatin1(SettingsKey::optimizerEnabled)));
    const QStringList details = h.details();
    ASSERT_GE(details.size(), 2);
    EXPECT_EQ(details[details.size() - 2], QStringLiteral("Resumed: optimization was switched off or the app quit."));
    EXPECT_EQ(details.last(), QStringLiteral("Everything was put back."));
    EXPECT_EQ(h.reschedules, 2);
    // The same value again changes nothing.
    h.optimizer->setEnabled(false);
    EXPECT_EQ(h.reschedules, 2);
}

TEST_F(OptimizerTest, ResumeAllCountsAsUseSoNothingIsFrozenBeforeItsIdleTime)
{
    freezeMail();
    h.optimizer->releaseAll(); // the "Resume All" button
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
    // The next pass comes a moment later, and passes go on for almost the idle time.
    h.advance(1);
    h.optimizer->tick();
    EXPECT_EQ(record(), nullptr);
    h.advance(9 * 60);
    h.optimizer->tick();
    EXPECT_EQ(record(), nullptr);
    EXPECT_FALSE(isStopped(keys[0].pid));
    // Left alone for its idle time after the resume, it is frozen again.
    h.advance(2 * 60);
    h.optimizer->tick();
    ASSERT_NE(record(), nullptr);
    EXPECT_TRUE(allStopped(keys, true));
}

TEST_F(OptimizerTest, AfterAPowerOffNoticeNothingIsFrozenAgain)
{
    h.optimizer->start();
    freezeMail();
    h.session.powerOff();
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_TRUE(h.optimizer->isEnabled());
    h.advance(30 * 60);
    h.optimizer->tick();
    EXPECT_FALSE(isStopped(keys[0].pid));
    EXPECT_EQ(record(), nullptr);
    h.optimizer->freezeNow(runningApp(mail, app->pid()));
    EXPECT_FALSE(isStopped(keys[0].pid));
}

TEST_F(OptimizerTest, HelpersOfAnApplicationWhoseMainProcessDiedAreContinued)
{
    // Orphaned helpers come to this process: their group then keeps a parent in the session, so
    // the kernel does not hang up and continue them by itself.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Cleanup {
        OptimizerTest &t;
        ~Cleanup()
        {
            t.app.reset();
            for (const ProcessKey &key : t.keys)
                ::waitpid(key.pid, nullptr, WNOHANG);
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    } cleanup {*this};
    h.optimizer->start();
    freezeMail();
    // The main process dies; its two helpers stay stopped until the optimizer lets them go.
    ::kill(app->pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return stateOf(app->pid()) == 'Z'; }));
    h.workspace.set(runningApp(editor, editorPid), {runningApp(editor, editorPid)});
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(waitStopped(keys[i].pid, false)) << keys[i].pid;
    EXPECT_EQ(record(), nullptr);
    EXPECT_TRUE(h.record().isEmpty());
}

TEST_F(OptimizerTest, AnApplicationThatStopsBeingRegularIsContinued)
{
    freezeMail(); // no observers: only the pass sees it go
    h.workspace.set(runningApp(editor, editorPid), {runningApp(editor, editorPid)});
    h.optimizer->tick();
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(record(), nullptr);
}

TEST_F(OptimizerTest, OneInstanceIsHeldAndAnotherNeverDropsItsRecord)
{
    freezeMail();
    Child second = Child::shell("exec sleep 1000");
    ASSERT_TRUE(second.waitForTree(1));
    // The second instance is listed first: the first stays frozen, the second is left alone.
    h.workspace.set(runningApp(editor, editorPid),
                    {runningApp(mail, second.pid()), runningApp(editor, editorPid), runningApp(mail, app->pid())});
    for (int i = 0; i < 3; ++i) {
        h.advance(60);
        h.optimizer->tick();
        ASSERT_NE(record(), nullptr);
        EXPECT_EQ(record()->pid, app->pid());
        EXPECT_TRUE(isStopped(keys[0].pid));
        EXPECT_FALSE(isStopped(second.pid()));
    }
    // The held instance is no longer listed (its window closed): continued before the record goes.
    h.workspace.set(runningApp(editor, editorPid), {runningApp(mail, second.pid()), runningApp(editor, editorPid)});
    h.optimizer->tick();
    EXPECT_TRUE(allStopped(keys, false));
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->pid, second.pid()) << "the remaining instance is idle and gets a record of its own";
    EXPECT_TRUE(waitStopped(second.pid(), true));
}

TEST_F(OptimizerTest, ManualFreezeIsRefusedForEssentialsItselfFrontmostOrWhenOff)
{
    const RunningApp mailApp = runningApp(mail, app->pid());
    h.optimizer->freezeNow(mailApp);
    EXPECT_FALSE(isStopped(keys[0].pid)) << "off";
    h.enable();
    for (const QString &id : {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("com.apple.finder"), QStringLiteral("pellmora"),
                              QStringLiteral("kitty")}) {
        h.optimizer->freezeNow(runningApp(id, app->pid()));
        EXPECT_FALSE(isStopped(keys[0].pid)) << id.toStdString();
    }
    showMailInFront();
    h.optimizer->freezeNow(mailApp);
    EXPECT_FALSE(isStopped(keys[0].pid)) << "frontmost";
    EXPECT_TRUE(h.optimizer->managed().isEmpty());
}

TEST_F(OptimizerTest, ManualControlsHoldUntilResumedOrQuit)
{
    h.optimizer->setTier(AppTier::alwaysOn, mail);
    h.enable();
    const RunningApp mailApp = runningApp(mail, app->pid());
    h.optimizer->freezeNow(mailApp);
    ASSERT_NE(record(), nullptr);
    EXPECT_TRUE(record()->isManual);
    EXPECT_TRUE(allStopped(keys, true));
    EXPECT_EQ(h.details().last(), QStringLiteral("Frozen by hand; it wakes up when you open it."));
    // The pass leaves it frozen although it is always on and not idle.
    h.optimizer->tick();
    EXPECT_TRUE(record()->control.isFrozen());
    EXPECT_TRUE(isStopped(keys[0].pid));
    // A move by hand keeps it frozen.
    h.optimizer->moveToEfficiencyCores(mailApp);
    EXPECT_TRUE(record()->control.isFrozen());
    EXPECT_EQ(policyOf(keys[0].pid), SCHED_BATCH);
    EXPECT_EQ(h.details().last(), QStringLiteral("Moved by hand; it gets full speed back when you open it."));

    h.optimizer->resume(mail);
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(policyOf(keys[0].pid), SCHED_OTHER);
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(h.details().last(), QStringLiteral("Resumed by hand."));
    EXPECT_EQ(h.optimizer->lastActive().value(mail), h.now);

    h.optimizer->freezeNow(mailApp);
    h.optimizer->quit(mailApp);
    EXPECT_TRUE(allStopped(keys, false));
    const auto events = h.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].detail, QStringLiteral("Resumed by hand."));
    EXPECT_EQ(events.back().kind, ResourceEventKind::quit);
    EXPECT_EQ(events.back().detail, QStringLiteral("Quit from Pellmora."));
    EXPECT_FALSE(events.back().bytes.has_value()) << "no sample listed it";
    EXPECT_EQ(h.terminated, QStringList {mail});
}

TEST_F(OptimizerTest, ProtectionsKeepAnIdleApplicationRunning)
{
    struct Case {
        const char *name;
        std::function<void(OptimizerHarness &)> protect;
        bool frozen;
    };
    const std::vector<Case> cases {
        {"nothing", [](OptimizerHarness &) {}, true},
        {"microphone", [](OptimizerHarness &h) { h.microphone << mail; }, false},
        {"audio", [](OptimizerHarness &h) { h.audio << mail; }, false},
        {"video", [](OptimizerHarness &h) { h.video << mail; }, false},
        {"sleep", [](OptimizerHarness &h) { h.sleep << mail; }, false},
        {"never touch", [](OptimizerHarness &h) {
             auto rules = h.optimizer->rules();
             rules.neverTouch.insert(mail.toStdString());
             h.optimizer->setRules(rules);
         }, false},
        {"always on", [](OptimizerHarness &h) { h.optimizer->setTier(AppTier::alwaysOn, mail); }, false},
    };
    for (const Case &c : cases) {
        OptimizerHarness local;
        Child one = Child::shell("exec sleep 1000");
        ASSERT_TRUE(one.waitForTree(1));
        local.make();
        local.optimizer->setTier(AppTier::canWait, mail);
        local.workspace.set(runningApp(editor, editorPid), {runningApp(editor, editorPid), runningApp(mail, one.pid())});
        c.protect(local);
        local.enable();
        local.advance(11 * 60);
        local.optimizer->tick();
        EXPECT_EQ(waitStopped(one.pid(), c.frozen, c.frozen ? 4000 : 50), true) << c.name;
        EXPECT_EQ(isStopped(one.pid()), c.frozen) << c.name;
    }
}

TEST_F(OptimizerTest, RecentlyLaunchedIsProtectedForTwoMinutes)
{
    for (const int age : {119, 120}) {
        OptimizerHarness local;
        Child one = Child::shell("exec sleep 1000");
        ASSERT_TRUE(one.waitForTree(1));
        local.make();
        local.optimizer->setTier(AppTier::canWait, mail);
        local.workspace.set(runningApp(editor, editorPid),
                            {runningApp(editor, editorPid), runningApp(mail, one.pid(), local.now.addSecs(-age))});
        // Last active long ago, as if it had been in front before a restart of the optimizer.
        local.enable();
        local.optimizer->setTuning({orvanta::OptimizerMode::focus, 10, 0, 15, 45, false, 0.1});
        local.optimizer->tick();
        EXPECT_EQ(isStopped(one.pid()) || waitStopped(one.pid(), true, age == 120 ? 4000 : 50), age == 120) << age;
    }
}

TEST_F(OptimizerTest, RulesAndTuningAreStoredAsJsonAndReadBack)
{
    orvanta::OptimizerTuning tuning;
    tuning.mode = orvanta::OptimizerMode::focus;
    tuning.wakeSeconds = 30;
    h.optimizer->setTuning(tuning);
    h.optimizer->setTier(AppTier::canWait, mail);
    const QByteArray stored = h.settings.value(QStringLiteral("optimizerTuning")).toByteArray();
    EXPECT_TRUE(orvanta::decode<orvanta::OptimizerTuning>(stored.toStdString()).ok());
    h.make();
    EXPECT_EQ(h.optimizer->tuning(), tuning);
    EXPECT_EQ(h.optimizer->rules().tiers.at(mail.toStdString()), AppTier::canWait);

    // A tuning missing one key is ignored.
    h.settings.setValue(QStringLiteral("optimizerTuning"), QByteArray(R"({"mode":"focus","idleMinutes":5})"));
    h.settings.setValue(QStringLiteral("optimizerRules"), QByteArray("not json"));
    h.make();
    EXPECT_EQ(h.optimizer->tuning(), orvanta::OptimizerTuning {});
    EXPECT_EQ(h.optimizer->rules(), orvanta::OptimizerRules {});
}

TEST_F(OptimizerTest, TheSummaryOfTheSetUpFollowsEveryChange)
{
    auto fresh = [&] { return orvanta::OptimizerConfig(h.optimizer->isEnabled(), h.optimizer->tuning(), h.optimizer->rules()); };
    const QString notes = QStringLiteral("org.example.Notes"); // no rule of its own yet
    const orvanta::OptimizerConfig first = h.optimizer->config();
    EXPECT_EQ(first, fresh());
    EXPECT_EQ(h.optimizer->config(), first); // asked again unchanged
    h.optimizer->setTier(AppTier::canWait, notes);
    EXPECT_EQ(h.optimizer->config(), fresh());
    EXPECT_EQ(h.optimizer->config().appRules, first.appRules + 1);
    EXPECT_NE(h.optimizer->config().fingerprint, first.fingerprint);
    orvanta::OptimizerTuning tuning;
    tuning.mode = orvanta::OptimizerMode::focus;
    h.optimizer->setTuning(tuning);
    EXPECT_EQ(h.optimizer->config().mode, orvanta::OptimizerMode::focus);
    h.optimizer->setTier(std::nullopt, notes);
    EXPECT_EQ(h.optimizer->config(), fresh());
    EXPECT_EQ(h.optimizer->config().fingerprint, first.fingerprint);
}

TEST_F(OptimizerTest, AnOutOfRangeTuningIsReplacedByTheDefaultWithALogLine)
{
    orvanta::OptimizerTuning tuning;
    tuning.idleMinutes = 30;
    h.optimizer->setTuning(tuning);
    QString stored = QString::fromUtf8(h.settings.value(QStringLiteral("optimizerTuning")).toByteArray());
    stored.replace(QRegularExpression(QStringLiteral("\"idleMinutes\":[0-9.]+")), QStringLiteral("\"idleMinutes\":-5"));
    ASSERT_TRUE(stored.contains(QStringLiteral("-5"))) << stored.toStdString();
    h.settings.setValue(QStringLiteral("optimizerTuning"), stored.toUtf8());
    pellmora::test::LogCapture log;
    h.make();
    EXPECT_EQ(h.optimizer->tuning(), orvanta::OptimizerTuning {});
    EXPECT_EQ(log.count(QStringLiteral("the setting \"optimizerTuning\" holds")), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("idleMinutes")), 1);
}

TEST_F(OptimizerTest, OverridesAreLoggedAndPrunedWhenTheyEnd)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    h.now = QDateTime(QDate(2026, 12, 14), QTime(14, 15), Qt::LocalTime);
    h.optimizer->setOverride(AppTier::canWait, mail, QStringLiteral("Mail"), 1.5);
    // In the user's time format, as the app's badge gives it (the locale's narrow space before PM).
    EXPECT_EQ(QString(h.details().last()).replace(QChar(0x202F), u' '), QStringLiteral("Can wait until 3:45 PM."));
    ASSERT_EQ(h.optimizer->rules().overrides.size(), 1u);
    h.enable();
    h.advance(90 * 60 - 1);
    h.optimizer->tick();
    EXPECT_EQ(h.optimizer->rules().overrides.size(), 1u);
    h.advance(1);
    h.optimizer->tick();
    EXPECT_TRUE(h.optimizer->rules().overrides.empty()) << "ends exactly at its time";
    const auto stored = orvanta::decode<orvanta::OptimizerRules>(
        h.settings.value(QStringLiteral("optimizerRules")).toByteArray().toStdString());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), h.optimizer->rules());
    QLocale::setDefault(QLocale::c());
}

TEST_F(OptimizerTest, StartRecoversWhatAnEarlierRunLeft)
{
    ::kill(keys[1].pid, SIGSTOP);
    ASSERT_TRUE(waitStopped(keys[1].pid, true));
    QFile earlier(h.folder.file(QStringLiteral("optimizer-held-999997.txt")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("stop " + QByteArray::number(keys[1].pid) + ' ' + QByteArray::number(quint64(keys[1].start)) + '\n');
    earlier.close();
    h.optimizer->start();
    EXPECT_TRUE(waitStopped(keys[1].pid, false));
    EXPECT_EQ(h.details(), QStringList {QStringLiteral("Resumed 1 process an earlier run had left frozen or slowed.")});
    EXPECT_FALSE(h.optimizer->isRunning()) << "switched off: no timers";
}

TEST_F(OptimizerTest, SamplesFeedFootprintsAndKeepCpuFromTheLastSampleWithIt)
{
    LiveResources live;
    live.hasCPU = true;
    AppProcesses a;
    a.id = QStringLiteral("a");
    a.bundleID = mail;
    a.footprint = 100;
    a.cpuCores = 0.25;
    AppProcesses b = a;
    b.id = QStringLiteral("b");
    AppProcesses loose;
    loose.footprint = 1 << 30;
    live.apps = {a, b, loose};
    h.optimizer->didSample(live);
    live.hasCPU = false;
    live.apps[0].footprint = 300;
    live.apps[0].cpuCores = 3;
    h.optimizer->didSample(live);
    h.enable();
    EXPECT_EQ(h.details().last(), QStringLiteral("Using 50% of a core in the background."));
    h.advance(11 * 60);
    h.optimizer->tick();
    ASSERT_NE(record(), nullptr);
    ASSERT_TRUE(record()->control.isFrozen());
    EXPECT_EQ(record()->frozenFootprint, 400u);
    EXPECT_EQ(h.optimizer->frozenMemory(), 400u);
    EXPECT_EQ(h.optimizer->efficientCount(), 1) << "frozen and slowed";
    h.optimizer->resume(mail);
    EXPECT_TRUE(allStopped(keys, false));
    EXPECT_EQ(policyOf(keys[0].pid), SCHED_OTHER);
}

TEST_F(OptimizerTest, ARefreezeWithNothingLeftToStopCountsAsRunning)
{
    h.optimizer->setTier(AppTier::checkPeriodically, mail);
    freezeMail();
    h.advance(15 * 60);
    h.optimizer->tick();
    ASSERT_TRUE(record()->control.isWaking());
    const qsizetype logged = h.details().size();
    // Every process ends during the wake; the window stays listed for a moment.
    const pid_t pid = app->pid();
    app.reset();
    ASSERT_TRUE(waitUntil([&] { return !ProcessControl::keyOf(pid); }));
    h.advance(45);
    h.optimizer->tick();
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(h.details().size(), logged);
    EXPECT_TRUE(h.record().isEmpty());
}
