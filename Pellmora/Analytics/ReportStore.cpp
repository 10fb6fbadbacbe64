#include "Analytics/ReportStore.h"

#include "Platform/LocaleDates.h"
#include "Platform/Memory.h"
#include "Platform/WholeSecondTimer.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <tuple>
#include <utility>

namespace pellmora {

QString rawValue(RangeMode mode)
{
    switch (mode) {
    case RangeMode::day: return QStringLiteral("day");
    case RangeMode::week: return QStringLiteral("week");
    case RangeMode::month: return QStringLiteral("month");
    }
    return {};
}

std::optional<RangeMode> rangeModeFromRaw(const QString &raw)
{
    for (RangeMode m : allRangeModes)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

CalendarUnit component(RangeMode mode)
{
    switch (mode) {
    case RangeMode::day: return CalendarUnit::day;
    case RangeMode::week: return CalendarUnit::weekOfYear;
    case RangeMode::month: return CalendarUnit::month;
    }
    return CalendarUnit::day;
}

CalendarUnit granularity(RangeMode mode)
{
    return mode == RangeMode::day ? CalendarUnit::hour : CalendarUnit::day;
}

namespace {
// Sessions from which a report's build leaves enough behind to hand back.
constexpr size_t kStoreBigReportSessions = 50000;

// A report that holds this many sessions goes to a worker when its last holder lets go of it (the
// store, a page that took it, a worker still reading it), and what it held goes back to the
// system: freed on the window thread, a month's report takes a while, and the allocator would
// keep its hundreds of megabytes for as long as the program runs.
std::shared_ptr<const ActivityReport> shareReport(ActivityReport &&report)
{
    if (report.sessions.size() + report.alongsideSessions.size() < kStoreBigReportSessions)
        return std::make_shared<const ActivityReport>(std::move(report));
    return std::shared_ptr<const ActivityReport>(new ActivityReport(std::move(report)), [](const ActivityReport *r) {
        const QCoreApplication *app = QCoreApplication::instance();
        QThreadPool *pool = app && QThread::currentThread() == app->thread() ? QThreadPool::globalInstance() : nullptr;
        if (pool) {
            pool->start([r] {
                delete r;
                memory::releaseFreed();
            });
            return;
        }
        delete r;
        memory::releaseFreed();
    });
}

} // namespace

DateInterval interval(RangeMode mode, Timestamp t, const Calendar &calendar)
{
    if (auto period = calendar.dateInterval(component(mode), t))
        return *period;
    const Timestamp start = calendar.startOfDay(t);
    return DateInterval { start, start + 86400.0 };
}

ReportStore::ReportStore(RangeMode mode, bool followsNow, std::shared_ptr<SessionSource> source,
                         Environment environment, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_followsNow(followsNow)
    , m_source(std::move(source))
    , m_classification(environment.classification ? std::move(environment.classification)
                                                   : [] { return Classification::current(); })
    , m_now(environment.now ? std::move(environment.now) : [] { return Timestamp::now(); })
    , m_calendar(environment.calendar ? std::move(environment.calendar) : [] { return Calendar::current(); })
    , m_alive(std::make_shared<ReportStore *>(this))
{
    m_anchor = now();
    m_report = std::make_shared<const ActivityReport>(
        ActivityReport::empty(interval(m_mode, m_anchor, calendar()), granularity(m_mode)));
}

ReportStore::~ReportStore()
{
    *m_alive = nullptr;
}

void ReportStore::setMode(RangeMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    reload();
}

void ReportStore::setAnchor(Timestamp anchor)
{
    const Calendar cal = calendar();
    const DateInterval before = interval(m_mode, m_anchor, cal);
    const bool changed = anchor != m_anchor;
    m_anchor = anchor;
    if (changed)
        Q_EMIT anchorChanged();
    if (interval(m_mode, anchor, cal) != before)
        reload();
}

DateInterval ReportStore::period() const
{
    return interval(m_mode, m_anchor, calendar());
}

bool ReportStore::isCurrent() const
{
    return period().contains(now());
}

void ReportStore::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ReportStore::setMakesTimeline(bool makes)
{
    if (makes == m_makesTimeline)
        return;
    m_makesTimeline = makes;
    const auto sessions = [](const ActivityReport &r) { return r.sessions.size() + r.alongsideSessions.size(); };
    if (makes || !m_report || sessions(*m_report) < kStoreBigReportSessions || !m_report->blocks.isMade())
        return;
    // The same report, its sessions shared, its timeline left to be made when read; the old one
    // goes to a worker once the timeline page lets go of it. Nothing changed for the pages.
    ActivityReport copy = *m_report;
    copy.blocks = TimelineBlocks::of(copy.sessions, copy.alongsideSessions);
    m_report = shareReport(std::move(copy));
}

void ReportStore::setKeepsSessions(bool keeps)
{
    if (keeps == m_keepsSessions)
        return;
    m_keepsSessions = keeps;
    // The newest load, or else the report shown, decides whether the sessions will be there.
    if (keeps && (m_isLoading ? !m_loadKeepsSessions : m_report && !m_report->hasSessions))
        reload();
}

void ReportStore::reload()
{
    load(false);
}

void ReportStore::reloadIfChanged()
{
    load(true);
}

void ReportStore::load(bool skipUnchanged)
{
    if (m_followsNow && !isCurrent()) {
        setAnchor(now()); // another period, so this reloads
        return;
    }
    const Calendar cal = calendar();
    const DateInterval span = interval(m_mode, m_anchor, cal);
    const CalendarUnit unit = granularity(m_mode);
    const quint64 generation = ++m_generation; // supersedes any load still running
    setLoading(true);
    // The report shown covers this very period and mode: its stamp may spare the build.
    std::optional<quint64> known;
    const bool keepsSessions = loadsSessions();
    m_loadKeepsSessions = keepsSessions;
    if (skipUnchanged && m_report && m_report->interval == span && m_report->granularity == unit
        && (m_report->hasSessions || !keepsSessions))
        known = m_reportStamp;

    // Categories and rules are copied here, on the GUI thread, so that the shared objects behind
    // them are never first made on a worker.
    const Classification classification = m_classification();
    std::weak_ptr<ReportStore *> alive = m_alive;
    auto source = m_source;
    const bool makesTimeline = m_makesTimeline;
    const Timestamp present = now();
    QThreadPool::globalInstance()->start([alive, source, classification, span, unit, cal, generation, known,
                                          makesTimeline, keepsSessions, present] {
        // Read before the sessions, so a change in between makes the next stamp differ.
        std::optional<quint64> stamp = source ? source->changeStamp(span.start, span.end) : std::nullopt;
        QCoreApplication *app = QCoreApplication::instance();
        if (known && stamp == known) {
            if (app)
                QMetaObject::invokeMethod(
                    app,
                    [alive, generation] {
                        const auto store = alive.lock();
                        if (store && *store)
                            (*store)->keep(generation);
                    },
                    Qt::QueuedConnection);
            return;
        }
        // Rows are classified as they are read: no list of the period's sessions is made.
        // Every figure counts rows up to now at most, here where they are read for all of them.
        bool runsPastNow = false;
        const auto build = [&](bool keeps) {
            ReportBuilder::Stream stream(span, unit, cal, classification, keeps);
            stream.countUntil(present);
            if (source)
                source->read(span.start, span.end, stream);
            runsPastNow = stream.runsPastNow();
            return std::make_pair(shareReport(stream.finish()), stream.taken());
        };
        std::shared_ptr<const ActivityReport> report;
        size_t taken = 0;
        if (!keepsSessions) {
            try {
                std::tie(report, taken) = build(false);
            } catch (const ReportBuilder::OutOfOrder &) {
                // Sessions stored far from the order of their start (an imported history): a
                // summary cannot place them, the full build sorts them.
            }
        }
        if (!report)
            std::tie(report, taken) = build(true);
        // A row cut at now counts for more at the next refresh, though the stored rows are the
        // same: no stamp, so that refresh builds again.
        if (runsPastNow)
            stamp.reset();
        if (makesTimeline)
            report->blocks.make();
        // What the build used for a while and freed goes back to the system before the page
        // takes the report, rather than stay resident beside it.
        if (taken >= kStoreBigReportSessions)
            memory::releaseFreed();
        // While the application shuts down there is no GUI thread left to publish on.
        app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [alive, generation, report = std::move(report), stamp]() mutable {
                const auto store = alive.lock();
                if (store && *store)
                    (*store)->publish(generation, std::move(report), stamp);
            },
            Qt::QueuedConnection);
    });
}

void ReportStore::publish(quint64 generation, std::shared_ptr<const ActivityReport> report,
                          std::optional<quint64> stamp)
{
    if (generation != m_generation)
        return; // a newer load replaced this one
    // Freeing a month's report takes a while; let a worker drop the old one. A big one gives what
    // it held back to the system as it goes (shareReport), and a big build did so before this.
    std::shared_ptr<const ActivityReport> old = std::exchange(m_report, std::move(report));
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    m_reportStamp = stamp;
    m_lastLoaded = now();
    Q_EMIT reportChanged();
    setLoading(false);
}

void ReportStore::keep(quint64 generation)
{
    if (generation != m_generation)
        return;
    ++m_unchangedLoads;
    m_lastLoaded = now();
    setLoading(false);
}

void ReportStore::step(int n)
{
    const Calendar cal = calendar();
    auto moved = cal.adding(component(m_mode), n, m_anchor);
    if (!moved)
        return;
    const Timestamp present = now();
    setAnchor(*moved > present ? present : *moved);
}

void ReportStore::startAutoRefresh(double seconds)
{
    m_timer = std::make_unique<QTimer>();
    // A coarse timer lets the system group wake-ups; whole seconds fire on the second.
    setWholeSecondInterval(*m_timer, int(std::max(1.0, std::round(seconds * 1000))));
    connect(m_timer.get(), &QTimer::timeout, this, &ReportStore::autoRefreshTick);
    m_timer->start();
}

void ReportStore::stopAutoRefresh()
{
    m_timer.reset();
}

void ReportStore::autoRefreshTick()
{
    if (!m_isOnScreen)
        return;
    if (!m_followsNow && !isCurrent())
        return; // a past period never changes by itself
    const double minimumAge = m_mode == RangeMode::day ? 0 : 60;
    if (!m_lastLoaded || now() - *m_lastLoaded >= minimumAge)
        reloadIfChanged();
}

QString ReportStore::title() const
{
    const Calendar cal = calendar();
    const Timestamp present = now();
    const auto text = [&](Timestamp t, const char *skeleton) {
        return LocaleDates::format(cal.local(t), QString::fromLatin1(skeleton), QLocale(), cal.timeZone());
    };
    switch (m_mode) {
    case RangeMode::day:
        if (cal.isDateInToday(m_anchor, present))
            return QStringLiteral("Today");
        if (cal.isDateInYesterday(m_anchor, present))
            return QStringLiteral("Yesterday");
        return text(m_anchor, "EEEEdMMMM");
    case RangeMode::week:
        if (isCurrent())
            return QStringLiteral("This Week");
        return QStringLiteral("Week of ") + text(period().start, "dMMM");
    case RangeMode::month:
        if (isCurrent())
            return QStringLiteral("This Month");
        return text(m_anchor, "yMMMM");
    }
    return {};
}

QString ReportStore::subtitle() const
{
    const Calendar cal = calendar();
    const auto text = [&](Timestamp t, const char *skeleton) {
        return LocaleDates::format(cal.local(t), QString::fromLatin1(skeleton), QLocale(), cal.timeZone());
    };
    if (m_mode == RangeMode::day)
        return text(m_anchor, "EEEEdMMMMy");
    const DateInterval p = period();
    // One second before the end names the period's last day, not the next one's first.
    return text(p.start, "dMMM") + QStringLiteral(" \u2013 ") + text(p.end - 1.0, "dMMMy");
}

} // namespace pellmora
