#include "Analytics/Report.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace pellmora {

// ---- Calendar ------------------------------------------------------------------------------

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

qint64 msecs(Timestamp t)
{
    return qint64(std::floor(t.secondsSince1970() * 1000.0));
}

Timestamp fromMsecs(qint64 ms)
{
    return Timestamp::fromSecondsSince1970(double(ms) / 1000.0);
}

Timestamp fromDateTime(const QDateTime &dt)
{
    return fromMsecs(dt.toMSecsSinceEpoch());
}

} // namespace

Calendar::Calendar(QTimeZone zone, Qt::DayOfWeek firstWeekday)
    : m_zone(zone.isValid() ? std::move(zone) : QTimeZone::utc())
    , m_firstWeekday(firstWeekday)
{
}

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek());
}

QDateTime Calendar::local(Timestamp t) const
{
    return QDateTime::fromMSecsSinceEpoch(msecs(t), m_zone);
}

const Calendar::Span &Calendar::offsetSpan(Timestamp t) const
{
    if (m_span.valid && m_span.start <= t && t < m_span.end)
        return m_span;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs(t), QTimeZone::utc());
    Span span;
    span.offset = m_zone.offsetFromUtc(at);
    span.start = Timestamp::fromSecondsSince1970(-infinity);
    span.end = Timestamp::fromSecondsSince1970(infinity);
    if (m_zone.hasTransitions()) {
        // The transition at t itself (if any) starts t's span, hence the millisecond.
        const auto previous = m_zone.previousTransition(at.addMSecs(1));
        if (previous.atUtc.isValid())
            span.start = fromDateTime(previous.atUtc);
        const auto next = m_zone.nextTransition(at);
        if (next.atUtc.isValid())
            span.end = fromDateTime(next.atUtc);
    }
    span.valid = true;
    m_span = span;
    return m_span;
}

std::optional<DateInterval> Calendar::dateInterval(CalendarUnit unit, Timestamp t) const
{
    if (!std::isfinite(t.secondsSince1970()))
        return std::nullopt;
    auto &cached = m_cached[int(unit)];
    if (cached && cached->start <= t && t < cached->end)
        return cached;
    cached = computeInterval(unit, t);
    return cached;
}

std::optional<DateInterval> Calendar::computeInterval(CalendarUnit unit, Timestamp t) const
{
    if (unit == CalendarUnit::hour) {
        const Span &span = offsetSpan(t);
        const double local = t.secondsSince1970() + span.offset;
        Timestamp start = Timestamp::fromSecondsSince1970(std::floor(local / 3600.0) * 3600.0 - span.offset);
        Timestamp end = start + 3600.0;
        // A shift by part of an hour cuts the hour at the change.
        if (start < span.start)
            start = span.start;
        if (end > span.end)
            end = span.end;
        return DateInterval { start, end };
    }
    const QDateTime lt = local(t);
    if (!lt.isValid())
        return std::nullopt;
    QDate first = lt.date();
    QDate next;
    switch (unit) {
    case CalendarUnit::day:
        next = first.addDays(1);
        break;
    case CalendarUnit::weekOfYear:
        first = first.addDays(-((first.dayOfWeek() - int(m_firstWeekday) + 7) % 7));
        next = first.addDays(7);
        break;
    case CalendarUnit::month:
        first = QDate(first.year(), first.month(), 1);
        next = first.addMonths(1);
        break;
    case CalendarUnit::hour:
        break;
    }
    const QDateTime a = first.startOfDay(m_zone);
    const QDateTime b = next.startOfDay(m_zone);
    if (!a.isValid() || !b.isValid())
        return std::nullopt;
    return DateInterval { fromDateTime(a), fromDateTime(b) };
}

Timestamp Calendar::startOfDay(Timestamp t) const
{
    if (auto day = dateInterval(CalendarUnit::day, t))
        return day->start;
    return t;
}

bool Calendar::isDateInToday(Timestamp t, Timestamp now) const
{
    return local(t).date() == local(now).date();
}

bool Calendar::isDateInYesterday(Timestamp t, Timestamp now) const
{
    return local(t).date() == local(now).date().addDays(-1);
}

std::optional<Timestamp> Calendar::adding(CalendarUnit unit, int n, Timestamp t) const
{
    if (unit == CalendarUnit::hour)
        return t + 3600.0 * n;
    const QDateTime lt = local(t);
    if (!lt.isValid())
        return std::nullopt;
    QDateTime moved;
    switch (unit) {
    case CalendarUnit::day: moved = lt.addDays(n); break;
    case CalendarUnit::weekOfYear: moved = lt.addDays(qint64(n) * 7); break;
    case CalendarUnit::month: moved = lt.addMonths(n); break;
    case CalendarUnit::hour: break;
    }
    if (!moved.isValid())
        return std::nullopt;
    // Keep the part below a millisecond that QDateTime drops.
    const double below = t.secondsSince1970() - double(msecs(t)) / 1000.0;
    return fromDateTime(moved) + below;
}

// ---- Equality and hashing ------------------------------------------------------------------

namespace {

bool same(const QString &a, const QString &b)
{
    return canonicallyEqual(a, b);
}

bool same(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return canonicallyEqual(a, b);
}

// Feeds fields in declaration order, consistently with the equalities above.
class Hasher {
public:
    explicit Hasher(size_t seed) : m_seed(seed) {}
    size_t value() const { return m_seed; }

    Hasher &add(size_t h)
    {
        m_seed ^= h + 0x9e3779b97f4a7c15ULL + (m_seed << 6) + (m_seed >> 2);
        return *this;
    }
    Hasher &text(const QString &s) { return add(canonicalHash(s)); }
    Hasher &text(const std::optional<QString> &s)
    {
        if (!s)
            return add(0);
        add(1);
        return text(*s);
    }
    Hasher &number(double d) { return add(::qHash(d + 0.0)); } // 0 and -0 alike
    Hasher &integer(qint64 i) { return add(::qHash(i)); }
    Hasher &time(Timestamp t) { return number(t.secondsSince1970()); }
    Hasher &category(ActivityCategory c) { return text(rawValue(c)); }
    Hasher &kind(SessionKind k) { return integer(rawValue(k)); }
    template <class T>
    Hasher &list(const T &items)
    {
        integer(qint64(items.size()));
        for (const auto &item : items)
            add(qHash(item));
        return *this;
    }

private:
    size_t m_seed;
};

} // namespace

bool operator==(const ClassifiedSession &a, const ClassifiedSession &b)
{
    return a.id == b.id && a.start == b.start && a.end == b.end && same(a.bundleID, b.bundleID)
        && same(a.appName, b.appName) && same(a.title, b.title) && same(a.url, b.url) && same(a.domain, b.domain)
        && same(a.project, b.project) && a.category == b.category && a.kind == b.kind;
}

// ---- SessionList

struct SessionList::Texts {
    std::vector<QString> texts;
    QHash<QString, quint32> index; // filled only as sessions are added one by one
    // Null texts keep a number of their own: a session keeps whichever it was given.
    quint32 nullText = absent;
};

SessionList::SessionList()
    : m_records(std::make_shared<std::vector<Record>>())
    , m_texts(std::make_shared<Texts>())
{
}

SessionList::SessionList(std::initializer_list<ClassifiedSession> sessions)
    : SessionList()
{
    for (const ClassifiedSession &s : sessions)
        push_back(s);
}

SessionList::SessionList(const std::vector<ClassifiedSession> &sessions)
    : SessionList()
{
    reserve(sessions.size());
    for (const ClassifiedSession &s : sessions)
        push_back(s);
}

SessionList::SessionList(std::vector<Record> records, std::shared_ptr<Texts> texts)
    : m_records(std::make_shared<std::vector<Record>>(std::move(records)))
    , m_begin(0)
    , m_end(m_records->size())
    , m_texts(std::move(texts))
{
}

std::shared_ptr<SessionList::Texts> SessionList::makeTexts(std::vector<QString> texts)
{
    auto out = std::make_shared<Texts>();
    out->texts = std::move(texts);
    for (size_t i = 0; i < out->texts.size(); ++i) {
        if (out->texts[i].isNull()) {
            out->nullText = quint32(i);
            break;
        }
    }
    return out;
}

ClassifiedSession SessionList::operator[](size_t i) const
{
    const Record &r = record(i);
    const auto optional = [this](quint32 n) { return n == absent ? std::nullopt : std::optional<QString>(text(n)); };
    return ClassifiedSession { r.id,
                              Timestamp::fromSecondsSince1970(r.start),
                              Timestamp::fromSecondsSince1970(r.end),
                              text(r.bundleID),
                              text(r.appName),
                              text(r.title),
                              optional(r.url),
                              optional(r.domain),
                              optional(r.project),
                              r.category,
                              r.kind };
}

const QString &SessionList::text(quint32 n) const
{
    return m_texts->texts[n];
}

void SessionList::detach()
{
    if (m_records.use_count() == 1 && m_begin == 0 && m_end == m_records->size())
        return;
    m_records = std::make_shared<std::vector<Record>>(m_records->begin() + qsizetype(m_begin),
                                                      m_records->begin() + qsizetype(m_end));
    m_begin = 0;
    m_end = m_records->size();
}

quint32 SessionList::intern(const QString &s)
{
    Texts &t = *m_texts;
    if (s.isNull()) {
        if (t.nullText == absent) {
            t.nullText = quint32(t.texts.size());
            t.texts.push_back(QString());
        }
        return t.nullText;
    }
    const auto found = t.index.constFind(s);
    if (found != t.index.constEnd())
        return *found;
    const auto n = quint32(t.texts.size());
    t.texts.push_back(s);
    t.index.insert(s, n);
    return n;
}

void SessionList::push_back(const ClassifiedSession &s)
{
    detach();
    m_records->push_back(Record { s.start.secondsSince1970(), s.end.secondsSince1970(), s.id, intern(s.bundleID),
                                  intern(s.appName), intern(s.title), intern(s.url), intern(s.domain),
                                  intern(s.project), s.category, s.kind });
    m_end = m_records->size();
}

void SessionList::append(const SessionList &other, size_t i)
{
    Q_ASSERT(sharesTexts(other));
    detach();
    m_records->push_back(other.record(i));
    m_end = m_records->size();
}

void SessionList::pop_back()
{
    detach();
    m_records->pop_back();
    m_end = m_records->size();
}

void SessionList::clear()
{
    m_records = std::make_shared<std::vector<Record>>();
    m_begin = m_end = 0;
}

void SessionList::reserve(size_t n)
{
    detach();
    m_records->reserve(n);
}

SessionList SessionList::slice(size_t from, size_t to) const
{
    SessionList out = *this;
    out.m_begin = m_begin + std::min(from, size());
    out.m_end = m_begin + std::clamp(to, from, size());
    return out;
}

bool operator==(const SessionList &a, const SessionList &b)
{
    return equalByPosition(a, b);
}

bool operator==(const UsageItem &a, const UsageItem &b)
{
    return same(a.id, b.id) && same(a.title, b.title) && same(a.subtitle, b.subtitle) && same(a.url, b.url)
        && a.duration == b.duration && a.count == b.count && a.lastSeen == b.lastSeen;
}

bool operator==(const AlongsideItem &a, const AlongsideItem &b)
{
    return same(a.id, b.id) && a.kind == b.kind && same(a.bundleID, b.bundleID) && same(a.appName, b.appName)
        && same(a.title, b.title) && same(a.url, b.url) && same(a.domain, b.domain) && a.duration == b.duration
        && a.lastSeen == b.lastSeen;
}

bool operator==(const AppUsage &a, const AppUsage &b)
{
    return same(a.bundleID, b.bundleID) && same(a.name, b.name) && a.category == b.category
        && a.duration == b.duration && a.alongside == b.alongside && a.visits == b.visits && a.items == b.items
        && a.alongsideItems == b.alongsideItems;
}

bool operator==(const DomainUsage &a, const DomainUsage &b)
{
    return same(a.domain, b.domain) && a.category == b.category && a.duration == b.duration
        && a.alongside == b.alongside && a.visits == b.visits && a.pages == b.pages;
}

bool operator==(const VideoUsage &a, const VideoUsage &b)
{
    return same(a.videoID, b.videoID) && same(a.title, b.title) && same(a.url, b.url) && a.duration == b.duration
        && a.alongside == b.alongside && a.views == b.views && a.isShort == b.isShort
        && a.firstWatched == b.firstWatched && a.lastWatched == b.lastWatched;
}

bool operator==(const ProjectUsage &a, const ProjectUsage &b)
{
    return same(a.name, b.name) && a.duration == b.duration && a.apps == b.apps && a.items == b.items
        && a.firstSeen == b.firstSeen && a.lastSeen == b.lastSeen;
}

TimelineEntries::TimelineEntries(const TimelineEntries &other)
{
    reserve(other.size());
    for (const TimelineEntry &e : other)
        push_back(e);
}

TimelineEntries::TimelineEntries(TimelineEntries &&other) noexcept
{
    *this = std::move(other);
}

TimelineEntries::TimelineEntries(std::vector<TimelineEntry> entries)
{
    reserve(entries.size());
    for (TimelineEntry &e : entries)
        push_back(std::move(e));
}

TimelineEntries::TimelineEntries(std::initializer_list<TimelineEntry> entries)
{
    reserve(entries.size());
    for (const TimelineEntry &e : entries)
        push_back(e);
}

TimelineEntries &TimelineEntries::operator=(const TimelineEntries &other)
{
    if (this != &other)
        *this = TimelineEntries(other);
    return *this;
}

TimelineEntries &TimelineEntries::operator=(TimelineEntries &&other) noexcept
{
    if (this == &other)
        return *this;
    clear();
    if (m_capacity > 1) {
        std::allocator<TimelineEntry>().deallocate(m_store.heap, m_capacity);
        m_capacity = 1;
    }
    if (other.m_capacity > 1) {
        m_store.heap = other.m_store.heap;
        m_capacity = other.m_capacity;
        m_size = other.m_size;
        other.m_capacity = 1;
        other.m_size = 0;
    } else if (other.m_size == 1) {
        std::construct_at(&m_store.one, std::move(other.m_store.one));
        m_size = 1;
        other.clear();
    }
    return *this;
}

TimelineEntries::~TimelineEntries()
{
    clear();
    if (m_capacity > 1)
        std::allocator<TimelineEntry>().deallocate(m_store.heap, m_capacity);
}

void TimelineEntries::reserve(size_t n)
{
    if (n <= m_capacity)
        return;
    if (n > std::numeric_limits<quint32>::max())
        throw std::length_error("TimelineEntries::reserve");
    TimelineEntry *moved = std::allocator<TimelineEntry>().allocate(n);
    TimelineEntry *old = data();
    for (quint32 i = 0; i < m_size; ++i) {
        std::construct_at(moved + i, std::move(old[i]));
        std::destroy_at(old + i);
    }
    if (m_capacity > 1)
        std::allocator<TimelineEntry>().deallocate(m_store.heap, m_capacity);
    m_store.heap = moved;
    m_capacity = quint32(n);
}

void TimelineEntries::push_back(TimelineEntry &&e)
{
    if (m_size == m_capacity)
        reserve(std::max<size_t>(2 * size_t(m_capacity), 2));
    std::construct_at(data() + m_size, std::move(e));
    ++m_size;
}

void TimelineEntries::clear()
{
    std::destroy_n(data(), m_size);
    m_size = 0;
}

bool operator==(const TimelineEntries &a, const TimelineEntries &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

const double &CategoryTimes::at(ActivityCategory c) const
{
    if (!contains(c))
        throw std::out_of_range("CategoryTimes::at");
    return m_seconds[size_t(c)];
}

bool operator==(const CategoryTimes &a, const CategoryTimes &b)
{
    if (a.m_present != b.m_present)
        return false;
    for (int i = a.next(0); i < CategoryTimes::slots; i = a.next(i + 1))
        if (!(a.m_seconds[size_t(i)] == b.m_seconds[size_t(i)]))
            return false;
    return true;
}

bool operator==(const TimelineEntry &a, const TimelineEntry &b)
{
    return a.id == b.id && a.start == b.start && a.end == b.end && a.active == b.active && same(a.title, b.title)
        && same(a.url, b.url) && same(a.domain, b.domain);
}

bool operator==(const TimelineBlock &a, const TimelineBlock &b)
{
    return a.id == b.id && same(a.bundleID, b.bundleID) && same(a.appName, b.appName) && a.start == b.start
        && a.end == b.end && a.active == b.active && a.entries == b.entries && a.categoryTimes == b.categoryTimes
        && a.kind == b.kind && a.category == b.category && same(a.headline, b.headline);
}

size_t qHash(const ClassifiedSession &v, size_t seed)
{
    return Hasher(seed).integer(v.id).time(v.start).time(v.end).text(v.bundleID).text(v.appName).text(v.title)
        .text(v.url).text(v.domain).text(v.project).category(v.category).kind(v.kind).value();
}

size_t qHash(const UsageItem &v, size_t seed)
{
    return Hasher(seed).text(v.id).text(v.title).text(v.subtitle).text(v.url).number(v.duration).integer(v.count)
        .time(v.lastSeen).value();
}

size_t qHash(const AlongsideItem &v, size_t seed)
{
    return Hasher(seed).text(v.id).kind(v.kind).text(v.bundleID).text(v.appName).text(v.title).text(v.url)
        .text(v.domain).number(v.duration).time(v.lastSeen).value();
}

size_t qHash(const AppUsage &v, size_t seed)
{
    return Hasher(seed).text(v.bundleID).text(v.name).category(v.category).number(v.duration).number(v.alongside)
        .integer(v.visits).list(v.items).list(v.alongsideItems).value();
}

size_t qHash(const DomainUsage &v, size_t seed)
{
    return Hasher(seed).text(v.domain).category(v.category).number(v.duration).number(v.alongside)
        .integer(v.visits).list(v.pages).value();
}

size_t qHash(const VideoUsage &v, size_t seed)
{
    return Hasher(seed).text(v.videoID).text(v.title).text(v.url).number(v.duration).number(v.alongside)
        .integer(v.views).integer(v.isShort).time(v.firstWatched).time(v.lastWatched).value();
}

size_t qHash(const ProjectUsage &v, size_t seed)
{
    return Hasher(seed).text(v.name).number(v.duration).list(v.apps).list(v.items).time(v.firstSeen)
        .time(v.lastSeen).value();
}

size_t qHash(const CategoryUsage &v, size_t seed)
{
    return Hasher(seed).category(v.category).number(v.duration).value();
}

size_t qHash(const TimeBucket &v, size_t seed)
{
    return Hasher(seed).time(v.start).category(v.category).number(v.duration).value();
}

size_t qHash(const SimpleBucket &v, size_t seed)
{
    return Hasher(seed).time(v.start).number(v.duration).value();
}

size_t qHash(const TimelineEntry &v, size_t seed)
{
    return Hasher(seed).integer(v.id).time(v.start).time(v.end).number(v.active).text(v.title).text(v.url)
        .text(v.domain).value();
}

size_t qHash(const TimelineBlock &v, size_t seed)
{
    Hasher h(seed);
    h.integer(v.id).text(v.bundleID).text(v.appName).time(v.start).time(v.end).number(v.active).list(v.entries);
    // std::map walks its entries in key order, so equal maps feed equal sequences.
    h.integer(qint64(v.categoryTimes.size()));
    for (const auto &[category, seconds] : v.categoryTimes)
        h.category(category).number(seconds);
    return h.kind(v.kind).category(v.category).text(v.headline).value();
}

// ---- Derived values ------------------------------------------------------------------------

QString TimeBucket::id() const
{
    // The shortest decimal that reads back as the same double, a whole number keeping ".0".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, start.secondsSince1970(),
                                      std::chars_format::fixed);
    QString seconds = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!seconds.contains(u'.'))
        seconds += QStringLiteral(".0");
    return seconds + u'-' + rawValue(category);
}

TimelineBlock TimelineBlock::first(const ClassifiedSession &s)
{
    TimelineBlock block { .id = s.id,
                          .bundleID = s.bundleID,
                          .appName = s.appName,
                          .start = s.start,
                          .end = s.end,
                          .active = s.duration(),
                          .entries = {},
                          .headline = {},
                          .categoryTimes = {},
                          .category = ActivityCategory::other,
                          .kind = SessionKind::focus };
    block.entries.push_back(TimelineEntry { s.id, s.start, s.end, s.duration(), s.title, s.url, s.domain });
    block.categoryTimes[s.category] = s.duration();
    return block;
}

void TimelineBlock::append(const ClassifiedSession &s, double gap)
{
    const double d = s.duration();
    if (s.end > end)
        end = s.end;
    active += d;
    categoryTimes[s.category] += d;
    if (!entries.empty()) {
        TimelineEntry &last = entries.back();
        // Text equality here is exact, unlike the values' canonical equality.
        if (last.title == s.title && last.url == s.url && (s.start - last.end) < gap) {
            if (s.end > last.end)
                last.end = s.end;
            last.active += d;
            return;
        }
    }
    entries.push_back(TimelineEntry { s.id, s.start, s.end, d, s.title, s.url, s.domain });
}

void TimelineBlock::finalize()
{
    category = ActivityCategory::other;
    double most = 0;
    bool found = false;
    for (const auto &[c, seconds] : categoryTimes) {
        if (!found || seconds > most) {
            category = c;
            most = seconds;
            found = true;
        }
    }
    const TimelineEntry *best = nullptr;
    for (const auto &entry : entries)
        if (!best || entry.active > best->active)
            best = &entry;
    if (best && !best->title.isEmpty())
        headline = best->title;
    else if (best && best->domain)
        headline = *best->domain;
    else
        headline = appName;
}

QString TimelineBlock::searchText() const
{
    QStringList parts;
    parts.reserve(1 + 2 * qsizetype(entries.size()));
    parts.append(appName);
    for (const auto &entry : entries) {
        parts.append(entry.title);
        parts.append(entry.url.value_or(QString()));
    }
    return parts.join(u' ');
}

ActivityReport ActivityReport::empty(DateInterval interval, CalendarUnit granularity)
{
    ActivityReport report;
    report.interval = interval;
    report.granularity = granularity;
    return report;
}

} // namespace pellmora
