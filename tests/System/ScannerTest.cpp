#include "System/AppProcessScanner.h"
#include "System/ResourceSampler.h"
#include "../ResourceLog/FakeProbes.h"
#include "support/TestSupport.h"
#include "FixtureSupport.h"
#include "RecordedHybrid.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pellmora;
using pellmora::test::kB;
using pellmora::test::writeFile;
using pellmora::test::RecordedHybrid;

namespace {

// A /proc tree the test writes, and a clock it moves.
class FakeProc {
public:
    FakeProc()
    {
        m_options.fs = ProcFs(m_dir.path().toStdString());
        m_options.clock = [this] { return m_now; };
        m_options.cores = 4;
        m_options.resolver = [this](int pid, std::uint64_t) -> std::optional<AppOwner> {
            auto it = m_owners.find(pid);
            if (it == m_owners.end())
                return std::nullopt;
            return it->second;
        };
    }

    struct Process {
        int pid;
        std::uint64_t start = 1000;
        std::uint64_t utimeTicks = 0;
        std::uint64_t stimeTicks = 0;
        std::uint64_t majorFaults = 0;
        std::uint64_t anonKiB = 0;  // RssAnon
        std::uint64_t shmemKiB = 0; // RssShmem
        std::uint64_t fileKiB = 0;  // RssFile: the page cache's, no one's own
        std::uint64_t swapKiB = 0;  // VmSwap
        std::optional<std::uint64_t> readBytes = std::nullopt;
        std::optional<std::uint64_t> writtenBytes = std::nullopt;
        QString exe = {};
        bool kernelThread = false;
    };

    void put(const Process &p)
    {
        const QString dir = m_dir.path() + "/proc/" + QString::number(p.pid);
        const QString stat = QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 %3 10 0 %4 0 %5 %6 0 0 20 0 1 0 %7 1000000 %8 0 0 0\n")
                                 .arg(p.pid)
                                 .arg(p.exe.section('/', -1))
                                 .arg(p.kernelThread ? 0x00200040 : 0x00400100)
                                 .arg(p.majorFaults)
                                 .arg(p.utimeTicks)
                                 .arg(p.stimeTicks)
                                 .arg(p.start)
                                 .arg((p.anonKiB + p.shmemKiB + p.fileKiB) / 4);
        writeFile(dir + "/stat", stat.toUtf8());
        writeFile(dir + "/status", QStringLiteral("Name:\t%1\nVmRSS:\t%2 kB\nRssAnon:\t%3 kB\nRssFile:\t%4 kB\nRssShmem:\t%5 kB\n"
                                                 "VmData:\t9000 kB\nVmSwap:\t%6 kB\nThreads:\t1\n")
                                      .arg(p.exe.section('/', -1))
                                      .arg(p.anonKiB + p.shmemKiB + p.fileKiB)
                                      .arg(p.anonKiB)
                                      .arg(p.fileKiB)
                                      .arg(p.shmemKiB)
                                      .arg(p.swapKiB)
                                      .toUtf8());
        QFile::remove(dir + "/io");
        if (p.readBytes)
            writeFile(dir + "/io", QStringLiteral("rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: %1\nwrite_bytes: %2\ncancelled_write_bytes: 0\n")
                                       .arg(*p.readBytes)
                                       .arg(p.writtenBytes.value_or(0))
                                       .toUtf8());
        QFile::remove(dir + "/exe");
        if (!p.exe.isEmpty())
            QFile::link(p.exe, dir + "/exe");
    }

    void remove(int pid) { QDir(m_dir.path() + "/proc/" + QString::number(pid)).removeRecursively(); }
    void advance(double seconds) { m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)); }
    void own(int pid, AppOwner owner) { m_owners[pid] = std::move(owner); }
    AppProcessScanner scanner(double age = 10) { return AppProcessScanner(age, m_options); }

private:
    pellmora::test::TempFolder m_dir;
    AppProcessScanner::Options m_options;
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point(std::chrono::hours(100));
    std::map<int, AppOwner> m_owners;
};

const AppProcesses *appNamed(const AppProcessScanner::Result &r, const QString &id)
{
    for (const auto &a : r.apps) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const std::uint64_t hz = static_cast<std::uint64_t>(ProcFs::ticksPerSecond());

} // namespace

TEST(AppProcessScanner, FirstScanLaysTheBaselineWithMemoryOnly)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 50, .anonKiB = 1200, .shmemKiB = 400, .fileKiB = 800, .swapKiB = 300, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 11, .utimeTicks = 70, .anonKiB = 800, .fileKiB = 200, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 12, .anonKiB = 40, .exe = "/usr/lib/helper"});
    auto scanner = proc.scanner();
    const auto r = scanner.scan();
    EXPECT_FALSE(r.hasCPU);
    ASSERT_EQ(r.apps.size(), 2u);
    const AppProcesses *atlas = appNamed(r, "/usr/bin/atlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->name, "atlas");
    EXPECT_FALSE(atlas->appPath);
    EXPECT_EQ(atlas->cpu, 0);
    // In RAM: anonymous and shared-memory pages; the total adds what went to swap.
    EXPECT_EQ(atlas->resident, ((1200 + 400) + 800) * kB);
    EXPECT_EQ(atlas->footprint, ((1200 + 400) + 800 + 300) * kB);
    EXPECT_EQ(atlas->processes, (std::vector<ProcessKey> {{10, 1000}, {11, 1000}}));
    // Linux has no such counters: absent, not zero.
    EXPECT_FALSE(atlas->pcoreShare);
    EXPECT_FALSE(atlas->recentPcoreShare);
    EXPECT_FALSE(atlas->energy);
    EXPECT_FALSE(atlas->wakeups);
    EXPECT_EQ(scanner.processCount(), 3);
}

TEST(AppProcessScanner, SecondScanMeasuresTheInterval)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .majorFaults = 5, .anonKiB = 4, .readBytes = 1000, .writtenBytes = 5000, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(2);
    // Two seconds of CPU (user and system) in two seconds: one core of four.
    proc.put({.pid = 10, .utimeTicks = 100 + hz, .stimeTicks = hz, .majorFaults = 9, .anonKiB = 4, .readBytes = 9000,
              .writtenBytes = 5500, .exe = "/usr/bin/atlas"});
    const auto r = scanner.scan();
    EXPECT_TRUE(r.hasCPU);
    const AppProcesses *atlas = appNamed(r, "/usr/bin/atlas");
    ASSERT_TRUE(atlas);
    EXPECT_DOUBLE_EQ(atlas->cpuCores, 1.0);
    EXPECT_DOUBLE_EQ(atlas->cpu, 0.25);
    EXPECT_EQ(atlas->pageins, 4u);
    EXPECT_EQ(atlas->diskRead, 8000u);
    EXPECT_EQ(atlas->diskWritten, 500u);
}

// A sleeping process is not read in full at every scan: its status is read again when the
// memory figures in its stat move, its io when it ran, and both after a number of scans in any case.
TEST(AppProcessScanner, SleepingProcessesAreReadAgainWhenTheirStatMoves)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .anonKiB = 400, .swapKiB = 100, .readBytes = 1000, .writtenBytes = 0, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    const auto footprint = [&] {
        proc.advance(2);
        const auto r = scanner.scan();
        const AppProcesses *atlas = appNamed(r, "/usr/bin/atlas");
        return std::pair {atlas ? atlas->footprint : 0, atlas ? atlas->diskRead : 0};
    };
    // Only status and io change (a test's tree; the kernel moves stat's figures with them).
    proc.put({.pid = 10, .utimeTicks = 100, .anonKiB = 400, .swapKiB = 300, .readBytes = 5000, .writtenBytes = 0, .exe = "/usr/bin/atlas"});
    EXPECT_EQ(footprint(), std::pair(std::uint64_t(500 * kB), std::uint64_t(0)));
    // It ran with the same memory: the storage it read in between counts now, the memory stays.
    proc.put({.pid = 10, .utimeTicks = 101, .anonKiB = 400, .swapKiB = 300, .readBytes = 5000, .writtenBytes = 0, .exe = "/usr/bin/atlas"});
    EXPECT_EQ(footprint(), std::pair(std::uint64_t(500 * kB), std::uint64_t(4000)));
    // Its memory moved: status is read (the swap that changed before comes with it), io is not.
    proc.put({.pid = 10, .utimeTicks = 101, .anonKiB = 600, .swapKiB = 300, .readBytes = 9000, .writtenBytes = 0, .exe = "/usr/bin/atlas"});
    EXPECT_EQ(footprint(), std::pair(std::uint64_t(900 * kB), std::uint64_t(0)));
    // Still for long enough: read again although nothing in stat moved.
    proc.put({.pid = 10, .utimeTicks = 101, .anonKiB = 600, .swapKiB = 900, .readBytes = 9000, .writtenBytes = 0, .exe = "/usr/bin/atlas"});
    std::pair<std::uint64_t, std::uint64_t> last;
    std::uint64_t read = 0;
    for (int i = 0; i < AppProcessScanner::kRereadEvery; ++i) {
        last = footprint();
        read += last.second;
    }
    EXPECT_EQ(last.first, 1500 * kB);
    EXPECT_EQ(read, 4000u);
}

TEST(AppProcessScanner, OldBaselineGivesNoFigures)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner(10);
    scanner.scan();
    proc.advance(11);
    proc.put({.pid = 10, .utimeTicks = 500, .exe = "/usr/bin/atlas"});
    const auto r = scanner.scan();
    EXPECT_FALSE(r.hasCPU);
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0);
    proc.advance(2);
    proc.put({.pid = 10, .utimeTicks = 500 + hz, .exe = "/usr/bin/atlas"});
    EXPECT_DOUBLE_EQ(appNamed(scanner.scan(), "/usr/bin/atlas")->cpuCores, 0.5);
}

TEST(AppProcessScanner, ReusedPidAndCountersThatWentDown)
{
    FakeProc proc;
    proc.put({.pid = 10, .start = 1000, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 20, .utimeTicks = 900, .anonKiB = 16, .exe = "/usr/bin/mira"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(1);
    // pid 10 is now another process (a later start); pid 20 reads less CPU than before.
    proc.put({.pid = 10, .start = 5000, .utimeTicks = 300, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 20, .utimeTicks = 800, .anonKiB = 16, .exe = "/usr/bin/mira"});
    auto r = scanner.scan();
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0);
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->processes, (std::vector<ProcessKey> {{10, 5000}}));
    EXPECT_EQ(appNamed(r, "/usr/bin/mira")->cpuCores, 0);
    EXPECT_EQ(appNamed(r, "/usr/bin/mira")->resident, 16 * kB);
    proc.advance(1);
    proc.put({.pid = 10, .start = 5000, .utimeTicks = 300 + hz / 2, .exe = "/usr/bin/atlas"});
    r = scanner.scan();
    EXPECT_DOUBLE_EQ(appNamed(r, "/usr/bin/atlas")->cpuCores, 0.5); // counts from its second scan
}

TEST(AppProcessScanner, SmallIntervalShares)
{
    FakeProc proc;
    proc.put({.pid = 10, .utimeTicks = 100, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.advance(1);
    proc.put({.pid = 10, .utimeTicks = 101, .exe = "/usr/bin/atlas"}); // one tick in one second
    const auto atlas = *appNamed(scanner.scan(), "/usr/bin/atlas");
    EXPECT_DOUBLE_EQ(atlas.cpuCores, 1.0 / hz);
    EXPECT_DOUBLE_EQ(atlas.cpu, 1.0 / hz / 4);
}

TEST(AppProcessScanner, OwnersComeFromTheResolverThenTheExecutable)
{
    FakeProc proc;
    proc.own(30, AppOwner {"org.example.Atlas", "Atlas", "/usr/share/applications/org.example.Atlas.desktop", "org.example.Atlas"});
    proc.own(31, AppOwner {"org.example.Atlas", "Atlas", "/usr/share/applications/org.example.Atlas.desktop", "org.example.Atlas"});
    proc.put({.pid = 30, .exe = "/opt/atlas/atlas"});
    proc.put({.pid = 31, .exe = "/usr/bin/python3"}); // a helper in the application's own unit
    proc.put({.pid = 32, .exe = "/usr/bin/python3"});
    proc.put({.pid = 33});                              // no path, no command line: skipped
    proc.put({.pid = 2, .exe = "", .kernelThread = true});
    auto scanner = proc.scanner();
    const auto r = scanner.scan();
    ASSERT_EQ(r.apps.size(), 2u);
    const AppProcesses *atlas = appNamed(r, "org.example.Atlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->name, "Atlas");
    EXPECT_EQ(atlas->appPath, "/usr/share/applications/org.example.Atlas.desktop");
    EXPECT_EQ(atlas->bundleID, "org.example.Atlas");
    EXPECT_EQ(atlas->processes.size(), 2u);
    EXPECT_EQ(appNamed(r, "/usr/bin/python3")->processes, (std::vector<ProcessKey> {{32, 1000}}));
    EXPECT_EQ(scanner.processCount(), 5);
}

TEST(AppProcessScanner, ProcessesThatEndedDropOut)
{
    FakeProc proc;
    proc.put({.pid = 10, .exe = "/usr/bin/atlas"});
    proc.put({.pid = 11, .exe = "/usr/bin/atlas"});
    auto scanner = proc.scanner();
    scanner.scan();
    proc.remove(11);
    proc.advance(2);
    const auto r = scanner.scan();
    EXPECT_EQ(appNamed(r, "/usr/bin/atlas")->processes, (std::vector<ProcessKey> {{10, 1000}}));
    proc.remove(10);
    proc.advance(2);
    EXPECT_TRUE(scanner.scan().apps.empty());
}

// Recorded status files of a browser with a content process and of a small program, on a computer
// whose swap holds part of the browser: the three figures add up, and the resource log's minute
// keeps them as the scanner gave them.
TEST(AppProcessScanner, RecordedTreeWithSwappedAndSharedPages)
{
    AppProcessScanner::Options options;
    options.fs = ProcFs(pellmora::test::fixture("swapping"));
    options.cores = 4;
    options.resolver = [](int pid, std::uint64_t) -> std::optional<AppOwner> {
        if (pid == 4100 || pid == 4121)
            return AppOwner {"firefox-esr", "Firefox ESR", std::nullopt, "org.mozilla.firefox"};
        if (pid == 4200)
            return AppOwner {"xcalc", "XCalc", std::nullopt, std::nullopt};
        return std::nullopt;
    };
    AppProcessScanner scanner(10, options);
    const auto scan = scanner.scan();
    ASSERT_EQ(scan.apps.size(), 2u);
    const AppProcesses *firefox = appNamed(scan, "firefox-esr");
    const AppProcesses *xcalc = appNamed(scan, "xcalc");
    ASSERT_TRUE(firefox && xcalc);
    // RssAnon + RssShmem of both processes; RssFile is left to the page cache.
    EXPECT_EQ(firefox->resident, (412000 + 61000 + 150000 + 20000) * kB);
    // Pushed out: VmSwap; the total is the two together, never below what is in RAM.
    EXPECT_EQ(firefox->footprint - firefox->resident, (183000 + 64000) * kB);
    EXPECT_EQ(xcalc->resident, (1400 + 300) * kB);
    EXPECT_EQ(xcalc->footprint, xcalc->resident);
    for (const AppProcesses &app : scan.apps)
        EXPECT_GE(app.footprint, app.resident) << app.id.toStdString();

    // The same figures in the resource log's application minute.
    auto state = std::make_shared<pellmora::test::ProbeState>();
    state->scan = scan;
    ResourceSampler sampler(std::make_unique<pellmora::test::FakeProbes>(state));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);
    ResourceSampler::Context context;
    context.scanApps = true;
    sampler.sample(context, start);
    state->advance(60);
    const auto out = sampler.sample({}, start.addSecs(60));
    ASSERT_TRUE(out.finished);
    bool found = false;
    for (const AppMinute &minute : out.finished->second) {
        if (minute.appID != "org.mozilla.firefox") // keyed by the application id
            continue;
        found = true;
        EXPECT_EQ(minute.memory, firefox->footprint);
        EXPECT_EQ(minute.resident, firefox->resident);
    }
    EXPECT_TRUE(found);
}


// Each thread's CPU time since the last reading counts for the kind of core it last ran on
// (field 39 of its stat); an application's shares are its threads' time on the fast cores over
// all of it, and the smoothed share fades with its 20-second time constant.
TEST(AppProcessScanner, HybridSharesFollowWhereThreadsRan)
{
    RecordedHybrid tree(pellmora::test::fixture("hybrid-threads"));
    AppProcessScanner scanner(10, tree.options);
    ASSERT_TRUE(scanner.hybrid());
    const double tick = 1e9 / double(hz);

    // First scan: a baseline only; no process ran since anything, so no task folder is read.
    auto scan = tree.scanAt(scanner, 1);
    EXPECT_EQ(scanner.taskFoldersRead(), 0);
    for (const auto &app : scan.apps)
        EXPECT_FALSE(app.pcoreShare || app.recentPcoreShare) << app.id.toStdString();

    // Second: the player and the indexer ran, so their threads are read (not the sleeper's);
    // there is no earlier thread reading to measure against yet.
    scan = tree.scanAt(scanner, 2);
    EXPECT_EQ(scanner.taskFoldersRead(), 2);
    const AppProcesses *player = appNamed(scan, "org.example.Player");
    ASSERT_TRUE(player);
    EXPECT_GT(player->cpuCores, 0);
    EXPECT_FALSE(player->pcoreShare);
    EXPECT_FALSE(player->recentPcoreShare);

    // Third: the player's threads ran 60 + 10 ticks on fast cores (2, 0) and 40 + 20 on
    // efficiency cores (6, and 5 for the new thread 2110, all of whose time is new); the
    // indexer's 10 on fast core 1 and 30 on efficiency core 7.
    scan = tree.scanAt(scanner, 3);
    EXPECT_EQ(scanner.taskFoldersRead(), 2);
    player = appNamed(scan, "org.example.Player");
    const AppProcesses *indexer = appNamed(scan, "indexer");
    const AppProcesses *sleeper = appNamed(scan, "sleeper");
    ASSERT_TRUE(player && indexer && sleeper);
    ASSERT_TRUE(player->pcoreShare && player->recentPcoreShare);
    EXPECT_DOUBLE_EQ(*player->pcoreShare, 70.0 / 130.0);
    EXPECT_DOUBLE_EQ(*player->recentPcoreShare, 70.0 / 130.0);
    // The threads' time adds up to the process's own CPU time in the interval.
    EXPECT_NEAR(player->cpuCores * 2.0, 130 * tick / 1e9, 1e-9);
    ASSERT_TRUE(indexer->pcoreShare);
    EXPECT_DOUBLE_EQ(*indexer->pcoreShare, 0.25);
    EXPECT_NEAR(indexer->cpuCores * 2.0, 40 * tick / 1e9, 1e-9);
    EXPECT_FALSE(sleeper->pcoreShare || sleeper->recentPcoreShare);

    // Fourth: only the player ran, 100 ticks on efficiency core 4. The indexer keeps its fading
    // share without a share of this interval; the player's recent share mixes the faded past in.
    scan = tree.scanAt(scanner, 4);
    EXPECT_EQ(scanner.taskFoldersRead(), 1);
    player = appNamed(scan, "org.example.Player");
    indexer = appNamed(scan, "indexer");
    ASSERT_TRUE(player && indexer);
    ASSERT_TRUE(player->pcoreShare && player->recentPcoreShare);
    EXPECT_DOUBLE_EQ(*player->pcoreShare, 0.0);
    const double decay = std::exp(-2.0 / 20.0);
    EXPECT_NEAR(*player->recentPcoreShare, 70 * decay / (130 * decay + 100), 1e-12);
    EXPECT_FALSE(indexer->pcoreShare);
    ASSERT_TRUE(indexer->recentPcoreShare);
    EXPECT_NEAR(*indexer->recentPcoreShare, 0.25, 1e-12);

    // A gap longer than the baseline age gives no figures and drops the smoothed shares.
    tree.wait(10);
    scan = tree.scanAt(scanner, 4);
    EXPECT_FALSE(scan.hasCPU);
    for (const auto &app : scan.apps)
        EXPECT_FALSE(app.pcoreShare || app.recentPcoreShare) << app.id.toStdString();
}

// A computer with one kind of core has no split to estimate: the same tree gives no shares and
// no task folder is read at any scan.
TEST(AppProcessScanner, OneKindOfCoreReadsNoTaskFolder)
{
    RecordedHybrid tree(pellmora::test::fixture("hybrid-threads"), false);
    AppProcessScanner scanner(10, tree.options);
    EXPECT_FALSE(scanner.hybrid());
    for (int n = 1; n <= 4; ++n) {
        const auto scan = tree.scanAt(scanner, n);
        EXPECT_EQ(scanner.taskFoldersRead(), 0) << n;
        EXPECT_EQ(scan.hasCPU, n > 1);
        for (const auto &app : scan.apps)
            EXPECT_FALSE(app.pcoreShare || app.recentPcoreShare) << app.id.toStdString() << " at " << n;
    }
}

TEST(ProcFs, ThreadStatGivesTimeAndTheLastProcessor)
{
    const auto t = ProcFs::parseThreadStat(
        "2110 (a (b) c) S 1 2100 2100 0 -1 4194624 2210 0 3 0 15 5 0 0 20 0 4 0 41030 812453888 24310 "
        "18446744073709551615 1 2 3 0 0 0 0 4096 17663 0 0 0 17 5 0 0 0 0 0\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tid, 2110);
    EXPECT_EQ(t->startTicks, 41030u);
    EXPECT_EQ(t->cpuNanos, 20 * (1000000000ULL / hz));
    EXPECT_EQ(t->processor, 5);
    // Cut before the processor field: not a thread we can place.
    EXPECT_FALSE(ProcFs::parseThreadStat("2110 (x) S 1 2100 2100 0 -1 4194624 2210 0 3 0 15 5 0 0 20 0 4 0 41030\n"));

    const ProcFs fs(pellmora::test::fixture("hybrid-threads") + "/scan3");
    const auto threads = fs.threads(2100);
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads.front().tid, 2100);
    EXPECT_EQ(threads.back().tid, 2110);
    EXPECT_TRUE(fs.threads(4242).empty());
}
