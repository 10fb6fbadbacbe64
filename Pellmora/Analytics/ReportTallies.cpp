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

AppAccumulator &Builder::app(const ClassifiedSession &s, const SessionTexts &t, quint32 &index)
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

DomainAccumulator &Builder::domain(const ClassifiedSession &s, const SessionTexts &t, quint32 &index)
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

void Builder::addVideo(const ClassifiedSession &s, const SessionTexts &t, quint32 videoID, bool newView)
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

void Builder::addBuckets(const ClassifiedSession &s)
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

void Builder::focus(const ClassifiedSession &s, const SessionTexts &t, const SessionTexts *previous)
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
            // Plain names rather than a structured binding: the lambdas below capture them.
            const std::pair<quint32, quint32> search = searchOf(t.url);
            const quint32 query = search.first;
            const quint32 key = search.second;
            if (query != none) {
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

    m_total += d;
    if (!m_lastActivity || s.end > *m_lastActivity)
        m_lastActivity = s.end;
}

void Builder::addProject(const ClassifiedSession &s, const SessionTexts &t)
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
IdKey Builder::alongsideKey(const ClassifiedSession &a, const SessionTexts &t, quint32 what, bool bundleHasBar)
{
    const quint32 kind = quint32(rawValue(a.kind));
    if (!bundleHasBar)
        return IdKey { kind, TextPool::key(t.bundle), TextPool::key(what) };
    const qsizetype bar = a.bundleID.indexOf(u'|');
    const quint32 head = m_pool.intern(a.bundleID.left(bar));
    const quint32 rest = m_pool.intern(a.bundleID.mid(bar + 1) + u'|' + m_pool.text(what));
    return IdKey { kind, TextPool::key(head), TextPool::key(rest) };
}

void Builder::alongside(const ClassifiedSession &a, const SessionTexts &t)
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
        const QString &digit = m_pool.text(m_kindDigits[kind]);
        const QString &whatText = m_pool.text(what);
        QString key;
        key.reserve(digit.size() + a.bundleID.size() + whatText.size() + 2);
        key.append(digit).append(u'|').append(a.bundleID).append(u'|').append(whatText);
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
}

} // namespace pellmora::reportbuild
