#include "UI/Charts/ChartModels.h"

#include "Core/Fmt.h"

#include "ChartFixtures.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace pellmora;
using namespace pellmora::test;

namespace {

ActivityReport withSessions(const Calendar &cal, std::vector<ClassifiedSession> focus, std::vector<ClassifiedSession> alongside = {})
{
    ActivityReport r = report(cal, CalendarUnit::month, at(cal, 2026, 12, 8));
    r.sessions = std::move(focus);
    r.alongsideSessions = std::move(alongside);
    return r;
}

} // namespace

TEST(DayStripsModel, DaysAreNewestFirstAndASessionBelongsToTheDayItStarts)
{
    const Calendar cal = berlin();
    const auto r = withSessions(cal, {session(1, at(cal, 2026, 12, 7, 23, 30), at(cal, 2026, 12, 8, 0, 40)),
                                      session(2, at(cal, 2026, 12, 9, 10), at(cal, 2026, 12, 9, 11))},
                                {session(3, at(cal, 2026, 12, 5, 20), at(cal, 2026, 12, 5, 21), ActivityCategory::entertainment,
                                         SessionKind::listening)});
    const DayStripsModel model(r, cal, english());
    ASSERT_EQ(model.days().size(), 3u);
    EXPECT_EQ(model.days()[0].start, at(cal, 2026, 12, 9));
    EXPECT_EQ(model.days()[1].start, at(cal, 2026, 12, 7));
    EXPECT_EQ(model.days()[2].start, at(cal, 2026, 12, 5));
    EXPECT_TRUE(model.days()[2].sessions.empty()); // only alongside: an empty focus strip
    EXPECT_EQ(model.totalText(model.days()[2]), QStringLiteral("0s"));
    EXPECT_TRUE(model.showsAlongside());
    EXPECT_TRUE(model.manyDays());
    EXPECT_EQ(model.hourRange(), (DayStripsModel::HourRange{10, 24})); // past midnight reaches 24
    EXPECT_TRUE(model.headerNote().endsWith(QStringLiteral("— watching or listening.")));
    // Only focus sessions' categories make the key, in case order.
    EXPECT_EQ(model.legend(), std::vector<ActivityCategory>{ActivityCategory::development});
}

TEST(DayStripsModel, HourRangeRules)
{
    const Calendar cal = berlin();
    struct Case {
        const char *name;
        std::vector<ClassifiedSession> sessions;
        DayStripsModel::HourRange range;
    };
    const Case cases[] = {
        {"two blocks", {session(1, at(cal, 2026, 12, 8, 8, 45), at(cal, 2026, 12, 8, 9, 30)),
                        session(2, at(cal, 2026, 12, 8, 16), at(cal, 2026, 12, 8, 17, 10))}, {8, 18}},
        {"ends on the hour", {session(1, at(cal, 2026, 12, 8, 9), at(cal, 2026, 12, 8, 18))}, {9, 18}},
        {"several days", {session(1, at(cal, 2026, 12, 8, 11), at(cal, 2026, 12, 8, 12)),
                          session(2, at(cal, 2026, 12, 9, 7, 10), at(cal, 2026, 12, 9, 9)),
                          session(3, at(cal, 2026, 12, 10, 13), at(cal, 2026, 12, 10, 20, 1))}, {7, 21}},
        {"nothing", {}, {0, 24}},
    };
    for (const Case &c : cases) {
        const DayStripsModel model(withSessions(cal, c.sessions), cal, english());
        EXPECT_EQ(model.hourRange(), c.range) << c.name;
    }
}

TEST(DayStripsModel, SizesByNumberOfDays)
{
    struct Case {
        int days, focus, alongside, spacing;
        bool dense;
    };
    const Case cases[] = {{1, 52, 12, 12, false}, {0, 32, 8, 12, false}, {8, 32, 8, 12, false}, {9, 20, 5, 6, true}, {31, 20, 5, 6, true}};
    for (const Case &c : cases) {
        const auto s = DayStripsModel::sizes(c.days);
        EXPECT_EQ(s.focusHeight, c.focus) << c.days;
        EXPECT_EQ(s.alongsideHeight, c.alongside) << c.days;
        EXPECT_EQ(s.rowSpacing, c.spacing) << c.days;
        EXPECT_EQ(s.dense, c.dense) << c.days;
    }
}

TEST(DayStripsModel, HourAxisMarks)
{
    EXPECT_EQ(DayStripsModel::markHours({9, 17}), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(DayStripsModel::markHours({6, 22}), (std::vector<int>{6, 9, 12, 15, 18, 21}));
    EXPECT_EQ(DayStripsModel::markHours({0, 24}), (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24}));
    const Calendar cal = berlin();
    const DayStripsModel empty(withSessions(cal, {}), cal, english());
    const auto marks = empty.hourMarks();
    ASSERT_EQ(marks.size(), 9u);
    EXPECT_EQ(plainSpaces(marks.front().label), QStringLiteral("12 AM"));
    EXPECT_EQ(marks.back().label, marks.front().label); // 24 reads like 0
    EXPECT_DOUBLE_EQ(marks.back().position, 1.0);
    EXPECT_TRUE(empty.legend().empty());
    EXPECT_FALSE(empty.showsAlongside());
    EXPECT_TRUE(empty.days().empty());
}

TEST(DayStripsModel, ThePointerPicksTheSessionWithinFourPoints)
{
    const Calendar cal = berlin();
    // 8:00 to 18:00 on a strip 600 points wide: one point is a minute.
    const auto r = withSessions(cal, {session(1, at(cal, 2026, 12, 8, 8), at(cal, 2026, 12, 8, 9)),
                                      session(2, at(cal, 2026, 12, 8, 10), at(cal, 2026, 12, 8, 11)),
                                      session(3, at(cal, 2026, 12, 8, 10, 30), at(cal, 2026, 12, 8, 12)),
                                      session(4, at(cal, 2026, 12, 8, 17), at(cal, 2026, 12, 8, 18))});
    const DayStripsModel model(r, cal, english());
    ASSERT_EQ(model.hourRange(), (DayStripsModel::HourRange{8, 18}));
    const auto &day = model.days()[0];
    struct Case {
        double x;
        std::optional<qint64> picked;
    };
    const Case cases[] = {
        {30, 1},   // inside
        {63, 1},   // 3 points after its end
        {65, std::nullopt},
        {150, 2},  // two overlapping: the earlier in the report's order
        {-20, 1},  // clamped to the left edge
        {900, 4},  // clamped to the right edge
    };
    for (const Case &c : cases) {
        const auto hover = model.hoverAt(day, false, c.x, 600);
        EXPECT_EQ(hover.session ? std::optional<qint64>(hover.session->id) : std::nullopt, c.picked) << c.x;
        EXPECT_EQ(hover.day, day.start);
        EXPECT_FALSE(hover.alongside);
    }
    const auto nothing = model.hoverAt(day, false, 65, 600);
    EXPECT_EQ(nothing.time, at(cal, 2026, 12, 8, 9, 5));
    EXPECT_EQ(plainSpaces(model.nothingText(nothing, at(cal, 2026, 12, 8, 18))),
              QStringLiteral("9:05 AM — nothing recorded; you were away or idle"));
    // A narrow strip counts as one point wide.
    EXPECT_DOUBLE_EQ(model.hoverAt(day, false, 0.5, 0).fraction, 0.5);
}

TEST(DayStripsModel, LeavingOnlyClearsTheStripsOwnHover)
{
    const Calendar cal = berlin();
    const auto r = withSessions(cal, {session(1, at(cal, 2026, 12, 8, 8), at(cal, 2026, 12, 8, 9))},
                                {session(2, at(cal, 2026, 12, 8, 8), at(cal, 2026, 12, 8, 9), ActivityCategory::other, SessionKind::watching)});
    const DayStripsModel model(r, cal, english());
    const auto &day = model.days()[0];
    const auto onAlongside = model.hoverAt(day, true, 10, 100);
    EXPECT_FALSE(DayStripsModel::belongsTo(onAlongside, day, false));
    EXPECT_TRUE(DayStripsModel::belongsTo(onAlongside, day, true));
}

TEST(DayStripsModel, ReadoutTexts)
{
    const Calendar cal = berlin();
    ClassifiedSession s = session(1, at(cal, 2026, 12, 8, 9, 5), at(cal, 2026, 12, 8, 10, 35));
    const DayStripsModel oneDay(withSessions(cal, {s}), cal, english());
    EXPECT_EQ(plainSpaces(oneDay.timeText(s)), QStringLiteral("9:05 AM – 10:35 AM · 1h 30m"));
    const DayStripsModel twoDays(withSessions(cal, {s, session(2, at(cal, 2026, 12, 9, 9), at(cal, 2026, 12, 9, 10))}), cal, english());
    EXPECT_EQ(plainSpaces(twoDays.timeText(s)), QStringLiteral("8 Tue · 9:05 AM – 10:35 AM · 1h 30m"));
    EXPECT_EQ(twoDays.dayToolTip(twoDays.days()[1]), QStringLiteral("Tuesday, December 8: 1h 30m active"));

    EXPECT_EQ(DayStripsModel::secondLine(s), QStringLiteral("main.cpp"));
    s.title.clear();
    s.domain = QStringLiteral("qt.io");
    EXPECT_EQ(DayStripsModel::secondLine(s), QStringLiteral("qt.io"));
    s.domain.reset();
    EXPECT_EQ(DayStripsModel::secondLine(s), QStringLiteral("Untitled window"));
}

TEST(StripInputs, BlocksAndLinesByGeometry)
{
    const Calendar cal = berlin();
    StripInputs in;
    in.origin = at(cal, 2026, 12, 8, 8);
    in.hours = 10;
    in.span = 36000;
    in.sessions = {session(1, in.origin + 60, in.origin + 61), session(2, in.origin + 600, in.origin + 1200),
                   session(3, in.origin + 1200, in.origin + 1800), session(4, in.origin + 34200, in.origin + 37800)};
    in.highlighted = 3;
    const auto blocks = in.blocks(600);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_DOUBLE_EQ(blocks[0].width, 2);  // a one-second session is still 2 points wide
    EXPECT_DOUBLE_EQ(blocks[1].x, 10.5);
    EXPECT_DOUBLE_EQ(blocks[1].width, 9);
    EXPECT_DOUBLE_EQ(blocks[2].x - (blocks[1].x + blocks[1].width), 1); // hairline gap
    EXPECT_TRUE(blocks[2].outlined);
    EXPECT_FALSE(blocks[1].outlined);
    EXPECT_GT(blocks[3].x + blocks[3].width, 600); // runs past the edge, cut by the clip
    EXPECT_EQ(in.hourLines(600).size(), 9u);
    EXPECT_DOUBLE_EQ(in.hourLines(600)[0], 59.5);
    in.faded = true;
    EXPECT_TRUE(in.hourLines(600).empty());
    in.faded = false;
    in.hours = 1;
    EXPECT_TRUE(in.hourLines(600).empty());
    EXPECT_DOUBLE_EQ(StripInputs::backgroundRadius(5), 2.5);
    EXPECT_DOUBLE_EQ(StripInputs::backgroundRadius(52), 6);
}

TEST(StripInputs, EqualityIsCoarse)
{
    const Calendar cal = berlin();
    StripInputs a;
    a.origin = at(cal, 2026, 12, 8, 8);
    a.sessions = {session(1, a.origin, a.origin + 60), session(2, a.origin + 100, a.origin + 200)};
    StripInputs b = a;
    ClassifiedSession social = session(1, a.origin, a.origin + 60);
    social.category = ActivityCategory::social;
    b.sessions = {social, session(2, a.origin + 100, a.origin + 200)};
    b.hours = 7;
    EXPECT_TRUE(a == b);
    StripInputs c = a;
    c.sessions = {session(1, a.origin, a.origin + 60), session(2, a.origin + 100, a.origin + 201)};
    EXPECT_FALSE(a == c);
    StripInputs d = a;
    d.cursor = 0.5;
    EXPECT_FALSE(a == d);
    StripInputs e = a;
    e.highlighted = 1;
    EXPECT_FALSE(a == e);
    StripInputs f = a;
    f.sessions.pop_back();
    EXPECT_FALSE(a == f);
}

TEST(DayStripsModel, EachDayHoldsItsOwnSessionsWhateverTheirOrder)
{
    const Calendar cal = berlin();
    const std::vector<ClassifiedSession> ordered {
        session(1, at(cal, 2026, 12, 7, 9), at(cal, 2026, 12, 7, 10)),
        session(2, at(cal, 2026, 12, 7, 23, 59), at(cal, 2026, 12, 8, 0, 30)),
        session(3, at(cal, 2026, 12, 8, 0, 0), at(cal, 2026, 12, 8, 1)), // midnight opens the next day
        session(4, at(cal, 2026, 12, 8, 14), at(cal, 2026, 12, 8, 15)),
        session(5, at(cal, 2026, 12, 9, 8), at(cal, 2026, 12, 9, 8, 30)),
    };
    // Days in order share the report's records; a list out of order is gathered by copying.
    const std::vector<ClassifiedSession> shuffled { ordered[3], ordered[0], ordered[4], ordered[1], ordered[2] };
    const auto ids = [](const SessionList &list) {
        std::vector<qint64> out;
        for (const ClassifiedSession &s : list)
            out.push_back(s.id);
        return out;
    };
    for (const auto *list : { &ordered, &shuffled }) {
        const DayStripsModel model(withSessions(cal, *list), cal, english());
        ASSERT_EQ(model.days().size(), 3u);
        EXPECT_EQ(model.days()[0].start, at(cal, 2026, 12, 9));
        EXPECT_EQ(ids(model.days()[0].sessions), (std::vector<qint64> { 5 }));
        EXPECT_EQ(model.days()[1].start, at(cal, 2026, 12, 8));
        std::vector<qint64> eighth = ids(model.days()[1].sessions);
        std::sort(eighth.begin(), eighth.end());
        EXPECT_EQ(eighth, (std::vector<qint64> { 3, 4 }));
        EXPECT_EQ(model.days()[2].start, at(cal, 2026, 12, 7));
        EXPECT_DOUBLE_EQ(model.days()[2].focusTotal(), 3600 + 31 * 60);
    }
}

namespace {

// Sessions too short to see at a strip's width, several to a pixel column: one every 7 seconds
// on a strip of 10 hours 600 points wide (a minute a point), lasting 1.1, 2.3 or 3.7 seconds
// in one of three categories and two applications, in an order that changes from column to column.
std::vector<ClassifiedSession> crowdedColumns(Timestamp origin, int count)
{
    const ActivityCategory categories[] = {ActivityCategory::development, ActivityCategory::communication,
                                           ActivityCategory::entertainment};
    const double lengths[] = {1.1, 2.3, 3.7};
    std::vector<ClassifiedSession> out;
    quint32 seed = 44;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int pick = int((seed >> 16) % 3);
        ClassifiedSession s = session(i + 1, origin + 3600 + 7.0 * i, origin + 3600 + 7.0 * i + lengths[pick], categories[pick]);
        if ((seed >> 20) % 2) {
            s.appName = QStringLiteral("Browser");
            s.bundleID = QStringLiteral("org.example.browser");
        }
        out.push_back(s);
    }
    return out;
}

// What the sessions starting in each pixel column hold, counted one by one.
struct StripColumnTruth {
    int sessions = 0;
    double seconds[allActivityCategories.size()] = {};
    double active = 0;
    ActivityCategory largest() const
    {
        return ActivityCategory(std::max_element(std::begin(seconds), std::end(seconds)) - std::begin(seconds));
    }
};

// Columns of a strip 600 points wide.
std::map<int, StripColumnTruth> columnTruth(const std::vector<ClassifiedSession> &sessions, Timestamp origin, double span)
{
    std::map<int, StripColumnTruth> out;
    for (const ClassifiedSession &s : sessions) {
        StripColumnTruth &column = out[int(std::floor((s.start - origin) / span * 600))];
        ++column.sessions;
        column.seconds[size_t(s.category)] += s.end - s.start;
        column.active += s.end - s.start;
    }
    return out;
}

} // namespace

TEST(StripInputs, SessionsNarrowerThanAColumnMergeIntoOneBlockOfTheColumnsLargestCategory)
{
    const Calendar cal = berlin();
    StripInputs in;
    in.origin = at(cal, 2026, 12, 8, 8);
    in.hours = 10;
    in.span = 36000;
    const auto sessions = crowdedColumns(in.origin, 600);
    in.sessions = sessions;
    in.highlighted = 300;
    const auto truth = columnTruth(sessions, in.origin, in.span);
    const auto blocks = in.blocks(600);
    // One block per column, each with the column's sessions and the colour of its largest category.
    ASSERT_EQ(blocks.size(), truth.size());
    int total = 0;
    auto column = truth.begin();
    for (const auto &block : blocks) {
        SCOPED_TRACE(column->first);
        EXPECT_EQ(int(std::floor(block.x - 0.5)), column->first);
        EXPECT_EQ(block.sessions, column->second.sessions);
        EXPECT_EQ(block.category, column->second.largest());
        // As wide as the sessions' own blocks would reach: from the first one's start to 2
        // points past the last one's.
        EXPECT_GE(block.width, 2);
        EXPECT_LT(block.width, 3.01);
        total += block.sessions;
        ++column;
    }
    EXPECT_EQ(total, 600);
    EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](const auto &b) { return b.outlined; }), 1);

    // A block of its own for a session a point or wider, and for a short one alone in its column.
    StripInputs day = in;
    day.highlighted.reset();
    day.sessions = {session(1, in.origin + 60, in.origin + 61), session(2, in.origin + 600, in.origin + 660),
                    session(3, in.origin + 662, in.origin + 663), session(4, in.origin + 663, in.origin + 1800)};
    const auto own = day.blocks(600);
    ASSERT_EQ(own.size(), 4u);
    for (size_t i = 0; i < own.size(); ++i) {
        const ClassifiedSession s = day.sessions[i];
        EXPECT_EQ(own[i].sessions, 1);
        EXPECT_DOUBLE_EQ(own[i].x, (s.start - in.origin) / 60 + 0.5);
        EXPECT_DOUBLE_EQ(own[i].width, std::max((s.end - s.start) / 60 - 1, 2.0));
    }
}

TEST(DayStripsModel, TheReadoutOfAMergedColumnTellsItsApplicationSpanAndSessions)
{
    const Calendar cal = berlin();
    const Timestamp eight = at(cal, 2026, 12, 8, 8);
    auto sessions = crowdedColumns(eight, 600);
    sessions.insert(sessions.begin(), session(999, eight, eight + 60));
    sessions.push_back(session(1000, at(cal, 2026, 12, 8, 17), at(cal, 2026, 12, 8, 18)));
    const DayStripsModel model(withSessions(cal, sessions), cal, english());
    ASSERT_EQ(model.hourRange(), (DayStripsModel::HourRange{8, 18}));
    const auto &day = model.days()[0];
    const auto truth = columnTruth(sessions, eight, model.span());
    // The pointer on column 70's block.
    const auto hover = model.hoverAt(day, false, 70.5, 600);
    ASSERT_TRUE(hover.session && hover.column);
    const StripColumnTruth &expected = truth.at(70);
    EXPECT_EQ(hover.column->sessions, expected.sessions);
    EXPECT_EQ(hover.column->category, expected.largest());
    EXPECT_NEAR(hover.column->active, expected.active, 1e-9);
    EXPECT_LE(hover.column->start, hover.session->start);
    EXPECT_GE(hover.column->end, hover.session->end);
    // The application with most of that category's time in the column.
    double editor = 0;
    double browser = 0;
    for (const ClassifiedSession &s : sessions) {
        if (int(std::floor((s.start - eight) / 60)) == 70 && s.category == expected.largest())
            (s.appName == QStringLiteral("Browser") ? browser : editor) += s.end - s.start;
    }
    EXPECT_EQ(hover.column->appName, browser > editor ? QStringLiteral("Browser") : QStringLiteral("Editor"));
    EXPECT_EQ(model.secondLine(*hover.column), QStringLiteral("%1 sessions").arg(expected.sessions));
    const QString time = plainSpaces(model.timeText(*hover.column));
    EXPECT_TRUE(time.startsWith(QStringLiteral("9:10 AM – "))) << time.toStdString();
    EXPECT_TRUE(time.endsWith(QStringLiteral(" · ") + Fmt::duration(expected.active))) << time.toStdString();
    // A session that is drawn alone tells of itself.
    const auto alone = model.hoverAt(day, false, 580, 600);
    ASSERT_TRUE(alone.session);
    EXPECT_EQ(alone.session->id, 1000);
    EXPECT_FALSE(alone.column);
}
