// How often the real program wakes: every thread's context switches, voluntary (a wait that a
// wake-up ended) and involuntary (the scheduler took the processor from it), from
// /proc/<pid>/task/*/status, counted over a minute (PELLMORA_WAKEUPS_SECONDS) and given a
// minute's worth. Counts, not seconds, so they compare across machines; on a virtual machine or
// a laptop in a low power state each wake-up is dear, and it keeps a core from sleeping.
//
// The built program (build/Pellmora/pellmora) runs on a throw-away desktop of the tests (Xvfb,
// openbox, a trayer tray, a private bus and home) with two terminals to switch between:
//   rest  in the tray, nobody touching anything, measured once the idle minute has passed;
//   work  in the tray, the pointer moving every 5 s and the other terminal coming to the front
//         every 10 s (xdotool);
//   page  the dashboard open on the Performance page, nobody touching anything.
// `top -d 2` runs beside it as the yardstick (top_*). Goal: the program at rest at most 100
// wake-ups a minute. The threads: window (the process's own), resources (the sampling queue),
// monitor (the capture loop), system (the system monitor's own queue, where it has one), database,
// store (the resource log's writer), dbus, xcb (Qt's X event reader), other.
// scripts/measure-tray counts the same beside the CPU figures over half an hour.
#include "support/RunningProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>
#include <map>
#include <string>
#include <unistd.h>

using namespace pellmora;

namespace {

struct Switches {
    long long voluntary = 0;
    long long involuntary = 0;
};

// The named line of a /proc status file, 0 when missing.
long long statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toLongLong();
    return 0;
}

// Each thread of a process by its group (see above), by thread id.
std::map<long long, std::pair<std::string, Switches>> threadsOf(qint64 pid)
{
    std::map<long long, std::pair<std::string, Switches>> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!status.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        const QByteArray name = comm.readAll().trimmed();
        std::string group = "other";
        if (tid.toLongLong() == pid)
            group = "window";
        else if (name.contains("resources"))
            group = "resources";
        else if (name.contains("monitor"))
            group = "monitor";
        else if (name == "Pellmora.system")
            group = "system";
        else if (name.contains("database"))
            group = "database";
        else if (name.contains("resourceStore"))
            group = "store";
        else if (name == "QDBusConnection")
            group = "dbus";
        else if (name == "QXcbEventQueue")
            group = "xcb";
        out[tid.toLongLong()] = {group, {statusField(text, "voluntary_ctxt_switches"), statusField(text, "nonvoluntary_ctxt_switches")}};
    }
    return out;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// Runs the event loop of this process for a while (the desktop's helpers report through it).
void runFor(qint64 ms, const std::function<void()> &every5s = {})
{
    QElapsedTimer running;
    running.start();
    qint64 nextStep = 5000;
    while (running.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
        if (every5s && running.elapsed() >= nextStep) {
            nextStep += 5000;
            every5s();
        }
    }
}

enum Case { rest, work, page };

void Wakeups(benchmark::State &state)
{
    const Case what = Case(state.range(0));
    const qint64 measureMs = qEnvironmentVariableIntValue("PELLMORA_WAKEUPS_SECONDS") > 0
        ? qEnvironmentVariableIntValue("PELLMORA_WAKEUPS_SECONDS") * 1000LL : 60000;
    test::ProgramDesktop::Options options;
    // Past the first-run window; at rest the idle minute passes during the warm-up.
    options.config = what == page ? QByteArray("[General]\nhasOnboarded=true\ndashboardSection=performance\n")
                                  : QByteArray("[General]\nhasOnboarded=true\nidleMinutes=1\n");
    for (auto _ : state) {
        test::ProgramDesktop desktop(options);
        if (!desktop.isReady()) {
            state.SkipWithError(qPrintable(desktop.error()));
            return;
        }
        const auto notes = desktop.startClient(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("notes"),
            QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
        const auto mail = desktop.startClient(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("mail"),
            QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
        QProcess *program = desktop.launch(what == page ? QStringList {} : QStringList {QStringLiteral("--login")});
        if (!program) {
            state.SkipWithError("the program did not start");
            return;
        }
        QProcess top;
        top.setStandardOutputFile(QProcess::nullDevice());
        top.start(QStringLiteral("top"), {QStringLiteral("-d"), QStringLiteral("2"), QStringLiteral("-b")});
        top.waitForStarted(5000);
        int turn = 0;
        int steps = 0;
        const auto user = [&] {
            if (what != work)
                return;
            desktop.xdotoolLines({QStringLiteral("mousemove"), QString::number(100 + (steps * 137) % 1000),
                QString::number(100 + (steps * 71) % 600)});
            if (++steps % 2 == 0)
                desktop.activate(++turn % 2 ? mail.window : notes.window);
        };
        // Past the first minute of the day's recording (followed more closely), and at rest past
        // the idle minute too.
        runFor(90000, user);
        const qint64 pid = program->processId();
        const auto before = threadsOf(pid);
        const auto topBefore = threadsOf(top.processId());
        const double cpuBefore = cpuSeconds(pid);
        const double topCpuBefore = cpuSeconds(top.processId());
        QElapsedTimer measured;
        measured.start();
        runFor(measureMs, user);
        const double seconds = double(measured.elapsed()) / 1000.0;
        const auto after = threadsOf(pid);
        const auto topAfter = threadsOf(top.processId());
        state.SetIterationTime(seconds);

        const double perMinute = 60.0 / seconds;
        std::map<std::string, double> groups;
        double voluntary = 0, involuntary = 0;
        for (const auto &[tid, thread] : after) {
            const auto was = before.find(tid);
            const Switches from = was == before.end() ? Switches {} : was->second.second;
            const double v = double(thread.second.voluntary - from.voluntary) * perMinute;
            const double n = double(thread.second.involuntary - from.involuntary) * perMinute;
            groups[thread.first] += v + n;
            voluntary += v;
            involuntary += n;
        }
        for (const auto &[group, wakeups] : groups)
            state.counters[group] = wakeups;
        state.counters["total"] = voluntary + involuntary;
        state.counters["voluntary"] = voluntary;
        state.counters["involuntary"] = involuntary;
        state.counters["cpu_s_per_h"] = (cpuSeconds(pid) - cpuBefore) * 3600.0 / seconds;
        double topWakeups = 0;
        for (const auto &[tid, thread] : topAfter) {
            const auto was = topBefore.find(tid);
            const Switches from = was == topBefore.end() ? Switches {} : was->second.second;
            topWakeups += double(thread.second.voluntary - from.voluntary + thread.second.involuntary - from.involuntary);
        }
        state.counters["top_wakeups"] = topWakeups * perMinute;
        state.counters["top_cpu_s_per_h"] = (cpuSeconds(top.processId()) - topCpuBefore) * 3600.0 / seconds;
        state.counters["load"] = loadAverage();
        top.kill();
        top.waitForFinished(2000);
    }
}
BENCHMARK(Wakeups)->ArgName("rest0_work1_page2")->Arg(rest)->Arg(work)->Arg(page)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
