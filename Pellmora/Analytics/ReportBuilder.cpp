#include "Analytics/ReportBuilder.h"

#include "Core/TextTools.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace pellmora {

namespace {

const QString untitledWindow = QStringLiteral("Untitled window");
constexpr qint64 itemLimit = 300;
constexpr qint64 projectAppLimit = 50;
constexpr qint64 searchLimit = 100;
constexpr double focusGap = 10;
constexpr double alongsideGap = 30;

using TextPair = std::pair<QString, QString>;
using TextPairView = std::pair<QStringView, QStringView>;

bool sameKey(const QString &key, const QString &probe)
{
    return key == probe;
}

template <class Probe>
bool sameKey(const TextPair &key, const Probe &probe)
{
    return key.first == probe.first && key.second == probe.second;
}

// Positions of keys in first-seen order, in one flat open-addressed table: a probe compares
// stored hashes and touches a key only when they agree, which keeps month-long builds out of
// the cache misses of node-based maps.
template <class Key>
class FlatIndex {
public:
    // The key's position, and whether it was added now (taking the next free position).
    std::pair<size_t, bool> findOrAdd(const Key &key, size_t hash)
    {
        return findOrAdd(key, hash, [&] { return key; });
    }

    // The same for a probe that compares equal to its key (views of its texts, say); the key
    // itself is made only when it is added.
    template <class Probe, class MakeKey>
    std::pair<size_t, bool> findOrAdd(const Probe &probe, size_t hash, MakeKey makeKey)
    {
        if ((m_keys.size() + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(hash);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.index == empty) {
                slot = Slot { hash, m_keys.size() };
                m_keys.push_back(makeKey());
                return { slot.index, true };
            }
            if (slot.hash == hash && sameKey(m_keys[slot.index], probe))
                return { slot.index, false };
        }
    }

    std::optional<size_t> find(const Key &key, size_t hash) const
    {
        if (m_slots.empty())
            return std::nullopt;
        for (size_t i = slotOf(hash);; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.index == empty)
                return std::nullopt;
            if (slot.hash == hash && sameKey(m_keys[slot.index], key))
                return slot.index;
        }
    }

private:
    static constexpr size_t empty = size_t(-1);
    struct Slot {
        size_t hash = 0;
        size_t index = empty;
    };

    size_t slotOf(size_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ULL) >> 20) & m_mask; }

    void grow()
    {
        const size_t capacity = m_slots.empty() ? 16 : m_slots.size() * 2;
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        for (const Slot &slot : old) {
            if (slot.index == empty)
                continue;
            size_t i = slotOf(slot.hash);
            while (m_slots[i].index != empty)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Key> m_keys;
    size_t m_mask = 0;
};

// The same for a text and a view of it.
size_t textHash(QStringView s)
{
    return qHash(s);
}

size_t pairHash(QStringView a, QStringView b)
{
    return textHash(a) * 31 + textHash(b);
}

// Usage items by key, kept in the order first seen so that equal durations rank steadily. A key
// is text, or a pair of texts whose item id joins them with "|" (made once per item, not per
// session).
template <class Key = QString>
class ItemTally {
public:
    // Adds d under key. A new key takes make(); a known one grows, and when the session ended
    // no earlier than the item was last seen, refresh() updates its texts.
    template <class Make, class Refresh>
    void add(const Key &key, double d, Timestamp end, bool countIt, Make make, Refresh refresh)
    {
        add(key, hashOf(key), d, end, countIt, make, refresh);
    }

    // The same with the key's hash already known.
    template <class Make, class Refresh>
    void add(const Key &key, size_t hash, double d, Timestamp end, bool countIt, Make make, Refresh refresh)
    {
        add(key, hash, [&] { return key; }, d, end, countIt, make, refresh);
    }

    // The same for a probe standing in for a key that is made only when new.
    template <class Probe, class MakeKey, class Make, class Refresh>
    void add(const Probe &probe, size_t hash, MakeKey makeKey, double d, Timestamp end, bool countIt, Make make,
             Refresh refresh)
    {
        const auto [index, added] = m_index.findOrAdd(probe, hash, [&] {
            Key key = makeKey();
            m_newID = idOf(key);
            return key;
        });
        if (added) {
            UsageItem item = make();
            item.id = std::move(m_newID);
            item.duration = d;
            item.count = 1;
            item.lastSeen = end;
            m_items.push_back(std::move(item));
            return;
        }
        UsageItem &item = m_items[index];
        item.duration += d;
        if (countIt)
            item.count += 1;
        if (!(end < item.lastSeen)) {
            item.lastSeen = end;
            refresh(item);
        }
    }

    // The longest `limit` items, longest first; equal ones in the order first seen.
    std::vector<UsageItem> sorted(qint64 limit) const
    {
        std::vector<const UsageItem *> order;
        order.reserve(m_items.size());
        for (const auto &item : m_items)
            order.push_back(&item);
        std::stable_sort(order.begin(), order.end(),
                         [](const UsageItem *a, const UsageItem *b) { return a->duration > b->duration; });
        const size_t kept = std::min(order.size(), size_t(std::max<qint64>(limit, 0)));
        std::vector<UsageItem> out;
        out.reserve(kept);
        for (size_t i = 0; i < kept; ++i)
            out.push_back(*order[i]);
        return out;
    }

    static size_t hashOf(const QString &key) { return textHash(key); }
    static size_t hashOf(const TextPair &key) { return pairHash(key.first, key.second); }

private:
    static QString idOf(const QString &key) { return key; }
    static QString idOf(const TextPair &key) { return key.first + u'|' + key.second; }

    FlatIndex<Key> m_index;
    QString m_newID; // the id of the key added last
    std::vector<UsageItem> m_items;
};

// A kind's raw value in decimal ("0", "1", "2"), made once.
const QString &kindDigit(SessionKind kind)
{
    static const std::array<QString, 3> digits { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2") };
    return digits[size_t(rawValue(kind))];
}

// Texts change in place only when they differ, sparing the reference counting of a copy.
void assign(QString &target, const QString &value)
{
    if (!target.isSharedWith(value) && target != value)
        target = value;
}

void assign(std::optional<QString> &target, const std::optional<QString> &value)
{
    if (target && value)
        assign(*target, *value);
    else if (target.has_value() != value.has_value())
        target = value;
}

struct AppAccumulator {
    QString bundleID;
    QString name;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    ItemTally<> titles;
    ItemTally<TextPair> alongsideTitles; // (kind's raw value, address or title)

    void add(const ClassifiedSession &s, size_t titleHash, bool newVisit)
    {
        const double d = s.duration();
        duration += d;
        if (newVisit)
            visits += 1;
        if (!name.isSharedWith(s.appName))
            name = s.appName;
        titles.add(
            s.title, titleHash, d, s.end, true,
            [&] { return UsageItem { {}, s.title.isEmpty() ? untitledWindow : s.title, s.domain, s.url, 0, 0, {} }; },
            [&](UsageItem &item) {
                assign(item.title, s.title.isEmpty() ? untitledWindow : s.title);
                if (s.domain)
                    assign(item.subtitle, s.domain);
                if (s.url)
                    assign(item.url, s.url);
            });
    }

    void addAlongside(const ClassifiedSession &s)
    {
        const double d = s.duration();
        alongside += d;
        const QString &kind = kindDigit(s.kind);
        const QString &what = s.url ? *s.url : s.title;
        const QString title = s.title.isEmpty() ? s.appName : s.title;
        alongsideTitles.add(
            TextPairView(kind, what), pairHash(kind, what), [&] { return TextPair(kind, what); }, d, s.end, true,
            [&] { return UsageItem { {}, title, label(s.kind), s.url, 0, 0, {} }; },
            [&](UsageItem &item) {
                assign(item.title, title);
                assign(item.subtitle, label(s.kind));
                if (s.url)
                    assign(item.url, s.url);
            });
    }

    AppUsage usage() const
    {
        return AppUsage { bundleID, name, category, duration, alongside, visits, titles.sorted(itemLimit),
                          alongsideTitles.sorted(itemLimit) };
    }
};

struct DomainAccumulator {
    QString domain;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    ItemTally<> pages;

    void add(const ClassifiedSession &s, size_t titleHash, bool newVisit)
    {
        const double d = s.duration();
        duration += d;
        if (newVisit)
            visits += 1;
        const QString key = !s.title.isEmpty() ? s.title : s.url ? *s.url : domain;
        pages.add(
            key, !s.title.isEmpty() ? titleHash : textHash(key), d, s.end, true,
            [&] { return UsageItem { {}, key, s.url, s.url, 0, 0, {} }; },
            [&](UsageItem &item) {
                assign(item.title, key);
                if (s.url) {
                    assign(item.subtitle, s.url);
                    assign(item.url, s.url);
                }
            });
    }

    DomainUsage usage() const
    {
        return DomainUsage { domain, category, duration, alongside, visits, pages.sorted(itemLimit) };
    }
};

struct ProjectAccumulator {
    QString name;
    double duration = 0;
    ItemTally<> apps;
    ItemTally<TextPair> items;
    Timestamp firstSeen;
    Timestamp lastSeen;

    void add(const ClassifiedSession &s)
    {
        const double d = s.duration();
        duration += d;
        if (s.end > lastSeen)
            lastSeen = s.end;
        apps.add(
            s.bundleID, d, s.end, true, [&] { return UsageItem { {}, s.appName, {}, {}, 0, 0, {} }; },
            [&](UsageItem &item) { assign(item.title, s.appName); });
        const QString title = s.title.isEmpty() ? s.appName : s.title;
        items.add(
            TextPairView(s.bundleID, s.title), pairHash(s.bundleID, s.title),
            [&] { return TextPair(s.bundleID, s.title); }, d, s.end, true,
            [&] { return UsageItem { {}, title, s.appName, s.url, 0, 0, {} }; },
            [&](UsageItem &item) {
                assign(item.title, title);
                assign(item.subtitle, s.appName);
                if (s.url)
                    assign(item.url, s.url);
            });
    }

    ProjectUsage usage() const
    {
        return ProjectUsage { name, duration, apps.sorted(projectAppLimit), items.sorted(itemLimit), firstSeen,
                              lastSeen };
    }
};

// A map that remembers the order of first insertion, for steady ranking of equal values.
template <class Value>
class OrderedMap {
public:
    template <class Make>
    Value &get(const QString &key, Make make)
    {
        // Runs of sessions of one key are common: try the last one first.
        if (m_last < m_values.size() && m_lastKey == key)
            return m_values[m_last];
        const auto [index, added] = m_index.findOrAdd(key, textHash(key));
        if (added)
            m_values.push_back(make());
        m_last = index;
        m_lastKey = key;
        return m_values[m_last];
    }
    Value *find(const QString &key)
    {
        const auto index = m_index.find(key, textHash(key));
        return index ? &m_values[*index] : nullptr;
    }
    const std::vector<Value> &values() const { return m_values; }

private:
    FlatIndex<QString> m_index;
    std::vector<Value> m_values;
    size_t m_last = size_t(-1);
    QString m_lastKey;
};

template <class T, class Key>
void stableSortDescending(std::vector<T> &list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) { return key(a) > key(b); });
}

// Rank of a category's raw value in text order, for ordering buckets of one start.
int rawValueRank(ActivityCategory c)
{
    static const std::array<int, 7> ranks = [] {
        std::array<ActivityCategory, 7> sorted = allActivityCategories;
        std::sort(sorted.begin(), sorted.end(),
                  [](ActivityCategory a, ActivityCategory b) { return rawValue(a) < rawValue(b); });
        std::array<int, 7> r {};
        for (size_t i = 0; i < sorted.size(); ++i)
            r[size_t(sorted[i])] = int(i);
        return r;
    }();
    return ranks[size_t(c)];
}

// Walks [start, end) through the calendar's periods of `unit`, calling add(periodStart, seconds).
template <class Add>
void splitByPeriod(Timestamp start, Timestamp end, CalendarUnit unit, const Calendar &calendar, Add add)
{
    Timestamp cursor = start;
    while (cursor < end) {
        const auto period = calendar.dateInterval(unit, cursor);
        if (!period || !(period->end > cursor))
            return;
        const Timestamp pieceEnd = end < period->end ? end : period->end;
        add(period->start, pieceEnd - cursor);
        cursor = pieceEnd;
    }
}

class Builder {
public:
    Builder(DateInterval interval, CalendarUnit granularity, const Calendar &calendar,
            const Classification &classification)
        : m_interval(interval)
        , m_granularity(granularity)
        , m_calendar(calendar)
        , m_classification(classification)
    {
    }

    ActivityReport run(std::span<const ActivitySession> input)
    {
        classify(input);
        if (m_focus.empty() && m_alongside.empty())
            return ActivityReport::empty(m_interval, m_granularity);
        const auto byStart = [](const ClassifiedSession &a, const ClassifiedSession &b) { return a.start < b.start; };
        // Stored sessions come in order of start; sort only when they do not.
        if (!std::is_sorted(m_focus.begin(), m_focus.end(), byStart))
            std::stable_sort(m_focus.begin(), m_focus.end(), byStart);
        if (!std::is_sorted(m_alongside.begin(), m_alongside.end(), byStart))
            std::stable_sort(m_alongside.begin(), m_alongside.end(), byStart);
        // Blocks are the bulk of a report: size their lists once, both kinds in the focus list.
        const size_t alongsideBlocks = countBlocks(m_alongside, alongsideGap, true);
        m_focusBlocks.reserve(countBlocks(m_focus, focusGap, false) + alongsideBlocks);
        m_alongsideBlocks.reserve(alongsideBlocks);
        for (const auto &s : m_focus)
            focus(s);
        for (const auto &a : m_alongside)
            alongside(a);
        return assemble();
    }

private:
    // Whether s continues the block of `first` that reaches until `end`: same application (and
    // kind, for alongside blocks), starting less than `gap` after it; an overlap joins.
    static bool joins(const ClassifiedSession &s, const QString &bundleID, SessionKind kind, Timestamp end, double gap,
                      bool byKind)
    {
        return bundleID == s.bundleID && (!byKind || kind == s.kind) && (s.start - end) < gap;
    }

    static size_t countBlocks(const std::vector<ClassifiedSession> &list, double gap, bool byKind)
    {
        size_t count = 0;
        const ClassifiedSession *first = nullptr;
        Timestamp end;
        for (const auto &s : list) {
            if (first && joins(s, first->bundleID, first->kind, end, gap, byKind)) {
                if (s.end > end)
                    end = s.end;
                continue;
            }
            ++count;
            first = &s;
            end = s.end;
        }
        return count;
    }

    // YouTube::videoID, asked only of addresses that can name the video site (its host, maybe
    // percent-encoded), and once for a run of sessions on one address.
    std::optional<QString> videoID(const QString &address)
    {
        if (m_lastVideoAddress && *m_lastVideoAddress == address)
            return m_lastVideo;
        m_lastVideoAddress = address;
        const bool possible = address.contains(u"youtu", Qt::CaseInsensitive) || address.contains(u'%');
        m_lastVideo = possible ? YouTube::videoID(address) : std::nullopt;
        return m_lastVideo;
    }

    ActivityCategory categoryOf(const ActivitySession &s)
    {
        if (m_lastCategory && m_lastCategoryApp == s.bundleID && m_lastCategoryDomain == s.domain)
            return *m_lastCategory;
        // Keyed by application and domain (empty when none), as "bundle|domain" would be.
        const QStringView domain = s.domain ? QStringView(*s.domain) : QStringView();
        const auto [index, added] = m_categoryIndex.findOrAdd(
            TextPairView(s.bundleID, domain), pairHash(s.bundleID, domain),
            [&] { return TextPair(s.bundleID, domain.toString()); });
        if (added)
            m_categories.push_back(m_classification.category(s.bundleID, s.domain));
        m_lastCategory = m_categories[index];
        m_lastCategoryApp = s.bundleID;
        m_lastCategoryDomain = s.domain;
        return *m_lastCategory;
    }

    void classify(std::span<const ActivitySession> input)
    {
        const auto focusCount = std::count_if(input.begin(), input.end(),
                                              [](const ActivitySession &s) { return s.kind == SessionKind::focus; });
        m_focus.reserve(size_t(focusCount));
        m_alongside.reserve(input.size() - size_t(focusCount));
        for (const auto &s : input) {
            const Timestamp start = s.start > m_interval.start ? s.start : m_interval.start;
            const Timestamp end = s.end < m_interval.end ? s.end : m_interval.end;
            if (!(end > start))
                continue;
            ClassifiedSession c { s.id, start, end, s.bundleID, s.appName, s.title, s.url, s.domain,
                                  std::nullopt, categoryOf(s), s.kind };
            if (s.kind == SessionKind::focus) {
                c.project = m_classification.project(s.title, s.url, s.project);
                m_focus.push_back(std::move(c));
            } else {
                m_alongside.push_back(std::move(c));
            }
        }
    }

    AppAccumulator &app(const ClassifiedSession &s)
    {
        return m_apps.get(s.bundleID, [&] {
            AppAccumulator a;
            a.bundleID = s.bundleID;
            a.name = s.appName;
            a.category = m_classification.appCategory(s.bundleID);
            return a;
        });
    }

    DomainAccumulator &domain(const ClassifiedSession &s)
    {
        return m_domains.get(*s.domain, [&] {
            DomainAccumulator d;
            d.domain = *s.domain;
            d.category = s.category;
            return d;
        });
    }

    void addVideo(const ClassifiedSession &s, const QString &videoID, const QString &address, bool newView)
    {
        const double d = s.duration();
        const double alongsidePart = s.kind == SessionKind::focus ? 0 : d;
        const QString candidate = YouTube::cleanTitle(s.title);
        const bool hasTitle = !(candidate.isEmpty() || candidate == u"YouTube" || candidate == u"Shorts");
        if (VideoUsage *v = m_videos.find(videoID)) {
            v->duration += d;
            v->alongside += alongsidePart;
            if (newView)
                v->views += 1;
            if (s.start < v->firstWatched)
                v->firstWatched = s.start;
            if (s.end > v->lastWatched)
                v->lastWatched = s.end;
            if (hasTitle)
                v->title = candidate;
            return;
        }
        m_videos.get(videoID, [&] {
            VideoUsage video;
            video.videoID = videoID;
            video.isShort = address.contains(u"/shorts/");
            video.title = hasTitle ? candidate
                : video.isShort    ? QStringLiteral("YouTube Short")
                                   : QStringLiteral("YouTube video");
            video.url = YouTube::canonicalURL(videoID, video.isShort);
            video.duration = d;
            video.alongside = alongsidePart;
            video.views = 1; // the first sighting is a view whatever came before
            video.firstWatched = s.start;
            video.lastWatched = s.end;
            return video;
        });
    }

    void addBuckets(const ClassifiedSession &s)
    {
        const int rank = rawValueRank(s.category);
        splitByPeriod(s.start, s.end, m_granularity, m_calendar, [&](Timestamp periodStart, double seconds) {
            auto &bucket = m_buckets[{ periodStart.secondsSince1970(), rank }];
            bucket.first = s.category;
            bucket.second += seconds;
        });
    }

    void focus(const ClassifiedSession &s)
    {
        const double d = s.duration();
        m_categoryTotals[s.category] += d;
        m_activeDays.insert(m_calendar.startOfDay(s.start).secondsSince1970());

        const bool changesApp = !m_previous || m_previous->bundleID != s.bundleID;
        if (m_previous && m_previous->bundleID != s.bundleID)
            m_switches += 1;
        const size_t titleHash = textHash(s.title);
        app(s).add(s, titleHash, changesApp);

        if (s.domain) {
            const bool newVisit = !m_previous || !m_previous->domain || *m_previous->domain != *s.domain;
            domain(s).add(s, titleHash, newVisit);
        }

        std::optional<QString> video;
        const bool onYouTube = YouTube::isYouTube(s.domain);
        if (s.url) {
            video = videoID(*s.url);
            if (onYouTube) {
                if (video)
                    addVideo(s, *video, *s.url, !m_previousFocusVideo || *m_previousFocusVideo != *video);
                m_youtubeTime += d;
                if (const auto query = YouTube::searchQuery(*s.url)) {
                    const bool sameAddress = m_previous && m_previous->url == s.url;
                    m_searches.add(
                        query->toLower(), d, s.end, !sameAddress,
                        [&] { return UsageItem { {}, *query, std::nullopt, s.url, 0, 0, {} }; },
                        [&](UsageItem &item) {
                            item.title = *query;
                            item.url = s.url;
                        });
                }
            }
        } else if (onYouTube) {
            m_youtubeTime += d;
        }
        m_previousFocusVideo = video;

        if (s.project) {
            m_projects
                .get(*s.project,
                     [&] {
                         ProjectAccumulator p;
                         p.name = *s.project;
                         p.firstSeen = s.start;
                         p.lastSeen = Timestamp::fromSecondsSince1970(-1e300);
                         return p;
                     })
                .add(s);
        }

        addBuckets(s);

        if (!m_focusBlocks.empty()
            && joins(s, m_focusBlocks.back().bundleID, SessionKind::focus, m_focusBlocks.back().end, focusGap, false))
            m_focusBlocks.back().append(s, focusGap);
        else
            m_focusBlocks.push_back(TimelineBlock::first(s));

        m_total += d;
        if (!m_lastActivity || s.end > *m_lastActivity)
            m_lastActivity = s.end;
        m_previous = &s;
    }

    void alongside(const ClassifiedSession &a)
    {
        const double d = a.duration();
        if (a.kind == SessionKind::watching)
            m_watchingTime += d;
        else
            m_listeningTime += d;

        app(a).addAlongside(a);
        if (a.domain)
            domain(a).alongside += d;

        const bool onYouTube = YouTube::isYouTube(a.domain);
        if (a.url) {
            const auto video = videoID(*a.url);
            if (onYouTube) {
                m_youtubeAlongsideTime += d;
                if (video)
                    addVideo(a, *video, *a.url, !m_previousAlongsideVideo || *m_previousAlongsideVideo != *video);
            }
            m_previousAlongsideVideo = video;
        } else {
            if (onYouTube)
                m_youtubeAlongsideTime += d;
            m_previousAlongsideVideo.reset();
        }

        const QString key = QString::number(rawValue(a.kind)) + u'|' + a.bundleID + u'|' + (a.url ? *a.url : a.title);
        if (AlongsideItem *item = m_alongsideItems.find(key)) {
            item->duration += d;
            if (!(a.end < item->lastSeen)) {
                item->lastSeen = a.end;
                if (!a.title.isEmpty())
                    item->title = a.title;
            }
        } else {
            m_alongsideItems.get(key, [&] {
                return AlongsideItem { key, a.kind, a.bundleID, a.appName, a.title, a.url, a.domain, d, a.end };
            });
        }

        if (!m_alongsideBlocks.empty()
            && joins(a, m_alongsideBlocks.back().bundleID, m_alongsideBlocks.back().kind, m_alongsideBlocks.back().end,
                     alongsideGap, true)) {
            m_alongsideBlocks.back().append(a, alongsideGap);
        } else {
            m_alongsideBlocks.push_back(TimelineBlock::first(a));
            m_alongsideBlocks.back().kind = a.kind;
        }
    }

    ActivityReport assemble()
    {
        ActivityReport r = ActivityReport::empty(m_interval, m_granularity);
        r.watchingTime = m_watchingTime;
        r.listeningTime = m_listeningTime;
        r.alongsideItems = m_alongsideItems.values();
        stableSortDescending(r.alongsideItems, [](const AlongsideItem &i) { return i.duration; });
        r.youtubeAlongsideTime = m_youtubeAlongsideTime;
        r.total = m_total;

        for (const auto &[category, seconds] : m_categoryTotals) {
            r.productivity[productivity(category)] += seconds;
            r.categories.push_back(CategoryUsage { category, seconds });
        }
        stableSortDescending(r.categories, [](const CategoryUsage &c) { return c.duration; });

        r.apps.reserve(m_apps.values().size());
        for (const auto &a : m_apps.values())
            r.apps.push_back(a.usage());
        stableSortDescending(r.apps, [](const AppUsage &a) { return a.duration + a.alongside; });

        r.domains.reserve(m_domains.values().size());
        for (const auto &d : m_domains.values())
            r.domains.push_back(d.usage());
        stableSortDescending(r.domains, [](const DomainUsage &d) { return d.duration + d.alongside; });

        r.videos = m_videos.values();
        stableSortDescending(r.videos, [](const VideoUsage &v) { return v.duration; });
        r.youtubeTime = m_youtubeTime;
        r.youtubeSearches = m_searches.sorted(searchLimit);

        for (const auto &p : m_projects.values())
            r.projects.push_back(p.usage());
        stableSortDescending(r.projects, [](const ProjectUsage &p) { return p.duration; });

        r.buckets.reserve(m_buckets.size());
        for (const auto &[key, value] : m_buckets)
            r.buckets.push_back(TimeBucket { Timestamp::fromSecondsSince1970(key.first), value.first, value.second });

        for (auto &b : m_focusBlocks)
            b.finalize();
        for (auto &b : m_alongsideBlocks)
            b.finalize();
        // Both lists are already in order of start. Merge from the back into the focus list's
        // spare room, so a focus block stays ahead of an alongside block with the same start, as
        // a stable sort of the two would keep it.
        const size_t focusCount = m_focusBlocks.size();
        m_focusBlocks.resize(focusCount + m_alongsideBlocks.size());
        size_t from = focusCount, along = m_alongsideBlocks.size(), to = m_focusBlocks.size();
        while (along > 0) {
            if (from > 0 && m_focusBlocks[from - 1].start > m_alongsideBlocks[along - 1].start)
                m_focusBlocks[--to] = std::move(m_focusBlocks[--from]);
            else
                m_focusBlocks[--to] = std::move(m_alongsideBlocks[--along]);
        }
        r.blocks = std::move(m_focusBlocks);

        if (!m_focus.empty())
            r.firstActivity = m_focus.front().start;
        r.lastActivity = m_lastActivity;
        r.activeDays = qint64(m_activeDays.size());
        r.switches = m_switches;
        r.sessions = std::move(m_focus);
        r.alongsideSessions = std::move(m_alongside);
        return r;
    }

    const DateInterval m_interval;
    const CalendarUnit m_granularity;
    Calendar m_calendar; // own copy: its period cache is not shared between threads
    const Classification &m_classification;

    FlatIndex<TextPair> m_categoryIndex;
    std::vector<ActivityCategory> m_categories;
    std::optional<ActivityCategory> m_lastCategory;
    QString m_lastCategoryApp;
    std::optional<QString> m_lastCategoryDomain;
    std::vector<ClassifiedSession> m_focus;
    std::vector<ClassifiedSession> m_alongside;
    std::map<ActivityCategory, double> m_categoryTotals;
    std::set<double> m_activeDays;
    const ClassifiedSession *m_previous = nullptr;
    qint64 m_switches = 0;
    double m_total = 0;
    double m_youtubeTime = 0;
    double m_watchingTime = 0;
    double m_listeningTime = 0;
    double m_youtubeAlongsideTime = 0;
    std::optional<Timestamp> m_lastActivity;
    OrderedMap<AppAccumulator> m_apps;
    OrderedMap<DomainAccumulator> m_domains;
    OrderedMap<VideoUsage> m_videos;
    ItemTally<> m_searches;
    OrderedMap<ProjectAccumulator> m_projects;
    // (period start, category rank) -> (category, seconds); ordered as the report lists them.
    std::map<std::pair<double, int>, std::pair<ActivityCategory, double>> m_buckets;
    std::vector<TimelineBlock> m_focusBlocks;
    std::vector<TimelineBlock> m_alongsideBlocks;
    OrderedMap<AlongsideItem> m_alongsideItems;
    std::optional<QString> m_lastVideoAddress;
    std::optional<QString> m_lastVideo;
    std::optional<QString> m_previousFocusVideo;
    std::optional<QString> m_previousAlongsideVideo;
};

} // namespace

Classification Classification::current()
{
    // One lock after the other, never both at once.
    const Categorizer::Snapshot categories = Categorizer::shared().snapshot();
    const QList<ProjectRule> rules = ProjectRules::shared().rules();
    return from(categories, rules);
}

Classification Classification::from(const Categorizer::Snapshot &categories, const QList<ProjectRule> &rules)
{
    auto snapshot = std::make_shared<const Categorizer::Snapshot>(categories);
    auto ruleList = std::make_shared<const QList<ProjectRule>>(rules);
    Classification c;
    c.category = [snapshot](const QString &bundleID, const std::optional<QString> &domain) {
        return snapshot->category(bundleID, domain);
    };
    c.appCategory = [snapshot](const QString &bundleID) {
        const auto it = snapshot->appOverrides.constFind(bundleID);
        if (it != snapshot->appOverrides.cend())
            return *it;
        return Categorizer::defaultCategory(bundleID).value_or(ActivityCategory::other);
    };
    c.project = [ruleList](const QString &title, const std::optional<QString> &url,
                           const std::optional<QString> &detected) {
        return ProjectRules::resolve(*ruleList, title, url, detected);
    };
    return c;
}

namespace ReportBuilder {

ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar)
{
    return build(sessions, interval, granularity, calendar, Classification::current());
}

ActivityReport build(std::span<const ActivitySession> sessions, DateInterval interval, CalendarUnit granularity,
                     const Calendar &calendar, const Classification &classification)
{
    return Builder(interval, granularity, calendar, classification).run(sessions);
}

std::vector<SimpleBucket> buckets(const std::vector<ClassifiedSession> &sessions, CalendarUnit granularity,
                                  const Calendar &calendar)
{
    const Calendar own = calendar;
    std::map<double, double> seconds;
    for (const auto &s : sessions)
        splitByPeriod(s.start, s.end, granularity, own,
                      [&](Timestamp start, double piece) { seconds[start.secondsSince1970()] += piece; });
    std::vector<SimpleBucket> out;
    out.reserve(seconds.size());
    for (const auto &[start, duration] : seconds)
        out.push_back(SimpleBucket { Timestamp::fromSecondsSince1970(start), duration });
    return out;
}

} // namespace ReportBuilder

} // namespace pellmora
