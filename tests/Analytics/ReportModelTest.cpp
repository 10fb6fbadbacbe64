#include "ReportTestSupport.h"

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(ReportModelTest, EmptyReportKeepsItsPeriod)
{
    const DateInterval day { at(2024, 6, 5), at(2024, 6, 6) };
    const ActivityReport r = ActivityReport::empty(day, CalendarUnit::hour);
    EXPECT_EQ(r.interval, day);
    EXPECT_EQ(r.granularity, CalendarUnit::hour);
    EXPECT_TRUE(r.sessions.empty() && r.alongsideSessions.empty() && r.alongsideItems.empty() && r.categories.empty()
                && r.apps.empty() && r.domains.empty() && r.videos.empty() && r.youtubeSearches.empty()
                && r.projects.empty() && r.buckets.empty() && r.blocks.empty() && r.productivity.empty());
    EXPECT_EQ(r.total + r.watchingTime + r.listeningTime + r.youtubeTime + r.youtubeAlongsideTime, 0);
    EXPECT_FALSE(r.firstActivity || r.lastActivity);
    EXPECT_EQ(r.activeDays + r.switches, 0);
}

TEST(ReportModelTest, SearchTextJoinsTitlesAndAddresses)
{
    TimelineBlock block = TimelineBlock::first(classified(1, at(2024, 6, 5, 9), 5, QStringLiteral("com.x.N"),
                                                          QStringLiteral("T")));
    EXPECT_EQ(block.searchText(), QStringLiteral("N T "));
    block.append(classified(2, at(2024, 6, 5, 9, 0, 6), 5, QStringLiteral("com.x.N"), QStringLiteral("U"),
                            QStringLiteral("A")),
                 10);
    EXPECT_EQ(block.searchText(), QStringLiteral("N T  U A"));
    block.entries.clear();
    EXPECT_EQ(block.searchText(), QStringLiteral("N"));
}

TEST(ReportModelTest, EqualityTakesEveryFieldAndIdentityOnlyTheKey)
{
    AppUsage a { QStringLiteral("com.a"), QStringLiteral("A"), ActivityCategory::work, 10, 0, 1, {}, {} };
    AppUsage b = a;
    b.visits = 2;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    CategoryUsage zero { ActivityCategory::learning, 0.0 };
    CategoryUsage negativeZero { ActivityCategory::learning, -0.0 };
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(qHash(zero), qHash(negativeZero));
    EXPECT_EQ(zero.id(), QStringLiteral("learning"));

    ClassifiedSession absent = classified(1, at(2024, 6, 5), 5, QStringLiteral("com.a"));
    ClassifiedSession empty = absent;
    empty.url = QString();
    EXPECT_NE(absent, empty);
    EXPECT_NE(qHash(absent), qHash(empty));

    // Canonically equivalent titles are equal values and hash alike.
    ClassifiedSession composed = absent, decomposed = absent;
    composed.title = QStringLiteral("caf\u00E9");
    decomposed.title = QStringLiteral("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));

    TimelineBlock x = TimelineBlock::first(absent), y = x;
    y.categoryTimes[ActivityCategory::other] = -0.0 + 5;
    EXPECT_EQ(x, y);
    EXPECT_EQ(qHash(x), qHash(y));
}

TEST(ReportModelTest, BucketIdentities)
{
    const Timestamp whole = Timestamp::fromSecondsSince1970(1717200000);
    EXPECT_EQ((TimeBucket { whole, ActivityCategory::work, 5 }.id()), QStringLiteral("1717200000.0-work"));
    EXPECT_EQ((TimeBucket { whole + 0.5, ActivityCategory::work, 5 }.id()), QStringLiteral("1717200000.5-work"));
    EXPECT_NE((TimeBucket { whole, ActivityCategory::work, 5 }.id()),
              (TimeBucket { whole, ActivityCategory::development, 5 }.id()));
    EXPECT_EQ((SimpleBucket { whole, 3 }.id()), whole);
}

TEST(TimelineBlockTest, EntriesMergeOnlyWhenTitleAndAddressRepeatWithinTheGap)
{
    const QString app = QStringLiteral("com.x.Browser");
    const Timestamp t0 = at(2024, 6, 5, 9);
    const auto s = [&](qint64 id, double offset, double seconds, const char *title, std::optional<QString> url) {
        return classified(id, t0 + offset, seconds, app, QString::fromUtf8(title), url);
    };
    TimelineBlock block = TimelineBlock::first(s(1, 0, 20, "X", QStringLiteral("https://a/x")));
    block.append(s(2, 23, 10, "X", QStringLiteral("https://a/x")), 10); // 3 s later: same entry
    ASSERT_EQ(block.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(block.entries[0].active, 30);
    EXPECT_EQ(block.entries[0].end, t0 + 33);

    block.append(s(3, 34, 5, "X", QStringLiteral("https://a/other")), 10); // same title, other address
    block.append(s(4, 40, 5, "Y", QStringLiteral("https://a/other")), 10); // same address, other title
    block.append(s(5, 46, 5, "X", QStringLiteral("https://a/x")), 10);     // X again: a new entry
    ASSERT_EQ(block.entries.size(), 4u);
    EXPECT_EQ(block.entries[3].id, 5);

    // Overlaps make active exceed the span.
    block.append(s(6, 40, 30, "Z", std::nullopt), 10);
    EXPECT_GT(block.active, block.end - block.start);
}

TEST(TimelineBlockTest, HeadlineAndCategory)
{
    const QString app = QStringLiteral("com.x.Editor");
    const Timestamp t0 = at(2024, 6, 5, 9);
    struct Case {
        const char *title;
        std::optional<QString> domain;
        const char *headline;
    } const cases[] = {
        { "Readme", QStringLiteral("site.org"), "Readme" },
        { "", QStringLiteral("site.org"), "site.org" },
        { "", std::nullopt, "Editor" },
    };
    for (const auto &c : cases) {
        TimelineBlock b = TimelineBlock::first(
            classified(1, t0, 10, app, QString::fromUtf8(c.title), std::nullopt, c.domain));
        b.finalize();
        EXPECT_EQ(b.headline, QString::fromUtf8(c.headline));
    }

    // Equal active time: the earlier entry gives the headline; 40 s of development beat 20 s of work.
    TimelineBlock b = TimelineBlock::first(classified(1, t0, 20, app, QStringLiteral("first"), std::nullopt,
                                                      std::nullopt, ActivityCategory::development));
    b.append(classified(2, t0 + 21, 20, app, QStringLiteral("second"), std::nullopt, std::nullopt,
                        ActivityCategory::development),
             10);
    b.append(classified(3, t0 + 42, 20, app, QStringLiteral("third"), std::nullopt, std::nullopt,
                        ActivityCategory::work),
             10);
    b.finalize();
    EXPECT_EQ(b.headline, QStringLiteral("first"));
    EXPECT_EQ(b.category, ActivityCategory::development);
    EXPECT_DOUBLE_EQ(b.categoryTimes.at(ActivityCategory::development), 40);

    TimelineBlock none = b;
    none.categoryTimes.clear();
    none.entries.clear();
    none.finalize();
    EXPECT_EQ(none.category, ActivityCategory::other);
    EXPECT_EQ(none.headline, QStringLiteral("Editor"));
}

TEST(SessionListTest, KeepsEveryFieldOfEverySession)
{
    ClassifiedSession full = classified(1, at(2024, 6, 5, 9), 60, QStringLiteral("com.x.Browser"), QStringLiteral("Page"),
                                        QStringLiteral("https://a.example/p"), QStringLiteral("a.example"),
                                        ActivityCategory::learning, SessionKind::watching);
    full.project = QStringLiteral("Thesis");
    ClassifiedSession nullTitle = classified(2, at(2024, 6, 5, 10), 5, QStringLiteral("com.x.Editor"));
    ClassifiedSession emptyTitle = nullTitle;
    emptyTitle.id = 3;
    emptyTitle.title = QStringLiteral("");
    ClassifiedSession emptyDomain = nullTitle;
    emptyDomain.id = 4;
    emptyDomain.domain = QString();
    const std::vector<ClassifiedSession> given { full, nullTitle, emptyTitle, emptyDomain };

    const SessionList list(given);
    ASSERT_EQ(list.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        EXPECT_TRUE(list[i] == given[i]) << i;
        EXPECT_EQ(list.start(i), given[i].start);
        EXPECT_EQ(list.duration(i), given[i].duration());
        EXPECT_EQ(list.bundleID(i), given[i].bundleID);
        EXPECT_EQ(list.domain(i) != nullptr, given[i].domain.has_value());
    }
    // A null text and an empty one stay what they were.
    EXPECT_TRUE(list[1].title.isNull());
    EXPECT_FALSE(list[2].title.isNull());
    EXPECT_TRUE(list[3].domain && list[3].domain->isEmpty());
    EXPECT_EQ(*list.project(0), QStringLiteral("Thesis"));
    EXPECT_EQ(list.project(1), nullptr);
    std::vector<ClassifiedSession> read(list.begin(), list.end());
    EXPECT_EQ(read, given);
}

TEST(SessionListTest, SlicesShareUntilChangedAndFiltersKeepTheOrder)
{
    std::vector<ClassifiedSession> given;
    for (int i = 0; i < 6; ++i)
        given.push_back(classified(i, at(2024, 6, 5, 9, i), 30, i % 2 ? QStringLiteral("com.x.A") : QStringLiteral("com.x.B")));
    const SessionList list(given);
    SessionList middle = list.slice(2, 5);
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle[0].id, 2);
    EXPECT_EQ(middle.back().id, 4);
    EXPECT_TRUE(list.slice(4, 99).size() == 2 && list.slice(7, 9).empty());

    // Changing a slice leaves the list it came from as it was.
    middle.pop_back();
    middle.push_back(given[0]);
    EXPECT_EQ(middle.back().id, 0);
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4].id, 4);

    const SessionList onlyA = list.filtered([](const SessionList &l, size_t i) { return l.bundleID(i) == "com.x.A"; });
    ASSERT_EQ(onlyA.size(), 3u);
    EXPECT_TRUE(onlyA.sharesTexts(list));
    EXPECT_EQ(onlyA[0].id, 1);
    EXPECT_EQ(onlyA[2].id, 5);
    SessionList grown = onlyA;
    grown.append(list, 0);
    EXPECT_EQ(grown.size(), 4u);
    EXPECT_EQ(onlyA.size(), 3u);
    EXPECT_TRUE(grown.slice(0, 3) == onlyA);
    EXPECT_FALSE(grown == onlyA);
}
