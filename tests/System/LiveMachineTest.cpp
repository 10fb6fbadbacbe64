// The readers against the kernel's own tools on the machine the tests run on.
#include "support/TestSupport.h"
#include "Platform/ProcFs.h"
#include "System/AppProcessScanner.h"
#include "System/KernelStats.h"
#include "System/SystemSampler.h"
#include "System/ThisComputer.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

using namespace pellmora;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    pellmora::test::makeTestHelper(p);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// `free -b` row as numbers: "Mem:" or "Swap:".
std::vector<std::uint64_t> freeRow(const QString &row)
{
    for (const QString &line : run("free", {"-b"}).split('\n')) {
        const QStringList words = line.simplified().split(' ');
        if (!words.isEmpty() && words[0] == row) {
            std::vector<std::uint64_t> out;
            for (int i = 1; i < words.size(); ++i)
                out.push_back(words[i].toULongLong());
            return out;
        }
    }
    return {};
}

// A shell spinning in a loop, killed when the test ends.
class BusyChild {
public:
    BusyChild()
    {
        pellmora::test::makeTestHelper(m_process);
        m_process.start("sh", {"-c", "while :; do :; done"});
        m_process.waitForStarted();
    }
    ~BusyChild() { end(); }
    void end()
    {
        if (!m_ended)
            pellmora::test::endTestHelper(m_process);
        m_ended = true;
    }
    int pid() const { return static_cast<int>(m_process.processId()); }
    // Nanoseconds on a CPU, from the scheduler (an independent figure from /proc/<pid>/stat).
    std::uint64_t runNanos() const
    {
        std::string text;
        readKernelFile("/proc/" + std::to_string(pid()) + "/schedstat", text);
        return std::strtoull(text.c_str(), nullptr, 10);
    }

private:
    QProcess m_process;
    bool m_ended = false;
};

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(LiveMachine, MemoryAgreesWithFree)
{
    const auto mem = freeRow("Mem:");
    const auto swap = freeRow("Swap:");
    ASSERT_GE(mem.size(), 2u);
    ASSERT_GE(swap.size(), 2u);
    SystemSampler sampler;
    const auto s = sampler.sample(false);
    // The computer's memory is what is installed: never below MemTotal.
    EXPECT_EQ(s.memoryTotal, ThisComputer::memory());
    EXPECT_GE(s.memoryTotal, mem[0]);
    EXPECT_EQ(KernelStats::physicalMemory(), mem[0]);
    // Swap moves between the two reads; 64 MiB of slack.
    EXPECT_NEAR(static_cast<double>(s.swapUsed), static_cast<double>(swap[1]), 64.0 * 1024 * 1024);
    const auto b = KernelStats::memoryBreakdown();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->apps + b->wired + b->compressed + b->cached + b->free, mem[0]);
    EXPECT_LE(s.memoryUsed, s.memoryTotal);
    // The memory blocks hold at least what MemTotal counts.
    const std::uint64_t installed = KernelStats::installedMemory();
    if (installed > 0) {
        EXPECT_GE(installed, mem[0]);
    }
}

TEST(LiveMachine, DiskSpaceAgreesWithDf)
{
    const QStringList lines = run("df", {"-B1", "--output=size,avail", "/"}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList words = lines[1].simplified().split(' ');
    ASSERT_EQ(words.size(), 2);
    const auto d = readDiskUsage("/");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->total, words[0].toLongLong());
    EXPECT_NEAR(static_cast<double>(d->free), words[1].toDouble(), 256.0 * 1024 * 1024);
}

TEST(LiveMachine, OneTickCounterPerOnlineCpu)
{
    const int online = run("getconf", {"_NPROCESSORS_ONLN"}).trimmed().toInt();
    EXPECT_EQ(static_cast<int>(KernelStats::coreTicks().size()), online);
    EXPECT_GE(KernelStats::performanceCores(), 1);
    EXPECT_EQ(KernelStats::pressure(), KernelStats::pressureFrom(ProcFs().pressure("memory"), ProcFs().memInfo()));
}

TEST(LiveMachine, ProcessCpuAgreesWithPs)
{
    BusyChild child;
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < 1.2)
        QThread::msleep(50);
    const auto ours = ProcFs().process(child.pid());
    const QString ps = run("ps", {"-o", "cputimes=", "-p", QString::number(child.pid())}).trimmed();
    ASSERT_TRUE(ours);
    ASSERT_FALSE(ps.isEmpty());
    // ps shows whole seconds, cut down; ours is read a moment earlier or later.
    const double seconds = static_cast<double>(ours->cpuNanos) / 1e9;
    EXPECT_GE(seconds, ps.toDouble() - 0.2);
    EXPECT_LT(seconds, ps.toDouble() + 1.2);
}

TEST(LiveMachine, KeptStatFilesFollowTheirProcesses)
{
    BusyChild child;
    ProcessStatFiles files {ProcFs()};
    const auto first = files.read(child.pid());
    ASSERT_TRUE(first);
    EXPECT_EQ(files.openCount(), 1u);
    const auto t0 = std::chrono::steady_clock::now();
    while (secondsSince(t0) < 0.3)
        QThread::msleep(50);
    // The kept file reads the process as it is now, as a fresh open does.
    const auto second = files.read(child.pid());
    const auto fresh = ProcFs().processStat(child.pid());
    ASSERT_TRUE(second && fresh);
    EXPECT_GT(second->cpuNanos, first->cpuNanos);
    EXPECT_LE(second->cpuNanos, fresh->cpuNanos);
    EXPECT_EQ(second->startTicks, fresh->startTicks);
    EXPECT_EQ(files.openCount(), 1u);

    // An ended process reads nothing and its file is let go.
    const int pid = child.pid();
    child.end();
    EXPECT_FALSE(files.read(pid));
    EXPECT_EQ(files.openCount(), 0u);

    // Past the limit, files are read and closed; listing drops the unlisted. Every kept file
    // counts against the budget all readers share, and is given back.
    const std::size_t inAll = ProcessStatFiles::openInAll();
    {
        ProcessStatFiles one {ProcFs(), 1};
        ProcessStatFiles other {ProcFs()};
        EXPECT_TRUE(one.read(::getpid()));
        EXPECT_TRUE(one.read(::getppid()));
        EXPECT_TRUE(one.read(::getpid()));
        EXPECT_EQ(one.openCount(), 1u);
        EXPECT_TRUE(other.read(::getpid()));
        EXPECT_EQ(ProcessStatFiles::openInAll(), inAll + 2);
        one.keepOnly({::getppid()});
        EXPECT_EQ(one.openCount(), 0u);
        EXPECT_EQ(ProcessStatFiles::openInAll(), inAll + 1);
    }
    EXPECT_EQ(ProcessStatFiles::openInAll(), inAll);
    EXPECT_GT(ProcessStatFiles::defaultLimit(), 0u);
}

TEST(LiveMachine, BusyChildLeadsItsApplication)
{
    BusyChild child;
    AppProcessScanner scanner(10);
    scanner.scan();
    const std::uint64_t run0 = child.runNanos();
    const auto t0 = std::chrono::steady_clock::now();
    while (secondsSince(t0) < 1.0)
        QThread::msleep(50);
    const auto result = scanner.scan();
    const double childCores = static_cast<double>(child.runNanos() - run0) / 1e9 / secondsSince(t0);
    ASSERT_TRUE(result.hasCPU);
    EXPECT_GT(scanner.processCount(), 1);

    const AppProcesses *home = nullptr;
    for (const auto &app : result.apps) {
        for (const ProcessKey &k : app.processes) {
            if (k.pid == child.pid())
                home = &app;
        }
    }
    ASSERT_TRUE(home) << "the child was not found in any application";
    // The application spends at least what the spinning child spent as the scheduler counts it
    // (half of it, for tick granularity and the noise of a shared machine). Other busy processes
    // may share the application (a parallel test's shell, the terminal's scope), so there is no
    // upper bound beyond the machine.
    EXPECT_GE(home->cpuCores, childCores * 0.5) << home->name.toStdString();
    EXPECT_LE(home->cpuCores, scanner.cores() + 0.05);
    std::vector<AppResource> resources;
    for (const auto &app : result.apps)
        resources.push_back(AppResource {app.id, app.name, app.appPath, app.cpu, app.footprint, static_cast<int>(app.processes.size())});
    // Listed unless it is under the threshold or a full list of busier applications (parallel
    // tests on a loaded machine) leaves it out.
    const std::vector<AppResource> top = SystemSampler::topByCPU(resources);
    bool listed = false;
    for (const auto &app : top)
        listed = listed || app.id == home->id;
    const bool crowdedOut = top.size() == SystemSampler::topCount && top.back().cpu >= home->cpu;
    EXPECT_TRUE(listed || crowdedOut || home->cpu < SystemSampler::appCPUThreshold)
        << home->name.toStdString() << " at " << home->cpu << " %";
}

TEST(LiveMachine, SecondReadingGivesABusyShare)
{
    SystemSampler sampler;
    EXPECT_EQ(sampler.sample(false).cpu, 0);
    QThread::msleep(100);
    const double cpu = sampler.sample(false).cpu;
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 1.0);
}
