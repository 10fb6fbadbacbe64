// Walking classified sessions into the build's tallies, buckets and timeline blocks.
#include "Analytics/ReportBuilding.h"

#include "Core/TextTools.h"

namespace pellmora::reportbuild {

namespace {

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

} // namespace

AppAccumulator &Builder::app(const Record &s, quint32 &index)
{
    const auto [position, added] = m_appIndex.findOrAdd(TextPool::key(s.bundleID), quint32(m_apps.size()));
    if (added) {
        AppAccumulator a;
        a.bundleID = s.bundleID;
        a.name = s.appName;
        a.category = m_classification.appCategory(m_pool.text(s.bundleID));
        a.bundleHasBar = m_pool.text(s.bundleID).contains(u'|');
        m_apps.push_back(std::move(a));
    }
    index = position;
    return m_apps[position];
}

DomainAccumulator &Builder::domain(const Record &s, quint32 &index)
{
    const auto [position, added] =
        m_domainIndex.findOrAdd(TextPool::key(s.domain), quint32(m_domains.size()));
    if (added) {
        DomainAccumulator d;
        d.domain = s.domain;
        d.category = s.category;
        m_domains.push_back(std::move(d));
    }
    index = position;
    return m_domains[position];
}

void Builder::addVideo(const Record &s, quint32 videoID, bool newView)
{
    const double d = s.end - s.start;
    const double alongsidePart = s.kind == SessionKind::focus ? 0 : d;
    const quint32 candidate = cleanTitleOf(s.title);
    const QString &candidateText = m_pool.text(candidate);
    const bool hasTitle = !(candidateText.isEmpty() || candidateText == u"YouTube" || candidateText == u"Shorts");
    const auto [position, added] = m_videoIndex.findOrAdd(TextPool::key(videoID), quint32(m_videos.size()));
    if (!added) {
        VideoUsage &v = m_videos[position];
        v.duration += d;
        v.alongside += alongsidePart;
        if (newView)
            v.views += 1;
        if (s.start < v.firstWatched.secondsSince1970())
            v.firstWatched = Timestamp::fromSecondsSince1970(s.start);
        if (s.end > v.lastWatched.secondsSince1970())
            v.lastWatched = Timestamp::fromSecondsSince1970(s.end);
        if (hasTitle)
            v.title = candidateText;
        return;
    }
    VideoUsage video;
    video.videoID = m_pool.text(videoID);
    video.isShort = m_pool.text(s.url).contains(u"/shorts/");
    video.title = hasTitle ? candidateText
        : video.isShort    ? QStringLiteral("YouTube Short")
                           : QStringLiteral("YouTube video");
    video.url = YouTube::canonicalURL(video.videoID, video.isShort);
    video.duration = d;
    video.alongside = alongsidePart;
    video.views = 1; // the first sighting is a view whatever came before
    video.firstWatched = Timestamp::fromSecondsSince1970(s.start);
    video.lastWatched = Timestamp::fromSecondsSince1970(s.end);
    m_videos.push_back(std::move(video));
}

void Builder::addBuckets(const Record &s)
{
    const int rank = rawValueRank(s.category);
    splitByPeriod(Timestamp::fromSecondsSince1970(s.start), Timestamp::fromSecondsSince1970(s.end), m_granularity, m_calendar, [&](Timestamp periodStart, double seconds) {
        const std::pair<double, int> key { periodStart.secondsSince1970(), rank };
        // Runs of sessions fall into one bucket: try the last one first.
        if (m_lastBucket == m_buckets.end() || m_lastBucket->first != key)
            m_lastBucket = m_buckets.try_emplace(key).first;
        m_lastBucket->second.first = s.category;
        m_lastBucket->second.second += seconds;
    });
}

void Builder::focus(const Record &s, const Record *previous)
{
    const Record &t = s;
    const Timestamp end = Timestamp::fromSecondsSince1970(s.end);
    const double d = s.end - s.start;
    m_categoryTotals[size_t(s.category)] += d;
    m_hasCategory[size_t(s.category)] = true;
    const double day = m_calendar.startOfDay(Timestamp::fromSecondsSince1970(s.start)).secondsSince1970();
    if (m_activeDays.empty() || day != m_lastDay)
        m_activeDays.insert(day);
    m_lastDay = day;

    const bool changesApp = !previous || !same(previous->bundleID, t.bundleID);
    if (changesApp && previous)
        m_switches += 1;

    quint32 appIndex = 0;
    AppAccumulator &a = app(s, appIndex);
    a.duration += d;
    if (changesApp)
        a.visits += 1;
    a.name = t.appName;
    {
        const quint32 title = TextPool::isEmpty(t.title) ? m_untitled : t.title;
        const auto [position, added] =
            m_appTitleIndex.findOrAdd(IdKey { appIndex, TextPool::key(t.title) }, a.titles.next());
        a.titles.add(
            position, added, d, end, true,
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
        DomainAccumulator &dom = domain(s, domainIndex);
        dom.duration += d;
        if (newVisit)
            dom.visits += 1;
        const quint32 page = !TextPool::isEmpty(t.title) ? t.title : t.url != none ? t.url : dom.domain;
        const auto [position, added] =
            m_pageIndex.findOrAdd(IdKey { domainIndex, TextPool::key(page) }, dom.pages.next());
        dom.pages.add(
            position, added, d, end, true, [&] { return TallyRow { 0, 0, {}, page, none, page, t.url, t.url }; },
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
                addVideo(s, video, m_previousFocusVideo == none || !same(m_previousFocusVideo, video));
            m_youtubeTime += d;
            // Plain names rather than a structured binding: the lambdas below capture them.
            const std::pair<quint32, quint32> search = searchOf(t.url);
            const quint32 query = search.first;
            const quint32 key = search.second;
            if (query != none) {
                const bool sameAddress = previous && previous->url != none && same(previous->url, t.url);
                const auto [position, added] = m_searchIndex.findOrAdd(TextPool::key(key),
                                                                        m_searches.next());
                m_searches.add(
                    position, added, d, end, !sameAddress,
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
        addProject(s);

    addBuckets(s);

    m_total += d;
    if (!m_lastActivity || end > *m_lastActivity)
        m_lastActivity = end;
}

void Builder::addProject(const Record &s)
{
    const Record &t = s;
    const Timestamp start = Timestamp::fromSecondsSince1970(s.start);
    const Timestamp end = Timestamp::fromSecondsSince1970(s.end);
    const auto [index, added] =
        m_projectIndex.findOrAdd(TextPool::key(t.project), quint32(m_projects.size()));
    if (added) {
        ProjectAccumulator p;
        p.name = t.project;
        p.firstSeen = start;
        p.lastSeen = Timestamp::fromSecondsSince1970(-1e300);
        m_projects.push_back(std::move(p));
    }
    ProjectAccumulator &p = m_projects[index];
    const double d = s.end - s.start;
    p.duration += d;
    if (end > p.lastSeen)
        p.lastSeen = end;
    {
        const auto [position, isNew] =
            m_projectAppIndex.findOrAdd(IdKey { index, TextPool::key(t.bundleID) }, p.apps.next());
        p.apps.add(
            position, isNew, d, end, true,
            [&] { return TallyRow { 0, 0, {}, t.bundleID, none, t.appName, none, none }; },
            [&](TallyRow &row) { assign(row.title, t.appName); });
    }
    const quint32 title = TextPool::isEmpty(t.title) ? t.appName : t.title;
    const auto [position, isNew] = m_projectItemIndex.findOrAdd(
        IdKey { index, TextPool::key(t.bundleID), TextPool::key(t.title) }, p.items.next());
    p.items.add(
        position, isNew, d, end, true,
        [&] { return TallyRow { 0, 0, {}, t.bundleID, t.title, title, t.appName, t.url }; },
        [&](TallyRow &row) {
            assign(row.title, title);
            assignOptional(row.subtitle, t.appName);
            if (t.url != none)
                assignOptional(row.url, t.url);
        });
}

// The key of an alongside item: the texts "kind|application|address or title" would join to.
// An application id holding "|" is split where the joined text would be read back.
IdKey Builder::alongsideKey(const Record &a, quint32 what, bool bundleHasBar)
{
    const quint32 kind = quint32(rawValue(a.kind));
    if (!bundleHasBar)
        return IdKey { kind, TextPool::key(a.bundleID), TextPool::key(what) };
    // A copy: interning may move the pool's texts.
    const QString bundleID = m_pool.text(a.bundleID);
    const qsizetype bar = bundleID.indexOf(u'|');
    const quint32 head = m_pool.intern(bundleID.left(bar));
    const quint32 rest = m_pool.intern(bundleID.mid(bar + 1) + u'|' + m_pool.text(what));
    return IdKey { kind, TextPool::key(head), TextPool::key(rest) };
}

void Builder::alongside(const Record &a)
{
    const Record &t = a;
    const Timestamp end = Timestamp::fromSecondsSince1970(a.end);
    const double d = a.end - a.start;
    if (a.kind == SessionKind::watching)
        m_watchingTime += d;
    else
        m_listeningTime += d;

    quint32 appIndex = 0;
    AppAccumulator &app = this->app(a, appIndex);
    app.alongside += d;
    const quint32 kind = quint32(rawValue(a.kind));
    const quint32 what = t.url != none ? t.url : t.title;
    {
        const quint32 title = TextPool::isEmpty(t.title) ? t.appName : t.title;
        const quint32 label = m_kindLabels[kind];
        const auto [position, added] = m_alongsideTitleIndex.findOrAdd(
            IdKey { appIndex, kind, TextPool::key(what) }, app.alongsideTitles.next());
        app.alongsideTitles.add(
            position, added, d, end, true,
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
        domain(a, domainIndex).alongside += d;
    }

    const bool onYouTube = this->onYouTube(t.domain);
    if (t.url != none) {
        const quint32 video = videoOf(t.url);
        if (onYouTube) {
            m_youtubeAlongsideTime += d;
            if (video != none)
                addVideo(a, video, m_previousAlongsideVideo == none || !same(m_previousAlongsideVideo, video));
        }
        m_previousAlongsideVideo = video;
    } else {
        if (onYouTube)
            m_youtubeAlongsideTime += d;
        m_previousAlongsideVideo = none;
    }

    const auto [position, added] =
        m_alongsideItemIndex.findOrAdd(alongsideKey(a, what, bundleHasBar), quint32(m_alongsideItems.size()));
    if (added) {
        const QString &digit = m_pool.text(m_kindDigits[kind]);
        const QString &whatText = m_pool.text(what);
        const QString &bundleID = m_pool.text(a.bundleID);
        QString key;
        key.reserve(digit.size() + bundleID.size() + whatText.size() + 2);
        key.append(digit).append(u'|').append(bundleID).append(u'|').append(whatText);
        m_alongsideItems.push_back(AlongsideItem { std::move(key), a.kind, bundleID, m_pool.text(a.appName),
                                                   m_pool.text(a.title), m_pool.optional(a.url),
                                                   m_pool.optional(a.domain), d, end });
    } else {
        AlongsideItem &item = m_alongsideItems[position];
        item.duration += d;
        if (!(end < item.lastSeen)) {
            item.lastSeen = end;
            if (!TextPool::isEmpty(a.title))
                item.title = m_pool.text(a.title);
        }
    }
}

} // namespace pellmora::reportbuild
