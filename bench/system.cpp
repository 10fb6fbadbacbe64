// The live monitor's costs: one whole-machine reading without the process scan (goal: median
// under 1 ms), a scan of at least 500 processes (goal: under 10 ms and within twice the bare cost
// of reading the same /proc files, measured here too; on a hybrid computer within 1.5 times the
// one-kind scan), and the whole process's CPU while the
// monitor samples every 2 seconds (measured over 12 seconds after a 3-second warm-up and
// extrapolated to an hour).
#include "Platform/CpuTopology.h"
#include "Platform/ProcFs.h"
#include "Platform/Settings.h"
#include "System/AppProcessScanner.h"
#include "System/SystemMonitor.h"
#include "System/SystemSampler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellmora;

namespace {

constexpr int wantedProcesses = 500;

// Sleeping children that make up the process count when the machine has fewer; killed and
// reaped at exit.
class SleepingChildren {
public:
    void topUp(int wanted)
    {
        const int have = static_cast<int>(ProcFs().pids().size());
        for (int i = have; i < wanted; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execlp("sleep", "sleep", "600", static_cast<char *>(nullptr));
                ::_exit(127);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~SleepingChildren()
    {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    std::size_t count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

SleepingChildren *children = nullptr;

void BM_MachineSample(benchmark::State &state)
{
    SystemSampler sampler;
    sampler.sample(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample(false));
}
BENCHMARK(BM_MachineSample)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ProcessScan(benchmark::State &state)
{
    AppProcessScanner scanner(10);
    scanner.scan();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanner.scan());
    state.counters["processes"] = scanner.processCount();
}
BENCHMARK(BM_ProcessScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same scan on a computer with two kinds of core (this one's CPUs, the upper half taken as
// efficiency cores): the task folders of the processes that ran are read too (goal: within 1.5
// times BM_ProcessScan). Back to back few processes run between two scans; the paced pair leaves
// 250 ms between scans (not timed), so more of them have run, as at the monitor's pace.
void processScan(benchmark::State &state, bool hybrid, int gapMs)
{
    AppProcessScanner::Options options;
    if (hybrid) {
        CpuTopology topology = CpuTopology::read();
        topology.efficiencyCpus.clear();
        for (std::size_t i = topology.cpus.size() / 2; i < topology.cpus.size(); ++i)
            topology.efficiencyCpus.push_back(topology.cpus[i]);
        options.topology = topology;
    }
    AppProcessScanner scanner(10, options);
    scanner.scan();
    double folders = 0;
    for (auto _ : state) {
        if (gapMs > 0) {
            state.PauseTiming();
            ::usleep(useconds_t(gapMs) * 1000);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(scanner.scan());
        folders += scanner.taskFoldersRead();
    }
    state.counters["processes"] = scanner.processCount();
    state.counters["task_folders"] = folders / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ProcessScanHybrid(benchmark::State &state) { processScan(state, true, 0); }
void BM_ProcessScanPaced(benchmark::State &state) { processScan(state, false, 250); }
void BM_ProcessScanHybridPaced(benchmark::State &state) { processScan(state, true, 250); }
BENCHMARK(BM_ProcessScanHybrid)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessScanPaced)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessScanHybridPaced)->Unit(benchmark::kMillisecond)->Iterations(12)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: list /proc and read every process's stat, statm and io, parsing nothing.
void BM_BareProcRead(benchmark::State &state)
{
    ProcFs fs;
    std::string text;
    std::size_t bytes = 0;
    int processes = 0;
    for (auto _ : state) {
        const auto pids = fs.pids();
        processes = static_cast<int>(pids.size());
        for (int pid : pids) {
            const std::string base = "/proc/" + std::to_string(pid);
            for (const char *file : {"/stat", "/statm", "/io"}) {
                if (readKernelFile(base + file, text))
                    bytes += text.size();
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["processes"] = processes;
}
BENCHMARK(BM_BareProcRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The whole program's CPU while the monitor runs at its pace: panel open (every 2 s, with the
// process scan and sensors) or closed (every 3 s, machine readings only).
void monitorCpu(benchmark::State &state, bool panelOpen)
{
    constexpr int windowMs = 12000;
    QTemporaryDir dir;
    Settings settings(dir.filePath("Pellmora.conf"));
    settings.setValue("showSystemMonitor", true);
    for (auto _ : state) {
        SystemMonitor monitor({}, &settings);
        monitor.scheduleTimer();
        if (panelOpen)
            monitor.setPanelVisible(true);
        else
            monitor.refresh();
        // Steady state: the first readings name every process once (identity lookups) and are
        // left out of the window.
        QEventLoop warmUp;
        QTimer::singleShot(3000, &warmUp, &QEventLoop::quit);
        warmUp.exec();
        const std::size_t samplesBefore = monitor.cpuHistory().size();
        const double before = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_s_per_hour"] = cpu / wall * 3600.0;
        state.counters["samples"] = static_cast<double>(monitor.cpuHistory().size() - samplesBefore);
    }
}

void BM_MonitorCpuPanelOpen(benchmark::State &state) { monitorCpu(state, true); }
void BM_MonitorCpuPanelClosed(benchmark::State &state) { monitorCpu(state, false); }
BENCHMARK(BM_MonitorCpuPanelOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorCpuPanelClosed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SleepingChildren sleeping;
    children = &sleeping;
    sleeping.topUp(wantedProcesses);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
