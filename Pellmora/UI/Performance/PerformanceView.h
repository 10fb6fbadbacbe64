#pragma once

#include "System/ResourceSampler.h"
#include "System/SSDSpeedTest.h"
#include "System/SystemSampler.h"
#include "UI/Performance/PerformanceServices.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QPointer>
#include <QScrollArea>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QGridLayout;

namespace pellmora {

class CPUChartView;
class Card;
class MemoryCard;
class StatCard;
class SwapChartView;

// The dashboard's "Performance" page: the computer's state right now, redrawn from every live
// reading of the resource recorder. "Reading your computer…" until the first reading; then the
// four tiles, the memory card, the CPU and swap charts, the optimization card, the applications
// card and, when any applies, the tips card. While the page is shown the recorder samples at
// the page's pace (at least every 2 seconds); hidden or deleted, it goes back to its own.
class PerformanceView : public QScrollArea {
    Q_OBJECT
public:
    explicit PerformanceView(PerformanceServices services, QWidget *parent = nullptr);
    ~PerformanceView() override;

    // One reading to every element, in place (the recorder's liveChanged calls it).
    void apply(const LiveResources &live);
    // The charts over the recorder's history (its historyChanged calls it).
    void applyHistory(const std::deque<LiveResources> &history);

    // Starts one SSD speed test on a worker, unless one runs.
    void runSSDTest();
    bool isTestingSSD() const { return m_testingSSD; }
    const std::optional<SSDSpeedTest::Result> &ssdTest() const { return m_ssdTest; }

    // The chip temperature of the monitor's snapshot while it is recent; an older one is no
    // longer the temperature now.
    static std::optional<double> currentTemperature(const std::optional<SystemSnapshot> &snapshot,
                                                    std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::seconds temperatureLifetime {30};

    PerformanceServices &services() { return m_services; }
    QWidget *loading() const { return m_loading; }
    QWidget *content() const { return m_content; }
    StatCard *tile(int index) const;
    const std::vector<PerformanceTexts::Tile> &tiles() const { return m_tiles; }
    MemoryCard *memoryCard() const { return m_memory; }
    Card *cpuCard() const { return m_cpuCard; }
    Card *swapCard() const { return m_swapCard; }
    CPUChartView *cpuChart() const { return m_cpuChart; }
    SwapChartView *swapChart() const { return m_swapChart; }
    QWidget *optimizationCard() const { return m_optimization; }
    QWidget *appsCard() const { return m_apps; }
    QWidget *tipsCard() const { return m_tips; }
    // The page's elements shown now, top to bottom.
    QList<QWidget *> shownElements() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void applyTiles(const LiveResources &live);
    void applyTints();
    void setPageVisible(bool visible);
    void finishSSDTest(const std::optional<SSDSpeedTest::Result> &result);

    PerformanceServices m_services;
    // The monitor told while the page shows; it may go before the page (a test's own).
    QPointer<SystemMonitor> m_watchedMonitor;
    QWidget *m_column;
    QWidget *m_loading;
    QWidget *m_content;
    QGridLayout *m_tileGrid;
    QList<StatCard *> m_tileCards;
    std::vector<PerformanceTexts::Tile> m_tiles;
    MemoryCard *m_memory;
    Card *m_cpuCard;
    Card *m_swapCard;
    CPUChartView *m_cpuChart;
    SwapChartView *m_swapChart;
    QWidget *m_optimization;
    QWidget *m_apps;
    QWidget *m_tips;
    std::vector<std::function<void(const LiveResources &)>> m_cards; // the cards fed each reading
    std::optional<SSDSpeedTest::Result> m_ssdTest;
    bool m_testingSSD = false;
    bool m_pageVisible = false;
    bool m_hasReading = false;
};

} // namespace pellmora

namespace pellmora {

// The page with the program's own services; `openSettings` (the dashboard's) opens the settings
// window when given, after "optimization" is stored under "settingsTab".
QWidget *makePerformancePage(std::function<void()> openSettings = {});

} // namespace pellmora
