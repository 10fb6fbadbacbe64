#include "UI/Charts/Charts.h"

#include "Analytics/ReportBuilder.h"
#include "ChartFixtures.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/Style.h"
#include "UiTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool near(QColor a, QColor b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor at(const QImage &image, QPointF p)
{
    return image.pixelColor(p.toPoint());
}

ActivityReport dayWithNineOClock(const Calendar &cal)
{
    ActivityReport r = report(cal, CalendarUnit::day, test::at(cal, 2026, 12, 8, 12));
    const Timestamp nine = test::at(cal, 2026, 12, 8, 9);
    r.buckets = {{nine, ActivityCategory::development, 1800}, {nine, ActivityCategory::entertainment, 900},
                 {nine + 3 * 3600.0, ActivityCategory::social, 2400}};
    return r;
}

} // namespace

TEST(ActivityChart, DrawsEachSegmentInItsCategoryColourAtItsHour)
{
    const Calendar cal = berlin();
    ActivityChart chart(dayWithNineOClock(cal), cal);
    chart.setPalette(Style::palette(false));
    const QImage image = render(&chart, QSize(600, 240));
    const auto &bars = chart.model().bars();
    ASSERT_EQ(bars.size(), 2u);
    const QRectF dev = chart.segmentRect(bars[0], bars[0].segments[0]);
    const QRectF fun = chart.segmentRect(bars[0], bars[0].segments[1]);
    EXPECT_TRUE(near(at(image, dev.center()), Style::color(SystemColor::Blue, false), 5));
    EXPECT_TRUE(near(at(image, fun.center()), Style::color(SystemColor::Red, false), 5));
    EXPECT_LT(fun.bottom(), dev.top() + 1); // stacked above it
    // The 9 o'clock bar sits between the 9 and 10 o'clock positions of the axis.
    EXPECT_GT(dev.left(), chart.xFor(bars[0].start));
    EXPECT_LT(dev.right(), chart.xFor(bars[0].end));
    EXPECT_NEAR(dev.height() + fun.height(), chart.yFor(0) - chart.yFor(45), 0.5);
}

TEST(ActivityChart, PointingFadesTheOtherBarsAndShowsTheTooltipInside)
{
    const Calendar cal = berlin();
    ActivityChart chart(dayWithNineOClock(cal), cal);
    chart.setPalette(Style::palette(false));
    render(&chart, QSize(600, 240));
    const auto &bars = chart.model().bars();
    const QRectF social = chart.segmentRect(bars[1], bars[1].segments[0]);
    const QRectF dev = chart.segmentRect(bars[0], bars[0].segments[0]);
    QMouseEvent move(QEvent::MouseMove, dev.center(), chart.mapToGlobal(dev.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    ASSERT_EQ(chart.selectedBucket(), bars[0].start);
    const QImage image = test::grabInPoints(&chart);
    EXPECT_TRUE(near(at(image, dev.center()), Style::color(SystemColor::Blue, false), 5));
    // Brown at 40 % over white is much lighter than brown.
    const QColor fadedSocial = at(image, QPointF(social.center().x(), social.bottom() - 3));
    EXPECT_GT(fadedSocial.lightness(), Style::color(SystemColor::Brown, false).lightness() + 40);
    const auto tip = chart.tooltipRect();
    ASSERT_TRUE(tip);
    EXPECT_DOUBLE_EQ(tip->width(), 200);
    EXPECT_GE(tip->left(), 0);
    EXPECT_LE(tip->right(), chart.width());
    EXPECT_FALSE(tip->intersects(dev)); // never hides the bar it describes
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(chart.hovered(), std::nullopt);
    EXPECT_FALSE(chart.tooltipRect());
}

TEST(ActivityChart, TheTooltipStaysInsideNearTheEdges)
{
    const Calendar cal = berlin();
    ActivityChart chart(dayWithNineOClock(cal), cal);
    render(&chart, QSize(600, 240));
    chart.setHovered(test::at(cal, 2026, 12, 8, 23, 30));
    ASSERT_TRUE(chart.tooltipRect());
    EXPECT_LE(chart.tooltipRect()->right(), chart.width());
    chart.setHovered(test::at(cal, 2026, 12, 8, 0, 10));
    EXPECT_GE(chart.tooltipRect()->left(), 0);
}

TEST(UsageTrendChart, BarsTakeTheTint)
{
    const Calendar cal = berlin();
    const ActivityReport r = report(cal, CalendarUnit::weekOfYear, test::at(cal, 2026, 12, 9));
    UsageTrendChart chart({{test::at(cal, 2026, 12, 9), 7200}}, r, QColor(0, 160, 0), cal);
    const QImage image = render(&chart, QSize(500, 150));
    const QRectF bar = chart.barRect(chart.model().bars()[0]);
    EXPECT_TRUE(near(at(image, bar.center()), QColor(0, 160, 0), 25));
    EXPECT_GT(bar.left(), chart.xFor(test::at(cal, 2026, 12, 9)));
    EXPECT_LT(bar.right(), chart.xFor(test::at(cal, 2026, 12, 10)));
}

TEST(UsageTrendChart, BucketsTheItemsSessionsByTheReportsPeriods)
{
    const Calendar cal = berlin();
    const ActivityReport r = report(cal, CalendarUnit::day, test::at(cal, 2026, 12, 8, 12));
    // 9:50 to 10:20: ten minutes in the 9 o'clock hour and twenty in the next.
    const std::vector<ClassifiedSession> sessions {session(1, test::at(cal, 2026, 12, 8, 9, 50), test::at(cal, 2026, 12, 8, 10, 20))};
    UsageTrendChart chart(SessionList(sessions), r, Qt::blue, cal);
    const auto &bars = chart.model().bars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].start, test::at(cal, 2026, 12, 8, 9));
    EXPECT_DOUBLE_EQ(bars[0].value, 10);
    EXPECT_DOUBLE_EQ(bars[1].value, 20);
    for (const ValueMark &mark : chart.model().valueMarks())
        EXPECT_TRUE(mark.label.endsWith(QLatin1Char('m')));
    UsageTrendChart none(SessionList(), r, Qt::blue, cal);
    EXPECT_TRUE(none.model().bars().empty());
    EXPECT_EQ(none.model().timeMarks().size(), 9u); // the whole day all the same
}

TEST(CategoryStackBar, SegmentsFromTheLeadingEdgeAndAnEmptyTrack)
{
    using C = ActivityCategory;
    CategoryStackBar bar({{C::work, 25}, {C::social, 25}}, 100, nullptr);
    bar.setPalette(Style::palette(false));
    const QImage image = render(&bar, QSize(206, 10));
    EXPECT_TRUE(near(image.pixelColor(30, 5), Style::color(SystemColor::Teal, false), 5));
    EXPECT_TRUE(near(image.pixelColor(70, 5), Style::color(SystemColor::Brown, false), 5));
    // The rest stays empty: the window shows through, not the grey track.
    EXPECT_TRUE(near(image.pixelColor(150, 5), Style::palette(false).color(QPalette::Window), 2));

    CategoryStackBar empty({{C::work, 25}}, 0, nullptr);
    empty.setPalette(Style::palette(false));
    const QImage track = render(&empty, QSize(206, 10));
    const QColor window = Style::palette(false).color(QPalette::Window);
    EXPECT_LT(track.pixelColor(100, 5).lightness(), window.lightness());
    EXPECT_GT(track.pixelColor(100, 5).lightness(), window.lightness() - 30);
}

TEST(CategoryBreakdown, RingStartsAtTheTopClockwiseAndLegendFollowsTheList)
{
    using C = ActivityCategory;
    CategoryBreakdown breakdown({{C::learning, 300}, {C::other, 100}}, 500, nullptr);
    breakdown.setPalette(Style::palette(false));
    const QImage image = render(&breakdown, QSize(420, 150));
    const QRectF ring = breakdown.ringRect();
    const double r = ring.width() / 2.0 * 0.82; // inside the band
    const QPointF centre = ring.center();
    EXPECT_TRUE(near(at(image, centre + QPointF(r * 0.7, -r * 0.7)), Style::color(SystemColor::Purple, false), 10)); // first quarter
    EXPECT_TRUE(near(at(image, centre + QPointF(-r * 0.7, -r * 0.7)), Style::color(SystemColor::Gray, false), 10)); // last quarter
    EXPECT_FALSE(near(at(image, centre), Style::color(SystemColor::Purple, false), 60)); // a ring, not a pie
    const auto rows = breakdown.legendRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QStringList{"Learning & AI", "5m", "60%"}));
    EXPECT_EQ(rows[1], (QStringList{"Other", "1m", "20%"}));
    CategoryBreakdown none({{C::work, 60}}, 0, nullptr);
    EXPECT_EQ(none.legendRows()[0][2], QStringLiteral("0%"));
}

TEST(StripCanvas, DrawsBlocksAndSkipsEqualInputs)
{
    const Calendar cal = berlin();
    StripInputs in;
    in.origin = test::at(cal, 2026, 12, 8, 8);
    in.hours = 10;
    in.span = 36000;
    in.sessions = {session(1, in.origin + 3600, in.origin + 7200, ActivityCategory::communication)};
    StripCanvas canvas(in);
    canvas.setPalette(Style::palette(false));
    const QImage image = render(&canvas, QSize(600, 32));
    EXPECT_TRUE(near(image.pixelColor(90, 16), Style::color(SystemColor::Orange, false), 5));
    EXPECT_FALSE(near(image.pixelColor(30, 16), Style::color(SystemColor::Orange, false), 60));

    const int before = canvas.paintCount();
    StripInputs same = in;
    same.sessions = {session(1, in.origin + 3600, in.origin + 7200, ActivityCategory::social)}; // not compared
    EXPECT_FALSE(canvas.setInputs(same));
    QApplication::processEvents();
    EXPECT_EQ(canvas.paintCount(), before);
    StripInputs moved = in;
    moved.cursor = 330.5 / 600; // a line covering exactly pixel column 330
    EXPECT_TRUE(canvas.setInputs(moved));
    const QImage withCursor = test::grabInPoints(&canvas);
    EXPECT_LT(withCursor.pixelColor(330, 16).lightness(), image.pixelColor(330, 16).lightness() - 60);
    EXPECT_EQ(withCursor.pixelColor(340, 16), image.pixelColor(340, 16));
}

// A month's strip: a few short sessions to every sixth pixel column, each column drawn as one
// block whose colour is the category with most of the column's time, counted session by session.
TEST(StripCanvas, AMergedColumnShowsTheColourOfItsLargestCategory)
{
    const Calendar cal = berlin();
    StripInputs in;
    in.origin = test::at(cal, 2026, 12, 8, 8);
    in.hours = 10;
    in.span = 36000; // a minute a point on 600 points
    const ActivityCategory categories[] = {ActivityCategory::development, ActivityCategory::communication,
                                           ActivityCategory::social, ActivityCategory::work};
    const double lengths[] = {2.5, 4, 7, 11};
    std::vector<ClassifiedSession> sessions;
    std::map<int, std::map<ActivityCategory, double>> truth;
    quint32 seed = 7;
    for (int column = 20; column < 580; column += 6) {
        const int count = 2 + int(column % 5);
        for (int k = 0; k < count; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const ActivityCategory category = categories[(seed >> 16) % 4];
            const double length = lengths[(seed >> 12) % 4];
            const Timestamp start = in.origin + column * 60.0 + 1 + k * 50.0 / count;
            sessions.push_back(session(qint64(sessions.size() + 1), start, start + length, category));
            truth[column][category] += length;
        }
    }
    in.sessions = sessions;
    StripCanvas canvas(in);
    canvas.setPalette(Style::palette(false));
    const QImage image = render(&canvas, QSize(600, 20));
    int checked = 0;
    for (const auto &[column, seconds] : truth) {
        const auto largest = std::max_element(seconds.begin(), seconds.end(),
                                              [](const auto &a, const auto &b) { return a.second < b.second; });
        bool tie = false;
        for (const auto &[category, time] : seconds)
            tie = tie || (category != largest->first && time == largest->second);
        if (tie)
            continue;
        // Pixel column+1 lies wholly under this column's block and no other; column+4 is past it.
        EXPECT_TRUE(near(image.pixelColor(column + 1, 10), Style::categoryColor(largest->first, false), 6))
            << column << " " << label(largest->first).toStdString();
        EXPECT_FALSE(near(image.pixelColor(column + 4, 10), Style::categoryColor(largest->first, false), 40)) << column;
        ++checked;
    }
    EXPECT_GT(checked, 60);
    EXPECT_EQ(in.blocks(600).size(), truth.size());
}

// Pointing at a merged column reads out its application, category, span and number of sessions.
TEST(DayStripsView, AMergedColumnsReadoutCountsItsSessions)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::month, test::at(cal, 2026, 12, 9));
    std::vector<ClassifiedSession> focus;
    const Timestamp nine = test::at(cal, 2026, 12, 8, 9);
    for (int i = 0; i < 12; ++i) {
        ClassifiedSession s = session(i + 1, nine + 3.0 * i, nine + 3.0 * i + 2, i % 4 ? ActivityCategory::work : ActivityCategory::social);
        s.appName = i % 4 ? QStringLiteral("Writer") : QStringLiteral("Chat");
        s.bundleID = s.appName.toLower();
        focus.push_back(s);
    }
    focus.push_back(session(100, test::at(cal, 2026, 12, 8, 17), test::at(cal, 2026, 12, 8, 18)));
    r.sessions = focus;
    DayStripsView view(r, 92, cal);
    render(&view, QSize(700, view.sizeHint().height()));
    StripCanvas *strip = view.strips(0)[0];
    const double w = strip->width();
    // Nine o'clock is the strip's left edge (9 to 18): the twelve sessions share its first column.
    view.pointerMoved(0, false, 0.6, w);
    ASSERT_TRUE(view.hover() && view.hover()->column);
    const QStringList texts = view.readoutTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Writer"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Work & Docs")));
    EXPECT_TRUE(texts.contains(QStringLiteral("12 sessions")));
    EXPECT_FALSE(texts.contains(QStringLiteral("main.cpp")));
    const auto blocks = strip->inputs().blocks(w);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().sessions, 12);
    EXPECT_TRUE(blocks.front().outlined);
}

TEST(DayStripsView, FollowsThePointerAcrossStrips)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::weekOfYear, test::at(cal, 2026, 12, 9));
    ClassifiedSession focus = session(1, test::at(cal, 2026, 12, 8, 9), test::at(cal, 2026, 12, 8, 10), ActivityCategory::work);
    focus.appName = QStringLiteral("Writer");
    focus.title = QStringLiteral("<i>Plan</i>");
    ClassifiedSession music = session(2, test::at(cal, 2026, 12, 8, 9), test::at(cal, 2026, 12, 8, 10), ActivityCategory::other,
                                      SessionKind::listening);
    r.sessions = {focus, session(3, test::at(cal, 2026, 12, 9, 9), test::at(cal, 2026, 12, 9, 10))};
    r.alongsideSessions = {music};
    DayStripsView view(r, 92, cal);
    render(&view, QSize(700, view.sizeHint().height()));
    ASSERT_EQ(view.model().days().size(), 2u);
    ASSERT_EQ(view.strips(1).size(), 2u); // every row has an alongside strip
    EXPECT_TRUE(view.readoutTexts().contains(DayStripsModel::pointerHint()));

    StripCanvas *focusStrip = view.strips(1)[0];
    StripCanvas *alongStrip = view.strips(1)[1];
    const double w = focusStrip->width();
    view.pointerMoved(1, false, w * 0.5, w);
    ASSERT_TRUE(view.hover() && view.hover()->session);
    EXPECT_EQ(view.hover()->session->id, 1);
    EXPECT_EQ(focusStrip->inputs().highlighted, 1);
    EXPECT_TRUE(view.readoutTexts().contains(QStringLiteral("Writer")));
    EXPECT_TRUE(view.readoutTexts().contains(QStringLiteral("Work & Docs")));
    EXPECT_TRUE(view.readoutTexts().contains(QStringLiteral("<i>Plan</i>")));

    view.pointerMoved(1, true, w * 0.5, w);
    view.pointerLeft(1, false); // the focus strip's leaving arrives late
    ASSERT_TRUE(view.hover());
    EXPECT_TRUE(view.hover()->alongside);
    EXPECT_FALSE(focusStrip->inputs().cursor);
    EXPECT_EQ(alongStrip->inputs().highlighted, 2);
    EXPECT_TRUE(view.readoutTexts().contains(QStringLiteral("Listening")));
    view.pointerLeft(1, true);
    EXPECT_FALSE(view.hover());
    EXPECT_TRUE(view.readoutTexts().contains(DayStripsModel::pointerHint()));
}

// The pointer runs over many bars of a week, a gap between them and off the strips: the readout
// always shows the moment under the pointer and nothing of an earlier one, and once the pointer
// has left it looks exactly as it did before the pointer came.
TEST(DayStripsView, OneReadoutAtATimeWhereverThePointerGoes)
{
    const Calendar cal = berlin();
    ActivityReport r = report(cal, CalendarUnit::weekOfYear, test::at(cal, 2026, 12, 9));
    std::vector<ClassifiedSession> focus, along;
    const QStringList apps {"Writer", "Chat", "Terminal", "Browser"};
    for (int day = 7; day <= 10; ++day)
        for (int h = 0; h < 8; ++h) {
            // Half-hour blocks every hour from 9 to 16: the second half of each hour is a gap.
            ClassifiedSession s = session(day * 100 + h, test::at(cal, 2026, 12, day, 9 + h),
                                          test::at(cal, 2026, 12, day, 9 + h, 30),
                                          h % 2 ? ActivityCategory::work : ActivityCategory::social);
            s.appName = apps[h % apps.size()];
            s.bundleID = s.appName.toLower();
            s.title = QStringLiteral("%1 window %2-%3").arg(s.appName).arg(day).arg(h);
            focus.push_back(s);
        }
    ClassifiedSession music = session(9000, test::at(cal, 2026, 12, 8, 9), test::at(cal, 2026, 12, 8, 17),
                                      ActivityCategory::other, SessionKind::listening);
    music.appName = QStringLiteral("Player");
    along.push_back(music);
    r.sessions = focus;
    r.alongsideSessions = along;

    DayStripsView untouched(r, 92, cal);
    DayStripsView view(r, 92, cal);
    const QSize size(760, view.sizeHint().height());
    render(&untouched, size);
    render(&view, size);
    const QImage before = untouched.readout()->grab().toImage();

    // What the readout should show for the current hover, and nothing else.
    const auto expected = [&] {
        QStringList out;
        const auto &hover = view.hover();
        if (!hover) {
            out << DayStripsModel::pointerHint();
        } else if (!hover->session) {
            out << view.model().nothingText(*hover, Timestamp::now());
        } else {
            const ClassifiedSession &s = *hover->session;
            out << s.appName << view.model().timeText(s) << DayStripsModel::secondLine(s);
            out << (hover->alongside ? AlongsideBadge::text(s.kind) : label(s.category));
        }
        out.sort();
        return out;
    };
    const auto check = [&](const char *where) {
        QApplication::processEvents();
        QStringList shown = view.readoutTexts();
        shown.sort();
        EXPECT_EQ(shown, expected()) << where;
        // Every piece in the panel is one the current readout placed: none lingers under it
        // (an icon or symbol, then the text; or the icon, name, badge, time and title).
        int labels = 0;
        for (QWidget *w : view.readout()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                ++labels;
        const qsizetype pieces = view.hover() && view.hover()->session ? 5 : 2;
        EXPECT_EQ(labels, pieces) << where;
    };

    // The events a strip gets from the window system as the pointer moves over it and leaves it.
    const auto moveTo = [](QWidget *strip, QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, strip->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
    };
    const auto leave = [](QWidget *strip) {
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(strip, &left);
    };
    int moves = 0;
    for (size_t day = 0; day < view.model().days().size(); ++day)
        for (StripCanvas *strip : view.strips(day)) {
            for (int x = 2; x < strip->width(); x += 23) {
                moveTo(strip, QPoint(x, strip->height() / 2));
                check("over a strip");
                moves += view.hover() && view.hover()->session ? 1 : 0;
            }
            leave(strip);
            check("left a strip");
        }
    EXPECT_GT(moves, 50); // most moves land on a block
    // A gap: nothing recorded.
    StripCanvas *first = view.strips(0)[0];
    moveTo(first, QPoint(qRound(first->width() * 0.75 / 8.0), first->height() / 2));
    ASSERT_TRUE(view.hover() && !view.hover()->session);
    check("over a gap");
    // Off the strips.
    leave(first);
    ASSERT_FALSE(view.hover());
    check("off the strips");
    EXPECT_EQ(view.readout()->grab().toImage(), before);
}
