#include "Analytics/ResourceExporter.h"

#include "Analytics/ExportFiles.h"
#include "Analytics/ExportJSON.h"
#include "Analytics/ExportReport.h"
#include "Analytics/ExportTables.h"
#include "Analytics/ReportBuilder.h"
#include "Analytics/SessionSource.h"
#include "Core/AppInfo.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "Storage/ResourceStore.h"
#include "System/DataSpeeds.h"
#include "System/KernelStats.h"
#include "System/ThisComputer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pellmora {

namespace {

constexpr int64_t eventLimit = 100000;
constexpr int64_t worstLimit = 8;
constexpr int64_t worstStallMilliseconds = 200;
constexpr int64_t secondsPage = 5000;
// Application minutes are read a few hours at a time.
constexpr int64_t appMinutesPage = 360;

bool writeText(ExportDirectory &folder, const QString &name, const QByteArray &content, QStringList &files,
    std::optional<ExportError> &error)
{
    ExportError e;
    if (!folder.writeFile(name, content, &e)) {
        error = e;
        return false;
    }
    files << folder.filePath(name);
    return true;
}

// Reads the application minutes of a range a page ahead on a thread of its own, so the store's
// queue reads the next page while the caller writes the last one.
class AppMinuteReader {
public:
    AppMinuteReader(ResourceStore &store, const ResourceRange &range)
        : m_thread([this, &store, range] { run(store, range); })
    {
    }
    ~AppMinuteReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next page in order; empty at the end.
    std::vector<AppMinute> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pages.empty(); });
        std::vector<AppMinute> page = std::move(m_pages.front());
        m_pages.pop_front();
        m_changed.notify_all();
        return page;
    }

private:
    void run(ResourceStore &store, const ResourceRange &range)
    {
        std::optional<QDateTime> after;
        for (;;) {
            std::vector<AppMinute> page = store.appMinutes(range, after, appMinutesPage);
            const bool last = page.empty();
            if (!last)
                after = page.back().minute;
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_pages.size() < 2; });
            if (m_stop)
                return;
            m_pages.push_back(std::move(page));
            m_changed.notify_all();
            if (last)
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<AppMinute>> m_pages;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is ready
};

ExportTables::AppMeasures appMeasures(const ResourceExporter::Mac &mac)
{
    return {mac.appEnergy, mac.appWakeups};
}

ExportTables::SystemMeasures systemMeasures(const ResourceExporter::Mac &mac)
{
    return {mac.ramTraffic, mac.efficiencyCores > 0};
}

template <class Row, class Write>
QByteArray table(const char *header, const std::vector<Row> &rows, const QTimeZone &zone, Write write)
{
    ExportFormat::IsoWriter iso(zone);
    QByteArray out(header);
    for (const Row &row : rows)
        write(out, row, iso);
    return out;
}

std::optional<int64_t> streamSeconds(ExportDirectory &folder, const QString &name, const ResourceRange &range,
    ResourceStore &store, const QTimeZone &zone, ExportTables::SystemMeasures measured, ExportError *error)
{
    auto file = folder.open(name, error);
    if (!file)
        return std::nullopt;
    ExportFormat::IsoWriter iso(zone);
    file->write(QByteArray(ExportTables::secondsHeader));
    int64_t count = 0;
    std::optional<QDateTime> cursor;
    QByteArray text;
    for (;;) {
        const std::vector<SystemSecond> page = store.seconds(range, cursor, secondsPage);
        if (page.empty())
            break;
        text.clear();
        text.reserve(qsizetype(page.size()) * 140);
        for (const SystemSecond &s : page)
            ExportTables::secondRow(text, s, iso, measured);
        if (!file->write(text))
            break;
        count += int64_t(page.size());
        cursor = page.back().at;
        if (int64_t(page.size()) < secondsPage)
            break;
    }
    if (!file->commit()) {
        if (error && file->error())
            *error = *file->error();
        return std::nullopt;
    }
    return count;
}

// "apps-minutes.csv" straight from the store, handing each page to the JSON document as well;
// the number of rows, or none on a write error.
std::optional<int64_t> streamAppMinutes(ExportDirectory &folder, const QString &name, const ResourceRange &range,
    ResourceStore &store, const QTimeZone &zone, ExportTables::AppMeasures measured, ExportJSON::Document *document,
    ExportError *error)
{
    auto file = folder.open(name, error);
    if (!file)
        return std::nullopt;
    ExportFormat::IsoWriter iso(zone);
    file->write(QByteArray(ExportTables::appsHeader));
    int64_t count = 0;
    QByteArray text;
    AppMinuteReader reader(store, range);
    for (;;) {
        const std::vector<AppMinute> rows = reader.next();
        if (rows.empty())
            break;
        // The JSON text of the page is made on a second thread meanwhile.
        std::future<bool> json;
        if (document)
            json = std::async(std::launch::async, [document, &rows] { return document->appMinutes(rows); });
        text.clear();
        for (const AppMinute &a : rows)
            ExportTables::appRow(text, a, iso, measured);
        count += int64_t(rows.size());
        const bool written = file->write(text);
        if (json.valid())
            json.get();
        if (!written)
            break;
    }
    if (!file->commit()) {
        if (error && file->error())
            *error = *file->error();
        return std::nullopt;
    }
    return count;
}

} // namespace

// ---- Mac ----

ResourceExporter::Mac ResourceExporter::Mac::current()
{
    Mac mac;
    mac.chip = QString::fromStdString(KernelStats::chipName());
    mac.memoryGB = int64_t(ThisComputer::memoryGiB());
    mac.efficiencyCores = KernelStats::efficiencyCores();
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    mac.performanceCores = (online > 0 ? int64_t(online) : 0) - mac.efficiencyCores;
    mac.macOS = ThisComputer::systemNameAndVersion();
    mac.ramTraffic = MemoryTraffic::create() != nullptr;
    return mac;
}

// ---- Iso ----

ResourceExporter::Iso::Iso(QTimeZone zone)
    : m_zone(std::move(zone))
    , m_writer(m_zone)
{
}

QString ResourceExporter::Iso::string(const QDateTime &moment) const
{
    std::lock_guard lock(m_mutex);
    return QString::fromLatin1(m_writer.text(moment));
}

const ResourceExporter::Iso &ResourceExporter::iso()
{
    static const Iso shared(QTimeZone::systemTimeZone());
    return shared;
}

// ---- Context and settings ----

ResourceExporter::Context ResourceExporter::Context::current()
{
    return current(Settings::shared().boolean(QString::fromLatin1(SettingsKey::optimizerEnabled)));
}

ResourceExporter::Context ResourceExporter::Context::current(bool optimizerEnabled)
{
    Context c;
    c.mac = Mac::current();
    c.settings = settingsDictionary();
    c.optimizerEnabled = optimizerEnabled;
    c.version = AppInfo::version();
    c.ramTopSpeed = RAMSpeed::topSpeed();
    c.speedTest = SSDSpeedTest::saved();
    c.now = QDateTime::currentDateTime();
    c.locale = QLocale();
    c.zone = QTimeZone::systemTimeZone();
    c.isoZone = iso().zone();
    return c;
}

nlohmann::json ResourceExporter::settingsDictionary()
{
    return settingsDictionary(Settings::shared());
}

nlohmann::json ResourceExporter::settingsDictionary(const Settings &settings)
{
    auto parsed = [&settings](const char *key) -> nlohmann::json {
        const QVariant value = settings.value(QString::fromLatin1(key));
        QByteArray data;
        if (value.typeId() == QMetaType::QByteArray)
            data = value.toByteArray();
        else if (value.typeId() == QMetaType::QString)
            data = value.toString().toUtf8();
        if (data.isEmpty())
            return nullptr;
        nlohmann::json json = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
        return json.is_discarded() ? nlohmann::json(nullptr) : json;
    };
    auto flag = [&settings](const char *key) { return settings.boolean(QString::fromLatin1(key)); };
    auto number = [&settings](const char *key) { return settings.integer(QString::fromLatin1(key)); };
    nlohmann::json d = nlohmann::json::object();
    d["optimization_on"] = flag(SettingsKey::optimizerEnabled);
    d["tuning"] = parsed(SettingsKey::optimizerTuning);
    d["rules"] = parsed(SettingsKey::optimizerRules);
    d["memory_alerts"] = flag(SettingsKey::optimizerMemoryAlerts);
    d["runaway_alerts"] = flag(SettingsKey::optimizerRunawayAlerts);
    d["log_days"] = number(SettingsKey::resourceLogDays);
    d["detail_every_seconds"] = number(SettingsKey::resourceDetail);
    d["detail_days"] = number(SettingsKey::resourceDetailDays);
    return d;
}

QString ResourceExporter::settingsText(const nlohmann::json &settings)
{
    if (!settings.is_object())
        return QStringLiteral("{}");
    return QString::fromUtf8(ExportJSON::pretty(settings));
}

QString ResourceExporter::percent(int64_t part, int64_t total)
{
    if (total < 1)
        return QStringLiteral("0%");
    return QString::number(ExportFormat::roundHalfAway(double(part) / double(total) * 100.0)) + u'%';
}

// ---- Snapshot ----

ResourceExporter::Snapshot ResourceExporter::load(const ResourceRange &range, const QString &title,
    ResourceStore &store, bool withAppMinutes)
{
    Snapshot s;
    s.interval = range;
    s.title = title;
    s.secondsLogged = store.secondsCount(range);
    s.system = store.systemMinutes(range);
    if (withAppMinutes)
        s.apps = store.appMinutes(range);
    s.summaries = store.appSummaries(range);
    s.events = store.events(range, eventLimit);
    std::reverse(s.events.begin(), s.events.end());
    s.hours = store.hourProfiles(range);
    if (s.secondsLogged >= 1) {
        for (SystemSecond &second : store.worstSeconds(range, ResourceStore::MomentOrder::lag, worstLimit)) {
            if (second.lagMilliseconds >= worstStallMilliseconds)
                s.worstStalls.push_back(std::move(second));
        }
        s.worstSSD = store.worstSeconds(range, ResourceStore::MomentOrder::ssd, worstLimit);
        s.worstRAM = store.worstSeconds(range, ResourceStore::MomentOrder::ram, worstLimit);
    }
    s.configs = store.configGroups(range);
    return s;
}

// ---- CSV ----

QString ResourceExporter::escape(const QString &field)
{
    QByteArray out;
    ExportFormat::csvField(out, field);
    return QString::fromUtf8(out);
}

QByteArray ResourceExporter::systemCSV(const Snapshot &snapshot)
{
    const ExportTables::SystemMeasures measured = systemMeasures(Mac::current());
    return table(ExportTables::systemHeader, snapshot.system, iso().zone(),
        [measured](QByteArray &out, const SystemMinute &m, ExportFormat::IsoWriter &w) { ExportTables::systemRow(out, m, w, measured); });
}

QByteArray ResourceExporter::appsCSV(const Snapshot &snapshot)
{
    const ExportTables::AppMeasures measured = appMeasures(Mac::current());
    return table(ExportTables::appsHeader, snapshot.apps, iso().zone(),
        [measured](QByteArray &out, const AppMinute &a, ExportFormat::IsoWriter &w) { ExportTables::appRow(out, a, w, measured); });
}

QByteArray ResourceExporter::eventsCSV(const Snapshot &snapshot)
{
    return table(ExportTables::eventsHeader, snapshot.events, iso().zone(), ExportTables::eventRow);
}

QByteArray ResourceExporter::impactCSV(const Snapshot &snapshot)
{
    return table(ExportTables::impactHeader, snapshot.configs, iso().zone(), ExportTables::impactRow);
}

QByteArray ResourceExporter::activityCSV(const std::vector<ClassifiedSession> &sessions)
{
    return table(ExportTables::activityHeader, sessions, iso().zone(), ExportTables::activityRow);
}

std::optional<int64_t> ResourceExporter::writeSecondsCSV(const QString &path, const ResourceRange &range,
    ResourceStore &store, ExportError *error)
{
    auto folder = ExportDirectory::parentOf(path, error);
    if (!folder)
        return std::nullopt;
    return streamSeconds(*folder, QFileInfo(path).fileName(), range, store, iso().zone(),
        systemMeasures(Mac::current()), error);
}

bool ResourceExporter::writeFile(const QString &path, const QByteArray &content, ExportError *error)
{
    auto folder = ExportDirectory::parentOf(path, error);
    return folder && folder->writeFile(QFileInfo(path).fileName(), content, error);
}

// ---- JSON, report, README ----

QByteArray ResourceExporter::json(const Snapshot &snapshot)
{
    return json(snapshot, Context::current());
}

QByteArray ResourceExporter::json(const Snapshot &snapshot, const Context &context)
{
    QByteArray out;
    ExportJSON::write(snapshot, context, [&out](const QByteArray &chunk) {
        out.append(chunk);
        return true;
    });
    return out;
}

QString ResourceExporter::report(const Snapshot &snapshot)
{
    return report(snapshot, Context::current());
}

QString ResourceExporter::report(const Snapshot &snapshot, const Context &context)
{
    return ExportReport::report(snapshot, context);
}

QString ResourceExporter::readme(const Snapshot &snapshot, const QString &settings, int64_t sessions)
{
    return readme(snapshot, settings, sessions, Context::current());
}

QString ResourceExporter::readme(const Snapshot &snapshot, const QString &settings, int64_t sessions,
    const Context &context)
{
    return ExportReport::readme(snapshot, settings, sessions, int64_t(snapshot.apps.size()), context);
}

ActivityLoader ResourceExporter::activityFrom(std::shared_ptr<SessionSource> source)
{
    if (!source)
        source = std::make_shared<MonitorSessionSource>();
    return [source](const ResourceRange &range) {
        const Timestamp from = Timestamp::fromDateTime(range.start);
        const Timestamp to = Timestamp::fromDateTime(range.end);
        const QList<ActivitySession> sessions = source->sessions(from, to);
        ActivityReport report = ReportBuilder::build(sessions, DateInterval {from, to}, CalendarUnit::day,
            Calendar::current());
        return ActivitySessions {{report.sessions.begin(), report.sessions.end()},
                                 {report.alongsideSessions.begin(), report.alongsideSessions.end()}};
    };
}

std::vector<ClassifiedSession> ResourceExporter::activityRows(ActivitySessions sessions)
{
    std::vector<ClassifiedSession> rows = std::move(sessions.focus);
    rows.insert(rows.end(), std::make_move_iterator(sessions.alongside.begin()),
        std::make_move_iterator(sessions.alongside.end()));
    std::stable_sort(rows.begin(), rows.end(),
        [](const ClassifiedSession &a, const ClassifiedSession &b) { return a.start < b.start; });
    return rows;
}

// ---- the export folder ----

QString ResourceExporter::folderName(const ResourceRange &range)
{
    return QStringLiteral("pellmora-%1-to-%2").arg(ExportFormat::localDay(range.start), ExportFormat::localDay(range.end));
}

ResourceExporter::FolderResult ResourceExporter::writeFolder(const QString &location, const ResourceRange &range,
    const QString &title, ResourceStore &store, const ActivityLoader &activity, const Context &context)
{
    FolderResult result;
    ExportError error;
    auto folder = ExportDirectory::create(location, folderName(range), &error);
    if (!folder) {
        result.error = error;
        return result;
    }
    const Snapshot snapshot = load(range, title, store, false);
    const QTimeZone &zone = context.isoZone;
    QStringList &files = result.files;

    if (!writeText(*folder, QStringLiteral("report.md"), ExportReport::report(snapshot, context).toUtf8(), files,
            result.error)
        || !writeText(*folder, QStringLiteral("system-minutes.csv"),
            table(ExportTables::systemHeader, snapshot.system, zone,
                [measured = systemMeasures(context.mac)](QByteArray &out, const SystemMinute &m,
                    ExportFormat::IsoWriter &w) { ExportTables::systemRow(out, m, w, measured); }),
            files, result.error))
        return result;

    // "data.json" is opened now: its first member, the application minutes, is written in the same
    // pass over the store as "apps-minutes.csv". A failure to open it counts at its own turn.
    const QString jsonName = QStringLiteral("data.json");
    ExportError jsonError;
    auto json = folder->open(jsonName, &jsonError);
    std::unique_ptr<ExportJSON::Document> document;
    if (json)
        document = std::make_unique<ExportJSON::Document>(
            context, [&json](const QByteArray &chunk) { return json->write(chunk); }, true);

    const QString appsName = QStringLiteral("apps-minutes.csv");
    const std::optional<int64_t> appRows
        = streamAppMinutes(*folder, appsName, range, store, zone, appMeasures(context.mac), document.get(), &error);
    if (!appRows) {
        result.error = error;
        return result;
    }
    files << folder->filePath(appsName);

    if (!writeText(*folder, QStringLiteral("events.csv"),
            table(ExportTables::eventsHeader, snapshot.events, zone, ExportTables::eventRow), files, result.error)
        || !writeText(*folder, QStringLiteral("optimization-impact.csv"),
            table(ExportTables::impactHeader, snapshot.configs, zone, ExportTables::impactRow), files, result.error))
        return result;

    const QString secondsName = QStringLiteral("seconds.csv");
    if (!streamSeconds(*folder, secondsName, range, store, zone, systemMeasures(context.mac), &error)) {
        result.error = error;
        return result;
    }
    files << folder->filePath(secondsName);

    const std::vector<ClassifiedSession> sessions = activityRows(activity ? activity(range) : ActivitySessions());
    if (!writeText(*folder, QStringLiteral("activity-sessions.csv"),
            table(ExportTables::activityHeader, sessions, zone, ExportTables::activityRow), files, result.error))
        return result;

    if (!json) {
        result.error = jsonError;
        return result;
    }
    document->finish(snapshot);
    if (!json->commit()) {
        result.error = json->error();
        return result;
    }
    files << folder->filePath(jsonName);

    const QString databaseName = QStringLiteral("resources.sqlite");
    if (folder->copyDatabase(store, databaseName))
        files << folder->filePath(databaseName);

    const QString readmeText = ExportReport::readme(snapshot, settingsText(context.settings),
        int64_t(sessions.size()), *appRows, context);
    writeText(*folder, QStringLiteral("README.txt"), readmeText.toUtf8(), files, result.error);
    return result;
}

void ResourceExporter::exportEverything(const QString &location, const ResourceRange &range, const QString &title,
    ResourceStore &store, ActivityLoader activity, QObject *receiver, FolderCallback done)
{
    const Context context = Context::current();
    QPointer<QObject> guard(receiver);
    const bool watched = receiver != nullptr;
    QThreadPool::globalInstance()->start(
        [location, range, title, &store, activity = std::move(activity), guard, watched, done = std::move(done),
            context] {
            FolderResult result = writeFolder(location, range, title, store, activity, context);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, watched, done, result = std::move(result)] {
                    if (!watched || guard)
                        done(result);
                },
                Qt::QueuedConnection);
        });
}

} // namespace pellmora
