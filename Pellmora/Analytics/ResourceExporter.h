#pragma once

#include "Analytics/ExportFormat.h"
#include "Analytics/Report.h"
#include "Storage/ResourceEvents.h"
#include "Storage/ResourceRecords.h"
#include "System/SSDSpeedTest.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pellmora {

class ResourceStore;
class SessionSource;
class Settings;

// Why an export stopped: the file it was writing (empty for the folder itself) and the reason.
struct ExportError {
    QString file;
    QString reason;
    // "Could not write events.csv: Permission denied." / "Could not create the export folder: …"
    QString description() const;
};

// The activity sessions of a range, already clipped and classified: focus sessions and the media
// that played alongside.
struct ActivitySessions {
    std::vector<ClassifiedSession> focus;
    std::vector<ClassifiedSession> alongside;
};
// Reads the sessions of a range; called on the export's worker thread.
using ActivityLoader = std::function<ActivitySessions(const ResourceRange &range)>;

// Writes a range of the resource log as files a person or a script can read without the program.
// A namespace of static operations; the shared date writer is its only state.
class ResourceExporter {
public:
    ResourceExporter() = delete;

    // Everything one export of a range needs, read from the store in one pass.
    struct Snapshot {
        ResourceRange interval;
        QString title;
        std::vector<SystemMinute> system;          // minute order
        std::vector<AppMinute> apps;               // by minute, then memory, largest first
        std::vector<AppResourceSummary> summaries; // by average memory, largest first
        std::vector<ResourceEvent> events;         // the newest 100,000 at most, oldest first
        std::vector<HourProfile> hours;
        std::vector<SystemSecond> worstStalls;     // at most 8, each 200 ms or longer
        std::vector<SystemSecond> worstSSD;        // at most 8
        std::vector<SystemSecond> worstRAM;        // at most 8
        int64_t secondsLogged = 0;
        std::vector<ConfigGroup> configs;          // "off" first, then by first use
    };

    // This computer as the report, the JSON file and the README describe it.
    struct Mac {
        QString chip;
        int64_t memoryGB = 0;         // installed memory >> 30
        int64_t efficiencyCores = 0;
        int64_t performanceCores = 0; // online processors minus efficiency cores, not clamped
        QString macOS;                // the distribution's name and version ("Debian GNU/Linux 12")
        // Per-application figures the kernel gives. Linux counts neither energy nor idle
        // wake-ups per process, so both stay false and their export cells stay empty.
        bool appEnergy = false;
        bool appWakeups = false;
        // The memory controller's traffic can be read here (uncore counters this user may open).
        // Where it cannot, the log holds 0 for it and the export leaves it empty, as it does the
        // efficiency cores' load on a processor with one kind of core.
        bool ramTraffic = false;

        // A fresh reading on every call.
        static Mac current();
        bool operator==(const Mac &) const = default;
    };

    // The ISO 8601 date writer of every CSV and JSON time, in the time zone of the moment it was
    // first used. Safe from any thread.
    class Iso {
    public:
        explicit Iso(QTimeZone zone);
        const QTimeZone &zone() const { return m_zone; }
        QString string(const QDateTime &moment) const;

    private:
        QTimeZone m_zone;
        mutable std::mutex m_mutex;
        mutable ExportFormat::IsoWriter m_writer;
    };
    static const Iso &iso();

    // What the report, the JSON file and the README read besides the snapshot, taken once so one
    // export reads the world once (and a test can fix it).
    struct Context {
        Mac mac;
        nlohmann::json settings;      // settingsDictionary()
        bool optimizerEnabled = false;
        QString version;
        std::optional<double> ramTopSpeed;
        std::optional<SSDSpeedTest::Result> speedTest;
        QDateTime now;
        QLocale locale;               // grouped integers, byte counts, dates
        QTimeZone zone;               // dates of the report and the README
        QTimeZone isoZone;            // times of the CSV and JSON files

        // Reads everything now. `optimizerEnabled` belongs to the GUI thread: call it there, or
        // pass the flag read there.
        static Context current();
        static Context current(bool optimizerEnabled);
    };

    // The optimizer and logging settings in force, eight members.
    static nlohmann::json settingsDictionary();
    static nlohmann::json settingsDictionary(const Settings &settings);
    // Pretty-printed with sorted keys; "{}" when it cannot be written.
    static QString settingsText(const nlohmann::json &settings);

    // "33%"; "0%" when total is below 1; halves away from zero.
    static QString percent(int64_t part, int64_t total);

    // Reads the snapshot of a range; blocks on the store's queue, so never call it from there.
    // With withAppMinutes false `apps` stays empty (the folder export streams them instead).
    static Snapshot load(const ResourceRange &range, const QString &title, ResourceStore &store,
        bool withAppMinutes = true);

    // ---- CSV ----
    static QString escape(const QString &field);
    static QByteArray systemCSV(const Snapshot &snapshot);
    static QByteArray appsCSV(const Snapshot &snapshot);
    static QByteArray eventsCSV(const Snapshot &snapshot);
    static QByteArray impactCSV(const Snapshot &snapshot);
    static QByteArray activityCSV(const std::vector<ClassifiedSession> &sessions);
    // Streams the second rows of the range into `path` page by page; the number of rows, or none
    // with `error` set. Nothing replaces `path` unless the whole file was written.
    static std::optional<int64_t> writeSecondsCSV(const QString &path, const ResourceRange &range,
        ResourceStore &store, ExportError *error = nullptr);

    // Writes one export file (a single export of the log page) the way the folder export writes
    // its files: complete or not at all, never through a symbolic link in its place.
    static bool writeFile(const QString &path, const QByteArray &content, ExportError *error = nullptr);

    // ---- JSON, report, README ----
    static QByteArray json(const Snapshot &snapshot);
    static QByteArray json(const Snapshot &snapshot, const Context &context);
    static QString report(const Snapshot &snapshot);
    static QString report(const Snapshot &snapshot, const Context &context);
    static QString readme(const Snapshot &snapshot, const QString &settings, int64_t sessions);
    static QString readme(const Snapshot &snapshot, const QString &settings, int64_t sessions,
        const Context &context);

    // Reads a range's sessions from `source` (the capture loop's stored and open sessions when
    // none is given) and classifies them as the activity reports do, by day in the current
    // calendar.
    static ActivityLoader activityFrom(std::shared_ptr<SessionSource> source = {});

    // Focus and alongside sessions joined and sorted by start (stable: focus first on a tie).
    static std::vector<ClassifiedSession> activityRows(ActivitySessions sessions);

    // ---- the export folder ----
    // "pellmora-<first day>-to-<last day>", local days.
    static QString folderName(const ResourceRange &range);

    struct FolderResult {
        QStringList files;   // written, in order; complete only when `error` is empty
        std::optional<ExportError> error;
        bool ok() const { return !error.has_value(); }
    };
    using FolderCallback = std::function<void(const FolderResult &)>;

    // The whole range as one folder inside `location`: report, CSV files, JSON, a copy of the
    // database and a README. Runs on the calling thread (never the store's queue).
    static FolderResult writeFolder(const QString &location, const ResourceRange &range,
        const QString &title, ResourceStore &store, const ActivityLoader &activity,
        const Context &context);

    // The same on a worker thread: call it on the GUI thread; the context is read there and
    // `done` is called there later (not when `receiver` is gone by then).
    static void exportEverything(const QString &location, const ResourceRange &range,
        const QString &title, ResourceStore &store, ActivityLoader activity, QObject *receiver,
        FolderCallback done);
};

} // namespace pellmora
