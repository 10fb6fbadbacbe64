// Turning a build's tallies into the report: rankings, buckets, and the timeline left to be made.
#include "Analytics/ReportBuilding.h"

namespace pellmora::reportbuild {

ActivityReport Builder::assemble()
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

    if (m_firstFocusStart)
        r.firstActivity = Timestamp::fromSecondsSince1970(*m_firstFocusStart);
    r.lastActivity = m_lastActivity;
    r.activeDays = qint64(m_activeDays.size());
    r.switches = m_switches;
    if (!m_keepsSessions) {
        r.hasSessions = false;
        return r;
    }
    // The report keeps the records as they are, over the texts the build pooled.
    const auto texts = SessionList::makeTexts(m_pool.texts());
    // Lists grown a session at a time may have much room left: it would stay with the report.
    for (std::vector<Record> *list : { &m_focus, &m_alongside })
        if (list->capacity() - list->size() > list->size() / 8)
            list->shrink_to_fit();
    r.sessions = SessionList(std::move(m_focus), texts);
    r.alongsideSessions = SessionList(std::move(m_alongside), texts);
    // Only the timeline page reads the blocks, and a busy month has nearly one per session.
    r.blocks = TimelineBlocks::of(r.sessions, r.alongsideSessions);
    return r;
}

} // namespace pellmora::reportbuild
