// Bytes written to disk by an hour of recording, as the running program writes them: every writer
// of both databases (their main files, -wal and -shm) and of the settings.
//
// A user at work (as scripts/measure-tray's work desktop: the pointer moves, and another window
// comes to the front every minute): the capture loop ticks every 2 seconds; the session in front
// gets its row at the first tick 15 seconds or more after the previous write, and then its end
// moves every 15 seconds; a switch closes it (its end moved to the switch) and opens the next.
// Today's report reads the sessions every minute. The resource recorder buffers the second rows
// and writes them every 20 seconds, and each finished minute with its application rows, taking
// the second rows that wait at that moment along in its transaction.
// An idle desktop (no session is open after the idle minutes): only the resource log writes.
// Settings are written only when the user changes one, and the browser, desktop and process
// readers write nothing (checked with strace on the running program at work and away: only the
// two databases' -wal files are written, their -shm files through their mapping, and their main
// files at checkpoints).
// Two histories: a new one (the program's first hours, what scripts/measure-tray measures) and
// files that already hold weeks.
// Goal: at most 3 MB an hour (/proc/self/io write_bytes, checkpoints included). The run records
// three hours and reports the mean, so each half-hourly checkpoint is counted.
// "weeks:0/working:1" is the case to hold against scripts/measure-tray's at-work figure.
//
// shm_MB_per_hour is the part that went to the two -shm files (SQLite's index of the write-ahead
// log, shared with other readers through a mapping of that file): the 4 KiB pages found changed
// at each sync. Every commit rewrites its first page and the hash pages of the pages it wrote.
//
// The kernel counts a page when it becomes dirty; a page written again before it reaches the
// disk counts once. Its flusher wakes every 5 seconds and writes back a file whose pages have
// been dirty for 30 seconds, so a page reaches the disk 30 to 35 seconds after it was dirtied:
// the run syncs the files every 32 simulated seconds, and a page touched in two such spans
// counts twice, as it would over a real hour.
#include "Storage/Database.h"
#include "Storage/ResourceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace pellmora;

namespace {

constexpr int64_t day = 86400;
// Applications kept per minute: what the program keeps on a quiet desktop is about 6, a busy
// one with weeks of use keeps more.
constexpr int appsPerMinuteNew = 6;
constexpr int appsPerMinuteWeeks = 15;
constexpr int hours = 3;
// Seconds between window switches of the user at work.
constexpr int switchEvery = 60;
// Seconds between the writebacks of the files (see above).
constexpr int syncEvery = 32;
const QDateTime start = QDateTime::fromSecsSinceEpoch(1796119200, Qt::UTC);

int64_t writeBytes()
{
    FILE *io = std::fopen("/proc/self/io", "r");
    if (!io)
        return -1;
    char line[128];
    long long value = -1;
    while (std::fgets(line, sizeof line, io)) {
        if (std::sscanf(line, "write_bytes: %lld", &value) == 1)
            break;
    }
    std::fclose(io);
    return value;
}

// The -shm pages changed since the last sync, counted while `counting`.
struct ShmPages {
    std::map<QString, QByteArray> last;
    int64_t changed = 0;
    bool counting = false;

    void look(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray now = file.readAll();
        QByteArray &before = last[path];
        if (counting) {
            for (qsizetype at = 0; at < now.size(); at += 4096) {
                if (now.mid(at, 4096) != before.mid(at, 4096))
                    ++changed;
            }
        }
        before = now;
    }
};

void syncFiles(const QStringList &paths, ShmPages &shm)
{
    for (const QString &base : paths) {
        shm.look(base + QStringLiteral("-shm"));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const int fd = ::open(QFile::encodeName(base + QLatin1String(suffix)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ::fdatasync(fd);
            ::close(fd);
        }
    }
}

QString appKey(int i)
{
    return QStringLiteral("org.example.app%1").arg(i);
}

SystemMinute minuteAt(const QDateTime &at)
{
    SystemMinute m;
    m.minute = at;
    m.cpu = 0.2;
    m.cpuPeak = 0.6;
    m.memoryUsed = 9ull << 30;
    m.memoryTotal = 16ull << 30;
    m.frontApp = appKey(1);
    m.activeSeconds = 50;
    m.idleSeconds = 10;
    m.battery = 80;
    m.onAC = true;
    m.temperature = 48.5;
    m.config = orvanta::OptimizerConfig::off();
    return m;
}

std::vector<AppMinute> appsAt(const QDateTime &at, int appsPerMinute)
{
    std::vector<AppMinute> apps;
    for (int i = 0; i < appsPerMinute; ++i) {
        AppMinute a;
        a.minute = at;
        a.appID = appKey(i);
        a.name = QStringLiteral("App %1").arg(i);
        a.cpu = 0.01 * i;
        a.cpuPeak = 0.02 * i;
        a.memory = uint64_t(100 + i) << 20;
        a.memoryPeak = a.memory;
        a.resident = a.memory / 2;
        a.processes = 3;
        apps.push_back(std::move(a));
    }
    return apps;
}

std::vector<SystemSecond> secondsAt(const QDateTime &at, int count)
{
    std::vector<SystemSecond> rows;
    for (int i = 0; i < count; ++i) {
        SystemSecond s;
        s.at = at.addSecs(i);
        s.cpu = 0.3 + 0.001 * i;
        s.memoryUsed = 9ull << 30;
        s.ramRead = 2e9;
        s.ssdWrite = 1e6;
        s.frontApp = appKey(1);
        rows.push_back(std::move(s));
    }
    return rows;
}

ActivitySample sampleFor(int n)
{
    ActivitySample s;
    s.bundleID = QStringLiteral("org.example.editor%1").arg(n % 7);
    s.appName = QStringLiteral("Editor %1").arg(n % 7);
    s.title = QStringLiteral("Chapter %1 of the long report - notes and figures").arg(n);
    if (n % 3 == 0) {
        s.url = QStringLiteral("https://example.org/articles/%1?ref=feed").arg(n);
        s.domain = QStringLiteral("example.org");
    }
    return s;
}

// Three weeks of sessions and three days of minutes, application minutes and second rows.
void fillHistory(Database &activity, ResourceStore &resources)
{
    QList<ActivitySession> sessions;
    const double first = double(start.toSecsSinceEpoch() - 21 * day);
    for (int n = 0; n < 21 * 150; ++n) {
        const ActivitySample s = sampleFor(n);
        ActivitySession session;
        session.start = Timestamp::fromSecondsSince1970(first + n * 576.0);
        session.end = session.start + 300;
        session.bundleID = s.bundleID;
        session.appName = s.appName;
        session.title = s.title;
        session.url = s.url;
        session.domain = s.domain;
        sessions << session;
    }
    activity.importSessions(sessions);
    const QDateTime from = start.addSecs(-3 * day);
    for (QDateTime t = from; t < start; t = t.addSecs(60))
        resources.write(minuteAt(t), appsAt(t, appsPerMinuteWeeks));
    for (QDateTime t = from; t < start; t = t.addSecs(3600))
        resources.write(secondsAt(t, 3600));
    resources.flush();
}

// state.range(0): 0 a new history, 1 weeks of history; state.range(1): 1 a user at work, 0 idle.
void HourOfRecording(benchmark::State &state)
{
    const bool weeks = state.range(0) != 0;
    const bool working = state.range(1) != 0;
    const int appsPerMinute = weeks ? appsPerMinuteWeeks : appsPerMinuteNew;
    QDir here;
    QTemporaryDir dir(here.absoluteFilePath(QStringLiteral("disk-writes-XXXXXX")));
    struct statfs fs {};
    if (::statfs(QFile::encodeName(dir.path()).constData(), &fs) == 0 && fs.f_type == 0x01021994) {
        state.SkipWithError("the working folder is in memory (tmpfs): run from a folder on a disk");
        return;
    }
    const QString activityPath = dir.filePath(QStringLiteral("activity.sqlite"));
    const QString resourcePath = dir.filePath(QStringLiteral("resources.sqlite"));
    double mbPerHour = 0;
    double shmPerHour = 0;
    for (auto _ : state) {
        ShmPages shm;
        state.PauseTiming();
        if (weeks) {
            Database activity(activityPath);
            auto resources = ResourceStore::open(resourcePath);
            fillHistory(activity, *resources);
        }
        syncFiles({activityPath, resourcePath}, shm);
        state.ResumeTiming();

        double now = 0;
        {
            Database activity(activityPath);
            auto resources = ResourceStore::open(resourcePath);
            activity.setMonotonicClock([&now] { return now; });
            resources->setMonotonicClock([&now] { return now; });
            syncFiles({activityPath, resourcePath}, shm);
            const int64_t before = writeBytes();
            shm.counting = true;

            // The capture loop's open session: its row, when it was last written, when it opened.
            qint64 row = 0; // 0: no row yet
            std::optional<int> lastFlush;
            int sample = 0;
            bool open = false;
            Timestamp sessionStart;
            std::vector<SystemSecond> pending;
            int lastBatch = -1;
            for (int t = 0; t < hours * 3600; ++t) {
                now = t;
                const Timestamp at = Timestamp::fromSecondsSince1970(double(start.toSecsSinceEpoch() + t));
                if (working && t % 2 == 0) {
                    if (t % switchEvery == 0) {
                        // Another window in front: the open session ends here, the next opens.
                        if (open && row > 0)
                            activity.updateEnd(row, at);
                        else if (open)
                            activity.insert(sampleFor(100000 + sample), sessionStart, at);
                        open = true;
                        row = 0;
                        sessionStart = at;
                        ++sample;
                    } else if (open && (!lastFlush || t - *lastFlush >= 15)) {
                        if (row > 0)
                            activity.updateEnd(row, at);
                        else
                            row = activity.insert(sampleFor(100000 + sample), sessionStart, at).value_or(0);
                        lastFlush = t;
                    }
                }
                // Today's report, read again every minute.
                if (working && t % 60 == 30)
                    benchmark::DoNotOptimize(activity.sessions(at - double(t % int(day)), at + 1));
                // The recorder's buffer: a batch 20 s after the last one, or with the minute.
                pending.push_back(secondsAt(start.addSecs(t), 1).front());
                if (t % 60 == 59) {
                    resources->write(minuteAt(start.addSecs(t - 59)), appsAt(start.addSecs(t - 59), appsPerMinute),
                        ResourceStore::WriteMode::replace, pending, ResourceStore::WriteMode::replace);
                    pending.clear();
                    lastBatch = t;
                } else if (t - lastBatch >= 20) {
                    resources->write(pending);
                    pending.clear();
                    lastBatch = t;
                }
                if (t % syncEvery == syncEvery - 1) {
                    resources->flush();
                    syncFiles({activityPath, resourcePath}, shm);
                }
            }
            resources->flush();
            syncFiles({activityPath, resourcePath}, shm);
            mbPerHour = double(writeBytes() - before) / 1e6 / hours;
            shmPerHour = double(shm.changed) * 4096 / 1e6 / hours;
        }
        state.PauseTiming();
        for (const QString &path : {activityPath, resourcePath})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
        state.ResumeTiming();
    }
    state.counters["MB_per_hour"] = mbPerHour;
    state.counters["shm_MB_per_hour"] = shmPerHour;
}
BENCHMARK(HourOfRecording)
    ->ArgNames({"weeks", "working"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
