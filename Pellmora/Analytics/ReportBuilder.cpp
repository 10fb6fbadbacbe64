#include "Analytics/ReportBuilder.h"

#include "Analytics/ReportBuilding.h"

namespace pellmora {

namespace reportbuild {

namespace {
const QString untitledWindow = QStringLiteral("Untitled window");
} // namespace

Builder::Builder(DateInterval interval, CalendarUnit granularity, const Calendar &calendar,
                 const Classification &classification, bool keepsSessions)
    : m_interval(interval)
    , m_granularity(granularity)
    , m_calendar(calendar)
    , m_classification(classification)
    , m_keepsSessions(keepsSessions)
{
    m_untitled = m_pool.intern(untitledWindow);
    for (SessionKind kind : allSessionKinds) {
        m_kindDigits[size_t(rawValue(kind))] = m_pool.intern(QString::number(rawValue(kind)));
        m_kindLabels[size_t(rawValue(kind))] = m_pool.intern(label(kind));
    }
}

ActivityReport Builder::run(std::span<const ActivitySession> input)
{
    const auto focusCount = std::count_if(input.begin(), input.end(),
                                          [](const ActivitySession &s) { return s.kind == SessionKind::focus; });
    reserveLarge(m_focus, size_t(focusCount));
    reserveLarge(m_alongside, input.size() - size_t(focusCount));
    for (const auto &s : input)
        take(s);
    return finish();
}

ActivityReport Builder::finish()
{
    if (m_taken == 0) {
        ActivityReport r = ActivityReport::empty(m_interval, m_granularity);
        r.hasSessions = m_keepsSessions;
        return r;
    }
    // Stored sessions come in order of start; sort only when they do not.
    sortByStart(m_focus);
    sortByStart(m_alongside);
    while (!m_window.empty())
        walkEarliest();
    for (size_t i = 0; i < m_focus.size(); ++i)
        focus(m_focus[i], i > 0 ? &m_focus[i - 1] : nullptr);
    if (!m_focus.empty())
        m_firstFocusStart = m_focus.front().start;
    for (size_t i = 0; i < m_alongside.size(); ++i)
        alongside(m_alongside[i]);
    return assemble();
}

} // namespace reportbuild

namespace ReportBuilder {

ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar)
{
    return build(sessions, interval, granularity, calendar, Classification::current());
}

ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar, const Classification &classification)
{
    return reportbuild::Builder(interval, granularity, calendar, classification).run(sessions);
}

Stream::Stream(DateInterval interval, CalendarUnit granularity, const Calendar &calendar,
               Classification classification, bool keepsSessions)
    : m_classification(std::move(classification))
    , m_builder(std::make_unique<reportbuild::Builder>(interval, granularity, calendar, m_classification,
                                                       keepsSessions))
{
}

Stream::~Stream() = default;

void Stream::add(const ActivitySession &session)
{
    m_builder->take(session);
}

void Stream::add(const StoredSessionRow &row)
{
    m_builder->take(row);
}

void Stream::expect(qint64 sessions)
{
    m_builder->expect(size_t(std::max<qint64>(sessions, 0)));
}

void Stream::countUntil(Timestamp now)
{
    m_builder->countUntil(now.secondsSince1970());
}

bool Stream::runsPastNow() const
{
    return m_builder->runsPastNow();
}

ActivityReport Stream::finish()
{
    return m_builder->finish();
}

size_t Stream::taken() const
{
    return m_builder->taken();
}

std::vector<SimpleBucket> buckets(const std::vector<ClassifiedSession> &sessions, CalendarUnit granularity,
                                  const Calendar &calendar)
{
    return buckets(SessionList(sessions), granularity, calendar);
}

std::vector<SimpleBucket> buckets(const SessionList &sessions, CalendarUnit granularity, const Calendar &calendar)
{
    const Calendar own = calendar;
    std::map<double, double> seconds;
    for (size_t i = 0; i < sessions.size(); ++i)
        reportbuild::splitByPeriod(sessions.start(i), sessions.end(i), granularity, own,
                                   [&](Timestamp start, double piece) { seconds[start.secondsSince1970()] += piece; });
    std::vector<SimpleBucket> out;
    out.reserve(seconds.size());
    for (const auto &[start, duration] : seconds)
        out.push_back(SimpleBucket { Timestamp::fromSecondsSince1970(start), duration });
    return out;
}

} // namespace ReportBuilder

} // namespace pellmora
