#pragma once

#include "Storage/ResourceEvents.h"
#include "Storage/ResourceRecords.h"
#include "Storage/StoreFileWatch.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellmora {

class SerialQueue;

// The resource log's database, "resources.sqlite" in the data folder. Writes run on one serial
// queue ("Pellmora.resourceStore"): writers and add() queue their work and return at once;
// prune() and deleteAll() wait for every earlier operation and then their own. A query waits for
// every earlier operation too, then reads on a read-only connection of its own, so queries from
// several threads run side by side.
class ResourceStore {
public:
    // Orders of the worst seconds, highest first.
    enum class MomentOrder { lag, ssd, ram, cpu };

    // keepExisting never replaces a stored row; used for minutes met again after the clock
    // went back, so a stored minute is not overwritten with a mix of two real times.
    enum class WriteMode { replace, keepExisting };

    // The process-wide store, opened on first use; nullptr (for the rest of the run) when the
    // file cannot be opened.
    static ResourceStore *shared();
    // Why shared() is absent ("Database error: attempt to write a readonly database"), empty
    // while it is there or has not been asked for.
    static QString sharedUnavailableReason();
    // Whether the shared store, once asked for, cannot save: absent, or its writes fail. Does
    // not open it.
    static bool sharedFails();
    // Closes the shared store's connections, if it was opened, leaving every row in the main
    // file. Later writes are dropped and queries find nothing. For the end of the program.
    static void closeShared();
    // resources.sqlite in the data folder
    static QString defaultPath();

    // Opens or creates the database at `path`; nullptr with a readable description in `error`
    // ("Could not open database: ..." or "Database error: ...") when that fails.
    static std::unique_ptr<ResourceStore> open(const QString &path, QString *error = nullptr);
    ~ResourceStore();

    ResourceStore(const ResourceStore &) = delete;
    ResourceStore &operator=(const ResourceStore &) = delete;

    const QString &path() const { return m_path; }

    // Returns once every operation queued before it has run.
    void flush();
    // Runs what was queued, copies the write-ahead log into the main file, empties it and closes
    // every connection; later writes are dropped and queries find nothing. The destructor does it.
    void close();
    // False while writes fail (a full disk, tables that could not be completed yet) or after the
    // file failed its check; true again once a write is stored and with it what failed writes
    // kept (at most a day of rows, written with the next write that is stored). Any thread.
    bool isSaving() const;
    // Rows reach the main file at the latest this long after their write (a passive checkpoint
    // after the first write that finds the interval passed); tests shorten it. The tables reach
    // it when the file is opened, the first rows and the first minute of a run with their write.
    static constexpr double defaultCheckpointInterval = 1800;
    void setCheckpointInterval(double seconds);
    // The monotonic clock of the checkpoint interval, in seconds; for tests and benchmarks.
    void setMonotonicClock(std::function<double()> clock);
    // Runs SQLite's quick check after what was queued before. A file that fails it is left as
    // it is from then on: writes, pruning and deletion are refused (said once). `done` runs on
    // the store's queue with the outcome and SQLite's first finding.
    void checkInBackground(std::function<void(bool passed, const QString &finding)> done = {});
    // Runs on the store's queue once when the file is found damaged later (by a write, a
    // checkpoint, or the look at its files after each write: cut short, deleted, put aside, its
    // first page or its -wal gone), and at once when that is already known.
    void setDamageHandler(std::function<void(const QString &finding)> handler);
    // Runs on the store's queue when writes start failing for another reason (a full disk), once
    // until a write is stored again.
    void setFailureHandler(std::function<void(const QString &reason)> handler);
    // Runs on the store's queue with what the user is told of the file beyond damage: deleted,
    // moved or put in its place while the log goes on (StoreFileWatch), no room for the copy that
    // goes back, and at closing where that copy went or what was lost. Events before the handler
    // was set come when it is.
    void setFileEventHandler(std::function<void(const StoreFileEvent &event)> handler);

    // --- writes (queued, return at once) ---
    void add(ResourceEventKind kind, const std::optional<EventApp> &app, const QString &detail,
        std::optional<uint64_t> bytes, const QDateTime &at);
    void write(const SystemMinute &minute, const std::vector<AppMinute> &apps,
        WriteMode mode = WriteMode::replace);
    // An empty list queues nothing.
    void write(const std::vector<SystemSecond> &seconds, WriteMode mode = WriteMode::replace);
    // A finished minute with the second rows that wait at that moment, in one transaction: the
    // log's last pages and its index are written once, not once for each. The seconds go first,
    // as they would in two writes.
    void write(const SystemMinute &minute, const std::vector<AppMinute> &apps, WriteMode mode,
        const std::vector<SystemSecond> &seconds, WriteMode secondsMode);

    // --- retention (the caller waits) ---
    // Minutes, application minutes and events before `before`; second rows before `seconds`
    // (or `before`); then unreferenced applications and set-ups.
    void prune(const QDateTime &before, const std::optional<QDateTime> &seconds);
    void deleteAll();

    // --- queries (the caller waits) ---
    std::vector<SystemMinute> systemMinutes(const ResourceRange &range);
    std::vector<AppMinute> appMinutes(const ResourceRange &range);
    // A page of the same rows: those of at most `minuteLimit` whole minutes later than `after`
    // (from the range's start when none), so a long range can be read a part at a time.
    std::vector<AppMinute> appMinutes(const ResourceRange &range, const std::optional<QDateTime> &after,
        int64_t minuteLimit);
    std::vector<ResourceEvent> events(const ResourceRange &range, int64_t limit);
    std::vector<SystemSecond> seconds(const ResourceRange &range,
        const std::optional<QDateTime> &after, int64_t limit);
    std::vector<SystemSecond> worstSeconds(const ResourceRange &range, MomentOrder order,
        int64_t limit);
    // The same lists for several orders (one per order, in the order asked) from one reading of
    // the range's second rows; equal figures keep the earlier second first, as above.
    std::vector<std::vector<SystemSecond>> worstSeconds(const ResourceRange &range,
        const std::vector<MomentOrder> &orders, int64_t limit);
    int64_t secondsCount(const ResourceRange &range);
    // Events of one kind in the range, however many (events() stops at its limit).
    int64_t eventCount(const ResourceRange &range, ResourceEventKind kind);
    std::optional<QDateTime> earliestMinute();
    // A compacted copy of the whole file; replaces whatever is at `path`.
    bool copyDatabase(const QString &path);
    // Bytes of the database and its -wal and -shm companions; works without opening.
    static int64_t fileSize();
    static int64_t fileSize(const QString &databasePath);

    // --- summaries over a range (the caller waits) ---
    std::vector<AppResourceSummary> appSummaries(const ResourceRange &range);
    struct AppOverview {
        std::vector<AppResourceSummary> summaries;
        std::vector<AppMemoryPoint> memorySeries;
    };
    // appSummaries(range), and appMemorySeries() of the first `holders` of them, from one
    // reading of the range's application minutes.
    AppOverview appOverview(const ResourceRange &range, int64_t bucketSeconds, int64_t holders);
    std::vector<SystemBucket> systemSeries(const ResourceRange &range, int64_t bucketSeconds);
    std::vector<SecondBucket> secondsSeries(const ResourceRange &range, int64_t bucketSeconds);
    // Hours of the day in the process's time zone, only those with minute rows.
    std::vector<HourProfile> hourProfiles(const ResourceRange &range);
    std::vector<AppMemoryPoint> appMemorySeries(const QStringList &appKeys,
        const ResourceRange &range, int64_t bucketSeconds);
    // The switched-off set-up first, the others by first use.
    std::vector<ConfigGroup> configGroups(const ResourceRange &range);
    struct MinuteOverview {
        std::vector<SystemBucket> series;
        std::vector<HourProfile> hours;
        std::vector<ConfigGroup> configs;
    };
    // systemSeries(range, bucketSeconds), hourProfiles(range) and configGroups(range) from one
    // reading of the range's minute rows.
    MinuteOverview minuteOverview(const ResourceRange &range, int64_t bucketSeconds);

    // The set-up of minutes logged with optimization on before set-ups were recorded.
    static constexpr const char *unrecordedOnLabel = "Optimization on (setup not recorded)";

    class Connection; // the queue-side state
    class Readers; // read-only connections, one per query in flight

private:
    ResourceStore(QString path, std::unique_ptr<Connection> connection);

    // Runs `read` with a connection after every operation queued before it; on the queue's own
    // connection when no read-only one can be opened.
    template <class Read>
    auto read(Read &&query) -> decltype(query(static_cast<Connection *>(nullptr)));

    QString m_path;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Readers> m_readers;
};

} // namespace pellmora
