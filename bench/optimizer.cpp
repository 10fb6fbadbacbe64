// The optimizer's costs on the GUI thread: one pass over 40 running applications (fake desktop,
// every application idle and due for a freeze whose processes are gone), and stopping and
// continuing an application of 20 real processes.

#include "Optimizer/Optimizer.h"
#include "Optimizer/OptimizerAlerts.h"
#include "Optimizer/ProcessControl.h"
#include "Optimizer/SafetyNet.h"
#include "Platform/SessionEvents.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace pellmora;

namespace {

class NoNotifier : public Notifier {
public:
    void post(const QString &, const QString &, const QString &) override {}
};

void BM_PassOverFortyApplications(benchmark::State &state)
{
    QTemporaryDir folder;
    Settings settings(folder.filePath(QStringLiteral("Pellmora.conf")));
    FakeWorkspace workspace;
    FakeSessionEvents session;
    // An owner that is already gone: the watcher finds nothing held and ends at once.
    SafetyNet net({folder.path(), 4000000, 1, false, std::nullopt});
    NoNotifier notifier;
    OptimizerAlerts alerts({&settings, [] { return static_cast<ResourceStore *>(nullptr); }, &notifier,
                            QStringLiteral("pellmora"), {}});
    QDateTime now = QDateTime::currentDateTime();
    QList<RunningApp> running;
    for (int i = 0; i < 40; ++i) {
        RunningApp app;
        app.id = QStringLiteral("com.example.App%1").arg(i);
        app.name = QStringLiteral("App %1").arg(i);
        app.pid = 4000000 + i; // beyond pid_max: every freeze finds its processes gone
        app.launchDate = now.addSecs(-3600);
        running << app;
    }
    workspace.set(running.front(), running);

    Optimizer::Dependencies deps;
    deps.workspace = &workspace;
    deps.session = &session;
    deps.settings = &settings;
    deps.store = [] { return static_cast<ResourceStore *>(nullptr); };
    deps.safetyNet = &net;
    deps.alerts = &alerts;
    deps.now = [&] { return now; };
    deps.protections = {[] { return QSet<QString>(); }, [] { return QSet<QString> {QStringLiteral("com.example.App3")}; },
                        [] { return QSet<QString>(); }, [] { return QSet<QString>(); }};
    deps.processes = [](pid_t pid) { return std::vector<ProcessKey> {{pid, 1}, {pid + 100, 2}, {pid + 200, 3}}; };
    deps.terminate = [](const RunningApp &) {};
    deps.reschedule = [] {};
    deps.ownId = QStringLiteral("pellmora");
    deps.timers = false;
    Optimizer optimizer(std::move(deps));
    orvanta::OptimizerRules rules;
    for (int i = 0; i < 40; i += 2)
        rules.tiers[QStringLiteral("com.example.App%1").arg(i).toStdString()] = orvanta::AppTier::canWait;
    optimizer.setRules(rules);
    optimizer.setEnabled(true);
    now = now.addSecs(3600);
    for (auto _ : state) {
        optimizer.tick();
        now = now.addSecs(5);
    }
    optimizer.setEnabled(false);
}
BENCHMARK(BM_PassOverFortyApplications)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// An application of 20 processes: a shell with 19 sleeping children, in a group of its own.
struct TwentyProcesses {
    pid_t pid = -1;
    std::vector<ProcessKey> keys;

    TwentyProcesses()
    {
        std::string script = "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do sleep 1000 & done; wait";
        std::vector<std::string> argv {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", "/bin/sh", "-c", script};
        std::vector<char *> args;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attr);
        for (int i = 0; i < 500 && keys.size() < 20; ++i) {
            ::usleep(10000);
            keys = ProcessControl::processes(pid);
        }
    }
    ~TwentyProcesses()
    {
        if (pid <= 0)
            return;
        ::kill(-pid, SIGCONT);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

void BM_FreezeTwentyProcesses(benchmark::State &state)
{
    TwentyProcesses app;
    if (app.keys.size() != 20) {
        state.SkipWithError("could not start 20 processes");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProcessControl::freeze(app.keys));
        state.PauseTiming();
        ProcessControl::resume(app.keys);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreezeTwentyProcesses)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ThawTwentyProcesses(benchmark::State &state)
{
    TwentyProcesses app;
    if (app.keys.size() != 20) {
        state.SkipWithError("could not start 20 processes");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ProcessControl::freeze(app.keys);
        state.ResumeTiming();
        ProcessControl::resume(app.keys);
    }
}
BENCHMARK(BM_ThawTwentyProcesses)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ListTwentyProcesses(benchmark::State &state)
{
    TwentyProcesses app;
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessControl::processes(app.pid));
}
BENCHMARK(BM_ListTwentyProcesses)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
