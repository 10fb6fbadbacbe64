#include "Analytics/ReportBuilder.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pellmora;
using namespace pellmora::test;

namespace {

const QString code = QStringLiteral("com.x.Code");
const QString browser = QStringLiteral("com.x.Browser");
const QString music = QStringLiteral("com.x.Music");
const QString yt = QStringLiteral("youtube.com");
QString watch(const char *id) { return QStringLiteral("https://www.youtube.com/watch?v=") + QLatin1String(id); }

Classification classification(const QList<ProjectRule> &rules = {})
{
    Categorizer::Snapshot categories;
    categories.appOverrides.insert(code, ActivityCategory::development);
    categories.appOverrides.insert(music, ActivityCategory::entertainment);
    categories.domainOverrides.insert(yt, ActivityCategory::entertainment);
    categories.domainOverrides.insert(QStringLiteral("docs.example"), ActivityCategory::work);
    return Classification::from(categories, rules);
}

const Calendar calendar(berlin, Qt::Monday);
const DateInterval june5 { at(2024, 6, 5), at(2024, 6, 6) };

ActivityReport day(const std::vector<ActivitySession> &sessions, const QList<ProjectRule> &rules = {})
{
    return ReportBuilder::build(sessions, june5, CalendarUnit::hour, calendar, classification(rules));
}

ActivitySession focus(qint64 id, Timestamp start, double seconds, const QString &app, const QString &title = {},
                      std::optional<QString> url = std::nullopt, std::optional<QString> domain = std::nullopt)
{
    return session(id, start, seconds, app, title, std::move(url), std::move(domain));
}

template <class List, class F>
auto mapped(const List &list, F f)
{
    std::vector<decltype(f(list.front()))> out;
    for (const auto &x : list)
        out.push_back(f(x));
    return out;
}

} // namespace

TEST(ReportBuilderTest, GoldenDay)
{
    const Timestamp nine = at(2024, 6, 5, 9);
    std::vector<ActivitySession> sessions {
        // Deliberately out of order: the builder sorts by start.
        session(8, at(2024, 6, 5, 11), 300, browser, QStringLiteral("Other clip - YouTube"), watch("xyz"), yt,
                SessionKind::watching, QStringLiteral("Ignored")),
        session(1, nine, 1800, code, QStringLiteral("main.cpp"), std::nullopt, std::nullopt, SessionKind::focus,
                QStringLiteral("Atlas")),
        focus(2, nine + 1805, 600, browser, QStringLiteral("Docs page"), QStringLiteral("https://docs.example/p"),
              QStringLiteral("docs.example")),
        session(3, nine + 2408, 1800, code, QStringLiteral("main.cpp"), std::nullopt, std::nullopt, SessionKind::focus,
                QStringLiteral("Atlas")),
        focus(4, nine + 4220, 600, browser, QStringLiteral("Cat video - YouTube"), watch("abc"), yt),
        focus(5, nine + 4820, 300, browser, QStringLiteral("cats - YouTube"),
              QStringLiteral("https://www.youtube.com/results?search_query=cats"), yt),
        focus(6, nine + 5120, 300, browser, QStringLiteral("Cat video - YouTube"), watch("abc"), yt),
        session(7, nine, 3000, music, QStringLiteral("Song"), std::nullopt, std::nullopt, SessionKind::listening),
    };
    const ProjectRule docsRule { QUuid::createUuid(), QStringLiteral(" docs.example "), QStringLiteral(" Docs ") };
    const ActivityReport r = day(sessions, { docsRule });

    EXPECT_EQ(r.interval, june5);
    EXPECT_DOUBLE_EQ(r.total, 5400);
    EXPECT_EQ(r.switches, 3);
    EXPECT_EQ(r.activeDays, 1);
    EXPECT_EQ(r.firstActivity, nine);
    EXPECT_EQ(r.lastActivity, nine + 5420);
    EXPECT_DOUBLE_EQ(r.watchingTime, 300);
    EXPECT_DOUBLE_EQ(r.listeningTime, 3000);

    EXPECT_EQ(mapped(r.sessions, [](const auto &s) { return s.id; }), (std::vector<qint64> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(mapped(r.alongsideSessions, [](const auto &s) { return s.id; }), (std::vector<qint64> { 7, 8 }));
    EXPECT_EQ(r.alongsideSessions[1].project, std::nullopt);
    EXPECT_EQ(r.sessions[1].category, ActivityCategory::work);
    EXPECT_EQ(r.sessions[1].project, QStringLiteral("Docs"));
    // Every field as the session held it (clipped, classified), over one table of texts.
    EXPECT_TRUE(r.sessions.sharesTexts(r.alongsideSessions));
    EXPECT_TRUE(r.sessions[1] == (ClassifiedSession { 2, nine + 1805, nine + 2405, browser, browser.section(u'.', -1),
                                                      QStringLiteral("Docs page"), QStringLiteral("https://docs.example/p"),
                                                      QStringLiteral("docs.example"), QStringLiteral("Docs"),
                                                      ActivityCategory::work, SessionKind::focus }));
    EXPECT_TRUE(r.alongsideSessions[0] == (ClassifiedSession { 7, nine, nine + 3000, music, music.section(u'.', -1),
                                                               QStringLiteral("Song"), std::nullopt, std::nullopt,
                                                               std::nullopt, r.alongsideSessions[0].category,
                                                               SessionKind::listening }));

    EXPECT_EQ(r.productivity, (std::map<Productivity, double> { { Productivity::productive, 4200 },
                                                                { Productivity::distracting, 1200 } }));
    EXPECT_EQ(r.categories, (std::vector<CategoryUsage> { { ActivityCategory::development, 3600 },
                                                          { ActivityCategory::entertainment, 1200 },
                                                          { ActivityCategory::work, 600 } }));

    ASSERT_EQ(r.apps.size(), 3u);
    EXPECT_EQ(mapped(r.apps, [](auto &a) { return a.bundleID; }), (std::vector<QString> { code, music, browser }));
    EXPECT_EQ(r.apps[0].visits, 2);
    EXPECT_EQ(r.apps[0].category, ActivityCategory::development);
    EXPECT_EQ(r.apps[0].items.size(), 1u);
    EXPECT_EQ(r.apps[0].items[0].count, 2);
    EXPECT_EQ(r.apps[1].visits, 0);
    EXPECT_DOUBLE_EQ(r.apps[1].alongside, 3000);
    EXPECT_EQ(r.apps[1].alongsideItems[0].id, QStringLiteral("2|Song"));
    EXPECT_EQ(r.apps[1].alongsideItems[0].subtitle, QStringLiteral("Listening"));
    EXPECT_EQ(r.apps[2].category, ActivityCategory::other); // the app's own, not its sites'
    EXPECT_DOUBLE_EQ(r.apps[2].duration, 1800);
    EXPECT_DOUBLE_EQ(r.apps[2].alongside, 300);
    EXPECT_EQ(r.apps[2].visits, 2);

    ASSERT_EQ(r.domains.size(), 2u);
    EXPECT_EQ(r.domains[0].domain, yt);
    EXPECT_DOUBLE_EQ(r.domains[0].duration, 1200);
    EXPECT_DOUBLE_EQ(r.domains[0].alongside, 300);
    EXPECT_EQ(r.domains[0].visits, 1);
    EXPECT_EQ(r.domains[0].category, ActivityCategory::entertainment);
    EXPECT_EQ(r.domains[1].pages[0].id, QStringLiteral("Docs page"));

    EXPECT_DOUBLE_EQ(r.youtubeTime, 1200);
    EXPECT_DOUBLE_EQ(r.youtubeAlongsideTime, 300);
    ASSERT_EQ(r.videos.size(), 2u);
    EXPECT_EQ(r.videos[0], (VideoUsage { QStringLiteral("abc"), QStringLiteral("Cat video"), watch("abc"), 900, 0, 2,
                                         false, nine + 4220, nine + 5420 }));
    EXPECT_EQ(r.videos[1], (VideoUsage { QStringLiteral("xyz"), QStringLiteral("Other clip"), watch("xyz"), 300, 300, 1,
                                         false, at(2024, 6, 5, 11), at(2024, 6, 5, 11, 5) }));
    ASSERT_EQ(r.youtubeSearches.size(), 1u);
    EXPECT_EQ(r.youtubeSearches[0].id, QStringLiteral("cats"));
    EXPECT_DOUBLE_EQ(r.youtubeSearches[0].duration, 300);

    ASSERT_EQ(r.projects.size(), 2u);
    EXPECT_EQ(r.projects[0].name, QStringLiteral("Atlas"));
    EXPECT_DOUBLE_EQ(r.projects[0].duration, 3600);
    EXPECT_EQ(r.projects[0].firstSeen, nine);
    EXPECT_EQ(r.projects[0].lastSeen, nine + 4208);
    EXPECT_EQ(r.projects[0].items[0].id, code + QStringLiteral("|main.cpp"));
    EXPECT_EQ(r.projects[1].name, QStringLiteral("Docs"));

    const Timestamp ten = at(2024, 6, 5, 10);
    EXPECT_EQ(r.buckets, (std::vector<TimeBucket> { { nine, ActivityCategory::development, 2992 },
                                                    { nine, ActivityCategory::work, 600 },
                                                    { ten, ActivityCategory::development, 608 },
                                                    { ten, ActivityCategory::entertainment, 1200 } }));

    EXPECT_EQ(mapped(r.blocks, [](const auto &b) { return b.id; }), (std::vector<qint64> { 1, 7, 2, 3, 4, 8 }));
    EXPECT_EQ(r.blocks[1].kind, SessionKind::listening);
    const TimelineBlock &videos = r.blocks[4];
    EXPECT_EQ(videos.entries.size(), 3u);
    EXPECT_DOUBLE_EQ(videos.active, 1200);
    EXPECT_EQ(videos.headline, QStringLiteral("Cat video - YouTube"));
    EXPECT_EQ(videos.category, ActivityCategory::entertainment);

    ASSERT_EQ(r.alongsideItems.size(), 2u);
    EXPECT_EQ(r.alongsideItems[0].id, QStringLiteral("2|com.x.Music|Song"));
    EXPECT_EQ(r.alongsideItems[1].id, QStringLiteral("1|com.x.Browser|") + watch("xyz"));
}

TEST(ReportBuilderTest, EmptyAndClipped)
{
    const ActivityReport none = day({});
    EXPECT_EQ(none.interval, june5);
    EXPECT_TRUE(none.apps.empty() && none.blocks.empty() && none.productivity.empty());
    EXPECT_FALSE(none.firstActivity);

    const ActivityReport r = day({
        focus(1, at(2024, 6, 4, 23), 3600, code),        // ends exactly at the start
        focus(2, at(2024, 6, 6), 60, code),              // starts exactly at the end
        focus(3, at(2024, 6, 5, 23, 30), 3600, browser), // crosses the end
        focus(4, at(2024, 6, 4, 23, 50), 1200, code),    // crosses the start
    });
    EXPECT_DOUBLE_EQ(r.total, 1800 + 600);
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].start, june5.start);
    EXPECT_EQ(r.sessions[1].end, june5.end);
    EXPECT_EQ(r.firstActivity, june5.start);
}

TEST(ReportBuilderTest, OnlyAlongside)
{
    const ActivityReport r = day({ session(1, at(2024, 6, 5, 9), 120, music, QStringLiteral("Song"), std::nullopt,
                                           std::nullopt, SessionKind::listening) });
    EXPECT_EQ(r.total, 0);
    EXPECT_TRUE(r.categories.empty() && r.buckets.empty() && r.productivity.empty());
    EXPECT_FALSE(r.firstActivity);
    ASSERT_EQ(r.apps.size(), 1u);
    EXPECT_EQ(r.apps[0].duration, 0);
    EXPECT_EQ(r.apps[0].visits, 0);
    EXPECT_DOUBLE_EQ(r.apps[0].alongside, 120);
    EXPECT_EQ(r.apps[0].name, QStringLiteral("Music"));
}

TEST(ReportBuilderTest, SwitchesVisitsAndViews)
{
    const Timestamp t = at(2024, 6, 5, 9);
    const ActivityReport r = day({
        focus(1, t, 60, code), focus(2, t + 60, 60, code), focus(3, t + 120, 60, browser), focus(4, t + 180, 60, code),
    });
    EXPECT_EQ(r.switches, 2);
    EXPECT_EQ(r.apps[0].visits, 2);
    EXPECT_EQ(r.apps[1].visits, 1);

    const QString site = QStringLiteral("site.org"), page = QStringLiteral("https://site.org/");
    const ActivityReport visits = day({ focus(1, t, 60, browser, QStringLiteral("A"), page, site),
                                        focus(2, t + 60, 60, browser, QStringLiteral("Tab"), std::nullopt),
                                        focus(3, t + 120, 60, browser, QStringLiteral("A"), page, site) });
    EXPECT_EQ(visits.domains[0].visits, 2);
    EXPECT_EQ(visits.domains[0].pages[0].count, 2);

    const ActivityReport once = day({ focus(1, t, 60, browser, QString(), watch("v1"), yt),
                                      focus(2, t + 60, 60, browser, QString(), watch("v1"), yt) });
    EXPECT_EQ(once.videos[0].views, 1);
    EXPECT_EQ(once.videos[0].title, QStringLiteral("YouTube video"));
    const ActivityReport twice = day({ focus(1, t, 60, browser, QString(), watch("v1"), yt),
                                       focus(2, t + 60, 60, code),
                                       focus(3, t + 120, 60, browser, QString(), watch("v1"), yt) });
    EXPECT_EQ(twice.videos[0].views, 2);
}

TEST(ReportBuilderTest, TimelineGapLimits)
{
    const Timestamp t = at(2024, 6, 5, 9);
    struct Case {
        double secondStart; // first session runs [0, 60)
        const QString *secondApp;
        size_t blocks;
    } const cases[] = {
        { 69.9, &code, 1 }, { 70, &code, 2 }, { 30, &code, 1 }, { 61, &browser, 2 },
    };
    for (const auto &c : cases) {
        const ActivityReport r = day({ focus(1, t, 60, code, QStringLiteral("x")),
                                       focus(2, t + c.secondStart, 60, *c.secondApp, QStringLiteral("x")) });
        EXPECT_EQ(r.blocks.size(), c.blocks) << c.secondStart;
    }

    const ActivityReport aba = day({ focus(1, t, 60, code), focus(2, t + 60, 60, browser), focus(3, t + 120, 60, code) });
    EXPECT_EQ(aba.blocks.size(), 3u);

    const auto watching = [&](qint64 id, double offset, SessionKind kind = SessionKind::watching) {
        return session(id, t + offset, 60, browser, QStringLiteral("clip"), watch("v"), yt, kind);
    };
    EXPECT_EQ(day({ watching(1, 0), watching(2, 89) }).blocks.size(), 1u);
    EXPECT_EQ(day({ watching(1, 0), watching(2, 90) }).blocks.size(), 2u);
    const ActivityReport broken = day({ watching(1, 0), watching(2, 70, SessionKind::listening), watching(3, 89) });
    EXPECT_EQ(broken.blocks.size(), 3u);
}

// A built report makes its timeline only when it is first read (the overview never reads it);
// copies share what was made, and threads reading at once all get the one list.
TEST(ReportBuilderTest, TimelineIsMadeWhenFirstRead)
{
    const Timestamp t = at(2024, 6, 5, 9);
    const ActivityReport r = day({ focus(1, t, 60, code, QStringLiteral("a")), focus(2, t + 65, 60, code, QStringLiteral("b")),
                                   focus(3, t + 200, 30, browser, QStringLiteral("c")),
                                   session(4, t + 10, 60, music, QStringLiteral("song"), std::nullopt, std::nullopt,
                                           SessionKind::listening) });
    EXPECT_FALSE(r.blocks.isMade());
    const ActivityReport copy = r;
    std::vector<size_t> sizes(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < sizes.size(); ++i)
        readers.emplace_back([&, i] { sizes[i] = copy.blocks.size(); });
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(sizes, std::vector<size_t>(4, 3u));
    EXPECT_TRUE(r.blocks.isMade());
    EXPECT_TRUE(r.blocks.shares(copy.blocks));
    EXPECT_EQ(mapped(r.blocks, [](const auto &b) { return b.id; }), (std::vector<qint64> { 1, 4, 3 }));
    EXPECT_EQ(r.blocks[0].entries.size(), 2u);
    EXPECT_EQ(ActivityReport::empty(june5, CalendarUnit::hour).blocks.size(), 0u);
}

// Hand-made session lists number their texts their own way: the timeline still joins by equal
// texts, a null title equal to an empty one and an absent address only to an absent one, as
// TimelineBlock::first() and append() do.
TEST(ReportBuilderTest, TimelineOfSessionListsMatchesFirstAndAppend)
{
    const Timestamp t = at(2024, 6, 5, 9);
    const std::vector<ClassifiedSession> focusList {
        classified(1, t, 10, code, QString()),
        classified(2, t + 12, 10, code, QStringLiteral("")),                            // the same entry
        classified(3, t + 24, 10, code, QStringLiteral(""), QStringLiteral("")),        // an address: new entry
        classified(4, t + 36, 10, code, QStringLiteral(""), QStringLiteral("")),        // same again
        classified(5, t + 48, 10, code, QStringLiteral("x")),
        classified(6, t + 62, 10, browser, QStringLiteral("p"), QStringLiteral("https://a/"), QStringLiteral("a"),
                   ActivityCategory::work),
    };
    const std::vector<ClassifiedSession> alongsideList {
        classified(7, t + 5, 20, music, QStringLiteral("song"), std::nullopt, std::nullopt, ActivityCategory::other,
                   SessionKind::listening),
        classified(8, t + 40, 20, music, QStringLiteral("song"), std::nullopt, std::nullopt, ActivityCategory::other,
                   SessionKind::listening),
    };
    std::vector<TimelineBlock> expected;
    const auto addAll = [&expected](const std::vector<ClassifiedSession> &list, double gap, bool byKind) {
        std::vector<TimelineBlock> own;
        for (const ClassifiedSession &s : list) {
            if (!own.empty() && own.back().bundleID == s.bundleID && (!byKind || own.back().kind == s.kind)
                && s.start - own.back().end < gap) {
                own.back().append(s, gap);
                continue;
            }
            own.push_back(TimelineBlock::first(s));
            if (byKind)
                own.back().kind = s.kind;
        }
        for (TimelineBlock &b : own)
            b.finalize();
        expected.insert(expected.end(), own.begin(), own.end());
    };
    addAll(focusList, 10, false);
    addAll(alongsideList, 30, true);
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.start < b.start; });

    const std::vector<TimelineBlock> made = ReportBuilder::timeline(SessionList(focusList), SessionList(alongsideList));
    EXPECT_TRUE(made == expected);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].entries.size(), 3u);
    EXPECT_EQ(made[1].kind, SessionKind::listening);
}

TEST(ReportBuilderTest, BucketsSplitAtHoursAndAcrossClockChanges)
{
    const ActivityReport r = day({ focus(1, at(2024, 6, 5, 10, 50), 1800, code) });
    EXPECT_EQ(r.buckets, (std::vector<TimeBucket> { { at(2024, 6, 5, 10), ActivityCategory::development, 600 },
                                                    { at(2024, 6, 5, 11), ActivityCategory::development, 1200 } }));

    // 27 October 2024 in Berlin has 25 hours; 02:00-03:00 comes twice.
    const DateInterval autumn { at(2024, 10, 27), at(2024, 10, 28) };
    ASSERT_DOUBLE_EQ(autumn.duration(), 25 * 3600);
    const Timestamp start = at(2024, 10, 27, 1, 30);
    const ActivityReport dst = ReportBuilder::build(std::vector { focus(1, start, 3 * 3600, code) }, autumn,
                                                    CalendarUnit::hour, calendar, classification());
    EXPECT_EQ(mapped(dst.buckets, [](auto &b) { return b.duration; }), (std::vector<double> { 1800, 3600, 3600, 1800 }));
    EXPECT_EQ(dst.buckets[1].start + 3600, dst.buckets[2].start);

    // A month with days: the long day gets 25 hours; a session past midnight counts one active day.
    const DateInterval month = *calendar.dateInterval(CalendarUnit::month, at(2024, 10, 24));
    const ActivityReport w = ReportBuilder::build(std::vector { focus(1, at(2024, 10, 26, 23), 27 * 3600, code) },
                                                  month, CalendarUnit::day, calendar, classification());
    EXPECT_EQ(w.activeDays, 1);
    ASSERT_EQ(w.buckets.size(), 3u);
    EXPECT_DOUBLE_EQ(w.buckets[0].duration, 3600);
    EXPECT_DOUBLE_EQ(w.buckets[1].duration, 25 * 3600);
    EXPECT_DOUBLE_EQ(w.buckets[2].duration, 3600);
    EXPECT_EQ(w.buckets[2].start, at(2024, 10, 28));
}

TEST(ReportBuilderTest, SimpleBuckets)
{
    const std::vector<ClassifiedSession> none;
    EXPECT_TRUE(ReportBuilder::buckets(none, CalendarUnit::hour, calendar).empty());
    std::vector<ClassifiedSession> sessions;
    for (const auto &[start, seconds] : std::vector<std::pair<Timestamp, double>> {
             { at(2024, 6, 5, 11, 40), 60 }, { at(2024, 6, 5, 10, 50), 1800 }, { at(2024, 6, 5, 10, 55), 180 },
             { at(2024, 6, 5, 9, 10), 60 }, { at(2024, 6, 5, 8), 0 } })
        sessions.push_back(classified(1, start, seconds, code));
    const auto hourly = ReportBuilder::buckets(sessions, CalendarUnit::hour, calendar);
    EXPECT_EQ(hourly, (std::vector<SimpleBucket> { { at(2024, 6, 5, 9), 60 },
                                                   { at(2024, 6, 5, 10), 780 },
                                                   { at(2024, 6, 5, 11), 1260 } }));
    const std::vector<ClassifiedSession> lateNight { classified(1, at(2024, 6, 5, 23, 30), 4500, code) };
    const auto daily = ReportBuilder::buckets(lateNight, CalendarUnit::day, calendar);
    EXPECT_EQ(daily, (std::vector<SimpleBucket> { { at(2024, 6, 5), 1800 }, { at(2024, 6, 6), 2700 } }));
}

TEST(ReportBuilderTest, TallyTextsAndLimits)
{
    const Timestamp t = at(2024, 6, 5, 9);
    // Untitled windows share one item; a later session without a domain keeps the subtitle.
    const ActivityReport untitled = day({ focus(1, t, 10, code), focus(2, t + 10, 10, code), focus(3, t + 20, 10, code),
                                          focus(4, t + 30, 10, browser, QStringLiteral("P"), QStringLiteral("https://a.org/"),
                                                QStringLiteral("a.org")),
                                          focus(5, t + 40, 10, browser, QStringLiteral("P")) });
    const AppUsage &codeApp = untitled.apps[0].bundleID == code ? untitled.apps[0] : untitled.apps[1];
    ASSERT_EQ(codeApp.items.size(), 1u);
    EXPECT_EQ(codeApp.items[0].title, QStringLiteral("Untitled window"));
    EXPECT_EQ(codeApp.items[0].id, QString());
    EXPECT_EQ(codeApp.items[0].count, 3);
    const AppUsage &browserApp = untitled.apps[0].bundleID == browser ? untitled.apps[0] : untitled.apps[1];
    EXPECT_EQ(browserApp.items[0].subtitle, QStringLiteral("a.org"));
    EXPECT_EQ(browserApp.items[0].lastSeen, t + 50);

    // A short session inside a longer one of the same key adds time but not its texts.
    const ActivityReport inner = day({ focus(1, t, 600, browser, QStringLiteral("cats - YouTube"),
                                             QStringLiteral("https://www.youtube.com/results?search_query=Cats"), yt),
                                       focus(2, t + 100, 10, browser, QStringLiteral("cats"),
                                             QStringLiteral("https://www.youtube.com/results?search_query=cats"), yt) });
    ASSERT_EQ(inner.youtubeSearches.size(), 1u);
    EXPECT_EQ(inner.youtubeSearches[0].title, QStringLiteral("Cats"));
    EXPECT_EQ(inner.youtubeSearches[0].count, 2);
    EXPECT_DOUBLE_EQ(inner.youtubeSearches[0].duration, 610);

    // Video titles: "YouTube" is no title; a real one replaces the placeholder; "Shorts" does not.
    const QString shortURL = QStringLiteral("https://www.youtube.com/shorts/s1");
    const ActivityReport shorts = day({ focus(1, t, 10, browser, QStringLiteral("YouTube"), shortURL, yt),
                                        focus(2, t + 10, 10, browser, QStringLiteral("Real - YouTube"), shortURL, yt),
                                        focus(3, t + 20, 10, browser, QStringLiteral("Shorts"), shortURL, yt) });
    ASSERT_EQ(shorts.videos.size(), 1u);
    EXPECT_TRUE(shorts.videos[0].isShort);
    EXPECT_EQ(shorts.videos[0].title, QStringLiteral("Real"));
    EXPECT_EQ(shorts.videos[0].url, QStringLiteral("https://www.youtube.com/shorts/s1"));
    EXPECT_EQ(day({ focus(1, t, 10, browser, QStringLiteral("YouTube"), shortURL, yt) }).videos[0].title,
              QStringLiteral("YouTube Short"));

    // 301 titles: 300 items, all time counted.
    std::vector<ActivitySession> many;
    for (int i = 0; i < 301; ++i)
        many.push_back(focus(i + 1, t + i * 10, 1 + i * 0.01, code, QStringLiteral("w%1").arg(i)));
    const ActivityReport limited = day(many);
    ASSERT_EQ(limited.apps[0].items.size(), 300u);
    EXPECT_EQ(limited.apps[0].items.front().title, QStringLiteral("w300"));
    EXPECT_EQ(limited.apps[0].items.back().title, QStringLiteral("w1"));
    EXPECT_NEAR(limited.apps[0].duration, 301 + 0.01 * 300 * 301 / 2, 1e-6);

    // Search repeats count only after another page.
    const QString results = QStringLiteral("https://www.youtube.com/results?search_query=dogs");
    const ActivityReport searches = day({ focus(1, t, 10, browser, QString(), results, yt),
                                          focus(2, t + 10, 10, browser, QString(), results, yt),
                                          focus(3, t + 20, 10, browser, QString(), watch("d"), yt),
                                          focus(4, t + 30, 10, browser, QString(), results, yt) });
    EXPECT_EQ(searches.youtubeSearches[0].count, 2);
}

TEST(ReportBuilderTest, ProjectsAfterRules)
{
    const Timestamp t = at(2024, 6, 5, 9);
    std::vector<ActivitySession> sessions;
    for (int i = 0; i < 55; ++i)
        sessions.push_back(session(i + 1, t + i * 100, 60 + i, QStringLiteral("com.app%1").arg(i), QStringLiteral("T"),
                                   std::nullopt, std::nullopt, SessionKind::focus, QStringLiteral("Detected")));
    sessions.push_back(focus(100, t + 6000, 30, code, QStringLiteral("Atlas notes")));
    sessions.push_back(session(101, t + 6100, 30, code, QStringLiteral("x"), std::nullopt, std::nullopt,
                               SessionKind::focus, QStringLiteral("Hidden")));
    const QList<ProjectRule> rules { { QUuid::createUuid(), QStringLiteral("atlas"), QStringLiteral("Atlas") },
                                     { QUuid::createUuid(), QStringLiteral("hidden"), QString() },
                                     { QUuid::createUuid(), QStringLiteral("detected"), QStringLiteral("Renamed") } };
    const ActivityReport r = day(sessions, rules);
    ASSERT_EQ(r.projects.size(), 2u);
    EXPECT_EQ(r.projects[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(r.projects[0].apps.size(), 50u);
    EXPECT_EQ(r.projects[0].apps.front().id, QStringLiteral("com.app54"));
    EXPECT_EQ(r.projects[0].items.size(), 55u);
    EXPECT_EQ(r.projects[1].name, QStringLiteral("Atlas"));
    EXPECT_EQ(r.sessions.back().project, std::nullopt);
}
