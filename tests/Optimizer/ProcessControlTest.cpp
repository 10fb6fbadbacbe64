#include "Children.h"
#include "support/TestSupport.h"

#include "Optimizer/ProcessControl.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool contains(const std::vector<ProcessKey> &keys, pid_t pid)
{
    return std::any_of(keys.begin(), keys.end(), [&](const ProcessKey &k) { return k.pid == pid; });
}

// Puts the default efficiency cores back after a test narrowed them.
struct EfficiencyCpus {
    explicit EfficiencyCpus(std::vector<int> cpus) { ProcessControl::setEfficiencyCpus(std::move(cpus)); }
    ~EfficiencyCpus() { ProcessControl::setEfficiencyCpus(std::nullopt); }
};

} // namespace

TEST(ProcessControl, ListsTheApplicationsProcessTreeOwnProcessFirst)
{
    Child app = Child::shell("sleep 1000 & sleep 1000 & sh -c 'sleep 1000 & sleep 1000'");
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(app.waitForTree(6));
    const std::vector<ProcessKey> keys = ProcessControl::processes(app.pid());
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys.front(), app.key());
    for (pid_t pid : app.group())
        EXPECT_TRUE(contains(keys, pid)) << pid;
    EXPECT_FALSE(contains(keys, ::getpid()));
}

TEST(ProcessControl, ListsNothingForAnEndedProcessOrThisProgram)
{
    pid_t ended = 0;
    {
        Child gone = Child::shell("exit 0");
        ended = gone.pid();
    }
    EXPECT_TRUE(ProcessControl::processes(ended).empty());
    EXPECT_TRUE(ProcessControl::freeze(ProcessControl::processes(ended)).empty());
    EXPECT_TRUE(ProcessControl::processes(::getpid()).empty());
    EXPECT_TRUE(ProcessControl::processes(1).empty());
    // Our parent (the shell or runner that started the tests) is never part of an application.
    EXPECT_TRUE(ProcessControl::processes(::getppid()).empty());
}

TEST(ProcessControl, FreezesAndResumesEveryProcess)
{
    Child app = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(app.waitForTree(3));
    const auto keys = ProcessControl::processes(app.pid());
    const auto stopped = ProcessControl::freeze(keys);
    EXPECT_EQ(stopped, keys);
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, true)) << key.pid;
    ProcessControl::resume(stopped);
    for (const ProcessKey &key : keys)
        EXPECT_TRUE(waitStopped(key.pid, false)) << key.pid;
}

TEST(ProcessControl, SkipsKeysWhosePidNamesAnotherProcess)
{
    Child app = Child::shell("sleep 1000");
    ASSERT_TRUE(app.waitForTree(2));
    const ProcessKey real = app.key();
    const std::vector<ProcessKey> stale {{real.pid, real.start + 1}, {-1, 0}, {0, 0}, {1, real.start}};
    EXPECT_TRUE(ProcessControl::freeze(stale).empty());
    EXPECT_FALSE(isStopped(real.pid));
    EXPECT_TRUE(ProcessControl::makeEfficient(stale).empty());
    EXPECT_EQ(policyOf(real.pid), SCHED_OTHER);

    // A stale key does not continue the process either.
    ASSERT_EQ(ProcessControl::freeze({real}).size(), 1u);
    ASSERT_TRUE(waitStopped(real.pid, true));
    ProcessControl::resume(stale);
    EXPECT_TRUE(isStopped(real.pid));
    ProcessControl::resume({real});
    EXPECT_TRUE(waitStopped(real.pid, false));
}

TEST(ProcessControl, LeavesEssentialProgramsAlone)
{
    TempFolder folder;
    const QString terminal = folder.file(QStringLiteral("xterm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), terminal));
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::ExeOwner);
    Child app = Child::shell("sleep 1000 & exec " + terminal.toStdString() + " 1000");
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(waitUntil([&] { return ProcessControl::readStat("/proc/" + std::to_string(app.pid()) + "/stat")->comm == "xterm"; }));
    // The window's process itself is a terminal: nothing of it is listed or stopped.
    EXPECT_TRUE(ProcessControl::processes(app.pid()).empty());
    EXPECT_TRUE(ProcessControl::freeze({app.key()}).empty());
    EXPECT_FALSE(isStopped(app.pid()));

    // A terminal started by an application is left out with what runs in it.
    Child parent = Child::shell("sleep 1000 & " + terminal.toStdString() + " 1000");
    const auto isTerminal = [](pid_t pid) {
        const auto stat = ProcessControl::readStat("/proc/" + std::to_string(pid) + "/stat");
        return stat && stat->comm == "xterm";
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto group = parent.group();
        return group.size() == 3 && std::any_of(group.begin(), group.end(), isTerminal)
            && std::count_if(group.begin(), group.end(), [](pid_t p) {
                   const auto stat = ProcessControl::readStat("/proc/" + std::to_string(p) + "/stat");
                   return stat && stat->comm == "sleep";
               }) == 1;
    }));
    const auto keys = ProcessControl::processes(parent.pid());
    EXPECT_EQ(keys.size(), 2u);
    for (pid_t pid : parent.group())
        EXPECT_EQ(contains(keys, pid), !isTerminal(pid));
}

TEST(ProcessControl, BackgroundBandIsUndoneExactly)
{
    const std::vector<int> before = affinityOf(::getpid());
    ASSERT_GE(before.size(), 2u);
    EfficiencyCpus efficiency({before.front()});
    Child app = Child::shell("sleep 1000 & sleep 1000");
    ASSERT_TRUE(app.waitForTree(3));
    const auto keys = ProcessControl::processes(app.pid());
    const int ioBefore = ioPriorityOf(app.pid());

    const auto slowed = ProcessControl::makeEfficient(keys);
    EXPECT_EQ(slowed, keys);
    for (const ProcessKey &key : keys) {
        EXPECT_EQ(policyOf(key.pid), SCHED_BATCH);
        EXPECT_EQ(ioPriorityOf(key.pid) >> 13, 3) << "idle I/O class";
        EXPECT_EQ(affinityOf(key.pid), std::vector<int> {before.front()});
        EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(key.pid)), 0) << "nice value untouched";
    }
    // Moving again reports the processes it holds in the band.
    EXPECT_EQ(ProcessControl::makeEfficient(keys), keys);

    EXPECT_TRUE(ProcessControl::restorePriority(slowed).empty());
    for (const ProcessKey &key : keys) {
        EXPECT_EQ(policyOf(key.pid), SCHED_OTHER);
        EXPECT_EQ(ioPriorityOf(key.pid), ioBefore);
        EXPECT_EQ(affinityOf(key.pid), before);
    }
    EXPECT_TRUE(ProcessControl::restorePriority({}).empty());
}

TEST(ProcessControl, BandKeepsAnApplicationsOwnChoices)
{
    const std::vector<int> before = affinityOf(::getpid());
    ASSERT_GE(before.size(), 2u);
    // Indices into the CPUs this test may use. The application chose its own CPUs and the
    // best-effort class at level 2 itself; the band narrows to what it shares with the
    // efficiency CPUs, or leaves the CPUs alone when it shares none.
    const struct {
        std::vector<size_t> efficiency, own, during;
    } cases[] = {
        {{0, 1}, {1, 2}, {1}},
        {{0}, {1}, {1}},
    };
    const auto cpus = [&](const std::vector<size_t> &indices) {
        std::vector<int> out;
        for (size_t i : indices)
            out.push_back(before[i]);
        return out;
    };
    for (const auto &c : cases) {
        if (*std::max_element(c.own.begin(), c.own.end()) >= before.size())
            continue; // a machine with two CPUs has no room for the overlapping case
        SCOPED_TRACE(testing::Message() << "own CPUs " << testing::PrintToString(cpus(c.own)));
        EfficiencyCpus efficiency(cpus(c.efficiency));
        Child app = Child::shell("exec sleep 1000");
        ASSERT_TRUE(app.waitForTree(1));
        cpu_set_t own;
        CPU_ZERO(&own);
        for (int cpu : cpus(c.own))
            CPU_SET(cpu, &own);
        ASSERT_EQ(::sched_setaffinity(app.pid(), sizeof own, &own), 0);
        const int chosenIo = (2 << 13) | 2;
        ASSERT_EQ(::syscall(SYS_ioprio_set, 1, app.pid(), chosenIo), 0);

        const auto slowed = ProcessControl::makeEfficient({app.key()});
        ASSERT_EQ(slowed.size(), 1u);
        EXPECT_EQ(affinityOf(app.pid()), cpus(c.during));
        ProcessControl::restorePriority(slowed);
        EXPECT_EQ(affinityOf(app.pid()), cpus(c.own));
        EXPECT_EQ(ioPriorityOf(app.pid()), chosenIo);
        EXPECT_EQ(policyOf(app.pid()), SCHED_OTHER);
    }
}

TEST(ProcessControl, RestoringAProcessOfAnEarlierRunClearsOnlyTheBand)
{
    EfficiencyCpus none({});
    Child app = Child::shell("exec sleep 1000");
    ASSERT_TRUE(app.waitForTree(1));
    // Slowed by "another run": nothing is remembered here.
    sched_param param {};
    ASSERT_EQ(::sched_setscheduler(app.pid(), SCHED_BATCH, &param), 0);
    ASSERT_EQ(::syscall(SYS_ioprio_set, 1, app.pid(), 3 << 13), 0);
    EXPECT_TRUE(ProcessControl::restorePriority({app.key()}).empty());
    EXPECT_EQ(policyOf(app.pid()), SCHED_OTHER);
    EXPECT_NE(ioPriorityOf(app.pid()) >> 13, 3);
}

TEST(ProcessControl, RestoreForgetsEndedProcesses)
{
    std::vector<ProcessKey> slowed;
    {
        Child app = Child::shell("exec sleep 1000");
        ASSERT_TRUE(app.waitForTree(1));
        slowed = ProcessControl::makeEfficient({app.key()});
        ASSERT_EQ(slowed.size(), 1u);
    }
    const size_t remembered = ProcessControl::rememberedCount();
    EXPECT_TRUE(ProcessControl::restorePriority(slowed).empty());
    EXPECT_EQ(ProcessControl::rememberedCount(), remembered - 1);
}

TEST(ProcessControl, ParsesStatCgroupAndUnits)
{
    const auto stat = ProcessControl::parseStat("42 (a) b (c)) S 7 42 42 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 "
                                                "123456 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 3 0 0\n");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "a) b (c)");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->ppid, 7);
    EXPECT_EQ(stat->start, 123456u);
    EXPECT_FALSE(ProcessControl::parseStat("42 (x) S 1 2"));

    EXPECT_EQ(ProcessControl::cgroupPath("0::/user.slice/app.slice/app-firefox-12.scope\n"),
              "/user.slice/app.slice/app-firefox-12.scope");
    EXPECT_EQ(ProcessControl::cgroupPath("4:memory:/x\n1:name=systemd:/user.slice/app-gnome-code-9.scope\n"),
              "/user.slice/app-gnome-code-9.scope");
    EXPECT_FALSE(ProcessControl::cgroupPath("4:memory:/x\n"));

    const struct {
        const char *path;
        bool app;
    } units[] = {
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-1234.scope", true},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/vte-spawn-1.scope", false},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.gimp.GIMP-77.scope", true},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/flatpak-org.gimp.GIMP-77.scope", true},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/snap.spotify.spotify-1.scope", true},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-code.service", true},
        {"/user.slice/user-1000.slice/session-2.scope", false},
        {"/", false},
        {"/user.slice/app-.scope.d", false},
    };
    for (const auto &unit : units)
        EXPECT_EQ(ProcessControl::isAppUnit(unit.path), unit.app) << unit.path;
}
