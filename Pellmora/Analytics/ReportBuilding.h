#pragma once

// One report build: sessions are classified as they come (texts pooled, categories and projects
// asked once per distinct text) into compact records, walked in order of start into tallies and
// buckets, and then assembled into the report, which keeps the records; its timeline blocks are
// made from them when first read. A summary build keeps no focus records: they wait in a short
// window, in order of start, and are walked as they leave it. Parts live in ReportClassify.cpp,
// ReportTallies.cpp, ReportBlocks.cpp and ReportAssemble.cpp.

#include "Analytics/ReportBuilder.h"
#include "Analytics/ReportTally.h"
#include "Analytics/ReportTexts.h"
#include "Platform/Memory.h"

#include <array>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace pellmora {
struct StoredSessionRow;
} // namespace pellmora

namespace pellmora::reportbuild {

// Room for n items; a list of megabytes is asked to live in huge pages, as the first touch of
// each small page is what a big report spends most on.
template <class T>
void reserveLarge(std::vector<T> &list, size_t n)
{
    list.reserve(n);
    memory::adviseHugePages(list.data(), list.capacity() * sizeof(T));
}

inline constexpr qint64 itemLimit = 300;
inline constexpr qint64 projectAppLimit = 50;
inline constexpr qint64 searchLimit = 100;
class Builder {
public:
    Builder(DateInterval interval, CalendarUnit granularity, const Calendar &calendar,
            const Classification &classification, bool keepsSessions = true);

    using Record = SessionList::Record;

    ActivityReport run(std::span<const ActivitySession> input);
    // Classifies one session (any order) into the build; the session is not kept.
    void take(const ActivitySession &s);
    // The same for a stored row, its texts known by their addresses.
    void take(const StoredSessionRow &row);
    // Room for about n more sessions of either kind.
    void expect(size_t n);
    // The report of the sessions taken.
    ActivityReport finish();
    // How many sessions lay in the period.
    size_t taken() const { return m_taken; }
    // Sessions count up to `now` at most (see ReportBuilder::Stream::countUntil()).
    void countUntil(double now) { m_until = now; }
    bool runsPastNow() const { return m_runsPastNow; }

    // Focus records a summary build holds back before walking the earliest: a session stored
    // later than that many others that start after it ends the build (ReportBuilder::OutOfOrder).
    static constexpr size_t summaryWindow = 16384;

private:
    static bool same(quint32 a, quint32 b) { return TextPool::key(a) == TextPool::key(b); }

    static void sortByStart(std::vector<Record> &list);

    // A slot per text id in a cache kept by id, grown as the pool grows.
    static quint32 &cacheSlot(std::vector<quint32> &cache, quint32 id, quint32 poolSize)
    {
        // With room to spare: the pool grows a text at a time.
        if (id >= cache.size())
            cache.resize(std::max<size_t>(poolSize, size_t(id) + 1) + cache.size() / 2, unknown);
        return cache[id];
    }

    // The video an address names (pool id), none when it names none; asked once per address.
    quint32 videoOf(quint32 url);
    // The search of a results address: its text and its lower-case key (pool ids), or none.
    std::pair<quint32, quint32> searchOf(quint32 url);
    // Whether a domain is the video site's, asked once per domain.
    bool onYouTube(quint32 domain);
    // A page title without the site's name (pool id), asked once per title.
    quint32 cleanTitleOf(quint32 title);
    ActivityCategory categoryOf(const QString &bundleID, const QString *domain, const Record &r);
    // The project of a focus session after the user's rules (pool id), from the one detected.
    quint32 projectOf(quint32 detected, const Record &r);
    // Whether [start, end) clipped to the period and to now leaves anything, then r's times.
    bool clip(Timestamp start, Timestamp end, Record &r);
    // Categorizes r (texts interned), and keeps it.
    void keep(Record &r, const QString &bundleID, const QString *domain, quint32 detected);
    // The pool id of a shared text, none for none.
    quint32 internShared(const QString *text)
    {
        if (!text)
            return none;
        quint32 &id = m_sharedIds.slot(text);
        if (id == unknown)
            id = m_pool.intern(*text);
        return id;
    }
    // Where in m_ruleMatches the rules a text matches start (as a title, or as an address or
    // detected project), asked once per text.
    quint32 ruleMatches(std::vector<quint32> &cache, quint32 text, bool isTitle);

    AppAccumulator &app(const Record &s, quint32 &index);
    DomainAccumulator &domain(const Record &s, quint32 &index);
    void addVideo(const Record &s, quint32 videoID, bool newView);
    void addBuckets(const Record &s);
    void focus(const Record &s, const Record *previous);
    void addProject(const Record &s);
    // The key of an alongside item: the texts "kind|application|address or title" would join to.
    // An application id holding "|" is split where the joined text would be read back.
    IdKey alongsideKey(const Record &a, quint32 what, bool bundleHasBar);
    void alongside(const Record &a);

    // A summary build's focus record into its window, in order of start (equal starts in the
    // order they came); the earliest is walked when the window is full.
    void stage(const Record &r);
    void walkEarliest();

    ActivityReport assemble();

    const DateInterval m_interval;
    const CalendarUnit m_granularity;
    Calendar m_calendar; // own copy: its period cache is not shared between threads
    const Classification &m_classification;

    TextPool m_pool;
    AddressIds m_sharedIds;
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
    std::vector<quint32> m_titleRuleMatches; // by title id
    std::vector<quint32> m_otherRuleMatches; // by address or detected project id
    ProjectRuleMatcher::Matches m_ruleMatches;

    IdMap m_categoryIndex;
    std::vector<ActivityCategory> m_categories;
    const bool m_keepsSessions;
    double m_until = std::numeric_limits<double>::infinity();
    bool m_runsPastNow = false; // a session in the period ends after m_until
    size_t m_taken = 0;
    std::vector<Record> m_focus;
    std::vector<Record> m_alongside;
    std::deque<Record> m_window;   // summary builds: focus records not walked yet
    Record m_lastWalked;           // summary builds: the focus record walked last
    size_t m_walked = 0;
    std::optional<double> m_firstFocusStart;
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
    IdMap m_alongsideItemIndex;
    std::vector<AlongsideItem> m_alongsideItems;
    quint32 m_previousFocusVideo = none;
    quint32 m_previousAlongsideVideo = none;
};

} // namespace pellmora::reportbuild
