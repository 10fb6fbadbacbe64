// The page as it follows the log and as it reads on computers that report less: the periodic and
// the toolbar's reload, figures left out where the computer has none, charts that line up, the
// tables' columns and the colours that must read.

#include "PageFixture.h"

#include "Analytics/ReportStore.h"
#include "Analytics/SessionSource.h"
#include "Core/Categorizer.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Charts/MarkChart.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Dashboard/DateControls.h"
#include "UI/Kit/FileChooser.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/ResourceLog/AppsCard.h"
#include "UI/ResourceLog/LogTable.h"
#include "UI/ResourceLog/OptimizationImpactCard.h"
#include "UI/ResourceLog/ResourceLogCards.h"
#include "UI/ResourceLog/ResourceLogCharts.h"
#include "UI/ResourceLog/ResourceLogExport.h"
#include "UI/ResourceLog/ResourceLogPage.h"
#include "UI/ResourceLog/ResourceLogTexts.h"
#include "UI/ResourceLog/ResourceLogTiles.h"
#include "UI/ResourceLog/SecondBySecondCard.h"
#include "UI/ResourceLog/SpeedChartsCard.h"
#include "UI/ResourceLog/WorstMomentsCard.h"
#include "UI/ResourceLog/YourDayCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QWheelEvent>

#include <condition_variable>
#include <mutex>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class NoSessions final : public SessionSource {
public:
    QList<ActivitySession> sessions(Timestamp, Timestamp) override { return {}; }
    // Never changes; a test may hold the question up, so that the window's load that finds
    // nothing new stays in progress until it is let go.
    std::optional<quint64> changeStamp(Timestamp, Timestamp) override
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return !held; });
        return 1;
    }
    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

bool shown(QWidget *w)
{
    return w && w->isVisibleTo(w->window());
}

// Lets the event loop run for a while (timers fire, loads come back).
void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A minute of a computer whose kernel gives no memory-controller counters and no power per
// application: the SSD's speed is there, RAM's is not.
void fillWithoutRAMCounters(ResourceStore &store, const QDateTime &day)
{
    const QDateTime start = day.addSecs(9 * 3600);
    for (int i = 0; i < 60; ++i) {
        SystemMinute m;
        m.minute = start.addSecs(60 * i);
        m.cpu = 0.2;
        m.cpuPerformance = 0.2;
        m.memoryUsed = 6 * GiB;
        m.memoryTotal = 16 * GiB;
        m.ssdRead = 2e7;
        m.ssdWrite = 1e7;
        m.ssdPeak = 9e7;
        m.activeSeconds = 60;
        AppMinute app;
        app.minute = m.minute;
        app.appID = QStringLiteral("org.gnome.TextEditor");
        app.name = QStringLiteral("Text Editor");
        app.memory = 300 * MiB;
        app.memoryPeak = 400 * MiB;
        store.write(m, {app});
    }
    std::vector<SystemSecond> rows;
    for (int i = 0; i < 60; ++i) {
        SystemSecond s;
        s.at = day.addSecs(9 * 3600 + 30 * 60 + i);
        s.cpu = 0.2;
        s.ssdRead = i == 3 ? 5e8 : 1e6;
        rows.push_back(s);
    }
    store.write(rows);
}

// A dashboard window on the resource log page over the fixture's store, on a clock fixed at
// 20 March with the page's day on the 10th.
class LogWindowRig {
public:
    LogWindowRig(const QString &settingsPath, const ResourceLogView::Environment &environment)
        : sessions(std::make_shared<NoSessions>())
        , reports(RangeMode::day, false, sessions, fixedClock())
        , settings(settingsPath)
        , categorizer(settings)
        , window(host())
    {
        reports.setAnchor(Timestamp::fromDateTime(utc("2026-03-10T12:00:00Z")));
        window.setPageFactory(DashboardSection::resourceLog, [this, environment](DashboardContext &context) {
            return makeResourceLogPage(context.store, {}, &settings, environment,
                                       {context.setToolbarItems, context.onRefresh});
        });
        window.setSection(DashboardSection::resourceLog);
    }

    std::shared_ptr<NoSessions> sessions;
    ReportStore reports;
    Settings settings;
    Categorizer categorizer;
    DashboardView window;

private:
    static ReportStore::Environment fixedClock()
    {
        ReportStore::Environment world;
        world.now = [] { return Timestamp::fromDateTime(utc("2026-03-20T12:00:00Z")); };
        return world;
    }
    DashboardView::Host host()
    {
        DashboardView::Host h;
        h.store = &reports;
        h.settings = &settings;
        h.categorizer = &categorizer;
        return h;
    }
};

} // namespace

TEST_F(PageTest, ReloadsByItselfWhileShownAndNotWhileHidden)
{
    fillDay(*store, seedDay());
    store->flush();
    now = seedDay().addSecs(12 * 3600); // the range reaches the present
    ResourceLogView::Environment env = environment();
    env.refreshMs = 40;
    ResourceLogView view(env);
    view.resize(1100, 900);
    view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
    EXPECT_FALSE(view.isRefreshing()); // not shown yet
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == ResourceLogView::State::full && !view.isLoading(); }));
    EXPECT_TRUE(view.isRefreshing());
    StatCard *first = view.summaryTiles()->card(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->detailLabel()->text(), "25% of 3h logged");

    // The log grows; the page follows without being asked, in place.
    SystemMinute m;
    m.minute = seedDay().addSecs(12 * 3600);
    m.activeSeconds = 60;
    store->write(m, {});
    store->flush();
    ASSERT_TRUE(waitUntil([&] { return first->detailLabel()->text() == "25% of 3h 1m logged"; }));
    EXPECT_EQ(view.summaryTiles()->card(0), first); // updated, not rebuilt

    // Hidden, it loads nothing.
    view.hide();
    EXPECT_FALSE(view.isRefreshing());
    pool.waitForDone();
    QCoreApplication::processEvents();
    const int loads = view.loadsStarted();
    idle(200);
    EXPECT_EQ(view.loadsStarted(), loads);

    // Shown again, it goes on.
    view.show();
    EXPECT_TRUE(view.isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return view.loadsStarted() > loads; }));
}

TEST_F(PageTest, APastRangeIsNotReloadedByItself)
{
    fillDay(*store, seedDay());
    ResourceLogView::Environment env = environment();
    env.refreshMs = 20;
    ResourceLogView view(env);
    view.setRange(dayRange(seedDay()), QStringLiteral("March 10")); // now is ten days later
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == ResourceLogView::State::full && !view.isLoading(); }));
    EXPECT_FALSE(view.isRefreshing());
    const int loads = view.loadsStarted();
    idle(100);
    EXPECT_EQ(view.loadsStarted(), loads);
    // Asked, it still loads.
    view.reload();
    EXPECT_EQ(view.loadsStarted(), loads + 1);
}

TEST_F(PageTest, TheWindowsRefreshReloadsThePageWhoseExportSitsInTheToolbar)
{
    fillDay(*store, seedDay());
    store->flush();
    LogWindowRig rig(folder.file(QStringLiteral("settings.conf")), environment());
    DashboardView &window = rig.window;
    window.show();
    auto *view = qobject_cast<ResourceLogView *>(window.page());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->state() == ResourceLogView::State::full && !view->isLoading(); }));

    // The Export menu is in the window's toolbar, not in the scrolling page.
    QWidget *items = window.dateControls()->pageItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(items, view->toolbarItems());
    EXPECT_TRUE(shown(view->exporter()->button()));
    EXPECT_FALSE(view->scrollArea()->widget()->isAncestorOf(view->exporter()->button()));

    const int loads = view->loadsStarted();
    window.dateControls()->refreshButton()->click();
    EXPECT_EQ(view->loadsStarted(), loads + 1);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));

    // Another section takes the page's items out of the toolbar with the page.
    window.setSection(DashboardSection::overview);
    EXPECT_EQ(window.dateControls()->pageItems(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The smallest window with a large desktop font (12 pt here: the fonts a test sets run narrower
// than a desktop's 11 pt): the toolbar's date is whole and the window does not scroll sideways;
// the Export button gives way to its symbol instead (the window, which scrolls content wider than
// itself, gave the toolbar every text's width and so never made it give way).
TEST_F(PageTest, TheSmallestWindowKeepsTheDateWholeWithoutScrollingSideways)
{
    fillDay(*store, seedDay());
    store->flush();
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSize(12);
    QApplication::setFont(font);
    {
        LogWindowRig rig(folder.file(QStringLiteral("settings.conf")), environment());
        DashboardView &window = rig.window;
        scrollWhenSmall(&window);
        // Opened wide, then narrowed to the smallest size, as a user drags it.
        window.resize(1500, 900);
        window.show();
        auto *view = qobject_cast<ResourceLogView *>(window.page());
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return view->state() == ResourceLogView::State::full && !view->isLoading(); }));
        QCoreApplication::processEvents();
        EXPECT_NE(view->exporter()->button()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        window.resize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight);
        QCoreApplication::processEvents();
        auto *area = qobject_cast<QScrollArea *>(window.centralWidget());
        ASSERT_TRUE(area);
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(window.subtitleLabel()->isCut()) << window.subtitleLabel()->displayedText().toStdString();
        EXPECT_TRUE(window.subtitleLabel()->text().contains(QStringLiteral("2026")));
        EXPECT_EQ(view->exporter()->button()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_LE(window.dateControls()->refreshButton()->mapTo(&window, QPoint(window.dateControls()->refreshButton()->width(), 0)).x(),
                  window.width());
        // Wide again, the button shows its name again.
        window.resize(1500, 900);
        QCoreApplication::processEvents();
        EXPECT_NE(view->exporter()->button()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    QApplication::setFont(before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PageTest, AComputerWithoutRAMCountersAndWithOneKindOfCore)
{
    fillWithoutRAMCounters(*store, seedDay());
    store->flush();
    ResourceLogView::Environment env = environment();
    env.cores = [] { return CoreCounts {8, 0}; };
    now = seedDay().addSecs(10 * 3600);
    ResourceLogView view(env);
    view.resize(1100, 900);
    view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == ResourceLogView::State::full && !view.isLoading(); }));
    const QString why = ResourceLogTexts::noRAMSpeed();
    EXPECT_TRUE(why.endsWith("isn't reporting RAM speed on this computer.")) << why.toStdString();

    // No list of zero seconds; the SSD's busiest seconds stay.
    WorstMomentsCard *moments = view.momentsCard();
    EXPECT_EQ(moments->groupTitles(), QStringList {"Busiest SSD seconds"});
    EXPECT_EQ(moments->absentNote(), why);

    // The speed card keeps the SSD chart and says why RAM is missing, instead of an empty plot.
    SpeedChartsCard *speed = view.speedCard();
    ASSERT_TRUE(shown(speed));
    EXPECT_FALSE(speed->showsRAM());
    EXPECT_FALSE(shown(speed->ramChart()));
    EXPECT_TRUE(shown(speed->ssdChart()));
    EXPECT_EQ(speed->absentNote(), why);

    // Second by second: no flat RAM chart.
    SecondBySecondCard *seconds = view.secondsCard();
    seconds->setWindow(86400);
    ASSERT_TRUE(waitUntil([&] { return seconds->isLoaded() && !seconds->buckets().empty(); }));
    EXPECT_FALSE(seconds->showsRAM());
    EXPECT_FALSE(shown(seconds->charts()[1]));
    EXPECT_TRUE(shown(seconds->charts()[0]));
    EXPECT_EQ(seconds->absentNote(), why);

    // One kind of core: one CPU line, none for efficiency cores.
    MarkChart *cpu = view.cpuCard()->chart();
    EXPECT_FALSE(view.cpuCard()->hasEfficiencyCores());
    for (const auto &[series, color] : cpu->model().spec().colors.entries())
        EXPECT_NE(series, "Efficiency cores");
    EXPECT_EQ(cpu->model().spec().colors.entries().size(), 1u);

    // No power column where nothing reports power, and the note says why.
    LogTableModel *apps = view.appsTable()->tableModel();
    EXPECT_FALSE(apps->headers().contains("Power"));
    EXPECT_EQ(apps->columnCount(), 10);
    EXPECT_TRUE(view.appsCard()->noteText().contains("There is no Power column"));
    EXPECT_FALSE(view.appsCard()->noteText().contains("Power: its average draw"));
}

TEST_F(PageTest, AHybridComputerKeepsItsEfficiencyLine)
{
    fillDay(*store, seedDay());
    ResourceLogView::Environment env = environment();
    env.cores = [] { return CoreCounts {6, 8}; };
    ResourceLogView view(env);
    view.setRange(dayRange(seedDay()), QStringLiteral("Today"));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == ResourceLogView::State::full && !view.isLoading(); }));
    EXPECT_TRUE(view.cpuCard()->hasEfficiencyCores());
    EXPECT_EQ(view.cpuCard()->chart()->model().spec().colors.entries().size(), 2u);
    EXPECT_TRUE(view.speedCard()->showsRAM());
    EXPECT_TRUE(view.momentsCard()->absentNote().isEmpty());
}

TEST_F(PageTest, ChartsStackedInOneCardShareOnePlotRectangle)
{
    fillDay(*store, seedDay());
    now = seedDay().addSecs(11 * 3600 + 120);
    auto view = page(dayRange(seedDay()));
    SecondBySecondCard *seconds = view->secondsCard();
    seconds->setWindow(900);
    ASSERT_TRUE(waitUntil([&] { return seconds->isLoaded() && seconds->showsStalls(); }));
    QCoreApplication::processEvents();

    const auto sameRect = [](const QList<MarkChart *> &charts, const char *card) {
        ASSERT_GE(charts.size(), 2) << card;
        const QRectF first = charts.front()->plotRect();
        for (MarkChart *c : charts) {
            ASSERT_TRUE(c->isVisibleTo(c->window())) << card;
            EXPECT_EQ(c->width(), charts.front()->width()) << card;
            EXPECT_EQ(c->plotRect().left(), first.left()) << card << " " << c->accessibleName().toStdString();
            EXPECT_EQ(c->plotRect().width(), first.width()) << card << " " << c->accessibleName().toStdString();
        }
    };
    // Their own labels differ ("100%" against "1 s"); the plots do not.
    QList<MarkChart *> stacked = seconds->charts();
    EXPECT_NE(stacked[0]->valueLabelWidth(), stacked[3]->valueLabelWidth());
    sameRect(stacked, "second by second");
    // One instant at one x in all of them.
    const double at = double(seedDay().addSecs(11 * 3600 + 60).toSecsSinceEpoch());
    for (MarkChart *c : stacked)
        EXPECT_DOUBLE_EQ(c->xPixel(at), stacked[0]->xPixel(at));

    sameRect(view->yourDayCard()->charts(), "your day");
}

TEST_F(PageTest, ColumnsHoldTheirTextAtTheDefaultWindow)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    // The default 1,240-pixel window leaves the page about 1,030 pixels beside the sidebar.
    view->resize(1030, 900);
    QCoreApplication::processEvents();
    for (LogTableView *table : {view->appsTable(), view->impactCard()->table()}) {
        auto *header = static_cast<PlainHeader *>(table->horizontalHeader());
        const QStringList &titles = table->tableModel()->headers();
        // No sideways scrolling, names at least twenty characters wide.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << titles.join(',').toStdString();
        EXPECT_GE(table->columnWidth(0), table->nameMinimum());
        const QFontMetrics cells(Style::figures(Style::font(TextStyle::Callout)));
        const QFontMetrics titleFont(header->font());
        for (int c = 1; c < titles.size(); ++c) {
            // Every title fits on two lines as the header wraps it, every cell whole on its line.
            const int text = table->columnWidth(c) - 10;
            const QRect wrapped = titleFont.boundingRect(QRect(0, 0, text, 1000), Qt::TextWordWrap, titles[c]);
            EXPECT_LE(wrapped.height(), 2 * titleFont.lineSpacing()) << titles[c].toStdString();
            EXPECT_LE(wrapped.width(), text) << titles[c].toStdString();
            for (const LogTableRow &row : table->tableModel()->rows()) {
                const QString cell = row.cells.value(c - 1);
                EXPECT_EQ(cells.elidedText(cell, Qt::ElideRight, text), cell) << titles[c].toStdString();
            }
        }
    }
    // "Under pressure" is wider than its figures: it takes two lines, and the header grows.
    auto *header = static_cast<PlainHeader *>(view->impactCard()->table()->horizontalHeader());
    EXPECT_EQ(header->linesFor("Read back / hr", view->impactCard()->table()->columnWidth(3) - 10), 2);
    EXPECT_GT(header->height(), QFontMetrics(header->font()).lineSpacing() * 2);
}

// In the smallest window, with a larger desktop font too, the Apps table does not scroll
// sideways: pairs of its columns share one column, two lines a cell, as few pairs as the width
// asks, then the names give way; every figure stays whole. The usual window keeps a column each.
TEST_F(PageTest, AppsTableSharesColumnsRatherThanScrollInTheSmallestWindow)
{
    fillDay(*store, seedDay());
    const QFont before = QApplication::font();
    const struct {
        int points;
        int width;
        bool folds;
    } cases[] = {{10, 1030, false}, {11, 1030, false}, {10, 790, true}, {11, 790, true}};
    for (const auto &k : cases) {
        QFont font = before;
        font.setPointSize(k.points);
        QApplication::setFont(font);
        auto view = page(dayRange(seedDay()));
        view->resize(k.width, 900);
        QCoreApplication::processEvents();
        LogTableView *table = view->appsTable();
        LogTableModel *model = table->tableModel();
        const std::string where = std::to_string(k.points) + " pt, " + std::to_string(k.width);
        ASSERT_FALSE(model->rows().empty()) << where;
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << where;
        EXPECT_GE(table->columnWidth(0), table->nameLeast()) << where;
        EXPECT_EQ(model->foldedPairs() > 0, k.folds) << where;
        // The name gives way below its twenty characters only once every pair is shared.
        if (table->columnWidth(0) < table->nameMinimum()) {
            EXPECT_EQ(model->foldedPairs(), model->pairCount()) << where;
        }
        const QFontMetrics cells(Style::figures(Style::font(TextStyle::Callout)));
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList shown;
            for (int c = 1; c < model->columnCount(); ++c) {
                const QStringList lines = model->index(r, c).data().toString().split(u'\n');
                EXPECT_EQ(lines.size(), model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().split(u'\n').size());
                for (const QString &line : lines)
                    EXPECT_LE(cells.horizontalAdvance(line), table->columnWidth(c) - 10) << where << " " << line.toStdString();
                shown << lines;
            }
            // Every figure of the row is there, in the order of the columns.
            EXPECT_EQ(shown, model->rows()[size_t(r)].cells) << where;
        }
        if (k.folds) {
            // The disk's two columns share first; a shared cell names both when read aloud.
            int disk = -1;
            for (int c = 1; c < model->columnCount(); ++c)
                if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Disk read\nDisk written")
                    disk = c;
            ASSERT_GT(disk, 0) << where;
            const LogTableRow &first = model->rows().front();
            EXPECT_EQ(model->index(0, disk).data(Qt::AccessibleTextRole).toString(),
                      "Disk read: " + first.cells[7] + ", Disk written: " + first.cells[8]);
            EXPECT_GE(table->rowHeight(0), table->rowHeightFor(true));
        }
    }
    QApplication::setFont(before);
}

TEST_F(PageTest, VerdictWordsReadOnTheirPanelsAndFollowTheTheme)
{
    const QPalette light = Style::palette(false);
    const QPalette dark = Style::palette(true);
    for (const QPalette &palette : {light, dark}) {
        for (int index = -1; index < 6; ++index) {
            QColor panel = ResourceLogCharts::setupColor(index, palette);
            panel.setAlphaF(0.07);
            const QColor background = Style::composite(panel, Style::controlBackground(palette));
            for (auto verdict : {OptimizationImpact::Verdict::better, OptimizationImpact::Verdict::worse})
                EXPECT_GE(Style::contrast(OptimizationImpactCard::verdictColor(verdict, index, palette), background), 4.5)
                    << index;
        }
    }

    // A set-up with less pressure and more slowdowns than optimization off.
    ConfigGroup off;
    off.id = 1;
    off.key = QStringLiteral("off");
    off.stats.minutes = 600;
    off.stats.pressureMinutes = 300;
    off.stats.slowdownMinutes = 10;
    ConfigGroup on = off;
    on.id = 2;
    on.key = QStringLiteral("on|a");
    on.label = QStringLiteral("Balanced");
    on.stats.pressureMinutes = 60;
    on.stats.slowdownMinutes = 40;
    OptimizationImpactCard card({});
    card.setPalette(light);
    card.resize(900, 900);
    card.setGroups({off, on});
    card.show();
    QCoreApplication::processEvents();
    auto wordsIn = [&](const QString &suffix) -> TextLabel * {
        for (TextLabel *l : card.findChildren<TextLabel *>())
            if (l->text().endsWith(suffix) && l->isVisibleTo(&card))
                return l;
        return nullptr;
    };
    TextLabel *less = wordsIn(QStringLiteral("% less"));
    TextLabel *more = wordsIn(QStringLiteral("% more"));
    ASSERT_TRUE(less && more) << card.visibleTexts().join(" / ").toStdString();
    const QColor lessInLight = less->currentColor();
    const QColor moreInLight = more->currentColor();
    card.setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_NE(less->currentColor(), lessInLight);
    EXPECT_NE(more->currentColor(), moreInLight);
    // Measured on what is drawn: the words against their panel in dark.
    const QImage picture = card.grab().toImage();
    const QPoint inPanel = less->mapTo(&card, QPoint(0, 0)) - QPoint(2, 0);
    const QColor panel = picture.pixelColor(inPanel.x() > 0 ? inPanel : QPoint(inPanel.x() + 4, inPanel.y()));
    EXPECT_GE(Style::contrast(less->currentColor(), panel), 4.5) << panel.name().toStdString();

    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    view->setPalette(dark);
    QCoreApplication::processEvents();

    // The Export icon and the memory note follow the palette too.
    const QImage iconLight = view->exporter()->button()->icon().pixmap(16).toImage();
    view->setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_NE(view->exporter()->button()->icon().pixmap(16).toImage(), iconLight);
    QPalette green = light;
    green.setColor(QPalette::Highlight, QColor(40, 160, 60));
    view->setPalette(green);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->memoryCard()->noteText().startsWith("Green area:")) << view->memoryCard()->noteText().toStdString();
}

TEST_F(PageTest, TheChosenSecondsWindowStandsOut)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    for (bool dark : {false, true}) {
        view->setPalette(Style::palette(dark));
        QCoreApplication::processEvents();
        const QList<QAbstractButton *> buttons = view->secondsCard()->windowButtons();
        ASSERT_EQ(buttons.size(), 4);
        QAbstractButton *chosen = nullptr;
        QAbstractButton *other = nullptr;
        for (QAbstractButton *b : buttons)
            (b->isChecked() ? chosen : other) = b;
        ASSERT_TRUE(chosen && other);
        const QImage on = chosen->grab().toImage();
        const QImage off = other->grab().toImage();
        // The backgrounds at a corner inside the buttons, away from the text.
        const QColor a = on.pixelColor(4, on.height() / 2);
        const QColor b = off.pixelColor(4, off.height() / 2);
        EXPECT_GE(Style::contrast(a, b), 1.3) << dark << " " << a.name().toStdString() << " " << b.name().toStdString();
    }
}

TEST_F(PageTest, FolderDialogsShowTheirMessageAndExportHere)
{
    std::unique_ptr<QFileDialog> dialog(DialogFileChooser().folderDialog(
        nullptr, QStringLiteral("Export Everything"), QStringLiteral("Choose where to put the export folder."),
        ResourceLogExport::exportHere()));
    dialog->show();
    QCoreApplication::processEvents();
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "Choose where to put the export folder.");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export Here");
    bool buttonSaysIt = false;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        buttonSaysIt = buttonSaysIt || (b->isVisible() && b->text().remove(u'&') == "Export Here");
    EXPECT_TRUE(buttonSaysIt);
    dialog->reject();
}

TEST_F(PageTest, FolderDialogsOpenWhereTheLastExportWentAfterARestartToo)
{
    test::TempFolder temp;
    const QString chosenFolder = temp.file(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(chosenFolder));
    const QString settingsFile = temp.file(QStringLiteral("Pellmora.conf"));
    const auto canonical = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
    const auto startsIn = [](const DialogFileChooser &chooser) {
        std::unique_ptr<QFileDialog> dialog(chooser.folderDialog(nullptr, QStringLiteral("Export CSV Files"), QString(),
                                                                 ResourceLogExport::exportHere()));
        return QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
    };
    {
        Settings settings(settingsFile);
        DialogFileChooser chooser(settings);
        EXPECT_EQ(startsIn(chooser), canonical(QDir::homePath()));
        // The user picks a folder in the dialog and exports there.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                    dialog->setDirectory(chosenFolder);
                    dialog->selectFile(chosenFolder);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
        });
        const QString chosen = chooser.chooseFolder(nullptr, QStringLiteral("Export Everything"), QString(),
                                                    ResourceLogExport::exportHere());
        ASSERT_EQ(canonical(chosen), canonical(chosenFolder));
        EXPECT_EQ(startsIn(chooser), canonical(chosenFolder));
    }
    // The program started again reads the folder from its settings file.
    {
        Settings settings(settingsFile);
        EXPECT_EQ(startsIn(DialogFileChooser(settings)), canonical(chosenFolder));
    }
    // A folder removed since, or a setting that names no folder, opens the home folder.
    for (const QString &stored : {QString(), temp.file(QStringLiteral("Pellmora.conf")), QStringLiteral("relative/elsewhere")}) {
        ASSERT_TRUE(QDir(chosenFolder).removeRecursively());
        Settings settings(settingsFile);
        if (!stored.isEmpty())
            settings.setValue(QString::fromLatin1(SettingsKey::lastExportFolder), stored);
        EXPECT_EQ(startsIn(DialogFileChooser(settings)), canonical(QDir::homePath())) << stored.toStdString();
    }
}

TEST(LogTableTips, ACutNameOrSecondLineShowsWholeInATip)
{
    auto *model = new LogTableModel({QStringLiteral("Setup"), QStringLiteral("Counted")});
    LogTableView table(model, [](int, const QPalette &p) { return p.color(QPalette::Highlight); });
    const QString label = QStringLiteral("Balanced, freeze after 5 min, efficiency cores on, 1 app rule, and more");
    model->setRows({
        {QStringLiteral("Setup 1"), label, std::nullopt, 0, {QStringLiteral("10h")}},
        {QStringLiteral("Optimization off"), std::nullopt, std::nullopt, 1, {QStringLiteral("20h")}},
    });
    table.resize(table.nameMinimum() + table.valuesWidth(), 300);
    table.show();
    QCoreApplication::processEvents();
    auto tipAt = [&](int row) {
        const QRect cell = table.visualRect(model->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table.viewport(), &help);
        const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Gone at once, not after the tip's fading delay, so the next question starts afresh.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel"))
                delete w;
        return tip;
    };
    // The label is longer than twenty characters of room: cut, and whole in the tip.
    EXPECT_EQ(tipAt(0), label);
    // A name that fits has no tip.
    EXPECT_EQ(tipAt(1), QString());
    // Wide enough for everything: no tip either.
    table.resize(2000, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(tipAt(0), QString());
}

TEST_F(PageTest, ChartsAreAsTallAsTheirLegendsAtEveryWidth)
{
    fillDay(*store, seedDay());
    auto view = page(dayRange(seedDay()));
    // Narrower and wider again: a legend that wraps onto a second line, and back onto one.
    for (int width : {1030, 560, 1030, 600}) {
        view->resize(width, 900);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        int wrapped = 0;
        for (MarkChart *chart : view->findChildren<MarkChart *>()) {
            if (!chart->isVisibleTo(view.get()))
                continue;
            EXPECT_EQ(chart->height(), chart->heightForWidth(chart->width()))
                << width << " " << chart->accessibleName().toStdString();
            wrapped += chart->heightForWidth(chart->width()) > chart->heightForWidth(4000);
        }
        if (width < 700) {
            EXPECT_GT(wrapped, 0) << width; // the case this is about
        }
    }
}

// The page ends with its last card and the layout's margin below it: wrapped notes take more lines
// in a narrow page than in this one, and the page's height must be worked out at the width it has,
// else a blank stretch about a window high follows the last card.
TEST_F(PageTest, ThePageEndsAtItsLastCardInTheDefaultAndTheSmallestWindow)
{
    fillDay(*store, seedDay());
    store->flush();
    LogWindowRig rig(folder.file(QStringLiteral("settings.conf")), environment());
    DashboardView &window = rig.window;
    scrollWhenSmall(&window);
    window.show();
    auto *view = qobject_cast<ResourceLogView *>(window.page());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->state() == ResourceLogView::State::full && !view->isLoading(); }));
    QWidget *column = view->scrollArea()->widget();
    const int margin = column->layout()->contentsMargins().bottom();
    const QSize sizes[] = {{DashboardView::kDefaultWidth, DashboardView::kDefaultHeight},
                           {DashboardView::kMinimumWidth, DashboardView::kMinimumHeight},
                           {DashboardView::kDefaultWidth, DashboardView::kDefaultHeight}};
    for (const QSize &size : sizes) {
        window.resize(size);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        int lastBottom = 0;
        for (QWidget *card : column->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (card->isVisibleTo(column))
                for (QWidget *part : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    if (part->isVisibleTo(column))
                        lastBottom = std::max(lastBottom, part->mapTo(column, QPoint(0, part->height())).y());
        ASSERT_GT(lastBottom, 0);
        EXPECT_LE(column->height() - lastBottom, margin + 1)
            << size.width() << "x" << size.height() << ": page " << column->height() << ", last card ends at " << lastBottom;
        // Scrolled to the end, the last card's foot is in sight just above the margin.
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const int footInView = column->mapTo(view->scrollArea()->viewport(), QPoint(0, lastBottom)).y();
        EXPECT_GE(footInView, view->scrollArea()->viewport()->height() - margin - 1) << size.width();
        const QString shots = qEnvironmentVariable("PELLMORA_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            window.grab().save(QStringLiteral("%1/resource-log-end-%2.png").arg(shots).arg(size.width()));
        }
    }
    window.setSection(DashboardSection::overview);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The Export button keeps what it shows through the window's own loads and a scroll of the page
// (ten wheel steps down and back), at a 1024x640 and a 1600x1000 screen and at the narrowest
// width that shows its name, light and dark: the busy mark a load shows beside it takes the same
// room shown or not, so a relayout during a load does not fold it to its symbol for good.
TEST_F(PageTest, TheExportButtonKeepsItsNameThroughALoadAndAScroll)
{
    fillMonth(*store);
    store->flush();
    const QPalette palette = QApplication::palette();
    for (bool dark : {false, true}) {
        QApplication::setPalette(Style::palette(dark));
        LogWindowRig rig(folder.file(QStringLiteral("settings.conf")), environment());
        DashboardView &window = rig.window;
        scrollWhenSmall(&window);
        window.setMinimumSize(DashboardView::kMinimumWidth, 500);
        window.resize(1600, 1000);
        window.show();
        auto *view = qobject_cast<ResourceLogView *>(window.page());
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return view->state() == ResourceLogView::State::full && !view->isLoading(); }));
        QApplication::processEvents();
        QToolButton *button = view->exporter()->button();
        const auto named = [&] { return button->toolButtonStyle() != Qt::ToolButtonIconOnly; };
        // The narrowest window that shows the name while nothing loads.
        int narrowest = 0;
        for (int width = DashboardView::kMinimumWidth; width <= 1600 && !narrowest; width += 4) {
            window.resize(width, 640);
            QApplication::processEvents();
            if (named())
                narrowest = width;
        }
        ASSERT_GT(narrowest, 0);
        QWidget *viewport = view->scrollArea()->viewport();
        const auto wheel = [&](int steps) {
            for (int i = 0; i < std::abs(steps); ++i) {
                const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
                QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, steps < 0 ? -120 : 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &event);
                QApplication::processEvents();
            }
        };
        for (const QSize size : {QSize(1024, 640), QSize(narrowest + 2, 640), QSize(1600, 1000)}) {
            const QString where = QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light");
            SCOPED_TRACE(where.toStdString());
            window.resize(size);
            QApplication::processEvents();
            const bool before = named();
            if (size.width() >= narrowest) {
                EXPECT_TRUE(before);
            }
            // The window's 30-second reload, which finds nothing new, runs while the page lays
            // out again (a scroll brings cards in, the window is nudged).
            rig.sessions->hold(true);
            rig.reports.reloadIfChanged();
            ASSERT_TRUE(rig.reports.isLoading());
            window.resize(size.width() + 1, size.height());
            ASSERT_TRUE(waitUntil([&] { return window.width() == size.width() + 1; }));
            QApplication::processEvents();
            rig.sessions->hold(false);
            ASSERT_TRUE(waitUntil([&] { return !rig.reports.isLoading(); }));
            QApplication::processEvents();
            wheel(-10);
            EXPECT_EQ(named(), before) << "after a load and a scroll down";
            if (const QString shots = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !shots.isEmpty())
                grabInPoints(&window).save(shots + QStringLiteral("/resource-log-toolbar-%1.png").arg(QString(where).replace(u' ', u'-')));
            wheel(10);
            EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
            EXPECT_EQ(named(), before) << "back at the top";
        }
    }
    QApplication::setPalette(palette);
}
