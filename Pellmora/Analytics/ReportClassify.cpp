// Classifying a build's sessions: texts into the pool, categories and projects asked once per
// distinct text, and the answers the video site's pages need, each asked once.
#include "Analytics/ReportBuilding.h"

#include "Core/TextTools.h"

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

void Builder::sortByStart(std::vector<ClassifiedSession> &list, std::vector<SessionTexts> &texts)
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

Builder::BlockCount Builder::countBlocks(const std::vector<ClassifiedSession> &list,
                                         const std::vector<SessionTexts> &texts, double gap, bool byKind,
                                         size_t pieces)
{
    BlockCount out;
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
        // Each piece after the first starts with the first block starting at its share or later.
        if (i > 0 && pieces > 1 && i >= list.size() * out.splits.size() / pieces)
            out.splits.push_back({ i, out.count });
        ++out.count;
        first = &s;
        bundle = texts[i].bundle;
        end = s.end;
    }
    return out;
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

ActivityCategory Builder::categoryOf(const ActivitySession &s, const SessionTexts &t)
{
    // Keyed by application and domain, an absent domain counting as empty.
    const IdKey key { TextPool::key(t.bundle), t.domain == none ? TextPool::emptyText : TextPool::key(t.domain) };
    const auto [index, added] = m_categoryIndex.findOrAdd(key, quint32(m_categories.size()));
    if (added)
        m_categories.push_back(m_classification.category(s.bundleID, s.domain));
    return m_categories[index];
}

void Builder::classify(std::span<const ActivitySession> input)
{
    const auto focusCount = std::count_if(input.begin(), input.end(),
                                          [](const ActivitySession &s) { return s.kind == SessionKind::focus; });
    reserveLarge(m_focus, size_t(focusCount));
    reserveLarge(m_focusTexts, size_t(focusCount));
    reserveLarge(m_alongside, input.size() - size_t(focusCount));
    reserveLarge(m_alongsideTexts, input.size() - size_t(focusCount));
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

// The user's project rules, asked once per distinct title and once per distinct address or
// detected project; a session's answer combines the three.
std::optional<QString> Builder::projectOf(const ActivitySession &s, const SessionTexts &t)
{
    const ProjectRuleMatcher &rules = *m_classification.projectRules;
    if (rules.isEmpty())
        return s.project;
    const quint32 detected = m_pool.intern(s.project, m_hints.detected);
    const quint32 title = ruleMatches(m_titleRuleMatches, t.title, true);
    const quint32 url = t.url == none ? none : ruleMatches(m_otherRuleMatches, t.url, false);
    const quint32 project = detected == none ? none : ruleMatches(m_otherRuleMatches, detected, false);
    // Offsets into the list of matches, taken apart only now that it no longer grows.
    const quint64 *base = m_ruleMatches.data();
    std::optional<QString> decided;
    if (rules.decide(base + title, url == none ? nullptr : base + url, project == none ? nullptr : base + project,
                     decided))
        return decided;
    return s.project;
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
