#include "Analytics/ReportBuilder.h"

#include "Core/TextTools.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// An absent text (an optional without value), or "not known yet" in a cache.
constexpr quint32 none = quint32(-1);
constexpr quint32 unknown = quint32(-2);

quint64 mix(quint64 h)
{
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

// A hash of a text's UTF-16 units, eight bytes at a time.
quint64 textHash(QStringView s)
{
    const char16_t *p = s.utf16();
    size_t n = size_t(s.size());
    quint64 h = 0x9E3779B97F4A7C15ULL ^ n;
    for (; n >= 4; n -= 4, p += 4) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    quint64 tail = 0;
    std::memcpy(&tail, p, n * sizeof(char16_t));
    return mix(h ^ tail);
}

// Each distinct text of one build once, under a dense id, so that tallies key on integers. A
// null text and an empty one get ids of their own (the report keeps whichever it was given) that
// compare alike through key().
class TextPool {
public:
    static constexpr quint32 nullText = 0;
    static constexpr quint32 emptyText = 1;

    static bool sameText(const QString &a, const QString &b)
    {
        return a.size() == b.size()
            && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
    }

    // The last text a caller interned, to spare a hash when the same data comes again.
    struct Hint {
        const QChar *data = nullptr;
        qsizetype size = 0;
        quint32 id = none;
    };

    TextPool() : m_texts(2) {}

    quint32 intern(const QString &s)
    {
        if (s.isEmpty()) {
            if (s.isNull())
                return nullText;
            m_texts[emptyText] = s;
            return emptyText;
        }
        const quint64 hash = textHash(s);
        if ((m_texts.size() + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(hash);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.id == none) {
                slot = Slot { hash, quint32(m_texts.size()) };
                m_texts.push_back(s);
                return slot.id;
            }
            if (slot.hash == hash && sameText(m_texts[slot.id], s))
                return slot.id;
        }
    }

    quint32 intern(const QString &s, Hint &hint)
    {
        // Equal data of equal length is the same text while both are alive (empty texts may share
        // data whether null or not).
        if (s.size() > 0 && s.constData() == hint.data && s.size() == hint.size)
            return hint.id;
        hint = Hint { s.constData(), s.size(), intern(s) };
        return hint.id;
    }

    quint32 intern(const std::optional<QString> &s, Hint &hint) { return s ? intern(*s, hint) : none; }

    const QString &text(quint32 id) const { return m_texts[id]; }
    std::optional<QString> optional(quint32 id) const
    {
        return id == none ? std::nullopt : std::optional<QString>(m_texts[id]);
    }
    quint32 size() const { return quint32(m_texts.size()); }

    // The id a text compares by: null and empty alike. Absent stays absent.
    static quint32 key(quint32 id) { return id == nullText ? emptyText : id; }
    static bool isEmpty(quint32 id) { return id == nullText || id == emptyText; }

private:
    struct Slot {
        quint64 hash = 0;
        quint32 id = none;
    };

    size_t slotOf(quint64 hash) const { return size_t(hash >> 20) & m_mask; }

    void grow()
    {
        const size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        for (const Slot &slot : old) {
            if (slot.id == none)
                continue;
            size_t i = slotOf(slot.hash);
            while (m_slots[i].id != none)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<QString> m_texts;
    size_t m_mask = 0;
};

// Up to three ids taken together as one key.
struct IdKey {
    quint32 a = 0;
    quint32 b = 0;
    quint32 c = 0;
    friend bool operator==(const IdKey &, const IdKey &) = default;
};

// Keys of ids to values (positions, mostly), in one flat open-addressed table.
class IdMap {
public:
    // The value of key, or `fresh` stored for it now (and true).
    std::pair<quint32, bool> findOrAdd(IdKey key, quint32 fresh)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.value == none) {
                slot = Slot { key, fresh };
                ++m_count;
                return { fresh, true };
            }
            if (slot.key == key)
                return { slot.value, false };
        }
    }

private:
    struct Slot {
        IdKey key;
        quint32 value = none;
    };

    size_t slotOf(IdKey k) const
    {
        return size_t(mix((quint64(k.a) << 32 | k.b) * 0x9E3779B97F4A7C15ULL + k.c) >> 16) & m_mask;
    }

    void grow()
    {
        const size_t capacity = m_slots.empty() ? 16 : m_slots.size() * 2;
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        for (const Slot &slot : old) {
            if (slot.value == none)
                continue;
            size_t i = slotOf(slot.key);
            while (m_slots[i].value != none)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    size_t m_mask = 0;
};

// Positions by one text's id: a plain array, as the pool's ids are dense.
class TextIndex {
public:
    // The position of text, or `fresh` stored for it now (and true).
    std::pair<quint32, bool> findOrAdd(quint32 text, quint32 fresh)
    {
        if (text >= m_positions.size())
            m_positions.resize(size_t(text) + 1 + m_positions.size() / 2, none);
        quint32 &position = m_positions[text];
        if (position != none)
            return { position, false };
        position = fresh;
        return { fresh, true };
    }

private:
    std::vector<quint32> m_positions;
};

// A session's texts as pool ids (none where absent).
struct SessionTexts {
    quint32 bundle = 0;
    quint32 appName = 0;
    quint32 title = 0;
    quint32 url = none;
    quint32 domain = none;
    quint32 project = none;
};

// One row of a tally, its texts as pool ids; made into a UsageItem only if it is listed. The id
// is `id`, or `id` and `id2` joined by "|".
struct TallyRow {
    double duration = 0;
    qint64 count = 0;
    Timestamp lastSeen;
    quint32 id = 0;
    quint32 id2 = none;
    quint32 title = 0;
    quint32 subtitle = none;
    quint32 url = none;
};

// Texts change only when they differ, so an equal text keeps the form (null or empty) it had.
void assign(quint32 &target, quint32 value)
{
    if (TextPool::key(target) != TextPool::key(value))
        target = value;
}

void assignOptional(quint32 &target, quint32 value)
{
    if (target != none && value != none)
        assign(target, value);
    else if ((target == none) != (value == none))
        target = value;
}

// Usage rows by key, in the order first seen so that equal durations rank steadily.
class Tally {
public:
    // Adds d to the row at `position` (from an IdMap), or starts it with made's texts. When the
    // session ended no earlier than the row was last seen, refresh() updates its texts.
    template <class Make, class Refresh>
    void add(quint32 position, bool added, double d, Timestamp end, bool countIt, Make make, Refresh refresh)
    {
        if (added) {
            TallyRow row = make();
            row.duration = d;
            row.count = 1;
            row.lastSeen = end;
            m_rows.push_back(row);
            return;
        }
        TallyRow &row = m_rows[position];
        row.duration += d;
        if (countIt)
            row.count += 1;
        if (!(end < row.lastSeen)) {
            row.lastSeen = end;
            refresh(row);
        }
    }

    quint32 next() const { return quint32(m_rows.size()); }

    // The longest `limit` rows, longest first; equal ones in the order first seen.
    std::vector<UsageItem> sorted(qint64 limit, const TextPool &pool) const
    {
        std::vector<const TallyRow *> order;
        order.reserve(m_rows.size());
        for (const auto &row : m_rows)
            order.push_back(&row);
        std::stable_sort(order.begin(), order.end(),
                         [](const TallyRow *a, const TallyRow *b) { return a->duration > b->duration; });
        const size_t kept = std::min(order.size(), size_t(std::max<qint64>(limit, 0)));
        std::vector<UsageItem> out;
        out.reserve(kept);
        for (size_t i = 0; i < kept; ++i) {
            const TallyRow &row = *order[i];
            QString id = row.id2 == none ? pool.text(row.id) : pool.text(row.id) + u'|' + pool.text(row.id2);
            out.push_back(UsageItem { std::move(id), pool.text(row.title), pool.optional(row.subtitle),
                                      pool.optional(row.url), row.duration, row.count, row.lastSeen });
        }
        return out;
    }

private:
    std::vector<TallyRow> m_rows;
};

struct AppAccumulator {
    quint32 bundleID = 0;
    quint32 name = 0;
    ActivityCategory category = ActivityCategory::other;
    bool bundleHasBar = false; // "|" in the id, which alongside keys join with
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    Tally titles;
    Tally alongsideTitles; // (kind's raw value, address or title)
};

struct DomainAccumulator {
    quint32 domain = 0;
    ActivityCategory category = ActivityCategory::other;
    double duration = 0;
    double alongside = 0;
    qint64 visits = 0;
    Tally pages;
};

struct ProjectAccumulator {
    quint32 name = 0;
    double duration = 0;
    Tally apps;
    Tally items;
    Timestamp firstSeen;
    Timestamp lastSeen;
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

// Whether an address may name a video: it mentions the video site's host ("youtu", any case) or
// is percent-encoded. Plain ASCII is scanned by hand; anything else asks QString.
bool mayNameVideo(QStringView address)
{
    for (const QChar c : address)
        if (c.unicode() >= 0x80)
            return address.contains(u"youtu", Qt::CaseInsensitive) || address.contains(u'%');
    if (address.contains(u'%'))
        return true;
    static constexpr char16_t word[] = u"youtu";
    const qsizetype n = address.size();
    for (qsizetype i = 0; i + 5 <= n; ++i) {
        qsizetype j = 0;
        while (j < 5 && (address[i + j].unicode() | 0x20) == word[j])
            ++j;
        if (j == 5)
            return true;
    }
    return false;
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
        m_untitled = m_pool.intern(untitledWindow);
        for (SessionKind kind : allSessionKinds) {
            m_kindDigits[size_t(rawValue(kind))] = m_pool.intern(QString::number(rawValue(kind)));
            m_kindLabels[size_t(rawValue(kind))] = m_pool.intern(label(kind));
        }
    }

    ActivityReport run(std::span<const ActivitySession> input)
    {
        classify(input);
        if (m_focus.empty() && m_alongside.empty())
            return ActivityReport::empty(m_interval, m_granularity);
        // Stored sessions come in order of start; sort only when they do not.
        sortByStart(m_focus, m_focusTexts);
        sortByStart(m_alongside, m_alongsideTexts);
        // Blocks are the bulk of a report: size their lists once, both kinds in the focus list.
        const size_t alongsideBlocks = countBlocks(m_alongside, m_alongsideTexts, alongsideGap, true);
        m_focusBlocks.reserve(countBlocks(m_focus, m_focusTexts, focusGap, false) + alongsideBlocks);
        m_alongsideBlocks.reserve(alongsideBlocks);
        for (size_t i = 0; i < m_focus.size(); ++i)
            focus(m_focus[i], m_focusTexts[i], i > 0 ? &m_focusTexts[i - 1] : nullptr);
        for (size_t i = 0; i < m_alongside.size(); ++i)
            alongside(m_alongside[i], m_alongsideTexts[i]);
        return assemble();
    }

private:
    static bool same(quint32 a, quint32 b) { return TextPool::key(a) == TextPool::key(b); }

    static void sortByStart(std::vector<ClassifiedSession> &list, std::vector<SessionTexts> &texts)
    {
        const auto byStart = [](const ClassifiedSession &a, const ClassifiedSession &b) { return a.start < b.start; };
        if (std::is_sorted(list.begin(), list.end(), byStart))
            return;
        std::vector<size_t> order(list.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return list[a].start < list[b].start; });
        std::vector<ClassifiedSession> sortedList;
        std::vector<SessionTexts> sortedTexts;
        sortedList.reserve(list.size());
        sortedTexts.reserve(list.size());
        for (size_t i : order) {
            sortedList.push_back(std::move(list[i]));
            sortedTexts.push_back(texts[i]);
        }
        list = std::move(sortedList);
        texts = std::move(sortedTexts);
    }

    // Whether a session continues the block of application `bundle` that reaches until `end`:
    // same application (and kind, for alongside blocks), starting less than `gap` after it; an
    // overlap joins.
    static bool joins(const ClassifiedSession &s, quint32 bundle, quint32 blockBundle, SessionKind kind,
                      Timestamp end, double gap, bool byKind)
    {
        return same(blockBundle, bundle) && (!byKind || kind == s.kind) && (s.start - end) < gap;
    }

    static size_t countBlocks(const std::vector<ClassifiedSession> &list, const std::vector<SessionTexts> &texts,
                              double gap, bool byKind)
    {
        size_t count = 0;
        const ClassifiedSession *first = nullptr;
        quint32 bundle = 0;
        Timestamp end;
        for (size_t i = 0; i < list.size(); ++i) {
            const ClassifiedSession &s = list[i];
            if (first && joins(s, texts[i].bundle, bundle, first->kind, end, gap, byKind)) {
                if (s.end > end)
                    end = s.end;
                continue;
            }
            ++count;
            first = &s;
            bundle = texts[i].bundle;
            end = s.end;
        }
        return count;
    }

    // A slot per text id in a cache kept by id, grown as the pool grows.
    static quint32 &cacheSlot(std::vector<quint32> &cache, quint32 id, quint32 poolSize)
    {
        if (id >= cache.size())
            cache.resize(std::max<size_t>(poolSize, size_t(id) + 1), unknown);
        return cache[id];
    }

    // The video an address names (pool id), none when it names none; asked once per address.
    quint32 videoOf(quint32 url)
    {
        quint32 &slot = cacheSlot(m_videoOfURL, url, m_pool.size());
        if (slot == unknown) {
            const QString &address = m_pool.text(url);
            const auto video = mayNameVideo(address) ? YouTube::videoID(address) : std::nullopt;
            const quint32 id = video ? m_pool.intern(*video) : none;
            // The pool may have grown: find the slot again.
            cacheSlot(m_videoOfURL, url, m_pool.size()) = id;
            return id;
        }
        return slot;
    }

    // The search of a results address: its text and its lower-case key (pool ids), or none.
    std::pair<quint32, quint32> searchOf(quint32 url)
    {
        const quint32 key = url;
        if (key >= m_searchOfURL.size())
            m_searchOfURL.resize(std::max<size_t>(m_pool.size(), size_t(key) + 1), { unknown, unknown });
        if (m_searchOfURL[key].first == unknown) {
            const auto query = YouTube::searchQuery(m_pool.text(url));
            std::pair<quint32, quint32> found { none, none };
            if (query) {
                const quint32 text = m_pool.intern(*query);
                found = { text, m_pool.intern(query->toLower()) };
            }
            m_searchOfURL[key] = found;
        }
        return m_searchOfURL[key];
    }

    // Whether a domain is the video site's, asked once per domain.
    bool onYouTube(quint32 domain)
    {
        if (domain == none)
            return false;
        quint32 &slot = cacheSlot(m_youTubeDomain, domain, m_pool.size());
        if (slot == unknown)
            slot = YouTube::isYouTube(m_pool.text(domain)) ? 1 : 0;
        return slot == 1;
    }

    // A page title without the site's name (pool id), asked once per title.
    quint32 cleanTitleOf(quint32 title)
    {
        quint32 &slot = cacheSlot(m_cleanTitle, title, m_pool.size());
        if (slot == unknown) {
            const quint32 id = m_pool.intern(YouTube::cleanTitle(m_pool.text(title)));
            cacheSlot(m_cleanTitle, title, m_pool.size()) = id;
            return id;
        }
        return slot;
    }

    ActivityCategory categoryOf(const ActivitySession &s, const SessionTexts &t)
    {
        // Keyed by application and domain, an absent domain counting as empty.
        const IdKey key { TextPool::key(t.bundle), t.domain == none ? TextPool::emptyText : TextPool::key(t.domain) };
        const auto [index, added] = m_categoryIndex.findOrAdd(key, quint32(m_categories.size()));
        if (added)
            m_categories.push_back(m_classification.category(s.bundleID, s.domain));
        return m_categories[index];
    }

    void classify(std::span<const ActivitySession> input)
    {
        const auto focusCount = std::count_if(input.begin(), input.end(),
                                              [](const ActivitySession &s) { return s.kind == SessionKind::focus; });
        m_focus.reserve(size_t(focusCount));
        m_focusTexts.reserve(size_t(focusCount));
        m_alongside.reserve(input.size() - size_t(focusCount));
        m_alongsideTexts.reserve(input.size() - size_t(focusCount));
        for (const auto &s : input) {
            const Timestamp start = s.start > m_interval.start ? s.start : m_interval.start;
            const Timestamp end = s.end < m_interval.end ? s.end : m_interval.end;
            if (!(end > start))
                continue;
            SessionTexts t;
            t.bundle = m_pool.intern(s.bundleID, m_hints.bundle);
            // Often the very same text as the id.
            t.appName = s.appName.size() > 0 && s.appName.constData() == s.bundleID.constData()
                    && s.appName.size() == s.bundleID.size()
                ? t.bundle
                : m_pool.intern(s.appName, m_hints.appName);
            t.title = m_pool.intern(s.title, m_hints.title);
            t.url = m_pool.intern(s.url, m_hints.url);
            t.domain = m_pool.intern(s.domain, m_hints.domain);
            const ActivityCategory category = categoryOf(s, t);
            if (s.kind == SessionKind::focus) {
                std::optional<QString> project = projectOf(s, t);
                t.project = m_pool.intern(project, m_hints.project);
                m_focus.push_back(ClassifiedSession { s.id, start, end, s.bundleID, s.appName, s.title, s.url, s.domain,
                                                      std::move(project), category, s.kind });
                m_focusTexts.push_back(t);
            } else {
                m_alongside.push_back(ClassifiedSession { s.id, start, end, s.bundleID, s.appName, s.title, s.url,
                                                          s.domain, std::nullopt, category, s.kind });
                m_alongsideTexts.push_back(t);
            }
        }
    }

    // The user's project rules, asked once per title, address and detected project.
    std::optional<QString> projectOf(const ActivitySession &s, const SessionTexts &t)
    {
        if (!m_classification.projectWorthRemembering)
            return m_classification.project(s.title, s.url, s.project);
        const quint32 detected = m_pool.intern(s.project, m_hints.detected);
        const auto [index, added] =
            m_projectOfTexts.findOrAdd(IdKey { t.title, t.url, detected }, quint32(m_projectResults.size()));
        if (added)
            m_projectResults.push_back(m_classification.project(s.title, s.url, s.project));
        return m_projectResults[index];
    }

    AppAccumulator &app(const ClassifiedSession &s, const SessionTexts &t, quint32 &index)
    {
        const auto [position, added] = m_appIndex.findOrAdd(TextPool::key(t.bundle), quint32(m_apps.size()));
        if (added) {
            AppAccumulator a;
            a.bundleID = t.bundle;
            a.name = t.appName;
            a.category = m_classification.appCategory(s.bundleID);
            a.bundleHasBar = s.bundleID.contains(u'|');
            m_apps.push_back(std::move(a));
        }
        index = position;
        return m_apps[position];
    }

    DomainAccumulator &domain(const ClassifiedSession &s, const SessionTexts &t, quint32 &index)
    {
        const auto [position, added] =
            m_domainIndex.findOrAdd(TextPool::key(t.domain), quint32(m_domains.size()));
        if (added) {
            DomainAccumulator d;
            d.domain = t.domain;
            d.category = s.category;
            m_domains.push_back(std::move(d));
        }
        index = position;
        return m_domains[position];
    }

    void addVideo(const ClassifiedSession &s, const SessionTexts &t, quint32 videoID, bool newView)
    {
        const double d = s.duration();
        const double alongsidePart = s.kind == SessionKind::focus ? 0 : d;
        const quint32 candidate = cleanTitleOf(t.title);
        const QString &candidateText = m_pool.text(candidate);
        const bool hasTitle = !(candidateText.isEmpty() || candidateText == u"YouTube" || candidateText == u"Shorts");
        const auto [position, added] = m_videoIndex.findOrAdd(TextPool::key(videoID), quint32(m_videos.size()));
        if (!added) {
            VideoUsage &v = m_videos[position];
            v.duration += d;
            v.alongside += alongsidePart;
            if (newView)
                v.views += 1;
            if (s.start < v.firstWatched)
                v.firstWatched = s.start;
            if (s.end > v.lastWatched)
                v.lastWatched = s.end;
            if (hasTitle)
                v.title = candidateText;
            return;
        }
        VideoUsage video;
        video.videoID = m_pool.text(videoID);
        video.isShort = m_pool.text(t.url).contains(u"/shorts/");
        video.title = hasTitle ? candidateText
            : video.isShort    ? QStringLiteral("YouTube Short")
                               : QStringLiteral("YouTube video");
        video.url = YouTube::canonicalURL(video.videoID, video.isShort);
        video.duration = d;
        video.alongside = alongsidePart;
        video.views = 1; // the first sighting is a view whatever came before
        video.firstWatched = s.start;
        video.lastWatched = s.end;
        m_videos.push_back(std::move(video));
    }

    void addBuckets(const ClassifiedSession &s)
    {
        const int rank = rawValueRank(s.category);
        splitByPeriod(s.start, s.end, m_granularity, m_calendar, [&](Timestamp periodStart, double seconds) {
            const std::pair<double, int> key { periodStart.secondsSince1970(), rank };
            // Runs of sessions fall into one bucket: try the last one first.
            if (m_lastBucket == m_buckets.end() || m_lastBucket->first != key)
                m_lastBucket = m_buckets.try_emplace(key).first;
            m_lastBucket->second.first = s.category;
            m_lastBucket->second.second += seconds;
        });
    }

    void focus(const ClassifiedSession &s, const SessionTexts &t, const SessionTexts *previous)
    {
        const double d = s.duration();
        m_categoryTotals[size_t(s.category)] += d;
        m_hasCategory[size_t(s.category)] = true;
        const double day = m_calendar.startOfDay(s.start).secondsSince1970();
        if (m_activeDays.empty() || day != m_lastDay)
            m_activeDays.insert(day);
        m_lastDay = day;

        const bool changesApp = !previous || !same(previous->bundle, t.bundle);
        if (changesApp && previous)
            m_switches += 1;

        quint32 appIndex = 0;
        AppAccumulator &a = app(s, t, appIndex);
        a.duration += d;
        if (changesApp)
            a.visits += 1;
        a.name = t.appName;
        {
            const quint32 title = TextPool::isEmpty(t.title) ? m_untitled : t.title;
            const auto [position, added] =
                m_appTitleIndex.findOrAdd(IdKey { appIndex, TextPool::key(t.title) }, a.titles.next());
            a.titles.add(
                position, added, d, s.end, true,
                [&] { return TallyRow { 0, 0, {}, t.title, none, title, t.domain, t.url }; },
                [&](TallyRow &row) {
                    assign(row.title, title);
                    if (t.domain != none)
                        assignOptional(row.subtitle, t.domain);
                    if (t.url != none)
                        assignOptional(row.url, t.url);
                });
        }

        if (t.domain != none) {
            const bool newVisit = !previous || previous->domain == none || !same(previous->domain, t.domain);
            quint32 domainIndex = 0;
            DomainAccumulator &dom = domain(s, t, domainIndex);
            dom.duration += d;
            if (newVisit)
                dom.visits += 1;
            const quint32 page = !TextPool::isEmpty(t.title) ? t.title : t.url != none ? t.url : dom.domain;
            const auto [position, added] =
                m_pageIndex.findOrAdd(IdKey { domainIndex, TextPool::key(page) }, dom.pages.next());
            dom.pages.add(
                position, added, d, s.end, true, [&] { return TallyRow { 0, 0, {}, page, none, page, t.url, t.url }; },
                [&](TallyRow &row) {
                    assign(row.title, page);
                    if (t.url != none) {
                        assignOptional(row.subtitle, t.url);
                        assignOptional(row.url, t.url);
                    }
                });
        }

        quint32 video = none;
        const bool onYouTube = this->onYouTube(t.domain);
        if (t.url != none) {
            video = videoOf(t.url);
            if (onYouTube) {
                if (video != none)
                    addVideo(s, t, video, m_previousFocusVideo == none || !same(m_previousFocusVideo, video));
                m_youtubeTime += d;
                if (const auto [query, key] = searchOf(t.url); query != none) {
                    const bool sameAddress = previous && previous->url != none && same(previous->url, t.url);
                    const auto [position, added] = m_searchIndex.findOrAdd(TextPool::key(key),
                                                                            m_searches.next());
                    m_searches.add(
                        position, added, d, s.end, !sameAddress,
                        [&] { return TallyRow { 0, 0, {}, key, none, query, none, t.url }; },
                        [&](TallyRow &row) {
                            row.title = query;
                            row.url = t.url;
                        });
                }
            }
        } else if (onYouTube) {
            m_youtubeTime += d;
        }
        m_previousFocusVideo = video;

        if (t.project != none)
            addProject(s, t);

        addBuckets(s);

        if (!m_focusBlocks.empty()
            && joins(s, t.bundle, m_focusBlockBundle, SessionKind::focus, m_focusBlocks.back().end, focusGap, false)) {
            m_focusBlocks.back().append(s, focusGap);
        } else {
            // A block is complete once the next one starts: settle it while its texts are at hand.
            if (!m_focusBlocks.empty())
                m_focusBlocks.back().finalize();
            m_focusBlocks.push_back(TimelineBlock::first(s));
            m_focusBlockBundle = t.bundle;
        }

        m_total += d;
        if (!m_lastActivity || s.end > *m_lastActivity)
            m_lastActivity = s.end;
    }

    void addProject(const ClassifiedSession &s, const SessionTexts &t)
    {
        const auto [index, added] =
            m_projectIndex.findOrAdd(TextPool::key(t.project), quint32(m_projects.size()));
        if (added) {
            ProjectAccumulator p;
            p.name = t.project;
            p.firstSeen = s.start;
            p.lastSeen = Timestamp::fromSecondsSince1970(-1e300);
            m_projects.push_back(std::move(p));
        }
        ProjectAccumulator &p = m_projects[index];
        const double d = s.duration();
        p.duration += d;
        if (s.end > p.lastSeen)
            p.lastSeen = s.end;
        {
            const auto [position, isNew] =
                m_projectAppIndex.findOrAdd(IdKey { index, TextPool::key(t.bundle) }, p.apps.next());
            p.apps.add(
                position, isNew, d, s.end, true,
                [&] { return TallyRow { 0, 0, {}, t.bundle, none, t.appName, none, none }; },
                [&](TallyRow &row) { assign(row.title, t.appName); });
        }
        const quint32 title = TextPool::isEmpty(t.title) ? t.appName : t.title;
        const auto [position, isNew] = m_projectItemIndex.findOrAdd(
            IdKey { index, TextPool::key(t.bundle), TextPool::key(t.title) }, p.items.next());
        p.items.add(
            position, isNew, d, s.end, true,
            [&] { return TallyRow { 0, 0, {}, t.bundle, t.title, title, t.appName, t.url }; },
            [&](TallyRow &row) {
                assign(row.title, title);
                assignOptional(row.subtitle, t.appName);
                if (t.url != none)
                    assignOptional(row.url, t.url);
            });
    }

    // The key of an alongside item: the texts "kind|application|address or title" would join to.
    // An application id holding "|" is split where the joined text would be read back.
    IdKey alongsideKey(const ClassifiedSession &a, const SessionTexts &t, quint32 what, bool bundleHasBar)
    {
        const quint32 kind = quint32(rawValue(a.kind));
        if (!bundleHasBar)
            return IdKey { kind, TextPool::key(t.bundle), TextPool::key(what) };
        const qsizetype bar = a.bundleID.indexOf(u'|');
        const quint32 head = m_pool.intern(a.bundleID.left(bar));
        const quint32 rest = m_pool.intern(a.bundleID.mid(bar + 1) + u'|' + m_pool.text(what));
        return IdKey { kind, TextPool::key(head), TextPool::key(rest) };
    }

    void alongside(const ClassifiedSession &a, const SessionTexts &t)
    {
        const double d = a.duration();
        if (a.kind == SessionKind::watching)
            m_watchingTime += d;
        else
            m_listeningTime += d;

        quint32 appIndex = 0;
        AppAccumulator &app = this->app(a, t, appIndex);
        app.alongside += d;
        const quint32 kind = quint32(rawValue(a.kind));
        const quint32 what = t.url != none ? t.url : t.title;
        {
            const quint32 title = TextPool::isEmpty(t.title) ? t.appName : t.title;
            const quint32 label = m_kindLabels[kind];
            const auto [position, added] = m_alongsideTitleIndex.findOrAdd(
                IdKey { appIndex, kind, TextPool::key(what) }, app.alongsideTitles.next());
            app.alongsideTitles.add(
                position, added, d, a.end, true,
                [&] { return TallyRow { 0, 0, {}, m_kindDigits[kind], what, title, label, t.url }; },
                [&](TallyRow &row) {
                    assign(row.title, title);
                    assignOptional(row.subtitle, label);
                    if (t.url != none)
                        assignOptional(row.url, t.url);
                });
        }
        const bool bundleHasBar = app.bundleHasBar;
        if (t.domain != none) {
            quint32 domainIndex = 0;
            domain(a, t, domainIndex).alongside += d;
        }

        const bool onYouTube = this->onYouTube(t.domain);
        if (t.url != none) {
            const quint32 video = videoOf(t.url);
            if (onYouTube) {
                m_youtubeAlongsideTime += d;
                if (video != none)
                    addVideo(a, t, video, m_previousAlongsideVideo == none || !same(m_previousAlongsideVideo, video));
            }
            m_previousAlongsideVideo = video;
        } else {
            if (onYouTube)
                m_youtubeAlongsideTime += d;
            m_previousAlongsideVideo = none;
        }

        const auto [position, added] =
            m_alongsideItemIndex.findOrAdd(alongsideKey(a, t, what, bundleHasBar), quint32(m_alongsideItems.size()));
        if (added) {
            QString key = m_pool.text(m_kindDigits[kind]) + u'|' + a.bundleID + u'|' + m_pool.text(what);
            m_alongsideItems.push_back(
                AlongsideItem { std::move(key), a.kind, a.bundleID, a.appName, a.title, a.url, a.domain, d, a.end });
        } else {
            AlongsideItem &item = m_alongsideItems[position];
            item.duration += d;
            if (!(a.end < item.lastSeen)) {
                item.lastSeen = a.end;
                if (!a.title.isEmpty())
                    item.title = a.title;
            }
        }

        if (!m_alongsideBlocks.empty()
            && joins(a, t.bundle, m_alongsideBlockBundle, m_alongsideBlocks.back().kind, m_alongsideBlocks.back().end,
                     alongsideGap, true)) {
            m_alongsideBlocks.back().append(a, alongsideGap);
        } else {
            if (!m_alongsideBlocks.empty())
                m_alongsideBlocks.back().finalize();
            m_alongsideBlocks.push_back(TimelineBlock::first(a));
            m_alongsideBlocks.back().kind = a.kind;
            m_alongsideBlockBundle = t.bundle;
        }
    }

    ActivityReport assemble()
    {
        ActivityReport r = ActivityReport::empty(m_interval, m_granularity);
        r.watchingTime = m_watchingTime;
        r.listeningTime = m_listeningTime;
        r.alongsideItems = std::move(m_alongsideItems);
        stableSortDescending(r.alongsideItems, [](const AlongsideItem &i) { return i.duration; });
        r.youtubeAlongsideTime = m_youtubeAlongsideTime;
        r.total = m_total;

        // In the order of the categories' values, as a map keyed by them would list them.
        for (size_t c = 0; c < m_categoryTotals.size(); ++c) {
            if (!m_hasCategory[c])
                continue;
            const auto category = ActivityCategory(c);
            r.productivity[productivity(category)] += m_categoryTotals[c];
            r.categories.push_back(CategoryUsage { category, m_categoryTotals[c] });
        }
        stableSortDescending(r.categories, [](const CategoryUsage &c) { return c.duration; });

        r.apps.reserve(m_apps.size());
        for (const auto &a : m_apps)
            r.apps.push_back(AppUsage { m_pool.text(a.bundleID), m_pool.text(a.name), a.category, a.duration,
                                        a.alongside, a.visits, a.titles.sorted(itemLimit, m_pool),
                                        a.alongsideTitles.sorted(itemLimit, m_pool) });
        stableSortDescending(r.apps, [](const AppUsage &a) { return a.duration + a.alongside; });

        r.domains.reserve(m_domains.size());
        for (const auto &d : m_domains)
            r.domains.push_back(DomainUsage { m_pool.text(d.domain), d.category, d.duration, d.alongside, d.visits,
                                              d.pages.sorted(itemLimit, m_pool) });
        stableSortDescending(r.domains, [](const DomainUsage &d) { return d.duration + d.alongside; });

        r.videos = std::move(m_videos);
        stableSortDescending(r.videos, [](const VideoUsage &v) { return v.duration; });
        r.youtubeTime = m_youtubeTime;
        r.youtubeSearches = m_searches.sorted(searchLimit, m_pool);

        r.projects.reserve(m_projects.size());
        for (const auto &p : m_projects)
            r.projects.push_back(ProjectUsage { m_pool.text(p.name), p.duration, p.apps.sorted(projectAppLimit, m_pool),
                                                p.items.sorted(itemLimit, m_pool), p.firstSeen, p.lastSeen });
        stableSortDescending(r.projects, [](const ProjectUsage &p) { return p.duration; });

        r.buckets.reserve(m_buckets.size());
        for (const auto &[key, value] : m_buckets)
            r.buckets.push_back(TimeBucket { Timestamp::fromSecondsSince1970(key.first), value.first, value.second });

        if (!m_focusBlocks.empty())
            m_focusBlocks.back().finalize();
        if (!m_alongsideBlocks.empty())
            m_alongsideBlocks.back().finalize();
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

    TextPool m_pool;
    struct {
        TextPool::Hint bundle, appName, title, url, domain, detected, project;
    } m_hints;
    quint32 m_untitled = 0;
    std::array<quint32, 3> m_kindDigits {};
    std::array<quint32, 3> m_kindLabels {};
    std::vector<quint32> m_videoOfURL;
    std::vector<std::pair<quint32, quint32>> m_searchOfURL;
    std::vector<quint32> m_cleanTitle;
    std::vector<quint32> m_youTubeDomain;
    IdMap m_projectOfTexts; // (title, address, detected project) as given, null or empty
    std::vector<std::optional<QString>> m_projectResults;

    IdMap m_categoryIndex;
    std::vector<ActivityCategory> m_categories;
    std::vector<ClassifiedSession> m_focus;
    std::vector<SessionTexts> m_focusTexts;
    std::vector<ClassifiedSession> m_alongside;
    std::vector<SessionTexts> m_alongsideTexts;
    std::array<double, 7> m_categoryTotals {};
    std::array<bool, 7> m_hasCategory {};
    std::set<double> m_activeDays;
    double m_lastDay = 0;
    qint64 m_switches = 0;
    double m_total = 0;
    double m_youtubeTime = 0;
    double m_watchingTime = 0;
    double m_listeningTime = 0;
    double m_youtubeAlongsideTime = 0;
    std::optional<Timestamp> m_lastActivity;
    TextIndex m_appIndex;
    std::vector<AppAccumulator> m_apps;
    IdMap m_appTitleIndex;        // (app, title)
    IdMap m_alongsideTitleIndex;  // (app, kind, address or title)
    TextIndex m_domainIndex;
    std::vector<DomainAccumulator> m_domains;
    IdMap m_pageIndex;            // (domain, page)
    TextIndex m_videoIndex;
    std::vector<VideoUsage> m_videos;
    TextIndex m_searchIndex;
    Tally m_searches;
    TextIndex m_projectIndex;
    std::vector<ProjectAccumulator> m_projects;
    IdMap m_projectAppIndex;      // (project, application)
    IdMap m_projectItemIndex;     // (project, application, title)
    // (period start, category rank) -> (category, seconds); ordered as the report lists them.
    std::map<std::pair<double, int>, std::pair<ActivityCategory, double>> m_buckets;
    std::map<std::pair<double, int>, std::pair<ActivityCategory, double>>::iterator m_lastBucket = m_buckets.end();
    std::vector<TimelineBlock> m_focusBlocks;
    std::vector<TimelineBlock> m_alongsideBlocks;
    quint32 m_focusBlockBundle = 0;
    quint32 m_alongsideBlockBundle = 0;
    IdMap m_alongsideItemIndex;
    std::vector<AlongsideItem> m_alongsideItems;
    quint32 m_previousFocusVideo = none;
    quint32 m_previousAlongsideVideo = none;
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
    c.projectWorthRemembering = !rules.isEmpty();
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
