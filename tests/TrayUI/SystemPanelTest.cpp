#include "UI/Tray/BatteryRow.h"
#include "UI/Tray/MetricTile.h"
#include "UI/Tray/SystemMonitorView.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/TrayParts.h"
#include "UI/Tray/TrayPopup.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace pellmora;

namespace {

AppResource app(const QString &name, double cpu, std::uint64_t memory, int processes = 1)
{
    return { name.toLower(), name, std::nullopt, cpu, memory, processes };
}

SystemPanelInputs fixture()
{
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.37;
    s.memoryUsed = 9ull << 30;
    s.memoryTotal = 16ull << 30;
    s.pressure = MemoryPressure::warning;
    s.temperature = 44.6;
    s.disk = DiskUsage { 30'000'000'000, 250'000'000'000 };
    s.battery = BatteryInfo { 76, false, false, 185, std::nullopt };
    s.topMemory = { app("Firefox", 0.2, 3ull << 30, 9), app("Code", 0.05, 2ull << 30), app("Slack", 0.01, 1ull << 30) };
    s.topCPU = { app("Firefox", 0.2, 3ull << 30, 9), app("Code", 0.05, 2ull << 30) };
    s.hasAppCPU = true;
    in.snapshot = s;
    for (int i = 0; i < 40; ++i)
        in.cpuHistory.push_back(0.2 + 0.15 * std::sin(i / 4.0));
    in.insights = {
        { "memory", SystemInsight::Level::warning, "memorychip", "Memory is getting tight. Closing unused apps helps." },
        { "cpu", SystemInsight::Level::info, "cpu", "Firefox has been busy for a while." },
        { "disk", SystemInsight::Level::info, "internaldrive", "One" },
        { "heat", SystemInsight::Level::good, "thermometer.medium", "Two" },
        { "ok", SystemInsight::Level::good, "checkmark.circle", "Fifth, never shown" },
    };
    in.chipName = QStringLiteral("Intel Core i7-1260P");
    in.uptimeSeconds = 2 * 86400 + 5 * 3600 + 59 * 60;
    in.activeProcessorCount = 12;
    return in;
}

} // namespace

TEST(SystemMonitorView, FiguresOfTheTilesAndHeader)
{
    struct Uptime {
        double seconds;
        const char *text;
    };
    for (const Uptime &u : { Uptime { 59 * 60 + 59, "59m" }, Uptime { 3600, "1h 0m" }, Uptime { 1439 * 60, "23h 59m" },
                             Uptime { 1440 * 60, "1d 0h" }, Uptime { 2 * 86400 + 5 * 3600 + 59 * 60, "2d 5h" },
                             Uptime { 10, "0m" } })
        EXPECT_EQ(SystemMonitorView::uptimeText(u.seconds), QString::fromLatin1(u.text)) << u.seconds;

    EXPECT_EQ(SystemMonitorView::percentText(0.005), QStringLiteral("1%"));
    EXPECT_EQ(SystemMonitorView::percentText(0.004), QStringLiteral("0%"));
    EXPECT_EQ(SystemMonitorView::cpuTint(0.5), SystemColor::Orange);
    EXPECT_EQ(SystemMonitorView::cpuTint(0.4999), SystemColor::Green);
    EXPECT_EQ(SystemMonitorView::cpuTint(0.8), SystemColor::Red);
    EXPECT_EQ(SystemMonitorView::cpuTint(0.7999), SystemColor::Orange);

    struct Disk {
        DiskUsage disk;
        SystemColor tint;
    };
    for (const Disk &d : { Disk { { 4'999'999'999, 1'000'000'000'000 }, SystemColor::Red },
                           Disk { { 5'000'000'000, 1'000'000'000'000 }, SystemColor::Orange },
                           Disk { { 30'000'000'000, 250'000'000'000 }, SystemColor::Green },
                           Disk { { 30'000'000'000, 400'000'000'000 }, SystemColor::Orange } })
        EXPECT_EQ(SystemMonitorView::storageTint(d.disk), d.tint) << d.disk.free << " of " << d.disk.total;
    EXPECT_EQ(SystemMonitorView::storageShare({ 10, 0 }), 0);

    SystemSnapshot s;
    s.temperature = 44.6;
    auto heat = SystemMonitorView::heat(s);
    EXPECT_EQ(heat.value, QStringLiteral("45°C"));
    EXPECT_EQ(heat.detail, QStringLiteral("Cool · chip temperature"));
    EXPECT_NEAR(heat.fraction, (44.6 - 30) / 70, 1e-9);
    EXPECT_EQ(heat.tint, SystemColor::Green);
    s.thermalState = ThermalState::serious;
    heat = SystemMonitorView::heat(s);
    EXPECT_EQ(heat.detail, QStringLiteral("Slowing down · chip temperature"));
    EXPECT_EQ(heat.tint, SystemColor::Red);
    s.temperature.reset();
    s.thermalState = ThermalState::fair;
    heat = SystemMonitorView::heat(s);
    EXPECT_EQ(heat.value, QStringLiteral("Warm"));
    EXPECT_EQ(heat.detail, QStringLiteral("thermal state"));
    EXPECT_DOUBLE_EQ(heat.fraction, 2.0 / 7.0);
    EXPECT_EQ(heat.tint, SystemColor::Orange);

    EXPECT_EQ(SystemMonitorView::verdictWord(SystemMonitorView::verdict({})), QStringLiteral("All good"));
    EXPECT_EQ(SystemMonitorView::optimizerText({ true, 0, 0, 0, false }),
              QStringLiteral("Optimization on — nothing needs holding back."));
    EXPECT_EQ(SystemMonitorView::optimizerText({ true, 1, 0, 0, true }), QStringLiteral("1 frozen · 0 on efficiency cores"));
    EXPECT_EQ(SystemMonitorView::optimizerText({ true, 2, 0, 1610612736, true }),
              QStringLiteral("2 frozen (1.5 GB) · 0 on efficiency cores"));
    EXPECT_EQ(SystemMonitorView::powerValue(0.004), QStringLiteral("<1%"));
    EXPECT_EQ(SystemMonitorView::powerValue(0.01), QStringLiteral("1%"));
    EXPECT_EQ(SystemMonitorView::powerValue(0.5), QStringLiteral("50%"));
}

TEST(SystemMonitorView, BarsNeverExceedTheLargestAndStayFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Mode = SystemMonitorView::TopAppsMode;
    EXPECT_EQ(SystemMonitorView::fractions(Mode::power, { app("A", 0.004, 0), app("B", 0.002, 0) }),
              (std::vector<double> { 0.4, 0.2 }));
    EXPECT_EQ(SystemMonitorView::fractions(Mode::power, { app("A", 0.5, 0), app("B", 0.25, 0) }),
              (std::vector<double> { 1.0, 0.5 }));
    // Out of order or broken figures: shares of the largest, never above 1, never NaN.
    EXPECT_EQ(SystemMonitorView::fractions(Mode::memory, { app("A", 0, 100), app("B", 0, 400) }),
              (std::vector<double> { 0.25, 1.0 }));
    EXPECT_EQ(SystemMonitorView::fractions(Mode::power, { app("A", nan, 0), app("B", 0.2, 0) }),
              (std::vector<double> { 0.0, 1.0 }));
    EXPECT_EQ(SystemMonitorView::fractions(Mode::memory, { app("A", 0, 0) }), (std::vector<double> { 0.0 }));
}

TEST(SystemMonitorView, PanelShowsTilesBatteryFourInsightsAndTheList)
{
    SystemMonitorView view({});
    view.setInputs(fixture());
    const QStringList texts = view.texts();
    for (const char *expected : { "System", "Needs attention", "CPU", "37%", "12 cores · recent trend", "Memory", "9 GB",
                                  "of 16 GB · pressure high", "Heat", "45°C", "Cool · chip temperature", "Storage",
                                  "30 GB free", "of 250 GB", "76%", "3h 5m left", "TOP APPS", "Firefox", "3 GB",
                                  "Memory is getting tight. Closing unused apps helps.", "Two" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(texts.contains(QStringLiteral("Intel Core i7-1260P")));
    EXPECT_TRUE(texts.contains(QStringLiteral(" · 16 GB · up 2d 5h")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Fifth, never shown")));
    EXPECT_EQ(view.findChildren<MetricTile *>().size(), 4);
    EXPECT_EQ(view.findChildren<BatteryRow *>().size(), 1);
    ASSERT_EQ(view.findChildren<AppUsageList *>().size(), 1);
    EXPECT_EQ(view.findChildren<AppUsageList *>().front()->rowCount(), 3);

    view.setTopAppsMode(SystemMonitorView::TopAppsMode::power);
    EXPECT_EQ(view.findChildren<AppUsageList *>().front()->rowCount(), 2);
    EXPECT_TRUE(view.texts().contains(QStringLiteral("20%")));
}

TEST(SystemMonitorView, SaysWhenTheResourceLogIsNotBeingSaved)
{
    const QString warning = QStringLiteral("The resource log is not being saved: its file cannot be written.");
    SystemMonitorView view({});
    SystemPanelInputs in = fixture();
    view.setInputs(in);
    EXPECT_FALSE(view.texts().contains(warning));
    in.resourceLogFails = true;
    view.setInputs(in);
    EXPECT_TRUE(view.texts().contains(warning));
    // Before the first reading too.
    SystemPanelInputs waiting;
    waiting.resourceLogFails = true;
    view.setInputs(waiting);
    EXPECT_TRUE(view.texts().contains(warning));
}

TEST(SystemMonitorView, MissingReadingsLeaveTheirPartsOut)
{
    SystemPanelInputs in = fixture();
    in.snapshot->disk.reset();
    in.snapshot->battery.reset();
    in.snapshot->topCPU.clear();
    SystemMonitorView view({});
    view.setInputs(in);
    EXPECT_EQ(view.findChildren<MetricTile *>().size(), 3);
    EXPECT_TRUE(view.findChildren<BatteryRow *>().isEmpty());
    view.setTopAppsMode(SystemMonitorView::TopAppsMode::power);
    EXPECT_TRUE(view.texts().contains(QStringLiteral("Nothing is using much CPU right now.")));
    in.snapshot->hasAppCPU = false;
    view.setInputs(in);
    EXPECT_TRUE(view.texts().contains(QStringLiteral("Measuring…")));

    SystemMonitorView waiting({});
    SystemPanelInputs none;
    none.chipName = QStringLiteral("Chip");
    none.physicalMemory = 8ull << 30;
    waiting.setInputs(none);
    EXPECT_TRUE(waiting.findChildren<MetricTile *>().isEmpty());
    EXPECT_TRUE(waiting.texts().contains(QStringLiteral("All good")));
    EXPECT_TRUE(waiting.texts().contains(QStringLiteral("Chip")));
    EXPECT_TRUE(waiting.texts().contains(QStringLiteral(" · 8 GB · up 0m")));
}

TEST(BatteryRow, SymbolColourAndStatus)
{
    struct Case {
        BatteryInfo battery;
        const char *symbol;
        bool low;
        const char *status;
    };
    const Case cases[] = {
        { { 88, false, false, std::nullopt, std::nullopt }, "battery.100", false, "On battery" },
        { { 87, false, false, 59, std::nullopt }, "battery.75", false, "59m left" },
        { { 62, false, false, 60, std::nullopt }, "battery.50", false, "1h 0m left" },
        { { 37, false, false, 0, std::nullopt }, "battery.25", false, "0m left" },
        { { 13, false, false, std::nullopt, std::nullopt }, "battery.25", true, "On battery" },
        { { 12, false, false, std::nullopt, std::nullopt }, "battery.0", true, "On battery" },
        { { 21, false, false, std::nullopt, std::nullopt }, "battery.25", false, "On battery" },
        { { 20, false, false, std::nullopt, std::nullopt }, "battery.25", true, "On battery" },
        { { 5, false, true, std::nullopt, std::nullopt }, "battery.100.bolt", false, "Plugged in" },
        { { 99, false, true, std::nullopt, std::nullopt }, "battery.100.bolt", false, "Fully charged" },
        { { 98, false, true, std::nullopt, std::nullopt }, "battery.100.bolt", false, "Plugged in" },
        { { 40, true, true, std::nullopt, 75 }, "battery.100.bolt", false, "Charging · full in 1h 15m" },
        { { 15, true, false, std::nullopt, std::nullopt }, "battery.100.bolt", true, "Charging" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(BatteryRow::symbol(c.battery), QString::fromLatin1(c.symbol));
        EXPECT_EQ(BatteryRow::isLow(c.battery), c.low);
        EXPECT_EQ(BatteryRow::status(c.battery), QString::fromUtf8(c.status));
    }
    EXPECT_EQ(BatteryRow::duration(120), QStringLiteral("2h 0m"));
    EXPECT_EQ(AppUsageList::helpText(app("Code", 0, 0, 1)), QStringLiteral("Code"));
    EXPECT_EQ(AppUsageList::helpText(app("Code", 0, 0, 2)), QStringLiteral("Code and its helpers (2 processes)"));
}

TEST(CPUSparkline, NewestSampleAtTheRightEdgeOnAFixedScale)
{
    const QRectF r(0, 0, 59, 18);
    EXPECT_TRUE(CPUSparkline::points({}, r).empty());
    auto one = CPUSparkline::points({ 0.5 }, r);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].x(), 59);
    EXPECT_DOUBLE_EQ(one[0].y(), 9);
    std::vector<double> thirty(30, 1.0);
    auto half = CPUSparkline::points(thirty, r);
    EXPECT_DOUBLE_EQ(half.front().x(), 30);
    EXPECT_DOUBLE_EQ(half.front().y(), 0);
    std::vector<double> many(70, 0.0);
    many.back() = std::numeric_limits<double>::quiet_NaN();
    auto full = CPUSparkline::points(many, r);
    ASSERT_EQ(full.size(), 60u);
    EXPECT_DOUBLE_EQ(full.front().x(), 0);
    EXPECT_DOUBLE_EQ(full.back().y(), 18);
}

TEST(TrayPopup, HangsBelowATopIconAboveABottomOneInsideTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(340, 500);
    EXPECT_EQ(TrayPopup::placement(size, QRect(1200, 0, 24, 24), screen), QPoint(940, 28));
    EXPECT_EQ(TrayPopup::placement(size, QRect(600, 776, 24, 24), screen), QPoint(441, 272));
    EXPECT_EQ(TrayPopup::placement(size, QRect(10, 0, 24, 24), screen), QPoint(0, 28));
    // Taller than the screen: pinned to its top.
    EXPECT_EQ(TrayPopup::placement(QSize(340, 900), QRect(600, 776, 24, 24), screen).y(), 0);
}

TEST(SystemMonitorView, PickingPowerRanksByCPU)
{
    SystemMonitorView view({});
    view.setInputs(fixture());
    auto *picker = view.findChild<SegmentedPicker *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->titles(), (QStringList { "Memory", "Power" }));
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return view.topAppsMode() == SystemMonitorView::TopAppsMode::power; }));
    EXPECT_EQ(view.findChildren<AppUsageList *>().front()->rowCount(), 2);
}

TEST(SystemMonitorView, SystemMonitorIsGreyedWithoutAProcessViewer)
{
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a viewer installed" : "no viewer");
        int opened = 0;
        SystemPanelActions actions;
        actions.openProcessViewer = [&] { ++opened; };
        actions.hasProcessViewer = [&] { return installed; };
        SystemMonitorView view(actions);
        view.setInputs(fixture());
        QToolButton *viewer = nullptr;
        for (QToolButton *b : view.findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("System Monitor"))
                viewer = b;
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->isEnabled(), installed);
        EXPECT_EQ(viewer->toolTip().startsWith(QStringLiteral("No process viewer is installed")), !installed);
        viewer->click();
        EXPECT_EQ(opened, installed ? 1 : 0);

        // Greyed, it says why where it can be read without hovering: a line under the footer,
        // whole, in both themes.
        for (bool dark : {false, true}) {
            view.setPalette(Style::palette(dark));
            view.show();
            QApplication::processEvents();
            TextLabel *reason = nullptr;
            for (TextLabel *label : view.findChildren<TextLabel *>())
                if (label->isVisibleTo(&view) && label->text().startsWith(QStringLiteral("No process viewer is installed")))
                    reason = label;
            EXPECT_EQ(reason != nullptr, !installed);
            if (reason) {
                EXPECT_FALSE(reason->isCut());
                EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
                EXPECT_GT(reason->mapTo(&view, QPoint(0, 0)).y(), viewer->mapTo(&view, QPoint(0, 0)).y());
                EXPECT_LE(reason->mapTo(&view, QPoint(0, reason->height())).y(), view.height());
            }
            if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty() && !installed)
                test::grabInPoints(&view).save(folder + QStringLiteral("/system-panel-no-viewer-%1.png").arg(dark ? "dark" : "light"));
            view.hide();
        }
    }
}

TEST(SystemMonitorView, TilesOfARowLineUpWhenOnesDetailTakesTwoLines)
{
    // A detail that takes a second line in the panel's narrow column ("Cool · chip temperature")
    // beside one that takes one ("of 250 GB"): the tiles beside each other still start and end on
    // one line, their contents at the same heights.
    auto *view = new SystemMonitorView({});
    view->setInputs(fixture());
    TrayPopup popup(view);
    popup.showNear(QRect(1200, 0, 24, 24), QRect(0, 0, 1280, 1024));
    ASSERT_TRUE(test::waitUntil([&] { return popup.isVisible(); }));
    QApplication::processEvents();
    QList<MetricTile *> tiles = view->findChildren<MetricTile *>();
    ASSERT_EQ(tiles.size(), 4);
    std::sort(tiles.begin(), tiles.end(), [](const MetricTile *a, const MetricTile *b) {
        return std::pair(a->y() / 40, a->x()) < std::pair(b->y() / 40, b->x());
    });
    bool wraps = false;
    for (int row = 0; row < 2; ++row) {
        const MetricTile *left = tiles.at(row * 2);
        const MetricTile *right = tiles.at(row * 2 + 1);
        SCOPED_TRACE(left->titleLabel()->text().toStdString() + " beside " + right->titleLabel()->text().toStdString());
        wraps = wraps || left->detailLabel()->height() != right->detailLabel()->height();
        EXPECT_EQ(left->geometry().top(), right->geometry().top());
        EXPECT_EQ(left->height(), right->height());
        EXPECT_EQ(left->valueLabel()->geometry(), right->valueLabel()->geometry());
        EXPECT_EQ(left->detailLabel()->geometry().top(), right->detailLabel()->geometry().top());
        // Nothing squeezed: every detail line shows whole.
        for (const MetricTile *t : {left, right})
            EXPECT_GE(t->detailLabel()->height(), t->detailLabel()->heightForWidth(t->detailLabel()->width()));
    }
    // The case this is about: a detail on two lines beside one on one.
    EXPECT_TRUE(wraps);
    popup.hide();
}
