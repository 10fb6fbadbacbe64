#pragma once

#include "Core/Models.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <bit>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pellmora {

// ---- Calendar ------------------------------------------------------------------------------

enum class CalendarUnit { hour, day, weekOfYear, month };

// A span of time; both ends count as inside for contains().
struct DateInterval {
    Timestamp start;
    Timestamp end;

    double duration() const { return end - start; }
    bool contains(Timestamp t) const { return start <= t && t <= end; }
    friend bool operator==(const DateInterval &, const DateInterval &) = default;
};

// The Gregorian calendar of a time zone and a first weekday: local days (23 or 25 hours on a
// clock change), weeks from the first weekday, months. A value; it caches the last periods it
// found, so give each thread its own copy.
class Calendar {
public:
    explicit Calendar(QTimeZone zone, Qt::DayOfWeek firstWeekday = Qt::Monday);
    // The user's time zone and the first weekday of the current locale, read now.
    static Calendar current();

    const QTimeZone &timeZone() const { return m_zone; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }

    // The period of the unit that contains t; none for an instant the zone cannot place.
    std::optional<DateInterval> dateInterval(CalendarUnit unit, Timestamp t) const;
    Timestamp startOfDay(Timestamp t) const;
    QDateTime local(Timestamp t) const;
    // Seconds east of UTC at t (cached between clock changes, so cheap in a loop).
    double offsetFromUtc(Timestamp t) const { return offsetSpan(t).offset; }
    bool isDateInToday(Timestamp t, Timestamp now) const;
    bool isDateInYesterday(Timestamp t, Timestamp now) const;
    // t moved by n units of wall-clock time (months clamp the day); none when out of range.
    std::optional<Timestamp> adding(CalendarUnit unit, int n, Timestamp t) const;

private:
    struct Span {
        Timestamp start;
        Timestamp end;
        double offset = 0; // seconds east of UTC, constant within [start, end)
        bool valid = false;
    };
    const Span &offsetSpan(Timestamp t) const;
    std::optional<DateInterval> computeInterval(CalendarUnit unit, Timestamp t) const;

    QTimeZone m_zone;
    Qt::DayOfWeek m_firstWeekday;
    mutable Span m_span;
    mutable std::optional<DateInterval> m_cached[4];
};

// ---- Report elements -----------------------------------------------------------------------

// A session clipped to a report's period, with its category and (focus only) resolved project.
struct ClassifiedSession {
    qint64 id = 0;
    Timestamp start;
    Timestamp end;
    QString bundleID;
    QString appName;
    QString title;
    std::optional<QString> url;
    std::optional<QString> domain;
    std::optional<QString> project;
    ActivityCategory category = ActivityCategory::other;
    SessionKind kind = SessionKind::focus;

    double duration() const { return end - start; }
    friend bool operator==(const ClassifiedSession &, const ClassifiedSession &);
};

// An iterator over a list read by position, handing out the values the list's operator[] makes.
template <class List, class Value>
class PositionIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    PositionIterator() = default;
    PositionIterator(const List *list, size_t index) : m_list(list), m_index(index) {}
    Value operator*() const { return (*m_list)[m_index]; }
    PositionIterator &operator++()
    {
        ++m_index;
        return *this;
    }
    PositionIterator operator++(int)
    {
        PositionIterator before = *this;
        ++m_index;
        return before;
    }
    friend bool operator==(const PositionIterator &a, const PositionIterator &b) { return a.m_index == b.m_index; }

private:
    const List *m_list = nullptr;
    size_t m_index = 0;
};

// Whether two lists read by position hold equal values in the same order.
template <class List>
bool equalByPosition(const List &a, const List &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// The sessions of a report, stored compactly: times, id, kind and category inline and each text
// as a number into one table of distinct texts, which the focus and alongside lists of a report
// share. A month of a million sessions takes about 56 bytes a session rather than 200. Reading
// hands out ClassifiedSession values; the accessors by position read a field without making one.
// Copies and slices share the records until one of them is changed. A list is not changed while
// another thread reads a list that shares its texts (reports are built, then only read).
class SessionList {
public:
    struct Texts;
    struct Record {
        double start = 0;
        double end = 0;
        qint64 id = 0;
        quint32 bundleID = 0;
        quint32 appName = 0;
        quint32 title = 0;
        quint32 url = 0;
        quint32 domain = 0;
        quint32 project = 0;
        ActivityCategory category = ActivityCategory::other;
        SessionKind kind = SessionKind::focus;
    };
    // The text number of an absent optional text.
    static constexpr quint32 absent = quint32(-1);

    using const_iterator = PositionIterator<SessionList, ClassifiedSession>;
    using value_type = ClassifiedSession;
    using iterator = const_iterator;

    SessionList();
    SessionList(std::initializer_list<ClassifiedSession> sessions);
    SessionList(const std::vector<ClassifiedSession> &sessions); // NOLINT: lists are given as vectors in tests
    // Records whose text numbers index `texts`.
    SessionList(std::vector<Record> records, std::shared_ptr<Texts> texts);
    // A table of texts for such records, numbered by position.
    static std::shared_ptr<Texts> makeTexts(std::vector<QString> texts);

    size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }
    ClassifiedSession operator[](size_t i) const;
    ClassifiedSession front() const { return (*this)[0]; }
    ClassifiedSession back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

    void push_back(const ClassifiedSession &s);
    void pop_back();
    void clear();
    void reserve(size_t n);

    // Fields of the session at i, without making a ClassifiedSession.
    const Record &record(size_t i) const { return (*m_records)[m_begin + i]; }
    Timestamp start(size_t i) const { return Timestamp::fromSecondsSince1970(record(i).start); }
    Timestamp end(size_t i) const { return Timestamp::fromSecondsSince1970(record(i).end); }
    double duration(size_t i) const { return record(i).end - record(i).start; }
    ActivityCategory category(size_t i) const { return record(i).category; }
    const QString &bundleID(size_t i) const { return text(record(i).bundleID); }
    const QString &appName(size_t i) const { return text(record(i).appName); }
    const QString &title(size_t i) const { return text(record(i).title); }
    // Null when the session has none.
    const QString *url(size_t i) const { return optionalText(record(i).url); }
    const QString *domain(size_t i) const { return optionalText(record(i).domain); }
    const QString *project(size_t i) const { return optionalText(record(i).project); }

    // The sessions [from, to), sharing this list's records.
    SessionList slice(size_t from, size_t to) const;
    // The sessions for which keep(list, i) holds, in order; the texts stay shared.
    template <class Keep>
    SessionList filtered(Keep keep) const
    {
        std::vector<Record> out;
        for (size_t i = 0; i < size(); ++i)
            if (keep(*this, i))
                out.push_back(record(i));
        return SessionList(std::move(out), m_texts);
    }
    // Adds the session at i of `other`, which must share this list's texts.
    void append(const SessionList &other, size_t i);
    bool sharesTexts(const SessionList &other) const { return m_texts == other.m_texts; }

    friend bool operator==(const SessionList &a, const SessionList &b);

    // The text a record's number stands for; null for `absent`.
    const QString &text(quint32 n) const;
    const QString *optionalText(quint32 n) const { return n == absent ? nullptr : &text(n); }
    // Whether two numbers stand for equal texts (a null text equal to an empty one, an absent
    // text only to an absent one).
    bool sameText(quint32 a, quint32 b) const
    {
        return a == b || (a != absent && b != absent && text(a) == text(b));
    }

private:
    // Makes the records this list's own, holding exactly its range.
    void detach();
    quint32 intern(const QString &s);
    quint32 intern(const std::optional<QString> &s) { return s ? intern(*s) : absent; }

    std::shared_ptr<std::vector<Record>> m_records;
    size_t m_begin = 0;
    size_t m_end = 0;
    std::shared_ptr<Texts> m_texts;
};

// One row of a ranked list; `id` is the key the tally merged it under.
struct UsageItem {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> url;
    double duration = 0;
    qint64 count = 0;
    Timestamp lastSeen;

    friend bool operator==(const UsageItem &, const UsageItem &);
};

// One medium played alongside other work.
struct AlongsideItem {
    QString id;
    SessionKind kind = SessionKind::watching;
    QString bundleID;
    QString appName;
    QString title;
    std::optional<QString> url;
    std::optional<QString> domain;
    double duration = 0;
    Timestamp lastSeen;

    friend bool operator==(const AlongsideItem &, const AlongsideItem &);
};

struct AppUsage {
    QString bundleID;
    QString name;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;  // focus
    double alongside = 0; // watching and listening
    qint64 visits = 0;
    std::vector<UsageItem> items;
    std::vector<UsageItem> alongsideItems;

    const QString &id() const { return bundleID; }
    friend bool operator==(const AppUsage &, const AppUsage &);
};

struct DomainUsage {
    QString domain;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    std::vector<UsageItem> pages;

    const QString &id() const { return domain; }
    friend bool operator==(const DomainUsage &, const DomainUsage &);
};

struct VideoUsage {
    QString videoID;
    QString title;
    QString url;
    double duration = 0;  // focus and alongside together
    double alongside = 0; // the alongside part of duration
    qint64 views = 0;
    bool isShort = false;
    Timestamp firstWatched;
    Timestamp lastWatched;

    const QString &id() const { return videoID; }
    friend bool operator==(const VideoUsage &, const VideoUsage &);
};

struct ProjectUsage {
    QString name;
    double duration = 0;
    std::vector<UsageItem> apps;
    std::vector<UsageItem> items;
    Timestamp firstSeen;
    Timestamp lastSeen;

    const QString &id() const { return name; }
    friend bool operator==(const ProjectUsage &, const ProjectUsage &);
};

struct CategoryUsage {
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;

    QString id() const { return rawValue(category); }
    friend bool operator==(const CategoryUsage &, const CategoryUsage &) = default;
};

// Focus time of one category in one calendar period.
struct TimeBucket {
    Timestamp start;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;

    // Seconds since 1970 in shortest form ("1717200000.0"), "-", the category's raw value.
    QString id() const;
    friend bool operator==(const TimeBucket &, const TimeBucket &) = default;
};

// Time of one calendar period, without categories.
struct SimpleBucket {
    Timestamp start;
    double duration = 0;

    Timestamp id() const { return start; }
    friend bool operator==(const SimpleBucket &, const SimpleBucket &) = default;
};

// One title and address within a timeline block.
struct TimelineEntry {
    qint64 id = 0;
    Timestamp start;
    Timestamp end;
    double active = 0; // merged sessions' time, gaps excluded
    QString title;
    std::optional<QString> url;
    std::optional<QString> domain;

    friend bool operator==(const TimelineEntry &, const TimelineEntry &);
};

// A block's entries: a list like std::vector whose first entry is kept in place. Nearly every
// block of a busy month holds one entry, which a vector would keep in a heap allocation of its own.
class TimelineEntries {
public:
    using value_type = TimelineEntry;
    using size_type = size_t;
    using iterator = TimelineEntry *;
    using const_iterator = const TimelineEntry *;

    TimelineEntries() noexcept {}
    TimelineEntries(const TimelineEntries &other);
    TimelineEntries(TimelineEntries &&other) noexcept;
    TimelineEntries(std::vector<TimelineEntry> entries); // NOLINT: reads as the list it holds
    TimelineEntries(std::initializer_list<TimelineEntry> entries);
    TimelineEntries &operator=(const TimelineEntries &other);
    TimelineEntries &operator=(TimelineEntries &&other) noexcept;
    ~TimelineEntries();

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    TimelineEntry *data() { return m_capacity == 1 ? &m_store.one : m_store.heap; }
    const TimelineEntry *data() const { return m_capacity == 1 ? &m_store.one : m_store.heap; }
    TimelineEntry &operator[](size_t i) { return data()[i]; }
    const TimelineEntry &operator[](size_t i) const { return data()[i]; }
    TimelineEntry &front() { return data()[0]; }
    const TimelineEntry &front() const { return data()[0]; }
    TimelineEntry &back() { return data()[m_size - 1]; }
    const TimelineEntry &back() const { return data()[m_size - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }

    // Room for n entries in all, from one allocation when more than one.
    void reserve(size_t n);
    void push_back(const TimelineEntry &e) { push_back(TimelineEntry(e)); }
    void push_back(TimelineEntry &&e);
    // Leaves no entry; the room stays.
    void clear();

    friend bool operator==(const TimelineEntries &a, const TimelineEntries &b);

private:
    union Store {
        Store() {}
        ~Store() {}
        TimelineEntry one;
        TimelineEntry *heap;
    };
    Store m_store;
    quint32 m_size = 0;
    quint32 m_capacity = 1; // 1: the one in place; more: on the heap
};

// Seconds per category, listed in the categories' order as a map keyed by them would list them.
// Kept inline and small: a month's timeline holds nearly a million blocks, most with one
// category, so only the seconds are stored; the listed pairs are made as they are read.
class CategoryTimes {
public:
    using key_type = ActivityCategory;
    using mapped_type = double;
    using value_type = std::pair<ActivityCategory, double>;

    class const_iterator {
    public:
        // What -> points into: the pair made for the read.
        struct arrow {
            value_type pair;
            const value_type *operator->() const { return &pair; }
        };
        using iterator_category = std::input_iterator_tag;
        using value_type = CategoryTimes::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = arrow;
        using reference = value_type;

        const_iterator() = default;
        reference operator*() const { return { ActivityCategory(m_index), m_times->m_seconds[size_t(m_index)] }; }
        pointer operator->() const { return arrow { **this }; }
        const_iterator &operator++()
        {
            m_index = m_times->next(m_index + 1);
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }

    private:
        friend class CategoryTimes;
        const_iterator(const CategoryTimes *times, int index) : m_times(times), m_index(index) {}
        const CategoryTimes *m_times = nullptr;
        int m_index = slots;
    };
    using iterator = const_iterator;

    // The seconds of c, added as 0 when missing.
    double &operator[](ActivityCategory c)
    {
        const int i = int(c);
        if (!(m_present & (1u << i))) {
            m_present |= quint8(1u << i);
            m_seconds[size_t(i)] = 0;
        }
        return m_seconds[size_t(i)];
    }
    // The seconds of c; throws std::out_of_range when missing, like a map.
    const double &at(ActivityCategory c) const;
    bool contains(ActivityCategory c) const { return m_present & (1u << int(c)); }
    size_t count(ActivityCategory c) const { return contains(c) ? 1 : 0; }
    const_iterator find(ActivityCategory c) const { return contains(c) ? const_iterator(this, int(c)) : end(); }
    size_t size() const { return size_t(std::popcount(m_present)); }
    bool empty() const { return m_present == 0; }
    void clear() { m_present = 0; }
    const_iterator begin() const { return const_iterator(this, next(0)); }
    const_iterator end() const { return const_iterator(this, slots); }

    friend bool operator==(const CategoryTimes &a, const CategoryTimes &b);

private:
    static constexpr int slots = int(allActivityCategories.size());
    int next(int from) const
    {
        const unsigned rest = unsigned(m_present) >> from;
        return rest ? from + std::countr_zero(rest) : slots;
    }

    std::array<double, slots> m_seconds {};
    quint8 m_present = 0;
};

// One run of sessions of one application in the timeline.
struct TimelineBlock {
    qint64 id = 0;
    QString bundleID;
    QString appName;
    Timestamp start;
    Timestamp end;
    double active = 0;
    TimelineEntries entries;
    QString headline;
    // The category is laid in what the category times leave of their last word.
    [[no_unique_address]] CategoryTimes categoryTimes;
    ActivityCategory category = ActivityCategory::other;
    SessionKind kind = SessionKind::focus;

    // A block holding only its first session.
    static TimelineBlock first(const ClassifiedSession &s);
    // Adds a later session; the last entry grows when title and address repeat within `gap`.
    void append(const ClassifiedSession &s, double gap);
    // Settles the dominant category and the headline.
    void finalize();
    // The application name, then each entry's title and address, joined by single spaces.
    QString searchText() const;

    friend bool operator==(const TimelineBlock &, const TimelineBlock &);
};

// A report's timeline. A busy month has a block for nearly every session, which as made blocks
// would take hundreds of megabytes that only the timeline page reads. So a report's blocks are
// kept as runs of its own session lists (32 bytes a block), worked out the first time they are
// read, and a block is made whole only when it is read; what lists, sorts and filters the blocks
// reads their fields by position without making them. A list given whole (a test's, a gallery's)
// is kept as given. Reads like a constant list of values; copies share it, and working it out is
// safe from several threads at once.
class TimelineBlocks {
public:
    using value_type = TimelineBlock;

    using const_iterator = PositionIterator<TimelineBlocks, TimelineBlock>;
    using iterator = const_iterator;

    // One block as a run of sessions [from, to) of the focus or the alongside list.
    struct Run {
        quint32 from = 0;
        quint32 to = 0;
        quint32 entries = 0;
        ActivityCategory category = ActivityCategory::other;
        SessionKind kind = SessionKind::focus;
        bool alongside = false;
        double end = 0; // the furthest any of its sessions reach
        double active = 0;
    };

    TimelineBlocks() = default;
    TimelineBlocks(std::vector<TimelineBlock> blocks); // NOLINT: a made list reads as one
    TimelineBlocks &operator=(std::vector<TimelineBlock> blocks);
    // The blocks of a report's focus and alongside sessions (each list in order of start),
    // worked out when first read.
    static TimelineBlocks of(SessionList focus, SessionList alongside);

    // Works the blocks out now when they were not yet.
    void make() const { state(); }
    // Whether reading the blocks costs nothing more.
    bool isMade() const;
    // Whether the two read the very same worked-out list.
    bool shares(const TimelineBlocks &other) const { return m_state == other.m_state; }

    size_t size() const;
    bool empty() const { return size() == 0; }
    // The block at i, made whole.
    TimelineBlock operator[](size_t i) const;
    TimelineBlock front() const { return (*this)[0]; }
    TimelineBlock back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

    // Fields of the block at i, without making it.
    qint64 id(size_t i) const;
    Timestamp start(size_t i) const;
    Timestamp end(size_t i) const;
    double active(size_t i) const;
    SessionKind kind(size_t i) const;
    ActivityCategory category(size_t i) const;
    size_t entryCount(size_t i) const;
    // The texts a search looks in: the application name, then each entry's title and address
    // (null when it has none), replacing what `out` held.
    void texts(size_t i, std::vector<const QString *> &out) const;

    friend bool operator==(const TimelineBlocks &a, const TimelineBlocks &b);

private:
    struct State;
    const State &state() const;
    std::shared_ptr<State> m_state;
};

// Everything the windows show about one day, week or month. Never changed once built.
struct ActivityReport {
    DateInterval interval;
    CalendarUnit granularity = CalendarUnit::hour;
    SessionList sessions;          // focus, clipped, by start
    SessionList alongsideSessions; // watching and listening, by start; shares the focus list's texts
    double watchingTime = 0;
    double listeningTime = 0;
    std::vector<AlongsideItem> alongsideItems;
    double youtubeAlongsideTime = 0;
    double total = 0;
    std::map<Productivity, double> productivity;
    std::vector<CategoryUsage> categories;
    std::vector<AppUsage> apps;
    std::vector<DomainUsage> domains;
    std::vector<VideoUsage> videos;
    double youtubeTime = 0;
    std::vector<UsageItem> youtubeSearches;
    std::vector<ProjectUsage> projects;
    std::vector<TimeBucket> buckets;
    TimelineBlocks blocks; // worked out when first read
    std::optional<Timestamp> firstActivity;
    std::optional<Timestamp> lastActivity;
    qint64 activeDays = 0;
    qint64 switches = 0;
    // False for a summary (built for pages that show only totals): sessions, alongsideSessions
    // and blocks are left empty, everything else is as in the full report.
    bool hasSessions = true;

    // The report of a period without activity.
    static ActivityReport empty(DateInterval interval, CalendarUnit granularity);
};

size_t qHash(const ClassifiedSession &v, size_t seed = 0);
size_t qHash(const UsageItem &v, size_t seed = 0);
size_t qHash(const AlongsideItem &v, size_t seed = 0);
size_t qHash(const AppUsage &v, size_t seed = 0);
size_t qHash(const DomainUsage &v, size_t seed = 0);
size_t qHash(const VideoUsage &v, size_t seed = 0);
size_t qHash(const ProjectUsage &v, size_t seed = 0);
size_t qHash(const CategoryUsage &v, size_t seed = 0);
size_t qHash(const TimeBucket &v, size_t seed = 0);
size_t qHash(const SimpleBucket &v, size_t seed = 0);
size_t qHash(const TimelineEntry &v, size_t seed = 0);
size_t qHash(const TimelineBlock &v, size_t seed = 0);

} // namespace pellmora
