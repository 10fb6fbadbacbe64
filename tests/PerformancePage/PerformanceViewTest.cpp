// The performance page offscreen over the real recorder with probes set by the test: what shows
// before and after the first reading, the page pace, the tiles, the charts, one-kind and hybrid
// computers, the heat tile's temperature, the SSD speed test and the memory bar.
#include "PageFixture.h"
#include "../System/RecordedHybrid.h"

#include "Core/Bytes.h"

#include "System/SystemMonitor.h"
#include "UI/Kit/Components.h"
#include "UI/Charts/MarkChart.h"
#include "UI/Performance/AppRowModel.h"
#include "UI/Performance/ApplicationsCard.h"
#include "UI/Performance/CoresExplainer.h"
#include "UI/Performance/LiveCharts.h"
#include "UI/Performance/MemoryCard.h"
#include "UI/Performance/PerformanceAppRow.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/Performance/SpeedTiles.h"
#include "UI/Kit/BusyIndicator.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

class PerformanceViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SSDSpeedTest::setSaved(std::nullopt);
    }
    void TearDown() override
    {
        page.reset();
        QLocale::setDefault(saved);
    }

    PerformanceView *makePage(PerformanceServices services)
    {
        page = std::make_unique<PerformanceView>(std::move(services));
        page->resize(1100, 900);
        return page.get();
    }
    PerformanceView *showPage(PerformanceServices services)
    {
        makePage(std::move(services));
        page->show();
        EXPECT_TRUE(waitUntil([&] { return page->content()->isVisibleTo(page.get()); }));
        EXPECT_TRUE(waitUntil([&] { return !f.recorder->isSampleInFlight(); }));
        return page.get();
    }
    QStringList elementNames() const
    {
        QStringList names;
        for (QWidget *w : page->shownElements())
            names << w->objectName();
        return names;
    }

    PageFixture f;
    std::unique_ptr<PerformanceView> page;
    QLocale saved;
};

} // namespace

TEST_F(PerformanceViewTest, ReadingYourComputerUntilTheFirstReading)
{
    makePage(f.services());
    EXPECT_EQ(elementNames(), QStringList({"reading"}));
    EXPECT_FALSE(page->content()->isVisibleTo(page.get()));
    auto *label = page->loading()->findChild<TextLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8("Reading your computer…"));
    EXPECT_NE(page->loading()->findChild<BusyIndicator *>(), nullptr);
    EXPECT_GE(page->loading()->minimumHeight(), 300);
    EXPECT_FALSE(f.recorder->isPageVisible());

    // Shown, the page asks for a reading at once and swaps to its content when it comes.
    page->show();
    EXPECT_TRUE(f.recorder->isPageVisible());
    ASSERT_TRUE(waitUntil([&] { return page->content()->isVisibleTo(page.get()); }));
    EXPECT_FALSE(page->loading()->isVisibleTo(page.get()));
    // No tips card for a calm reading: five elements.
    EXPECT_EQ(elementNames(), QStringList({"tiles", "memoryCard", "chartsRow", "optimizationCard", "appsCard"}));
    EXPECT_EQ(page->tiles().size(), 4u);
    EXPECT_EQ(page->tile(0)->titleLabel()->text(), "Memory");
    EXPECT_EQ(page->tile(1)->titleLabel()->text(), "SSD used as memory");
    EXPECT_EQ(page->tile(2)->titleLabel()->text(), "CPU");
    EXPECT_EQ(page->tile(3)->titleLabel()->text(), "Heat");
}

TEST_F(PerformanceViewTest, PagePaceWhileShownOnly)
{
    // The log is off: the recorder's own pace is 10 seconds, the page's 2.
    f.recorder->start();
    EXPECT_EQ(f.recorder->timer().interval(), 10000);
    showPage(f.services());
    EXPECT_TRUE(f.recorder->isPageVisible());
    EXPECT_EQ(f.recorder->timer().interval(), 2000);

    page->hide();
    EXPECT_FALSE(f.recorder->isPageVisible());
    EXPECT_EQ(f.recorder->timer().interval(), 10000);

    // Shown again with a reading already there: the content at once, and a new reading.
    const int scansBefore = f.probes->scans;
    const QDateTime before = f.recorder->live()->at;
    f.advance(1);
    page->show();
    EXPECT_TRUE(page->content()->isVisibleTo(page.get()));
    EXPECT_TRUE(f.recorder->isPageVisible());
    ASSERT_TRUE(waitUntil([&] { return f.recorder->live()->at > before; }));
    EXPECT_GE(f.probes->scans, scansBefore);

    int changes = 0;
    QObject::connect(f.recorder.get(), &ResourceRecorder::pageVisibleChanged, [&] { ++changes; });
    page.reset();
    EXPECT_FALSE(f.recorder->isPageVisible());
    EXPECT_EQ(changes, 1);
}

TEST_F(PerformanceViewTest, ChartsFollowTheHistory)
{
    showPage(f.services());
    // The first reading is never in the history: axes and no marks.
    EXPECT_TRUE(f.recorder->history().empty());
    const auto &cpu = page->cpuChart()->chart()->model();
    EXPECT_TRUE(cpu.lines().empty());
    EXPECT_DOUBLE_EQ(cpu.yLower(), 0);
    EXPECT_DOUBLE_EQ(cpu.yUpper(), 100);

    f.probes->swapUsed = 1ull << 30;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f.tick());
    ASSERT_EQ(f.recorder->history().size(), 4u);
    ASSERT_EQ(cpu.lines().size(), 1u); // one kind of core: no efficiency line
    EXPECT_EQ(cpu.lines()[0].x.size(), 4u);
    // 30 of 100 ticks busy on every core.
    EXPECT_NEAR(cpu.lines()[0].upper.back(), 30, 1e-6);
    const auto &swap = page->swapChart()->chart()->model();
    EXPECT_EQ(swap.bars().size(), 8u);
    EXPECT_EQ(swap.valueLabel(-20), "20 MB/s");
    EXPECT_EQ(page->tile(2)->valueLabel()->text(), "30%");
}

TEST_F(PerformanceViewTest, OneKindAndHybridComputers)
{
    {
        showPage(f.services({8, 0}));
        EXPECT_EQ(page->tile(2)->detailLabel()->text().trimmed(), "");
        const auto keys = page->cpuChart()->explainer()->keyRows();
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys[0]->title(), "Cores (8 in this computer)");
        EXPECT_EQ(page->cpuChart()->explainer()->rightNowLabel(true), nullptr);
        // No text of the page promises efficiency cores, and the apps list has no kinds-of-core
        // column.
        ASSERT_TRUE(f.tick());
        QStringList texts;
        for (const TextLabel *label : page->findChildren<TextLabel *>())
            if (label->isVisibleTo(page.get()))
                texts << label->text();
        EXPECT_FALSE(texts.isEmpty());
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(QStringLiteral("efficiency core"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(page->findChild<ApplicationsCard *>()->showsCores());
        page.reset();
    }

    f.probes->efficiencyCores = 4;
    f.probes->cores = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    showPage(f.services({2, 4}));
    ASSERT_TRUE(f.tick());
    EXPECT_TRUE(page->tile(2)->detailLabel()->text().startsWith("Fast cores "));
    ASSERT_TRUE(f.tick());
    EXPECT_EQ(page->cpuChart()->chart()->model().lines().size(), 2u);
    EXPECT_TRUE(page->tile(2)->detailLabel()->text().contains(QString::fromUtf8(" · efficiency ")));
    const auto keys = page->cpuChart()->explainer()->keyRows();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0]->title(), "Fast cores (2 in this computer)");
    EXPECT_EQ(keys[1]->title(), "Efficiency cores (4 in this computer)");
    // Linux tells no application's kind of core: no "Right now" lines, no "Running on" column.
    EXPECT_FALSE(page->cpuChart()->explainer()->rightNowLabel(true)->isVisibleTo(page.get()));
    EXPECT_FALSE(page->findChild<ApplicationsCard *>()->showsCores());

    // Where the shares are known, the lines name the applications on each kind.
    LiveResources live = *f.recorder->live();
    AppProcesses a;
    a.name = QStringLiteral("Editor");
    a.cpuCores = 0.5;
    a.recentPcoreShare = 0.99;
    live.apps = {a};
    page->apply(live);
    TextLabel *fast = page->cpuChart()->explainer()->rightNowLabel(true);
    EXPECT_TRUE(fast->isVisibleTo(page.get()));
    EXPECT_EQ(fast->text(), "Right now: Editor 50% (each as a share of one core).");
    EXPECT_EQ(page->cpuChart()->explainer()->rightNowLabel(false)->text(), "Right now: nothing noticeable is running here.");
}

// The page of a recorded hybrid computer, fed by the real scanner over its /proc: the applications
// whose threads ran on each kind get the "Running on" column with its split bar, and the cores
// explainer names them under each kind.
TEST_F(PerformanceViewTest, RecordedHybridComputerShowsWhereApplicationsRan)
{
    RecordedHybrid tree(PELLMORA_TEST_DATA "/../../System/data/hybrid-threads");
    AppProcessScanner scanner(10, tree.options);
    AppProcessScanner::Result scan;
    for (int n = 1; n <= 3; ++n)
        scan = tree.scanAt(scanner, n);
    ASSERT_TRUE(scan.hasCPU);
    f.probes->scan = scan;
    f.probes->efficiencyCores = 4;
    f.probes->cores = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    showPage(f.services({4, 4}));
    ASSERT_TRUE(f.tick());
    ASSERT_TRUE(f.tick());

    // Player: 0.65 cores, 70 of its 130 ticks on fast cores; Indexer: 0.2 cores, a quarter fast.
    const CoresExplainer *explainer = page->cpuChart()->explainer();
    EXPECT_TRUE(explainer->rightNowLabel(true)->isVisibleTo(page.get()));
    EXPECT_EQ(explainer->rightNowLabel(true)->text(), "Right now: Player 35%, Indexer 5% (each as a share of one core).");
    EXPECT_EQ(explainer->rightNowLabel(false)->text(), "Right now: Player 30%, Indexer 15% (each as a share of one core).");

    auto *card = page->findChild<ApplicationsCard *>();
    ASSERT_TRUE(card);
    card->backgroundSwitch()->setChecked(true);
    EXPECT_TRUE(card->showsCores());
    EXPECT_TRUE(card->header()->texts().contains(QStringLiteral("Running on")));
    QStringList titles;
    for (int i = 0; i < card->model()->count(); ++i) {
        const AppRowView &v = card->model()->view(i);
        if (card->model()->entry(i).app.name == QLatin1String("Sleeper")) {
            EXPECT_EQ(v.cores, AppRowView::Cores::idle);
            continue;
        }
        EXPECT_EQ(v.cores, AppRowView::Cores::known) << v.coresTitle.toStdString();
        titles << v.coresTitle;
        EXPECT_TRUE(v.coresHelp.contains(QStringLiteral("an estimate"))) << v.coresHelp.toStdString();
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("Both · 25% fast"), QStringLiteral("Both · 54% fast")}));

    const QString shots = qEnvironmentVariable("PELLMORA_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        // The page lays the taller list out before it is pictured.
        waitUntil([&] { return card->list()->height() >= 2 * PerformanceAppRow::rowHeight()
                               && card->height() >= card->sizeHint().height(); }, 3000);
        for (bool dark : {false, true}) {
            page->setPalette(Style::palette(dark));
            QApplication::processEvents();
            page->grab().save(QStringLiteral("%1/performance-hybrid-%2.png").arg(shots, dark ? "dark" : "light"));
            card->grab().save(QStringLiteral("%1/performance-hybrid-apps-%2.png").arg(shots, dark ? "dark" : "light"));
        }
    }
}

TEST_F(PerformanceViewTest, HeatTileNeverShowsAnOldTemperature)
{
    using Clock = std::chrono::steady_clock;
    SystemSnapshot snap;
    snap.temperature = 90;
    EXPECT_FALSE(PerformanceView::currentTemperature(std::nullopt, Clock::now()).has_value());
    EXPECT_FALSE(PerformanceView::currentTemperature(snap, Clock::now()).has_value()); // no time: unknown age
    const auto now = Clock::now();
    snap.temperatureAt = now - std::chrono::seconds(29);
    EXPECT_EQ(PerformanceView::currentTemperature(snap, now), 90.0);
    snap.temperatureAt = now - std::chrono::seconds(31);
    EXPECT_FALSE(PerformanceView::currentTemperature(snap, now).has_value());

    // Through the monitor: an old reading leaves the tile on the thermal state alone.
    std::atomic<int> ageSeconds {600};
    SystemMonitor monitor([&](bool) {
        SystemSnapshot s;
        s.temperature = 90;
        s.takenAt = Clock::now();
        s.temperatureAt = Clock::now() - std::chrono::seconds(ageSeconds.load());
        return s;
    }, &f.settings);
    PerformanceServices services = f.services();
    services.monitor = &monitor;
    showPage(std::move(services));
    monitor.refresh();
    ASSERT_TRUE(waitUntil([&] { return monitor.snapshot().has_value(); }));
    EXPECT_EQ(page->tile(3)->valueLabel()->text(), "Normal");
    EXPECT_EQ(page->tile(3)->detailLabel()->text(), "Chip temperature");

    ageSeconds = 1;
    monitor.refresh();
    ASSERT_TRUE(waitUntil([&] { return page->tile(3)->valueLabel()->text() == "Hot"; }));
    EXPECT_EQ(page->tile(3)->detailLabel()->text(), QString::fromUtf8("90°C"));
}

TEST_F(PerformanceViewTest, SSDSpeedTestRunsOnceOnAWorker)
{
    std::promise<std::optional<SSDSpeedTest::Result>> answer;
    std::shared_future<std::optional<SSDSpeedTest::Result>> future = answer.get_future().share();
    std::atomic<int> runs {0};
    std::atomic<bool> onGuiThread {false};
    PerformanceServices services = f.services();
    services.runSSDTest = [&, future] {
        ++runs;
        onGuiThread = QThread::currentThread() == qApp->thread();
        return future.get();
    };
    showPage(std::move(services));
    SSDSpeedView *ssd = page->memoryCard()->ssdSpeed();
    QPushButton *button = ssd->testButton();
    EXPECT_EQ(button->text(), "Test SSD Speed");
    EXPECT_TRUE(ssd->visibleTexts().contains(PerformanceTexts::ssdAbsent()));

    QTest::mouseClick(button, Qt::LeftButton);
    page->runSSDTest(); // a second press while one runs does nothing
    EXPECT_TRUE(page->isTestingSSD());
    EXPECT_EQ(button->text(), QString::fromUtf8("Testing…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(ssd->spinner()->isVisibleTo(page.get()));

    const SSDSpeedTest::Result result {2.8e9, 3.1e9, QDateTime::fromSecsSinceEpoch(1796119200)};
    answer.set_value(result);
    ASSERT_TRUE(waitUntil([&] { return !page->isTestingSSD(); }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(onGuiThread.load());
    EXPECT_EQ(button->text(), "Test Again");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(ssd->spinner()->isVisibleTo(page.get()));
    EXPECT_EQ(SSDSpeedTest::saved(), result);
    EXPECT_EQ(page->ssdTest(), result);

    // With drive counters the panel measures against the tested speed.
    SSDTraffic traffic;
    traffic.read = 3.1e9 / 4;
    LiveResources live = *f.recorder->live();
    live.ssd = traffic;
    page->apply(live);
    EXPECT_TRUE(ssd->visibleTexts().contains(PerformanceTexts::ssdTopSpeedLine(traffic, result)));
    EXPECT_DOUBLE_EQ(ssd->fillBar()->fraction(), 0.25);
}

TEST_F(PerformanceViewTest, FailedOrLateSSDTests)
{
    const SSDSpeedTest::Result earlier {1e9, 1e9, QDateTime::fromSecsSinceEpoch(1796000000)};
    SSDSpeedTest::setSaved(earlier);
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    std::optional<SSDSpeedTest::Result> next;
    PerformanceServices services = f.services();
    services.runSSDTest = [open, &next] {
        open.wait();
        return next;
    };
    showPage(services);
    EXPECT_EQ(page->ssdTest(), earlier);
    EXPECT_EQ(page->memoryCard()->ssdSpeed()->testButton()->text(), "Test Again");

    // A test without a result changes nothing and says nothing.
    page->runSSDTest();
    gate->set_value();
    ASSERT_TRUE(waitUntil([&] { return !page->isTestingSSD(); }));
    EXPECT_EQ(page->ssdTest(), earlier);
    EXPECT_EQ(SSDSpeedTest::saved(), earlier);
    EXPECT_EQ(page->memoryCard()->ssdSpeed()->testButton()->text(), "Test Again");

    // A result that comes after the page has gone is kept for the next page.
    auto gate2 = std::make_shared<std::promise<void>>();
    std::shared_future<void> open2 = gate2->get_future().share();
    const SSDSpeedTest::Result later {2e9, 2e9, QDateTime::fromSecsSinceEpoch(1796100000)};
    next = later;
    services.runSSDTest = [open2, later] {
        open2.wait();
        return std::optional(later);
    };
    page.reset();
    showPage(services);
    page->runSSDTest();
    page.reset();
    gate2->set_value();
    ASSERT_TRUE(waitUntil([&] { return SSDSpeedTest::saved() == later; }));
    makePage(services);
    EXPECT_EQ(page->ssdTest(), later);
}

TEST_F(PerformanceViewTest, MemoryCardFollowsTheReading)
{
    f.probes->swapUsed = 2ull << 30;
    showPage(f.services());
    MemoryCard *card = page->memoryCard();
    EXPECT_EQ(card->titleLabel()->text(), "Memory: RAM and the SSD");
    // 6 + 1 GiB of 16 in use.
    EXPECT_EQ(card->ramTile()->valueLabel()->text(), Bytes::memory(7ll << 30));
    EXPECT_EQ(card->ramTile()->detailLabel()->text(), "of " + Bytes::memory(16ll << 30) + QString::fromUtf8(" · 44% full"));
    EXPECT_EQ(card->ssdTile()->detailLabel()->text(), "Parked there; not being read right now");
    EXPECT_EQ(card->ssdTile()->tint(), PerformanceTexts::Tint::orange);
    EXPECT_TRUE(card->mapSwapHeader()->isVisibleTo(page.get()));
    EXPECT_EQ(card->legend()->cells().size(), 6u);
    EXPECT_TRUE(card->sentence()->text().contains("Memory pressure is normal"));
    // Linux reports no RAM traffic here: the panel says so, and there is no comparison line.
    EXPECT_TRUE(card->ramSpeed()->visibleTexts().join(' ').contains("so RAM speed isn't shown."));
    EXPECT_FALSE(card->comparison()->isVisibleTo(page.get()));

    f.probes->swapUsed = 0;
    ASSERT_TRUE(f.tick());
    EXPECT_EQ(card->ssdTile()->detailLabel()->text(), "Nothing parked there");
    EXPECT_FALSE(card->mapSwapHeader()->isVisibleTo(page.get()));
    EXPECT_EQ(card->legend()->cells().size(), 5u);
    EXPECT_TRUE(card->sentence()->text().startsWith("Your apps fit in RAM"));

    // Memory-controller traffic where the kernel gives it.
    LiveResources live = *f.recorder->live();
    live.ram = RAMTraffic {12e9, 3e9, {}};
    page->apply(live);
    const QStringList ram = card->ramSpeed()->visibleTexts();
    EXPECT_TRUE(ram.contains(Bytes::rate(15e9)));
    EXPECT_TRUE(ram.contains(QString::fromUtf8("Reading ") + Bytes::rate(12e9) + QString::fromUtf8(" · writing ") + Bytes::rate(3e9)));
    EXPECT_FALSE(card->ramSpeed()->clientBar()->isVisibleTo(page.get())); // no clients: no bar
}

TEST_F(PerformanceViewTest, MemoryMapStaysInsideItsFrame)
{
    showPage(f.services());
    MemoryMap *bar = page->memoryCard()->bar();
    LiveResources live = *f.recorder->live();
    // Counters that add up to far more than the RAM, and a huge swap.
    live.breakdown = {40ull << 30, 30ull << 30, 20ull << 30, 10ull << 30, 0};
    live.swapUsed = 64ull << 30;
    for (int width : {1100, 400, 60, 12}) {
        page->resize(width, 900);
        page->apply(live);
        QCoreApplication::processEvents();
        ASSERT_FALSE(bar->segments().empty());
        const auto &last = bar->segments().back();
        EXPECT_LE(last.x + last.width, bar->width() + 1e-9) << width;
    }
    // Every segment tells what it is on hover.
    const auto &first = bar->segments().front();
    EXPECT_TRUE(bar->helpAt(QPoint(int(first.x + 1), 5)).startsWith("Apps: "));
}

TEST_F(PerformanceViewTest, AComputerWithoutSwapSaysSoOnceAndLeavesItsFiguresOut)
{
    PerformanceServices services = f.services();
    services.noSwap = true;
    showPage(std::move(services));
    // The drive is busy: its panel shows traffic, none of which can be swapping.
    f.probes->disk = DiskCounters {1ull << 30, 2ull << 30, 1000, 4000000};
    ASSERT_TRUE(f.tick());
    f.probes->disk = DiskCounters {(1ull << 30) + (40ull << 20), (2ull << 30) + (8ull << 20), 1400, 5000000};
    ASSERT_TRUE(f.tick());
    ASSERT_TRUE(page->memoryCard()->ssdSpeed()->visibleTexts().join(u'\n').contains("going to and from the SSD"));
    QStringList texts;
    for (const TextLabel *label : page->findChildren<TextLabel *>())
        if (label->isVisibleTo(page.get()))
            texts << label->text();
    const QString all = texts.join(u'\n');
    EXPECT_EQ(all.count(QStringLiteral("no swap")), 1) << all.toStdString();
    for (const char *empty : {"used as memory", "Nothing parked there", "parked on the SSD", "Swap ·", "swapping", "swap total", "pushed out of RAM"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(empty), Qt::CaseInsensitive)) << empty << "\n" << all.toStdString();
    // Three tiles share the row; the swap chart is left out.
    EXPECT_TRUE(page->tile(2)->isVisibleTo(page.get()));
    EXPECT_FALSE(page->tile(3)->isVisibleTo(page.get()));
    EXPECT_EQ(page->tile(1)->titleLabel()->text(), "CPU");
    EXPECT_FALSE(page->swapChart()->isVisibleTo(page.get()));
    // The Apps list has no pushed-out figure, in its header or its rows.
    auto *apps = page->findChild<ApplicationsCard *>();
    ASSERT_TRUE(apps);
    EXPECT_FALSE(apps->header()->texts().join(u'\n').contains(QStringLiteral("pushed out")));
    EXPECT_EQ(apps->delegate()->memoryDetail(AppRowView {}), QString());
}
