// Bytes written to disk by an hour of recording, as the running program writes them: every writer
// of both databases (their main files, -wal and -shm) and of the settings.
//
// A user at work (as scripts/measure-tray's work desktop: the pointer moves, and another window
// comes to the front every minute): the capture loop ticks every 2 seconds; the session in front
// gets its row at the first tick 15 seconds or more after the previous write, and then its end
// moves every 15 seconds; a switch closes it (its end moved to the switch) and opens the next,
// also when the window that came to the front is Pellmora's own (its dashboard is recorded too).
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
// "weeks:0/working:1/switch:60" is the case to hold against scripts/measure-tray's at-work figure,
// "weeks:0/working:1/switch:10" against MEASURE_TRAY_SWITCH=10's.
//
// shm_MB_per_hour is the part that went to the two -shm files (SQLite's index of the write-ahead
// log, shared with other readers through a mapping of that file): the 4 KiB pages found changed
// at each sync. Every commit rewrites its first page and the hash pages of the pages it wrote.
//
// The kernel counts a page when it becomes dirty; a page written again before it reaches the
// disk counts once. Its flusher wakes every 5 seconds and writes back the whole of each file that
// became dirty 30 seconds or more before, so a page rewritten every 15 or 20 seconds reaches the
// disk about once in 35 to 45. The run plays that flusher in simulated time: a file of SQLite's
// (seen by a VFS that notes each write) or a -shm file (compared every 5 seconds: it is written
// through a mapping) becomes dirty at its first write after its last writeback, and is synced
// at the first flusher wake 30 seconds after that.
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

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace pellmora;

namespace {

constexpr int64_t day = 86400;
// Applications kept per minute: on scripts/measure-tray's desktops the program keeps 1.0 to 1.6
// a minute over half an hour (the script prints it; more in the first minutes, when everything
// starts); a busy desktop with weeks of use keeps more.
constexpr int appsPerMinuteNew = 2;
constexpr int appsPerMinuteWeeks = 15;
constexpr int hours = 3;
// Seconds between window switches of the user at work (the benchmark's third argument). As on
// scripts/measure-tray's work desktop, every switch opens a session, also the one in three that
// brings a Pellmora window to the front; 10 is MEASURE_TRAY_SWITCH=10's busier user.
// The kernel's flusher: its wakes, and the age at which a dirty file is written back
// (vm.dirty_writeback_centisecs and vm.dirty_expire_centisecs by default).
constexpr int flusherEvery = 5;
constexpr int dirtyExpire = 30;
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

// Files with pages that have not reached the disk yet, by path: since when (simulated seconds).
struct DirtyFiles {
    std::mutex lock;
    std::map<std::string, double> since;
    std::atomic<double> now {0};

    // Dirty from `at` (now when not given), unless it already was.
    void note(const std::string &path, std::optional<double> at = std::nullopt)
    {
        std::lock_guard<std::mutex> hold(lock);
        since.try_emplace(path, at.value_or(now.load()));
    }
    void clean(const std::string &path)
    {
        std::lock_guard<std::mutex> hold(lock);
        since.erase(path);
    }
    void cleanAll()
    {
        std::lock_guard<std::mutex> hold(lock);
        since.clear();
    }
    // The files dirty for `expire` seconds or more at `at`, taken as written back.
    std::vector<std::string> takeDue(double at, double expire)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> due;
        for (auto it = since.begin(); it != since.end();) {
            if (at - it->second >= expire) {
                due.push_back(it->first);
                it = since.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }
};
DirtyFiles dirtyFiles;

// A VFS over the default one that notes every write and truncation of a file.
struct NotedFile {
    sqlite3_file base;
    sqlite3_file *real;
    std::string *path;
};
sqlite3_vfs *realVfs = nullptr;

sqlite3_file *realOf(sqlite3_file *f) { return reinterpret_cast<NotedFile *>(f)->real; }

int notedClose(sqlite3_file *f)
{
    NotedFile *n = reinterpret_cast<NotedFile *>(f);
    const int rc = n->real->pMethods->xClose(n->real);
    delete n->path;
    return rc;
}
int notedRead(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset) { return realOf(f)->pMethods->xRead(realOf(f), buf, amount, offset); }
int notedWrite(sqlite3_file *f, const void *buf, int amount, sqlite3_int64 offset)
{
    dirtyFiles.note(*reinterpret_cast<NotedFile *>(f)->path);
    return realOf(f)->pMethods->xWrite(realOf(f), buf, amount, offset);
}
int notedTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    dirtyFiles.note(*reinterpret_cast<NotedFile *>(f)->path);
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
// SQLite's own syncs (at checkpoints) write the file back at once.
int notedSync(sqlite3_file *f, int flags)
{
    const int rc = realOf(f)->pMethods->xSync(realOf(f), flags);
    if (rc == SQLITE_OK)
        dirtyFiles.clean(*reinterpret_cast<NotedFile *>(f)->path);
    return rc;
}
int notedFileSize(sqlite3_file *f, sqlite3_int64 *size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int notedLock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int notedUnlock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int notedCheckReservedLock(sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int notedFileControl(sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int notedSectorSize(sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int notedDeviceCharacteristics(sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int notedShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int notedShmLock(sqlite3_file *f, int offset, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags); }
void notedShmBarrier(sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int notedShmUnmap(sqlite3_file *f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int notedFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) { return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out); }
int notedUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page) { return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page); }

const sqlite3_io_methods notedMethods = {
    3, notedClose, notedRead, notedWrite, notedTruncate, notedSync, notedFileSize, notedLock, notedUnlock,
    notedCheckReservedLock, notedFileControl, notedSectorSize, notedDeviceCharacteristics, notedShmMap, notedShmLock,
    notedShmBarrier, notedShmUnmap, notedFetch, notedUnfetch,
};

int notedOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    NotedFile *n = reinterpret_cast<NotedFile *>(f);
    n->real = reinterpret_cast<sqlite3_file *>(n + 1);
    const int rc = realVfs->xOpen(realVfs, name, n->real, flags, outFlags);
    if (!n->real->pMethods) {
        f->pMethods = nullptr;
        return rc;
    }
    n->path = new std::string(name ? name : "");
    f->pMethods = &notedMethods;
    return rc;
}

// Made the default VFS, so the program's own connections go through it.
void noteWrites()
{
    static sqlite3_vfs noted = [] {
        realVfs = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v = *realVfs;
        v.iVersion = std::min(v.iVersion, 3);
        v.szOsFile = int(sizeof(NotedFile)) + realVfs->szOsFile;
        v.zName = "noted-writes";
        v.xOpen = notedOpen;
        return v;
    }();
    sqlite3_vfs_register(&noted, 1);
}

// The -shm files, written through a mapping that no VFS call sees: compared at each wake of the
// flusher with how they were then, and the pages found changed since their last writeback
// counted while `counting`.
struct ShmPages {
    std::map<QString, QByteArray> seen, written;
    int64_t changed = 0;
    bool counting = false;

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Whether the file changed since the last look.
    bool look(const QString &path)
    {
        QByteArray now = read(path);
        QByteArray &before = seen[path];
        const bool differs = now != before;
        before = std::move(now);
        return differs;
    }
    void writtenBack(const QString &path)
    {
        const QByteArray &now = seen[path];
        QByteArray &before = written[path];
        if (counting) {
            for (qsizetype at = 0; at < now.size(); at += 4096) {
                if (now.mid(at, 4096) != before.mid(at, 4096))
                    ++changed;
            }
        }
        before = now;
    }
};

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

// Every file written back now, as at the start and the end of a run.
void syncFiles(const QStringList &paths, ShmPages &shm)
{
    for (const QString &base : paths) {
        shm.look(base + QStringLiteral("-shm"));
        shm.writtenBack(base + QStringLiteral("-shm"));
        for (const char *suffix : {"", "-wal", "-shm"})
            syncFile(base + QLatin1String(suffix));
    }
    dirtyFiles.cleanAll();
}

// A wake of the flusher at `now`: the -shm files found changed become dirty (at some moment of
// the last wait, taken as its middle), and every file dirty for long enough is written back.
void flusherWakes(const QStringList &paths, ShmPages &shm, double now)
{
    for (const QString &base : paths) {
        const QString path = base + QStringLiteral("-shm");
        if (shm.look(path))
            dirtyFiles.note(QFile::encodeName(path).toStdString(), now - flusherEvery / 2.0);
    }
    for (const std::string &name : dirtyFiles.takeDue(now, dirtyExpire)) {
        const QString path = QFile::decodeName(name.c_str());
        if (path.endsWith(QStringLiteral("-shm")))
            shm.writtenBack(path);
        syncFile(path);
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

// state.range(0): 0 a new history, 1 weeks of history; state.range(1): 1 a user at work, 0 idle;
// state.range(2): seconds between the working user's window switches.
void HourOfRecording(benchmark::State &state)
{
    const bool weeks = state.range(0) != 0;
    const bool working = state.range(1) != 0;
    const int switchEvery = int(state.range(2));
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
        dirtyFiles.now = 0;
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
                dirtyFiles.now = t;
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
                // (Each write finished before the simulated time moves on, so its pages are
                // dirtied at its own moment.)
                pending.push_back(secondsAt(start.addSecs(t), 1).front());
                if (t % 60 == 59) {
                    resources->write(minuteAt(start.addSecs(t - 59)), appsAt(start.addSecs(t - 59), appsPerMinute),
                        ResourceStore::WriteMode::replace, pending, ResourceStore::WriteMode::replace);
                    resources->flush();
                    pending.clear();
                    lastBatch = t;
                } else if (t - lastBatch >= 20) {
                    resources->write(pending);
                    resources->flush();
                    pending.clear();
                    lastBatch = t;
                }
                if (t % flusherEvery == flusherEvery - 1)
                    flusherWakes({activityPath, resourcePath}, shm, t);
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
    ->ArgNames({"weeks", "working", "switch"})
    ->Args({0, 1, 60})
    ->Args({0, 1, 10})
    ->Args({1, 1, 60})
    ->Args({1, 1, 10})
    ->Args({0, 0, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    noteWrites();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
