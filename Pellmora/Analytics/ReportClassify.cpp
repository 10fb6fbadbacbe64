// Classifying a build's sessions: texts into the pool, categories and projects asked once per
// distinct text, and the answers the video site's pages need, each asked once.
#include "Analytics/ReportBuilding.h"

#include "Core/TextTools.h"
#include "Storage/Database.h"

#include <cmath>
#include <limits>

namespace pellmora::reportbuild {

namespace {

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

} // namespace

void Builder::sortByStart(std::vector<Record> &list)
{
    const auto byStart = [](const Record &a, const Record &b) { return a.start < b.start; };
    if (std::is_sorted(list.begin(), list.end(), byStart))
        return;
    // Rows come nearly in order (a few written late): those that keep the order stay where they
    // are, the few others are sorted apart and merged in from the back. Equal starts keep the
    // order they came in, as in a stable sort.
    std::vector<quint32> strays;
    double last = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].start < last)
            strays.push_back(quint32(i));
        else
            last = list[i].start;
    }
    if (strays.size() > list.size() / 8) {
        // Far from in order: positions are sorted, and the records copied once in that order.
        std::vector<quint32> order(list.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        std::stable_sort(order.begin(), order.end(), [&list](quint32 a, quint32 b) { return list[a].start < list[b].start; });
        std::vector<Record> sorted;
        reserveLarge(sorted, list.size());
        for (const quint32 i : order)
            sorted.push_back(list[i]);
        list = std::move(sorted);
        return;
    }
    // The strays with their positions, in order; the others moved up over the gaps, keeping
    // their positions beside them.
    std::vector<std::pair<Record, quint32>> moved;
    moved.reserve(strays.size());
    for (const quint32 i : strays)
        moved.emplace_back(list[i], i);
    std::stable_sort(moved.begin(), moved.end(),
                     [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
    std::vector<quint32> positions;
    positions.reserve(list.size() - strays.size());
    size_t kept = 0;
    for (size_t i = 0, next = 0; i < list.size(); ++i) {
        if (next < strays.size() && strays[next] == i) {
            ++next;
            continue;
        }
        list[kept++] = list[i];
        positions.push_back(quint32(i));
    }
    // From the back: the later of the two candidates takes the last free place.
    size_t to = list.size();
    size_t from = kept;
    size_t stray = moved.size();
    while (stray > 0) {
        const auto &[record, position] = moved[stray - 1];
        const bool keptLater = from > 0
            && (list[from - 1].start > record.start
                || (!(list[from - 1].start < record.start) && positions[from - 1] > position));
        if (keptLater)
            list[--to] = list[--from];
        else
            list[--to] = moved[--stray].first;
    }
}

// The video an address names (pool id), none when it names none; asked once per address.
quint32 Builder::videoOf(quint32 url)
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
std::pair<quint32, quint32> Builder::searchOf(quint32 url)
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
bool Builder::onYouTube(quint32 domain)
{
    if (domain == none)
        return false;
    quint32 &slot = cacheSlot(m_youTubeDomain, domain, m_pool.size());
    if (slot == unknown)
        slot = YouTube::isYouTube(m_pool.text(domain)) ? 1 : 0;
    return slot == 1;
}

// A page title without the site's name (pool id), asked once per title.
quint32 Builder::cleanTitleOf(quint32 title)
{
    quint32 &slot = cacheSlot(m_cleanTitle, title, m_pool.size());
    if (slot == unknown) {
        const quint32 id = m_pool.intern(YouTube::cleanTitle(m_pool.text(title)));
        cacheSlot(m_cleanTitle, title, m_pool.size()) = id;
        return id;
    }
    return slot;
}

ActivityCategory Builder::categoryOf(const QString &bundleID, const QString *domain, const Record &r)
{
    // Keyed by application and domain, an absent domain counting as empty.
    const IdKey key { TextPool::key(r.bundleID), r.domain == none ? TextPool::emptyText : TextPool::key(r.domain) };
    const auto [index, added] = m_categoryIndex.findOrAdd(key, quint32(m_categories.size()));
    if (added)
        m_categories.push_back(
            m_classification.category(bundleID, domain ? std::optional<QString>(*domain) : std::nullopt));
    return m_categories[index];
}

namespace {

// Room for one more record: a list that grows past a few thousand doubles in huge pages.
void reportClassifyMakeRoom(std::vector<SessionList::Record> &list)
{
    if (list.size() < list.capacity())
        return;
    list.reserve(std::max<size_t>(1024, list.capacity() * 2));
    memory::adviseHugePages(list.data(), list.capacity() * sizeof(SessionList::Record));
}

} // namespace

void Builder::expect(size_t n)
{
    // Most sessions are focus ones; alongside ones are a few in a hundred, and their list grows
    // as it must. A summary keeps no focus list.
    if (m_keepsSessions)
        reserveLarge(m_focus, m_focus.size() + n);
    reserveLarge(m_alongside, m_alongside.size() + std::min<size_t>(n, 1024));
}

bool Builder::clip(Timestamp start, Timestamp end, Record &r)
{
    // Rows from an import, another tool or a clock set back may run far past now (to the year
    // 3000, or to infinity) or begin later than now: no figure may hold time that has not passed
    // yet. A row whose times are not numbers counts nothing.
    const double s = start.secondsSince1970();
    const double e = end.secondsSince1970();
    if (std::isnan(s) || std::isnan(e))
        return false;
    const double from = std::max(s, m_interval.start.secondsSince1970());
    const double periodEnd = m_interval.end.secondsSince1970();
    // Such a row counts for more at the next build: it must not be taken for unchanged.
    if (e > m_until && m_until < periodEnd && from < periodEnd)
        m_runsPastNow = true;
    const double to = std::min({ e, periodEnd, m_until });
    if (!(to > from))
        return false;
    r.start = from;
    r.end = to;
    return true;
}

void Builder::stage(const Record &r)
{
    // Walked records are gone: one that belongs before the last of them cannot be placed. Equal
    // starts keep the order they came in, as the sort of a full build does.
    if (m_walked > 0 && r.start < m_lastWalked.start)
        throw ReportBuilder::OutOfOrder();
    if (m_window.empty() || !(r.start < m_window.back().start))
        m_window.push_back(r);
    else
        m_window.insert(std::upper_bound(m_window.begin(), m_window.end(), r,
                                         [](const Record &a, const Record &b) { return a.start < b.start; }),
                        r);
    if (m_window.size() > summaryWindow)
        walkEarliest();
}

void Builder::walkEarliest()
{
    const Record r = m_window.front();
    m_window.pop_front();
    if (m_walked == 0)
        m_firstFocusStart = r.start;
    focus(r, m_walked > 0 ? &m_lastWalked : nullptr);
    m_lastWalked = r;
    ++m_walked;
}

void Builder::keep(Record &r, const QString &bundleID, const QString *domain, quint32 detected)
{
    ++m_taken;
    r.category = categoryOf(bundleID, domain, r);
    if (r.kind == SessionKind::focus) {
        r.project = projectOf(detected, r);
        if (!m_keepsSessions) {
            stage(r);
            return;
        }
        reportClassifyMakeRoom(m_focus);
        m_focus.push_back(r);
    } else {
        r.project = none;
        reportClassifyMakeRoom(m_alongside);
        m_alongside.push_back(r);
    }
}

void Builder::take(const ActivitySession &s)
{
    Record r;
    if (!clip(s.start, s.end, r))
        return;
    r.id = s.id;
    r.kind = s.kind;
    r.bundleID = m_pool.intern(s.bundleID, m_hints.bundle);
    // Often the very same text as the id.
    r.appName = s.appName.size() > 0 && s.appName.constData() == s.bundleID.constData()
            && s.appName.size() == s.bundleID.size()
        ? r.bundleID
        : m_pool.intern(s.appName, m_hints.appName);
    r.title = m_pool.intern(s.title, m_hints.title);
    r.url = m_pool.intern(s.url, m_hints.url);
    r.domain = m_pool.intern(s.domain, m_hints.domain);
    const quint32 detected = s.kind == SessionKind::focus ? m_pool.intern(s.project, m_hints.detected) : none;
    keep(r, s.bundleID, s.domain ? &*s.domain : nullptr, detected);
}

void Builder::take(const StoredSessionRow &row)
{
    Record r;
    if (!clip(row.start, row.end, r))
        return;
    r.id = row.id;
    r.kind = row.kind;
    r.bundleID = internShared(row.bundleID);
    r.appName = internShared(row.appName);
    r.title = internShared(row.title);
    r.url = internShared(row.url);
    r.domain = internShared(row.domain);
    const quint32 detected = row.kind == SessionKind::focus ? internShared(row.project) : none;
    keep(r, *row.bundleID, row.domain, detected);
}

// The user's project rules, asked once per distinct title and once per distinct address or
// detected project; a session's answer combines the three.
quint32 Builder::projectOf(quint32 detected, const Record &r)
{
    const ProjectRuleMatcher &rules = *m_classification.projectRules;
    if (rules.isEmpty())
        return detected;
    const quint32 title = ruleMatches(m_titleRuleMatches, r.title, true);
    const quint32 url = r.url == none ? none : ruleMatches(m_otherRuleMatches, r.url, false);
    const quint32 project = detected == none ? none : ruleMatches(m_otherRuleMatches, detected, false);
    // Offsets into the list of matches, taken apart only now that it no longer grows.
    const quint64 *base = m_ruleMatches.data();
    std::optional<QString> decided;
    if (rules.decide(base + title, url == none ? nullptr : base + url, project == none ? nullptr : base + project,
                     decided))
        return m_pool.intern(decided, m_hints.project);
    return detected;
}

quint32 Builder::ruleMatches(std::vector<quint32> &cache, quint32 text, bool isTitle)
{
    quint32 &slot = cacheSlot(cache, TextPool::key(text), m_pool.size());
    if (slot == unknown) {
        slot = quint32(m_ruleMatches.size());
        const ProjectRuleMatcher &rules = *m_classification.projectRules;
        if (isTitle)
            rules.matchTitle(m_pool.text(text), m_ruleMatches);
        else
            rules.matchOther(m_pool.text(text), m_ruleMatches);
    }
    return slot;
}

} // namespace pellmora::reportbuild
