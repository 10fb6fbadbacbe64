// What the application rows are made of: which applications are listed, their gauges, badges and
// help texts, and the column header on one-kind and hybrid computers.
#include "CardsHarness.h"

#include "UI/Performance/PerformanceAppRow.h"
#include "UI/Performance/AppRowGauges.h"
#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/AppRowSupport.h"
#include "UI/Performance/PerformanceTexts.h"
#include "UI/Performance/SpeedTiles.h"
#include "Platform/LocaleDates.h"
#include "System/ThisComputer.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::app;
using orvanta::AppTier;

namespace pellmora {
inline void PrintTo(const AppRows::Badge &b, std::ostream *os)
{
    *os << '{' << b.text.toStdString() << ", " << b.symbol.toStdString() << ", " << (b.tint ? int(*b.tint) : -1) << '}';
}
} // namespace pellmora

namespace {

constexpr uint64_t MiB = 1ull << 20;

RunningApp regular(const QString &id, const QString &name = {}, pid_t pid = 1)
{
    return RunningApp {id, name.isEmpty() ? id : name, pid, std::nullopt, {}, {}, {}};
}

orvanta::Time inHours(double hours)
{
    return AppRowSupport::toTime(QDateTime::currentDateTime().addSecs(qint64(hours * 3600)));
}

TEST(AppRowsTest, ListsRegularAppsUnlessBackgroundIsIncluded)
{
    const std::vector<AppProcesses> apps = {
        app("a.regular", "A", 900), app("b.accessory", "B", 800), app("c.background", "C", 700, 0, std::nullopt, 1, true),
        app("d.regular", "D", 600)};
    const QList<RunningApp> running = {regular("a.regular"), regular("d.regular")};

    AppRows::Listing only = AppRows::list(apps, running, false);
    ASSERT_EQ(only.rows.size(), 2u);
    EXPECT_EQ(only.rows[0].app.id, QStringLiteral("a.regular"));
    EXPECT_EQ(only.rows[1].app.id, QStringLiteral("d.regular"));
    EXPECT_EQ(only.biggest, 900u);
    EXPECT_TRUE(only.rows[0].running.has_value());

    AppRows::Listing all = AppRows::list(apps, running, true);
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_FALSE(all.rows[1].running.has_value()); // not a regular application
    EXPECT_FALSE(all.rows[2].running.has_value()); // no bundle identifier

    EXPECT_TRUE(AppRows::list(apps, {}, false).rows.empty());
    EXPECT_EQ(AppRows::list(apps, {}, false).biggest, 1u);
}

TEST(AppRowsTest, FirstRunningAppOfAnIdDecidesAndSixtyAtMost)
{
    std::vector<AppProcesses> apps;
    QList<RunningApp> running;
    for (int i = 0; i < 75; ++i) {
        const QString id = QStringLiteral("app.%1").arg(i);
        apps.push_back(app(id, id, uint64_t(1000 - i)));
        running << regular(id, QStringLiteral("first %1").arg(i), 10 + i) << regular(id, QStringLiteral("second"), 500 + i);
    }
    const AppRows::Listing listing = AppRows::list(apps, running, false);
    ASSERT_EQ(listing.rows.size(), 60u);
    EXPECT_EQ(listing.rows.back().app.id, QStringLiteral("app.59"));
    EXPECT_EQ(listing.rows[3].running->name, QStringLiteral("first 3"));
    EXPECT_EQ(listing.rows[3].running->pid, 13);

    apps[0].footprint = 0;
    EXPECT_EQ(AppRows::list(apps, running, false).biggest, 1u);
}

TEST(AppRowsTest, StateBadgeFollowsTheRecord)
{
    ManagedApp record;
    EXPECT_FALSE(AppRows::state(nullptr));
    EXPECT_FALSE(AppRows::state(&record)); // running, nothing slowed
    record.slowed = {ProcessKey {1, 1}};
    EXPECT_EQ(AppRows::state(&record), (AppRows::Badge {"Efficiency cores", "leaf", SystemColor::Green}));
    record.control = orvanta::ControlState::frozen(inHours(0));
    EXPECT_EQ(AppRows::state(&record), (AppRows::Badge {"Frozen", "snowflake", SystemColor::Blue}));
    record.control = orvanta::ControlState::waking(inHours(1), inHours(0));
    EXPECT_EQ(AppRows::state(&record), (AppRows::Badge {"Checking messages", "bell.badge", SystemColor::Blue}));
}

TEST(AppRowsTest, TierBadgeSaysWhereTheTierComesFrom)
{
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now = QDateTime::currentDateTime();
    orvanta::OptimizerRules rules;
    EXPECT_FALSE(AppRows::tier(rules, "chat", now)); // never chosen: no badge, though always on

    rules.tiers["chat"] = AppTier::alwaysOn;
    EXPECT_EQ(AppRows::tier(rules, "chat", now), (AppRows::Badge {"Always on", "bell.fill", std::nullopt}));
    rules.tiers["chat"] = AppTier::checkPeriodically;
    EXPECT_EQ(AppRows::tier(rules, "chat", now), (AppRows::Badge {"Check every few minutes", "bell.badge.waveform", std::nullopt}));

    orvanta::Schedule office;
    office.name = "Office hours";
    office.isEnabled = true;
    office.window = orvanta::DailyWindow {0, 0, {1, 2, 3, 4, 5, 6, 7}};
    office.tiers["chat"] = AppTier::canWait;
    rules.schedules.push_back(office);
    EXPECT_EQ(AppRows::tier(rules, "chat", now), (AppRows::Badge {"Can wait · Office hours", "bell.slash", std::nullopt, "Can wait"}));

    const QDateTime end(now.date().addDays(1), QTime(15, 45));
    rules.setOverride("chat", AppTier::canWait, AppRowSupport::toTime(end));
    const QString time = LocaleDates::shortTime(end);
    EXPECT_TRUE(time.startsWith(QStringLiteral("3:45")) && time.endsWith(QStringLiteral("PM"))) << time.toStdString();
    EXPECT_EQ(AppRows::tier(rules, "chat", now), (AppRows::Badge {"Can wait until " + time, "clock.badge", std::nullopt, "Can wait"}));
    QLocale::setDefault(saved);

    for (int tier = 0; tier < 3; ++tier)
        EXPECT_TRUE(Symbol::contains(AppRows::tierSymbol(tier)));
}

TEST(AppRowsTest, HelpTexts)
{
    AppProcesses a = app("chat", "Chat", 300 * MiB);
    a.resident = 200 * MiB;
    EXPECT_EQ(AppRows::pushedOut(a), 100 * MiB);
    EXPECT_EQ(AppRows::memoryHelp(a), QStringLiteral("200 MB of it is in RAM right now; at least 100 MB is compressed or written out to the SSD."));
    a.resident = 400 * MiB; // more in RAM than its footprint: nothing counts as pushed out
    EXPECT_EQ(AppRows::pushedOut(a), 0u);
    EXPECT_EQ(AppRows::memoryHelp(a), QStringLiteral("400 MB of it is in RAM right now; at least 0 bytes is compressed or written out to the SSD."));
    // A computer without swap is not told of memory written out.
    PerformanceTexts::setSwapPlace(PerformanceTexts::SwapPlace::none);
    const QString withoutSwap = AppRows::memoryHelp(a);
    PerformanceTexts::setSwapPlace(PerformanceTexts::SwapPlace::ssd);
    EXPECT_EQ(withoutSwap, QStringLiteral("400 MB of it is in RAM right now."));

    EXPECT_TRUE(AppRows::isBusy(0.02));
    EXPECT_FALSE(AppRows::isBusy(0.019));
    const QString barely = QStringLiteral("Chat is barely using the processor right now, so no core is doing much for it.");
    EXPECT_EQ(AppRows::coresHelp("Chat", 0.01, false, 0.5, false), barely);
    // Busy before its threads have been placed: it says so instead of "barely".
    EXPECT_EQ(AppRows::coresHelp("Chat", 0.5, true, std::nullopt, false),
              QStringLiteral("Chat is using 50% of a core. Which kind of core ran it is still being measured."));
    // The split is an estimate, and the text says so.
    EXPECT_EQ(AppRows::coresHelp("Chat", 0.5, true, 0.5, false),
              QStringLiteral("Chat is using 50% of a core. In the last few seconds 50% of that ran on the fast cores and 50% on the "
                             "efficiency cores (an estimate: each of its threads counts for the kind of core it last ran on). ")
                  + ThisComputer::systemName()
                  + QStringLiteral(" chooses this itself: apps in the background usually land on the efficiency cores."));
    EXPECT_TRUE(AppRows::coresHelp("Chat", 0.5, true, 0.125, true)
                    .endsWith(QStringLiteral("13% of that ran on the fast cores and 87% on the efficiency cores (an estimate: each "
                                             "of its threads counts for the kind of core it last ran on). Pellmora is holding "
                                             "it on the efficiency cores so your active app stays fast.")));
}

TEST(AppRowGaugesTest, CoreKindsAndTitles)
{
    struct Case {
        double share;
        CoreKind kind;
        const char *title;
        const char *symbol;
    };
    const Case cases[] = {
        {0.85, CoreKind::fast, "Fast cores", "hare"},
        {1.0, CoreKind::fast, "Fast cores", "hare"},
        {0.15, CoreKind::efficiency, "Efficiency cores", "leaf.fill"},
        {0.0, CoreKind::efficiency, "Efficiency cores", "leaf.fill"},
        {0.5, CoreKind::both, "Both · 50% fast", "circle.lefthalf.filled"},
        {0.333, CoreKind::both, "Both · 33% fast", "circle.lefthalf.filled"},
        {0.6666, CoreKind::both, "Both · 67% fast", "circle.lefthalf.filled"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CoreKinds::of(c.share), c.kind) << c.share;
        EXPECT_EQ(CoreKinds::title(c.kind, c.share), QString::fromUtf8(c.title)) << c.share;
        EXPECT_EQ(CoreKinds::symbol(c.kind), QString::fromUtf8(c.symbol));
        EXPECT_TRUE(Symbol::contains(CoreKinds::symbol(c.kind)));
    }
}

TEST(AppRowGaugesTest, BarParts)
{
    // Memory: every part against the same scale, at least 2 points, cut at the full width.
    struct Mem {
        uint64_t resident, out, scale;
        qreal width, expectResident, expectOut;
    };
    const Mem mem[] = {
        {500, 5, 1000, 200, 100, 2},   // 1 point computed for the pushed-out part
        {0, 0, 1000, 200, 2, 0},       // no pushed-out part at all
        {5000, 0, 1000, 200, 200, 0},  // above the scale: the whole width
        {10, 3, 0, 200, 200, 200},     // scale 0 measures against 1 byte
    };
    for (const Mem &m : mem) {
        const auto p = MemorySplitBar::parts(m.resident, m.out, m.scale, m.width);
        EXPECT_DOUBLE_EQ(p.resident, m.expectResident);
        EXPECT_DOUBLE_EQ(p.out, m.expectOut);
    }
    // Cores: no fast part at 0.01 or below, no efficiency part at 0.99 or above.
    struct Split {
        double share;
        qreal fast, efficient;
    };
    const Split splits[] = {
        {0.01, 0, 110}, {0.005, 0, 110}, {0.99, 108.9, 0}, {0.02, 2.2, 106.8}, {0.5, 55, 54},
    };
    for (const Split &s : splits) {
        const auto p = CoreSplitBar::parts(s.share);
        EXPECT_NEAR(p.fast, s.fast, 1e-9) << s.share;
        EXPECT_NEAR(p.efficient, s.efficient, 1e-9) << s.share;
    }
}

TEST(AppRowGaugesTest, HeaderHasFourOrFiveColumns)
{
    AppColumnsHeader oneKind(false);
    EXPECT_EQ(oneKind.texts(), (QStringList {"App", "Memory — total · in RAM · pushed out", "CPU (1 core = 100%)", ""}));
    AppColumnsHeader hybrid(true);
    EXPECT_EQ(hybrid.texts(),
              (QStringList {"App", "Memory — total · in RAM · pushed out", "Running on", "CPU (1 core = 100%)", ""}));

    // Every fixed cell holds its header title whole, on one line at the usual width and on at
    // most two on a narrow card (the one-kind layout at the page's minimum width leaves the list
    // about 620 points).
    const QFontMetricsF title(AppColumns::titleFont());
    const auto fits = [&](const QRectF &cell, const QString &text, int lines) {
        const QRectF whole = title.boundingRect(QRectF(0, 0, cell.width(), 1000), Qt::TextWordWrap, text);
        EXPECT_LE(whole.width(), cell.width()) << text.toStdString();
        EXPECT_LE(whole.height(), lines * title.lineSpacing() + 1) << text.toStdString() << " in " << cell.width();
    };
    const auto titlesFit = [&](const AppColumns &c, bool cores, int lines) {
        const QStringList t = AppColumns::titles(cores);
        fits(c.memory, t[1], lines);
        if (cores)
            fits(c.cores, t[2], 1);
        fits(c.cpu, t[cores ? 3 : 2], lines);
    };
    const AppColumns wide = AppColumns::across(QRectF(0, 0, 1000, 40), true);
    titlesFit(wide, true, 1);
    EXPECT_DOUBLE_EQ(wide.memory.width(), std::max<qreal>(250, std::ceil(title.horizontalAdvance(AppColumns::titles(true)[1])) + 2));
    AppColumnsHeader header(true);
    EXPECT_GT(header.heightForWidth(620), header.heightForWidth(1000)); // two lines where it is narrow
    EXPECT_DOUBLE_EQ(wide.controls.right(), 1000);
    EXPECT_DOUBLE_EQ(wide.app.left(), 0);
    EXPECT_DOUBLE_EQ(wide.memory.left() - wide.app.right(), 12);
    EXPECT_DOUBLE_EQ(wide.cpu.left() - wide.cores.right(), 12);
    EXPECT_TRUE(AppColumns::across(QRectF(0, 0, 1000, 40), false).cores.isEmpty());
    // A narrower card keeps room for the name while the fixed cells can give; the titles stay
    // whole even where the name then gets less (it is cut, with its whole text in a tooltip).
    const AppColumns narrow = AppColumns::across(QRectF(0, 0, 900, 40), true);
    EXPECT_GE(narrow.app.width(), 0.9 * AppColumns::kMinimumApp);
    EXPECT_LT(narrow.memory.width(), wide.memory.width());
    titlesFit(narrow, true, 2);
    titlesFit(AppColumns::across(QRectF(0, 0, 700, 40), true), true, 2);
    for (qreal width : {1100.0, 900.0, 620.0})
        titlesFit(AppColumns::across(QRectF(0, 0, width, 40), false), false, 2);
}

namespace {

// Counts the layout requests a widget receives.
class RowsTestLayoutCounter : public QObject {
public:
    int requests = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return false;
    }
};

} // namespace

// The list's widest name changes with the running applications: the page is laid out again only
// when that moves the header's titles onto other lines at its width.
TEST(AppRowGaugesTest, AHeaderWhoseTitlesStayPutAsksForNoNewLayout)
{
    const QString longName = QString(QStringLiteral("Wide Name ")).repeated(8);
    AppColumnsHeader shortProbe(true);
    AppColumnsHeader longProbe(true);
    longProbe.setWidestName(longName);
    int width = 0;
    for (int w = 1600; w >= 600 && width == 0; w -= 10)
        if (longProbe.heightForWidth(w) > shortProbe.heightForWidth(w))
            width = w;
    ASSERT_GT(width, 0);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new AppColumnsHeader(true);
    column->addWidget(header);
    column->addStretch(1);
    window.resize(width, 300);
    window.show();
    QApplication::processEvents();
    const int oneLine = header->height();
    EXPECT_EQ(oneLine, shortProbe.heightForWidth(width));
    RowsTestLayoutCounter counter;
    window.installEventFilter(&counter);

    header->setWidestName(QStringLiteral("Mail"));
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(header->height(), oneLine);

    header->setWidestName(longName);
    QApplication::processEvents();
    EXPECT_GE(counter.requests, 1);
    EXPECT_EQ(header->height(), longProbe.heightForWidth(width));
    EXPECT_GT(header->height(), oneLine);
}

// The SSD panel's lines change with every reading: one that stays on its lines asks for no new
// layout of the page, though its text got longer.
TEST(SpeedTiles, ALiveLineThatKeepsItsLinesAsksForNoNewLayout)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *ssd = new SSDSpeedView;
    column->addWidget(ssd);
    column->addStretch(1);
    window.resize(520, 500);
    window.show();
    LiveResources live;
    live.ssd = SSDTraffic {1e6, 80.2e6, 40, 0.002};
    ssd->setReading(live);
    // Shown and filled, the window takes a few turns of the event loop to settle.
    for (int turn = 0; turn < 20; ++turn) {
        RowsTestLayoutCounter settling;
        qApp->installEventFilter(&settling);
        QApplication::processEvents();
        qApp->removeEventFilter(&settling);
        if (settling.requests == 0)
            break;
    }
    const QString before = PerformanceTexts::ssdTotalLine(*live.ssd);

    // The same total, split otherwise: only the line of both directions changes, and grows.
    live.ssd = SSDTraffic {40.6e6, 40.6e6, 40, 0.002};
    const QString after = PerformanceTexts::ssdTotalLine(*live.ssd);
    const QFontMetricsF metrics(Style::font(TextStyle::Caption));
    ASSERT_GT(metrics.horizontalAdvance(after), metrics.horizontalAdvance(before));
    ASSERT_LT(metrics.horizontalAdvance(after), 400);
    RowsTestLayoutCounter counter;
    qApp->installEventFilter(&counter);
    ssd->setReading(live);
    QApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.requests, 0);
    EXPECT_TRUE(ssd->visibleTexts().contains(after));
}

// As the list narrows its cells give way in order: the fixed cells down to what their figures
// and titles need while the widest name still shows whole; then the buttons show their symbols
// only; only then is the name cut. The figures' cells never go below their figures.
TEST(AppRowGaugesTest, CellsGiveWayInOrderAsTheListNarrows)
{
    const QFont before = QApplication::font();
    for (int points : {10, 11}) {
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        const QString name = QStringLiteral("GNU Image Manipulation Program");
        const qreal wholeName = 22 + 8 + QFontMetricsF(Style::font(TextStyle::Body)).horizontalAdvance(name);
        const QFontMetricsF figures(Style::figures(Style::font(TextStyle::Callout)));
        const qreal memoryFigures = figures.horizontalAdvance(QStringLiteral("999.9 MB")) + 6
            + figures.horizontalAdvance(QStringLiteral("999.9 MB \u00B7 99.9 MB"));
        const qreal cpuFigure = figures.horizontalAdvance(QStringLiteral("100% of a core"));
        qreal lastApp = 1e9;
        bool symbols = false;
        for (qreal width = 1200; width >= 480; width -= 8) {
            const AppColumns c = AppColumns::across(QRectF(0, 0, width, 40), false, name);
            EXPECT_GE(c.memory.width(), memoryFigures) << points << " pt, " << width;
            EXPECT_GE(c.cpu.width(), cpuFigure) << points << " pt, " << width;
            if (c.app.width() < wholeName) {
                EXPECT_TRUE(c.symbolButtons) << points << " pt, " << width;
            }
            if (symbols) {
                EXPECT_TRUE(c.symbolButtons) << points << " pt, " << width;
            }
            // Narrower, the name gets no more room, but where the buttons give up their words.
            if (c.symbolButtons == symbols) {
                EXPECT_LE(c.app.width(), lastApp + 1e-9) << points << " pt, " << width;
            }
            symbols = c.symbolButtons;
            lastApp = c.app.width();
            EXPECT_DOUBLE_EQ(c.controls.right(), width);
            EXPECT_NEAR(c.memory.left() - c.app.right(), AppColumns::kSpacing, 1e-6);
        }
        EXPECT_TRUE(symbols) << points;
        // The smallest window leaves the list some 718 points: the name whole, the buttons' words
        // given up at 11 pt. The usual width keeps both.
        const AppColumns smallest = AppColumns::across(QRectF(0, 0, 718, 40), false, name);
        EXPECT_GE(smallest.app.width(), wholeName) << points;
        const AppColumns usual = AppColumns::across(QRectF(0, 0, 928, 40), false, name);
        EXPECT_FALSE(usual.symbolButtons) << points;
        EXPECT_GE(usual.app.width(), wholeName) << points;
    }
    QApplication::setFont(before);
}

} // namespace
